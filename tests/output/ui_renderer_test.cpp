// Draws ImGui draw lists with the interface renderer into an offscreen image on lavapipe and
// reads the pixels back.
#include "output/ui_renderer.h"
#include "output/vk_helpers.h"

#include "headless_gpu.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cstring>
#include <vector>

namespace vh {
namespace {

// The image, the framebuffer, the readback buffer and ImGui's display all use this size, so one
// ImGui unit is one pixel and the tests can use the same coordinates for drawing and for reading.
constexpr int kSize = 64;

struct Rgba {
    int r, g, b, a;
};

// Each test gets its own device, target, ImGui context and renderer. A test builds a frame with
// ImGui, calls draw() to render it and copy it into pixels_, then reads single pixels with at().
class UiRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        if (!gpu_.init(reason)) GTEST_SKIP() << "no Vulkan here: " << reason;
        // The target comes before the renderer because init is handed render_pass_, and the ImGui
        // context must exist before GetIO is called.
        make_target();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // With no ini file, ImGui neither loads nor saves window settings, so nothing carries over
        // from one run to the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(kSize, kSize);
        io.DeltaTime = 1.0f / 60.0f;
        UiRendererInit init;
        init.instance = gpu_.instance;
        init.physical_device = gpu_.physical_device;
        init.device = gpu_.device;
        init.queue_family = gpu_.queue_family;
        init.queue = gpu_.queue;
        init.descriptor_pool = gpu_.pool;
        // Two images match the frame slots 0 and 1 that the tests pass to draw().
        init.image_count = 2;
        init.render_pass = render_pass_;
        // Any result that arrives here fails the test, whatever its value.
        init.check_vk_result = [](VkResult r) { ADD_FAILURE() << "Vulkan result " << r; };
        ASSERT_TRUE(renderer_.init(init));
    }

    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp skipped, and without a device there is nothing
        // to take down.
        if (!gpu_.device) return;
        vkDeviceWaitIdle(gpu_.device);
        // The renderer goes while the ImGui context, the render pass and the device it was set up
        // with still exist.
        renderer_.shutdown();
        ImGui::DestroyContext();
        vkDestroyFramebuffer(gpu_.device, framebuffer_, nullptr);
        vkDestroyRenderPass(gpu_.device, render_pass_, nullptr);
        vkDestroyImageView(gpu_.device, view_, nullptr);
        vkDestroyImage(gpu_.device, image_, nullptr);
        vkFreeMemory(gpu_.device, image_memory_, nullptr);
        vkDestroyBuffer(gpu_.device, readback_, nullptr);
        vkFreeMemory(gpu_.device, readback_memory_, nullptr);
        // This comes after the destruction calls so that validation messages about those count
        // too. The front() is evaluated only when the check fails, so it is not called on an empty
        // list.
        EXPECT_TRUE(gpu_.messages.empty()) << "validation: " << gpu_.messages.front();
    }

    void make_target() {
        VkDevice dev = gpu_.device;
        ASSERT_TRUE(vk::make_image(gpu_.physical_device, dev, VK_FORMAT_R8G8B8A8_UNORM, kSize, kSize,
                                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                   VK_IMAGE_ASPECT_COLOR_BIT, image_, image_memory_, view_));

        // The copy in draw() follows the render pass with no barrier of its own. This dependency
        // makes it wait for the colour writes and for the change of layout; the one Vulkan implies
        // at the end of a pass does not cover a transfer read.
        VkSubpassDependency dep{};
        dep.srcSubpass = 0;
        dep.dstSubpass = VK_SUBPASS_EXTERNAL;
        dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
        dep.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        dep.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        // Clearing at the start of each pass means no pixel from an earlier draw() can satisfy a
        // check. The pass leaves the image in the layout that the copy in draw() names.
        vk::create_colour_pass(dev, VK_FORMAT_R8G8B8A8_UNORM, VK_ATTACHMENT_LOAD_OP_CLEAR,
                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, {&dep, 1}, &render_pass_);
        VkFramebufferCreateInfo fi{};
        fi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        fi.renderPass = render_pass_;
        fi.attachmentCount = 1;
        fi.pAttachments = &view_;
        fi.width = kSize;
        fi.height = kSize;
        fi.layers = 1;
        vkCreateFramebuffer(dev, &fi, nullptr, &framebuffer_);

        // 64 * 64 pixels of 4 bytes are 16384 bytes, in host memory so that draw() can map them.
        ASSERT_TRUE(vk::make_buffer(gpu_.physical_device, dev, VkDeviceSize{kSize} * kSize * 4,
                                    VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::Memory::host, readback_, readback_memory_));
    }

    // Records one interface frame into frame slot `slot`, the way the interface frame does:
    // uploads first, then the draw lists inside the render pass.
    void draw(uint32_t slot) {
        // Call ImGui::Render() first: GetDrawData() below returns the lists of the last rendered
        // frame, and they hold only until the next NewFrame().
        VkCommandBuffer cmd = gpu_.begin();
        // Vulkan does not allow copies into images inside a render pass, so a texture created
        // since the last frame has to be uploaded before the pass begins.
        renderer_.record_uploads(cmd, slot);
        VkClearValue clear{};
        clear.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
        VkRenderPassBeginInfo rb{};
        rb.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        rb.renderPass = render_pass_;
        rb.framebuffer = framebuffer_;
        rb.renderArea.extent = {kSize, kSize};
        rb.clearValueCount = 1;
        rb.pClearValues = &clear;
        vkCmdBeginRenderPass(cmd, &rb, VK_SUBPASS_CONTENTS_INLINE);
        renderer_.render(ImGui::GetDrawData(), cmd, slot);
        vkCmdEndRenderPass(cmd);
        // The row length is left at 0, which means tightly packed rows; at() relies on this when
        // it steps kSize pixels per row.
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {kSize, kSize, 1};
        vkCmdCopyImageToBuffer(cmd, image_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_, 1, &copy);
        // The wait has to come before the mapping, or the bytes could be read while the copy is
        // still running. It also means that no two frames are ever in flight together.
        gpu_.submit_and_wait(cmd);
        void* mapped = nullptr;
        vkMapMemory(gpu_.device, readback_memory_, 0, VK_WHOLE_SIZE, 0, &mapped);
        pixels_.assign(static_cast<uint8_t*>(mapped), static_cast<uint8_t*>(mapped) + kSize * kSize * 4);
        vkUnmapMemory(gpu_.device, readback_memory_);
    }

    Rgba at(int x, int y) const {
        // The origin is the top left corner: x = 10, y = 20 is pixel 20 * 64 + 10 = 1290, so its
        // red is byte 5160.
        const uint8_t* p = &pixels_[static_cast<size_t>((y * kSize + x) * 4)];
        return {p[0], p[1], p[2], p[3]};
    }

    static std::vector<uint8_t> solid(int w, int h, std::array<uint8_t, 4> c) {
        std::vector<uint8_t> v;
        for (int i = 0; i < w * h; ++i) v.insert(v.end(), c.begin(), c.end());
        return v;
    }

    // Declared ahead of renderer_, so it is destroyed after it.
    test::HeadlessGpu gpu_;
    VkImage image_ = VK_NULL_HANDLE;
    VkDeviceMemory image_memory_ = VK_NULL_HANDLE;
    VkImageView view_ = VK_NULL_HANDLE;
    VkRenderPass render_pass_ = VK_NULL_HANDLE;
    VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
    VkBuffer readback_ = VK_NULL_HANDLE;
    VkDeviceMemory readback_memory_ = VK_NULL_HANDLE;
    UiRenderer renderer_;
    std::vector<uint8_t> pixels_;
};

// A macro rather than a function, so that a failure names the line of the check. Alpha is not
// compared, and each channel may be off by 2 to allow for rounding.
#define EXPECT_RGB(px, R, G, B)                     \
    do {                                            \
        Rgba c_ = (px);                             \
        EXPECT_NEAR(c_.r, R, 2) << "red";           \
        EXPECT_NEAR(c_.g, G, 2) << "green";         \
        EXPECT_NEAR(c_.b, B, 2) << "blue";          \
    } while (0)

TEST_F(UiRendererTest, DrawsTexturesByTheirIdsFontShapesAndClipsToScissorRects) {
    auto magenta = solid(4, 4, {255, 0, 255, 255});
    auto cyan = solid(4, 4, {0, 255, 255, 255});
    UiTexture* a = renderer_.create_texture(magenta.data(), 4, 4);
    UiTexture* b = renderer_.create_texture(cyan.data(), 4, 4);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The draw list refers to a texture only by this id, so equal ids would paint both images
    // alike.
    ASSERT_NE(a->id(), b->id());

    ImGui::NewFrame();
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    dl->AddImage(a->id(), ImVec2(0, 0), ImVec2(32, 32));
    dl->AddImage(b->id(), ImVec2(32, 0), ImVec2(64, 32));
    // A filled shape samples the font atlas's white texel; only its left quarter is inside
    // the clip rectangle.
    dl->PushClipRect(ImVec2(0, 32), ImVec2(16, 64));
    // The rectangle is 64 wide but the clip ends at x = 16, which is exclusive: column 15 is the
    // last one painted and column 16 keeps the black of the clear. The checks at (15, 63) and (16,
    // 48) stand on either side of that edge.
    dl->AddRectFilled(ImVec2(0, 32), ImVec2(64, 64), IM_COL32(255, 255, 0, 255));
    dl->PopClipRect();
    ImGui::Render();
    draw(0);

    EXPECT_RGB(at(10, 10), 255, 0, 255);
    EXPECT_RGB(at(50, 20), 0, 255, 255);
    EXPECT_RGB(at(8, 48), 255, 255, 0);
    EXPECT_RGB(at(15, 63), 255, 255, 0);
    EXPECT_RGB(at(16, 48), 0, 0, 0);  // clipped away
    EXPECT_RGB(at(40, 48), 0, 0, 0);
}

TEST_F(UiRendererTest, VertexAlphaBlendsOverWhatIsBelow) {
    ImGui::NewFrame();
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(64, 64), IM_COL32(0, 0, 255, 255));
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(32, 64), IM_COL32(255, 0, 0, 128));
    ImGui::Render();
    draw(0);
    // An alpha of 128/255 is about 0.502: red gives 255 * 0.502 = 128 and the blue below keeps 255
    // * 0.498 = 127. Drawn in the other order, the opaque blue would cover the red.
    EXPECT_RGB(at(10, 10), 128, 0, 127);
    EXPECT_RGB(at(50, 10), 0, 0, 255);
}

// A replaced texture (as after a font rebuild) is freed only once every frame slot has come
// round again, and the new one is uploaded before it is drawn.
TEST_F(UiRendererTest, ReplacedTexturesAreUploadedAndRetiredAcrossFrameSlots) {
    auto red = solid(2, 2, {255, 0, 0, 255});
    UiTexture* old_texture = renderer_.create_texture(red.data(), 2, 2);
    ASSERT_NE(old_texture, nullptr);
    // The old texture is drawn in both slots, so each of them has used it by the time it is
    // destroyed.
    for (uint32_t slot : {0u, 1u}) {
        ImGui::NewFrame();
        ImGui::GetForegroundDrawList()->AddImage(old_texture->id(), ImVec2(0, 0), ImVec2(64, 64));
        ImGui::Render();
        draw(slot);
        EXPECT_RGB(at(30, 30), 255, 0, 0);
    }
    renderer_.destroy_texture(old_texture);
    auto green = solid(2, 2, {0, 255, 0, 255});
    UiTexture* new_texture = renderer_.create_texture(green.data(), 2, 2);
    ASSERT_NE(new_texture, nullptr);
    ASSERT_TRUE(renderer_.rebuild_font_texture());
    // Slots 0 and 1 complete a round after the replacement, and the third frame comes back to slot
    // 0. The new texture and font must go on drawing correctly while the old ones are retired.
    for (uint32_t slot : {0u, 1u, 0u}) {
        ImGui::NewFrame();
        ImDrawList* dl = ImGui::GetForegroundDrawList();
        dl->AddImage(new_texture->id(), ImVec2(0, 0), ImVec2(64, 32));
        // A filled shape takes its colour from the font atlas's white texel, so plain white here
        // depends on the rebuilt atlas having been uploaded.
        dl->AddRectFilled(ImVec2(0, 32), ImVec2(64, 64), IM_COL32(255, 255, 255, 255));
        ImGui::Render();
        draw(slot);
        EXPECT_RGB(at(30, 10), 0, 255, 0);
        EXPECT_RGB(at(30, 50), 255, 255, 255);  // the rebuilt font atlas is in place
    }
}

}  // namespace
}  // namespace vh
