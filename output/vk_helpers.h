// Vulkan objects and steps every GPU user of the program needs alike: shader modules, the
// one-subpass colour render pass, graphics pipelines with a dynamic viewport and scissor, buffers
// and images with their memory, samplers, descriptor layouts, pools and sets, command buffers,
// fences, layout barriers, uploads and read-backs. Plain functions over the Vulkan handles: each
// make call leaves its handles null on failure, and the caller words what failed.
#pragma once

#include <volk.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

namespace vh::vk {

VkResult create_shader_module(VkDevice device, std::span<const uint32_t> code, VkShaderModule* module);
// The same, giving the module; null when it could not be made.
VkShaderModule shader_module(VkDevice device, std::span<const uint32_t> code);

// One colour attachment of `format`, loaded with `load` from an undefined layout and stored,
// left in `final_layout`; one subpass drawing into it.
VkResult create_colour_pass(VkDevice device, VkFormat format, VkAttachmentLoadOp load, VkImageLayout final_layout,
                            std::span<const VkSubpassDependency> dependencies, VkRenderPass* render_pass);

// The vertex input of these bindings and attributes (which must outlive its use).
VkPipelineVertexInputStateCreateInfo vertex_input(std::span<const VkVertexInputBindingDescription> bindings,
                                                  std::span<const VkVertexInputAttributeDescription> attributes);

// The two dependencies of a one-subpass pass: the work before it (`before_stages`, `before_access`)
// is done before the pass's own (`stages`, `access`), and its colour writes are done before what
// reads them after it (`after_stages`, `after_access`).
std::array<VkSubpassDependency, 2> pass_dependencies(VkPipelineStageFlags before_stages, VkAccessFlags before_access,
                                                     VkPipelineStageFlags stages, VkAccessFlags access,
                                                     VkPipelineStageFlags after_stages, VkAccessFlags after_access);

struct PipelineDesc {
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    uint32_t subpass = 0;
    // None: the vertex shader makes its own vertices.
    const VkPipelineVertexInputStateCreateInfo* vertex_input = nullptr;
    // None: opaque, all four channels written.
    const VkPipelineColorBlendAttachmentState* blend = nullptr;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Nearer or equal fragments pass and write depth; needs a depth attachment in the pass.
    bool depth_test = false;
};

// Filled primitives of `topology` (triangle lists unless asked), no culling, one colour
// attachment, depth tested only when asked; viewport and scissor are set when drawing.
VkResult create_pipeline(VkDevice device, const PipelineDesc& desc, VkPipeline* pipeline);
// The same, giving the pipeline; null when it could not be made.
VkPipeline pipeline(VkDevice device, const PipelineDesc& desc);

// ---- memory, buffers and images ----

// The kinds of memory the program's objects live in.
enum class Memory {
    device,    // device-local where the object may have it, else any type it allows
    host,      // host-visible and coherent: written by the CPU (staging, parameters, vertices)
    readback,  // host-visible, read by the CPU: cached and coherent, else cached, else coherent
};

// The first memory type among `type_bits` with all of `wanted`; -1 when there is none.
int32_t find_memory_type(VkPhysicalDevice physical, uint32_t type_bits, VkMemoryPropertyFlags wanted);
// The memory type of that kind among `type_bits`; -1 when there is none.
int32_t memory_type(VkPhysicalDevice physical, uint32_t type_bits, Memory kind);

// What making an object with its memory came to: on failure, the step that failed and its
// Vulkan result (VK_ERROR_OUT_OF_DEVICE_MEMORY when no memory type fits); nothing of the object
// is left then, its handles are null.
struct Made {
    enum Step { done, object, memory, map, view };
    Step failed = done;
    VkResult result = VK_SUCCESS;
    explicit operator bool() const { return failed == done; }
};

// A buffer bound to memory of `kind`, mapped whole into *mapped when `mapped` is given. *flags,
// when given, takes the properties of the memory type chosen (whether it is coherent, cached).
Made make_buffer(VkPhysicalDevice physical, VkDevice device, VkDeviceSize size, VkBufferUsageFlags usage,
                 Memory kind, VkBuffer& buffer, VkDeviceMemory& memory, void** mapped = nullptr,
                 VkMemoryPropertyFlags* flags = nullptr);
// Frees a buffer and its memory (unmapping it first when `mapped`); the handles become null.
void free_buffer(VkDevice device, VkBuffer& buffer, VkDeviceMemory& memory, const void* mapped = nullptr);

// A 2D image of one level and layer, optimal tiling, in device memory, with a view of `aspect`.
Made make_image(VkPhysicalDevice physical, VkDevice device, VkFormat format, uint32_t width, uint32_t height,
                VkImageUsageFlags usage, VkImageAspectFlags aspect, VkImage& image, VkDeviceMemory& memory,
                VkImageView& view);
// A 2D view of an image's first level and layer.
VkResult make_view(VkDevice device, VkImage image, VkFormat format, VkImageAspectFlags aspect, VkImageView& view);
// Frees an image, its memory and its view; the handles become null.
void free_image(VkDevice device, VkImage& image, VkDeviceMemory& memory, VkImageView& view);

// Makes the GPU's writes to mapped memory that is not coherent visible to the CPU (all of it).
void invalidate(VkDevice device, VkDeviceMemory memory);

// ---- samplers, layouts, pools and sets ----

// Linear filtering, coordinates clamped to the edge, one level.
VkResult make_linear_sampler(VkDevice device, VkSampler& sampler);
// `count` bindings (0 up) of `type`, one descriptor each, read by fragment shaders; with the
// same immutable sampler in each when `immutable` is given.
VkResult make_set_layout(VkDevice device, VkDescriptorType type, uint32_t count, VkDescriptorSetLayout& layout,
                         const VkSampler* immutable = nullptr);
// One set layout and push constants of `push_bytes` (none when 0) for `push_stages`.
VkResult make_pipeline_layout(VkDevice device, VkDescriptorSetLayout set_layout, VkShaderStageFlags push_stages,
                              uint32_t push_bytes, VkPipelineLayout& layout);
// A pool of `sets` sets holding `descriptors` descriptors of `type` in all; `free_sets`: sets
// may be freed one by one.
VkResult make_descriptor_pool(VkDevice device, VkDescriptorType type, uint32_t descriptors, uint32_t sets,
                              bool free_sets, VkDescriptorPool& pool);
// A set of `layout` from `pool` whose combined image samplers (bindings 0 up, one per view)
// sample `views` in the shader-read layout with `sampler`.
VkResult make_sampled_set(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout, VkSampler sampler,
                          std::span<const VkImageView> views, VkDescriptorSet& set);
// A framebuffer of `pass` over the views.
VkResult make_framebuffer(VkDevice device, VkRenderPass pass, std::span<const VkImageView> views, uint32_t width,
                          uint32_t height, VkFramebuffer& framebuffer);

// ---- command buffers and submissions ----

// A command pool of the queue family with one primary command buffer in it. When the buffer
// could not be had, the pool stays made (the caller frees it with the rest).
VkResult make_command_buffer(VkDevice device, uint32_t queue_family, VkCommandPoolCreateFlags flags,
                             VkCommandPool& pool, VkCommandBuffer& cmd);
VkResult make_fence(VkDevice device, bool signalled, VkFence& fence);
// Begins recording a command buffer that is submitted once.
void begin_one_time(VkCommandBuffer cmd);
// Submits one command buffer, signalling `fence`, under the queue's mutex when it has one.
VkResult submit_one(VkQueue queue, std::mutex* queue_mutex, VkCommandBuffer cmd, VkFence fence);

// ---- recording ----

// A render pass over the whole of a width x height framebuffer.
void begin_pass(VkCommandBuffer cmd, VkRenderPass pass, VkFramebuffer framebuffer, uint32_t width, uint32_t height,
                std::span<const VkClearValue> clears = {});
// The viewport and scissor over the whole of width x height.
void set_viewport(VkCommandBuffer cmd, uint32_t width, uint32_t height);

// A colour image's (first level and layer) move from one layout to another.
void image_barrier(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                   VkPipelineStageFlags src_stage, VkAccessFlags src_access, VkPipelineStageFlags dst_stage,
                   VkAccessFlags dst_access);
// Copies from a staging buffer into an image fragment shaders sample: from being sampled (or
// undefined, before its first copy) to being written, the copies, and back to being sampled.
// `clear_first`: the whole image is cleared to that colour before the copies (an image filled
// piece by piece, at its first copy).
void upload_to_sampled(VkCommandBuffer cmd, VkBuffer from, VkImage image, bool was_sampled,
                       std::span<const VkBufferImageCopy> regions, const VkClearColorValue* clear_first = nullptr);
// Copies a colour image in the transfer-source layout into a buffer, for the CPU to read once the
// submission's fence has signalled.
void copy_to_host(VkCommandBuffer cmd, VkImage image, uint32_t width, uint32_t height, VkBuffer buffer);

// ---- freeing ----

// Each handle that is not null is destroyed (memory freed) and becomes null, in the order given.
void destroy_one(VkDevice device, VkPipeline& handle);
void destroy_one(VkDevice device, VkPipelineLayout& handle);
void destroy_one(VkDevice device, VkDescriptorSetLayout& handle);
void destroy_one(VkDevice device, VkDescriptorPool& handle);
void destroy_one(VkDevice device, VkSampler& handle);
void destroy_one(VkDevice device, VkShaderModule& handle);
void destroy_one(VkDevice device, VkRenderPass& handle);
void destroy_one(VkDevice device, VkFramebuffer& handle);
void destroy_one(VkDevice device, VkImageView& handle);
void destroy_one(VkDevice device, VkImage& handle);
void destroy_one(VkDevice device, VkBuffer& handle);
void destroy_one(VkDevice device, VkDeviceMemory& handle);
void destroy_one(VkDevice device, VkFence& handle);
void destroy_one(VkDevice device, VkSemaphore& handle);
void destroy_one(VkDevice device, VkCommandPool& handle);
template <class... Handles>
void destroy(VkDevice device, Handles&... handles) {
    (destroy_one(device, handles), ...);
}

}  // namespace vh::vk
