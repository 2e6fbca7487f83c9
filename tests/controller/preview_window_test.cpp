// The playhead preview as the operator sees it (registered as controller_preview_window, under
// Xvfb on lavapipe with validation on): the controller switches the preview on at a playhead,
// the real engine thread draws the previewed picture into an output window (a screenshot shows
// it), then GO ends the preview with its line and the frame lists from then on hold no
// "preview/" record, while the window shows the cue playing from its start.
#include "app/log.h"
#include "controller/show_controller.h"
#include "engine/engine.h"
#include "media/audio_engine.h"
#include "output/gpu_context.h"
#include "output/output_host.h"
#include "output/output_renderer.h"

#include "../media/video_corpus.h"
#include "engine_harness.h"
#include "net_test_util.h"
#include "../output/screenshot.h"

#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace vh::test {
namespace preview_window_test {

// lavapipe stays loaded to the end, so LeakSanitizer can name its leaks (tests/lsan.supp).
[[maybe_unused]] void* const keep_lavapipe = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);

// The renderer as the engine's sink, keeping each frame's layer keys.
class KeyRecordingSink : public OutputSink {
public:
    explicit KeyRecordingSink(OutputRenderer& renderer) : renderer_(renderer) {}
    void service() override { renderer_.service(); }
    void render(const FrameInfo& frame, std::vector<OutputStatus>& statuses) override {
        renderer_.render(frame, statuses);
        std::vector<std::string> keys;
        if (frame.layers)
            for (const VideoLayer& l : *frame.layers) keys.push_back(l.key);
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(std::move(keys));
    }
    std::string timing_text() override { return renderer_.timing_text(); }
    std::vector<std::vector<std::string>> frames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }

private:
    OutputRenderer& renderer_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> frames_;
};

bool has_key_starting(const std::vector<std::string>& keys, const std::string& prefix) {
    for (const std::string& k : keys)
        if (k.rfind(prefix, 0) == 0) return true;
    return false;
}

// The screenshot's pixel at the centre of the window.
std::array<int, 3> centre_of(const std::filesystem::path& shot, GLFWwindow* window) {
    const RgbImage image(shot);
    if (image.empty()) return {-1, -1, -1};
    int wx = 0, wy = 0, ww = 0, wh = 0;
    glfwGetWindowPos(window, &wx, &wy);
    glfwGetWindowSize(window, &ww, &wh);
    return image.pixel(std::min(image.width() - 1, wx + ww / 2), std::min(image.height() - 1, wy + wh / 2));
}

TEST(PreviewWindow, ThePlayheadPictureOnAnOutputUntilGo) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (test controller_preview_window)";
    std::string why;
    ASSERT_TRUE(private_network(why)) << why;
    ASSERT_TRUE(have_ffmpeg());
    const auto folder = std::filesystem::path(VH_BINARY_DIR) / "test-output" / "controller";
    std::filesystem::create_directories(folder / "settings");
    // Red for its first 8 s, green after: the picture tells the previewed time (9 s) from the
    // cue's start, with room for a slow machine.
    const auto movie = folder / "preview-red-green.mov";
    ASSERT_TRUE(ffmpeg("-f lavfi -i \"color=c=black:s=64x36:r=25:d=10,format=rgba,geq=r='255*lt(T,8)':g='255*gte(T,8)'"
                       ":b=0:a=255\" -c:v hap " + quoted(movie)));

    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    ASSERT_TRUE(GpuContext::check_loader());
    setenv("VH_VULKAN_VALIDATION", "1", 1);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* interface = glfwCreateWindow(320, 240, "Interface", nullptr, nullptr);
    ASSERT_NE(interface, nullptr);
    std::uint32_t n = 0;
    const char** names = glfwGetRequiredInstanceExtensions(&n);
    enginetest::LogWatch log;
    GpuContext gpu;
    ASSERT_TRUE(gpu.init_for_window(interface, std::vector<const char*>(names, names + n)));
    OutputRenderer renderer(gpu);
    KeyRecordingSink sink(renderer);
    Engine engine{sink};
    auto host = std::make_unique<OutputHost>(gpu, engine, renderer, nullptr);
    AudioSettings audio_settings;
    audio_settings.open_devices = false;
    audio_settings.backend = "null";
    AudioEngine audio(audio_settings);
    auto c = std::make_unique<ShowController>(engine, *host, audio, folder / "settings");

    // Output 1: a borderless window of its own, drawn by the renderer.
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    GLFWwindow* output = glfwCreateWindow(320, 180, "Output", nullptr, nullptr);
    glfwDefaultWindowHints();
    ASSERT_NE(output, nullptr);
    glfwSetWindowPos(output, 400, 100);
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    ASSERT_EQ(glfwCreateWindowSurface(gpu.instance, output, nullptr, &surface), VK_SUCCESS);
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(output, &fw, &fh);
    renderer.attach_window(1, surface, fw, fh, "Display 1 Test");
    engine.start({60, 1});
    engine.post(cmd::AddOutput{1});

    std::string cue_id;
    c->history.apply("Preview cue", [&](Show& show) {
        CueList& list = show.ensure_main_list();
        Cue& cue = list.cues.emplace_back();
        cue.id = "c1";
        cue.number = "1";
        cue.name = "Sunrise";
        Video& v = cue.videos.emplace_back();
        v.id = "v";
        v.file = movie.string();
        v.end.kind = end_until_stopped;
        cue_id = cue.id;
    });
    // The interface's frames: the controller's update with the window system's events.
    auto frames_until = [&](const std::function<bool()>& done, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            glfwPollEvents();
            c->update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        return done();
    };
    frames_until([] { return false; }, 0.5);
    // Frames the output window has presented, from the status the controller copies.
    auto presented = [&] {
        for (const OutputStatus& o : c->status.outputs)
            if (o.number == 1) return o.presented;
        return decltype(OutputStatus::presented){0};
    };
    // Waits until the window has presented a few more frames (lavapipe is slow on a busy machine).
    auto present_more = [&](const char* what) {
        const auto from = presented();
        EXPECT_TRUE(frames_until([&] { return presented() >= from + 10; }, 60)) << what;
    };

    c->set_edit_playhead(cue_id, 9.0);
    c->set_playhead_preview(true);
    ASSERT_TRUE(frames_until([&] { return c->status.preview_active && c->status.preview_drawn; }, 60))
        << "the preview was never drawn";
    present_more("the preview was not presented");
    const std::vector<std::string> video_lines = log.lines("Video");
    EXPECT_NE(std::find(video_lines.begin(), video_lines.end(),
                        "Preview on outputs: Cue 1 (Sunrise), at the editing playhead."),
              video_lines.end())
        << ::testing::PrintToString(video_lines);
    const auto on_shot = folder / "preview-on.png";
    ASSERT_TRUE(take_screenshot(on_shot));
    const std::array<int, 3> on = centre_of(on_shot, output);
    EXPECT_GT(on[1], 180) << "9 s into the cue is green: " << on[0] << "," << on[1] << "," << on[2];
    EXPECT_LT(on[0], 80);

    // GO: the preview ends on the frame the cue starts.
    const std::size_t before_go = sink.frames().size();
    c->go();
    ASSERT_TRUE(frames_until(
        [&] {
            const auto lines = log.lines("Video");
            return std::find(lines.begin(), lines.end(), "Preview on outputs: off, because a cue started.") != lines.end();
        },
        30));
    frames_until([] { return false; }, 1.5);  // past the cue's crossfade in
    present_more("the running cue was not presented");
    EXPECT_FALSE(c->preview_on);
    EXPECT_FALSE(c->status.preview_active);
    const auto frames = sink.frames();
    std::size_t first_live = frames.size();
    for (std::size_t k = before_go; k < frames.size(); ++k)
        if (has_key_starting(frames[k], cue_id + "/v/")) {
            first_live = k;
            break;
        }
    ASSERT_LT(first_live, frames.size()) << "the cue's layer was never drawn";
    EXPECT_TRUE(has_key_starting(frames[before_go > 0 ? before_go - 1 : 0], "preview/" + cue_id + "/v"))
        << "the preview was drawn up to the GO";
    std::size_t with_preview = 0;
    for (std::size_t k = first_live; k < frames.size(); ++k) with_preview += has_key_starting(frames[k], "preview/");
    EXPECT_EQ(with_preview, 0u) << "no preview record once the cue runs";
    const auto go_shot = folder / "preview-after-go.png";
    ASSERT_TRUE(take_screenshot(go_shot));
    const std::array<int, 3> live = centre_of(go_shot, output);
    EXPECT_GT(live[0], 180) << "the cue plays from its start, red: " << live[0] << "," << live[1] << "," << live[2];
    EXPECT_LT(live[1], 80);

    c->shutdown();
    c.reset();
    host.reset();
    engine.stop();
    audio.stop();
    renderer.shutdown();
    vkDestroySurfaceKHR(gpu.instance, surface, nullptr);
    glfwDestroyWindow(output);
    gpu.shutdown();
    glfwDestroyWindow(interface);
    glfwTerminate();
    const std::string validation = [&] {
        std::string out;
        for (const std::string& line : log.lines("Validation")) out += line + "\n";
        return out;
    }();
    EXPECT_TRUE(validation.empty()) << validation;
    // The run's log, as the operator would read it.
    for (const LogEntry& e : log.entries()) std::printf("[ log      ] %s: %s\n", e.category.c_str(), e.message.c_str());
}

}  // namespace preview_window_test
}  // namespace vh::test
