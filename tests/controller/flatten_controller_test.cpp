// Locked cues through the real flatten service: jobs per output size, the cue list with flat
// pictures, what a running cue plays while its pictures come and go (with the real engine),
// re-rendering only changed blocks, renderer signatures, unlocking and locking, the removal's
// refusals and counts, and frame times.
#include "controller_rig.h"
#include "headless_gpu.h"

#include "app/log.h"
#include "controller/flatten_state.h"
#include "output/display_system.h"
#include "show/show.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

namespace vh::test {
namespace {

bool make_hap_q(const std::filesystem::path& file, const char* source, double seconds) {
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i " + std::string(source) +
                                "=size=320x180:rate=25 -t " + std::to_string(seconds) + " -c:v hap -format hap_q '" +
                                file.string() + "'";
    return std::system(command.c_str()) == 0;
}

struct FlattenRig : ControllerRig {
    std::string cue;
    std::filesystem::path folder;
    FlattenState& f() { return *controller->flatten_state; }

    // A saved show with one cue of `layers` HAP Q videos lasting `seconds`.
    bool make_show(int layers, double seconds) {
        folder = save_into("show");
        std::filesystem::create_directories(folder / "media");
        const char* sources[] = {"testsrc2", "testsrc", "rgbtestsrc"};
        std::vector<std::string> files;
        for (int i = 0; i < layers; ++i) {
            const std::filesystem::path file = folder / "media" / ("layer" + std::to_string(i) + ".mov");
            if (!make_hap_q(file, sources[i % 3], seconds + 0.2)) return false;
            files.push_back(file.string());
        }
        cue = add_cue("1");
        controller->history.apply("Videos", [&](Show& show) {
            Cue& c = show.ensure_main_list().cues.back();
            c.length_follows_files = false;
            c.duration = seconds;
            for (int i = 0; i < layers; ++i) {
                Video v;
                v.id = "v" + std::to_string(i);
                v.file = files[size_t(i)];
                v.codec = "HAP Q";
                v.audio_channels = 0;
                v.fit = fit_stretch;
                v.opacity = i == 0 ? 1.0 : 0.5;
                c.videos.push_back(v);
            }
        });
        double t = 0;
        f().clock = [t]() mutable { return t += 2; };  // every pass is a full one
        return media_ready();
    }
    // The media checks look at the files on their worker: frames until every layer plays its file.
    bool media_ready() {
        auto ready = [&] {
            for (const Cue& c : controller->history.show().main_list().cues)
                for (const Video& v : c.videos) {
                    const MediaState* state = controller->media_state(v);
                    if (!state || state->play_path.empty()) return false;
                }
            return true;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ready() && std::chrono::steady_clock::now() < end) {
            controller->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return ready();
    }
    void sizes(std::vector<FlattenOutputSize> list) {
        f().output_sizes = [list] { return list; };
    }
    // Frames until every job of the cue is done or failed (a minute at most).
    bool until_settled() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < end) {
            controller->update();
            const CueFlattenInfo* info = controller->flatten_info(cue);
            bool settled = info != nullptr;
            if (info)
                for (const FlattenGroupStatus& g : info->groups)
                    for (const FlattenOutputJob& j : g.jobs)
                        settled = settled && j.status.state >= media::FlattenService::done;
            if (settled) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int block_files() const {
        int n = 0;
        std::error_code e;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "playback" / "flatten" / "blocks", e))
            n += entry.path().extension() == ".mov" ? 1 : 0;
        return n;
    }
};

bool flatten_logged_since(uint64_t mark, const std::string& text) {
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    for (const LogEntry& e : entries)
        if (e.category == "Flatten" && e.message == text) return true;
    return false;
}

TEST(FlattenController, TwoSizesGiveTwoJobsAndPlayOnlyWhenBothAreDone) {
    FlattenRig rig;
    ASSERT_TRUE(rig.make_show(3, 0.04));  // one frame per job: 1080p on the CPU is slow under the sanitizers
    rig.sizes({{1, 1920, 1080}, {2, 1920, 1080}, {3, 1280, 720}});
    const uint64_t mark = latest_log_sequence();
    rig.c().set_flatten(rig.cue, true);
    EXPECT_TRUE(flatten_logged_since(mark, "Cue locked: its mergeable layers are rendered into one picture in the "
                                           "background; they play live until it is ready."));
    rig.c().update();
    const CueFlattenInfo* info = rig.c().flatten_info(rig.cue);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->groups.size(), 1u);
    ASSERT_EQ(info->groups[0].jobs.size(), 2u);
    EXPECT_EQ(info->groups[0].jobs[0].name, rig.cue + "/v0/1280x720");
    EXPECT_EQ(info->groups[0].jobs[0].outputs, std::vector<int32_t>{3});
    EXPECT_EQ(info->groups[0].jobs[1].name, rig.cue + "/v0/1920x1080");
    EXPECT_EQ(info->groups[0].jobs[1].outputs, (std::vector<int32_t>{1, 2}));
    // Live until both are done.
    EXPECT_EQ(show_with_flat_pictures(rig.c()).cues[0].videos.size(), 3u);
    EXPECT_EQ(rig.c().live_picture_count(rig.cue), 3);
    const uint64_t revision = rig.f().flat_revision;
    const uint64_t compiles = rig.c().sync_counts.compiles;
    ASSERT_TRUE(rig.until_settled());
    info = rig.c().flatten_info(rig.cue);
    for (const FlattenOutputJob& j : info->groups[0].jobs) ASSERT_EQ(j.status.state, media::FlattenService::done) << j.status.message;
    rig.c().update();
    EXPECT_GT(rig.f().flat_revision, revision);  // by one per job that became ready
    EXPECT_GT(rig.c().sync_counts.compiles, compiles);  // the engine got the new list
    EXPECT_TRUE(flatten_logged_since(mark, "A flattened picture is ready: it plays from the next GO of its cue."));
    const Cue flat = show_with_flat_pictures(rig.c()).cues[0];
    ASSERT_EQ(flat.videos.size(), 2u);
    EXPECT_EQ(flat.videos[0].id, "flat/" + rig.cue + "/v0/1280x720");
    EXPECT_EQ(flat.videos[0].outputs, std::vector<int32_t>{3});
    EXPECT_EQ(flat.videos[0].fit, fit_stretch);
    EXPECT_FALSE(flat.videos[0].sound_on);
    EXPECT_TRUE(flat.videos[0].codec == "HAP Q" || flat.videos[0].codec == "HAP Q Alpha");
    EXPECT_TRUE(std::filesystem::is_regular_file(flat.videos[1].file));
    EXPECT_EQ(rig.c().live_picture_count(rig.cue), 2);
    // The ready line is logged once.
    const uint64_t later = latest_log_sequence();
    for (int i = 0; i < 5; ++i) rig.c().update();
    const uint64_t settled = rig.f().flat_revision;
    for (int i = 0; i < 5; ++i) rig.c().update();
    EXPECT_FALSE(flatten_logged_since(later, "A flattened picture is ready: it plays from the next GO of its cue."));
    EXPECT_EQ(rig.f().flat_revision, settled);
}

TEST(FlattenController, APictureUnderAFrameASecondLastsAsLongAsItsCue) {
    FlattenRig rig;
    ASSERT_TRUE(rig.make_show(2, 4.0));
    rig.c().history.apply("Rate", [](Show& show) { show.frame_rate = {1, 2}; });
    rig.sizes({{1, 160, 96}});
    rig.c().set_flatten(rig.cue, true);
    ASSERT_TRUE(rig.until_settled());
    const CueFlattenInfo* info = rig.c().flatten_info(rig.cue);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->groups.size(), 1u);
    ASSERT_EQ(info->groups[0].jobs.size(), 1u);
    const FlattenOutputJob& job = info->groups[0].jobs[0];
    ASSERT_GT(job.frames, 0);
    ASSERT_DOUBLE_EQ(job.frame_rate, 0.5);
    const Cue flat = show_with_flat_pictures(rig.c()).cues[0];
    ASSERT_EQ(flat.videos.size(), 1u);
    // Two seconds a frame: dividing by at least one frame a second would halve it.
    EXPECT_DOUBLE_EQ(flat.videos[0].file_length, job.frames / 0.5);
    EXPECT_NEAR(flat.videos[0].file_length, 4.0, 2.0);
}

// The engine matches a running layer to its cue's list by id: a cue that runs when its picture
// becomes ready, or stops being ready, keeps playing what it started with, and the next GO plays
// what is ready then.
struct RunningRig : FlattenRig {
    // One engine frame, then the controller's frame that follows it.
    EngineStatus frame() {
        EngineStatus s = held.step();
        controller->update();
        return s;
    }
    // The cue's video layers that show a picture.
    static std::vector<std::string> showing(const EngineStatus& s, const std::string& cue_id) {
        std::vector<std::string> ids;
        for (const VideoLayerStatus& v : s.video_layers)
            if (v.cue_id == cue_id && (v.state == 2 || v.state == 3)) ids.push_back(v.layer_id);
        return ids;
    }
    // Frames until the cue shows exactly these layers (ten seconds at most).
    bool until_showing(const std::vector<std::string>& ids) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end)
            if (showing(frame(), cue) == ids) return true;
        return false;
    }
    bool until_stopped() {
        c().stop_all();
        for (int i = 0; i < 600; ++i)
            if (frame().playback.running.empty()) return true;
        return false;
    }
    // A show of two live layers a run is stopped long before the end of, its picture rendered
    // once and the cue unlocked again: locking it again finds its picture done at once, while it
    // runs (the service renders nothing then). The picture's layer key, or empty on a failure.
    std::string rendered_then_unlocked() {
        if (!make_show(2, 8.0)) return {};
        sizes({{1, 32, 32}});
        c().set_flatten(cue, true);
        if (!until_settled()) return {};
        c().set_flatten(cue, false);
        frame();
        if (sent_layers() != std::vector<std::string>{"v0", "v1"}) return {};
        return "flat/" + cue + "/v0/32x32";
    }
    // The cue's layers in the last list the engine was sent.
    std::vector<std::string> sent_layers() const {
        std::vector<std::string> ids;
        if (const auto* set = last_posted<cmd::SetCues>())
            for (const CueSpec& spec : *set->cues)
                if (spec.id == cue)
                    for (const VideoSpec& v : spec.videos) ids.push_back(v.key);
        return ids;
    }
};

TEST(FlattenController, ARunningCueKeepsWhatItStartedWithUntilItStops) {
    RunningRig rig;
    const std::string flat = rig.rendered_then_unlocked();
    ASSERT_FALSE(flat.empty());
    const std::vector<std::string> live{"v0", "v1"};
    struct Step {
        const char* what;
        bool lock;
        std::vector<std::string> next_go;  // what the list holds once the cue has stopped
    };
    const Step steps[] = {
        {"its picture becomes ready while it plays live", true, {flat}},
        {"it is unlocked while it plays its picture", false, live},
    };
    std::vector<std::string> playing = live;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        rig.c().go_cue(rig.cue);  // the list's only cue: after it nothing stands by
        ASSERT_TRUE(rig.until_showing(playing));
        const uint64_t mark = latest_log_sequence();
        rig.c().set_flatten(rig.cue, step.lock);
        for (int i = 0; i < 30; ++i) ASSERT_EQ(RunningRig::showing(rig.frame(), rig.cue), playing) << "frame " << i;
        if (step.lock) {
            EXPECT_TRUE(flatten_logged_since(mark, "A flattened picture is ready: it plays from the next GO of its cue."));
        }
        EXPECT_EQ(rig.sent_layers(), playing);
        EXPECT_EQ(show_with_flat_pictures(rig.c()).cues[0].videos.size(), step.next_go.size());  // costed as it will play
        // Once it has stopped the engine gets the list the next GO plays, without an edit.
        ASSERT_TRUE(rig.until_stopped());
        rig.frame();
        EXPECT_EQ(rig.sent_layers(), step.next_go);
        playing = step.next_go;
    }
    rig.c().go_cue(rig.cue);
    EXPECT_TRUE(rig.until_showing(live));
}

// The engine takes a GO between the controller's copy of its status and the sync that follows
// in the same frame, and the cue's picture becomes ready in that sync: the copy does not show the
// run, yet the list must not take its live layers away.
TEST(FlattenController, ACueWhoseGoIsOnItsWayKeepsWhatItStartedWith) {
    RunningRig rig;
    const std::string flat = rig.rendered_then_unlocked();
    ASSERT_FALSE(flat.empty());
    const std::vector<std::string> live{"v0", "v1"};

    rig.c().go_cue(rig.cue);
    rig.held.step();                        // the engine starts it live
    rig.c().set_flatten(rig.cue, true);     // its picture is found done at once
    rig.c().sync_engine();                  // with the status copied before that engine frame
    EXPECT_EQ(rig.sent_layers(), live) << "the run the copy does not show yet keeps its layers";
    ASSERT_TRUE(rig.until_showing(live));
    for (int i = 0; i < 30; ++i) ASSERT_EQ(RunningRig::showing(rig.frame(), rig.cue), live) << "frame " << i;
    EXPECT_EQ(rig.sent_layers(), live);
    ASSERT_TRUE(rig.until_stopped());
    rig.frame();
    EXPECT_EQ(rig.sent_layers(), std::vector<std::string>{flat}) << "the next GO plays the picture";
}

TEST(FlattenController, OutputsWithoutSizeGetNoJobs) {
    FlattenRig rig;
    ASSERT_TRUE(rig.make_show(2, 0.2));
    rig.sizes({{1, 1920, 1080}, {2, 0, 0}});
    rig.c().set_flatten(rig.cue, true);
    rig.c().update();
    const CueFlattenInfo* info = rig.c().flatten_info(rig.cue);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->groups.size(), 1u);
    EXPECT_TRUE(info->groups[0].jobs.empty());
    EXPECT_EQ(info->groups[0].message, "One of its outputs is on a display not connected here, so its size is not known.");
    EXPECT_EQ(rig.f().requests, 0);
    rig.sizes({{2, 0, 0}});
    rig.c().update();
    EXPECT_EQ(rig.c().flatten_info(rig.cue)->groups[0].message, "None of its outputs is set up on this computer.");
    EXPECT_EQ(show_with_flat_pictures(rig.c()).cues[0].videos.size(), 2u);  // its layers keep playing live
    EXPECT_EQ(rig.c().live_picture_count(rig.cue), 2);
}

// One display, 320x180, that the interface's window is on: an output set up there waits for
// Go live (nothing is opened on it here).
class DeskDisplay final : public DisplaySystem {
public:
    GLFWwindow* interface_window() { return reinterpret_cast<GLFWwindow*>(&marker_); }
    double now() override { return 100; }
    std::vector<MonitorInfo> monitors() override {
        MonitorInfo m;
        m.monitor = reinterpret_cast<GLFWmonitor*>(&marker_);
        m.name = "Desk";
        m.mode = MonitorVideoMode{320, 180, 8, 8, 8, 60};
        return {m};
    }
    std::optional<MonitorVideoMode> video_mode(GLFWmonitor*) override { return MonitorVideoMode{320, 180, 8, 8, 8, 60}; }
    void window_rect(GLFWwindow*, int& x, int& y, int& width, int& height) override {
        x = y = 10;
        width = 200;
        height = 100;
    }
    GLFWwindow* create_window(const OutputWindowSpec&) override { return nullptr; }
    void move_window(GLFWwindow*, int, int) override {}
    void show_window(GLFWwindow*) override {}
    void hide_window(GLFWwindow*) override {}
    void destroy_window(GLFWwindow*) override {}
    void hide_cursor(GLFWwindow*) override {}
    void set_key_handler(GLFWwindow*, OutputHost*) override {}
    void framebuffer_size(GLFWwindow*, int& width, int& height) override { width = height = 0; }
    bool close_requested(GLFWwindow*) override { return false; }
    void focus(GLFWwindow*) override {}
    void request_attention(GLFWwindow*) override {}
    VkResult create_surface(VkInstance, GLFWwindow*, VkSurfaceKHR*) override { return VK_ERROR_INITIALIZATION_FAILED; }
    void destroy_surface(VkInstance, VkSurfaceKHR) override {}

private:
    int marker_ = 0;
};

// The rig's controller made again on the desk display's output host and a settings folder.
void on_desk(FlattenRig& rig, const std::filesystem::path& settings) {
    rig.controller.reset();
    auto desk = std::make_unique<DeskDisplay>();
    GLFWwindow* interface = desk->interface_window();
    rig.host.reset();
    rig.host = std::make_unique<OutputHost>(rig.gpu, rig.held.engine, *rig.renderer, interface, std::move(desk));
    std::filesystem::create_directories(settings);
    rig.controller = std::make_unique<ShowController>(rig.held.engine, *rig.host, *rig.audio, settings);
    rig.controller->on_post = [&rig](const EngineCommand& command) { rig.posted.push_back(command); };
    rig.controller->set_autosave_clock([&rig] { return rig.now; });
    rig.f().clock = [t = 0.0]() mutable { return t += 2; };  // every pass is a full one
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code e;
    for (const auto& entry : std::filesystem::directory_iterator(folder, e)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

// An output set up on a connected display but not live gives the planning its display's size:
// the locked cue is flattened before Go live, and its package holds the run. Opened from the
// package with a fresh settings folder, the cue plays the packaged run: nothing is rendered.
TEST(FlattenController, FlattenedBeforeGoLivePackagedAndPlayedFromThePackage) {
    FlattenRig rig;
    on_desk(rig, rig.settings);
    rig.c().output_host.place_on_display(rig.c().output_host.add_output(0), OutputHost::display_key("Desk", 0, 0));
    ASSERT_EQ(rig.c().output_host.outputs().at(0).state, 1) << "it waits for Go live";
    EXPECT_EQ(rig.c().output_sizes(), (std::vector<OutputSize>{{1, 320, 180}}));
    ASSERT_TRUE(rig.make_show(2, 0.2));
    rig.c().set_flatten(rig.cue, true);
    ASSERT_TRUE(rig.until_settled());
    const CueFlattenInfo* info = rig.c().flatten_info(rig.cue);
    ASSERT_EQ(info->groups.size(), 1u);
    EXPECT_EQ(info->groups[0].message, "");
    ASSERT_EQ(info->groups[0].jobs.size(), 1u);
    const media::FlattenService::Status made = info->groups[0].jobs[0].status;
    ASSERT_EQ(made.state, media::FlattenService::done) << made.message;

    const std::filesystem::path package = rig.root / "Show (package)";
    rig.c().package_show_to(package);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!rig.c().package_status().finished && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const ShowController::PackageStatus packaged = rig.c().package_status();
    ASSERT_TRUE(packaged.finished && packaged.result.ok) << packaged.result.message;
    EXPECT_EQ(packaged.result.flattened_runs, 1);
    const std::filesystem::path run = package / "playback" / "flatten" / "runs" / made.run.filename();
    ASSERT_TRUE(std::filesystem::is_regular_file(run));

    // Another computer: a fresh settings folder, the package opened.
    on_desk(rig, rig.root / "fresh settings");
    const uint64_t mark = latest_log_sequence();
    rig.c().open_folder(package);
    rig.c().update();
    ASSERT_EQ(rig.c().show_folder(), package);
    ASSERT_TRUE(rig.media_ready());
    ASSERT_TRUE(rig.until_settled());
    info = rig.c().flatten_info(rig.cue);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->groups.size(), 1u) << flatten_summary(info->plan);
    ASSERT_EQ(info->groups[0].jobs.size(), 1u) << info->groups[0].message;
    EXPECT_EQ(info->groups[0].jobs[0].status.state, media::FlattenService::done) << info->groups[0].jobs[0].status.message;
    EXPECT_EQ(info->groups[0].jobs[0].status.run, run);
    EXPECT_EQ(show_with_flat_pictures(rig.c()).cues[0].videos.at(0).file, path_to_utf8(run)) << "it plays the packaged run";
    EXPECT_TRUE(files_in(package / "playback" / "flatten" / "blocks").empty()) << "nothing was rendered";
    EXPECT_EQ(files_in(package / "playback" / "flatten" / "runs"), std::vector<std::filesystem::path>{run.filename()});
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    for (const LogEntry& e : entries) {
        if (e.category == "Flatten") {
            EXPECT_EQ(e.message.find("rendered"), std::string::npos) << e.message;
        }
    }
}

TEST(FlattenController, AnEditRendersOnlyTheBlocksItChanges) {
    FlattenRig rig;
    ASSERT_TRUE(rig.make_show(2, 4.4));  // three blocks of two seconds
    // At the show's 5 frames a second: ten frames a block.
    rig.c().history.apply("Rate", [](Show& show) { show.frame_rate = {5, 1}; });
    rig.sizes({{1, 160, 96}});
    rig.c().set_flatten(rig.cue, true);
    ASSERT_TRUE(rig.until_settled());
    EXPECT_EQ(rig.block_files(), 3);
    const int64_t requests = rig.f().requests;
    // A fade-out of the top layer (from 4.1 s of its 4.6) changes the last block only.
    rig.c().edit_cue(rig.cue, "Fade", [](Cue& c) { c.videos[1].fade_out = 0.5; }, "");
    ASSERT_TRUE(rig.until_settled());
    EXPECT_EQ(rig.f().requests, requests + 1);
    EXPECT_EQ(rig.block_files(), 4);  // one new block; the other two were kept
    // An unchanged show asks for nothing more.
    for (int i = 0; i < 5; ++i) rig.c().update();
    EXPECT_EQ(rig.f().requests, requests + 1);
}

TEST(FlattenController, RendererChoiceAndUnlockingThenLocking) {
    FlattenRig rig;
    ASSERT_TRUE(rig.make_show(2, 0.2));
    rig.sizes({{1, 160, 96}});
    rig.c().set_flatten(rig.cue, true);
    ASSERT_TRUE(rig.until_settled());
    for (const auto& [name, signature] : rig.f().signatures)
        EXPECT_NE(signature.find("|cpu|"), std::string::npos) << signature;

    // While the automatic choice waits for its timing nothing is asked for or removed.
    {
        std::lock_guard<std::mutex> lock(rig.f().renderer_mutex);
        rig.f().settings.timing = true;
    }
    const int64_t passes = rig.f().full_passes;
    rig.f().last_pass = -100;
    rig.c().update();
    EXPECT_EQ(rig.f().full_passes, passes);
    uint64_t mark = latest_log_sequence();
    rig.c().remove_unused_flattened();
    EXPECT_TRUE(flatten_logged_since(mark, "Flattened pictures are not removed until the renderers are timed (a moment "
                                           "after start): until then no cue has asked for its pictures."));
    {
        std::lock_guard<std::mutex> lock(rig.f().renderer_mutex);
        rig.f().settings.timing = false;
    }

    // Choosing the same renderer again writes nothing and logs nothing.
    mark = latest_log_sequence();
    set_flatten_renderer(rig.c(), flatten_renderer_auto);
    EXPECT_FALSE(std::filesystem::exists(rig.settings / "flatten.json"));
    set_flatten_renderer(rig.c(), flatten_renderer_cpu);
    EXPECT_TRUE(flatten_logged_since(mark, "Flattened pictures are rendered by: the CPU. Blocks already rendered by "
                                           "the other are kept and used again if it is chosen again."));
    EXPECT_TRUE(std::filesystem::exists(rig.settings / "flatten.json"));
    EXPECT_EQ(rig.f().last_pass, -100);

    // Unlocked: its jobs are dropped, its files stay; locked again: done at once.
    rig.c().set_flatten(rig.cue, false);
    rig.c().update();
    EXPECT_EQ(rig.c().flatten_info(rig.cue), nullptr);
    EXPECT_TRUE(rig.f().signatures.empty());
    EXPECT_EQ(rig.c().live_picture_count(rig.cue), -1);
    rig.c().set_flatten(rig.cue, true);
    rig.c().update();
    const CueFlattenInfo* info = rig.c().flatten_info(rig.cue);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->groups[0].jobs[0].status.state, media::FlattenService::done);
}

TEST(FlattenController, RemovalRefusesThenCountsWhatGoes) {
    FlattenRig rig;
    ASSERT_TRUE(rig.make_show(2, 0.2));
    rig.sizes({{1, 160, 96}});
    rig.c().set_flatten(rig.cue, true);
    ASSERT_TRUE(rig.until_settled());
    const int blocks = rig.block_files();
    ASSERT_GT(blocks, 0);

    rig.c().status.playback.running.push_back(RunningCue{});
    uint64_t mark = latest_log_sequence();
    rig.c().remove_unused_flattened();
    EXPECT_TRUE(flatten_logged_since(mark, "Flattened pictures are not removed while cues run; stop them first."));
    rig.c().status.playback.running.clear();
    EXPECT_EQ(rig.block_files(), blocks);

    // In use: nothing goes.
    mark = latest_log_sequence();
    rig.c().remove_unused_flattened();
    const std::string folder = (rig.folder / "playback" / "flatten").string();
    EXPECT_TRUE(flatten_logged_since(mark, "Removed 0 flattened blocks and 0 joined runs this show does not use (0 KB) "
                                           "from " + folder + "."));
    EXPECT_EQ(rig.block_files(), blocks);

    // Unlocked: all of it goes.
    rig.c().set_flatten(rig.cue, false);
    rig.c().update();
    mark = latest_log_sequence();
    rig.c().remove_unused_flattened();
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    bool removed = false;
    for (const LogEntry& e : entries)
        if (e.message.rfind("Removed " + std::to_string(blocks) + " flattened block", 0) == 0 &&
            e.message.find(" and 1 joined run this show does not use (") != std::string::npos)
            removed = true;
    EXPECT_TRUE(removed);
    EXPECT_EQ(rig.block_files(), 0);
}

// With the GPU compositor made on lavapipe: the GPU chosen renders (signatures end in "|gpu"),
// and switching to the CPU changes every signature and asks for every job again.
TEST(FlattenController, SwitchingRendererChangesEverySignature) {
    HeadlessGpu gpu;
    std::string reason;
    ASSERT_TRUE(gpu.init(reason)) << reason;
    ASSERT_TRUE(gpu.has_bc);
    std::mutex queue_mutex;
    FlattenRig rig;
    ASSERT_TRUE(rig.make_show(2, 0.12));
    rig.sizes({{1, 160, 96}, {2, 320, 180}});
    set_flatten_renderer(rig.c(), flatten_renderer_gpu);
    // The timing thread ends before it measures (a 1080p timing is long under the sanitizers):
    // the GPU chosen outright does not wait for it.
    rig.c().flatten_timing_stop.store(true);
    start_flatten_renderers(rig.c(), FlattenGpu{gpu.physical_device, gpu.device, gpu.queue_family, gpu.queue,
                                                &queue_mutex});
    {
        const FlattenSettings s = flatten_settings(rig.c());
        EXPECT_TRUE(s.gpu_made);
        EXPECT_TRUE(s.software_gpu);
        EXPECT_NE(s.gpu_name.find("llvmpipe"), std::string::npos) << s.gpu_name;
        EXPECT_TRUE(s.use_gpu);  // chosen outright: used even while the timing runs
    }
    rig.c().set_flatten(rig.cue, true);
    ASSERT_TRUE(rig.until_settled());
    ASSERT_EQ(rig.f().signatures.size(), 2u);
    for (const auto& [name, signature] : rig.f().signatures)
        EXPECT_NE(signature.find("|gpu|"), std::string::npos) << signature;
    const int blocks = rig.block_files();
    const int64_t requests = rig.f().requests;
    set_flatten_renderer(rig.c(), flatten_renderer_cpu);
    ASSERT_TRUE(rig.until_settled());
    // Both jobs asked again (a loaded machine may see a pass more before the media settle).
    EXPECT_GE(rig.f().requests, requests + 2);
    for (const auto& [name, signature] : rig.f().signatures)
        EXPECT_NE(signature.find("|cpu|"), std::string::npos) << signature;
    EXPECT_EQ(rig.block_files(), 2 * blocks);  // the GPU's blocks stay, for a later switch back
    rig.c().shutdown();  // the compositor goes before the device
    EXPECT_TRUE(gpu.messages.empty()) << gpu.messages.front();
}

// Untimed (the running program's tests): no timing thread, automatic flattening on the CPU at
// once instead of waiting for a timing that never comes, and the choice still honoured.
TEST(FlattenController, UntimedRenderersFlattenOnTheCpuAtOnce) {
    HeadlessGpu gpu;
    std::string reason;
    ASSERT_TRUE(gpu.init(reason)) << reason;
    ASSERT_TRUE(gpu.has_bc);
    std::mutex queue_mutex;
    FlattenRig rig;
    ASSERT_TRUE(rig.make_show(2, 0.12));
    rig.sizes({{1, 160, 96}, {2, 320, 180}});
    start_flatten_renderers(rig.c(), FlattenGpu{gpu.physical_device, gpu.device, gpu.queue_family, gpu.queue,
                                                &queue_mutex},
                            false);
    EXPECT_FALSE(rig.c().flatten_timing.joinable());
    FlattenSettings s = flatten_settings(rig.c());
    EXPECT_TRUE(s.gpu_made);
    EXPECT_FALSE(s.timing);
    EXPECT_FALSE(s.use_gpu);
    EXPECT_NE(s.explanation.find("not timed"), std::string::npos) << s.explanation;
    rig.c().set_flatten(rig.cue, true);
    ASSERT_TRUE(rig.until_settled());
    ASSERT_EQ(rig.f().signatures.size(), 2u);
    for (const auto& [name, signature] : rig.f().signatures)
        EXPECT_NE(signature.find("|cpu|"), std::string::npos) << signature;
    set_flatten_renderer(rig.c(), flatten_renderer_gpu);
    EXPECT_TRUE(flatten_settings(rig.c()).use_gpu);
    rig.c().shutdown();
    EXPECT_TRUE(gpu.messages.empty()) << gpu.messages.front();
}

// Frame times are kept per file version, and a file that cannot be read is asked again.
TEST(FlattenController, FrameTimesCacheOnlyWhatWasRead) {
    FlattenRig rig;
    ASSERT_TRUE(rig.make_show(1, 0.2));
    const std::filesystem::path movie = rig.folder / "media" / "layer0.mov";
    const std::vector<double> times = rig.c().frame_times(movie);
    ASSERT_EQ(times.size(), 10u);  // 0.4 s at 25 frames a second
    EXPECT_DOUBLE_EQ(times[1], 0.04);
    const int64_t reads = rig.f().frame_time_reads;
    EXPECT_EQ(rig.c().frame_times(movie), times);
    EXPECT_EQ(rig.f().frame_time_reads, reads);

    const std::filesystem::path later = rig.folder / "media" / "later.mov";
    EXPECT_TRUE(rig.c().frame_times(later).empty());
    EXPECT_TRUE(rig.c().frame_times(later).empty());
    EXPECT_EQ(rig.f().frame_time_reads, reads + 2);  // the failure was not kept
    std::filesystem::copy_file(movie, later);
    EXPECT_EQ(rig.c().frame_times(later).size(), 10u);  // read as soon as it can be

    rig.c().forget_frame_times(movie);
    rig.c().frame_times(movie);
    EXPECT_EQ(rig.f().frame_time_reads, reads + 4);
}

}  // namespace
}  // namespace vh::test
