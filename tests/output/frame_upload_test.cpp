// Video frames onto the GPU: one copy per new frame, textures in whole blocks, two planes for
// HAP Q Alpha, retirement after 61 unused render steps and freeing once the GPU is done, block
// formats only with BC compression, and recovery from a failed upload submission.
#include "renderer_rig.h"

#include <gtest/gtest.h>
#include <cstdio>

namespace vh {
namespace {

using test::RendererTest;

class FrameUploads : public RendererTest {};

std::shared_ptr<VideoFrame> block_frame(PixelFormat format, int width, int height) {
    auto f = std::make_shared<VideoFrame>();
    static uint64_t serial = 1ull << 40;
    f->serial = ++serial;
    f->width = width;
    f->height = height;
    f->format = format;
    f->bytes.assign(frame_bytes(format, width, height), 0);
    return f;
}

// A HAP Q Alpha picture: every colour block grey-white (Y 1, Co and Cg at the middle, scale 1)
// and every alpha block at the given alpha.
std::shared_ptr<VideoFrame> hap_q_alpha(int width, int height, uint8_t alpha) {
    auto f = block_frame(PixelFormat::BC3_YCoCg, width, height);
    for (size_t b = 0; b < f->bytes.size(); b += 16) {
        f->bytes[b] = 255;  // alpha block: Y endpoints 255, every index 0
        f->bytes[b + 1] = 255;
        f->bytes[b + 8] = 0x00;  // colour block: 565 endpoint (16, 32, 0), every index 0
        f->bytes[b + 9] = 0x84;
        f->bytes[b + 10] = 0x00;
        f->bytes[b + 11] = 0x84;
    }
    f->has_alpha = true;
    f->alpha.assign(frame_bytes(PixelFormat::BC4, width, height), 0);
    for (size_t b = 0; b < f->alpha.size(); b += 8) f->alpha[b] = f->alpha[b + 1] = alpha;
    return f;
}

TEST_F(FrameUploads, AFrameIsCopiedOncePerSerialAndTexturesRetireAtThe61stUnusedStep) {
    make_pixel_output(1, 2, 2);
    const auto picture = test::flat_frame(8, 8, 1, 2, 3);
    layers = {test::layer_of("a", picture)};
    const uint64_t planes = renderer->planes_uploaded();
    step();
    step();
    EXPECT_EQ(renderer->planes_uploaded(), planes + 1);
    const uint64_t last_use = renderer->frame_counter();

    layers.clear();
    while (renderer->frame_counter() < last_use + 60) step();
    EXPECT_EQ(renderer->textures().count("a"), 1u) << "60 steps after its last use";
    step();
    EXPECT_EQ(renderer->textures().count("a"), 0u) << "at the 61st";

    // A kept key holds a texture no layer draws.
    layers = {test::layer_of("b", picture)};
    step();
    layers.clear();
    kept = {"b"};
    for (int i = 0; i < 80; ++i) step();
    EXPECT_EQ(renderer->textures().count("b"), 1u);
    EXPECT_EQ(renderer->planes_uploaded(), planes + 2);
}

TEST_F(FrameUploads, BlockTexturesAreWholeBlocksAndHapQAlphaHasTwoPlanes) {
    ASSERT_TRUE(gpu->has_bc);
    make_pixel_output(1, 2, 2);
    layers = {test::layer_of("bc1", block_frame(PixelFormat::BC1, 1918, 1078))};
    step();
    const auto& tex = *renderer->textures().at("bc1");
    EXPECT_TRUE(tex.ready);
    EXPECT_EQ(tex.alloc_width, 1920u);
    EXPECT_EQ(tex.alloc_height, 1080u);
    EXPECT_EQ(tex.planes[0].bytes, 480u * 270 * 8);
    EXPECT_EQ(tex.planes[0].vk_format, VK_FORMAT_BC1_RGB_UNORM_BLOCK);
    EXPECT_EQ(tex.planes[1].image, VK_NULL_HANDLE);

    // The alpha plane is what binding 1 samples: opaque shows white, transparent shows the black base.
    for (uint8_t alpha : {uint8_t{255}, uint8_t{0}}) {
        const auto picture = hap_q_alpha(8, 8, alpha);
        layers = {test::layer_of("hapm", picture)};
        // An upload waits while both upload slots are busy.
        ASSERT_TRUE(step_until([&] {
            auto it = renderer->textures().find("hapm");
            return it != renderer->textures().end() && it->second->serial == picture->serial;
        }));
        const auto& t = *renderer->textures().at("hapm");
        EXPECT_TRUE(t.has_alpha);
        EXPECT_NE(t.planes[1].image, VK_NULL_HANDLE);
        EXPECT_EQ(t.planes[1].vk_format, VK_FORMAT_BC4_UNORM_BLOCK);
        EXPECT_EQ(t.planes[1].bytes, 4u * 8);
        {
            std::lock_guard<std::mutex> lock(gpu->output_queue_mutex);
            vkQueueWaitIdle(gpu->output_queue);
        }
        step();
        const auto f = cells_after(1, frame.time);
        ASSERT_EQ(f.cells.size(), 12u);
        const int want[3] = {alpha ? 255 : 0, alpha ? 255 : 0, alpha ? 250 : 0};
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(f.cells[static_cast<size_t>(c)], want[c], 3) << int(alpha);
    }
}

TEST_F(FrameUploads, AResizedMovieGetsANewTextureAndTheOldOneIsFreed) {
    make_pixel_output(1, 2, 2);
    layers = {test::layer_of("m", test::flat_frame(64, 36, 9, 9, 9))};
    step();
    layers = {test::layer_of("m", test::flat_frame(32, 18, 9, 9, 9))};
    step();
    EXPECT_EQ(renderer->textures().at("m")->width, 32u);
    ASSERT_TRUE(step_until([&] { return renderer->retired_textures() == 0; }));
}

TEST_F(FrameUploads, WithoutOutputsNothingIsUploadedAndTexturesStillRetire) {
    layers = {test::layer_of("x", test::flat_frame(4, 4, 1, 1, 1))};
    for (int i = 0; i < 3; ++i) step();
    EXPECT_TRUE(renderer->textures().empty());
    EXPECT_EQ(renderer->planes_uploaded(), 0u);

    make_pixel_output(1, 2, 2);
    step();
    ASSERT_EQ(renderer->textures().count("x"), 1u);
    // Released: no outputs any more, yet the texture leaves after 61 steps.
    renderer->release_output(1, 0);
    step();
    ASSERT_TRUE(renderer->targets().empty());
    for (int i = 0; i < 61; ++i) step();
    EXPECT_TRUE(renderer->textures().empty());
    EXPECT_EQ(renderer->retired_textures(), 0u);
}

TEST_F(FrameUploads, WithoutBcCompressionAStillIsShownAndAHapMovieIsNot) {
    make_pixel_output(1, 2, 2);
    gpu->has_bc = false;
    layers = {test::layer_of("still", test::flat_frame(8, 8, 255, 0, 0)),
              test::layer_of("movie", block_frame(PixelFormat::BC1, 8, 8))};
    step();
    gpu->has_bc = true;
    EXPECT_EQ(renderer->textures().count("still"), 1u);
    EXPECT_EQ(renderer->textures().count("movie"), 0u);
    // A frame with too few bytes is never uploaded either.
    auto short_frame = std::make_shared<VideoFrame>(*test::flat_frame(8, 8, 1, 1, 1));
    short_frame->bytes.resize(100);
    layers = {test::layer_of("short", short_frame)};
    step();
    EXPECT_EQ(renderer->textures().count("short"), 0u);
}

TEST_F(FrameUploads, AFailedUploadIsTriedAgainAndNeverStopsLaterUploads) {
    make_pixel_output(1, 2, 2);
    const auto red = test::flat_frame(8, 8, 255, 0, 0);
    layers = {test::layer_of("a", red)};
    const uint64_t before = latest_log_sequence();
    renderer->faults.upload_submit = 1;
    step();
    EXPECT_TRUE(test::logged(test::log_since(before), 2, "Output", "Uploading video frames failed (-4)."));
    EXPECT_FALSE(renderer->textures().at("a")->ready) << "an upload that never ran left no picture";
    EXPECT_EQ(renderer->planes_uploaded(), 0u);

    // The same frame is uploaded at the next steps, on both slots in turn, and drawn.
    step();
    EXPECT_TRUE(renderer->textures().at("a")->ready);
    EXPECT_EQ(renderer->planes_uploaded(), 1u);
    for (int i = 0; i < 4; ++i) {
        layers = {test::layer_of("a", test::flat_frame(8, 8, 0, 0, 255))};
        step();
        std::lock_guard<std::mutex> lock(gpu->output_queue_mutex);
        vkQueueWaitIdle(gpu->output_queue);
    }
    EXPECT_EQ(renderer->planes_uploaded(), 5u);
    const auto f = cells_after(1, frame.time);
    ASSERT_EQ(f.cells.size(), 12u);
    EXPECT_EQ(f.cells[2], 255);

    // And collection is not held back: a replaced texture is freed.
    layers = {test::layer_of("a", test::flat_frame(4, 4, 0, 0, 255))};
    step();
    ASSERT_TRUE(step_until([&] { return renderer->retired_textures() == 0; }));
}

// A slow GPU: a command buffer that waits on a host-set event holds the output queue, so every
// submission after it stays pending and its fence unsignalled until the test lets the GPU go.
class HeldQueue {
public:
    explicit HeldQueue(GpuContext& gpu) : gpu_(gpu) {
        VkEventCreateInfo ei{};
        ei.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
        ok_ = vkCreateEvent(gpu.device, &ei, nullptr, &event_) == VK_SUCCESS;
        VkCommandPoolCreateInfo pi{};
        pi.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        pi.queueFamilyIndex = gpu.queue_family;
        ok_ = ok_ && vkCreateCommandPool(gpu.device, &pi, nullptr, &pool_) == VK_SUCCESS;
        VkCommandBufferAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        ai.commandPool = pool_;
        ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        ai.commandBufferCount = 1;
        ok_ = ok_ && vkAllocateCommandBuffers(gpu.device, &ai, &cmd_) == VK_SUCCESS;
        if (!ok_) return;
        VkCommandBufferBeginInfo bi{};
        bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        vkBeginCommandBuffer(cmd_, &bi);
        vkCmdWaitEvents(cmd_, 1, &event_, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                        nullptr, 0, nullptr, 0, nullptr);
        vkEndCommandBuffer(cmd_);
        VkSubmitInfo si{};
        si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &cmd_;
        std::lock_guard<std::mutex> lock(gpu.output_queue_mutex);
        ok_ = vkQueueSubmit(gpu.output_queue, 1, &si, VK_NULL_HANDLE) == VK_SUCCESS;
    }
    ~HeldQueue() {
        release();
        if (pool_) vkDestroyCommandPool(gpu_.device, pool_, nullptr);
        if (event_) vkDestroyEvent(gpu_.device, event_, nullptr);
    }
    bool ok() const { return ok_; }
    // Lets the GPU go on and waits until it has caught up.
    void release() {
        if (released_ || !event_) return;
        released_ = true;
        vkSetEvent(gpu_.device, event_);
        std::lock_guard<std::mutex> lock(gpu_.output_queue_mutex);
        vkQueueWaitIdle(gpu_.output_queue);
    }

private:
    GpuContext& gpu_;
    VkEvent event_ = VK_NULL_HANDLE;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer cmd_ = VK_NULL_HANDLE;
    bool ok_ = false;
    bool released_ = false;
};

TEST_F(FrameUploads, ASlowGpuGetsNoUploadSlotBeforeItsFenceAndKeepsEveryTextureItStillUses) {
    make_pixel_output(1, 2, 2);
    layers = {test::layer_of("m", test::flat_frame(16, 16, 1, 2, 3))};
    step_until_uploaded();
    {
        std::lock_guard<std::mutex> lock(gpu->output_queue_mutex);
        vkQueueWaitIdle(gpu->output_queue);
    }
    const uint64_t before = renderer->planes_uploaded();
    HeldQueue held(*gpu);
    ASSERT_TRUE(held.ok());

    // A new frame every step: the two free slots take one upload each, then none is handed
    // out while their fences are held, however many frames come.
    for (int i = 0; i < 12; ++i) {
        layers = {test::layer_of("m", test::flat_frame(16, 16, 4, 5, static_cast<uint8_t>(i)))};
        step();
    }
    EXPECT_EQ(renderer->planes_uploaded(), before + 2);

    // A texture that no layer uses any more retires; the held submissions still sample it, so
    // it is not freed until the GPU has finished them.
    layers.clear();
    for (int i = 0; i < 70; ++i) step();
    EXPECT_EQ(renderer->textures().count("m"), 0u);
    EXPECT_EQ(renderer->retired_textures(), 1u);
    EXPECT_EQ(renderer->planes_uploaded(), before + 2);

    held.release();
    ASSERT_TRUE(step_until([&] { return renderer->retired_textures() == 0; }));
    layers = {test::layer_of("m", test::flat_frame(8, 8, 9, 9, 9))};
    step_until_uploaded();
    EXPECT_GT(renderer->planes_uploaded(), before + 2);
    const auto f = cells_after(1, frame.time);
    ASSERT_EQ(f.cells.size(), 12u);
    EXPECT_EQ(f.cells[0], 9);
}

}  // namespace
}  // namespace vh
