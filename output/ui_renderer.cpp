#include "output/ui_renderer.h"

#include "output/shaders/ui_frag.h"
#include "output/shaders/ui_vert.h"
#include "output/vk_helpers.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace vh {

UiRenderer::~UiRenderer() { shutdown(); }

bool UiRenderer::check(VkResult r) const {
    if (r != VK_SUCCESS && init_.check_vk_result) init_.check_vk_result(r);
    return r == VK_SUCCESS;
}

uint32_t UiRenderer::memory_type(uint32_t bits, VkMemoryPropertyFlags flags) const {
    VkPhysicalDeviceMemoryProperties mem{};
    vkGetPhysicalDeviceMemoryProperties(init_.physical_device, &mem);
    for (uint32_t i = 0; i < mem.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (mem.memoryTypes[i].propertyFlags & flags) == flags) return i;
    return UINT32_MAX;
}

bool UiRenderer::make_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer& buffer, VkDeviceMemory& memory,
                             void** mapped) {
    VkBufferCreateInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bi.size = size;
    bi.usage = usage;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!check(vkCreateBuffer(init_.device, &bi, nullptr, &buffer))) {
        buffer = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(init_.device, buffer, &req);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex =
        memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (ai.memoryTypeIndex == UINT32_MAX || !check(vkAllocateMemory(init_.device, &ai, nullptr, &memory))) {
        vkDestroyBuffer(init_.device, buffer, nullptr);
        buffer = VK_NULL_HANDLE;
        memory = VK_NULL_HANDLE;
        return false;
    }
    vkBindBufferMemory(init_.device, buffer, memory, 0);
    if (mapped && !check(vkMapMemory(init_.device, memory, 0, VK_WHOLE_SIZE, 0, mapped))) {
        vkDestroyBuffer(init_.device, buffer, nullptr);
        vkFreeMemory(init_.device, memory, nullptr);
        buffer = VK_NULL_HANDLE;
        memory = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

bool UiRenderer::grow(VkDeviceSize wanted, VkBufferUsageFlags usage, VkBuffer& buffer, VkDeviceMemory& memory,
                      VkDeviceSize& size, void*& mapped) {
    if (buffer && size >= wanted) return true;
    // This frame slot's last use has completed (its fence was waited), so the old buffer
    // can go at once.
    if (buffer) vkDestroyBuffer(init_.device, buffer, nullptr);
    if (memory) vkFreeMemory(init_.device, memory, nullptr);
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    mapped = nullptr;
    size = 0;
    VkDeviceSize n = 4096;
    while (n < wanted) n *= 2;
    if (!make_buffer(n, usage, buffer, memory, &mapped)) return false;
    size = n;
    return true;
}

void UiRenderer::free_frame_buffers(FrameBuffers& f) {
    if (f.vertex) vkDestroyBuffer(init_.device, f.vertex, nullptr);
    if (f.vertex_memory) vkFreeMemory(init_.device, f.vertex_memory, nullptr);
    if (f.index) vkDestroyBuffer(init_.device, f.index, nullptr);
    if (f.index_memory) vkFreeMemory(init_.device, f.index_memory, nullptr);
    f = FrameBuffers{};
}

bool UiRenderer::init(const UiRendererInit& init) {
    init_ = init;
    VkDevice dev = init_.device;

    VkSamplerCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    si.magFilter = VK_FILTER_LINEAR;
    si.minFilter = VK_FILTER_LINEAR;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    // Clamped: a picture's edge must not pick up its opposite edge when filtered.
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.minLod = -1000;
    si.maxLod = 1000;
    si.maxAnisotropy = 1.0f;
    if (!check(vkCreateSampler(dev, &si, nullptr, &sampler_))) return false;

    VkDescriptorSetLayoutBinding binding{};
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    binding.pImmutableSamplers = &sampler_;
    VkDescriptorSetLayoutCreateInfo li{};
    li.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    li.bindingCount = 1;
    li.pBindings = &binding;
    if (!check(vkCreateDescriptorSetLayout(dev, &li, nullptr, &set_layout_))) return false;

    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, 4 * sizeof(float)};
    VkPipelineLayoutCreateInfo pl{};
    pl.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &set_layout_;
    pl.pushConstantRangeCount = 1;
    pl.pPushConstantRanges = &push;
    if (!check(vkCreatePipelineLayout(dev, &pl, nullptr, &pipeline_layout_))) return false;

    VkShaderModule vert = VK_NULL_HANDLE, frag = VK_NULL_HANDLE;
    if (!check(vk::create_shader_module(dev, ui_vert_spv, &vert))) return false;
    if (!check(vk::create_shader_module(dev, ui_frag_spv, &frag))) {
        vkDestroyShaderModule(dev, vert, nullptr);
        return false;
    }

    VkVertexInputBindingDescription vb{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attrs[3]{};
    attrs[0] = {0, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<uint32_t>(offsetof(ImDrawVert, pos))};
    attrs[1] = {1, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<uint32_t>(offsetof(ImDrawVert, uv))};
    attrs[2] = {2, 0, VK_FORMAT_R8G8B8A8_UNORM, static_cast<uint32_t>(offsetof(ImDrawVert, col))};
    VkPipelineVertexInputStateCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &vb;
    vi.vertexAttributeDescriptionCount = 3;
    vi.pVertexAttributeDescriptions = attrs;
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    vk::PipelineDesc desc;
    desc.vertex = vert;
    desc.fragment = frag;
    desc.layout = pipeline_layout_;
    desc.render_pass = init_.render_pass;
    desc.subpass = init_.subpass;
    desc.vertex_input = &vi;
    desc.blend = &blend;
    desc.samples = init_.samples;
    const VkResult r = vk::create_pipeline(dev, desc, &pipeline_);
    vkDestroyShaderModule(dev, vert, nullptr);
    vkDestroyShaderModule(dev, frag, nullptr);
    if (!check(r)) return false;

    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(init_.physical_device, &props);
    non_coherent_atom_ = std::max<VkDeviceSize>(1, props.limits.nonCoherentAtomSize);
    frames_.assign(std::max<uint32_t>(init_.image_count, 1), FrameBuffers{});
    // Draw commands carry their vertex offset, so a draw list may hold more than 64K vertices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    return rebuild_font_texture();
}

bool UiRenderer::rebuild_font_texture() {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    UiTexture* t = create_texture(pixels, w, h);
    if (!t) return false;
    if (font_) destroy_texture(font_);
    font_ = t;
    io.Fonts->SetTexID(t->id());
    return true;
}

UiTexture* UiRenderer::create_texture(const uint8_t* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0 || !set_layout_) return nullptr;
    VkDevice dev = init_.device;
    auto* t = new UiTexture;
    t->width = width;
    t->height = height;
    VkImageCreateInfo ii{};
    ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = VK_FORMAT_R8G8B8A8_UNORM;
    ii.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    bool ok = check(vkCreateImage(dev, &ii, nullptr, &t->image));
    if (ok) {
        VkMemoryRequirements req{};
        vkGetImageMemoryRequirements(dev, t->image, &req);
        VkMemoryAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        ai.allocationSize = req.size;
        ai.memoryTypeIndex = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (ai.memoryTypeIndex == UINT32_MAX) ai.memoryTypeIndex = memory_type(req.memoryTypeBits, 0);
        ok = ai.memoryTypeIndex != UINT32_MAX && check(vkAllocateMemory(dev, &ai, nullptr, &t->memory));
        if (ok) ok = check(vkBindImageMemory(dev, t->image, t->memory, 0));
    }
    if (ok) {
        VkImageViewCreateInfo vi{};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = t->image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = VK_FORMAT_R8G8B8A8_UNORM;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        ok = check(vkCreateImageView(dev, &vi, nullptr, &t->view));
    }
    if (ok) {
        VkDescriptorSetAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        ai.descriptorPool = init_.descriptor_pool;
        ai.descriptorSetCount = 1;
        ai.pSetLayouts = &set_layout_;
        ok = check(vkAllocateDescriptorSets(dev, &ai, &t->descriptor_set));
        if (!ok) t->descriptor_set = VK_NULL_HANDLE;
    }
    if (ok) {
        VkDescriptorImageInfo di{};
        di.sampler = sampler_;
        di.imageView = t->view;
        di.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        VkWriteDescriptorSet w{};
        w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w.dstSet = t->descriptor_set;
        w.descriptorCount = 1;
        w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w.pImageInfo = &di;
        vkUpdateDescriptorSets(dev, 1, &w, 0, nullptr);
    }
    Staging s;
    if (ok) {
        VkDeviceSize size = static_cast<VkDeviceSize>(width) * static_cast<VkDeviceSize>(height) * 4;
        void* mapped = nullptr;
        ok = make_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, s.buffer, s.memory, &mapped);
        if (ok) {
            std::memcpy(mapped, rgba, static_cast<size_t>(size));
            vkUnmapMemory(dev, s.memory);
        }
    }
    if (!ok) {
        free_texture_now(t);
        return nullptr;
    }
    s.texture = t;
    staging_.push_back(s);
    textures_.push_back(t);
    return t;
}

void UiRenderer::free_texture_now(UiTexture* t) {
    VkDevice dev = init_.device;
    if (t->descriptor_set) vkFreeDescriptorSets(dev, init_.descriptor_pool, 1, &t->descriptor_set);
    if (t->view) vkDestroyImageView(dev, t->view, nullptr);
    if (t->image) vkDestroyImage(dev, t->image, nullptr);
    if (t->memory) vkFreeMemory(dev, t->memory, nullptr);
    delete t;
}

void UiRenderer::destroy_texture(UiTexture* texture) {
    if (!texture) return;
    auto it = std::find(textures_.begin(), textures_.end(), texture);
    if (it == textures_.end()) return;
    textures_.erase(it);
    // A pending upload that never ran: drop its staging buffer now.
    for (auto s = staging_.begin(); s != staging_.end();) {
        if (s->texture == texture && s->frame_slot < 0) {
            vkDestroyBuffer(init_.device, s->buffer, nullptr);
            vkFreeMemory(init_.device, s->memory, nullptr);
            s = staging_.erase(s);
        } else {
            if (s->texture == texture) s->texture = nullptr;
            ++s;
        }
    }
    Retired r;
    r.texture = texture;
    r.waited.assign(frames_.size(), false);
    retired_.push_back(std::move(r));
}

void UiRenderer::record_uploads(VkCommandBuffer cmd, uint32_t frame_slot) {
    // Everything this slot submitted before has completed: free what waited for it.
    for (auto s = staging_.begin(); s != staging_.end();) {
        if (s->frame_slot == static_cast<int64_t>(frame_slot)) {
            vkDestroyBuffer(init_.device, s->buffer, nullptr);
            vkFreeMemory(init_.device, s->memory, nullptr);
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
        if (s.frame_slot >= 0 || !s.texture) continue;
        UiTexture* t = s.texture;
        vk::image_barrier(cmd, t->image,
                          t->uploaded ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          t->uploaded ? VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                          t->uploaded ? VK_ACCESS_SHADER_READ_BIT : 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                          VK_ACCESS_TRANSFER_WRITE_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {static_cast<uint32_t>(t->width), static_cast<uint32_t>(t->height), 1};
        vkCmdCopyBufferToImage(cmd, s.buffer, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        vk::image_barrier(cmd, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
        t->uploaded = true;
        s.frame_slot = frame_slot;
    }
    if (upload_hook) upload_hook(cmd, frame_slot);
}

VkDescriptorSet UiRenderer::add_texture(VkImageView view) {
    if (!view || !set_layout_) return VK_NULL_HANDLE;
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = init_.descriptor_pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &set_layout_;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (vkAllocateDescriptorSets(init_.device, &ai, &set) != VK_SUCCESS) return VK_NULL_HANDLE;
    VkDescriptorImageInfo di{};
    di.sampler = sampler_;
    di.imageView = view;
    di.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &di;
    vkUpdateDescriptorSets(init_.device, 1, &w, 0, nullptr);
    return set;
}

void UiRenderer::remove_texture(VkDescriptorSet set) {
    if (set && init_.device) vkFreeDescriptorSets(init_.device, init_.descriptor_pool, 1, &set);
}

void UiRenderer::set_image_count(uint32_t count) {
    if (idle_hook) idle_hook();
    // Called with the device idle: everything waiting for a frame slot can go.
    for (auto s = staging_.begin(); s != staging_.end();) {
        if (s->frame_slot >= 0) {
            vkDestroyBuffer(init_.device, s->buffer, nullptr);
            vkFreeMemory(init_.device, s->memory, nullptr);
            s = staging_.erase(s);
        } else {
            ++s;
        }
    }
    for (auto& r : retired_) free_texture_now(r.texture);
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
    if (dd->TotalVtxCount > 0) {
        VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(cmd, 0, 1, &fb.vertex, &offset);
        vkCmdBindIndexBuffer(cmd, fb.index, 0, sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    }
    VkViewport viewport{0, 0, static_cast<float>(fb_width), static_cast<float>(fb_height), 0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    float transform[4];
    transform[0] = 2.0f / dd->DisplaySize.x;
    transform[1] = 2.0f / dd->DisplaySize.y;
    transform[2] = -1.0f - dd->DisplayPos.x * transform[0];
    transform[3] = -1.0f - dd->DisplayPos.y * transform[1];
    vkCmdPushConstants(cmd, pipeline_layout_, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(transform), transform);
}

void UiRenderer::render(ImDrawData* dd, VkCommandBuffer cmd, uint32_t frame_slot) {
    if (!pipeline_ || !dd) return;
    int fb_width = static_cast<int>(dd->DisplaySize.x * dd->FramebufferScale.x);
    int fb_height = static_cast<int>(dd->DisplaySize.y * dd->FramebufferScale.y);
    if (fb_width <= 0 || fb_height <= 0) return;
    if (frame_slot >= frames_.size()) frames_.resize(frame_slot + 1);
    FrameBuffers& fb = frames_[frame_slot];

    if (dd->TotalVtxCount > 0) {
        VkDeviceSize vsize = static_cast<VkDeviceSize>(dd->TotalVtxCount) * sizeof(ImDrawVert);
        VkDeviceSize isize = static_cast<VkDeviceSize>(dd->TotalIdxCount) * sizeof(ImDrawIdx);
        if (!grow(vsize, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, fb.vertex, fb.vertex_memory, fb.vertex_size,
                  fb.vertex_mapped) ||
            !grow(isize, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, fb.index, fb.index_memory, fb.index_size, fb.index_mapped))
            return;
        auto* vdst = static_cast<ImDrawVert*>(fb.vertex_mapped);
        auto* idst = static_cast<ImDrawIdx*>(fb.index_mapped);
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
    int vtx_offset = 0;
    uint32_t idx_offset = 0;
    VkDescriptorSet bound = VK_NULL_HANDLE;
    for (int n = 0; n < dd->CmdListsCount; ++n) {
        const ImDrawList* list = dd->CmdLists[n];
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd* pcmd = &list->CmdBuffer[c];
            if (pcmd->UserCallback) {
                if (pcmd->UserCallback == ImDrawCallback_ResetRenderState) {
                    setup_render_state(dd, cmd, fb, fb_width, fb_height);
                    bound = VK_NULL_HANDLE;
                } else {
                    pcmd->UserCallback(list, pcmd);
                }
                continue;
            }
            float x0 = (pcmd->ClipRect.x - clip_off.x) * clip_scale.x;
            float y0 = (pcmd->ClipRect.y - clip_off.y) * clip_scale.y;
            float x1 = (pcmd->ClipRect.z - clip_off.x) * clip_scale.x;
            float y1 = (pcmd->ClipRect.w - clip_off.y) * clip_scale.y;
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
        idx_offset += static_cast<uint32_t>(list->IdxBuffer.Size);
        vtx_offset += list->VtxBuffer.Size;
    }
}

void UiRenderer::shutdown() {
    if (!init_.device) return;
    VkDevice dev = init_.device;
    for (auto& s : staging_) {
        vkDestroyBuffer(dev, s.buffer, nullptr);
        vkFreeMemory(dev, s.memory, nullptr);
    }
    staging_.clear();
    for (auto& r : retired_) free_texture_now(r.texture);
    retired_.clear();
    for (UiTexture* t : textures_) free_texture_now(t);
    textures_.clear();
    font_ = nullptr;
    for (auto& f : frames_) free_frame_buffers(f);
    frames_.clear();
    if (pipeline_) vkDestroyPipeline(dev, pipeline_, nullptr);
    if (pipeline_layout_) vkDestroyPipelineLayout(dev, pipeline_layout_, nullptr);
    if (set_layout_) vkDestroyDescriptorSetLayout(dev, set_layout_, nullptr);
    if (sampler_) vkDestroySampler(dev, sampler_, nullptr);
    pipeline_ = VK_NULL_HANDLE;
    pipeline_layout_ = VK_NULL_HANDLE;
    set_layout_ = VK_NULL_HANDLE;
    sampler_ = VK_NULL_HANDLE;
    init_.device = VK_NULL_HANDLE;
}

}  // namespace vh
