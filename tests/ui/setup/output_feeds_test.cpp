// Feeds of outputs: where a new screen lands, how a screen splits across outputs, how typed
// rectangles are kept inside, the texts of a feed, and the rows and editor driven headless.
#include "engine/engine.h"
#include "output/gpu_context.h"
#include "output/output_host.h"
#include "output/output_renderer.h"
#include "show/show.h"
#include "stage/stage.h"
#include "ui/kit/confirm.h"
#include "ui/setup/output_feeds.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

namespace vh {
namespace output_feeds_test {

// Checks how feeds, the pieces of a screen that an output shows, are placed, kept inside, split,
// described, added and removed. The rules are called directly with plain rectangles, where a
// rectangle of zeros means the whole screen or output. The host tests change a real OutputHost and
// read its feeds and the log back, and the last two groups draw the editor and a screen's "Shown
// by" part headless and work them by mouse and keys. The state of the feed editor is shared by the
// whole program, so the tests that use it clear it before and after.
OutputFeed feed_of(const std::string& screen, FeedRect region, FeedRect place) {
    OutputFeed f;
    f.screen = screen;
    f.region = region;
    f.place = place;
    return f;
}

// Feeds refer to a screen by its id, while the texts and log lines show its name, so the tests
// give the two different values.
Screen screen_of(const std::string& id, const std::string& name, int32_t across, int32_t down) {
    Screen s;
    s.id = id;
    s.name = name;
    s.pixels_across = across;
    s.pixels_down = down;
    return s;
}

// An output host over no GPU and no displays: pixel outputs have sizes, display outputs are off.
struct HostRig {
    GpuContext gpu;
    // Each member here takes a reference to ones above it, so the order of the declarations is the
    // order they must be built in.
    OutputRenderer renderer{gpu};
    Engine engine{renderer};
    OutputHost host{gpu, engine, renderer, nullptr};
    Stage stage;
    // Returns a copy, so a list a test has taken does not change with later edits. The output is
    // not checked for, so the number must be one the host has.
    std::vector<OutputFeed> feeds(int32_t number) { return host.find_output(number)->feeds; }
};

TEST(FeedRules, ClampingOneRectangle) {
    struct Case {
        FeedRect in;
        int32_t area_w, area_h;
        FeedRect out;
        bool changed;
    };
    // The position is moved inside first and the size is then cut to what remains. So x 5000
    // becomes 1919 and leaves a width of 1, and 4000 wide at x 100 becomes 1820. A negative x
    // moves to 0 and keeps its width of 50.
    const Case cases[] = {
        {{0, 0, 0, 0}, 1920, 1080, {0, 0, 0, 0}, false},            // whole stays whole
        {{5, 7, 0, 100}, 1920, 1080, {0, 0, 0, 0}, true},           // width 0: whole, written as 0
        {{5, 7, -3, 100}, 1920, 1080, {0, 0, 0, 0}, true},          // negative width likewise
        {{5000, 0, 960, 1080}, 1920, 1080, {1919, 0, 1, 1080}, true},  // x kept in, then width to fit
        {{-10, -10, 50, 50}, 1920, 1080, {0, 0, 50, 50}, true},
        {{100, 100, 4000, 4000}, 1920, 1080, {100, 100, 1820, 980}, true},
        {{0, 0, 960, 1080}, 1920, 1080, {0, 0, 960, 1080}, false},
        {{5000, 5000, 10, 10}, 0, 0, {5000, 5000, 10, 10}, false},  // size unknown: left as typed
        {{5000, 5000, 10, 10}, 1920, 0, {5000, 5000, 10, 10}, false},
    };
    for (const Case& c : cases) {
        FeedRect r = c.in;
        // Works on the four numbers in place, hence the copy, so that the messages can still print
        // the input.
        const bool changed = clamp_feed_rect(r.x, r.y, r.width, r.height, c.area_w, c.area_h);
        EXPECT_EQ(r, c.out) << c.in.x << "," << c.in.y << " " << c.in.width << "x" << c.in.height;
        EXPECT_EQ(changed, c.changed) << c.in.x << "," << c.in.y << " " << c.in.width << "x" << c.in.height;
    }

    // The region is measured against the screen, 1920 by 1080, and the place against the output,
    // 3840 by 2160. One feed breaks both limits, so both messages are expected, region first.
    OutputFeed f = feed_of("s", {5000, 0, 960, 1080}, {0, 0, 4000, 100});
    std::vector<std::string> messages;
    keep_feed_inside(f, 1920, 1080, 3840, 2160, &messages);
    EXPECT_EQ(f.region, (FeedRect{1919, 0, 1, 1080}));
    EXPECT_EQ(f.place, (FeedRect{0, 0, 3840, 100}));
    EXPECT_EQ(messages, (std::vector<std::string>{"its region was kept inside the screen",
                                                  "its place was kept inside the output"}));
    // Emptied so that what the second call adds can be told from the first two messages.
    messages.clear();
    keep_feed_inside(f, 1920, 1080, 3840, 2160, &messages);
    EXPECT_TRUE(messages.empty()) << "a feed already inside says nothing";
}

TEST(FeedRules, NextFreePartAndEqualStrips) {
    // A second 1920x1080 screen beside the first on a 3840x1080 output.
    std::vector<OutputFeed> feeds{feed_of("a", {}, {})};
    // The sizes in braces belong to the feeds already there, one for each and in the same order.
    // The feed that covered the whole output is given its own 1920 pixels, which frees the right
    // half for the new one.
    StripPlace laid = lay_out_equal_strips(feeds, {{1920, 1080}}, 1920, 1080, 3840, 1080);
    EXPECT_EQ(feeds[0].place, (FeedRect{0, 0, 1920, 1080}));
    EXPECT_EQ(laid.place, (FeedRect{1920, 0, 1920, 1080}));
    EXPECT_FALSE(laid.strips);

    // The same on 1920x1080: two strips of 960, then three of 640.
    feeds = {feed_of("a", {}, {})};
    laid = lay_out_equal_strips(feeds, {{1920, 1080}}, 1920, 1080, 1920, 1080);
    // `strips` says that nothing fitted at its own size, so the feeds already there were moved as
    // well: 1920 / 2 gives 960.
    EXPECT_TRUE(laid.strips);
    EXPECT_EQ(feeds[0].place, (FeedRect{0, 0, 960, 1080}));
    EXPECT_EQ(laid.place, (FeedRect{960, 0, 960, 1080}));
    // The call returns the new place but does not add a feed for it, so the test adds it before
    // asking for a third.
    feeds.push_back(feed_of("b", {}, laid.place));
    laid = lay_out_equal_strips(feeds, {{1920, 1080}, {1920, 1080}}, 1920, 1080, 1920, 1080);
    EXPECT_TRUE(laid.strips);
    EXPECT_EQ(feeds[0].place, (FeedRect{0, 0, 640, 1080}));
    EXPECT_EQ(feeds[1].place, (FeedRect{640, 0, 640, 1080}));
    EXPECT_EQ(laid.place, (FeedRect{1280, 0, 640, 1080}));

    // The top row is tried before a lower one.
    feeds = {feed_of("a", {}, {0, 0, 1920, 1080})};
    // Both 1920,0 and 0,1080 have room for 1280 by 720; the one in the top row is taken.
    laid = lay_out_equal_strips(feeds, {{1920, 1080}}, 1280, 720, 3840, 2160);
    EXPECT_EQ(laid.place, (FeedRect{1920, 0, 1280, 720}));
    EXPECT_FALSE(laid.strips);
    // Top row full: the piece goes below.
    feeds = {feed_of("a", {}, {0, 0, 3840, 1080})};
    laid = lay_out_equal_strips(feeds, {{3840, 1080}}, 1280, 720, 3840, 2160);
    EXPECT_EQ(laid.place, (FeedRect{0, 1080, 1280, 720}));

    // No feeds yet, or the output's size unknown: the whole output, nothing moved.
    feeds.clear();
    EXPECT_TRUE(lay_out_equal_strips(feeds, {}, 1920, 1080, 3840, 1080).place.is_whole());
    // With no output size there is nothing to divide, so the feeds overlap as whole ones until
    // someone edits them.
    feeds = {feed_of("a", {}, {})};
    laid = lay_out_equal_strips(feeds, {{1920, 1080}}, 1920, 1080, 0, 0);
    EXPECT_TRUE(laid.place.is_whole());
    EXPECT_TRUE(feeds[0].place.is_whole());
    // A feed whose screen is gone (content 0x0) covers the whole output, so the next one makes strips.
    feeds = {feed_of("gone", {}, {})};
    laid = lay_out_equal_strips(feeds, {{0, 0}}, 100, 100, 1920, 1080);
    EXPECT_TRUE(laid.strips);
    EXPECT_EQ(feeds[0].place, (FeedRect{0, 0, 960, 1080}));
    EXPECT_EQ(laid.place, (FeedRect{960, 0, 960, 1080}));
}

TEST(FeedRules, SplittingAScreenIntoStrips) {
    struct Case {
        int parts;
        bool across;
        int32_t overlap;
        std::vector<FeedRect> regions;
    };
    // With overlap, a strip is (length + (parts - 1) * overlap) / parts long: (1920 + 64) / 2 =
    // 992, and the second starts at 1920 - 992 = 928. Three parts with 100 give 706.67, and the
    // edges are cut to whole pixels, so the widths are 706, 707 and 707 while neighbours still
    // share exactly 100. A negative overlap counts as 0.
    const Case cases[] = {
        {2, true, 64, {{0, 0, 992, 1080}, {928, 0, 992, 1080}}},
        {3, true, 100, {{0, 0, 706, 1080}, {606, 0, 707, 1080}, {1213, 0, 707, 1080}}},
        {2, true, 4096, {{0, 0, 1440, 1080}, {480, 0, 1440, 1080}}},  // the overlap is kept to L / n = 960
        {2, false, 0, {{0, 0, 1920, 540}, {0, 540, 1920, 540}}},
        {3, true, -50, {{0, 0, 640, 1080}, {640, 0, 640, 1080}, {1280, 0, 640, 1080}}},
    };
    for (const Case& c : cases) {
        const std::vector<OutputFeed> strips = split_screen_strips("scr", 1920, 1080, c.parts, c.across, c.overlap);
        // Stops here if the counts differ, as the loop below indexes c.regions by strip.
        ASSERT_EQ(strips.size(), c.regions.size()) << c.parts << " parts, overlap " << c.overlap;
        for (size_t i = 0; i < strips.size(); ++i) {
            EXPECT_EQ(strips[i].region, c.regions[i]) << c.parts << " parts, overlap " << c.overlap << ", strip " << i;
            EXPECT_TRUE(strips[i].place_is_whole());
            EXPECT_EQ(strips[i].screen, "scr");
        }
    }
    // The number of parts is capped at 16, whatever is asked for.
    EXPECT_EQ(split_screen_strips("scr", 1920, 1080, 99, true, 0).size(), 16u);
    // A screen with no width cannot be split, and gives an empty list.
    EXPECT_TRUE(split_screen_strips("scr", 0, 1080, 2, true, 0).empty());
}

TEST(FeedTexts, RegionPlaceAndOutputLabels) {
    EXPECT_EQ(describe_feed_region(feed_of("s", {0, 0, 960, 1080}, {960, 0, 960, 1080})),
              "x 0 y 0 960\u00d71080 \u2192 at 960,0 960\u00d71080");
    EXPECT_EQ(describe_feed_region(feed_of("s", {}, {})), "whole screen \u2192 whole output");

    // The ids are 3, 1 and 2 on purpose: the list must come out sorted by id and not in the order
    // given. Output 1 has the screen as its second feed, so the search must look past the first.
    std::vector<OutputConfig> outputs(3);
    outputs[0].id = 3;
    outputs[0].feeds = {feed_of("s", {}, {})};
    outputs[1].id = 1;
    outputs[1].is_pixel = true;
    outputs[1].pixel_name = "Ceiling";
    outputs[1].feeds = {feed_of("other", {}, {}), feed_of("s", {}, {})};
    outputs[2].id = 2;
    outputs[2].feeds = {feed_of("other", {}, {})};
    EXPECT_EQ(list_outputs(outputs, "s"), (std::vector<std::string>{"Output 1 (Ceiling)", "Output 3"}));
    EXPECT_TRUE(list_outputs(outputs, "none").empty());
}

TEST(FeedHost, AddingScreensLogsAndLaysOut) {
    HostRig rig;
    rig.stage.screens = {screen_of("a", "Left", 192, 108), screen_of("b", "Right", 192, 108),
                         screen_of("c", "Third", 192, 108)};
    // 384 is exactly two screens of 192 side by side, so the second fits without strips.
    const int32_t wide = rig.host.add_pixel_output(384, 108, "Wall", 0);
    uint64_t mark = test::log_mark();
    // The output is looked up by number again for each call, so no call works from the output as
    // it was before the last change.
    add_screen_to_output(rig.host, rig.stage, *rig.host.find_output(wide), "a");
    EXPECT_EQ(rig.feeds(wide), (std::vector<OutputFeed>{feed_of("a", {}, {})}));
    EXPECT_NE(test::log_since(mark).find("Pixel output 1 now shows Left: whole screen \u2192 whole output."),
              std::string::npos)
        << test::log_since(mark);
    mark = test::log_mark();
    add_screen_to_output(rig.host, rig.stage, *rig.host.find_output(wide), "b");
    // Adding b also rewrites a: its whole-output place becomes its real 192 by 108, or the two
    // would overlap.
    EXPECT_EQ(rig.feeds(wide), (std::vector<OutputFeed>{feed_of("a", {}, {0, 0, 192, 108}),
                                                        feed_of("b", {}, {192, 0, 192, 108})}));
    EXPECT_EQ(test::log_since(mark).find("equal strips"), std::string::npos);

    // As wide as one screen, so the second one has no room beside it and strips must be used.
    const int32_t narrow = rig.host.add_pixel_output(192, 108, "", 0);
    add_screen_to_output(rig.host, rig.stage, *rig.host.find_output(narrow), "a");
    mark = test::log_mark();
    add_screen_to_output(rig.host, rig.stage, *rig.host.find_output(narrow), "b");
    EXPECT_NE(test::log_since(mark).find("Pixel output 2: no room for it at its size, so its 2 feeds are laid out as "
                                         "equal strips across it. Edit each to match the processor."),
              std::string::npos)
        << test::log_since(mark);
    add_screen_to_output(rig.host, rig.stage, *rig.host.find_output(narrow), "c");
    const std::vector<OutputFeed> three = rig.feeds(narrow);
    ASSERT_EQ(three.size(), 3u);
    // 192 / 3 = 64, so the third strip starts at 2 * 64 = 128.
    EXPECT_EQ(three[2].place, (FeedRect{128, 0, 64, 108}));

    // A display output that is off has no size: every screen takes the whole output.
    const int32_t off = rig.host.add_output(0);
    add_screen_to_output(rig.host, rig.stage, *rig.host.find_output(off), "a");
    add_screen_to_output(rig.host, rig.stage, *rig.host.find_output(off), "b");
    for (const OutputFeed& f : rig.feeds(off)) EXPECT_TRUE(f.place_is_whole());
    EXPECT_EQ(output_size(rig.host, off), (std::pair<int32_t, int32_t>{0, 0}));
    EXPECT_EQ(output_size(rig.host, wide), (std::pair<int32_t, int32_t>{384, 108}));

    // A screen not on the stage adds nothing.
    add_screen_to_output(rig.host, rig.stage, *rig.host.find_output(off), "missing");
    EXPECT_EQ(rig.feeds(off).size(), 2u);
}

TEST(FeedHost, SplitPlacesWhatItCanAndSaysWhatWasLeft) {
    HostRig rig;
    rig.stage.screens = {screen_of("s", "Cyc", 1920, 1080)};
    // Both are display outputs that are off and so have no size; that does not stop one from
    // taking a strip.
    const int32_t first = rig.host.add_output(0);
    const int32_t shows_it = rig.host.add_output(0);
    rig.host.set_feeds(shows_it, {feed_of("s", {}, {})});
    const uint64_t mark = test::log_mark();
    // Returns how many strips were placed. The one free output gets strip 0, 1920 / 3 = 640 wide,
    // and the other two strips are dropped and mentioned in the log.
    EXPECT_EQ(split_screen_onto_outputs(rig.host, rig.stage, "s", 3, true, 0), 1);
    EXPECT_EQ(rig.feeds(first), (std::vector<OutputFeed>{feed_of("s", {0, 0, 640, 1080}, {})}));
    EXPECT_EQ(rig.feeds(shows_it).size(), 1u) << "an output already showing it is not free";
    EXPECT_NE(test::log_since(mark).find(
                  "Cyc split into 3, but only 1 output(s) were free; add outputs and split again for the rest."),
              std::string::npos)
        << test::log_since(mark);
}

TEST(FeedHost, RemovalTakesTheFeedThatWasAskedAbout) {
    HostRig rig;
    rig.stage.screens = {screen_of("a", "A", 64, 64), screen_of("b", "B", 64, 64), screen_of("c", "C", 64, 64)};
    const int32_t out = rig.host.add_pixel_output(64, 64, "", 0);
    // Kept as the feeds were when the question was asked: a removal is given the old index
    // together with a copy of the feed.
    const std::vector<OutputFeed> all{feed_of("a", {}, {}), feed_of("b", {}, {}), feed_of("c", {}, {})};
    rig.host.set_feeds(out, all);
    // A reference to the shared editor state, so what the host calls below do to it is seen here
    // directly.
    FeedEditState& edit = feed_edit_state();

    // The editor on a later feed moves down with it; the asked-about index still holds the feed.
    edit.clear();
    edit.output = out;
    edit.index = 2;
    remove_copied_feed(rig.host, rig.stage, *rig.host.find_output(out), 0, all[0]);
    EXPECT_EQ(rig.feeds(out), (std::vector<OutputFeed>{all[1], all[2]}));
    // Feed c was at index 2 and slid to 1 when a went, and the editor follows it. Left at 2 it
    // would point past the end of the list.
    EXPECT_TRUE(edit.names(out, 1));
    // Removing the edited feed closes the editor.
    remove_copied_feed(rig.host, rig.stage, *rig.host.find_output(out), 1, all[2]);
    // An output of -1 means no feed is being edited.
    EXPECT_EQ(edit.output, -1);
    EXPECT_EQ(rig.feeds(out), (std::vector<OutputFeed>{all[1]}));

    // The list changed while the question was open: the stored index names another feed.
    rig.host.set_feeds(out, all);
    // A copy from before the change, as an open question would hold it.
    const OutputHost::Output asked = *rig.host.find_output(out);
    rig.host.remove_feed(out, 0);  // now b, c
    // Index 1 now holds c, but the copy handed over is b, so b has to be found by its content, at
    // index 0. Going by the index would remove the wrong feed.
    remove_copied_feed(rig.host, rig.stage, asked, 1, all[1]);
    EXPECT_EQ(rig.feeds(out), (std::vector<OutputFeed>{all[2]})) << "b went, c stayed";
    // The feed has gone meanwhile: nothing happens.
    remove_copied_feed(rig.host, rig.stage, asked, 0, all[0]);
    EXPECT_EQ(rig.feeds(out), (std::vector<OutputFeed>{all[2]}));
    edit.clear();
}

// The editor drawn headless: its number fields found through their table, typed into and left.
struct FeedPanelRig : HostRig {
    test::UiFixture ui;
    int32_t out = 0;
    FeedPanelRig() {
        stage.screens = {screen_of("s", "Wall", 1920, 1080)};
        out = host.add_pixel_output(512, 256, "", 0);
        // The first feed is the one edited; the second is there to show that edits leave it alone.
        host.set_feeds(out, {feed_of("s", {0, 0, 960, 1080}, {}), feed_of("s", {}, {})});
        // Cleared before it is set, so nothing typed in an earlier test is left in the editor.
        feed_edit_state().clear();
        feed_edit_state().output = out;
        feed_edit_state().index = 0;
        // Drops a handler that an earlier test may have set, as it too outlives a rig.
        set_confirm_handler({});
    }
    // The state lives on after the rig, and would otherwise name an output of a host that is gone.
    ~FeedPanelRig() { feed_edit_state().clear(); }
    std::function<void()> draw() {
        // Captures the rig itself, so the function must not be kept beyond it.
        return [this] { draw_output_screens(host, stage, out); };
    }
    // The middle of column `column`'s number field in the region table of feed 0.
    ImVec2 field(int column) {
        ImGuiID table_id = 0;
        ui.frame_in_window([&] {
            draw_output_screens(host, stage, out);
            // The id is made in the same window and under the same index, 0, as the editor uses
            // for feed 0; from elsewhere the hash would come out different.
            ImGui::PushID(0);
            table_id = ImGui::GetID("region");
            ImGui::PopID();
        });
        ImGuiTable* table = ImGui::TableFindByID(table_id);
        // No such table means the editor was not drawn. The point lies off the display, so a click
        // there hits nothing and the test fails on its values.
        if (!table) return ImVec2(-1, -1);
        const ImGuiTableColumn& c = table->Columns[column];
        // The number fields are the last row of the table, so half a field's height up from its
        // bottom edge is their middle.
        return ImVec2((c.MinX + c.MaxX) / 2, table->OuterRect.Max.y - ImGui::GetFrameHeight() / 2);
    }
    void retype(int column, const char* text) {
        ui.click(field(column), draw());
        ui.press(test::key_end, draw());
        // The cursor is at the end after the End key, so eight presses empty a field of up to
        // eight characters; the values used here have at most four digits.
        for (int i = 0; i < 8; ++i) ui.press(test::key_backspace, draw());
        ui.type(text, draw());
        ui.press(test::key_enter, draw());
        ui.frame_in_window(draw());
    }
};

TEST(FeedEditor, TypedNumbersAreKeptInsideAndCommittedWhenLeft) {
    FeedPanelRig rig;
    uint64_t mark = test::log_mark();
    rig.retype(2, "0");
    // In a stored feed a width of 0 means the whole screen, so taking the 0 as typed would show
    // everything instead of almost nothing. The editor makes it 1.
    EXPECT_EQ(rig.feeds(rig.out)[0].region, (FeedRect{0, 0, 1, 1080})) << "a width of 0 commits 1";
    EXPECT_NE(test::log_since(mark).find("Pixel output 1 shows Wall: x 0 y 0 1\u00d71080 \u2192 whole output."),
              std::string::npos)
        << test::log_since(mark);
    EXPECT_FALSE(feed_edit_state().typing);
    EXPECT_TRUE(feed_edit_state().names(rig.out, 0)) << "the editor stays open after a commit";

    // Puts the first region back, so the second half does not depend on the width of 1 left above.
    rig.host.set_feed(rig.out, 0, feed_of("s", {0, 0, 960, 1080}, {}));
    mark = test::log_mark();
    rig.retype(0, "5000");
    // Column 0 is x. It is kept to 1919, and the width of 960 is then cut to the one pixel that is
    // left.
    EXPECT_EQ(rig.feeds(rig.out)[0].region, (FeedRect{1919, 0, 1, 1080}));
    const std::string log = test::log_since(mark);
    EXPECT_NE(log.find("Pixel output 1: its region was kept inside the screen."), std::string::npos) << log;
    EXPECT_EQ(rig.feeds(rig.out)[1], feed_of("s", {}, {})) << "the other feed is untouched";
}

// A screen's "Shown by" part, as the inspector's screen card will draw it.
struct ShownByRig : HostRig {
    // The search in click() uses these same 900 and 700 as its limits, so they have to change
    // together.
    test::UiFixture ui{1.0f, ImVec2(900, 700)};
    ShownByRig() {
        stage.screens = {screen_of("s", "Wall", 1920, 1080)};
        feed_edit_state().clear();
        set_confirm_handler({});
    }
    ~ShownByRig() { feed_edit_state().clear(); }
    std::function<void()> draw() {
        return [this] { draw_shown_by(host, stage, "s"); };
    }
    // The texts drawn in one frame, through the widget library's log to the clipboard (a popup's
    // end finishes the log, so the texts after an open popup are not in it).
    std::string texts() {
        // Emptied first, so if nothing is logged the result is empty and not the text of an
        // earlier frame.
        ui.clipboard.clear();
        ui.frame_in_window([&] {
            ImGui::LogToClipboard();
            draw_shown_by(host, stage, "s");
            ImGui::LogFinish();
        });
        return ui.clipboard;
    }
    // Hovers over the whole display until the item `label` of `window` (null: the top popup) is
    // hovered, then clicks it.
    bool click(const char* label, ImGuiWindow* window = nullptr) {
        // A popup opened by the previous click is on the stack only once it has been drawn, so a
        // frame comes before the stack is read.
        ui.frame_in_window(draw());
        ImGuiContext& g = *ImGui::GetCurrentContext();
        if (!window) window = g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
        if (!window) return false;
        const ImGuiID id = window->GetID(label);
        // At most 117 rows of 45 points, 5265 frames, before it gives up and returns false.
        for (float y = 2; y < 700; y += 6)
            for (float x = 4; x < 900; x += 20) {
                ui.move(ImVec2(x, y));
                ui.frame_in_window(draw());
                if (g.HoveredIdPreviousFrame == id) {
                    ui.click(ImVec2(x, y), draw());
                    return true;
                }
            }
        return false;
    }
};

TEST(ShownBy, AddingAndSplittingFromAScreensCard) {
    ShownByRig rig;
    EXPECT_NE(rig.texts().find("No output shows it yet: what is on it is seen in the 3D view only."), std::string::npos);

    const int32_t left = rig.host.add_pixel_output(512, 256, "Left", 0);
    const int32_t right = rig.host.add_pixel_output(512, 256, "", 0);
    // The window has to be drawn once before it can be found by name.
    rig.ui.frame_in_window(rig.draw());
    ImGuiWindow* window = ImGui::FindWindowByName("test window");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(rig.click("##add_out", window)) << "no + Output drop-down";
    // ImGui hashes a label in full, with the part after ## that it does not show, so the test has
    // to build both parts. No window is given, so the entry is looked for in the drop-down just
    // opened.
    ASSERT_TRUE(rig.click(("Pixel output " + std::to_string(left) + " (Left)##o" + std::to_string(left)).c_str()))
        << "no entry for the named output";
    ASSERT_EQ(rig.feeds(left).size(), 1u);
    EXPECT_EQ(rig.feeds(left)[0].screen, "s");
    EXPECT_TRUE(rig.feeds(right).empty());
    std::string t = rig.texts();
    EXPECT_EQ(t.find("No output shows it yet"), std::string::npos) << t;

    // The split popup counts the one output not showing it and places what it can.
    ASSERT_TRUE(rig.click("Split across outputs\u2026", window));
    t = rig.texts();
    // Two outputs exist, but the left one already shows the screen, so one is left to count.
    EXPECT_NE(t.find("Uses 1 of the 1 output not showing Wall yet."), std::string::npos) << t;
    ASSERT_TRUE(rig.click("Split")) << "no Split button in the popup";
    ASSERT_EQ(rig.feeds(right).size(), 1u);
    EXPECT_EQ(rig.feeds(right)[0].screen, "s");
    // The popup asks to close while it is being drawn; one more frame makes sure it has left the
    // stack.
    rig.ui.frame_in_window(rig.draw());
    EXPECT_TRUE(ImGui::GetCurrentContext()->OpenPopupStack.empty()) << "the popup closes after Split";
    EXPECT_EQ(rig.feeds(left).size(), 1u) << "the output already showing it is not used";
}

}  // namespace output_feeds_test
}  // namespace vh
