// Composes one flattened frame on the GPU with the outputs' own layer shader: the frame's HAP
// textures go up still block-compressed, are drawn into a half-float target and come back as
// 32-bit float RGBA (premultiplied), ready for the HAP encoder.
#pragma once

#include "media/flatten/flatten_job.h"

#include <volk.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vh {

// The outputs' device and the queue flattening may use, with the mutex that guards it.
struct FlattenGpu {
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t queue_family = 0;
    VkQueue queue = VK_NULL_HANDLE;
    std::mutex* queue_mutex = nullptr;
};

// IEEE half to single, subnormals, infinities and NaN included.
float half_to_float(uint16_t half);

class OfflineCompositor {
public:
    // Layer caches at most: one descriptor set each.
    static constexpr uint32_t max_slots = 64;

    OfflineCompositor() = default;
    OfflineCompositor(const OfflineCompositor&) = delete;
    OfflineCompositor& operator=(const OfflineCompositor&) = delete;
    ~OfflineCompositor();

    bool init(const FlattenGpu& gpu, std::string& error);
    bool render(int32_t width, int32_t height, const std::vector<media::FlatGpuLayer>& layers,
                std::vector<float>& out, std::string& error);
    // Calls render on this compositor; must not outlive it.
    FlattenGpuHook hook();
    std::string device_name() const;
    bool is_software() const;
    bool ready() const { return ready_; }

    // Counts of objects made, so callers can see what was reused.
    struct Counts {
        int32_t targets = 0;
        int32_t layer_caches = 0;
        int32_t uploads = 0;
    };
    Counts counts() const { return counts_; }

    // Test seam: from now on every fence wait answers a timeout, as a GPU that hung would.
    void simulate_hung_fence() { hung_ = true; }

private:
    struct Texture {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkBuffer staging = VK_NULL_HANDLE;
        VkDeviceMemory staging_memory = VK_NULL_HANDLE;
        void* mapped = nullptr;
        uint64_t bytes = 0;
        uint32_t padded_width = 0;
        uint32_t padded_height = 0;
        bool never_written = true;
    };
    struct LayerCache {
        int32_t count = 0;
        uint8_t kind = 0;
        int32_t width = 0;
        int32_t height = 0;
        Texture textures[2];
        VkDescriptorSet set = VK_NULL_HANDLE;
        int32_t frame = -2;
        const void* sent = nullptr;
    };

    bool fail_init(const char* word, std::string& error);
    bool prepare_target(int32_t width, int32_t height, std::string& error);
    bool prepare_layer(const media::FlatGpuLayer& layer, std::string& error);
    void free_target();
    void free_layer(LayerCache& cache);
    void free_texture(Texture& texture);
    // The frame is finished, or the queue has gone idle: nothing submitted still uses our objects.
    bool gpu_done_with_objects();
    VkResult wait_fence();

    FlattenGpu gpu_;
    bool ready_ = false;
    bool in_flight_ = false;
    bool hung_ = false;
    VkShaderModule vertex_ = VK_NULL_HANDLE;
    VkShaderModule fragment_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    VkRenderPass render_pass_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    VkCommandBuffer cmd_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;

    int32_t target_width_ = 0;
    int32_t target_height_ = 0;
    VkImage target_ = VK_NULL_HANDLE;
    VkDeviceMemory target_memory_ = VK_NULL_HANDLE;
    VkImageView target_view_ = VK_NULL_HANDLE;
    VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
    VkBuffer readback_ = VK_NULL_HANDLE;
    VkDeviceMemory readback_memory_ = VK_NULL_HANDLE;
    void* readback_mapped_ = nullptr;
    bool readback_cached_ = false;
    bool readback_coherent_ = false;

    std::map<int32_t, LayerCache> layers_;
    std::vector<uint16_t> scratch_;
    Counts counts_;
};

}  // namespace vh
