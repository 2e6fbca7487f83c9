// The interface images: the window icons and the pictures the interface draws.
#pragma once

#include <volk.h>

struct GLFWwindow;

namespace vh {

class UiImages {
public:
    static UiImages& instance();

    // Stores the device the images are made on.
    void init(VkPhysicalDevice physical_device, VkDevice device);
    // Frees every image (before the interface renderer shuts down).
    void destroy_all();
    // Records the pending uploads before the interface render pass. The interface renderer
    // uploads its own textures; this build embeds no images, so nothing is pending.
    void record_uploads(VkCommandBuffer cmd);

    VkDevice device() const { return device_; }

private:
    VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
};

// Gives the window its icons. This build embeds no icon pictures, so the window keeps the
// desktop's default icon.
void set_window_icon(GLFWwindow* window);

}  // namespace vh
