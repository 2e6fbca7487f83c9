// The floor of the output benchmarks: the least that showing N full-window HAP Q layers needs on
// this GPU, written straight against Vulkan with nothing of the output renderer. Per frame: one
// new BC3 texture per layer copied through a staging buffer, one full-window draw per layer with
// the layer shader's YCoCg conversion, one FIFO presentation. It waits wherever Vulkan makes it
// (its own fences, the acquisition) and never skips, so its frames per second is what the GPU,
// the window system and this machine can give.
#pragma once

#include "bench/bench_util.h"
#include "output/gpu_context.h"
#include "output/layer_shader.h"
#include "output/test_patterns.h"
#include "output/vk_helpers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace vh::bench {

// Builds a swapchain, one pipeline and a set of BC3 textures once, then draws and times a single
// frame per call. init() has to succeed before frame(), which waits for a frame slot, acquires a
// window image, records the uploads and draws, submits them, waits for the GPU and presents. Two
// slots alternate, each with its own command pool, fence, acquisition semaphore and staging buffer
// per texture, while the sampled images are shared by both. Handles are stored in members as they
// are made, so destroy(), which the destructor also calls, can release a half-finished setup.
class FloorProgram {
public:
    // Wall time per phase of one frame, ms.
    struct Phases {
        double upload = 0;   // copies into staging and recording
        double acquire = 0;  // vkAcquireNextImageKHR
        double submit = 0;
        double drawn = 0;    // from the submission until the GPU has drawn the frame
        double present = 0;  // vkQueuePresentKHR once the frame is drawn: the picture's way to the screen
        double wait = 0;     // the frame slot's fence
        // The six phases above are cut from consecutive readings of one clock, so for a single
        // frame they add up to this value, apart from rounding.
        double frame = 0;    // the whole frame

        // Sums phase by phase, so a caller can total many frames and divide by their number for a
        // mean.
        Phases& operator+=(const Phases& o) {
            upload += o.upload;
            acquire += o.acquire;
            submit += o.submit;
            drawn += o.drawn;
            present += o.present;
            wait += o.wait;
            frame += o.frame;
            return *this;
        }
    };

    // Only stores the handles; nothing is created until init(). The device handle is copied here,
    // so the context must already have its device, and both the device and the surface must stay
    // alive until destroy() has run. The surface is not destroyed by this class.
    FloorProgram(GpuContext& gpu, VkSurfaceKHR surface) : gpu_(gpu), device_(gpu.device), surface_(surface) {}
    ~FloorProgram() { destroy(); }
    // The object owns raw Vulkan handles; a copy would destroy them a second time.
    FloorProgram(const FloorProgram&) = delete;
    FloorProgram& operator=(const FloorProgram&) = delete;

    // A FIFO swapchain of width x height and `layers` textures of tex_w x tex_h BC3.
    bool init(uint32_t width, uint32_t height, int layers, uint32_t tex_w, uint32_t tex_h) {
        // Call this once per object. A false return can leave some of the objects made, and
        // destroy() or the destructor then cleans them up.
        width_ = width;
        height_ = height;
        VkSurfaceCapabilitiesKHR caps{};
        if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu_.physical_device, surface_, &caps) != VK_SUCCESS) return false;
        // At least three images, and one more than the surface's minimum so that an acquisition
        // need not wait on the window system for longer than necessary: a minimum of 2 gives 3, a
        // minimum of 3 gives 4. A maxImageCount of 0 means no upper limit; otherwise it wins, so a
        // maximum of 2 brings the 3 down to 2.
        uint32_t count = std::max(3u, caps.minImageCount + 1);
        if (caps.maxImageCount && count > caps.maxImageCount) count = caps.maxImageCount;
        VkSwapchainCreateInfoKHR si{};
        si.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
        si.surface = surface_;
        si.minImageCount = count;
        // With a UNORM format the shader's output is stored as it is, without an sRGB encoding on
        // write.
        si.imageFormat = VK_FORMAT_B8G8R8A8_UNORM;
        si.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
        si.imageExtent = {width, height};
        si.imageArrayLayers = 1;
        si.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        si.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
        si.preTransform = caps.currentTransform;
        si.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
        si.presentMode = VK_PRESENT_MODE_FIFO_KHR;
        si.clipped = VK_TRUE;
        if (vkCreateSwapchainKHR(device_, &si, nullptr, &swapchain_) != VK_SUCCESS) return false;
        // The driver may make more images than were asked for, so the count is read back, and
        // everything kept per image is sized from it.
        vkGetSwapchainImagesKHR(device_, swapchain_, &count, nullptr);
        images_.resize(count);
        vkGetSwapchainImagesKHR(device_, swapchain_, &count, images_.data());

        // Holds back the render pass's first layout transition until the colour output stage, the
        // same stage at which the submission in frame() waits for the acquired image. Without it
        // the transition could run before the window system has let go of the image.
        VkSubpassDependency dep{};
        dep.srcSubpass = VK_SUBPASS_EXTERNAL;
        dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        // Old contents are not loaded and nothing clears the image, so the full-window draws have
        // to cover every pixel. The pass itself leaves the image in the present layout, which is
        // why frame() has no barrier before presenting.
        if (vk::create_colour_pass(device_, si.imageFormat, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                   VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, {&dep, 1}, &pass_) != VK_SUCCESS)
            return false;
        for (VkImage image : images_) {
            VkImageViewCreateInfo vi{};
            vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
            vi.image = image;
            vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
            vi.format = si.imageFormat;
            vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            VkImageView view = VK_NULL_HANDLE;
            if (vkCreateImageView(device_, &vi, nullptr, &view) != VK_SUCCESS) return false;
            // Stored before the framebuffer is attempted, so that destroy() still finds the view
            // if that step fails.
            views_.push_back(view);
            VkFramebufferCreateInfo fi{};
            fi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
            fi.renderPass = pass_;
            fi.attachmentCount = 1;
            fi.pAttachments = &view;
            fi.width = width;
            fi.height = height;
            fi.layers = 1;
            VkFramebuffer fb = VK_NULL_HANDLE;
            if (vkCreateFramebuffer(device_, &fi, nullptr, &fb) != VK_SUCCESS) return false;
            framebuffers_.push_back(fb);
            // One drawing-finished semaphore per swapchain image and not per slot. A presentation
            // signals no fence, so the only proof that its semaphore is free again is that the
            // same image has been acquired once more.
            done_.push_back(semaphore());
        }

        if (vk::create_shader_module(device_, fullscreen_vertex_spirv(), &vertex_) != VK_SUCCESS ||
            vk::create_shader_module(device_, layer_fragment_spirv(), &fragment_) != VK_SUCCESS)
            return false;
        VkDescriptorSetLayoutBinding b[2]{};
        for (uint32_t i = 0; i < 2; ++i)
            b[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        VkDescriptorSetLayoutCreateInfo dli{};
        dli.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        dli.bindingCount = 2;
        dli.pBindings = b;
        if (vkCreateDescriptorSetLayout(device_, &dli, nullptr, &set_layout_) != VK_SUCCESS) return false;
        // Visible to the fragment stage only; the vkCmdPushConstants call in frame() has to name
        // the same stage and stay within this size.
        VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(LayerPush)};
        VkPipelineLayoutCreateInfo pli{};
        pli.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        pli.setLayoutCount = 1;
        pli.pSetLayouts = &set_layout_;
        pli.pushConstantRangeCount = 1;
        pli.pPushConstantRanges = &range;
        if (vkCreatePipelineLayout(device_, &pli, nullptr, &pipeline_layout_) != VK_SUCCESS) return false;
        vk::PipelineDesc desc;
        desc.vertex = vertex_;
        desc.fragment = fragment_;
        desc.layout = pipeline_layout_;
        desc.render_pass = pass_;
        desc.blend = &layer_blend_states[layer_blend_normal];
        if (vk::create_pipeline(device_, desc, &pipeline_) != VK_SUCCESS) return false;
        VkSamplerCreateInfo sci{};
        sci.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        sci.magFilter = sci.minFilter = VK_FILTER_LINEAR;
        sci.addressModeU = sci.addressModeV = sci.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        if (vkCreateSampler(device_, &sci, nullptr, &sampler_) != VK_SUCCESS) return false;
        // Each layer takes one set with two image samplers, so 3 layers need 3 sets and 6
        // descriptors, exactly what make_texture() allocates. The layer count must be at least 1,
        // because Vulkan does not accept a pool of size zero.
        VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2u * static_cast<uint32_t>(layers)};
        VkDescriptorPoolCreateInfo dpi{};
        dpi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        dpi.maxSets = static_cast<uint32_t>(layers);
        dpi.poolSizeCount = 1;
        dpi.pPoolSizes = &ps;
        if (vkCreateDescriptorPool(device_, &dpi, nullptr, &descriptor_pool_) != VK_SUCCESS) return false;

        // make_texture() takes the image extent from picture_ and the staging size from bytes_, so
        // both are set before the loop. BC3 stores each 4x4 block in 16 bytes: 1920x1080 is 480 x
        // 270 blocks, or 2,073,600 bytes.
        picture_ = layer_picture(PixelFormat::BC3_YCoCg, false, tex_w, tex_h);
        bytes_ = frame_bytes(PixelFormat::BC3_YCoCg, static_cast<int32_t>(tex_w), static_cast<int32_t>(tex_h));
        for (int l = 0; l < layers; ++l) {
            // The entry joins the list before it is filled, so a texture that fails halfway is
            // still released by destroy().
            textures_.push_back(std::make_unique<Texture>());
            if (!make_texture(*textures_.back())) return false;
        }
        for (Slot& s : slots_) {
            VkCommandPoolCreateInfo cpi{};
            cpi.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
            // The buffers are short-lived and are not reset one by one: the flag for that is
            // absent, and frame() resets the whole pool instead.
            cpi.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
            cpi.queueFamilyIndex = gpu_.queue_family;
            if (vkCreateCommandPool(device_, &cpi, nullptr, &s.pool) != VK_SUCCESS) return false;
            VkCommandBufferAllocateInfo ai{};
            ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
            ai.commandPool = s.pool;
            ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
            ai.commandBufferCount = 1;
            if (vkAllocateCommandBuffers(device_, &ai, &s.cmd) != VK_SUCCESS) return false;
            VkFenceCreateInfo fi{};
            fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
            // Starts signalled, because frame() waits on the fence before the slot has ever been
            // submitted; unsignalled, the first frame would wait forever.
            fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
            if (vkCreateFence(device_, &fi, nullptr, &s.fence) != VK_SUCCESS) return false;
            s.acquired = semaphore();
        }
        return true;
    }

    // One frame with the given pictures (`bytes_` each, one per layer, used in turn); its phases.
    Phases frame(const std::vector<const uint8_t*>& pictures) {
        Phases p;
        const double start = wall_ms();
        Slot& s = slots_[slot_];
        // The command pool, the acquisition semaphore and the staging buffers of this slot may be
        // reused only once its last submission has finished. frame() already waits for that
        // submission before presenting, so this wait normally returns at once and p.wait stays
        // near zero.
        vkWaitForFences(device_, 1, &s.fence, VK_TRUE, UINT64_MAX);
        const double waited = wall_ms();
        p.wait = waited - start;
        uint32_t index = 0;
        // Blocks without a time limit until the window system hands out an image. The index need
        // not follow any order, so the framebuffer and the finished semaphore are looked up by it
        // and not by the slot.
        vkAcquireNextImageKHR(device_, swapchain_, UINT64_MAX, s.acquired, VK_NULL_HANDLE, &index);
        const double acquired = wall_ms();
        p.acquire = acquired - waited;

        // Once reset, the fence is signalled again only by the submission below, so nothing may
        // leave the function in between, or the next use of this slot would hang.
        vkResetFences(device_, 1, &s.fence);
        vkResetCommandPool(device_, s.pool, 0);
        VkCommandBufferBeginInfo bi{};
        bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(s.cmd, &bi);
        for (size_t l = 0; l < textures_.size(); ++l) {
            Texture& t = *textures_[l];
            // `pictures` must hold at least one pointer, as its size is the divisor, and each must
            // have bytes_ readable bytes. With 3 layers and 2 pictures the layers get pictures 0,
            // 1 and 0. The memory is host coherent, so no flush is needed before the submission.
            std::memcpy(t.staging_data[slot_], pictures[l % pictures.size()], bytes_);
            // A fresh image has no layout to keep and starts as UNDEFINED. Later on, the copy must
            // wait for earlier fragment shaders that may still sample the image, since both slots
            // share it. Those only read, so ordering the stages is enough and the source access
            // mask is 0.
            vk::image_barrier(s.cmd, t.image, t.ready ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              t.ready ? VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0,
                              VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
            VkBufferImageCopy copy{};
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.imageExtent = {picture_.alloc_width, picture_.alloc_height, 1};
            vkCmdCopyBufferToImage(s.cmd, t.staging[slot_], t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
            // Makes the copied blocks visible to the fragment shader and puts the image into the
            // layout that its descriptor set was written with. It has to come before the render
            // pass, where copies are not allowed.
            vk::image_barrier(s.cmd, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                              VK_ACCESS_SHADER_READ_BIT);
            t.ready = true;
        }
        VkRenderPassBeginInfo rp{};
        rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        rp.renderPass = pass_;
        rp.framebuffer = framebuffers_[index];
        rp.renderArea.extent = {width_, height_};
        vkCmdBeginRenderPass(s.cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdBindPipeline(s.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
        const VkViewport viewport{0, 0, static_cast<float>(width_), static_cast<float>(height_), 0, 1};
        const VkRect2D scissor{{0, 0}, {width_, height_}};
        vkCmdSetViewport(s.cmd, 0, 1, &viewport);
        vkCmdSetScissor(s.cmd, 0, 1, &scissor);
        LayerPush push;
        // The shader's coordinates are scaled by these: in a window 1920 wide, pixel 960 lands on
        // 0.5. The same push data serves all the layers, as each fills the window.
        push.transform.m00 = 1.0f / static_cast<float>(width_);  // window pixels onto the picture's 0..1
        push.transform.m11 = 1.0f / static_cast<float>(height_);
        push.transform.cr = push.transform.cb = 1;
        push.opacity = 1;
        push.mode = static_cast<float>(layer_mode_ycocg);
        // Compressed images are allocated in whole 4x4 blocks, so the picture can be smaller than
        // its texture. A picture 1078 lines high in a 1080-line allocation gives 0.998, which
        // keeps the padding lines out of view.
        push.uv_scale[0] = static_cast<float>(picture_.width) / static_cast<float>(picture_.alloc_width);
        push.uv_scale[1] = static_cast<float>(picture_.height) / static_cast<float>(picture_.alloc_height);
        for (auto& t : textures_) {
            // Only the texture set changes between layers. The draws blend in list order, so later
            // textures end up on top.
            vkCmdBindDescriptorSets(s.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_, 0, 1, &t->set, 0, nullptr);
            vkCmdPushConstants(s.cmd, pipeline_layout_, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push), &push);
            // No vertex buffer is bound; the vertex shader has to make its three positions from
            // the vertex index.
            vkCmdDraw(s.cmd, 3, 1, 0, 0);
        }
        vkCmdEndRenderPass(s.cmd);
        vkEndCommandBuffer(s.cmd);
        const double recorded = wall_ms();
        // Processor time only: the memcpy calls and the recording. The GPU's own copy from staging
        // into the image runs after the submission and counts as `drawn`.
        p.upload = recorded - acquired;

        // Vulkan requires that one thread at a time uses a queue, and this mutex guards the output
        // queue. Time spent waiting for it counts as `submit`, since the phase began before the
        // lock.
        std::unique_lock<std::mutex> lock(gpu_.output_queue_mutex);
        // Only colour output waits for the acquired image, so the texture copies can start before
        // the window system has released it.
        const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo sub{};
        sub.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        sub.waitSemaphoreCount = 1;
        sub.pWaitSemaphores = &s.acquired;
        sub.pWaitDstStageMask = &stage;
        sub.commandBufferCount = 1;
        sub.pCommandBuffers = &s.cmd;
        sub.signalSemaphoreCount = 1;
        sub.pSignalSemaphores = &done_[index];
        vkQueueSubmit(gpu_.output_queue, 1, &sub, s.fence);
        const double submitted = wall_ms();
        p.submit = submitted - recorded;
        // The drawing and the presentation apart: a software GPU's presentation would wait for
        // the drawing itself; waited for here, what the presentation takes is the transport.
        lock.unlock();
        // The mutex is free during this wait, so other users of the queue are not held up by the
        // drawing. When it is taken again below, any delay counts as `present`.
        vkWaitForFences(device_, 1, &s.fence, VK_TRUE, UINT64_MAX);
        const double drawn = wall_ms();
        p.drawn = drawn - submitted;
        lock.lock();
        VkPresentInfoKHR pi{};
        pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        pi.waitSemaphoreCount = 1;
        // The fence shows that the drawing is over, but the presentation still has to wait on this
        // semaphore: that consumes its signal, so the next submission for the same image can
        // signal it again.
        pi.pWaitSemaphores = &done_[index];
        pi.swapchainCount = 1;
        pi.pSwapchains = &swapchain_;
        pi.pImageIndices = &index;
        vkQueuePresentKHR(gpu_.output_queue, &pi);
        const double end = wall_ms();
        p.present = end - drawn;
        p.frame = end - start;
        // Alternates between 0 and 1, the index of both the slot and each texture's staging
        // buffer.
        slot_ ^= 1;
        return p;
    }

    // The size each picture given to frame() must have; 0 until init() has reached the textures.
    size_t picture_bytes() const { return bytes_; }

    void destroy() {
        // A second call does nothing, since the handle is cleared at the end; this lets the
        // destructor follow an explicit destroy(). For the same reason the object cannot be
        // initialised again afterwards.
        if (!device_) return;
        // Nothing may be destroyed while the GPU still uses it, and presentations have no fence to
        // wait on, so the whole device is drained first.
        vkDeviceWaitIdle(device_);
        for (Slot& s : slots_) {
            if (s.fence) vkDestroyFence(device_, s.fence, nullptr);
            if (s.acquired) vkDestroySemaphore(device_, s.acquired, nullptr);
            // Destroying the pool frees its command buffer as well.
            if (s.pool) vkDestroyCommandPool(device_, s.pool, nullptr);
            s = Slot{};
        }
        for (auto& t : textures_) {
            // These calls are unguarded because Vulkan ignores null handles, which a half-made
            // texture can contain.
            vkDestroyImageView(device_, t->view, nullptr);
            vkDestroyImage(device_, t->image, nullptr);
            vkFreeMemory(device_, t->memory, nullptr);
            for (size_t i = 0; i < 2; ++i) {
                vkDestroyBuffer(device_, t->staging[i], nullptr);
                // Freeing the memory also ends its mapping, so there is no separate unmap. The
                // descriptor sets go in the same way, with their pool.
                vkFreeMemory(device_, t->staging_memory[i], nullptr);
            }
        }
        textures_.clear();
        if (descriptor_pool_) vkDestroyDescriptorPool(device_, descriptor_pool_, nullptr);
        if (sampler_) vkDestroySampler(device_, sampler_, nullptr);
        if (pipeline_) vkDestroyPipeline(device_, pipeline_, nullptr);
        if (pipeline_layout_) vkDestroyPipelineLayout(device_, pipeline_layout_, nullptr);
        if (set_layout_) vkDestroyDescriptorSetLayout(device_, set_layout_, nullptr);
        if (vertex_) vkDestroyShaderModule(device_, vertex_, nullptr);
        if (fragment_) vkDestroyShaderModule(device_, fragment_, nullptr);
        for (VkSemaphore d : done_) vkDestroySemaphore(device_, d, nullptr);
        for (VkFramebuffer f : framebuffers_) vkDestroyFramebuffer(device_, f, nullptr);
        for (VkImageView v : views_) vkDestroyImageView(device_, v, nullptr);
        if (pass_) vkDestroyRenderPass(device_, pass_, nullptr);
        // The swapchain owns the entries of images_, so they are not destroyed one by one; the
        // views and framebuffers made on them go first.
        if (swapchain_) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
        device_ = VK_NULL_HANDLE;
    }

private:
    // One layer's picture: a single GPU image, plus a staging buffer for each of the two slots, so
    // that writing the next picture never touches a buffer the other slot's copy may read.
    struct Texture {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        std::array<VkBuffer, 2> staging{};
        std::array<VkDeviceMemory, 2> staging_memory{};
        // Points into staging_memory, mapped once in make_texture() and kept mapped until the
        // memory is freed.
        std::array<uint8_t*, 2> staging_data{};
        VkDescriptorSet set = VK_NULL_HANDLE;
        // Set once the first upload has been recorded; from then on the image is in the
        // shader-read layout between frames.
        bool ready = false;
    };
    struct Slot {
        VkCommandPool pool = VK_NULL_HANDLE;
        VkCommandBuffer cmd = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        // Belongs to the slot because it must be passed to the acquisition before the image index
        // is known.
        VkSemaphore acquired = VK_NULL_HANDLE;
    };

    VkSemaphore semaphore() {
        VkSemaphoreCreateInfo sci{};
        sci.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
        VkSemaphore s = VK_NULL_HANDLE;
        vkCreateSemaphore(device_, &sci, nullptr, &s);
        return s;
    }

    // Returns the first memory type whose bit is set in `allowed` and which has all the `wanted`
    // flags, or -1. With `allowed` 6 (types 1 and 2), type 0 is passed over even if its flags fit;
    // if type 1 lacks a flag and type 2 has them all, the result is 2.
    int32_t memory_type(uint32_t allowed, VkMemoryPropertyFlags wanted) const {
        VkPhysicalDeviceMemoryProperties mp{};
        vkGetPhysicalDeviceMemoryProperties(gpu_.physical_device, &mp);
        for (uint32_t i = 0; i < mp.memoryTypeCount; ++i)
            if ((allowed & (1u << i)) && (mp.memoryTypes[i].propertyFlags & wanted) == wanted)
                return static_cast<int32_t>(i);
        return -1;
    }

    // Needs picture_, bytes_, the sampler, the set layout and the descriptor pool, so init() calls
    // it after those are ready. On failure it returns at once and leaves the handles made so far
    // in `t` for destroy().
    bool make_texture(Texture& t) {
        VkImageCreateInfo ii{};
        ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        ii.imageType = VK_IMAGE_TYPE_2D;
        ii.format = VK_FORMAT_BC3_UNORM_BLOCK;
        ii.extent = {picture_.alloc_width, picture_.alloc_height, 1};
        ii.mipLevels = ii.arrayLayers = 1;
        ii.samples = VK_SAMPLE_COUNT_1_BIT;
        ii.tiling = VK_IMAGE_TILING_OPTIMAL;
        ii.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        if (vkCreateImage(device_, &ii, nullptr, &t.image) != VK_SUCCESS) return false;
        VkMemoryRequirements req{};
        vkGetImageMemoryRequirements(device_, t.image, &req);
        VkMemoryAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        ai.allocationSize = req.size;
        const int32_t local = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (local < 0) return false;
        ai.memoryTypeIndex = static_cast<uint32_t>(local);
        if (vkAllocateMemory(device_, &ai, nullptr, &t.memory) != VK_SUCCESS) return false;
        vkBindImageMemory(device_, t.image, t.memory, 0);
        VkImageViewCreateInfo vi{};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = t.image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = ii.format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (vkCreateImageView(device_, &vi, nullptr, &t.view) != VK_SUCCESS) return false;
        for (size_t i = 0; i < 2; ++i) {
            VkBufferCreateInfo bi{};
            bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
            bi.size = bytes_;
            bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
            if (vkCreateBuffer(device_, &bi, nullptr, &t.staging[i]) != VK_SUCCESS) return false;
            // `req` and `ai` are reused from the image: only the size and the memory type change
            // for the buffers.
            vkGetBufferMemoryRequirements(device_, t.staging[i], &req);
            const int32_t host = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                                     VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
            if (host < 0) return false;
            ai.allocationSize = req.size;
            ai.memoryTypeIndex = static_cast<uint32_t>(host);
            if (vkAllocateMemory(device_, &ai, nullptr, &t.staging_memory[i]) != VK_SUCCESS) return false;
            vkBindBufferMemory(device_, t.staging[i], t.staging_memory[i], 0);
            void* mapped = nullptr;
            if (vkMapMemory(device_, t.staging_memory[i], 0, bytes_, 0, &mapped) != VK_SUCCESS) return false;
            t.staging_data[i] = static_cast<uint8_t*>(mapped);
        }
        VkDescriptorSetAllocateInfo dai{};
        dai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        dai.descriptorPool = descriptor_pool_;
        dai.descriptorSetCount = 1;
        dai.pSetLayouts = &set_layout_;
        if (vkAllocateDescriptorSets(device_, &dai, &t.set) != VK_SUCCESS) return false;
        VkDescriptorImageInfo info{sampler_, t.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet w[2]{};
        // The layout has two bindings and this format needs one texture, so both point at the same
        // view. A binding that the shader statically uses must hold a valid descriptor, whichever
        // mode is drawn.
        for (uint32_t i = 0; i < 2; ++i) {
            w[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            w[i].dstSet = t.set;
            w[i].dstBinding = i;
            w[i].descriptorCount = 1;
            w[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            w[i].pImageInfo = &info;
        }
        vkUpdateDescriptorSets(device_, 2, w, 0, nullptr);
        return true;
    }

    GpuContext& gpu_;
    VkDevice device_ = VK_NULL_HANDLE;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    uint32_t width_ = 0, height_ = 0;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    std::vector<VkImage> images_;
    // views_, framebuffers_ and done_ run parallel to images_: one entry each per swapchain image,
    // indexed by the acquired index.
    std::vector<VkImageView> views_;
    std::vector<VkFramebuffer> framebuffers_;
    std::vector<VkSemaphore> done_;
    VkRenderPass pass_ = VK_NULL_HANDLE;
    VkShaderModule vertex_ = VK_NULL_HANDLE, fragment_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
    LayerPicture picture_;
    size_t bytes_ = 0;
    std::vector<std::unique_ptr<Texture>> textures_;
    std::array<Slot, 2> slots_{};
    size_t slot_ = 0;
};

}  // namespace vh::bench
