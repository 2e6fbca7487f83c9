/*
 * Thin wrappers around the Vulkan calls for making shader modules, passes, pipelines, buffers,
 * images, descriptors and submissions, plus helpers that record uploads, readbacks and barriers.
 * The makers fill in the create structures and, when a single create call fails, null the output
 * handle, so a handle can be tested or freed without knowing how far setup got. make_buffer and
 * make_image chain several steps: they create the object, pick a memory type through memory_type,
 * allocate, bind, then map or make a view, and undo the earlier steps if a later one fails. No
 * state is kept here: device, queue and handles come from the caller, who also makes sure the GPU
 * has finished with an object before it is freed.
 */
#include "output/vk_helpers.h"

namespace vh::vk {

// Vulkan wants the size in bytes while the span counts 32-bit words: 300 words give a codeSize of
// 1200. The module is needed only while pipelines are being created from it and may be destroyed
// afterwards.
VkResult create_shader_module(VkDevice device, std::span<const uint32_t> code, VkShaderModule* module) {
    VkShaderModuleCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    ci.codeSize = code.size_bytes();
    ci.pCode = code.data();
    const VkResult r = vkCreateShaderModule(device, &ci, nullptr, module);
    // Vulkan does not promise a usable output value after a failure, so the handle is nulled for
    // callers that test or free it later.
    if (r != VK_SUCCESS) *module = VK_NULL_HANDLE;
    return r;
}

// For callers that don't need the error code: a null module is the only sign of failure.
VkShaderModule shader_module(VkDevice device, std::span<const uint32_t> code) {
    VkShaderModule module = VK_NULL_HANDLE;
    create_shader_module(device, code, &module);
    return module;
}

// A render pass with one single-sampled colour attachment and one subpass. Since the attachment
// starts in the undefined layout, its old pixels may be thrown away, so load must be a clear or
// don't-care operation, not a load of earlier contents.
VkResult create_colour_pass(VkDevice device, VkFormat format, VkAttachmentLoadOp load, VkImageLayout final_layout,
                            std::span<const VkSubpassDependency> dependencies, VkRenderPass* render_pass) {
    VkAttachmentDescription att{};
    att.format = format;
    att.samples = VK_SAMPLE_COUNT_1_BIT;
    att.loadOp = load;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The pass itself moves the image into this layout when it ends, so no separate barrier is
    // needed for the transition; the dependency leaving the subpass decides what waits for it.
    att.finalLayout = final_layout;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    VkRenderPassCreateInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    rp.attachmentCount = 1;
    rp.pAttachments = &att;
    rp.subpassCount = 1;
    rp.pSubpasses = &sub;
    // An empty span is allowed: Vulkan then uses its implicit external dependencies, which do not
    // make the colour writes visible to a later shader read.
    rp.dependencyCount = static_cast<uint32_t>(dependencies.size());
    rp.pDependencies = dependencies.data();
    const VkResult r = vkCreateRenderPass(device, &rp, nullptr, render_pass);
    if (r != VK_SUCCESS) *render_pass = VK_NULL_HANDLE;
    return r;
}

// Builds a graphics pipeline from a vertex and a fragment shader whose entry points are both
// called main. The desc is read only during this call, but whatever its blend and vertex_input
// pointers refer to must be alive until then. Its sample count must match the subpass it names,
// and that subpass must have one colour attachment.
VkResult create_pipeline(VkDevice device, const PipelineDesc& desc, VkPipeline* pipeline) {
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = desc.vertex;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = desc.fragment;
    stages[1].pName = "main";
    // Used when desc.vertex_input is null: no buffers are bound and the vertex shader has to
    // derive its positions by itself, for example from the vertex index.
    VkPipelineVertexInputStateCreateInfo no_vertices{};
    no_vertices.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    VkPipelineInputAssemblyStateCreateInfo ia{};
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    ia.topology = desc.topology;
    VkPipelineViewportStateCreateInfo vp{};
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts are fixed here. The rectangles are dynamic state, so the pointers to them
    // stay null.
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{};
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    // Nothing is culled, so triangles are drawn whichever way they wind and frontFace does not
    // affect what appears.
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{};
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = desc.samples;
    // Zeroed apart from the write mask, so blending is off and the shader's colour replaces the
    // pixel, alpha included. Without the mask nothing would be written.
    VkPipelineColorBlendAttachmentState opaque{};
    opaque.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    cb.attachmentCount = 1;
    cb.pAttachments = desc.blend ? desc.blend : &opaque;
    // Only read when a render pass has a depth attachment.
    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    // One flag drives both test and write. With it on, equal depth passes, so a later draw at the
    // same depth replaces the earlier one.
    depth.depthTestEnable = desc.depth_test ? VK_TRUE : VK_FALSE;
    depth.depthWriteEnable = desc.depth_test ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    // Keeps the pipeline independent of the target's size, so a resize needs no new pipeline. In
    // return, each command buffer must set both the viewport and the scissor before drawing, as
    // set_viewport does.
    const VkDynamicState dynamic[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo ds{};
    ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    ds.dynamicStateCount = 2;
    ds.pDynamicStates = dynamic;
    VkGraphicsPipelineCreateInfo pi{};
    pi.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    pi.stageCount = 2;
    pi.pStages = stages;
    pi.pVertexInputState = desc.vertex_input ? desc.vertex_input : &no_vertices;
    pi.pInputAssemblyState = &ia;
    pi.pViewportState = &vp;
    pi.pRasterizationState = &rs;
    pi.pMultisampleState = &ms;
    pi.pDepthStencilState = &depth;
    pi.pColorBlendState = &cb;
    pi.pDynamicState = &ds;
    pi.layout = desc.layout;
    pi.renderPass = desc.render_pass;
    pi.subpass = desc.subpass;
    const VkResult r = vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &pi, nullptr, pipeline);
    if (r != VK_SUCCESS) *pipeline = VK_NULL_HANDLE;
    return r;
}

// The result code is dropped here; use create_pipeline where the reason for a failure must be
// reported.
VkPipeline pipeline(VkDevice device, const PipelineDesc& desc) {
    VkPipeline made = VK_NULL_HANDLE;
    create_pipeline(device, desc, &made);
    return made;
}

// The returned structure points into the caller's arrays and copies nothing. Both arrays must
// outlive the create_pipeline call that uses it, so don't pass temporaries that die at the end of
// this statement.
VkPipelineVertexInputStateCreateInfo vertex_input(std::span<const VkVertexInputBindingDescription> bindings,
                                                  std::span<const VkVertexInputAttributeDescription> attributes) {
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
    input.pVertexBindingDescriptions = bindings.data();
    input.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    input.pVertexAttributeDescriptions = attributes.data();
    return input;
}

// Two dependencies for a single-subpass colour pass. The first makes the pass wait for earlier
// work, the second makes later work wait for the pass's colour writes. For a target that is
// sampled afterwards, after_stages is the fragment shader stage and after_access is shader read.
// The array is returned by value and must be kept alive while create_colour_pass reads it.
std::array<VkSubpassDependency, 2> pass_dependencies(VkPipelineStageFlags before_stages, VkAccessFlags before_access,
                                                     VkPipelineStageFlags stages, VkAccessFlags access,
                                                     VkPipelineStageFlags after_stages, VkAccessFlags after_access) {
    // Fields in their order: subpasses from and to, stages from and to, accesses from and to.
    return {VkSubpassDependency{VK_SUBPASS_EXTERNAL, 0, before_stages, stages, before_access, access, 0},
            VkSubpassDependency{0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, after_stages,
                                VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, after_access, 0}};
}

// ---- memory, buffers and images ----

int32_t find_memory_type(VkPhysicalDevice physical, uint32_t type_bits, VkMemoryPropertyFlags wanted) {
    // Returns the first type that the object allows and that has all the wanted properties; extra
    // properties don't matter. With type_bits 0b0110, types 1 and 2 are candidates: if type 1 is
    // only device-local and type 2 is host-visible and coherent, asking for visible and coherent
    // skips 1 and returns 2.
    VkPhysicalDeviceMemoryProperties props{};
    vkGetPhysicalDeviceMemoryProperties(physical, &props);
    for (uint32_t i = 0; i < props.memoryTypeCount; ++i)
        if ((type_bits & (1u << i)) && (props.memoryTypes[i].propertyFlags & wanted) == wanted)
            return static_cast<int32_t>(i);
    // Type 0 is a valid index, so callers must test for a negative value rather than for zero.
    return -1;
}

// Turns a kind of use into a memory type, trying the best match first and then weaker ones. The
// answer is -1 if none of them fits.
int32_t memory_type(VkPhysicalDevice physical, uint32_t type_bits, Memory kind) {
    constexpr VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    constexpr VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    constexpr VkMemoryPropertyFlags cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    int32_t type = -1;
    switch (kind) {
    case Memory::device:
        type = find_memory_type(physical, type_bits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        // Wanting no properties matches any type, so this takes the first one the object allows:
        // possibly slower memory, but still usable by the GPU.
        if (type < 0) type = find_memory_type(physical, type_bits, 0);
        break;
    // Coherent memory lets the CPU's writes reach the GPU without an explicit flush.
    case Memory::host: type = find_memory_type(physical, type_bits, visible | coherent); break;
    case Memory::readback:
        // Cached memory reads fast on the CPU; coherent needs no invalidation.
        type = find_memory_type(physical, type_bits, visible | coherent | cached);
        // This fallback is cached but not coherent, so the CPU must call invalidate before it
        // reads what the GPU wrote. The flags reported by make_buffer tell the caller which case
        // it got.
        if (type < 0) type = find_memory_type(physical, type_bits, visible | cached);
        if (type < 0) type = find_memory_type(physical, type_bits, visible | coherent);
        break;
    }
    return type;
}

namespace {

// Memory of `kind` for an object with these requirements; on failure the memory stays null.
VkResult allocate_memory(VkPhysicalDevice physical, VkDevice device, const VkMemoryRequirements& req, Memory kind,
                         VkDeviceMemory& memory, VkMemoryPropertyFlags* flags) {
    // The requirements come from the created object, so its size may be larger than what the
    // caller asked for, and memoryTypeBits limits the choice to types it can be bound to.
    const int32_t type = memory_type(physical, req.memoryTypeBits, kind);
    // Returns before touching memory, which is null only because make_buffer and make_image clear
    // it first. No Vulkan call failed here; the code is chosen to stand for "no suitable type".
    if (type < 0) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    // Reports the properties of the type actually chosen, which may have more or fewer than the
    // first choice for this kind.
    if (flags) {
        VkPhysicalDeviceMemoryProperties props{};
        vkGetPhysicalDeviceMemoryProperties(physical, &props);
        *flags = props.memoryTypes[type].propertyFlags;
    }
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = static_cast<uint32_t>(type);
    const VkResult r = vkAllocateMemory(device, &ai, nullptr, &memory);
    if (r != VK_SUCCESS) memory = VK_NULL_HANDLE;
    return r;
}

Made failed_at(Made::Step step, VkResult result) { return Made{step, result}; }

}  // namespace

// Makes a buffer with its own memory, mapped for its whole life if mapped is given. The output
// handles are overwritten at once, so an old buffer must be freed before its variables are passed
// in again. Mapping needs a host-visible kind, host or readback. On failure everything made so far
// is freed, and the returned Made names the step that failed.
Made make_buffer(VkPhysicalDevice physical, VkDevice device, VkDeviceSize size, VkBufferUsageFlags usage,
                 Memory kind, VkBuffer& buffer, VkDeviceMemory& memory, void** mapped, VkMemoryPropertyFlags* flags) {
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    if (mapped) *mapped = nullptr;
    VkBufferCreateInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bi.size = size;
    bi.usage = usage;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult r = vkCreateBuffer(device, &bi, nullptr, &buffer);
    if (r != VK_SUCCESS) {
        buffer = VK_NULL_HANDLE;
        return failed_at(Made::object, r);
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device, buffer, &req);
    r = allocate_memory(physical, device, req, kind, memory, flags);
    // Offset 0 meets any alignment requirement, because each allocation holds a single object.
    if (r == VK_SUCCESS) r = vkBindBufferMemory(device, buffer, memory, 0);
    if (r != VK_SUCCESS) {
        // Serves two cases: the allocation failed and memory is still null, or the binding failed
        // and memory has to be freed as well.
        free_buffer(device, buffer, memory);
        return failed_at(Made::memory, r);
    }
    if (mapped) {
        r = vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, mapped);
        if (r != VK_SUCCESS) {
            *mapped = nullptr;
            // The mapping did not succeed, so the memory is freed without an unmap.
            free_buffer(device, buffer, memory);
            return failed_at(Made::map, r);
        }
    }
    return Made{};
}

// Here mapped only says whether the memory is currently mapped; the address itself is not used.
// The GPU must have finished with the buffer, since nothing waits here.
void free_buffer(VkDevice device, VkBuffer& buffer, VkDeviceMemory& memory, const void* mapped) {
    if (mapped && memory) vkUnmapMemory(device, memory);
    destroy(device, buffer, memory);
}

// Makes a 2D image with one mip level and one layer in device memory, together with a view of it.
// The image is left in the undefined layout, so it needs a transition before use: for a texture,
// upload_to_sampled with was_sampled false does that. As in make_buffer, the outputs are cleared
// first and a failure frees the earlier steps.
Made make_image(VkPhysicalDevice physical, VkDevice device, VkFormat format, uint32_t width, uint32_t height,
                VkImageUsageFlags usage, VkImageAspectFlags aspect, VkImage& image, VkDeviceMemory& memory,
                VkImageView& view) {
    image = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    view = VK_NULL_HANDLE;
    VkImageCreateInfo ii{};
    ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = format;
    ii.extent = {width, height, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = usage;
    ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult r = vkCreateImage(device, &ii, nullptr, &image);
    if (r != VK_SUCCESS) {
        image = VK_NULL_HANDLE;
        return failed_at(Made::object, r);
    }
    VkMemoryRequirements req{};
    vkGetImageMemoryRequirements(device, image, &req);
    r = allocate_memory(physical, device, req, Memory::device, memory, nullptr);
    if (r == VK_SUCCESS) r = vkBindImageMemory(device, image, memory, 0);
    if (r != VK_SUCCESS) {
        free_image(device, image, memory, view);
        return failed_at(Made::memory, r);
    }
    // The view comes last because an image must have memory bound before a view of it can be made.
    r = make_view(device, image, format, aspect, view);
    if (r != VK_SUCCESS) {
        free_image(device, image, memory, view);
        return failed_at(Made::view, r);
    }
    return Made{};
}

// Covers mip level 0 and layer 0 only. It also works for images made elsewhere, and the view does
// not own the image: the view has to be destroyed on its own.
VkResult make_view(VkDevice device, VkImage image, VkFormat format, VkImageAspectFlags aspect, VkImageView& view) {
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {aspect, 0, 1, 0, 1};
    const VkResult r = vkCreateImageView(device, &vi, nullptr, &view);
    if (r != VK_SUCCESS) view = VK_NULL_HANDLE;
    return r;
}

void free_image(VkDevice device, VkImage& image, VkDeviceMemory& memory, VkImageView& view) {
    // The view is listed ahead of the image it looks at, and the image ahead of the memory bound
    // to it.
    destroy(device, view, image, memory);
}

// Makes GPU writes visible to CPU reads in memory that is not coherent. Call it while the memory
// is mapped, after the fence of the writing submission has signalled and before reading. Taking
// the whole range avoids having to round offsets to the device's non-coherent atom size.
void invalidate(VkDevice device, VkDeviceMemory memory) {
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = memory;
    range.size = VK_WHOLE_SIZE;
    vkInvalidateMappedMemoryRanges(device, 1, &range);
}

// ---- samplers, layouts, pools and sets ----

VkResult make_linear_sampler(VkDevice device, VkSampler& sampler) {
    VkSamplerCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    si.magFilter = VK_FILTER_LINEAR;
    si.minFilter = VK_FILTER_LINEAR;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // Clamped: a picture's edge must not pick up its opposite edge when filtered.
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // Both limits are zero because the images made here have a single mip level.
    si.minLod = 0;
    si.maxLod = 0;
    const VkResult r = vkCreateSampler(device, &si, nullptr, &sampler);
    if (r != VK_SUCCESS) sampler = VK_NULL_HANDLE;
    return r;
}

// Makes bindings 0 to count - 1, each with one descriptor of the same type, visible to the
// fragment shader only. If immutable is given, it points to one sampler that all the bindings
// share.
VkResult make_set_layout(VkDevice device, VkDescriptorType type, uint32_t count, VkDescriptorSetLayout& layout,
                         const VkSampler* immutable) {
    VkDescriptorSetLayoutBinding bindings[4]{};
    // The binding array holds four, so a count of 6 yields bindings 0 to 3.
    count = count < 4 ? count : 4;
    for (uint32_t i = 0; i < count; ++i)
        bindings[i] = {i, type, 1, VK_SHADER_STAGE_FRAGMENT_BIT, immutable};
    VkDescriptorSetLayoutCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    ci.bindingCount = count;
    ci.pBindings = bindings;
    const VkResult r = vkCreateDescriptorSetLayout(device, &ci, nullptr, &layout);
    if (r != VK_SUCCESS) layout = VK_NULL_HANDLE;
    return r;
}

// One descriptor set layout at set 0, and at most one push constant range starting at offset 0.
// Vulkan requires push_bytes to be a multiple of 4 and within the device's limit.
VkResult make_pipeline_layout(VkDevice device, VkDescriptorSetLayout set_layout, VkShaderStageFlags push_stages,
                              uint32_t push_bytes, VkPipelineLayout& layout) {
    const VkPushConstantRange range{push_stages, 0, push_bytes};
    VkPipelineLayoutCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    ci.setLayoutCount = 1;
    ci.pSetLayouts = &set_layout;
    // Vulkan forbids a range of size zero, so with push_bytes 0 the range is left out and
    // push_stages is ignored.
    ci.pushConstantRangeCount = push_bytes > 0 ? 1 : 0;
    ci.pPushConstantRanges = push_bytes > 0 ? &range : nullptr;
    const VkResult r = vkCreatePipelineLayout(device, &ci, nullptr, &layout);
    if (r != VK_SUCCESS) layout = VK_NULL_HANDLE;
    return r;
}

// The descriptors count is the total for the whole pool, not per set: 10 sets with 3 images each
// need descriptors 30 and sets 10.
VkResult make_descriptor_pool(VkDevice device, VkDescriptorType type, uint32_t descriptors, uint32_t sets,
                              bool free_sets, VkDescriptorPool& pool) {
    const VkDescriptorPoolSize size{type, descriptors};
    VkDescriptorPoolCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Without this flag single sets cannot be freed; they go back only when the whole pool is
    // reset or destroyed.
    ci.flags = free_sets ? VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT : 0;
    ci.maxSets = sets;
    ci.poolSizeCount = 1;
    ci.pPoolSizes = &size;
    const VkResult r = vkCreateDescriptorPool(device, &ci, nullptr, &pool);
    if (r != VK_SUCCESS) pool = VK_NULL_HANDLE;
    return r;
}

// Allocates a set and points bindings 0, 1, 2 and so on at the views in their order. The layout
// must have combined image samplers at those bindings, as make_set_layout gives for that type. The
// views must stay alive as long as the set is drawn with.
VkResult make_sampled_set(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout, VkSampler sampler,
                          std::span<const VkImageView> views, VkDescriptorSet& set) {
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &layout;
    const VkResult r = vkAllocateDescriptorSets(device, &ai, &set);
    if (r != VK_SUCCESS) {
        set = VK_NULL_HANDLE;
        return r;
    }
    // The writes point into images, so both arrays have to live until vkUpdateDescriptorSets
    // returns. At most four views are written, matching the limit in make_set_layout.
    VkDescriptorImageInfo images[4]{};
    VkWriteDescriptorSet writes[4]{};
    const uint32_t count = views.size() < 4 ? static_cast<uint32_t>(views.size()) : 4;
    for (uint32_t i = 0; i < count; ++i) {
        // This is a promise about the layout at draw time, not a transition: the image must be in
        // shader-read layout when a draw samples it.
        images[i] = {sampler, views[i], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[i].pImageInfo = &images[i];
    }
    vkUpdateDescriptorSets(device, count, writes, 0, nullptr);
    return VK_SUCCESS;
}

// The views must follow the order of the pass's attachments, and each image must be at least width
// x height. The framebuffer has to be remade when one of its views is replaced.
VkResult make_framebuffer(VkDevice device, VkRenderPass pass, std::span<const VkImageView> views, uint32_t width,
                          uint32_t height, VkFramebuffer& framebuffer) {
    VkFramebufferCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    ci.renderPass = pass;
    ci.attachmentCount = static_cast<uint32_t>(views.size());
    ci.pAttachments = views.data();
    ci.width = width;
    ci.height = height;
    ci.layers = 1;
    const VkResult r = vkCreateFramebuffer(device, &ci, nullptr, &framebuffer);
    if (r != VK_SUCCESS) framebuffer = VK_NULL_HANDLE;
    return r;
}

// ---- command buffers and submissions ----

VkResult make_command_buffer(VkDevice device, uint32_t queue_family, VkCommandPoolCreateFlags flags,
                             VkCommandPool& pool, VkCommandBuffer& cmd) {
    cmd = VK_NULL_HANDLE;
    VkCommandPoolCreateInfo cp{};
    cp.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    cp.flags = flags;
    cp.queueFamilyIndex = queue_family;
    VkResult r = vkCreateCommandPool(device, &cp, nullptr, &pool);
    if (r != VK_SUCCESS) {
        pool = VK_NULL_HANDLE;
        return r;
    }
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    r = vkAllocateCommandBuffers(device, &ai, &cmd);
    if (r != VK_SUCCESS) cmd = VK_NULL_HANDLE;
    return r;
}

// Start it signalled when a loop waits on the fence before its first submission; an unsignalled
// fence would block that first wait, as no work is pending to signal it.
VkResult make_fence(VkDevice device, bool signalled, VkFence& fence) {
    VkFenceCreateInfo fi{};
    fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fi.flags = signalled ? VK_FENCE_CREATE_SIGNALED_BIT : 0;
    const VkResult r = vkCreateFence(device, &fi, nullptr, &fence);
    if (r != VK_SUCCESS) fence = VK_NULL_HANDLE;
    return r;
}

// The recording may be submitted once and must be recorded again for the next use. Recording over
// an old one needs either a pool created with the reset-command-buffer flag or a reset of the
// pool, and the GPU must have finished with it.
void begin_one_time(VkCommandBuffer cmd) {
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &bi);
}

// Submits without semaphores, so completion is seen only through the fence, which must be
// unsignalled if given. Vulkan does not allow two threads to use a queue at once: pass the shared
// mutex unless the queue is otherwise kept to one thread.
VkResult submit_one(VkQueue queue, std::mutex* queue_mutex, VkCommandBuffer cmd, VkFence fence) {
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    if (!queue_mutex) return vkQueueSubmit(queue, 1, &si, fence);
    // Held only for the submit call, not while the GPU works, so other threads can submit soon
    // after.
    std::lock_guard<std::mutex> lock(*queue_mutex);
    return vkQueueSubmit(queue, 1, &si, fence);
}

// ---- recording ----

void begin_pass(VkCommandBuffer cmd, VkRenderPass pass, VkFramebuffer framebuffer, uint32_t width, uint32_t height,
                std::span<const VkClearValue> clears) {
    VkRenderPassBeginInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rp.renderPass = pass;
    rp.framebuffer = framebuffer;
    rp.renderArea = {{0, 0}, {width, height}};
    // Clear values are matched by attachment index. The span may be empty when no attachment of
    // the pass is loaded with a clear.
    rp.clearValueCount = static_cast<uint32_t>(clears.size());
    rp.pClearValues = clears.data();
    vkCmdBeginRenderPass(cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
}

// Sets the two dynamic states that create_pipeline leaves open, covering the whole target with
// depth from 0 to 1. The positive height puts y = 0 at the top.
void set_viewport(VkCommandBuffer cmd, uint32_t width, uint32_t height) {
    const VkViewport viewport{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
    const VkRect2D scissor{{0, 0}, {width, height}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
}

// Moves a colour image's first mip level and layer from one layout to another, making dst_stage
// wait for src_stage. Passing the undefined layout as from allows the old contents to be
// discarded. Queue ownership does not change.
void image_barrier(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                   VkPipelineStageFlags src_stage, VkAccessFlags src_access, VkPipelineStageFlags dst_stage,
                   VkAccessFlags dst_access) {
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = src_access;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Records a copy from a buffer into a texture and leaves it in shader-read layout, so pass
// was_sampled true for the next upload to the same image. In that case texels outside the regions
// keep their values; with false they are undefined unless clear_first is given. Record it outside
// a render pass, and keep the buffer alive and unchanged until the commands have completed.
void upload_to_sampled(VkCommandBuffer cmd, VkBuffer from, VkImage image, bool was_sampled,
                       std::span<const VkBufferImageCopy> regions, const VkClearColorValue* clear_first) {
    // Earlier frames' sampling finishes before the copy writes; nothing of theirs need be seen.
    image_barrier(cmd, image, was_sampled ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  was_sampled ? VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    // Useful when the regions don't cover the whole image: the uncovered texels get this colour
    // instead of undefined or old contents.
    if (clear_first) {
        const VkImageSubresourceRange whole{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, clear_first, 1, &whole);
        // The copies write over the cleared texels: they wait for the clear.
        image_barrier(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                      VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                      VK_ACCESS_TRANSFER_WRITE_BIT);
    }
    vkCmdCopyBufferToImage(cmd, from, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           static_cast<uint32_t>(regions.size()), regions.data());
    // Makes the copied texels visible to fragment shaders only; sampling in another stage would
    // need a barrier of its own.
    image_barrier(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_SHADER_READ_BIT);
}

// The image must already be in transfer-source layout. Rows are packed without padding, so a 640 x
// 480 image with 4 bytes per texel needs 640 * 480 * 4 = 1,228,800 bytes in the buffer.
void copy_to_host(VkCommandBuffer cmd, VkImage image, uint32_t width, uint32_t height, VkBuffer buffer) {
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {width, height, 1};
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
    // Makes the copy available to CPU reads, but does not make the CPU wait: the caller still
    // waits for the submission's fence, and calls invalidate if the memory is not coherent.
    VkBufferMemoryBarrier to_host{};
    to_host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.buffer = buffer;
    to_host.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &to_host, 0,
                         nullptr);
}

// ---- freeing ----

void destroy_one(VkDevice d, VkPipeline& h) { if (h) vkDestroyPipeline(d, h, nullptr); h = VK_NULL_HANDLE; }
// The destroy_one overloads share one rule: a null handle is skipped and the caller's variable is
// nulled afterwards, so a repeated call does nothing. Other copies of the handle are not cleared
// and must not be used again.
void destroy_one(VkDevice d, VkPipelineLayout& h) { if (h) vkDestroyPipelineLayout(d, h, nullptr); h = VK_NULL_HANDLE; }
void destroy_one(VkDevice d, VkDescriptorSetLayout& h) {
    if (h) vkDestroyDescriptorSetLayout(d, h, nullptr);
    h = VK_NULL_HANDLE;
}
// Destroying the pool also frees the sets allocated from it, so their handles become invalid
// without being nulled.
void destroy_one(VkDevice d, VkDescriptorPool& h) { if (h) vkDestroyDescriptorPool(d, h, nullptr); h = VK_NULL_HANDLE; }
void destroy_one(VkDevice d, VkSampler& h) { if (h) vkDestroySampler(d, h, nullptr); h = VK_NULL_HANDLE; }
void destroy_one(VkDevice d, VkShaderModule& h) { if (h) vkDestroyShaderModule(d, h, nullptr); h = VK_NULL_HANDLE; }
void destroy_one(VkDevice d, VkRenderPass& h) { if (h) vkDestroyRenderPass(d, h, nullptr); h = VK_NULL_HANDLE; }
void destroy_one(VkDevice d, VkFramebuffer& h) { if (h) vkDestroyFramebuffer(d, h, nullptr); h = VK_NULL_HANDLE; }
void destroy_one(VkDevice d, VkImageView& h) { if (h) vkDestroyImageView(d, h, nullptr); h = VK_NULL_HANDLE; }
void destroy_one(VkDevice d, VkImage& h) { if (h) vkDestroyImage(d, h, nullptr); h = VK_NULL_HANDLE; }
void destroy_one(VkDevice d, VkBuffer& h) { if (h) vkDestroyBuffer(d, h, nullptr); h = VK_NULL_HANDLE; }
// Freeing memory that is still mapped also unmaps it, so pointers into the mapping are dead after
// this.
void destroy_one(VkDevice d, VkDeviceMemory& h) { if (h) vkFreeMemory(d, h, nullptr); h = VK_NULL_HANDLE; }
void destroy_one(VkDevice d, VkFence& h) { if (h) vkDestroyFence(d, h, nullptr); h = VK_NULL_HANDLE; }
void destroy_one(VkDevice d, VkSemaphore& h) { if (h) vkDestroySemaphore(d, h, nullptr); h = VK_NULL_HANDLE; }
// The pool takes its command buffers with it; none of them may still be pending on the GPU.
void destroy_one(VkDevice d, VkCommandPool& h) { if (h) vkDestroyCommandPool(d, h, nullptr); h = VK_NULL_HANDLE; }

}  // namespace vh::vk
