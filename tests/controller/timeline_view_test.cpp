// Which layers are open on the Timeline, kept per show in timeline_view.json on this computer.
#include "controller/timeline_view.h"

#include "controller/settings_files.h"
#include "controller/show_controller.h"
#include "controller_rig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <thread>

#include "app/log.h"

namespace vh {
namespace {

// Reads in binary so that the exact-text comparisons see the bytes as written. A missing file
// gives an empty string, not an error.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts a show holding nothing but an id into the controller's history. The id alone decides which
// entry of the file the later calls read and write, so calling this again with another id switches
// entries.
void open_show(ShowController& c, const std::string& show_id) {
    Show show;
    show.id = show_id;
    c.history.reset(show, {}, false);
}

TEST(TimelineView, RoundTripAndSortedFile) {
    test::ControllerRig rig;
    ShowController& c = rig.c();
    open_show(c, "show-a");
    EXPECT_FALSE(c.lanes_open("cue1", "v1"));
    // Passed as v2, v1 but expected in the file as v1, v2: the order of the call must not reach
    // the file.
    c.set_lanes_open("cue1", {"v2", "v1"}, true);
    c.set_lanes_open("cue2", {"t1"}, true);
    const std::filesystem::path file = rig.settings / "timeline_view.json";
    EXPECT_EQ(file_text(file),
              "{\n  \"shows\": {\n    \"show-a\": {\n      \"open\": {\n        \"cue1\": [\n          \"v1\",\n"
              "          \"v2\"\n        ],\n        \"cue2\": [\n          \"t1\"\n        ]\n      }\n    }\n  }\n}\n");
    // Read back afresh.
    c.load_timeline_view();
    // These answers come after a reload, so they show what the file held and not just what the
    // calls above left in memory.
    EXPECT_TRUE(c.lanes_open("cue1", "v1"));
    EXPECT_TRUE(c.lanes_open("cue2", "t1"));
    EXPECT_FALSE(c.lanes_open("cue2", "v1"));
    // Opening what is open writes nothing.
    std::filesystem::remove(file);
    // The file was deleted just before, so any write would bring it back; its absence shows that
    // none happened.
    c.set_lanes_open("cue1", {"v1"}, true);
    EXPECT_FALSE(std::filesystem::exists(file));
    // Folding the last layers removes the cue, then the show.
    c.set_lanes_open("cue1", {"v1", "v2"}, false);
    // Only cue2 is left: cue1 went with its last layer and left no empty list behind.
    EXPECT_EQ(nlohmann::json::parse(file_text(file))["shows"]["show-a"]["open"].size(), 1u);
    c.set_lanes_open("cue2", {"t1"}, false);
    EXPECT_EQ(file_text(file), "{\n  \"shows\": {}\n}\n");
}

TEST(TimelineView, TwoShowsShareTheFile) {
    test::ControllerRig rig;
    ShowController& c = rig.c();
    open_show(c, "show-a");
    c.set_lanes_open("cue1", {"v1"}, true);
    open_show(c, "show-b");
    EXPECT_FALSE(c.lanes_open("cue1", "v1")) << "another show reads its own entry";
    c.set_lanes_open("cue9", {"v9"}, true);
    // The save made under show-b has to carry show-a's entry along, although show-a is no longer
    // open.
    const auto doc = nlohmann::json::parse(file_text(rig.settings / "timeline_view.json"));
    EXPECT_EQ(doc["shows"]["show-a"]["open"]["cue1"], nlohmann::json({"v1"}));
    EXPECT_EQ(doc["shows"]["show-b"]["open"]["cue9"], nlohmann::json({"v9"}));
    open_show(c, "show-a");
    EXPECT_TRUE(c.lanes_open("cue1", "v1"));
}

TEST(TimelineView, ADamagedFileWarnsOnceAndStartsFolded) {
    test::ControllerRig rig;
    ShowController& c = rig.c();
    const std::filesystem::path file = rig.settings / "timeline_view.json";
    // An ofstream does not create folders, so the settings folder must exist before the damaged
    // file is written.
    std::filesystem::create_directories(rig.settings);
    std::ofstream(file) << "{\"shows\": {\"show-a\": ";
    // Taken before the show is opened, so that only entries logged from here on are counted.
    const uint64_t mark = latest_log_sequence();
    open_show(c, "show-a");
    EXPECT_FALSE(c.lanes_open("cue1", "v1"));
    EXPECT_FALSE(c.lanes_open("cue1", "v2"));
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    int warnings = 0;
    for (const LogEntry& e : entries)
        if (e.category == "Timeline" && e.level == 1) {
            ++warnings;
            // rfind with position 0 matches only at the start, so this is a prefix test.
            EXPECT_EQ(e.message.rfind("timeline_view.json could not be read (", 0), 0u) << e.message;
            EXPECT_NE(e.message.find("); every layer starts folded."), std::string::npos) << e.message;
        }
    EXPECT_EQ(warnings, 1);
    // Saving over it leaves a document of the open show alone.
    c.set_lanes_open("cue1", {"v1"}, true);
    EXPECT_TRUE(nlohmann::json::parse(file_text(file))["shows"]["show-a"].is_object());
}

TEST(TimelineView, OddShapesArePassedOver) {
    OpenLanes lanes;
    std::string reason;
    // c1 holds a string instead of a list and is dropped, c2 keeps only its string element, and
    // c3's empty list leaves no entry.
    EXPECT_TRUE(read_open_lanes(R"({"shows":{"a":{"open":{"c1":"v1","c2":[1,"v2",null],"c3":[]}}}})", "a", lanes, reason));
    EXPECT_EQ(lanes, (OpenLanes{{"c2", {"v2"}}}));
    // Each text is valid JSON of an unexpected shape, which reads as nothing open and not as a
    // failure. On the first pass lanes still holds c2 from above, so the read must also clear its
    // output.
    for (const char* text : {"[]", "{\"shows\":[]}", "{\"shows\":{\"a\":[]}}", "{\"shows\":{\"a\":{\"open\":1}}}", "{}"}) {
        EXPECT_TRUE(read_open_lanes(text, "a", lanes, reason)) << text;
        EXPECT_TRUE(lanes.empty()) << text;
    }
    EXPECT_FALSE(read_open_lanes("\xff\xfe", "a", lanes, reason));
    EXPECT_FALSE(reason.empty());
    // Writing over text that is no document, or whose shows are no object.
    EXPECT_EQ(write_open_lanes(std::string("nonsense"), "a", {{"c", {"v"}}}),
              write_open_lanes(std::nullopt, "a", {{"c", {"v"}}}));
    // Unrelated top-level keys survive a save, while a shows value that is no object is replaced
    // by one.
    EXPECT_EQ(write_open_lanes(std::string("{\"shows\":3,\"other\":true}"), "a", {}), "{\n  \"other\": true,\n  \"shows\": {}\n}\n");
}

TEST(TimelineView, NoSettingsFolderKeepsItInMemory) {
    EXPECT_FALSE(read_settings_file({}, "timeline_view.json"));
    EXPECT_EQ(write_settings_file({}, "timeline_view.json", "{}").result, SettingsSave::Result::saved);
}

// A writer killed in the middle of its saves leaves the last whole file, and the next save works.
TEST(TimelineView, AKilledSaveLeavesAWholeFile) {
    std::random_device rd;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("vh_tlview_" + std::to_string(rd()));
    std::filesystem::create_directories(folder);
    // A first whole save, so there is a readable file even if the child is killed before finishing
    // one of its own.
    ASSERT_EQ(write_settings_file(folder, "timeline_view.json", write_open_lanes(std::nullopt, "a", {{"c", {"v0"}}})).result,
              SettingsSave::Result::saved);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The loop has no exit, so the child never runs on into the checks below; only the signal
        // ends it.
        for (int i = 0;; ++i) {
            OpenLanes lanes;
            // 200 cues make each document larger, and the changing layer id makes every save
            // differ from the one before.
            for (int k = 0; k < 200; ++k) lanes["cue" + std::to_string(k)].insert("v" + std::to_string(i));
            write_settings_file(folder, "timeline_view.json", write_open_lanes(std::nullopt, "a", lanes));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up a save.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is gone, so that nothing can still be writing when the file is read.
    waitpid(child, &status, 0);
    OpenLanes lanes;
    std::string reason;
    const std::optional<std::string> text = read_settings_file(folder, "timeline_view.json");
    ASSERT_TRUE(text);
    EXPECT_TRUE(read_open_lanes(*text, "a", lanes, reason)) << reason;
    EXPECT_FALSE(lanes.empty());
    EXPECT_EQ(write_settings_file(folder, "timeline_view.json", write_open_lanes(text, "a", {{"c", {"v"}}})).result,
              SettingsSave::Result::saved);
    read_open_lanes(*read_settings_file(folder, "timeline_view.json"), "a", lanes, reason);
    // The show's entry is replaced, not merged: none of the killed writer's cues remain.
    EXPECT_EQ(lanes, (OpenLanes{{"c", {"v"}}}));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vh
