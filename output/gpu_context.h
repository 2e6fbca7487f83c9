// The one Vulkan context of the process: instance, chosen GPU, device, queues and the
// interface window's swapchain.
#pragma once

#include <volk.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct GLFWwindow;
struct ImDrawData;

namespace vh {

class UiRenderer;
struct UiRendererInit;

// One listed GPU.
struct GpuInfo {
    uint32_t index = 0;
    std::string name;
    uint32_t vendor_id = 0;
    uint32_t device_id = 0;
    uint32_t device_type = 0;
    uint32_t api_version = 0;
    uint32_t driver_version = 0;
    uint64_t device_memory = 0;  // sum of the device-local heaps
    bool can_present = false;
    int present_family = -1;
};

// One swapchain image with what draws into it.
struct UiFrame {
    VkCommandPool command_pool = VK_NULL_HANDLE;
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
};

struct UiFrameSemaphores {
    VkSemaphore image_acquired = VK_NULL_HANDLE;
    VkSemaphore render_complete = VK_NULL_HANDLE;
};

// The interface window's swapchain record.
struct UiWindow {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSurfaceFormatKHR surface_format{};
    VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    int width = 0;
    int height = 0;
    VkClearValue clear_value{};
    uint32_t image_count = 0;
    uint32_t frame_index = 0;
    uint32_t semaphore_index = 0;
    uint32_t semaphore_count = 0;
    std::vector<UiFrame> frames;
    std::vector<UiFrameSemaphores> semaphores;
};

class GpuContext {
public:
    GpuContext() = default;
    GpuContext(const GpuContext&) = delete;
    GpuContext& operator=(const GpuContext&) = delete;
    ~GpuContext();

    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT debug_messenger = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t queue_family = UINT32_MAX;
    VkQueue interface_queue = VK_NULL_HANDLE;
    VkQueue output_queue = VK_NULL_HANDLE;
    VkQueue flatten_queue = VK_NULL_HANDLE;
    bool queues_shared = true;
    bool has_flatten_queue = false;
    bool has_bc = false;
    std::mutex output_queue_mutex;
    std::mutex flatten_queue_mutex;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    uint32_t api_version = VK_MAKE_API_VERSION(0, 1, 1, 0);
    UiWindow window;
    bool ui_swapchain_made = false;
    uint32_t min_image_count = 2;
    bool swapchain_rebuild = false;
    std::vector<GpuInfo> gpus;
    std::vector<VkPhysicalDevice> physical_devices;
    int chosen_gpu = -1;
    bool failed = false;
    std::string failure_reason;

    // The interface's draw-list renderer, set by main once it is started; draw_ui_frame
    // records through it.
    UiRenderer* ui_renderer = nullptr;

    static bool check_loader();
    bool init_for_window(GLFWwindow* glfw_window, const std::vector<const char*>& required_extensions);
    bool create_instance(const std::vector<const char*>& required_extensions);
    bool list_gpus();
    bool create_device();
    bool create_descriptor_pool();
    bool create_ui_swapchain(int width, int height);
    void init_imgui(UiRendererInit& info) const;
    void resize_ui_swapchain(int width, int height);
    void draw_ui_frame(ImDrawData* draw_data, const float clear_colour[4]);

    static int gpu_from_env(int automatic_index, const std::string& value, std::string& message,
                            const std::vector<GpuInfo>& gpus);
    int gpu_from_env(int automatic_index, const std::string& value, std::string& message) const {
        return gpu_from_env(automatic_index, value, message, gpus);
    }
    static bool check(VkResult result, const char* call);
    void fail(const std::string& reason);
    void shutdown();

private:
    bool build_ui_window(int width, int height);
    void destroy_ui_frames();
};

// The automatic GPU choice: the best presentable GPU by type, then by device memory; -1
// when none can present.
int choose_gpu(const std::vector<GpuInfo>& gpus);

// The interface API version to ask for, from the loader's instance version.
uint32_t api_version_for_loader(uint32_t loader_version);

// VH_PRESENT_MODE: "fifo", "mailbox", "immediate" or "relaxed" (exact). Returns FIFO and
// sets `known` false for any other value.
VkPresentModeKHR present_mode_from_text(const std::string& value, bool& known);
std::string present_mode_name(VkPresentModeKHR mode);

// Takes both locks without deadlock against a holder of either: lock one, try the other,
// on failure release, yield and start again from the other.
void lock_both(std::mutex& a, std::mutex& b);

std::string vk_result_name(VkResult result);
bool has_instance_layer(const char* name);
std::string get_env(const char* name);
std::string gpu_vendor_name(uint32_t vendor_id);
std::string gpu_type_name(uint32_t device_type);
std::string vulkan_version_text(uint32_t version);
VKAPI_ATTR VkBool32 VKAPI_CALL on_vulkan_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                 VkDebugUtilsMessageTypeFlagsEXT types,
                                                 const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                 void* user);
void on_imgui_vk_result(VkResult result);

}  // namespace vh
