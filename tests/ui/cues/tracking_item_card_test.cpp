// The tracking item card headless over the real controller: which ids it takes (none without a
// tracking service, none the snapshot lacks), a table of snapshots for the anchor, tracker and
// fixture cards, the fixture's "Now" row in every case, and "Open in Tracking".
#include "controller/show_controller.h"
#include "tracking/service/tracking_service.h"
#include "ui/cues/tracking_item_card.h"
#include "ui/kit/theme.h"
#include "ui/main_window.h"

#include "headless_gpu.h"
#include "output/ui_renderer.h"
#include "ui_fixture.h"
#include "ui_render_target.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vh {
namespace tracking_item_card_test {

using Snapshot = TrackingService::Snapshot;

// Expected colours are read from the palette, so a new theme value keeps the tables valid; a row
// fails only when it moves to another role, such as green to orange. The picture test at the end
// is different: it looks for green by fixed pixel thresholds.
constexpr std::uint32_t tic_text = ui::pal::text, tic_dim = ui::pal::dim, tic_muted = ui::pal::muted,
                        tic_orange = ui::pal::accent, tic_green = ui::pal::green;

// Member order matters: `c` refers into `rig`, and `card` is built from `c`, so both must come
// after `rig`. They are destroyed in reverse, the card first.
struct CardRig {
    test::UiFixture fx{1.0f, ImVec2(900, 900)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    TrackingItemCard card{c};
    bool answer = false;

    CardRig() { fx.window_size = ImVec2(600, 880); }
    // This body runs before any member is destroyed, so the service is detached while the
    // controller and the rig that lends it are still alive. Tests that attach a service need no
    // clean-up of their own.
    ~CardRig() { c.attach_tracking(nullptr); }

    // Draws from the card's snapshot as set by the test.
    bool draw_snapshot(const std::string& id) {
        // The result leaves the frame's callback through the member `answer`. This path needs no
        // service; `draw` below goes through the card's own entry point, which refuses every id
        // while none is attached.
        fx.frame_in_window([&] { answer = card.draw_from_snapshot(id); });
        return answer;
    }
    bool draw(const std::string& id) {
        fx.frame_in_window([&] { answer = card.draw(id); });
        return answer;
    }
    // The row's value, or "(not drawn)".
    std::string value(const std::string& label) const {
        // The first entry with the label wins, so a second row under the same label would go
        // unnoticed here.
        for (const auto& s : card.shown)
            if (s.label == label) return s.text;
        return "(not drawn)";
    }
    std::uint32_t colour(const std::string& label) const {
        for (const auto& s : card.shown)
            if (s.label == label) return s.colour;
        // 0 stands for an absent row. The tables below also use 0 for "do not compare the colour",
        // so a row expected to be absent carries it.
        return 0;
    }
    bool has_line(const std::string& text) const {
        // Notes are the entries without a label. The whole text must match, so a changed word in a
        // note fails the test.
        for (const auto& s : card.shown)
            if (s.label.empty() && s.text == text) return true;
        return false;
    }
};

TrackingService::AnchorRow tic_anchor(const char* name, const char* eui, bool online) {
    TrackingService::AnchorRow a;
    a.name = name;
    a.eui = eui;
    a.online = online;
    // Three different values, so that a swapped, negated or unturned axis shows up in the expected
    // text.
    a.x = 1;
    a.y = 2;
    a.z = 3;
    return a;
}

TrackingService::TrackerRow tic_tracker(const char* name, const char* eui, int number, float battery) {
    TrackingService::TrackerRow t;
    t.name = name;
    t.eui = eui;
    t.tracker_id = number;
    t.battery = battery;
    t.located = true;
    // By default the tracker has a place now and had one before. Cases clear `located` alone for a
    // lost tracker, and both flags for one that was never placed.
    t.ever_located = true;
    t.x = 1;
    t.y = 2;
    t.z = 0.5f;
    // The card reports this offset only in "Worn at": the place rows still read 0.50 m for the
    // height, not 0.75 m.
    t.z_offset = 0.25f;
    return t;
}

// The starting point is a healthy, idle fixture: known definition, fitted, no clash, no follow
// value. Each case changes only what it is about. Address 17 with 16 channels takes up channels 17
// to 32.
TrackingService::FixtureRow tic_fixture(int index, const char* name) {
    TrackingService::FixtureRow f;
    f.index = index;
    f.name = name;
    f.fixture_type = "Spot";
    f.mode = "Std";
    f.universe = 1;
    f.address = 17;
    f.footprint = 16;
    f.companion_universe = 2;
    f.companion_address = 100;
    f.definition_known = true;
    f.calibration_points = 6;
    f.calibrated = true;
    f.fixture_x = 4;
    f.fixture_y = 0;
    f.fixture_z = 6;
    return f;
}

// The degree sign is spelled as its two UTF-8 bytes. A hex escape swallows every hex digit after
// it, so a digit or a letter from a to f directly behind it would need a split literal. Cases use
// this note both as a line that must appear and as one that must not.
const char* const tic_zero_note =
    "Across, upstage, up from the stage's origin. Tindrel's heading is 0\xC2\xB0: its room lies on the stage as it is.";

TEST(TrackingItemCard, RefusesEveryIdWithoutAServiceAndIdsTheSnapshotLacks) {
    CardRig r;
    // The card first draws this anchor from a hand-made snapshot. The refusals below therefore
    // also prove that an id still in the snapshot is not enough without a service, and that what
    // the last draw left in `shown` is cleared.
    r.card.snapshot.anchors = {tic_anchor("North", "A1", true)};
    EXPECT_TRUE(r.draw_snapshot("tindrel.anchor:A1"));
    for (const char* id : {"tindrel.anchor:A1", "tindrel.tracker:T1", "tindrel.fixture:1"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(r.draw(id)) << "no service attached";
        EXPECT_TRUE(r.card.shown.empty());
    }

    // The real service, not started: its anchors and fixtures come from its setup.
    TrackingService& service = r.rig.tracking();
    r.c.attach_tracking(&service);
    service.set_anchor("E0:AA", "", 1.0f, 2.0f, 0.5f);
    EXPECT_TRUE(r.draw("tindrel.anchor:E0:AA"));
    // Entry 1 is the title, which the table test below relies on too. `at` throws if the card drew
    // too little, where `[]` would read past the end.
    EXPECT_EQ(r.card.shown.at(1).text, "E0:AA") << "an unnamed anchor is titled by its EUI";
    EXPECT_EQ(r.value("Heard"), "Not heard");
    struct Refused {
        const char* id;
    };
    // Near misses of the one anchor held, E0:AA: a shorter and a longer EUI, an empty one, the
    // right EUI under another kind, and foreign prefixes. A match by prefix, or one that ignores
    // the kind, would let some of them through. The EUI itself holds a colon, so an id cannot
    // simply be cut at its last one.
    for (const Refused& x : {Refused{"tindrel.fixture:12"}, Refused{"tindrel.anchor:E0:A"}, Refused{"tindrel.anchor:"},
                             Refused{"tindrel.anchor:E0:AAB"}, Refused{"tindrel.tracker:E0:AA"},
                             Refused{"screen:E0:AA"}, Refused{"lu.canvas:c1"}, Refused{""}}) {
        SCOPED_TRACE(x.id);
        EXPECT_FALSE(r.draw(x.id));
        EXPECT_TRUE(r.card.shown.empty()) << "nothing drawn for an id it does not hold";
    }
}

TEST(TrackingItemCard, ATableOfSnapshots) {
    struct Row {
        const char* label;
        std::string text;  // "(not drawn)" for a row that must be absent
        // 0 leaves the colour unchecked.
        std::uint32_t colour;
    };
    struct Case {
        const char* what;
        std::function<void(Snapshot&)> make;
        const char* id;
        std::string title;
        std::vector<Row> rows;
        std::vector<std::string> lines;
        std::vector<std::string> absent_lines = {};
    };
    // Needed by the tracker and fixture cases: with tracking off, a tracker reads "Tracking is
    // off" and loses its place rows even though it is located. The anchor cases leave it out, and
    // an online anchor still reads "Online".
    const auto running = [](Snapshot& s) { s.running = true; };
    const std::vector<Case> cases = {
        {"unnamed anchor, online, heading 0",
         [](Snapshot& s) { s.anchors = {tic_anchor("Named", "A0", false), tic_anchor("", "E0:11", true)}; },
         "tindrel.anchor:E0:11",
         "E0:11",
         {{"EUI", "E0:11", tic_text},
          {"Heard", "Online", tic_green},
          {"On the stage", "1.00 m, 2.00 m, 3.00 m", tic_text},
          {"In Tindrel", "1.00 m, 2.00 m, 3.00 m", tic_dim}},
         {tic_zero_note, "Its place comes from its survey or anchor calibration."}},
        {"named anchor turned by the heading",
         [](Snapshot& s) {
             // A quarter turn takes (1, 2) to (2, -1): across becomes 1·cos 90 + 2·sin 90 = 2,
             // upstage becomes -1·sin 90 + 2·cos 90 = -1. The height stays 3, and "In Tindrel"
             // keeps the unturned numbers.
             s.heading_degrees = 90;
             s.anchors = {tic_anchor("North", "A0", false)};
         },
         "tindrel.anchor:A0",
         "North",
         {{"Heard", "Not heard", tic_dim},
          {"On the stage", "2.00 m, -1.00 m, 3.00 m", tic_text},
          {"In Tindrel", "1.00 m, 2.00 m, 3.00 m", tic_dim}},
         {"Across, upstage, up from the stage's origin, through Tindrel's heading (90.0\xC2\xB0)."}},
        {"unnamed tracker, online, battery 0.19",
         [&](Snapshot& s) {
             running(s);
             // 0.19 is just under the low-battery limit and orange; the next case's 0.2 is already
             // plain text. Without a name the title comes from the number, not from the EUI as it
             // does for an anchor.
             s.trackers = {tic_tracker("", "T-4", 4, 0.19f)};
         },
         "tindrel.tracker:T-4",
         "Tracker 4",
         {{"ID", "4", tic_text},
          {"EUI", "T-4", tic_text},
          {"Heard", "Online", tic_green},
          {"On the stage", "1.00 m, 2.00 m, 0.50 m", tic_text},
          {"Battery", "19 %", tic_orange},
          {"Worn at", "0.25 m (added to its height)", tic_text}},
         {tic_zero_note}},
        {"tracker never placed, battery 0.2",
         [&](Snapshot& s) {
             running(s);
             auto t = tic_tracker("Lead", "T-5", 5, 0.2f);
             // With no place ever known, both place rows go, and so does the note on how to read
             // them.
             t.located = t.ever_located = false;
             s.trackers = {t};
         },
         "tindrel.tracker:T-5",
         "Lead",
         {{"Heard", "Not heard yet (not drawn: no place yet)", tic_orange},
          {"On the stage", "(not drawn)", 0},
          {"In Tindrel", "(not drawn)", 0},
          {"Battery", "20 %", tic_text},
          {"Worn at", "0.25 m (added to its height)", tic_text}},
         {},
         {tic_zero_note}},
        {"tracker lost, battery reported above 1",
         [&](Snapshot& s) {
             running(s);
             // A reported 1.3 is shown as 100 %, not 130 %.
             auto t = tic_tracker("Lead", "T-5", 5, 1.3f);
             // `ever_located` stays true, so the last place is still drawn and only "Heard" tells
             // that it is old.
             t.located = false;
             s.trackers = {t};
         },
         "tindrel.tracker:T-5",
         "Lead",
         {{"Heard", "Not heard (its last place)", tic_orange},
          {"In Tindrel", "1.00 m, 2.00 m, 0.50 m", tic_dim},
          {"Battery", "100 %", tic_text}},
         {tic_zero_note}},
        {"tracker while tracking is off",
         [](Snapshot& s) { s.trackers = {tic_tracker("Lead", "T-5", 5, 0.5f)}; },
         "tindrel.tracker:T-5",
         "Lead",
         {{"Heard", "Tracking is off", tic_dim}, {"On the stage", "(not drawn)", 0}, {"Battery", "50 %", tic_text}},
         {},
         {tic_zero_note}},
        {"unnamed fixture, follow row with no tracker",
         [&](Snapshot& s) {
             running(s);
             auto f = tic_fixture(3, "");
             // With `following` set, the value 7 picks a follow row, and that row has no tracker
             // here. Without `following`, the value is itself the tracker's number, as in the
             // "Following tracker 4" case below.
             f.follow_value = 7;
             f.following = true;
             f.driven = true;
             // The other fixture comes first, so a lookup by position in the list instead of by
             // `index` would be caught.
             s.fixtures = {tic_fixture(2, "Other"), f};
         },
         "tindrel.fixture:3",
         "Fixture 3",
         {{"Type", "Spot, Std", tic_text},
          {"Patch", "U1.17, 16 channels", tic_text},
          {"Follow channel", "U2.100", tic_text},
          {"Now", "Follow value 7: no tracker (its row has none chosen), not heard yet", tic_orange},
          {"Calibration", "6 points", tic_text},
          {"Fitted", "Yes: drawn as a box", tic_green},
          {"On the stage", "4.00 m, 0.00 m, 6.00 m", tic_text}},
         {tic_zero_note}},
        {"fixture not in the library, clashing, not fitted",
         [&](Snapshot& s) {
             running(s);
             auto f = tic_fixture(1, "Wash");
             f.fixture_type.clear();
             f.definition_known = false;
             // One channel and, below, one calibration point check the singular wording.
             f.footprint = 1;
             // A clash only turns the "Patch" row orange. The companion note, in contrast, is also
             // added in brackets to the follow channel's text.
             f.overlaps = {"Spot 2 U1 A17-32"};
             f.companion_note = "on Spot 2's channels";
             f.calibration_points = 1;
             // An unfitted fixture has no place: its row and the origin note give way to the
             // advice to calibrate.
             f.calibrated = false;
             s.fixtures = {f};
         },
         "tindrel.fixture:1",
         "Wash",
         {{"Type", "(none)", tic_orange},
          {"Patch", "U1.17, 1 channel", tic_orange},
          {"Follow channel", "U2.100 (on Spot 2's channels)", tic_orange},
          {"Now", "Idle (the console picks a tracker on the follow channel)", tic_dim},
          {"Calibration", "1 point", tic_text},
          {"Fitted", "No", tic_orange},
          {"On the stage", "(not drawn)", 0}},
         {"Its definition is not in this show's library.",
          "Not placed: calibrate it in Tracking (six points fit its position; eight are good)."},
         {tic_zero_note}},
        {"fitted, aimed fixture under a heading draws its beam note",
         [&](Snapshot& s) {
             running(s);
             // The beam note needs a heading other than 0. The next case is the same fixture
             // without this line, and there the note must be gone.
             s.heading_degrees = 30;
             auto f = tic_fixture(12, "Spot 12");
             f.follow_value = 4;
             f.driven = true;
             s.fixtures = {f};
         },
         "tindrel.fixture:12",
         "Spot 12",
         {{"Now", "Following tracker 4", tic_green}},
         {"Its beam is drawn where Tindrel aims it, which with a heading other than 0 is the tracker's un-turned "
          "place.",
          "Across, upstage, up from the stage's origin, through Tindrel's heading (30.0\xC2\xB0)."}},
        {"the same fixture with heading 0 has no beam note",
         [&](Snapshot& s) {
             running(s);
             auto f = tic_fixture(12, "Spot 12");
             f.follow_value = 4;
             f.driven = true;
             s.fixtures = {f};
         },
         "tindrel.fixture:12",
         "Spot 12",
         {},
         {tic_zero_note},
         {"Its beam is drawn where Tindrel aims it, which with a heading other than 0 is the tracker's un-turned "
          "place."}},
    };
    // One card serves all the cases, so rows left over from an earlier draw would show up as
    // failures in a later one.
    CardRig r;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        r.card.snapshot = Snapshot{};
        k.make(r.card.snapshot);
        // These two are ASSERTs because the title and `back()` below read `shown` by position. A
        // failure here ends the whole table, not just this case.
        ASSERT_TRUE(r.draw_snapshot(k.id));
        ASSERT_GE(r.card.shown.size(), 2u);
        EXPECT_EQ(r.card.shown[1].text, k.title);
        for (const Row& row : k.rows) {
            SCOPED_TRACE(row.label);
            EXPECT_EQ(r.value(row.label), row.text);
            if (row.colour) {
                EXPECT_EQ(r.colour(row.label), row.colour);
            }
        }
        for (const std::string& l : k.lines) EXPECT_TRUE(r.has_line(l)) << l;
        for (const std::string& l : k.absent_lines) EXPECT_FALSE(r.has_line(l)) << l;
        EXPECT_EQ(r.card.shown.back().text, "Open in Tracking");
    }
}

TEST(TrackingItemCard, TheNowRowInEveryCase) {
    Snapshot s;
    s.running = true;
    TrackerRef psn;
    psn.kind = TrackerKind::psn;
    psn.id = 4;
    psn.source = "127.0.0.1";
    // `follow` below builds on this helper: it gives the fixture a follow row for `psn`, with only
    // "heard" and "holding" left to choose.
    const auto fixture = [](const std::function<void(TrackingService::FixtureRow&)>& set) {
        TrackingService::FixtureRow f = tic_fixture(1, "F");
        set(f);
        return f;
    };
    const auto follow = [&](bool heard, bool holding) {
        return fixture([&](TrackingService::FixtureRow& f) {
            f.follow_value = 9;
            f.following = true;
            f.follow_tracker = psn;
            f.follow_tracker_label = "Lead";
            f.follow_has_position = heard;
            f.follow_holding = holding;
        });
    };
    struct Case {
        bool running;
        TrackingService::FixtureRow row;
        FixtureNow now;
    };
    // The rows also fix which state wins when several are set: tracking off beats a heard follow
    // row, a trace beats calibration, and calibration beats following. A new state in
    // `fixture_now` needs its place in that order.
    const Case cases[] = {
        {false, follow(true, false), {"Tracking is off", tic_dim}},
        {true, fixture([](auto& f) { f.traced = true; f.in_calibration = true; }), {"X-axis trace", tic_green}},
        {true, fixture([](auto& f) { f.in_calibration = true; f.companion_tracker = 3; f.following = true; }),
         {"Calibrating against tracker 3", tic_orange}},
        {true, fixture([](auto& f) { f.in_calibration = true; }), {"Calibrating (no target tracker)", tic_orange}},
        {true, follow(false, false), {"Follow value 9: 127.0.0.1 \xE2\x80\xBA 4 Lead, not heard yet", tic_orange}},
        {true, follow(true, false), {"Follow value 9: following 127.0.0.1 \xE2\x80\xBA 4 Lead", tic_green}},
        {true, follow(true, true), {"Follow value 9: holding (127.0.0.1 \xE2\x80\xBA 4 Lead not heard)", tic_orange}},
        {true, fixture([](auto& f) { f.follow_value = 5; }), {"Following tracker 5", tic_green}},
        {true, fixture([](auto&) {}), {"Idle (the console picks a tracker on the follow channel)", tic_dim}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now.text);
        s.running = c.running;
        // Called directly, without drawing. Only `running` changes in the snapshot, and the row is
        // passed in rather than looked up there.
        const FixtureNow now = fixture_now(s, c.row);
        EXPECT_EQ(now.text, c.now.text);
        EXPECT_EQ(now.colour, c.now.colour);
    }
}

TEST(TrackingItemCard, OpenInTrackingSwitchesTheMainWindowToTheTrackingScreen) {
    CardRig r;
    r.c.attach_tracking(&r.rig.tracking());
    r.rig.tracking().set_anchor("E0:AA", "North", 0, 0, 0);
    // This draw must come first: it records `open_button_at`, the point clicked next.
    ASSERT_TRUE(r.draw("tindrel.anchor:E0:AA"));
    // The click gets the draw as a callback, because the button only reacts in frames where it is
    // drawn.
    r.fx.click(r.card.open_button_at, [&] { r.card.draw("tindrel.anchor:E0:AA"); });
    // The button only leaves a request on the controller. The main window, made afterwards, picks
    // it up in its next frame, switches screen and clears the flag, so the request is acted on
    // once.
    EXPECT_TRUE(r.c.show_tracking_screen);
    std::unique_ptr<MainWindow> window = r.rig.make_window();
    r.fx.frame([&] { r.rig.draw(*window); });
    EXPECT_EQ(window->screen, 1) << "the Tracking screen";
    EXPECT_FALSE(r.c.show_tracking_screen);
}

// The card of a calibrated fixture that follows a tracker, drawn on lavapipe and left as a
// picture to look at; its green rows are there.
TEST(TrackingItemCard, RenderedCardOfACalibratedFixture) {
    test::HeadlessGpu gpu;
    std::string reason;
    // Without a Vulkan device this test fails; it is not skipped.
    ASSERT_TRUE(gpu.init(reason)) << "no Vulkan device: " << reason;
    CardRig r;
    Snapshot& s = r.card.snapshot;
    s.running = true;
    s.heading_degrees = 12.5f;
    TrackingService::FixtureRow f = tic_fixture(3, "Spot SR");
    f.follow_value = 9;
    f.following = true;
    f.follow_tracker.kind = TrackerKind::tindrel;
    f.follow_tracker.id = 4;
    f.follow_tracker_label = "Lead";
    f.follow_has_position = true;
    f.driven = true;
    f.calibration_points = 8;
    s.fixtures = {f};
    const ImVec2 size = r.fx.io().DisplaySize;
    // The target takes the full display size, 900 by 900, while the card's window below covers
    // only its top left part.
    const auto w = static_cast<std::uint32_t>(size.x), h = static_cast<std::uint32_t>(size.y);
    test::UiRenderTarget target(gpu, w, h);
    UiRenderer renderer;
    ASSERT_TRUE(target.init_renderer(renderer));
    // The pixel count below scans the same 460 by 520, so change both together.
    r.fx.window_size = ImVec2(460, 520);
    // Several frames let the layout settle before the picture is read. The second argument of
    // `target.draw` alternates: 0, 1, 0.
    for (std::uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(r.draw_snapshot("tindrel.fixture:3"));
        target.draw(renderer, i % 2);
    }
    const std::filesystem::path folder = std::filesystem::path(VH_BINARY_DIR) / "tests/ui/screenshots";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "tracking-card-fixture.png").string();
    // Four bytes a pixel, hence rows of `w * 4` bytes. stb returns 0 when the file cannot be
    // written.
    ASSERT_NE(stbi_write_png(file.c_str(), int(w), int(h), 4, target.pixels.data(), int(w * 4)), 0);
    int green = 0;
    for (float y = 0; y < 520; y += 1)
        for (float x = 0; x < 460; x += 1) {
            const test::Rgb c = target.at(x, y);
            // Strong green, little red and a middling blue: this picks out the palette's green and
            // leaves out white or grey text, whose red is as high as its green. A change to that
            // palette colour may need new limits.
            if (c.g > 150 && c.r < 120 && c.b > 90 && c.b < 180) ++green;
        }
    EXPECT_GT(green, 100) << "the green Now and Fitted rows, in " << file;
    // The GPU may still be using the renderer's resources from the last frame, so it must be idle
    // before they are destroyed.
    vkDeviceWaitIdle(gpu.device);
    renderer.shutdown();
    // Checked after the shutdown, so that validation messages raised while the renderer is torn
    // down count too.
    EXPECT_TRUE(gpu.messages.empty()) << "validation: " << (gpu.messages.empty() ? "" : gpu.messages.front());
}

}  // namespace tracking_item_card_test
}  // namespace vh
