// A Vulkan device without a window for tests: lavapipe, with the validation layer when it is
// installed, and every validation message collected.
#pragma once

#include <volk.h>

#include <string>
#include <vector>

namespace vh::test {

struct HeadlessGpu {
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t queue_family = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkCommandPool command_pool = VK_NULL_HANDLE;
    bool validation = false;
    bool has_bc = false;  // BC1-BC7 textures enabled
    std::vector<std::string> messages;  // validation warnings and errors

    // False (with the reason) when no Vulkan device can be made here. The validation layer
    // is on whenever it is installed, unless a benchmark asks for it off.
    bool init(std::string& reason, bool want_validation = true);
    ~HeadlessGpu();

    uint32_t memory_type(uint32_t bits, VkMemoryPropertyFlags flags) const;
    VkCommandBuffer begin();
    void submit_and_wait(VkCommandBuffer cmd);
};

}  // namespace vh::test
