// Display outputs: each output's swapchain on its window's surface, made on the worker and
// remade on the engine thread, and one frame drawn and presented per engine frame.
#include "output/output_renderer.h"

#include "app/log.h"
#include "output/gpu_context.h"
#include "output/test_patterns.h"

#include <algorithm>
#include <chrono>

namespace vh {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the fraction, so 1500 microseconds give 1.5; the steady clock is not moved by changes to
// the system time.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

// Destroys at once, so the GPU must be done with these objects; build_swapchain waits for the
// queue first. Entries can be null where a build stopped halfway. The images belong to the
// swapchain and are only forgotten here, not destroyed.
void OutputRenderer::destroy_swapchain_images(Target& t, bool keep_swapchain) {
    for (VkFramebuffer f : t.framebuffers)
        if (f) vkDestroyFramebuffer(device_, f, nullptr);
    for (VkImageView v : t.views)
        if (v) vkDestroyImageView(device_, v, nullptr);
    for (VkSemaphore s : t.done_semaphores)
        if (s) vkDestroySemaphore(device_, s, nullptr);
    t.images.clear();
    t.views.clear();
    t.framebuffers.clear();
    t.done_semaphores.clear();
    if (!keep_swapchain) {
        if (t.swapchain) vkDestroySwapchainKHR(device_, t.swapchain, nullptr);
        t.swapchain = VK_NULL_HANDLE;
    }
}

// A zero-sized surface returns false with only out_of_date set, so the next frame tries again.
// Where t.failed is set, draw_window_output returns at its first line from then on and the output
// stays dark to new frames.
bool OutputRenderer::build_swapchain(Target& t) {
    const std::string label = output_label(t.number);
    VkPhysicalDevice gpu = context_.physical_device;
    VkSurfaceCapabilitiesKHR caps{};
    if (!t.surface || vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu, t.surface, &caps) != VK_SUCCESS) {
        Log::get().error("Output", label + ": the display's surface stopped responding.");
        t.failed = true;
        return false;
    }
    VkExtent2D extent = caps.currentExtent;
    // UINT32_MAX means the surface takes its size from the swapchain, so the target's own size is
    // used within the allowed range. With limits 1 to 4096, a width of 5000 becomes 4096, and -5
    // becomes 0 and then 1 instead of wrapping to a huge unsigned number.
    if (extent.width == UINT32_MAX) {
        extent.width = std::clamp(static_cast<uint32_t>(std::max(t.width, 0)), caps.minImageExtent.width,
                                  caps.maxImageExtent.width);
        extent.height = std::clamp(static_cast<uint32_t>(std::max(t.height, 0)), caps.minImageExtent.height,
                                   caps.maxImageExtent.height);
    }
    if (extent.width == 0 || extent.height == 0) {
        t.out_of_date = true;  // a minimised window: try again next frame
        return false;
    }

    uint32_t n = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(gpu, t.surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    if (n) vkGetPhysicalDeviceSurfaceFormatsKHR(gpu, t.surface, &n, formats.data());
    // The second call writes back how many entries it filled, which can be fewer than were first
    // counted.
    formats.resize(n);
    VkSurfaceFormatKHR format{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    if (!formats.empty()) {
        // The surface's first format is the fallback. The first 8-bit UNORM entry in the sRGB
        // colour space replaces it; with UNORM, Vulkan applies no sRGB encoding when the shader's
        // values are written.
        format = formats.front();
        for (const VkSurfaceFormatKHR& f : formats)
            if ((f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) &&
                f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
                format = f;
                break;
            }
    }

    // Read at every build, so an operator can change it between two placements.
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    const std::string wanted = get_env("VH_PRESENT_MODE");
    if (!wanted.empty()) {
        bool known = false;
        const VkPresentModeKHR m = present_mode_from_text(wanted, known);
        if (!known) {
            Log::get().warn("Output", "VH_PRESENT_MODE=" + wanted +
                                          " is not a present mode (fifo, mailbox, immediate, relaxed).");
        } else {
            vkGetPhysicalDeviceSurfacePresentModesKHR(gpu, t.surface, &n, nullptr);
            std::vector<VkPresentModeKHR> modes(n);
            if (n) vkGetPhysicalDeviceSurfacePresentModesKHR(gpu, t.surface, &n, modes.data());
            modes.resize(n);
            if (std::find(modes.begin(), modes.end(), m) != modes.end())
                mode = m;
            else
                Log::get().warn("Output", label + ": this display does not offer the " + wanted +
                                              " present mode; using " + present_mode_name(VK_PRESENT_MODE_FIFO_KHR) +
                                              ".");
        }
    }

    // One image above the minimum and at least three: a minimum of 2 gives 3, and a minimum of 3
    // gives 4. A maximum of 0 means no limit, while a maximum of 2 brings the 3 back down to 2.
    uint32_t images = std::max<uint32_t>(caps.minImageCount + 1, 3);
    if (caps.maxImageCount != 0 && caps.maxImageCount < images) images = caps.maxImageCount;

    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // The create call accepts only a supported mode. Opaque is preferred, then the first supported
    // one in the order listed.
    if (!(caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)) {
        for (VkCompositeAlphaFlagBitsKHR a : {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                                              VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
            if (caps.supportedCompositeAlpha & a) {
                alpha = a;
                break;
            }
    }

    VkSwapchainCreateInfoKHR si{};
    si.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    si.surface = t.surface;
    si.minImageCount = images;
    si.imageFormat = format.format;
    si.imageColorSpace = format.colorSpace;
    si.imageExtent = extent;
    si.imageArrayLayers = 1;
    si.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    si.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    si.preTransform = caps.currentTransform;
    si.compositeAlpha = alpha;
    si.presentMode = mode;
    si.clipped = VK_TRUE;
    // Handing over the old swapchain lets the new one take the surface while the old still exists,
    // so the old one may be destroyed only after this call. It is null on the first build.
    si.oldSwapchain = t.swapchain;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    if (vkCreateSwapchainKHR(device_, &si, nullptr, &swapchain) != VK_SUCCESS) {
        Log::get().error("Output", label + ": could not create its swapchain.");
        t.failed = true;
        return false;
    }
    if (t.swapchain) {
        {
            // Vulkan requires queue access to be serialised, waiting included, hence the shared
            // mutex. The wait lets submitted frames finish before the framebuffers, views and
            // semaphores they use are destroyed.
            std::lock_guard<std::mutex> lock(context_.output_queue_mutex);
            vkQueueWaitIdle(context_.output_queue);
        }
        destroy_swapchain_images(t, false);
    }
    t.swapchain = swapchain;
    t.format = format.format;
    t.extent_width = extent.width;
    t.extent_height = extent.height;
    // Worked out before present_mode is overwritten. Once a frame has been presented, a rebuild
    // for a new size in the same mode logs nothing, while a change of mode is logged.
    const bool line_due = mode != t.present_mode || t.presented == 0;
    t.present_mode = mode;

    // The driver may create more images than the minimum asked for, so the real count is read back
    // and sizes the lists.
    n = 0;
    vkGetSwapchainImagesKHR(device_, t.swapchain, &n, nullptr);
    t.images.assign(n, VK_NULL_HANDLE);
    if (n == 0 || vkGetSwapchainImagesKHR(device_, t.swapchain, &n, t.images.data()) != VK_SUCCESS) {
        Log::get().error("Output", label + ": could not create its swapchain.");
        t.failed = true;
        return false;
    }
    t.images.resize(n);

    // Skipped while the format is unchanged, as on a plain resize. It has to come before the loop,
    // because the framebuffers are made against t.render_pass, whose attachment format must match
    // the views.
    if (t.pipelines_format != t.format && !build_pattern_pipeline(t, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR)) return false;

    // Every image needs its view, framebuffer and semaphore: a frame must never go into a
    // framebuffer that was not made.
    for (VkImage image : t.images) {
        VkImageView view = VK_NULL_HANDLE;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        VkSemaphore done = VK_NULL_HANDLE;
        bool ok = true;
        // Each image takes one from the counter while it is above zero. A value of 1 makes the
        // first image fail without calling Vulkan, and the build ends there.
        if (faults.image_objects.load() > 0) {
            faults.image_objects.fetch_sub(1);
            ok = false;
        }
        VkImageViewCreateInfo vi{};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = t.format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (ok && vkCreateImageView(device_, &vi, nullptr, &view) != VK_SUCCESS) {
            view = VK_NULL_HANDLE;
            ok = false;
        }
        if (ok) {
            VkFramebufferCreateInfo fi{};
            fi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
            fi.renderPass = t.render_pass;
            fi.attachmentCount = 1;
            fi.pAttachments = &view;
            fi.width = extent.width;
            fi.height = extent.height;
            fi.layers = 1;
            if (vkCreateFramebuffer(device_, &fi, nullptr, &framebuffer) != VK_SUCCESS) {
                framebuffer = VK_NULL_HANDLE;
                ok = false;
            }
        }
        // The semaphore belongs to the image and not to the frame slot, because presentation waits
        // on it and nothing in the slot's fence tells when that wait is over. Acquiring the same
        // image again does.
        if (ok) {
            VkSemaphoreCreateInfo sci{};
            sci.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
            if (vkCreateSemaphore(device_, &sci, nullptr, &done) != VK_SUCCESS) {
                done = VK_NULL_HANDLE;
                ok = false;
            }
        }
        // Whatever was made is kept for destroy_swapchain_images.
        t.views.push_back(view);
        t.framebuffers.push_back(framebuffer);
        t.done_semaphores.push_back(done);
        if (!ok) {
            Log::get().error("Output", label + ": could not create its swapchain.");
            t.failed = true;
            return false;
        }
    }

    // Cleared only once each image has its objects, so a build that ends early does not pass for a
    // finished one.
    t.out_of_date = false;
    if (line_due)
        Log::get().info("Output", label + ": " + std::to_string(t.extent_width) + "x" + std::to_string(t.extent_height) +
                                      ", " + std::to_string(t.images.size()) + " images, present mode " +
                                      present_mode_name(mode) + ".");
    return true;
}

// Rebuilds if needed, checks the slot, acquires an image, records, submits and presents. Passing
// conditions add to t.skipped and return; lasting ones set t.failed.
void OutputRenderer::draw_window_output(Target& t, const OutputStatus& status, const FrameInfo& frame) {
    if (t.failed) return;
    if ((t.out_of_date || !t.swapchain) && !build_swapchain(t)) {
        ++t.skipped;
        return;
    }
    // The fence is checked before acquiring because the slot's semaphore, parameters and command
    // buffer are all reused below, and the previous frame in this slot may still need them.
    FrameSlot& slot = t.slots[static_cast<size_t>(t.slot)];
    if (!fence_done(slot.fence)) {
        ++t.skipped;  // the GPU still draws this slot's frame of two frames ago: skip, never wait
        return;
    }
    const std::string label = output_label(t.number);
    uint32_t index = 0;
    auto start = Clock::now();
    // The timeout is in nanoseconds, so 2'000'000 is 2 ms; it limits how long one display can hold
    // up the thread that draws.
    const VkResult acquired = vkAcquireNextImageKHR(device_, t.swapchain, 2'000'000, slot.acquired, VK_NULL_HANDLE, &index);
    longest_acquire_ = std::max(longest_acquire_, ms_since(start));
    switch (acquired) {
        case VK_SUCCESS:
            break;
        case VK_SUBOPTIMAL_KHR:
            // The acquire succeeded and will signal slot.acquired. Leaving now would keep a signal
            // on the semaphore that no submission consumes, and the next acquire could not use it.
            t.out_of_date = true;  // drawn and presented all the same, rebuilt before the next
            break;
        case VK_ERROR_OUT_OF_DATE_KHR:
            t.out_of_date = true;
            ++t.skipped;
            return;
        case VK_NOT_READY:
        case VK_TIMEOUT:
            // No image was handed out and the semaphore is untouched, so the same slot can simply
            // try again next frame.
            ++t.skipped;
            return;
        default:
            Log::get().error("Output", label + ": lost its display surface (" + std::to_string(acquired) + ").");
            t.failed = true;
            return;
    }
    if (index >= t.framebuffers.size() || !t.framebuffers[index] || !t.done_semaphores[index]) {
        Log::get().error("Output", label + ": could not create its swapchain.");
        t.failed = true;
        return;
    }

    // Reset only after the last early return. A fence reset without a submission would never
    // signal, and its slot would be skipped from then on.
    vkResetFences(device_, 1, &slot.fence);
    const auto record_start = Clock::now();
    // The parameters are per slot, so writing them cannot disturb the other slot's frame, which
    // may still be drawing.
    pack_pattern_params(*slot.params, status, t.extent_width, t.extent_height, frame.rate, frame.blackout_all,
                        frame.time, t.name, frame.panic);
    VkCommandBuffer cmd = begin_target_pass(t, slot, t.framebuffers[index]);
    draw_layers(t, status, frame, cmd);
    draw_feeds(t, status, frame, cmd);
    vkCmdEndRenderPass(cmd);
    vkEndCommandBuffer(cmd);
    longest_record_ = std::max(longest_record_, ms_since(record_start));

    VkResult submitted;
    VkResult presented = VK_SUCCESS;
    {
        // Submit and present share one lock, since both use the queue and other threads take the
        // same mutex for it.
        std::lock_guard<std::mutex> lock(context_.output_queue_mutex);
        // Only colour output waits for the acquired image; earlier stages such as vertex work may
        // start before it is available.
        const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo si{};
        si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        si.waitSemaphoreCount = 1;
        si.pWaitSemaphores = &slot.acquired;
        si.pWaitDstStageMask = &wait_stage;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &cmd;
        si.signalSemaphoreCount = 1;
        si.pSignalSemaphores = &t.done_semaphores[index];
        start = Clock::now();
        submitted = submit(si, slot.fence, slot.submitted_step, faults.frame_submit);
        longest_submit_ = std::max(longest_submit_, ms_since(start));
        // The present waits on the semaphore the submission signals, so after a failed submission
        // it would wait for a signal that never comes.
        if (submitted == VK_SUCCESS) {
            VkPresentInfoKHR pi{};
            pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
            pi.waitSemaphoreCount = 1;
            pi.pWaitSemaphores = &t.done_semaphores[index];
            pi.swapchainCount = 1;
            pi.pSwapchains = &t.swapchain;
            pi.pImageIndices = &index;
            start = Clock::now();
            presented = vkQueuePresentKHR(context_.output_queue, &pi);
            longest_present_ = std::max(longest_present_, ms_since(start));
        }
    }
    // Spans recording, submitting and presenting, with any wait for the queue mutex, but not the
    // acquire.
    t.last_frame_time = ms_since(record_start);
    if (submitted == VK_SUCCESS) ++t.submits;
    if (submitted != VK_SUCCESS) {
        Log::get().error("Output", label + ": submitting a frame failed (" + std::to_string(submitted) + ").");
        t.failed = true;
        // The fence was reset above and no submission will signal it, so it has to be rearmed
        // here.
        rearm_fence(slot.fence);
        return;
    }
    if (presented == VK_SUCCESS || presented == VK_SUBOPTIMAL_KHR || presented == VK_ERROR_OUT_OF_DATE_KHR) {
        // Suboptimal and out of date count as presented, but the swapchain is rebuilt before the
        // next frame. The slot moves on as well, because its work was submitted.
        if (presented != VK_SUCCESS) t.out_of_date = true;
        ++t.presented;
        t.slot ^= 1;
        return;
    }
    // Unlike the failed submission above, this frame did reach the queue, so its fence is left for
    // the GPU to signal and is not rearmed.
    Log::get().error("Output", label + ": presenting failed (" + std::to_string(presented) + ").");
    t.failed = true;
}

}  // namespace vh
