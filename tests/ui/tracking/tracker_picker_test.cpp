// The tracker picker over the process's tracker directory, with trackers the tests publish: the
// order of its rows, muted rows of trackers not heard, the remembered name of a tracker that is
// gone, the empty list, a refresh at most once a frame, and picks clicked in the open combo.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <imgui_internal.h>

#include "tracking/service/tracker_picker_section.h"
#include "ui_fixture.h"

namespace vh::test {
namespace {

// The picker's clock in these tests: it stands still, so a fix is as old as the test makes it
// however slowly the machine runs.
std::int64_t picker_now_ns() {
    static const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return now;
}

TrackerRef tindrel_ref(std::int32_t id) { return {TrackerKind::tindrel, id, {}}; }
TrackerRef psn_ref(std::int32_t id, std::string source) { return {TrackerKind::psn, id, std::move(source)}; }

KnownTracker known(TrackerRef ref, std::string name, bool heard) {
    KnownTracker t;
    t.ref = std::move(ref);
    t.name = std::move(name);
    t.live = heard;
    t.last_heard_ns = heard ? picker_now_ns() : 0;
    return t;
}

// Publishes both lists and leaves the directory empty again at the end of the test.
struct PickerRig {
    PickerRig() {
        set_tracker_picker_clock(picker_now_ns);
        publish({}, {});
    }
    ~PickerRig() {
        publish({}, {});
        set_tracker_picker_clock({});
    }
    void publish(const std::vector<KnownTracker>& tindrel, const std::vector<KnownTracker>& psn) {
        TrackerDirectory::instance().replace(false, tindrel);
        TrackerDirectory::instance().replace(true, psn);
        // The next frame refreshes, whatever frame number the last test's context ended on.
        ui.frame([] { tracker_picker_cache().frame = -1; });
        ui.frame([] { tracker_picker_cache(); });
    }
    std::vector<TrackerPickerRow> rows(const TrackerRef& current, bool allow_none = true) {
        std::vector<TrackerPickerRow> out;
        ui.frame([&] { out = tracker_picker_rows(current, allow_none, picker_now_ns()); });
        return out;
    }
    std::vector<std::string> texts(const TrackerRef& current) {
        std::vector<std::string> out;
        for (const auto& r : rows(current)) out.push_back(r.text + (r.muted ? " [muted]" : "") + (r.selected ? " [x]" : ""));
        return out;
    }

    // The picker drawn first in the test window; what it handed back is kept.
    void draw() {
        combo_at = ImGui::GetCursorScreenPos();
        TrackerRef out;
        out.kind = TrackerKind::psn;  // a value no pick leaves as it is
        out.id = -99;
        if (draw_tracker_picker("##pick", current, 300, out, true)) ++changes;
        if (!(out.kind == TrackerKind::psn && out.id == -99)) picked = out;
    }
    void frame() {
        ui.frame_in_window([this] { draw(); });
    }
    void open() {
        frame();
        ui.click(ImVec2(combo_at.x + 40, combo_at.y + ImGui::GetFrameHeight() * 0.5f), [this] { draw(); });
    }
    // Clicks row `index` of the open list, checking the mouse is over the row of that text.
    void choose(std::size_t index, const std::string& text) {
        // A new popup is sized on its first frame and shown from the next.
        frame();
        frame();
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        ASSERT_NE(popup, nullptr) << "the list is open";
        const ImGuiStyle& style = ImGui::GetStyle();
        const float line = ImGui::GetFontSize() + style.ItemSpacing.y;
        const ImVec2 at(popup->Pos.x + style.WindowPadding.x + 10,
                        popup->Pos.y + style.WindowPadding.y + line * static_cast<float>(index) + ImGui::GetFontSize() * 0.5f);
        ui.move(at);
        frame();
        const ImGuiID row_id = ImHashStr("##row", 0, ImHashStr(text.c_str(), 0, popup->ID));
        ASSERT_EQ(GImGui->HoveredId, row_id) << "the mouse is over \"" << text << "\"";
        ui.click(at, [this] { draw(); });
    }

    UiFixture ui;
    TrackerRef current;
    std::optional<TrackerRef> picked;
    int changes = 0;
    ImVec2 combo_at;
};

TEST(TrackerPicker, RowsComeHeardFirstThenTindrelThenBySourceAndId) {
    PickerRig rig;
    rig.publish({known(tindrel_ref(7), "Anna", true), known(tindrel_ref(3), "Zed", true),
                 known(tindrel_ref(1), "Quiet", false)},
                {known(psn_ref(2, "10.0.0.9"), "Lead", true), known(psn_ref(4, "10.0.0.5"), "", true)});
    EXPECT_EQ(rig.texts(TrackerRef{}),
              (std::vector<std::string>{"None [x]", "Tindrel \xE2\x80\xBA Zed", "Tindrel \xE2\x80\xBA Anna",
                                        "10.0.0.5 \xE2\x80\xBA 4", "10.0.0.9 \xE2\x80\xBA 2 Lead",
                                        "Tindrel \xE2\x80\xBA Quiet (not heard) [muted]"}));
    // Without None the list starts with the trackers; the current one is ticked.
    const auto rows = rig.rows(psn_ref(2, "10.0.0.9"), false);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].ref, tindrel_ref(3));
    EXPECT_TRUE(rows[3].selected);
    EXPECT_EQ(rows[3].ref, psn_ref(2, "10.0.0.9"));
}

TEST(TrackerPicker, AGoneTrackerKeepsItsNameAsAnExtraTickedRow) {
    PickerRig rig;
    rig.publish({known(tindrel_ref(5), "Lead", true)}, {});
    // It drops out of the list, then comes back without a name: the name seen before stays.
    rig.publish({}, {});
    EXPECT_EQ(rig.texts(tindrel_ref(5)),
              (std::vector<std::string>{"None", "Tindrel \xE2\x80\xBA Lead (not heard) [muted] [x]"}));
    bool muted = false;
    std::string preview;
    rig.ui.frame([&] { preview = tracker_picker_preview(tindrel_ref(5), muted); });
    EXPECT_EQ(preview, "Tindrel \xE2\x80\xBA Lead (not heard)");
    EXPECT_TRUE(muted);

    rig.publish({known(tindrel_ref(5), "", true)}, {});
    EXPECT_EQ(rig.texts(tindrel_ref(5)), (std::vector<std::string>{"None", "Tindrel \xE2\x80\xBA Lead [x]"}));
    std::string name;
    bool heard = false;
    rig.ui.frame([&] {
        name = picker_tracker_name(tindrel_ref(5));
        heard = picker_tracker_heard(tindrel_ref(5));
        preview = tracker_picker_preview(tindrel_ref(5), muted);
    });
    EXPECT_EQ(name, "Lead");
    EXPECT_TRUE(heard);
    EXPECT_FALSE(muted);
    // A tracker never named has no name to remember.
    rig.ui.frame([&] { name = picker_tracker_name(tindrel_ref(6)); });
    EXPECT_EQ(name, "");
}

TEST(TrackerPicker, HeardNeedsLiveAndAFixUnderTwoSecondsOld) {
    PickerRig rig;
    KnownTracker stale = known(tindrel_ref(1), "Old", true);
    stale.last_heard_ns -= 2'500'000'000;  // live but 2.5 s since its last fix
    KnownTracker off = known(tindrel_ref(2), "Off", true);
    off.live = false;
    KnownTracker almost = known(tindrel_ref(4), "Almost", true);
    almost.last_heard_ns -= 1'999'999'999;
    KnownTracker two = known(tindrel_ref(5), "Two", true);
    two.last_heard_ns -= 2'000'000'000;  // 2 s exactly is no longer heard
    rig.publish({stale, off, known(tindrel_ref(3), "New", true), almost, two}, {});
    bool heard[5] = {};
    rig.ui.frame([&] {
        for (int i = 0; i < 5; ++i) heard[i] = picker_tracker_heard(tindrel_ref(i + 1));
    });
    EXPECT_FALSE(heard[0]);
    EXPECT_FALSE(heard[1]);
    EXPECT_TRUE(heard[2]);
    EXPECT_TRUE(heard[3]);
    EXPECT_FALSE(heard[4]);
}

TEST(TrackerPicker, TheCacheIsRefreshedAtMostOnceAFrame) {
    PickerRig rig;
    rig.publish({known(tindrel_ref(1), "One", true)}, {});
    std::size_t before = 0, after = 0, next = 0;
    rig.ui.frame([&] {
        before = tracker_picker_cache().copy.tindrel.size();
        TrackerDirectory::instance().replace(false, {known(tindrel_ref(1), "One", true), known(tindrel_ref(2), "Two", true)});
        after = tracker_picker_cache().copy.tindrel.size();
    });
    rig.ui.frame([&] { next = tracker_picker_cache().copy.tindrel.size(); });
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(after, 1u) << "a second picker in the same frame draws the same copy";
    EXPECT_EQ(next, 2u);
}

TEST(TrackerPicker, WithNoTrackersTheOpenListIsNoneAndTheHelpLine) {
    PickerRig rig;
    EXPECT_EQ(rig.texts(TrackerRef{}), (std::vector<std::string>{"None [x]"}));
    rig.open();
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->Active || popup->WasActive);
    // Choosing None again hands None back and reports no change.
    rig.choose(0, "None");
    ASSERT_TRUE(rig.picked.has_value());
    EXPECT_EQ(rig.picked->kind, TrackerKind::none);
    EXPECT_EQ(rig.changes, 0);
}

TEST(TrackerPicker, ClickingARowPicksIt) {
    PickerRig rig;
    rig.publish({known(tindrel_ref(3), "Zed", true), known(tindrel_ref(7), "Anna", false)}, {});
    rig.open();
    rig.choose(2, "Tindrel \xE2\x80\xBA Anna (not heard)");
    ASSERT_TRUE(rig.picked.has_value());
    EXPECT_EQ(*rig.picked, tindrel_ref(7));
    EXPECT_EQ(rig.changes, 1);

    // Picking what is current already hands it back but is no change.
    rig.current = tindrel_ref(3);
    rig.changes = 0;
    rig.picked.reset();
    rig.open();
    rig.choose(1, "Tindrel \xE2\x80\xBA Zed");
    ASSERT_TRUE(rig.picked.has_value());
    EXPECT_EQ(*rig.picked, tindrel_ref(3));
    EXPECT_EQ(rig.changes, 0);
}

}  // namespace
}  // namespace vh::test
