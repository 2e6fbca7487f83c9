#include "ui/images.h"

namespace vh {

UiImages& UiImages::instance() {
    static UiImages images;
    return images;
}

void UiImages::init(VkPhysicalDevice physical_device, VkDevice device) {
    physical_device_ = physical_device;
    device_ = device;
}

void UiImages::destroy_all() {
    physical_device_ = VK_NULL_HANDLE;
    device_ = VK_NULL_HANDLE;
}

void UiImages::record_uploads(VkCommandBuffer) {}

void set_window_icon(GLFWwindow*) {}

}  // namespace vh
