// Chooses how flattened pictures are rendered.
#pragma once

#include <volk.h>

#include <cstdint>
#include <mutex>

namespace vh {

class ShowController;

// The outputs' device and the queue flattening may use, with the mutex that guards it.
struct FlattenGpu {
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t queue_family = 0;
    VkQueue queue = VK_NULL_HANDLE;
    std::mutex* queue_mutex = nullptr;
};

// Makes the GPU compositor for flattening and starts its timing thread. This build has no
// GPU compositor: flattened pictures are rendered on the CPU.
void start_flatten_renderers(ShowController& controller, const FlattenGpu& gpu);

}  // namespace vh
