// Another show's anchors taken into this show: the folder picker's title and start, each way an
// import can end (one log line for a failure, nothing changed), the count, and undo.
#include "controller_rig.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/folders.h"
#include "show/show_file.h"
#include "show/show_folder.h"
#include "tracking/service/tracking_service.h"

namespace vh::test {
namespace anchor_import_test {

// A dialog that stays open and answers a chosen folder when told.
struct AnchorFolderDialog : FileDialog {
    std::vector<std::string>* answer = nullptr;
    bool ready() override { return answer && !answer->empty(); }
    std::vector<std::string> result() override { return *answer; }
    void kill() override {}
};

// A show folder named `name` holding a show of that name whose setup has these anchors; no
// setup at all for -1.
std::filesystem::path other_show(const std::filesystem::path& root, const std::string& name, int anchors) {
    Show show;
    show.name = name;
    if (anchors >= 0) {
        TrackingService other;
        for (int i = 1; i <= anchors; ++i)
            other.set_anchor("E" + std::to_string(i), "Venue " + std::to_string(i), 1.0f * i, 2.0f, 3.0f);
        show.tindrel = other.setup_json();
    }
    const std::filesystem::path folder = root / name;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "show.json") << show_to_json_text(show);
    return folder;
}

// The folder picker answers `answer` once it is set; every request is kept.
struct ImportRig : ControllerRig {
    ImportRig() {
        c().attach_tracking(&tracking);
        c().update();
        c().edit_tindrel("Add Anchor 1", [](TrackingService& s) { s.set_anchor("OWN", "Own", 5, 5, 5); }, "");
        c().dialogs->open = [this](const PickerRequest& request) {
            asked.push_back(request);
            auto dialog = std::make_unique<AnchorFolderDialog>();
            dialog->answer = &answer;
            return dialog;
        };
    }
    ~ImportRig() { c().attach_tracking(nullptr); }
    // The folder picked in the anchors' picker, taken by the next update.
    void import_from(const std::filesystem::path& folder) {
        answer.clear();
        c().pick_anchor_show();
        answer = {path_to_utf8(folder)};
        c().update();
    }
    std::vector<PickerRequest> asked;
    std::vector<std::string> answer;
    std::vector<std::string> anchor_names() {
        std::vector<std::string> names;
        for (const auto& a : tracking.snapshot().anchors) names.push_back(a.name);
        return names;
    }
    TrackingService tracking;
};

}  // namespace anchor_import_test

using namespace anchor_import_test;

TEST(AnchorImport, EachWayAnImportEnds) {
    ImportRig rig;
    const std::filesystem::path empty = rig.root / "Empty";
    std::filesystem::create_directories(empty);
    const std::string unreadable = load_show_folder(empty).error;
    ASSERT_FALSE(unreadable.empty());
    struct Case {
        const char* what;
        std::filesystem::path folder;
        std::vector<std::string> log;
        std::vector<std::string> anchors_after;
        bool new_step;
    };
    const Case cases[] = {
        {"a folder without show.json", empty, {"Anchors not imported: " + unreadable}, {"Own"}, false},
        {"a show without a setup", other_show(rig.root, "Bare", -1),
         {"Anchors not imported: the show \"Bare\" has no Tindrel setup."}, {"Own"}, false},
        {"one anchor", other_show(rig.root, "Venue A", 1),
         {"Import anchors from \"Venue A\".",
          "1 anchor (names, positions, camera poses) taken from \"Venue A\"; this show's own anchors were replaced."},
         {"Venue 1"}, true},
        {"two anchors", other_show(rig.root, "Venue B", 2),
         {"Import anchors from \"Venue B\".",
          "2 anchors (names, positions, camera poses) taken from \"Venue B\"; this show's own anchors were replaced."},
         {"Venue 1", "Venue 2"}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        enginetest::LogWatch log;
        const std::size_t steps = rig.c().history.undo_steps().size();
        rig.import_from(k.folder);
        EXPECT_EQ(log.take("Tindrel"), k.log);
        EXPECT_EQ(rig.anchor_names(), k.anchors_after);
        EXPECT_EQ(rig.c().history.undo_steps().size(), steps + (k.new_step ? 1 : 0));
        if (k.new_step) {
            EXPECT_EQ(rig.c().history.undo_label(),
                      std::string("Import anchors from \"") + k.folder.filename().string() + "\"");
        }
    }
    // Undone twice: this show's own anchor is back, in the service and in the show.
    rig.c().undo();
    rig.c().undo();
    rig.c().update();
    EXPECT_EQ(rig.anchor_names(), std::vector<std::string>{"Own"});
    EXPECT_NE(rig.c().history.show().tindrel.find("OWN"), std::string::npos);
}

TEST(AnchorImport, ThePickerAsksForAFolderBesideThisShow) {
    ImportRig rig;
    std::vector<PickerRequest>& asked = rig.asked;
    std::vector<std::string>& answer = rig.answer;
    const char* home = std::getenv("HOME");
    EXPECT_TRUE(rig.c().pick_anchor_show());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, PickerRequest::Kind::Folder);
    EXPECT_EQ(asked[0].title, "Take Tindrel's anchors from which show?");
    EXPECT_EQ(asked[0].start, std::string(home ? home : "") + "/") << "no show folder yet: the user's folder";
    // Another picker while it is open: nothing more, and still true.
    EXPECT_TRUE(rig.c().pick_anchor_show());
    EXPECT_EQ(asked.size(), 1u);

    // The folder chosen is imported by the next update.
    answer = {path_to_utf8(other_show(rig.root, "Venue C", 3))};
    enginetest::LogWatch log;
    rig.c().update();
    EXPECT_EQ(rig.anchor_names(), (std::vector<std::string>{"Venue 1", "Venue 2", "Venue 3"}));
    EXPECT_EQ(rig.c().history.undo_label(), "Import anchors from \"Venue C\"");

    // With a show folder: the picker starts in the folder that holds it.
    const std::filesystem::path saved = rig.save_into("Mine");
    answer.clear();
    EXPECT_TRUE(rig.c().pick_anchor_show());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].start, path_to_utf8(saved.parent_path()));
}

}  // namespace vh::test
