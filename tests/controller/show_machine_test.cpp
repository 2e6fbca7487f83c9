// The show machine and the costing against the real controller, edit history and machine probe:
// loading, using and removing a show machine with their undo steps, the profile export through
// the crash-safe writer, which drive and which files a measurement reads (sparse files stand in
// for large media), and the per-frame costing with its key, outputs, logs and measurements.
#include "controller_rig.h"
#include "net_test_util.h"

#include "app/log.h"
#include "controller/flatten_state.h"
#include "machine/cue_costing.h"
#include "machine/machine_profile.h"
#include "tests/app/on_exit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace vh::test {
namespace show_machine_test {

namespace fs = std::filesystem;

std::string machine_log_after(std::uint64_t mark) {
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    std::string out;
    for (const LogEntry& e : entries)
        if (e.category == "Machine") out += e.message + "\n";
    return out;
}

std::uint64_t mark_now() { return latest_log_sequence(); }

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file of that size with no blocks written: a 2 GB movie costs nothing on disk.
void sparse_file(const fs::path& path, std::uintmax_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
}

MachineProfile slow_machine(const std::string& name) {
    MachineProfile p;
    p.name = name;
    p.made = "2026-03-01 09:30";
    p.os = "Linux";
    p.cpu_cores = 4;
    p.unpack_bytes_per_s_core = 2e9;
    p.drive_bytes_per_s = 1e6;  // 1 MB/s: any movie is over its drive budget
    p.drive_path = "/show";
    p.gpus.push_back({"Test GPU", "Test", "discrete", 8ull << 30, true});
    return p;
}

Video hap_video(const std::string& id, const std::string& file) {
    Video v;
    v.id = id;
    v.file = file;
    v.codec = "HAP Q";
    v.width = 1920;
    v.height = 1080;
    v.fps = 30;
    v.file_length = 10;
    v.length = 10;
    return v;
}

// The media state of a video that plays its own file, as the refresh gives it.
MediaState own_file_state(const fs::path& file) {
    MediaState s;
    s.status = fs::exists(file) ? MediaStatus::ready : MediaStatus::missing;
    s.path = file;
    if (s.status == MediaStatus::ready) s.play_path = file;
    return s;
}

// Until the probe has ended that many drive measurements and is not measuring.
bool wait_for_measurements(ShowController& c, std::uint64_t ended) {
    return wait_until(
        [&] {
            const MachineProbe::DriveStatus s = c.machine_probe->drive_status();
            return s.ended >= ended && !s.measuring;
        },
        120);
}

// One frame's costing step, then the costs it handed to the worker taken in.
void cost_now(ShowController& c) {
    c.update_costing();
    c.finish_costing();
}

RunningCue running_cue(const std::string& id) {
    RunningCue r;
    r.cue_id = id;
    return r;
}

struct DriveRequest {
    fs::path folder;
    std::vector<fs::path> files;
    bool test_file = false;
};

// Drive measurements asked of the probe are recorded here instead.
void record_requests(ShowController& c, std::vector<DriveRequest>& into) {
    c.drive_request = [&into](const fs::path& folder, const std::vector<fs::path>& files, bool test_file) {
        into.push_back({folder, files, test_file});
    };
}

// --- the four edits --------------------------------------------------------------------------

TEST(ShowMachine, LoadSetsTheProfileAndFlagWithItsLabelAndLog) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const fs::path file = rig.root / "laptop.json";
    write_file(file, write_machine_profile(slow_machine("Stage PC")));
    c.set_cost_on_show_machine(false);
    ASSERT_FALSE(c.history.show().machine_cost_against);

    const std::uint64_t mark = mark_now();
    c.load_show_machine(file);
    EXPECT_EQ(c.history.undo_label(), "Load show machine \"Stage PC\"");
    EXPECT_TRUE(c.history.show().machine_cost_against) << "loading costs on the show machine again";
    // The show keeps the profile as written here (indented), not the file's own text.
    EXPECT_EQ(c.history.show().machine_profile, write_machine_profile(slow_machine("Stage PC")));
    EXPECT_NE(machine_log_after(mark).find("Show machine: Stage PC (profile made 2026-03-01 09:30)."),
              std::string::npos);

    // A profile without a name: the label and log keep the empty name between their quotes.
    write_file(file, write_machine_profile(slow_machine("")));
    const std::uint64_t mark2 = mark_now();
    c.load_show_machine(file);
    EXPECT_EQ(c.history.undo_label(), "Load show machine \"\"");
    EXPECT_NE(machine_log_after(mark2).find("Show machine:  (profile made 2026-03-01 09:30)."), std::string::npos);
}

TEST(ShowMachine, UnreadableFilesChangeNothingAndSayWhy) {
    ControllerRig rig;
    ShowController& c = rig.c();
    write_file(rig.root / "notjson.json", "{ not json");
    write_file(rig.root / "other.json", R"({"fixtures": []})");
    struct Case {
        fs::path file;
        std::string reason;
    };
    const Case cases[] = {
        {rig.root / "notjson.json", "it is not JSON"},
        {rig.root / "other.json", "it is not a Cuevane machine profile"},
        {rig.root / "absent.json", "it could not be read"},
        {rig.root, "it could not be read"},  // a folder
    };
    for (const Case& k : cases) {
        const std::size_t steps = c.history.undo_steps().size();
        const std::uint64_t mark = mark_now();
        c.load_show_machine(k.file);
        EXPECT_EQ(c.history.undo_steps().size(), steps) << k.file;
        EXPECT_TRUE(c.history.show().machine_profile.empty());
        EXPECT_NE(machine_log_after(mark).find("Show machine not loaded from " + k.file.string() + ": " + k.reason + "."),
                  std::string::npos)
            << machine_log_after(mark);
    }
}

TEST(ShowMachine, UseThisComputerUndoesExactlyAndNoOpsAddNoStep) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const fs::path file = rig.root / "p.json";
    write_file(file, write_machine_profile(slow_machine("Stage PC")));
    c.load_show_machine(file);
    c.set_cost_on_show_machine(false);
    EXPECT_EQ(c.history.undo_label(), "Cost cues on this computer");
    const std::string text = c.history.show().machine_profile;

    c.this_machine = slow_machine("This laptop");
    const std::uint64_t mark = mark_now();
    c.use_this_machine_as_show_machine();
    EXPECT_EQ(c.history.undo_label(), "Use this computer as the show machine");
    EXPECT_EQ(c.history.show().machine_profile, write_machine_profile(slow_machine("This laptop")));
    EXPECT_TRUE(c.history.show().machine_cost_against);
    EXPECT_NE(machine_log_after(mark).find("Show machine: this computer (This laptop)."), std::string::npos);
    ASSERT_TRUE(c.history.undo());
    EXPECT_EQ(c.history.show().machine_profile, text);
    EXPECT_FALSE(c.history.show().machine_cost_against);

    // The flag it already has, then removing twice: one step only.
    std::size_t steps = c.history.undo_steps().size();
    c.set_cost_on_show_machine(false);
    EXPECT_EQ(c.history.undo_steps().size(), steps);
    c.set_cost_on_show_machine(true);
    EXPECT_EQ(c.history.undo_label(), "Cost cues on the show machine");
    c.remove_show_machine();
    EXPECT_EQ(c.history.undo_label(), "Remove show machine");
    EXPECT_TRUE(c.history.show().machine_profile.empty());
    steps = c.history.undo_steps().size();
    c.remove_show_machine();
    EXPECT_EQ(c.history.undo_steps().size(), steps);
}

TEST(ShowMachine, ProfileExportIsWrittenWholeOrNotAtAll) {
    ControllerRig rig;
    ShowController& c = rig.c();
    c.this_machine = slow_machine("Desk");
    const fs::path good = rig.root / "out" / "Desk profile.json";
    fs::create_directories(good.parent_path());
    std::uint64_t mark = mark_now();
    c.save_machine_profile(good);
    std::string text;
    std::ifstream in(good, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
    MachineProfile back;
    std::string error;
    ASSERT_TRUE(read_machine_profile(text, back, error)) << error;
    EXPECT_EQ(back, c.this_machine);
    EXPECT_NE(machine_log_after(mark).find("This computer's profile saved to " + good.string() +
                                           ": load it into a show on another computer."),
              std::string::npos);

    // A target that is a folder cannot be replaced: the failure is said, and nothing half
    // written stays beside it.
    const fs::path blocked = rig.root / "out" / "taken.json";
    fs::create_directories(blocked);
    mark = mark_now();
    c.save_machine_profile(blocked);
    EXPECT_NE(machine_log_after(mark).find("This computer's profile could not be saved to " + blocked.string() + "."),
              std::string::npos)
        << machine_log_after(mark);
    EXPECT_TRUE(fs::is_directory(blocked));
    for (const fs::directory_entry& e : fs::directory_iterator(good.parent_path()))
        EXPECT_TRUE(e.path() == good || e.path() == blocked) << "left behind: " << e.path();
}

// --- where and what a drive measurement reads -------------------------------------------------

TEST(ShowMachine, DriveToMeasurePicksPlaybackThenMediaThenShowFolder) {
    ControllerRig rig;
    ShowController& c = rig.c();
    EXPECT_TRUE(c.drive_to_measure().empty()) << "an unsaved show has no drive to measure";
    const fs::path folder = rig.save_into("show");
    EXPECT_EQ(c.drive_to_measure(), folder);
    fs::create_directories(folder / "media");
    EXPECT_EQ(c.drive_to_measure(), folder / "media");

    MediaState copy;
    copy.status = MediaStatus::ready;
    copy.from_copy = true;
    c.media_states["v1"] = copy;
    fs::remove_all(folder / "playback");
    EXPECT_EQ(c.drive_to_measure(), folder / "media") << "no playback folder to read";
    fs::create_directories(folder / "playback");
    EXPECT_EQ(c.drive_to_measure(), folder / "playback");
    c.media_states["v1"].status = MediaStatus::making_copy;
    EXPECT_EQ(c.drive_to_measure(), folder / "media") << "only a ready copy counts";
}

TEST(ShowMachine, CandidatesAreEachFileOnceLargestFirstAndATestFileOnlyWhenAskedFor) {
    ControllerRig rig;
    ShowController& c = rig.c();
    std::vector<DriveRequest> requests;
    record_requests(c, requests);

    const std::uint64_t mark = mark_now();
    c.measure_drive(false);
    EXPECT_TRUE(requests.empty());
    EXPECT_NE(machine_log_after(mark).find("The drive is measured where the show is saved: save the show first."),
              std::string::npos);

    const fs::path folder = rig.save_into("show");
    // No video files: nothing to read, and no test file unless it is asked for.
    const std::uint64_t none = mark_now();
    c.measure_drive(false);
    EXPECT_TRUE(requests.empty());
    EXPECT_NE(machine_log_after(none).find("No video file of the show could be read to measure the drive: \"Measure "
                                           "with a test file\" measures it with a file of its own."),
              std::string::npos);
    c.measure_drive(true);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].test_file);
    EXPECT_TRUE(requests[0].files.empty());

    sparse_file(folder / "media" / "big.mov", 2'000'000'000);
    sparse_file(folder / "media" / "small.mov", 1'000'000);
    fs::create_symlink(folder / "media" / "big.mov", folder / "link.mov");
    const std::string a = rig.add_cue("1"), b = rig.add_cue("2"), m = rig.add_cue("3"), s = rig.add_cue("4"),
                      l = rig.add_cue("5");
    c.history.apply("Videos", [&](Show& show) {
        for (Cue& cue : show.ensure_main_list().cues) {
            if (cue.id == a || cue.id == b) cue.videos.push_back(hap_video(cue.id + "v", "media/big.mov"));
            if (cue.id == m) cue.videos.push_back(hap_video("mv", "media/gone.mov"));
            if (cue.id == s) {
                cue.videos.push_back(hap_video("sv", "media/small.mov"));
                cue.sounds.push_back(Sound{});
                cue.sounds.back().file = "media/big.mov";  // sounds are not read
            }
            if (cue.id == l) cue.videos.push_back(hap_video("lv", "link.mov"));  // sized through the link
        }
    });
    EXPECT_EQ(c.drive_candidates(),
              (std::vector<fs::path>{folder / "media" / "big.mov", folder / "link.mov", folder / "media" / "small.mov"}));
    c.measure_drive(false);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].test_file);
    EXPECT_EQ(requests[1].folder, folder / "media");
    EXPECT_EQ(requests[1].files.size(), 3u);
    c.measure_drive(true);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[2].test_file);
}

// --- costing ----------------------------------------------------------------------------------

TEST(Costing, FirstUpdateCostsEveryCueAndReadsNoMachineFromAnEmptyText) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string one = rig.add_cue("1");
    const std::string two = rig.add_cue("2");
    EXPECT_EQ(c.cue_cost(one), nullptr);
    cost_now(c);
    EXPECT_FALSE(c.costing_key.empty());
    EXPECT_EQ(c.show_machine_text, "");
    EXPECT_FALSE(c.show_machine_ok);
    EXPECT_FALSE(c.costs_on_show_machine());
    ASSERT_EQ(c.cue_costs.size(), 2u);
    ASSERT_NE(c.cue_cost(two), nullptr);
    EXPECT_EQ(c.cue_cost(two)->cue_id, two);
    EXPECT_EQ(c.cue_cost("nope"), nullptr);
    EXPECT_EQ(&c.costing_profile(), &c.this_machine);

    // A show whose profile does not read: one warning, costed here.
    const std::uint64_t mark = mark_now();
    c.history.apply("Bad", [](Show& show) { show.machine_profile = "{ broken"; });
    cost_now(c);
    cost_now(c);
    EXPECT_EQ(occurrences(machine_log_after(mark), "The show's machine profile could not be read (it is not JSON); "
                                                   "costing on this computer."),
              1);
    EXPECT_FALSE(c.costs_on_show_machine());
}

TEST(Costing, OverBudgetCountIsLoggedOnChangeOnly) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const fs::path file = rig.root / "p.json";
    write_file(file, write_machine_profile(slow_machine("Stage PC")));
    c.load_show_machine(file);
    const std::string one = rig.add_cue("1"), two = rig.add_cue("2");
    c.history.apply("Videos", [&](Show& show) {
        for (Cue& cue : show.ensure_main_list().cues) cue.videos.push_back(hap_video(cue.id + "v", "/m/" + cue.id + ".mov"));
    });
    c.media_sizes = {{one + "v", 500'000'000}, {two + "v", 500'000'000}};
    ++c.media_generation;

    std::uint64_t mark = mark_now();
    cost_now(c);
    EXPECT_TRUE(c.costs_on_show_machine());
    EXPECT_EQ(c.over_budget_cues, 2);
    EXPECT_NE(machine_log_after(mark).find("2 cue(s) may ask more than the show machine can do; they are marked in "
                                           "the cue list (they still save and run)."),
              std::string::npos)
        << machine_log_after(mark);
    ASSERT_NE(c.cue_cost(one), nullptr);
    EXPECT_EQ(c.cue_cost(one)->problems.front().budget, budget_drive);

    struct Step {
        std::string cue;
        std::string expected;  // the one line logged, or empty for none
    };
    const Step steps[] = {
        {one, "1 cue(s) may ask more than the show machine can do"},
        {two, "No cue is over budget now."},
        {"", ""},  // nothing changed: nothing said again
    };
    for (const Step& s : steps) {
        if (!s.cue.empty())
            c.history.apply("Fix", [&](Show& show) {
                for (Cue& cue : show.ensure_main_list().cues)
                    if (cue.id == s.cue) cue.videos.clear();
            });
        mark = mark_now();
        cost_now(c);
        const std::string said = machine_log_after(mark);
        // Only the costing's lines are counted: the probe has lines of its own.
        const int lines = occurrences(said, "may ask more than") + occurrences(said, "No cue is over budget now.");
        EXPECT_EQ(lines, s.expected.empty() ? 0 : 1) << said;
        if (!s.expected.empty()) {
            EXPECT_NE(said.find(s.expected), std::string::npos) << said;
        }
    }
}

TEST(Costing, PixelOutputAndFeedPixels) {
    ControllerRig rig;
    ShowController& c = rig.c();
    OutputConfig pixel;
    pixel.id = 1;
    pixel.is_pixel = true;
    pixel.pixel_width = 64;
    pixel.pixel_height = 32;
    OutputFeed feed;
    feed.screen = "s1";
    feed.place = {0, 0, 16, 8};
    pixel.feeds = {feed};
    OutputConfig display;  // on no connected display
    display.id = 2;
    display.display_key = "nowhere@0,0";
    display.feeds = {OutputFeed{"s1", {}, {}}};
    struct Case {
        FeedRect place;
        double pixels;
    };
    for (const Case& k : {Case{{0, 0, 16, 8}, 2048}, Case{{}, 32768}}) {
        pixel.feeds[0].place = k.place;
        rig.host->apply_configs({pixel, display});
        const CostInputs in = c.costing_inputs();
        ASSERT_EQ(in.outputs.size(), 2u);
        EXPECT_EQ(in.outputs[0].width, 256);
        EXPECT_EQ(in.outputs[0].height, 128);
        EXPECT_EQ(in.outputs[0].refresh_hz, 60);
        EXPECT_EQ(in.outputs[0].feed_pixels, k.pixels);
        EXPECT_EQ(in.outputs[0].feeds, std::vector<std::string>{"s1"});
        EXPECT_EQ(in.outputs[1].width, 1920);
        EXPECT_EQ(in.outputs[1].height, 1080);
        EXPECT_EQ(in.outputs[1].refresh_hz, 60);
        EXPECT_EQ(in.outputs[1].feed_pixels, 1920.0 * 1080.0);
    }
    // The key follows the outputs: another feed place costs again.
    cost_now(c);
    const std::string key = c.costing_key;
    cost_now(c);
    EXPECT_EQ(c.costing_key, key);
    pixel.feeds[0].place = {0, 0, 16, 8};
    rig.host->apply_configs({pixel, display});
    cost_now(c);
    EXPECT_NE(c.costing_key, key);
}

TEST(Costing, VideoWaitingForItsCopyIsCostedAsTheCopy) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string id = rig.add_cue("1");
    Video v = hap_video("wait", "/m/clip.mp4");
    v.codec = "H.264";
    c.history.apply("Video", [&](Show& show) {
        Cue& cue = show.ensure_main_list().cues.back();
        cue.copies = true;  // plain HAP copies
        cue.videos.push_back(v);
    });
    c.media_sizes = {{"wait", 5'000'000}};
    ++c.media_generation;
    struct Case {
        MediaStatus status;
        std::string format;  // of the one counted layer; empty: not counted
    };
    const Case cases[] = {
        {MediaStatus::missing, ""},
        {MediaStatus::copy_queued, "1080p HAP"},
        {MediaStatus::making_copy, "1080p HAP"},
        {MediaStatus::needs_ffmpeg, "1080p HAP"},
    };
    for (const Case& k : cases) {
        MediaState state;
        state.status = k.status;
        c.media_states["wait"] = state;
        ++c.media_state_generation;
        cost_now(c);
        const CueCost* cost = c.cue_cost(id);
        ASSERT_NE(cost, nullptr);
        if (k.format.empty()) {
            EXPECT_TRUE(cost->rows.empty());
            continue;
        }
        ASSERT_EQ(cost->rows.size(), 1u) << int(k.status);
        EXPECT_EQ(cost->rows[0].format, k.format);
        // Its size is not known: read as fast as it unpacks.
        EXPECT_DOUBLE_EQ(cost->rows[0].disk, 30.0 * double(hap_frame_bytes("HAP", 1920, 1080)));
        bool size_note = false;
        for (const std::string& n : cost->notes) size_note = size_note || n.find("its size is not known yet") != std::string::npos;
        EXPECT_TRUE(size_note);
    }
    // The copy is ready: its own facts and size.
    MediaState ready;
    ready.status = MediaStatus::ready;
    ready.from_copy = true;
    ready.codec = "HAP Q";
    ready.width = 1280;
    ready.height = 720;
    ready.fps = 25;
    ready.bytes = 250'000'000;
    c.media_states["wait"] = ready;
    ++c.media_state_generation;
    cost_now(c);
    ASSERT_EQ(c.cue_cost(id)->rows.size(), 1u);
    EXPECT_EQ(c.cue_cost(id)->rows[0].format, "720p HAP Q");
    EXPECT_DOUBLE_EQ(c.cue_cost(id)->rows[0].disk, 25'000'000.0);
    // The show itself never changes.
    EXPECT_EQ(c.history.show().main_list().cues.back().videos[0].codec, "H.264");
}

TEST(Costing, ADragKeepsTheLastCostsShownAndEndsWithItsLastEditCosted) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string id = rig.add_cue("1");
    c.history.apply("Video", [&](Show& show) { show.ensure_main_list().cues.back().videos.push_back(hap_video("v", "/m/a.mov")); });
    c.media_sizes = {{"v", 100'000'000}};
    ++c.media_generation;
    cost_now(c);
    ASSERT_NE(c.cue_cost(id), nullptr);
    // The speed dragged up to 2, one merged step and one costing job per frame, none waited for.
    for (int f = 1; f <= 20; ++f) {
        c.history.apply("Speed", [&](Show& show) { show.ensure_main_list().cues.back().videos[0].speed = 1.0 + 0.05 * f; },
                        "speed/v");
        c.update_costing();
        ASSERT_NE(c.cue_cost(id), nullptr) << "frame " << f << ": the last costs stay shown until the new are in";
        EXPECT_EQ(c.cue_cost(id)->rows.size(), 1u);
    }
    c.finish_costing();
    ASSERT_EQ(c.cue_cost(id)->rows.size(), 1u);
    EXPECT_DOUBLE_EQ(c.cue_cost(id)->rows[0].disk, 100e6 / 10 * 2.0);
}

TEST(Costing, ALockedCueIsCostedWithItsReadyPicturesInPlaceOfTheirLayers) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string id = rig.add_cue("1");
    c.history.apply("Videos", [&](Show& show) {
        for (const char* v : {"a", "b", "c"})
            show.ensure_main_list().cues.back().videos.push_back(hap_video(v, std::string("/m/") + v + ".mov"));
    });
    c.media_sizes = {{"a", 100'000'000}, {"b", 100'000'000}, {"c", 100'000'000}};
    ++c.media_generation;
    // Layers a and b merge into one picture, ready at 1280x720.
    const fs::path run = rig.root / "flat" / "run.mov";
    sparse_file(run, 50'000'000);
    CueFlattenInfo info;
    info.plan.groups.push_back({});
    info.plan.groups[0].layer_ids = {"a", "b"};
    FlattenOutputJob job;
    job.name = id + "/a/1280x720";
    job.width = 1280;
    job.height = 720;
    job.frame_rate = 25;
    job.frames = 250;
    job.status.state = media::FlattenService::done;
    job.status.run = run;
    job.status.opaque = true;
    info.groups.push_back({0, "", {job}});
    FlattenState& f = *c.flatten_state;
    f.infos[id] = info;
    f.ready_text = job.name + "=" + run.string() + "\n";
    ++f.flat_revision;
    cost_now(c);
    const CueCost* cost = c.cue_cost(id);
    ASSERT_NE(cost, nullptr);
    ASSERT_EQ(cost->rows.size(), 2u);
    EXPECT_EQ(cost->rows[0].name, "c.mov");
    EXPECT_EQ(cost->rows[1].name, "run.mov");
    EXPECT_EQ(cost->rows[1].format, "720p HAP Q");
    EXPECT_DOUBLE_EQ(cost->rows[1].disk, 50e6 / 10);  // its own file's size over its 10 s

    // A second output size not rendered yet: the layers play live, and are costed so.
    FlattenOutputJob waiting = job;
    waiting.name = id + "/a/1920x1080";
    waiting.status.state = media::FlattenService::rendering;
    f.infos[id].groups[0].jobs.push_back(waiting);
    ++f.flat_revision;
    cost_now(c);
    ASSERT_EQ(c.cue_cost(id)->rows.size(), 3u);
    for (const CueCost::Row& row : c.cue_cost(id)->rows) EXPECT_EQ(row.format, "1080p HAP Q") << row.name;
}

TEST(Costing, IdleMeasurementOncePerFolderAndRun) {
    ControllerRig rig;
    ShowController& c = rig.c();
    std::vector<DriveRequest> requests;
    record_requests(c, requests);
    // The rig waited for the probe's start-up measurement, which holds the idle measurement back.
    ASSERT_FALSE(c.machine_probe->drive_status().unpack_measuring);
    const std::string cue = rig.add_cue("1");
    c.history.apply("Video", [&](Show& show) { show.ensure_main_list().cues.back().videos.push_back(hap_video("v", "a.mov")); });

    // Unsaved, with sizes: nothing.
    c.media_sizes = {{"v", 1000}};
    cost_now(c);
    EXPECT_TRUE(requests.empty());
    // Saved, no sizes: nothing.
    const fs::path folder = rig.save_into("show");
    c.media_sizes.clear();
    cost_now(c);
    EXPECT_TRUE(requests.empty());
    // While a cue runs: nothing.
    c.media_sizes = {{"v", 1000}};
    c.status.playback.running.push_back(running_cue(cue));
    cost_now(c);
    EXPECT_TRUE(requests.empty());
    c.status.playback.running.clear();
    // Its video is not there (being copied in, say): nothing is measured, and no test file is
    // written into the show folder unasked; the folder is tried again once the media change.
    cost_now(c);
    cost_now(c);
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(c.measured_drive_folders.count(folder.string()));
    write_file(folder / "a.mov", std::string(1000, 'v'));
    // Not before its media state says what plays: it may play a copy in another folder.
    ++c.media_state_generation;
    cost_now(c);
    EXPECT_TRUE(requests.empty());
    c.media_states["v"] = own_file_state(folder / "a.mov");
    c.media_states["v"].status = MediaStatus::reading;
    ++c.media_state_generation;
    cost_now(c);
    EXPECT_TRUE(requests.empty());
    c.media_states["v"] = own_file_state(folder / "a.mov");
    ++c.media_state_generation;
    cost_now(c);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].folder, folder);
    EXPECT_FALSE(requests[0].test_file);
    EXPECT_EQ(requests[0].files, std::vector<fs::path>{folder / "a.mov"});
    EXPECT_TRUE(c.measured_drive_folders.count(folder.string()));
    cost_now(c);
    // A second show in the same folder: already measured in this run.
    Show second;
    make_new_show(second);
    c.history.reset(second, folder, false);
    rig.add_cue("1");
    c.history.apply("Video", [&](Show& show) { show.ensure_main_list().cues.back().videos.push_back(hap_video("v", "a.mov")); });
    cost_now(c);
    EXPECT_EQ(requests.size(), 1u);
    // A ready playback copy makes the playback folder the one to read: measured once too.
    fs::create_directories(folder / "playback");
    MediaState copy;
    copy.status = MediaStatus::ready;
    copy.from_copy = true;
    c.media_states["v"] = copy;
    ++c.media_state_generation;
    cost_now(c);
    cost_now(c);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].folder, folder / "playback");
}

// The show's files, read by the idle measurement with the real probe, are too little to time:
// no figure comes of them, so no cue is marked against one (before, a few files' opening was
// taken for the drive's rate and a missing movie, costed as read at its unpacked rate, was over
// it). Changes of the media states that leave the same files to read measure nothing again and
// say nothing (before, each of them measured the folder again and said it was too little once
// more); another file to read is measured, and then a rate comes.
TEST(Costing, ADriveReadTooLittleToTimeMarksNoCueAndIsMeasuredAgainWhenTheMediaChange) {
    struct Case {
        const char* what;
        int files;
        std::size_t each;
        const char* said;
    };
    const Case cases[] = {
        {"a 38-byte movie", 1, 38, "read only 38 bytes, too little to time"},
        {"153 KB of small stills", 200, 765, "read only 153 KB, too little to time"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ControllerRig rig;
        ShowController& c = rig.c();
        const std::string small = rig.add_cue("1");
        const std::string big = rig.add_cue("2");
        const fs::path folder = rig.save_into("show");
        std::vector<std::string> names;
        c.media_sizes.clear();
        c.history.apply("Media", [&](Show& show) {
            for (Cue& cue : show.ensure_main_list().cues) {
                if (cue.id == small) {
                    for (int i = 0; i < k.files; ++i) {
                        const std::string name = k.files == 1 ? "demo.mov" : "still " + std::to_string(i) + ".png";
                        write_file(folder / "media" / name, std::string(k.each, 'x'));
                        names.push_back(name);
                        Video v = hap_video("v" + std::to_string(i), "media/" + name);
                        cue.videos.push_back(v);
                        c.media_sizes[v.id] = k.each;
                        c.media_states[v.id] = own_file_state(folder / "media" / name);
                    }
                } else if (cue.id == big) {
                    // Not on disk: its size is not known, so it reads as fast as it unpacks.
                    cue.videos.push_back(hap_video("gone", "media/gone.mov"));
                    c.media_states["gone"] = own_file_state(folder / "media" / "gone.mov");
                }
            }
        });
        ++c.media_generation;
        ++c.media_state_generation;
        std::uint64_t mark = mark_now();
        cost_now(c);
        ASSERT_TRUE(c.drive_asked);
        ASSERT_TRUE(wait_for_measurements(c, 1));
        cost_now(c);
        cost_now(c);
        const MachineProbe::DriveStatus status = c.machine_probe->drive_status();
        EXPECT_EQ(status.text, std::string("Not measured: ") + k.said + ".");
        EXPECT_EQ(c.this_machine.drive_bytes_per_s, 0.0);
        EXPECT_EQ(c.over_budget_cues, 0);
        ASSERT_NE(c.cue_cost(big), nullptr);
        EXPECT_TRUE(c.cue_cost(big)->problems.empty()) << c.cue_cost(big)->summary();
        const std::string said = machine_log_after(mark);
        EXPECT_EQ(occurrences(said, std::string("Media drive not measured: ") + k.said + "."), 1) << said;
        EXPECT_EQ(said.find("may ask more than"), std::string::npos) << said;

        // Nothing changed, then three changes of the media states that leave the same files to
        // read (their fingerprints learned, the missing movie being looked for and not found):
        // not measured again, nothing said again.
        mark = mark_now();
        for (int i = 0; i < 3; ++i) cost_now(c);
        for (int change = 0; change < 3; ++change) {
            c.media_states["v0"].fingerprint = std::string(31, '0') + char('1' + change);
            c.media_states["gone"].status = change == 1 ? MediaStatus::reading : MediaStatus::missing;
            ++c.media_state_generation;
            cost_now(c);
            EXPECT_FALSE(c.drive_asked) << "change " << change;
            cost_now(c);
        }
        EXPECT_FALSE(c.machine_probe->drive_status().measuring);
        EXPECT_EQ(c.machine_probe->drive_status().ended, 1u);
        EXPECT_EQ(machine_log_after(mark).find("Measuring the drive"), std::string::npos) << machine_log_after(mark);
        EXPECT_EQ(machine_log_after(mark).find("Media drive not measured"), std::string::npos) << machine_log_after(mark);

        // The real movie is put back: measured again, and now there is a rate.
        constexpr std::size_t movie = 64u << 20;
        write_file(folder / "media" / names.front(), std::string(movie, 'm'));
        c.media_sizes["v0"] = movie;
        ++c.media_generation;
        mark = mark_now();
        cost_now(c);
        ASSERT_TRUE(c.drive_asked);
        ASSERT_TRUE(wait_for_measurements(c, 2));
        cost_now(c);
        EXPECT_EQ(c.machine_probe->drive_status().text.rfind("Measured: read ", 0), 0u)
            << c.machine_probe->drive_status().text;
        EXPECT_GT(c.this_machine.drive_bytes_per_s, 0.0);
        EXPECT_EQ(c.this_machine.drive_path, path_to_utf8(folder / "media"));
        EXPECT_EQ(occurrences(machine_log_after(mark), "Measuring the drive, reading media in "), 1);
    }
}

// A measurement asked for while files are copied into the show folder waits for them: it reads
// the files once they are in.
TEST(Costing, AMeasurementAskedForDuringACopyInWaitsForIt) {
    // The seam is cleared once the rig's copy worker has stopped, however the test ends.
    const OnExit clear_seams{[] { media_job_seams() = {}; }};
    ControllerRig rig;
    ShowController& c = rig.c();
    std::vector<DriveRequest> requests;
    record_requests(c, requests);
    const fs::path folder = rig.save_into("show");
    const fs::path outside = rig.root / "outside.mov";
    write_file(outside, std::string(3 * 1024 * 1024, 'v'));
    rig.add_cue("1");
    c.history.apply("Video", [&](Show& show) {
        show.ensure_main_list().cues.back().videos.push_back(hap_video("v", path_to_utf8(outside)));
    });
    // The copy is held before its first byte.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    media_job_seams().set_times = [released](int, const std::timespec*) {
        released.wait();
        return true;
    };
    c.copy_media_into_show();
    ASSERT_TRUE(c.copying_into_media());
    const std::uint64_t mark = mark_now();
    c.measure_drive(true);
    c.measure_drive(false);
    cost_now(c);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(occurrences(machine_log_after(mark),
                          "The drive is measured once the files being copied into the show folder are in."),
              1);
    release.set_value();
    const bool copied = wait_until([&] { return !c.copying_into_media(); }, 120);
    media_job_seams().set_times = nullptr;
    ASSERT_TRUE(copied) << "the copy into the show folder did not end";
    cost_now(c);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].test_file) << "the test file asked for is kept";
    cost_now(c);
    EXPECT_EQ(requests.size(), 1u);
}

TEST(Costing, StartingCueCancelsAMeasurementOnce) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string cue = rig.add_cue("1");
    rig.save_into("show");
    cost_now(c);

    std::uint64_t mark = mark_now();
    c.status.playback.running.push_back(running_cue(cue));
    cost_now(c);  // nothing measured: nothing said
    c.status.playback.running.clear();
    cost_now(c);
    EXPECT_EQ(machine_log_after(mark).find("Drive measurement stopped"), std::string::npos);

    c.measure_drive(true);
    ASSERT_TRUE(c.machine_probe->drive_status().measuring);
    mark = mark_now();
    c.status.playback.running.push_back(running_cue(cue));
    cost_now(c);
    cost_now(c);
    EXPECT_EQ(occurrences(machine_log_after(mark), "Drive measurement stopped: a cue started."), 1);
    ASSERT_TRUE(wait_until([&] { return !c.machine_probe->drive_status().measuring; }, 120));
    EXPECT_FALSE(fs::exists(rig.root / "show" / ".cuevane-drive-test.bin"));
}

}  // namespace show_machine_test
}  // namespace vh::test
