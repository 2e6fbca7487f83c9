// Draws Dear ImGui's draw lists with Vulkan: the font atlas, per-frame vertex and index
// buffers, scissor rectangles, and textures named by ImTextureID (a descriptor set).
#pragma once

#include <volk.h>

#include <cstdint>
#include <functional>
#include <vector>

struct ImDrawData;

namespace vh {

// What the renderer needs of the GPU context (filled by GpuContext::init_imgui).
struct UiRendererInit {
    uint32_t api_version = 0;
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t queue_family = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    uint32_t min_image_count = 2;
    uint32_t image_count = 2;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    uint32_t subpass = 0;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    void (*check_vk_result)(VkResult) = nullptr;
};

// One RGBA8 texture that ImGui draws through its ImTextureID.
struct UiTexture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet descriptor_set = VK_NULL_HANDLE;
    int width = 0;
    int height = 0;
    bool uploaded = false;  // in shader-read layout
    void* id() const { return reinterpret_cast<void*>(descriptor_set); }
};

class UiRenderer {
public:
    UiRenderer() = default;
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;
    ~UiRenderer();

    // Makes the pipeline, the sampler and the font texture (its upload is recorded by the
    // next record_uploads). False after reporting through check_vk_result.
    bool init(const UiRendererInit& init);
    void shutdown();
    bool ready() const { return pipeline_ != VK_NULL_HANDLE; }

    // Makes a texture of width x height RGBA8 pixels; its upload waits for the next
    // record_uploads. Null on failure.
    UiTexture* create_texture(const uint8_t* rgba, int width, int height);
    // Frees the texture once no frame in flight can still use it.
    void destroy_texture(UiTexture* texture);
    // A texture of an image view made elsewhere (sampled in the shader-read layout): its
    // descriptor set, which is its ImTextureID; null on failure.
    VkDescriptorSet add_texture(VkImageView view);
    // Frees such a descriptor set; the caller makes sure no frame in flight still draws it.
    void remove_texture(VkDescriptorSet set);
    // Copies recorded by others into the interface frame before its render pass (interface
    // images): called by record_uploads with the frame slot whose earlier use has completed.
    std::function<void(VkCommandBuffer, uint32_t)> upload_hook;
    // Told when the device was idle (swapchain rebuilt): nothing recorded earlier is in flight.
    std::function<void()> idle_hook;
    // Uploads the font atlas again (after the fonts were rebuilt).
    bool rebuild_font_texture();

    // Records pending texture uploads into cmd (outside a render pass). frame_slot is the
    // swapchain image the command buffer draws, whose earlier use has completed.
    void record_uploads(VkCommandBuffer cmd, uint32_t frame_slot);
    // Records the draw lists into cmd inside the render pass.
    void render(ImDrawData* draw_data, VkCommandBuffer cmd, uint32_t frame_slot);
    // The swapchain was rebuilt (the device is idle): per-frame buffers follow the count.
    void set_image_count(uint32_t count);

private:
    struct FrameBuffers {
        VkBuffer vertex = VK_NULL_HANDLE;
        VkDeviceMemory vertex_memory = VK_NULL_HANDLE;
        VkDeviceSize vertex_size = 0;
        void* vertex_mapped = nullptr;
        VkBuffer index = VK_NULL_HANDLE;
        VkDeviceMemory index_memory = VK_NULL_HANDLE;
        VkDeviceSize index_size = 0;
        void* index_mapped = nullptr;
    };
    struct Staging {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        UiTexture* texture = nullptr;  // pending upload target
        int64_t frame_slot = -1;       // slot whose command buffer copied it; -1 while pending
    };
    struct Retired {
        UiTexture* texture = nullptr;
        std::vector<bool> waited;  // per frame slot: a later use of the slot has completed
    };

    bool check(VkResult r) const;
    bool make_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer& buffer, VkDeviceMemory& memory,
                     void** mapped);
    bool grow(VkDeviceSize wanted, VkBufferUsageFlags usage, VkBuffer& buffer, VkDeviceMemory& memory,
              VkDeviceSize& size, void*& mapped);
    void free_frame_buffers(FrameBuffers& f);
    void free_texture_now(UiTexture* t);
    void setup_render_state(ImDrawData* dd, VkCommandBuffer cmd, FrameBuffers& fb, int fb_width, int fb_height);

    UiRendererInit init_{};
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    UiTexture* font_ = nullptr;
    std::vector<FrameBuffers> frames_;
    std::vector<Staging> staging_;
    std::vector<Retired> retired_;
    std::vector<UiTexture*> textures_;
    VkDeviceSize non_coherent_atom_ = 1;
};

}  // namespace vh
