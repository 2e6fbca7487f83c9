#include "ui/images.h"

#include "output/ui_renderer.h"

namespace vh {

UiImages& UiImages::instance() {
    static UiImages images;
    return images;
}

void UiImages::init(VkPhysicalDevice physical_device, VkDevice device) {
    physical_device_ = physical_device;
    device_ = device;
}

void* UiImages::add(const std::string& name, const uint8_t* rgba, int width, int height) {
    if (!renderer_) return nullptr;
    UiTexture* texture = renderer_->create_texture(rgba, width, height);
    if (!texture) return nullptr;
    auto it = images_.find(name);
    if (it != images_.end()) {
        renderer_->destroy_texture(it->second);
        it->second = texture;
    } else {
        images_.emplace(name, texture);
    }
    return texture->id();
}

void* UiImages::find(const std::string& name) const {
    auto it = images_.find(name);
    return it == images_.end() ? nullptr : it->second->id();
}

void UiImages::destroy_all() {
    if (renderer_)
        for (auto& [name, texture] : images_) renderer_->destroy_texture(texture);
    images_.clear();
    renderer_ = nullptr;
    physical_device_ = VK_NULL_HANDLE;
    device_ = VK_NULL_HANDLE;
}

void UiImages::record_uploads(VkCommandBuffer) {}

void set_window_icon(GLFWwindow*) {}

}  // namespace vh
