/*
 * Builds a Vulkan context without a window on a software GPU and steps one renderer on it, frame
 * by frame, from the test's own thread. Tests change the fixture's lists, and the frame info
 * points at those lists, so the next step sees the change. Results come back through the
 * renderer's maps, the log and the process-wide cell store. Uploads and new targets take several
 * steps to appear, so the helpers step until a condition holds. Log marks cut out the entries of
 * one test, and teardown fails the test on any validation message among them.
 */
#include "renderer_rig.h"

#include "stage/screen_mesh.h"
#include "stage/stage_view_image.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vh::test {

std::unique_ptr<GpuContext> headless_context(std::string& reason) {
    // Set before the instance is created, and overwriting any value already in the environment.
    setenv("VH_VULKAN_VALIDATION", "1", 1);
    auto g = std::make_unique<GpuContext>();
    // The mark comes before the instance is made, so an older instance's message cannot pass for
    // this one's.
    const uint64_t before = latest_log_sequence();
    if (!GpuContext::check_loader()) {
        reason = "no Vulkan loader";
        return nullptr;
    }
    if (!g->create_instance({VK_KHR_SURFACE_EXTENSION_NAME})) {
        reason = "no Vulkan instance";
        return nullptr;
    }
    // Whether validation is really on is read from the log line. Without this check a machine
    // lacking the layer would pass every test with nothing validated.
    bool validation = false;
    for (const LogEntry& e : log_since(before))
        if (e.message.find(", validation on).") != std::string::npos) validation = true;
    if (!validation) {
        reason = "the validation layer is not installed";
        return nullptr;
    }
    uint32_t n = 0;
    vkEnumeratePhysicalDevices(g->instance, &n, nullptr);
    std::vector<VkPhysicalDevice> devices(n);
    if (n) vkEnumeratePhysicalDevices(g->instance, &n, devices.data());
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties p{};
        vkGetPhysicalDeviceProperties(d, &p);
        // There is no break, so with several CPU devices the last one listed is used. Real GPUs
        // are passed over, which keeps the results independent of the machine's graphics card.
        if (p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) g->physical_device = d;
    }
    if (!g->physical_device) {
        reason = "no software GPU (lavapipe)";
        return nullptr;
    }
    uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(g->physical_device, &families, nullptr);
    std::vector<VkQueueFamilyProperties> props(families);
    vkGetPhysicalDeviceQueueFamilyProperties(g->physical_device, &families, props.data());
    for (uint32_t i = 0; i < families; ++i)
        if (props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
            g->queue_family = i;
            break;
        }
    // The loop leaves the family untouched when none can do graphics, so UINT32_MAX means none was
    // found. The device is created last because it needs both choices.
    if (g->queue_family == UINT32_MAX || !g->create_device()) {
        reason = "no device";
        return nullptr;
    }
    return g;
}

std::vector<LogEntry> log_since(uint64_t mark) {
    std::vector<LogEntry> out;
    Log::get().snapshot_after(mark, out);
    return out;
}

bool logged(const std::vector<LogEntry>& entries, int level, const std::string& category, const std::string& text) {
    for (const LogEntry& e : entries)
        if (e.level == level && e.category == category && e.message == text) return true;
    return false;
}

int count_logged(const std::vector<LogEntry>& entries, const std::string& category, const std::string& prefix) {
    int n = 0;
    // A message shorter than the prefix compares as different, so it is not counted.
    for (const LogEntry& e : entries)
        if (e.category == category && e.message.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

bool is_number_between(const std::string& text, const std::string& prefix, const std::string& suffix) {
    // At least one character must be left between the two parts, which also keeps them from
    // overlapping. With "made in " and " ms", the text "made in 12 ms" has 13 characters against
    // 11, and indices 8 and 9 are tested as digits.
    if (text.size() <= prefix.size() + suffix.size()) return false;
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    if (text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    for (size_t i = prefix.size(); i < text.size() - suffix.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

std::string validation_lines(const std::vector<LogEntry>& entries) {
    std::string out;
    for (const LogEntry& e : entries)
        if (e.category == "Validation") out += e.message + "\n";
    return out;
}

std::shared_ptr<const VideoFrame> flat_frame(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint64_t serial) {
    // Test serials count down from the top, far from the decoders' own.
    static std::atomic<uint64_t> next{~uint64_t{0} >> 1};
    auto f = std::make_shared<VideoFrame>();
    f->width = width;
    f->height = height;
    // A serial of 0 asks for a fresh one, so 0 itself cannot be given to a frame. Fresh serials
    // must differ, because the wait for uploads takes an equal serial to mean the picture is
    // already on the GPU.
    f->serial = serial ? serial : next.fetch_sub(1);
    f->format = PixelFormat::RGBA8;
    f->bytes.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (size_t i = 0; i < f->bytes.size(); i += 4) {
        f->bytes[i] = r;
        f->bytes[i + 1] = g;
        f->bytes[i + 2] = b;
        f->bytes[i + 3] = 255;
    }
    return f;
}

VideoLayer layer_of(const std::string& key, std::shared_ptr<const VideoFrame> frame) {
    VideoLayer l;
    l.key = key;
    l.placement.fit = 2;
    l.frame = std::move(frame);
    return l;
}

RenderScreen stage_render_screen(const Screen& screen, int across, int down) {
    RenderScreen r;
    r.id = screen.id;
    r.pixels_across = across;
    r.pixels_down = down;
    const ScreenMesh mesh = screen_render_mesh(screen, 48);
    r.vertices = mesh.vertices;
    r.indices = mesh.indices;
    return r;
}

std::uint64_t stage_image_generation() {
    StageViewImage& image = StageViewImage::instance();
    // The generation is read under the image's mutex, since another thread may hand over a picture
    // meanwhile.
    std::lock_guard<std::mutex> lock(image.mutex);
    return image.generation;
}

void RendererTest::SetUp() {
    std::string reason;
    context = headless_context(reason);
    gpu = context.get();
    ASSERT_NE(gpu, nullptr) << "no Vulkan device for the renderer: " << reason;
    // Taken after the context is made, so teardown judges the messages from the renderer's life
    // and the context's end, not those of its creation.
    mark = latest_log_sequence();
    // The store is the process's: forget what earlier tests of this process left in it.
    for (int32_t n = -2; n <= 16; ++n) PixelFrameStore::instance().erase(n);
    renderer = std::make_unique<OutputRenderer>(*gpu);
    frame = FrameInfo{};
    // The frame keeps pointers to the fixture's vectors. Tests can assign new contents freely, as
    // the vectors themselves live as long as the fixture.
    frame.layers = &layers;
    frame.kept_keys = &kept;
    frame.screens = &screens;
    frame.feeds = &feeds;
}

void RendererTest::TearDown() {
    // The renderer uses the context, so it is shut down and destroyed first. The log is read after
    // both are gone, so validation messages from their destruction fail the test too. The null
    // check covers a setup that stopped early.
    if (renderer) renderer->shutdown();
    renderer.reset();
    context.reset();
    const auto entries = log_since(mark);
    if (HasFailure())
        for (const LogEntry& e : entries) std::printf("  log: %s", log_line(e).c_str());
    const std::string validation = validation_lines(entries);
    EXPECT_TRUE(validation.empty()) << "validation:\n" << validation;
}

void RendererTest::step() {
    ++frame.frame;
    // Time follows the frame number at 60 per second, not the clock: frame 3 is at 0.05 s. It
    // grows with every step, so a time identifies the step that drew a frame.
    frame.time = static_cast<double>(frame.frame) / 60.0;
    renderer->service();
    renderer->render(frame, statuses);
}

bool RendererTest::step_until(const std::function<bool()>& done, int max_steps) {
    // lavapipe under the sanitizers on a busy machine can take a while: a time limit too.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < max_steps && std::chrono::steady_clock::now() < give_up; ++i) {
        if (done()) return true;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The last step may have met the condition just as the steps or the time ran out, so it is
    // asked once more.
    return done();
}

void RendererTest::step_until_uploaded() {
    ASSERT_TRUE(step_until([&] {
        for (const VideoLayer& l : layers) {
            // A layer without a frame has nothing to upload, and waiting for it would run into the
            // time limit.
            if (!l.frame) continue;
            auto it = renderer->textures().find(l.key);
            if (it == renderer->textures().end() || it->second->serial != l.frame->serial) return false;
        }
        return true;
    })) << "a layer's frame was never uploaded";
}

void RendererTest::make_pixel_output(int32_t number, int32_t width, int32_t height, const std::string& name) {
    // A status is added only when the number has none, so asking again to resize an output keeps
    // its settings.
    bool have = false;
    for (const OutputStatus& s : statuses) have = have || s.number == number;
    if (!have) {
        OutputStatus s;
        s.number = number;
        statuses.push_back(s);
    }
    renderer->set_pixel_output(number, width, height, name);
    ASSERT_TRUE(step_until([&] {
        // The wait compares with the sizes clamped to 1 to 512. A request for 600 gives a target
        // of 512, and comparing with 600 would never succeed.
        auto it = renderer->targets().find(number);
        return it != renderer->targets().end() && it->second->pixel_width == std::clamp(width, 1, 512) &&
               it->second->pixel_height == std::clamp(height, 1, 512);
    })) << "pixel output " << number << " was never built";
}

// The reference points into a vector that grows when a new number is asked for, so it must not be
// kept across a call that may add a status.
OutputStatus& RendererTest::status(int32_t number) {
    for (OutputStatus& s : statuses)
        if (s.number == number) return s;
    OutputStatus s;
    s.number = number;
    statuses.push_back(s);
    return statuses.back();
}

PixelFrameStore::Frame RendererTest::cells(int32_t number) {
    PixelFrameStore::Frame f;
    // The result is ignored on purpose: a failed lookup leaves the fresh frame with a count of 0,
    // which callers test for.
    PixelFrameStore::instance().latest(number, f);
    return f;
}

PixelFrameStore::Frame RendererTest::cells_after(int32_t number, double time) {
    PixelFrameStore::Frame f;
    step_until([&] {
        f = cells(number);
        // The small tolerance absorbs rounding in the times and is far below the 1/60 s between
        // frames, so the frame before cannot slip in. When the wait runs out, the last frame read
        // is returned, possibly old or empty.
        return f.count > 0 && f.time >= time - 1e-9;
    });
    return f;
}

}  // namespace vh::test
