// The interface images: the window icons and the pictures the interface draws. Each image is
// a texture of the interface renderer, drawn with ImGui::Image through its ImTextureID.
#pragma once

#include <volk.h>

#include <cstdint>
#include <map>
#include <string>

struct GLFWwindow;

namespace vh {

class UiRenderer;
struct UiTexture;

class UiImages {
public:
    static UiImages& instance();

    // Stores the device the images are made on.
    void init(VkPhysicalDevice physical_device, VkDevice device);
    // The renderer that makes, uploads and frees the images' textures.
    void attach_renderer(UiRenderer* renderer) { renderer_ = renderer; }
    // Adds (or replaces) an RGBA8 image under a name; its ImTextureID, null on failure.
    void* add(const std::string& name, const uint8_t* rgba, int width, int height);
    // The ImTextureID of a named image, null when there is none.
    void* find(const std::string& name) const;
    // Frees every image (before the interface renderer shuts down).
    void destroy_all();
    // Records the pending uploads before the interface render pass. The interface renderer
    // records its textures' uploads itself, so nothing is left to do here.
    void record_uploads(VkCommandBuffer cmd);

    VkDevice device() const { return device_; }

private:
    VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    UiRenderer* renderer_ = nullptr;
    std::map<std::string, UiTexture*> images_;
};

// Gives the window its icons. This build embeds no icon pictures, so the window keeps the
// desktop's default icon.
void set_window_icon(GLFWwindow* window);

}  // namespace vh
