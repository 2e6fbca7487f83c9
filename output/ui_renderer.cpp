/*
 * Draws Dear ImGui's draw data with Vulkan and owns the textures it samples. init builds the
 * pipeline and the font texture; after that, each frame calls record_uploads and then render with
 * the same frame slot, once the fence of that slot's last submission has been waited for.
 * create_texture only fills a staging buffer, and record_uploads puts the copy into the command
 * buffer. Anything the GPU may still read is kept until its frame slots come round again: staging
 * buffers wait for one slot, destroyed textures for every slot. shutdown and set_image_count skip
 * that wait and need an idle device.
 */
#include "output/ui_renderer.h"

#include "output/shaders/ui_frag.h"
#include "output/shaders/ui_vert.h"
#include "output/layer_shader.h"
#include "output/vk_helpers.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace vh {

UiRenderer::~UiRenderer() { shutdown(); }

// Anything but VK_SUCCESS counts as failure, positive status codes included. The callback is
// optional and hears only of failures.
bool UiRenderer::check(VkResult r) const {
    if (r != VK_SUCCESS && init_.check_vk_result) init_.check_vk_result(r);
    return r == VK_SUCCESS;
}

bool UiRenderer::make_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer& buffer, VkDeviceMemory& memory,
                             void** mapped) {
    return check(vk::make_buffer(init_.physical_device, init_.device, size, usage, vk::Memory::host, buffer, memory,
                                 mapped)
                     .result);
}

// Capacities double from 4096, so a request for 10000 bytes gets 16384 and small changes in the UI
// cause no new allocation. The old contents are not carried over, which is fine because render
// rewrites the data from the start in every frame.
bool UiRenderer::grow(VkDeviceSize wanted, VkBufferUsageFlags usage, VkBuffer& buffer, VkDeviceMemory& memory,
                      VkDeviceSize& size, void*& mapped) {
    if (buffer && size >= wanted) return true;
    // This frame slot's last use has completed (its fence was waited), so the old buffer
    // can go at once.
    vk::free_buffer(init_.device, buffer, memory);
    mapped = nullptr;
    // The size is set again only after success, so a failed attempt leaves 0 and the next frame
    // tries anew.
    size = 0;
    VkDeviceSize n = 4096;
    while (n < wanted) n *= 2;
    if (!make_buffer(n, usage, buffer, memory, &mapped)) return false;
    size = n;
    return true;
}

void UiRenderer::free_frame_buffers(FrameBuffers& f) {
    vk::free_buffer(init_.device, f.vertex, f.vertex_memory);
    vk::free_buffer(init_.device, f.index, f.index_memory);
    // The reset also clears the mapped pointers and sizes, so that grow starts from nothing
    // instead of trusting memory that is gone.
    f = FrameBuffers{};
}

// On failure the objects made so far stay in their members, and init_ already holds the device, so
// shutdown can release them.
bool UiRenderer::init(const UiRendererInit& init) {
    init_ = init;
    VkDevice dev = init_.device;

    if (!check(vk::make_linear_sampler(dev, sampler_))) return false;
    if (!check(vk::make_set_layout(dev, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, set_layout_, &sampler_)))
        return false;
    // The four floats are the x and y scale and the x and y offset that setup_render_state pushes.
    if (!check(vk::make_pipeline_layout(dev, set_layout_, VK_SHADER_STAGE_VERTEX_BIT, 4 * sizeof(float),
                                        pipeline_layout_)))
        return false;

    VkShaderModule vert = VK_NULL_HANDLE, frag = VK_NULL_HANDLE;
    if (!check(vk::create_shader_module(dev, ui_vert_spv, &vert))) return false;
    if (!check(vk::create_shader_module(dev, ui_frag_spv, &frag))) {
        vkDestroyShaderModule(dev, vert, nullptr);
        return false;
    }

    // The layout is taken from ImDrawVert itself, so a change of its member order is followed. The
    // UNORM format turns the packed colour bytes into floats from 0 to 1.
    VkVertexInputBindingDescription vb{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attrs[3]{};
    attrs[0] = {0, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<uint32_t>(offsetof(ImDrawVert, pos))};
    attrs[1] = {1, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<uint32_t>(offsetof(ImDrawVert, uv))};
    attrs[2] = {2, 0, VK_FORMAT_R8G8B8A8_UNORM, static_cast<uint32_t>(offsetof(ImDrawVert, col))};
    const VkPipelineVertexInputStateCreateInfo vi = vk::vertex_input({&vb, 1}, attrs);
    vk::PipelineDesc desc;
    desc.vertex = vert;
    desc.fragment = frag;
    desc.layout = pipeline_layout_;
    desc.render_pass = init_.render_pass;
    desc.subpass = init_.subpass;
    desc.vertex_input = &vi;
    // Drawn over what is under it as a video layer of normal blend is.
    desc.blend = &layer_blend_states[layer_blend_normal];
    desc.samples = init_.samples;
    const VkResult r = vk::create_pipeline(dev, desc, &pipeline_);
    // The modules are needed only while the pipeline is created; destroying them before the result
    // is checked covers success and failure alike.
    vkDestroyShaderModule(dev, vert, nullptr);
    vkDestroyShaderModule(dev, frag, nullptr);
    if (!check(r)) return false;

    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(init_.physical_device, &props);
    non_coherent_atom_ = std::max<VkDeviceSize>(1, props.limits.nonCoherentAtomSize);
    // At least one slot must exist: a retired texture takes one flag per slot, and with no flags
    // the all_of test in record_uploads would be true at once and free it too early.
    frames_.assign(std::max<uint32_t>(init_.image_count, 1), FrameBuffers{});
    // Draw commands carry their vertex offset, so a draw list may hold more than 64K vertices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // Comes last because create_texture needs the set layout and sampler made above.
    return rebuild_font_texture();
}

bool UiRenderer::rebuild_font_texture() {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    // The new texture is made before the old one is given up, so a failure leaves the present font
    // in use. The old one is only retired, as frames already submitted may still sample it.
    UiTexture* t = create_texture(pixels, w, h);
    if (!t) return false;
    if (font_) destroy_texture(font_);
    font_ = t;
    io.Fonts->SetTexID(t->id());
    return true;
}

// Expects tightly packed rows of four bytes a pixel and copies them, so the caller may release its
// pixels on return. The renderer owns the result, which holds no picture until the next
// record_uploads. The pointer is good until destroy_texture or shutdown.
UiTexture* UiRenderer::create_texture(const uint8_t* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0 || !set_layout_) return nullptr;
    VkDevice dev = init_.device;
    auto* t = new UiTexture;
    t->width = width;
    t->height = height;
    bool ok = check(vk::make_image(init_.physical_device, dev, VK_FORMAT_R8G8B8A8_UNORM, static_cast<uint32_t>(width),
                                   static_cast<uint32_t>(height),
                                   VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                   VK_IMAGE_ASPECT_COLOR_BIT, t->image, t->memory, t->view)
                        .result);
    if (ok) {
        const VkImageView view = t->view;
        ok = check(vk::make_sampled_set(dev, init_.descriptor_pool, set_layout_, sampler_, {&view, 1},
                                        t->descriptor_set));
    }
    Staging s;
    if (ok) {
        // Widened before multiplying, so that large dimensions do not overflow an int.
        VkDeviceSize size = static_cast<VkDeviceSize>(width) * static_cast<VkDeviceSize>(height) * 4;
        void* mapped = nullptr;
        ok = make_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, s.buffer, s.memory, &mapped);
        if (ok) {
            std::memcpy(mapped, rgba, static_cast<size_t>(size));
            vkUnmapMemory(dev, s.memory);
        }
    }
    // The texture is in no list yet and no command refers to it, so it can be freed without
    // waiting.
    if (!ok) {
        free_texture_now(t);
        return nullptr;
    }
    s.texture = t;
    staging_.push_back(s);
    textures_.push_back(t);
    return t;
}

// The GPU must be done with the texture, since nothing is deferred here. Freeing a single set
// requires a descriptor pool created with VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT.
void UiRenderer::free_texture_now(UiTexture* t) {
    VkDevice dev = init_.device;
    if (t->descriptor_set) vkFreeDescriptorSets(dev, init_.descriptor_pool, 1, &t->descriptor_set);
    vk::free_image(dev, t->image, t->memory, t->view);
    delete t;
}

void UiRenderer::destroy_texture(UiTexture* texture) {
    if (!texture) return;
    // Only the pointer is compared, so a texture destroyed earlier is not touched, and one that is
    // not in the list is ignored.
    auto it = std::find(textures_.begin(), textures_.end(), texture);
    if (it == textures_.end()) return;
    textures_.erase(it);
    // A pending upload that never ran: drop its staging buffer now.
    for (auto s = staging_.begin(); s != staging_.end();) {
        if (s->texture == texture && s->frame_slot < 0) {
            vk::free_buffer(init_.device, s->buffer, s->memory);
            s = staging_.erase(s);
        } else {
            // This copy was recorded and may still be running, so its buffer stays until the slot
            // returns; only the link to the texture is cut.
            if (s->texture == texture) s->texture = nullptr;
            ++s;
        }
    }
    // With three slots, the texture is freed in the record_uploads call that completes the set 0,
    // 1, 2, whatever order the slots come in.
    Retired r;
    r.texture = texture;
    r.waited.assign(frames_.size(), false);
    retired_.push_back(std::move(r));
}

// Must be recorded outside a render pass, where Vulkan allows copies. The freeing comes before the
// recording: an upload recorded now takes this same slot number and would otherwise lose its
// buffer before the GPU had read it.
void UiRenderer::record_uploads(VkCommandBuffer cmd, uint32_t frame_slot) {
    // Everything this slot submitted before has completed: free what waited for it.
    for (auto s = staging_.begin(); s != staging_.end();) {
        if (s->frame_slot == static_cast<int64_t>(frame_slot)) {
            vk::free_buffer(init_.device, s->buffer, s->memory);
            s = staging_.erase(s);
        } else {
            ++s;
        }
    }
    for (auto r = retired_.begin(); r != retired_.end();) {
        if (frame_slot < r->waited.size()) r->waited[frame_slot] = true;
        if (std::all_of(r->waited.begin(), r->waited.end(), [](bool b) { return b; })) {
            free_texture_now(r->texture);
            r = retired_.erase(r);
        } else {
            ++r;
        }
    }

    for (auto& s : staging_) {
        // A negative slot marks an upload not yet recorded; from 0 on it names the slot whose
        // return frees the buffer.
        if (s.frame_slot >= 0 || !s.texture) continue;
        UiTexture* t = s.texture;
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {static_cast<uint32_t>(t->width), static_cast<uint32_t>(t->height), 1};
        vk::upload_to_sampled(cmd, s.buffer, t->image, t->uploaded, {&region, 1});
        t->uploaded = true;
        s.frame_slot = frame_slot;
    }
    // Runs on every call, even when nothing was uploaded, and after the renderer's own copies.
    if (upload_hook) upload_hook(cmd, frame_slot);
}

// Makes a set for a view that stays the caller's. The set is entered in no list here, so shutdown
// does not free it and the caller has to hand it to remove_texture.
VkDescriptorSet UiRenderer::add_texture(VkImageView view) {
    if (!view || !set_layout_) return VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    vk::make_sampled_set(init_.device, init_.descriptor_pool, set_layout_, sampler_, {&view, 1}, set);
    return set;
}

// Frees at once, unlike destroy_texture, so no submitted frame may still use the set. After
// shutdown it does nothing.
void UiRenderer::remove_texture(VkDescriptorSet set) {
    if (set && init_.device) vkFreeDescriptorSets(init_.device, init_.descriptor_pool, 1, &set);
}

void UiRenderer::set_image_count(uint32_t count) {
    if (idle_hook) idle_hook();
    // Called with the device idle: everything waiting for a frame slot can go.
    for (auto s = staging_.begin(); s != staging_.end();) {
        // Uploads not yet recorded are kept; the next record_uploads still has to carry them out.
        if (s->frame_slot >= 0) {
            vk::free_buffer(init_.device, s->buffer, s->memory);
            s = staging_.erase(s);
        } else {
            ++s;
        }
    }
    for (auto& r : retired_) free_texture_now(r.texture);
    // Emptying the list also means that no flags sized for the old slot count outlive the change.
    retired_.clear();
    count = std::max<uint32_t>(count, 1);
    while (frames_.size() > count) {
        free_frame_buffers(frames_.back());
        frames_.pop_back();
    }
    frames_.resize(count);
}

void UiRenderer::setup_render_state(ImDrawData* dd, VkCommandBuffer cmd, FrameBuffers& fb, int fb_width,
                                    int fb_height) {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
    // Without vertices the slot's buffers may never have been made, and a null handle must not be
    // bound.
    if (dd->TotalVtxCount > 0) {
        VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(cmd, 0, 1, &fb.vertex, &offset);
        vkCmdBindIndexBuffer(cmd, fb.index, 0, sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    }
    VkViewport viewport{0, 0, static_cast<float>(fb_width), static_cast<float>(fb_height), 0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    float transform[4];
    // Maps the display rectangle to -1..1. With DisplayPos.x 100 and a width of 800 the scale is
    // 0.0025 and the offset -1.25, so x 100 gives -1 and x 900 gives 1. The y axis needs no flip,
    // as Vulkan's points down like ImGui's.
    transform[0] = 2.0f / dd->DisplaySize.x;
    transform[1] = 2.0f / dd->DisplaySize.y;
    transform[2] = -1.0f - dd->DisplayPos.x * transform[0];
    transform[3] = -1.0f - dd->DisplayPos.y * transform[1];
    vkCmdPushConstants(cmd, pipeline_layout_, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(transform), transform);
}

// Must be called inside a render pass compatible with the one given to init, after record_uploads
// for the same slot.
void UiRenderer::render(ImDrawData* dd, VkCommandBuffer cmd, uint32_t frame_slot) {
    if (!pipeline_ || !dd) return;
    int fb_width = static_cast<int>(dd->DisplaySize.x * dd->FramebufferScale.x);
    int fb_height = static_cast<int>(dd->DisplaySize.y * dd->FramebufferScale.y);
    // A minimised window has a size of zero and nothing to draw.
    if (fb_width <= 0 || fb_height <= 0) return;
    // The reference below is taken after the resize, which may move the elements.
    if (frame_slot >= frames_.size()) frames_.resize(frame_slot + 1);
    FrameBuffers& fb = frames_[frame_slot];

    if (dd->TotalVtxCount > 0) {
        VkDeviceSize vsize = static_cast<VkDeviceSize>(dd->TotalVtxCount) * sizeof(ImDrawVert);
        VkDeviceSize isize = static_cast<VkDeviceSize>(dd->TotalIdxCount) * sizeof(ImDrawIdx);
        // If either buffer cannot be had, the whole UI is left out of this frame rather than drawn
        // from partial data.
        if (!grow(vsize, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, fb.vertex, fb.vertex_memory, fb.vertex_size,
                  fb.vertex_mapped) ||
            !grow(isize, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, fb.index, fb.index_memory, fb.index_size, fb.index_mapped))
            return;
        auto* vdst = static_cast<ImDrawVert*>(fb.vertex_mapped);
        auto* idst = static_cast<ImDrawIdx*>(fb.index_mapped);
        // All lists go one after another into one vertex and one index buffer; the offsets in the
        // drawing loop below follow the same order.
        for (int n = 0; n < dd->CmdListsCount; ++n) {
            const ImDrawList* list = dd->CmdLists[n];
            std::memcpy(vdst, list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
            std::memcpy(idst, list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
            vdst += list->VtxBuffer.Size;
            idst += list->IdxBuffer.Size;
        }
    }

    setup_render_state(dd, cmd, fb, fb_width, fb_height);
    ImVec2 clip_off = dd->DisplayPos;
    ImVec2 clip_scale = dd->FramebufferScale;
    // Indices count from the start of their own list, so each list needs its base added. If the
    // first list has 100 vertices and 150 indices, a command of the second with IdxOffset 6 and
    // VtxOffset 0 starts at index 156 with vertex offset 100.
    int vtx_offset = 0;
    uint32_t idx_offset = 0;
    VkDescriptorSet bound = VK_NULL_HANDLE;
    for (int n = 0; n < dd->CmdListsCount; ++n) {
        const ImDrawList* list = dd->CmdLists[n];
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd* pcmd = &list->CmdBuffer[c];
            if (pcmd->UserCallback) {
                // This value is a marker and not a real function, so it must never be called.
                if (pcmd->UserCallback == ImDrawCallback_ResetRenderState) {
                    setup_render_state(dd, cmd, fb, fb_width, fb_height);
                    // Forces the next draw to bind its set again, even if it is the one bound
                    // before the callback.
                    bound = VK_NULL_HANDLE;
                } else {
                    // A callback that changes the pipeline or descriptor set must be followed by a
                    // reset request, because neither is restored here and `bound` would still name
                    // the old set.
                    pcmd->UserCallback(list, pcmd);
                }
                continue;
            }
            // ClipRect holds left, top, right and bottom in display units. At scale 2 and position
            // 0, a range from 10 to 60 becomes pixels 20 to 120.
            float x0 = (pcmd->ClipRect.x - clip_off.x) * clip_scale.x;
            float y0 = (pcmd->ClipRect.y - clip_off.y) * clip_scale.y;
            float x1 = (pcmd->ClipRect.z - clip_off.x) * clip_scale.x;
            float y1 = (pcmd->ClipRect.w - clip_off.y) * clip_scale.y;
            // Vulkan forbids negative scissor offsets, so the rectangle is cut to the target. The
            // test for an empty one also keeps a negative width from wrapping round in the
            // unsigned extent.
            x0 = std::max(x0, 0.0f);
            y0 = std::max(y0, 0.0f);
            x1 = std::min(x1, static_cast<float>(fb_width));
            y1 = std::min(y1, static_cast<float>(fb_height));
            if (x1 <= x0 || y1 <= y0) continue;
            auto set = reinterpret_cast<VkDescriptorSet>(pcmd->GetTexID());
            if (!set) continue;  // no texture: nothing sensible to sample
            if (set != bound) {
                vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_, 0, 1, &set, 0,
                                        nullptr);
                bound = set;
            }
            VkRect2D scissor;
            scissor.offset.x = static_cast<int32_t>(x0);
            scissor.offset.y = static_cast<int32_t>(y0);
            scissor.extent.width = static_cast<uint32_t>(x1 - x0);
            scissor.extent.height = static_cast<uint32_t>(y1 - y0);
            vkCmdSetScissor(cmd, 0, 1, &scissor);
            vkCmdDrawIndexed(cmd, pcmd->ElemCount, 1, pcmd->IdxOffset + idx_offset,
                             static_cast<int32_t>(pcmd->VtxOffset) + vtx_offset, 0);
        }
        // Advanced even when some of the list's commands were skipped, since its data was copied
        // whole.
        idx_offset += static_cast<uint32_t>(list->IdxBuffer.Size);
        vtx_offset += list->VtxBuffer.Size;
    }
}

// The device must be idle, as everything is freed without waiting. The device handle doubles as
// the mark of a live renderer, so a second call, such as the destructor's, returns at once.
void UiRenderer::shutdown() {
    if (!init_.device) return;
    VkDevice dev = init_.device;
    for (auto& s : staging_) {
        vk::free_buffer(dev, s.buffer, s.memory);
    }
    staging_.clear();
    for (auto& r : retired_) free_texture_now(r.texture);
    retired_.clear();
    // No texture is freed twice: destroy_texture moves it from this list to retired_, and the font
    // is an ordinary entry here, so its pointer is merely cleared.
    for (UiTexture* t : textures_) free_texture_now(t);
    textures_.clear();
    font_ = nullptr;
    for (auto& f : frames_) free_frame_buffers(f);
    frames_.clear();
    vk::destroy(dev, pipeline_, pipeline_layout_, set_layout_, sampler_);
    init_.device = VK_NULL_HANDLE;
}

}  // namespace vh
