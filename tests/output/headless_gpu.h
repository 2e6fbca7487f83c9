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
    std::vector<std::string> messages;  // validation warnings and errors

    // False (with the reason) when no Vulkan device can be made here.
    bool init(std::string& reason);
    ~HeadlessGpu();

    uint32_t memory_type(uint32_t bits, VkMemoryPropertyFlags flags) const;
    VkCommandBuffer begin();
    void submit_and_wait(VkCommandBuffer cmd);
};

}  // namespace vh::test
