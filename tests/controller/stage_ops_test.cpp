// The controller's stage operations, its per-computer stage settings, and mesh screens whose
// files are read on a worker and read again when they change.
#include "controller_rig.h"

#include "app/log.h"
#include "app/safe_write.h"
#include "controller/settings_files.h"
#include "stage/stage_settings.h"
#include "output/output_host.h"
#include "stage/mesh_files.h"
#include "stage/stage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vh::test {
namespace {

namespace fs = std::filesystem;

// Runs the controller's stage operations on a ControllerRig and checks each by its effect on the
// show, the selection, the output host's feeds and the exact log lines. The log is shared by the
// whole process, so a test takes the latest sequence number first and stage_lines_since returns
// just the later messages of one category. The settings tests go on to the files in the settings
// folder: what is written, how damaged text is read, and what remains when a save fails or its
// process is killed. Those tests compare whole file texts, so layout and key order count as part
// of the format.
std::vector<std::string> stage_lines_since(std::uint64_t mark, const std::string& category = "Stage") {
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    std::vector<std::string> out;
    for (const LogEntry& e : entries)
        if (e.category == category) out.push_back(e.message);
    return out;
}

// Reads in binary so the comparison is byte for byte. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string stage_file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StageOps, AddScreenNamesPlacesAndSelects) {
    ControllerRig rig;
    ShowController& c = rig.c();
    // Something else is selected first, so the later check that stage_item_selected is false
    // proves that adding a screen takes the selection over.
    c.select_stage_item("lu.canvas:x");
    std::uint64_t mark = Log::get().latest_sequence();
    const std::string first = c.add_screen(ScreenShape::plane);
    const Screen* s1 = c.history.show().stage.find_screen(first);
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->name, "Screen 1");
    EXPECT_EQ(s1->x, 0.0);
    EXPECT_EQ(s1->y, 3.0);
    EXPECT_EQ(c.history.undo_label(), "Add screen");
    EXPECT_EQ(stage_lines_since(mark), std::vector<std::string>{"Added Screen 1 (Plane, 4 x 2.25 m, 1920 x 1080)."});
    EXPECT_TRUE(c.screen_selected);
    EXPECT_EQ(c.selected_screen, first);
    EXPECT_FALSE(c.stage_item_selected);

    // Screen 1 and Screen 3: the next is Screen 2, beside the last in the list (not the right-most).
    c.history.apply("names", [](Show& show) {
        // Screen 1 is moved to x 20, far to the right of Screen 3 at -5. A placement by right-most
        // edge would give a clearly different x from one by list order.
        show.stage.screens[0].x = 20;
        Screen third(ScreenShape::plane, "Screen 3");
        third.id = "third";
        third.x = -5;
        third.y = 6;
        show.stage.screens.push_back(third);
    });
    mark = Log::get().latest_sequence();
    const std::string curved = c.add_screen(ScreenShape::curved);
    const Screen* s2 = c.history.show().stage.find_screen(curved);
    EXPECT_EQ(s2->name, "Screen 2");
    // Half the last screen's 4 m width, a 0.5 m gap and half the new screen's width are added to
    // the last centre: -5 + 2 + 0.5 + 2 = -0.5. The height is taken from that screen too, 6 and
    // not the 3 of a first screen.
    EXPECT_NEAR(s2->x, -5 + 2 + 0.5 + 2, 1e-12);
    EXPECT_EQ(s2->y, 6.0);
    EXPECT_EQ(c.history.undo_label(), "Add curved screen");
    const std::string mesh = c.add_screen(ScreenShape::mesh);
    // Names 1, 2 and 3 are in use by now, so the mesh becomes Screen 4. Its line gives pixels but
    // no metres.
    EXPECT_EQ(stage_lines_since(mark),
              (std::vector<std::string>{"Added Screen 2 (Curved, 4 x 2.25 m, 1920 x 1080).",
                                        "Added Screen 4 (Mesh, 1920 x 1080)."}));
    (void)mesh;
}

TEST(StageOps, PlaceAndUnplaceCanvases) {
    ControllerRig rig;
    ShowController& c = rig.c();
    c.history.apply("project", [](Show& show) {
        lu::Canvas a;
        a.id = "a";
        a.name = "Wall";
        a.width = 100;
        // With no mm per unit set, a unit counts as 1 cm, so 100 x 50 units come to 1 x 0.5 m.
        a.height = 50;  // no mm a unit: 1 x 0.5 m
        lu::Canvas b = a;
        b.id = "b";
        b.name = "";
        b.mm_per_unit = 5;
        show.lucimesh.canvases = {a, b};
    });
    std::uint64_t mark = Log::get().latest_sequence();
    c.place_canvas("a");
    ASSERT_NE(c.history.show().stage.find_canvas_place("a"), nullptr);
    EXPECT_EQ(c.history.undo_label(), "Place Wall on the stage");
    // The last centre figure is half the canvas's height, 0.25 for 0.50 m, so its lower edge lies
    // at zero.
    EXPECT_EQ(stage_lines_since(mark),
              std::vector<std::string>{
                  "Wall placed on the stage: 1.00 x 0.50 m (no mm per unit set: 1 cm a unit), centre 0.00, 3.00, 0.25 m."});
    EXPECT_TRUE(c.stage_item_selected);
    EXPECT_EQ(c.selected_stage_item, "lu.canvas:a");
    const std::size_t steps = c.history.undo_steps().size();
    // Neither call may add a step: placing a canvas twice would otherwise leave an undo that
    // changes nothing the user can see.
    c.place_canvas("a");
    c.place_canvas("nothing");
    EXPECT_EQ(c.history.undo_steps().size(), steps) << "placed already, or no such canvas";

    mark = Log::get().latest_sequence();
    c.place_canvas("b");
    // 100 units of 5 mm are 0.5 m. The first canvas ends at 0.5, so with a 0.5 m gap and half of
    // the new width the centre is 0.5 + 0.5 + 0.25 = 1.25. The height centre 0.125 prints as 0.12.
    // An empty name is written as "A canvas".
    EXPECT_EQ(stage_lines_since(mark),
              std::vector<std::string>{
                  "A canvas placed on the stage: 0.50 x 0.25 m (5 mm a unit), centre 1.25, 3.00, 0.12 m."});

    // A new screen with no screens on the stage follows the right-most canvas.
    const std::string id = c.add_screen(ScreenShape::plane);
    // The second canvas ends at 1.25 + 0.25 = 1.5. The gap of 0.5 and half of the screen's 4 m
    // bring the new centre to 4.
    EXPECT_NEAR(c.history.show().stage.find_screen(id)->x, 1.5 + 0.5 + 2, 1e-12);

    mark = Log::get().latest_sequence();
    c.unplace_canvas("b");
    EXPECT_EQ(c.history.undo_label(), "Unplace A canvas");
    EXPECT_EQ(stage_lines_since(mark),
              std::vector<std::string>{"A canvas taken off the stage (its Taviks are not drawn; nothing else changes)."});
    // The turn is limited to 360 and not wrapped round, which would have given 40.
    c.edit_canvas_place("a", "Canvas turn", [](CanvasPlace& p) { p.turn = 400; });
    EXPECT_EQ(c.history.show().stage.find_canvas_place("a")->turn, 360.0);
}

// Removing a screen touches two stores: the show, which the history can restore, and the output
// feeds, which live in the host outside it. The test therefore checks that undo and redo carry the
// feeds along with the show.
TEST(StageOps, RemoveScreenTakesFeedsAndUndoGivesThemBack) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string cue = rig.add_cue("1");
    c.history.apply("screens", [&](Show& show) {
        for (const char* id : {"s1", "s2"}) {
            Screen s(ScreenShape::plane, std::string("Name ") + id);
            s.id = id;
            show.stage.screens.push_back(s);
        }
        Video only;
        only.id = "v1";
        only.screens = {"s1"};
        // With on_outputs off, this video is drawn on s1 alone, so removing s1 would leave it
        // nowhere. The second video still has s2.
        only.on_outputs = false;
        Video both;
        both.id = "v2";
        both.screens = {"s1", "s2"};
        both.on_outputs = false;
        show.ensure_main_list().cues.front().videos = {only, both};
    });
    EXPECT_EQ(c.count_videos_on_screen("s1"), 2);
    const std::int32_t o1 = rig.host->add_output(0);
    const std::int32_t o2 = rig.host->add_output(0);
    OutputFeed f1, f2, other;
    f1.screen = "s1";
    f2.screen = "s1";
    f2.region = {0, 0, 960, 1080};
    other.screen = "s2";
    rig.host->set_feeds(o1, {f1, other});
    // The second output shows s1 twice and nothing else, so it ends with no feeds at all. The
    // first keeps its feed of s2.
    rig.host->set_feeds(o2, {f1, f2});
    c.select_screen("s1");

    std::uint64_t mark = Log::get().latest_sequence();
    c.remove_screen("s1");
    EXPECT_EQ(c.history.undo_label(), "Remove screen Name s1");
    const auto lines = stage_lines_since(mark);
    // Outputs report first, in the order they were added, and the screen's own line comes last.
    // The feed count is given only where there is more than one, and an output left without feeds
    // is said to show its own layers.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Output " + std::to_string(o1) + " showed Name s1; those feeds are removed.",
                         "Output " + std::to_string(o2) + " showed Name s1 (2 feeds); those feeds are removed; it now shows its own layers.",
                         "Removed Name s1; 2 video(s) no longer drawn on it."}));
    EXPECT_FALSE(c.screen_selected);
    const auto& videos = c.history.show().main_list().cues.front().videos;
    EXPECT_TRUE(videos[0].screens.empty());
    // A video that lost its last screen is switched to the outputs, so it stays visible. One that
    // still has a screen keeps its setting, as the checks on videos[1] show.
    EXPECT_TRUE(videos[0].on_outputs);
    EXPECT_EQ(videos[1].screens, std::vector<std::string>{"s2"});
    EXPECT_FALSE(videos[1].on_outputs);
    // Reads the host afresh at each call, so it can be used again after undo and redo. An unknown
    // output and one without feeds both give an empty list.
    auto feeds_of = [&](std::int32_t n) {
        for (const OutputConfig& o : rig.host->configs())
            if (o.id == n) return o.feeds;
        return std::vector<OutputFeed>{};
    };
    EXPECT_EQ(feeds_of(o1), std::vector<OutputFeed>{other});
    EXPECT_TRUE(feeds_of(o2).empty());

    mark = Log::get().latest_sequence();
    c.undo();
    // The order is compared too: f1 must come back in front of the feed that stayed, not be added
    // at the end.
    EXPECT_EQ(feeds_of(o1), (std::vector<OutputFeed>{f1, other})) << "given back in place";
    EXPECT_EQ(feeds_of(o2), (std::vector<OutputFeed>{f1, f2}));
    EXPECT_EQ(stage_lines_since(mark),
              std::vector<std::string>{"Name s1 is shown again by its feeds on output(s) " + std::to_string(o1) + ", " +
                                       std::to_string(o2) + "."});
    // A second round of redo and undo shows that the remembered feeds are not used up by the first
    // undo.
    c.redo();
    EXPECT_EQ(feeds_of(o1), std::vector<OutputFeed>{other});
    EXPECT_TRUE(feeds_of(o2).empty());
    c.undo();
    EXPECT_EQ(feeds_of(o2), (std::vector<OutputFeed>{f1, f2}));

    // A screen nothing uses: one line.
    mark = Log::get().latest_sequence();
    c.remove_screen("s2");
    c.remove_screen("nothing");
    // back() takes the last line, so this also shows that the unknown id logged nothing after it.
    // Undo put v2 back on both screens, and it is the one video that counts for s2.
    EXPECT_EQ(stage_lines_since(mark).back(), "Removed Name s2; 1 video(s) no longer drawn on it.");
    (void)cue;
}

TEST(StageSettings, UnitsAreKeptOnThisComputer) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const fs::path file = rig.settings / "units.json";
    std::uint64_t mark = Log::get().latest_sequence();
    // Choosing the units already in use is no change, so it neither logs nor creates the file.
    c.set_imperial_lengths(LengthUnits::metric);
    EXPECT_TRUE(stage_lines_since(mark, "UI").empty());
    EXPECT_FALSE(fs::exists(file)) << "metres while metres are shown: nothing";
    c.set_imperial_lengths(LengthUnits::imperial);
    EXPECT_EQ(stage_lines_since(mark, "UI"),
              std::vector<std::string>{"Lengths are shown in feet and inches on this computer (either can be typed)."});
    EXPECT_EQ(stage_file_text(file), "{\n  \"lengths\": \"imperial\"\n}\n");

    // Each row is a file's text, the units expected after loading it, and the start of the
    // warning. A null start means no warning is allowed. Just the start is compared because the
    // JSON library's own error text follows it.
    struct Case {
        const char* text;
        LengthUnits want;
        const char* warning_start;
    } cases[] = {
        {R"({"lengths": "metric"})", LengthUnits::metric, nullptr},
        {R"({"lengths": "feet"})", LengthUnits::imperial, "units.json: lengths is not metric or imperial; metres are used."},
        {R"({"lengths": 1})", LengthUnits::imperial, "units.json could not be read (type must be string"},
        {R"([1, 2])", LengthUnits::imperial, "units.json could not be read (the document is not an object); metres"},
        {"{", LengthUnits::imperial, "units.json could not be read (parse error"},
    };
    for (const Case& k : cases) {
        // The stream is a temporary that closes at the end of this statement, so the text is fully
        // on disk before load_units reads it.
        std::ofstream(file, std::ios::binary) << k.text;
        // Every row starts from imperial. A metric result therefore comes from the file, and an
        // imperial one shows that the load left the field as it was.
        c.length_units = LengthUnits::imperial;
        mark = Log::get().latest_sequence();
        c.load_units();
        EXPECT_EQ(c.length_units, k.want) << k.text;
        const auto warnings = stage_lines_since(mark, "UI");
        if (!k.warning_start) {
            EXPECT_TRUE(warnings.empty()) << k.text;
        } else {
            ASSERT_EQ(warnings.size(), 1u) << k.text;
            EXPECT_EQ(warnings[0].rfind(k.warning_start, 0), 0u) << warnings[0];
        }
    }
}

TEST(StageSettings, NoSettingsFolderReadsAndWritesNothing) {
    EXPECT_FALSE(read_settings_file({}, "units.json").has_value());
    // An empty folder path counts as having nowhere to save. The write still reports saved, so a
    // caller without a settings folder has no failure to warn about.
    EXPECT_EQ(write_settings_file({}, "units.json", "{}\n").result, SettingsSave::Result::saved);
}

// Files this process writes stop at one byte while it lives, as on a full disk.
struct FileSizeLimit {
    // The previous limit and handler belong to the whole process, so both are kept here and put
    // back by the destructor.
    rlimit before{};
    void (*handler)(int) = SIG_DFL;
    FileSizeLimit() {
        getrlimit(RLIMIT_FSIZE, &before);
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the save can report.
        handler = signal(SIGXFSZ, SIG_IGN);
        rlimit one = before;
        // Only the soft limit is lowered. The hard one stays, since a process without privileges
        // could not raise it again.
        one.rlim_cur = 1;
        setrlimit(RLIMIT_FSIZE, &one);
    }
    ~FileSizeLimit() {
        // The limit goes back before the handler, so no write can pass the limit while the default
        // action is in force.
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, handler);
    }
};

// Each settings file's save that fails says so in one warning: the plain sentence when its text
// cannot be written, the system's reason in brackets when the written file cannot be moved over
// the old one (a folder stands in its way; root may write anywhere else). The setting stays in
// memory, and an old file that could not be written over stays as it was.
TEST(StageSettings, AFailedSaveSaysWhy) {
    ControllerRig rig;
    ShowController& c = rig.c();
    struct File {
        const char* file;
        const char* category;
        const char* plain;
        // set(true) must move the setting away from its default and set(false) back, so that every
        // call is a real change and causes a save. The flag of set_type_hidden means shown, hence
        // the negation in the second row.
        std::function<void(bool)> set;
        std::function<bool()> is_set;
    };
    const File files[] = {
        {"units.json", "UI", "The units could not be saved.",
         [&](bool on) { c.set_imperial_lengths(on ? LengthUnits::imperial : LengthUnits::metric); },
         [&] { return c.length_units == LengthUnits::imperial; }},
        {"stage_view.json", "Stage", "What the 3D view hides could not be saved.",
         [&](bool on) { c.set_type_hidden(2, !on); }, [&] { return !c.stage_view_settings().type_shown(2); }},
        {"timeline_view.json", "Timeline", "Which layers are open on the Timeline could not be saved.",
         [&](bool on) { c.set_lanes_open("cue1", {"v1"}, on); }, [&] { return c.lanes_open("cue1", "v1"); }},
    };
    // Renaming a file over a folder fails with EISDIR. The text comes from strerror, so the test
    // follows the system's own wording.
    const std::string not_moved_reason = std::string(" (") + std::strerror(EISDIR) + ").";
    for (const File& f : files) {
        SCOPED_TRACE(f.file);
        const fs::path target = rig.settings / f.file;
        // A first good save gives the old text that the failed write below must leave untouched.
        f.set(true);
        ASSERT_TRUE(fs::is_regular_file(target));
        const std::string saved = stage_file_text(target);
        struct Row {
            const char* what;
            bool on;
            std::string line;
        };
        std::string plain = f.plain;
        // The rows must run in this order: the first needs the old file in place, the second
        // replaces it with a folder. The expected line for the second drops the sentence's full
        // stop and adds the reason in brackets, so "could not be saved." becomes "could not be
        // saved (reason).".
        const Row rows[] = {{"cannot be written", false, plain},
                            {"cannot be moved", true, plain.substr(0, plain.size() - 1) + not_moved_reason}};
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            const std::uint64_t mark = Log::get().latest_sequence();
            if (r.on) {
                fs::remove(target);
                // The folder has another inside it, so it can be neither replaced by a rename nor
                // deleted by a plain remove.
                fs::create_directories(target / "in the way");
                f.set(r.on);
            } else {
                // The limit holds for every file the process writes, so it lives just for this one
                // call and is gone before the checks run.
                FileSizeLimit full;
                f.set(r.on);
            }
            std::vector<LogEntry> entries;
            Log::get().snapshot_after(mark, entries);
            std::vector<std::string> warnings;
            // A change may also log an ordinary line, such as the one naming the new units, so
            // warnings of this category are picked out by level 1.
            for (const LogEntry& e : entries)
                if (e.level == 1 && e.category == f.category) warnings.push_back(e.message);
            EXPECT_EQ(warnings, std::vector<std::string>{r.line});
            EXPECT_EQ(f.is_set(), r.on) << "kept in memory";
            if (r.on) {
                EXPECT_TRUE(fs::is_directory(target));
            } else {
                EXPECT_EQ(stage_file_text(target), saved) << "the old file stays";
            }
            // Both failures come after a temporary file may have been made, so the folder is
            // searched for one left behind.
            for (const auto& e : fs::directory_iterator(rig.settings))
                EXPECT_FALSE(is_safe_write_temporary(e.path().filename().string())) << e.path();
        }
        // The target is a folder with content by now, which fs::remove would refuse.
        fs::remove_all(target);
    }
}

TEST(StageSettings, StageViewKeepsOneEntryPerShow) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const fs::path file = rig.settings / "stage_view.json";
    c.history.apply("screen", [](Show& show) {
        Screen s;
        s.id = "s1";
        show.stage.screens.push_back(s);
    });
    c.select_screen("s1");
    std::uint64_t mark = Log::get().latest_sequence();
    // The last argument means shown, so false hides the item. Showing it again does not bring the
    // selection back.
    c.set_item_hidden("screen:s1", "Cyc", false);
    EXPECT_FALSE(c.screen_selected) << "hiding the selected screen clears the selection";
    c.set_item_hidden("screen:s1", "Cyc", true);
    EXPECT_FALSE(c.screen_selected);
    c.set_item_hidden("screen:s1", "Cyc", false);
    c.set_type_hidden(2, false);
    c.set_stage_glow(70);
    // The glow change is missing from the list because set_stage_glow logs nothing.
    // report_stage_glow says the value when called, as the end of this test shows.
    EXPECT_EQ(stage_lines_since(mark),
              (std::vector<std::string>{"Cyc hidden in the 3D view (on this computer).",
                                        "Cyc shown in the 3D view (on this computer).",
                                        "Cyc hidden in the 3D view (on this computer).",
                                        "Floor grid hidden in the 3D view (on this computer)."}));
    const std::string first_id = c.history.show().id;
    c.show_all_in_view();
    EXPECT_EQ(c.stage_view.glow, 70) << "show all keeps the glow";
    c.set_type_hidden(9, false);

    // Another show keeps its own entry in the same file.
    c.history.reset(Show{}, {}, false);
    c.history.apply("id", [](Show& show) { show.id = "other-show"; });
    EXPECT_TRUE(c.stage_view_settings().is_default());
    c.set_item_hidden("lu.canvas:z", "Z", false);
    const std::string text = stage_file_text(file);
    EXPECT_NE(text.find("\"" + first_id + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"other-show\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"glow\": 70"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');

    // Back to the defaults: the entry goes, the other stays.
    c.set_item_hidden("lu.canvas:z", "Z", true);
    // An entry equal to the defaults is erased and not written out, so the file does not collect
    // shows with nothing hidden.
    EXPECT_EQ(stage_file_text(file).find("other-show"), std::string::npos);
    EXPECT_NE(stage_file_text(file).find(first_id), std::string::npos);

    mark = Log::get().latest_sequence();
    c.set_stage_glow(0);
    c.report_stage_glow();
    EXPECT_EQ(stage_lines_since(mark).back().rfind("Glow in the 3D view: 0 % (off) (on this computer).", 0), 0u);
}

// Glow is limited to 0 to 100 and loses its fraction, so 12.9 gives 12. Text in place of a number
// gives the default 40 without a warning. 1e300 gives 100, so the limit has to come before the
// conversion to int, which could not hold it.
TEST(StageSettings, GlowAndDamagedFilesAreRead) {
    struct Case {
        const char* entry;
        int glow;
    } cases[] = {{R"({"glow": 250})", 100}, {R"({"glow": -5})", 0}, {R"({"glow": 12.9})", 12},
                 {R"({"glow": "50"})", 40}, {R"({"glow": 1e300})", 100}};
    for (const Case& k : cases) {
        std::string warning;
        const StageViewSettings s =
            parse_stage_view_text(std::string(R"({"shows": {"x": )") + k.entry + "}}", "x", warning);
        EXPECT_EQ(s.glow, k.glow) << k.entry;
        EXPECT_TRUE(warning.empty());
    }
    std::string warning;
    // An entry that is not an object spoils the read and gives a warning, unlike a glow of the
    // wrong kind inside a proper entry.
    parse_stage_view_text(R"({"shows": {"x": 5}})", "x", warning);
    EXPECT_EQ(warning.rfind("stage_view.json could not be read (", 0), 0u);
    EXPECT_NE(warning.find("); everything is shown."), std::string::npos);
    // Saving over a damaged file keeps only this show's entry.
    StageViewSettings s;
    s.glow = 10;
    // The old text is parsed to keep other shows' entries. When it cannot be parsed there is
    // nothing to keep, and a new document with sorted keys is written.
    EXPECT_EQ(stage_view_text("{ damaged", "x", s), "{\n  \"shows\": {\n    \"x\": {\n      \"glow\": 10,\n"
                                                      "      \"hidden_items\": [],\n      \"hidden_types\": []\n    }\n  }\n}\n");
}

// A write killed half-way leaves the old file whole.
TEST(StageSettings, AKillMidSaveLeavesTheOldFileWhole) {
    struct Folder {
        // The process id in the name keeps test runs at the same time out of each other's folder.
        // The destructor passes an error code so that a failed removal cannot throw.
        fs::path path = fs::temp_directory_path() / ("vh_settings_kill_" + std::to_string(getpid()));
        Folder() { fs::create_directories(path); }
        ~Folder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } folder;
    struct {
        fs::path settings;
    } rig{folder.path};
    const fs::path file = rig.settings / "units.json";
    ASSERT_EQ(write_settings_file(rig.settings, "units.json", "{\n  \"lengths\": \"metric\"\n}\n").result,
              SettingsSave::Result::saved);
    // 64 MiB of spaces make the write last long enough for the kill to land inside it.
    const std::string big(64 << 20, ' ');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            write_settings_file(rig.settings, "units.json", "{\"lengths\": \"imperial\"}" + big);
            // _exit skips destructors and exit handlers. A normal return would have the child
            // delete the folder that the parent still uses and run the remaining tests a second
            // time.
            _exit(0);
        }
        // The waits are 5, 15 and 25 ms, so the kill falls at different points of the write.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 10 * attempt));
        kill(child, SIGKILL);
        int status = 0;
        // Waiting reaps the child and makes sure it has stopped before the file is read.
        waitpid(child, &status, 0);
        const std::string text = stage_file_text(file);
        // The child may finish before the kill, so the whole new text is allowed too. From then on
        // it is the old file for the next attempt.
        EXPECT_TRUE(text == "{\n  \"lengths\": \"metric\"\n}\n" ||
                    text.size() == big.size() + std::string("{\"lengths\": \"imperial\"}").size())
            << "old or whole new, never a piece: " << text.size();
    }
    // Whatever a killed write left in the folder must not block a later save.
    ASSERT_EQ(write_settings_file(rig.settings, "units.json", "{\n  \"lengths\": \"imperial\"\n}\n").result,
              SettingsSave::Result::saved);
    EXPECT_EQ(stage_file_text(file), "{\n  \"lengths\": \"imperial\"\n}\n") << "the next save succeeds";
}

}  // namespace
}  // namespace vh::test
