// The main window's first frames drawn by the interface renderer on lavapipe and read back:
// the backdrop's glows, the cards over it, and no validation message.
#include "output/ui_renderer.h"
#include "ui/main_window.h"

#include "headless_gpu.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

namespace vh {
namespace {

constexpr uint32_t kW = 800, kH = 450;

struct Rgb {
    int r, g, b;
    int sum() const { return r + g + b; }
};

class Target {
public:
    explicit Target(test::HeadlessGpu& gpu) : gpu_(gpu) {
        VkDevice dev = gpu.device;
        VkImageCreateInfo ii{};
        ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        ii.imageType = VK_IMAGE_TYPE_2D;
        ii.format = VK_FORMAT_R8G8B8A8_UNORM;
        ii.extent = {kW, kH, 1};
        ii.mipLevels = 1;
        ii.arrayLayers = 1;
        ii.samples = VK_SAMPLE_COUNT_1_BIT;
        ii.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        vkCreateImage(dev, &ii, nullptr, &image);
        VkMemoryRequirements req{};
        vkGetImageMemoryRequirements(dev, image, &req);
        VkMemoryAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        ai.allocationSize = req.size;
        ai.memoryTypeIndex = gpu.memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        vkAllocateMemory(dev, &ai, nullptr, &image_memory);
        vkBindImageMemory(dev, image, image_memory, 0);
        VkImageViewCreateInfo vi{};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = VK_FORMAT_R8G8B8A8_UNORM;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCreateImageView(dev, &vi, nullptr, &view);
        VkAttachmentDescription att{};
        att.format = VK_FORMAT_R8G8B8A8_UNORM;
        att.samples = VK_SAMPLE_COUNT_1_BIT;
        att.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        att.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        att.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkSubpassDescription sub{};
        sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        sub.colorAttachmentCount = 1;
        sub.pColorAttachments = &ref;
        VkSubpassDependency dep{};
        dep.srcSubpass = 0;
        dep.dstSubpass = VK_SUBPASS_EXTERNAL;
        dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
        dep.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        dep.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        VkRenderPassCreateInfo rp{};
        rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
        rp.attachmentCount = 1;
        rp.pAttachments = &att;
        rp.subpassCount = 1;
        rp.pSubpasses = &sub;
        rp.dependencyCount = 1;
        rp.pDependencies = &dep;
        vkCreateRenderPass(dev, &rp, nullptr, &render_pass);
        VkFramebufferCreateInfo fi{};
        fi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        fi.renderPass = render_pass;
        fi.attachmentCount = 1;
        fi.pAttachments = &view;
        fi.width = kW;
        fi.height = kH;
        fi.layers = 1;
        vkCreateFramebuffer(dev, &fi, nullptr, &framebuffer);
        VkBufferCreateInfo bi{};
        bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        bi.size = kW * kH * 4;
        bi.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        vkCreateBuffer(dev, &bi, nullptr, &readback);
        vkGetBufferMemoryRequirements(dev, readback, &req);
        ai.allocationSize = req.size;
        ai.memoryTypeIndex =
            gpu.memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        vkAllocateMemory(dev, &ai, nullptr, &readback_memory);
        vkBindBufferMemory(dev, readback, readback_memory, 0);
    }
    ~Target() {
        VkDevice dev = gpu_.device;
        vkDestroyFramebuffer(dev, framebuffer, nullptr);
        vkDestroyRenderPass(dev, render_pass, nullptr);
        vkDestroyImageView(dev, view, nullptr);
        vkDestroyImage(dev, image, nullptr);
        vkFreeMemory(dev, image_memory, nullptr);
        vkDestroyBuffer(dev, readback, nullptr);
        vkFreeMemory(dev, readback_memory, nullptr);
    }

    void draw(UiRenderer& renderer, uint32_t slot) {
        VkCommandBuffer cmd = gpu_.begin();
        renderer.record_uploads(cmd, slot);
        VkClearValue clear{};
        clear.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
        VkRenderPassBeginInfo rb{};
        rb.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        rb.renderPass = render_pass;
        rb.framebuffer = framebuffer;
        rb.renderArea.extent = {kW, kH};
        rb.clearValueCount = 1;
        rb.pClearValues = &clear;
        vkCmdBeginRenderPass(cmd, &rb, VK_SUBPASS_CONTENTS_INLINE);
        renderer.render(ImGui::GetDrawData(), cmd, slot);
        vkCmdEndRenderPass(cmd);
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {kW, kH, 1};
        vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback, 1, &copy);
        gpu_.submit_and_wait(cmd);
        void* mapped = nullptr;
        vkMapMemory(gpu_.device, readback_memory, 0, VK_WHOLE_SIZE, 0, &mapped);
        pixels.assign(static_cast<uint8_t*>(mapped), static_cast<uint8_t*>(mapped) + kW * kH * 4);
        vkUnmapMemory(gpu_.device, readback_memory);
    }
    Rgb at(float x, float y) const {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4];
        return {p[0], p[1], p[2]};
    }

    test::HeadlessGpu& gpu_;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory image_memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkBuffer readback = VK_NULL_HANDLE;
    VkDeviceMemory readback_memory = VK_NULL_HANDLE;
    std::vector<uint8_t> pixels;
};

TEST(RenderedFrame, GlowsBehindCardsOnLavapipe) {
    test::HeadlessGpu gpu;
    std::string reason;
    // A GPU test that cannot run here is a failure, not a skip.
    ASSERT_TRUE(gpu.init(reason)) << "no Vulkan device: " << reason;
    test::UiFixture fx(1.0f, ImVec2(kW, kH));
    test::MainWindowRig rig;
    auto window = rig.make_window();
    Target target(gpu);
    UiRenderer renderer;
    {
        Target* t = &target;
        UiRendererInit init;
        init.instance = gpu.instance;
        init.physical_device = gpu.physical_device;
        init.device = gpu.device;
        init.queue_family = gpu.queue_family;
        init.queue = gpu.queue;
        init.descriptor_pool = gpu.pool;
        init.image_count = 2;
        init.render_pass = t->render_pass;
        init.check_vk_result = [](VkResult r) { ADD_FAILURE() << "Vulkan result " << r; };
        ASSERT_TRUE(renderer.init(init));
    }
    for (uint32_t i = 0; i < 4; ++i) {
        fx.frame([&] { rig.draw(*window); });
        target.draw(renderer, i % 2);
    }
    ui::DockScreen& show = *window->dock().screen("MainDockSpace");
    const ImRect cue_list = show.root->child[0]->child[0]->child[0]->rect;
    // The gap right of the cue list's card is backdrop; inside the card it is lighter.
    const Rgb gap = target.at(cue_list.Max.x + 5, cue_list.GetCenter().y);
    const Rgb card = target.at(cue_list.Max.x - 30, cue_list.GetCenter().y);
    EXPECT_GT(card.sum(), gap.sum() + 15) << "the card's veil over the backdrop";
    // Blue light beyond the top left, amber beyond the bottom right, ink between.
    const Rgb top_left = target.at(2, kH * 0.45f);
    const Rgb bottom_right = target.at(kW - 3, kH - 3);
    EXPECT_GT(top_left.b, top_left.r + 10);
    EXPECT_GT(bottom_right.r, bottom_right.b + 5);
    const Rgb middle_gap = target.at(cue_list.Max.x + 5, cue_list.Max.y - 5);
    EXPECT_LT(middle_gap.sum(), 3 * 60) << "dark ground between the glows";

    vkDeviceWaitIdle(gpu.device);
    renderer.shutdown();
    EXPECT_TRUE(gpu.messages.empty()) << "validation: " << (gpu.messages.empty() ? "" : gpu.messages.front());
}

}  // namespace
}  // namespace vh
