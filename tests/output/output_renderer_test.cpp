// The renderer's core on lavapipe: display requests and release tickets, targets built off the
// engine thread and installed in order, a worker that cannot start, statuses, timing, shutdown,
// and failed submissions that must neither stall collection nor lose a frame slot; memory that
// stays flat while pictures change every frame.
#include "renderer_rig.h"

#include <gtest/gtest.h>

// Under a sanitizer its own allocator holds the heap: glibc's figures would stay still.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VH_HEAP_FROM_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VH_HEAP_FROM_SANITIZER 1
#endif
#ifdef VH_HEAP_FROM_SANITIZER
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include <chrono>
#include <future>
#include <cstdio>
#include <thread>

namespace vh {
namespace {

using test::RendererTest;

// Bytes the process has taken from the heap and not given back.
double heap_in_use() {
#ifdef VH_HEAP_FROM_SANITIZER
    return static_cast<double>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
#endif
}

class RendererCore : public RendererTest {
protected:
    // Runs release_output on another thread (the main thread's part) while this thread steps
    // as the engine; returns its result.
    bool release_while_stepping(int32_t number, int32_t deadline_ms) {
        auto released = std::async(std::launch::async, [&] { return renderer->release_output(number, deadline_ms); });
        step_until([&] { return released.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return released.get();
    }
};

TEST_F(RendererCore, ReleasesAreDoneByTheEngineThreadAndWaitForBuildsInFlight) {
    // An output that never had a target: true at the next service step.
    EXPECT_TRUE(release_while_stepping(9, 5000));
    EXPECT_EQ(test::count_logged(test::log_since(mark), "Output", "Output 9:"), 0);

    // A deadline of 0 does not wait: false with the message, and done at the next step all the same.
    make_pixel_output(4, 2, 2);
    uint64_t before = latest_log_sequence();
    EXPECT_FALSE(renderer->release_output(4, 0));
    EXPECT_TRUE(test::logged(test::log_since(before), 2, "Output",
                             "Output 4: the engine did not release its display in time."));
    step();
    EXPECT_EQ(renderer->targets().count(4), 0u);

    // A release asked for while the build is queued waits for the build, then destroys it.
    before = latest_log_sequence();
    renderer->set_pixel_output(5, 3, 3, "");
    EXPECT_FALSE(renderer->release_output(5, 0));
    ASSERT_TRUE(step_until([&] { return test::count_logged(test::log_since(before), "Output", "Output 5 ready") == 1; }));
    EXPECT_EQ(renderer->targets().count(5), 0u);
    step();
    EXPECT_EQ(renderer->targets().count(5), 0u);
}

TEST_F(RendererCore, TwoResizesInOneFrameAreBuiltInOrderAndTheSecondReplacesTheFirst) {
    const uint64_t before = latest_log_sequence();
    statuses.push_back(OutputStatus{});
    statuses.back().number = 6;
    renderer->set_pixel_output(6, 8, 8, "Strip");
    renderer->set_pixel_output(6, 700, -3, "Strip");  // clamped to 512 x 1
    ASSERT_TRUE(step_until([&] {
        return test::count_logged(test::log_since(before), "Output", "Output 6 ready (made in ") == 2;
    }));
    const auto entries = test::log_since(before);
    int ready_lines = 0;
    for (const LogEntry& e : entries)
        ready_lines += test::is_number_between(e.message, "Output 6 ready (made in ", " ms, off the engine thread).");
    EXPECT_EQ(ready_lines, 2);
    EXPECT_TRUE(test::logged(entries, 0, "Output", "Output 6: pixel output 8x8 pixels, drawn at 32x32 and averaged."));
    EXPECT_TRUE(test::logged(entries, 0, "Output", "Output 6: pixel output 512x1 pixels, drawn at 2048x4 and averaged."));
    step();
    ASSERT_EQ(renderer->targets().count(6), 1u);
    EXPECT_EQ(renderer->targets().at(6)->pixel_width, 512);
    EXPECT_EQ(status(6).width, 512u);
    EXPECT_EQ(status(6).height, 1u);
    EXPECT_TRUE(status(6).showing);
}

TEST_F(RendererCore, AWorkerThatCannotStartKeepsTheRequestsAndSaysSoOnce) {
    renderer->faults.worker_start = 3;
    statuses.push_back(OutputStatus{});
    statuses.back().number = 1;
    renderer->set_pixel_output(1, 2, 2, "");
    for (int i = 0; i < 3; ++i) {
        step();
        EXPECT_EQ(renderer->targets().count(1), 0u);
    }
    // Kept, not lost: built as soon as the worker starts.
    ASSERT_TRUE(step_until([&] { return renderer->targets().count(1) == 1; }));
    const auto entries = test::log_since(mark);
    EXPECT_EQ(test::count_logged(entries, "Output", "The output renderer's worker thread could not start ("), 1);
    EXPECT_TRUE(test::logged(entries, 0, "Output", "The output renderer's worker thread started."));
    step();
    EXPECT_TRUE(status(1).showing);
}

TEST_F(RendererCore, StatusesTimingTextAndShutdown) {
    // No target: not showing, no size, counters and present mode kept.
    OutputStatus s;
    s.number = 7;
    s.showing = true;
    s.width = 10;
    s.presented = 5;
    s.skipped = 2;
    s.present_mode = "fifo";
    statuses = {s};
    frame.layers = nullptr;  // null lists are empty lists
    frame.kept_keys = nullptr;
    frame.screens = nullptr;
    frame.feeds = nullptr;
    step();
    EXPECT_FALSE(statuses[0].showing);
    EXPECT_EQ(statuses[0].width, 0u);
    EXPECT_EQ(statuses[0].presented, 5u);
    EXPECT_EQ(statuses[0].skipped, 2u);
    EXPECT_EQ(statuses[0].present_mode, "fifo");

    double v[7] = {};
    const std::string text = renderer->timing_text();
    EXPECT_EQ(std::sscanf(text.c_str(),
                          "service %lf, upload %lf, gc %lf, acquire %lf, record %lf, submit %lf, present %lf ms", &v[0],
                          &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]),
              7)
        << text;
    EXPECT_EQ(renderer->timing_text(),
              "service 0.0, upload 0.0, gc 0.0, acquire 0.0, record 0.0, submit 0.0, present 0.0 ms");

    make_pixel_output(7, 2, 2);
    renderer->shutdown();
    EXPECT_TRUE(renderer->targets().empty());
    EXPECT_TRUE(renderer->release_output(7, 0));
    EXPECT_TRUE(renderer->release_output(8, 1000));
    renderer->shutdown();  // again: nothing left
}

TEST_F(RendererCore, AFailedSubmissionFailsItsTargetOnlyAndCollectionGoesOn) {
    RenderScreen screen;
    screen.id = "S";
    screen.pixels_across = 16;
    screen.pixels_down = 16;
    screens = {screen};
    VideoLayer layer = test::layer_of("movie", test::flat_frame(16, 16, 10, 20, 30));
    layer.screens = {"S"};
    layers = {layer};
    // Output 2 shows the picture, so it is drawn (a picture nothing shows is not).
    RenderFeed feed;
    feed.output = 2;
    feed.screen = "S";
    feeds = {feed};
    make_pixel_output(1, 4, 4);
    make_pixel_output(2, 4, 4);
    ASSERT_TRUE(step_until([&] { return renderer->screen_picture("S") != VK_NULL_HANDLE; }));

    // The next frame submission (the screen picture's, drawn first, as its layer fades) and the
    // one after (output 1's) fail; output 2 goes on.
    {
        std::lock_guard<std::mutex> lock(gpu->output_queue_mutex);
        vkQueueWaitIdle(gpu->output_queue);  // every slot free: nothing of this step is skipped
    }
    uint64_t before = latest_log_sequence();
    renderer->faults.frame_submit = 2;
    layers[0].opacity = 0.5f;
    step();
    auto entries = test::log_since(before);
    EXPECT_TRUE(test::logged(entries, 2, "Output", "Screen S: drawing its picture failed (-4)."));
    EXPECT_TRUE(test::logged(entries, 2, "Output", "Output 1 (pixel output): submitting a frame failed (-4)."));
    EXPECT_FALSE(status(1).showing);
    EXPECT_TRUE(status(2).showing);
    const uint64_t presented = status(2).presented;
    step();
    EXPECT_GT(status(2).presented, presented);

    // The movie changes size: its old texture retires, and is freed although two targets
    // failed with a reset fence.
    layers[0].frame = test::flat_frame(8, 8, 1, 2, 3);
    ASSERT_TRUE(step_until([&] { return renderer->textures().at("movie")->width == 8u; }));
    ASSERT_TRUE(step_until([&] { return renderer->retired_textures() == 0; }))
        << "retired textures are never freed";

    // The failed picture is made anew after a pause, and feeds see it again.
    ASSERT_TRUE(step_until([&] { return renderer->screen_picture("S") != VK_NULL_HANDLE; }));
    EXPECT_EQ(test::count_logged(test::log_since(mark), "Output", "Screen S: 16x16 picture ready"), 2);
}

// Screen sizes and feed places come from show files: none may crash the renderer or stall
// every frame.
TEST_F(RendererCore, AScreenTooLargeForTheGpuAndExtremeFeedPlacesAreRefusedQuietly) {
    RenderScreen huge;
    huge.id = "Huge";
    huge.pixels_across = 100000;
    huge.pixels_down = 10;
    RenderScreen small;
    small.id = "Small";
    small.pixels_across = 8;
    small.pixels_down = 8;
    screens = {huge, small};
    RenderFeed feed;
    feed.output = 1;
    feed.screen = "Small";
    feed.place_x = 2147483647;
    feed.place_y = -2147483647;
    feed.place_width = 2147483647;
    feed.place_height = 2147483647;
    feeds = {feed};
    make_pixel_output(1, 4, 4);
    // Counted from the failure itself: waiting for the small picture as well could take more
    // steps than the pause on a slow machine, and then the second try is right.
    ASSERT_TRUE(step_until([&] {
        return test::count_logged(test::log_since(mark), "Output", "Screen Huge: could not create its pictures") > 0;
    }));
    for (int i = 0; i < 100; ++i) step();
    const auto entries = test::log_since(mark);
    EXPECT_TRUE(test::logged(entries, 2, "Output", "Screen Huge: could not create its pictures (100000x10)."));
    EXPECT_EQ(test::count_logged(entries, "Output", "Screen Huge: could not create its pictures"), 1)
        << "asked for again only after a pause";
    ASSERT_TRUE(step_until([&] { return renderer->screen_picture("Small") != VK_NULL_HANDLE; }));
    EXPECT_EQ(renderer->screen_picture("Huge"), VK_NULL_HANDLE);
    EXPECT_TRUE(status(1).showing);
}

// A driver may keep a compiled shader for every set of values it sees in a shader's uniform
// block (lavapipe does, about a megabyte each): values that change each frame must not reach
// it that way, or a show grows by tens of megabytes a second until the machine runs out.
TEST_F(RendererCore, MemoryStaysFlatWhileEveryFrameDrawsNewValues) {
    make_pixel_output(1, 48, 32);
    make_pixel_output(2, 40, 24);
    status(2).shows_show = false;
    status(2).identify = true;
    layers = {test::layer_of("fading", test::flat_frame(16, 16, 200, 100, 0, 1))};
    step_until_uploaded();
    int n = 0;
    auto change = [&] {
        ++n;
        layers[0].opacity = 0.2f + 0.6f * static_cast<float>(n % 97) / 97.0f;
        status(2).pattern = static_cast<uint8_t>(n % 4);
        status(2).solid[0] = static_cast<float>(n % 89) / 89.0f;
        status(2).grid_divisions = 2 + n % 31;
        status(1).blackout = n % 2 == 0;
        step();
        // Time for the GPU to finish: the driver keeps its shader when the draw runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    for (int i = 0; i < 30; ++i) change();
    const double before = heap_in_use();
    const int frames = 120;
    for (int i = 0; i < frames; ++i) change();
    const double per_frame = (heap_in_use() - before) / frames;
    // A kept shader is hundreds of kilobytes; ordinary churn is far below that.
    EXPECT_LT(per_frame, 32.0 * 1024) << "the heap grew " << per_frame / 1024 << " kB a frame";
    EXPECT_EQ(test::validation_lines(test::log_since(mark)), "");
}

}  // namespace
}  // namespace vh
