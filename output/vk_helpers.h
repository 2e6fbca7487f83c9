// Vulkan objects the renderers build alike: shader modules, the one-subpass colour render
// pass, graphics pipelines with a dynamic viewport and scissor, and the
// image barrier around a layout change. Each create call leaves its handle null on failure.
#pragma once

#include <volk.h>

#include <cstdint>
#include <span>

namespace vh::vk {

VkResult create_shader_module(VkDevice device, std::span<const uint32_t> code, VkShaderModule* module);

// One colour attachment of `format`, loaded with `load` from an undefined layout and stored,
// left in `final_layout`; one subpass drawing into it.
VkResult create_colour_pass(VkDevice device, VkFormat format, VkAttachmentLoadOp load, VkImageLayout final_layout,
                            std::span<const VkSubpassDependency> dependencies, VkRenderPass* render_pass);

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

// A colour image's (first level and layer) move from one layout to another.
void image_barrier(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                   VkPipelineStageFlags src_stage, VkAccessFlags src_access, VkPipelineStageFlags dst_stage,
                   VkAccessFlags dst_access);

}  // namespace vh::vk
