// An offscreen R8G8B8A8 picture on the headless GPU that the interface renderer draws a frame
// into, read back for tests (and for the screenshots they leave).
#pragma once

#include "headless_gpu.h"

#include <cstdint>
#include <vector>

namespace vh {
class UiRenderer;
}

namespace vh::test {

struct Rgb {
    int r, g, b;
    int sum() const { return r + g + b; }
};

class UiRenderTarget {
public:
    UiRenderTarget(HeadlessGpu& gpu, uint32_t width, uint32_t height);
    ~UiRenderTarget();
    UiRenderTarget(const UiRenderTarget&) = delete;
    UiRenderTarget& operator=(const UiRenderTarget&) = delete;

    // Sets the interface renderer up to draw into this picture; a Vulkan error fails the test.
    bool init_renderer(UiRenderer& renderer) const;
    // Draws ImGui's current draw data with the renderer and reads the picture back.
    void draw(UiRenderer& renderer, uint32_t slot);
    Rgb at(float x, float y) const;

    HeadlessGpu& gpu_;
    uint32_t width;
    uint32_t height;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory image_memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkBuffer readback = VK_NULL_HANDLE;
    VkDeviceMemory readback_memory = VK_NULL_HANDLE;
    std::vector<uint8_t> pixels;  // width x height x 4, top row first
};

}  // namespace vh::test
