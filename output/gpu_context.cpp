/*
 * Brings up Vulkan for the interface window, draws that window's frames and takes it all down
 * again. check_loader comes first, because it loads the entry points through volk; init_for_window
 * then makes the instance, surface, device, descriptor pool and swapchain. After that,
 * resize_ui_swapchain and draw_ui_frame work together through swapchain_rebuild: drawing sets it
 * and a successful rebuild clears it. fail latches the first fatal error, which stops both. The
 * interface may share one queue with the outputs, and then takes output_queue_mutex to submit and
 * present.
 */
#include "output/gpu_context.h"

#include "app/log.h"
#include "output/ui_renderer.h"
#include "output/vk_helpers.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vh {

namespace {

void info(const std::string& text) { Log::get().info("Vulkan", text); }
void warn(const std::string& text) { Log::get().warn("Vulkan", text); }
void error(const std::string& text) { Log::get().error("Vulkan", text); }

int type_rank(uint32_t type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
    default: return 0;
    }
}

}  // namespace

// Codes outside the list are still reported by number: VK_ERROR_MEMORY_MAP_FAILED, which is -5,
// comes out as "VkResult -5".
std::string vk_result_name(VkResult result) {
    switch (static_cast<int>(result)) {
    case 0: return "VK_SUCCESS";
    case 1: return "VK_NOT_READY";
    case 2: return "VK_TIMEOUT";
    case 1000001003: return "VK_SUBOPTIMAL_KHR";
    case -1: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case -2: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case -3: return "VK_ERROR_INITIALIZATION_FAILED";
    case -4: return "VK_ERROR_DEVICE_LOST";
    case -6: return "VK_ERROR_LAYER_NOT_PRESENT";
    case -7: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case -9: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case -1000000000: return "VK_ERROR_SURFACE_LOST_KHR";
    case -1000001004: return "VK_ERROR_OUT_OF_DATE_KHR";
    default: return "VkResult " + std::to_string(static_cast<int>(result));
    }
}

std::string gpu_vendor_name(uint32_t vendor_id) {
    switch (vendor_id) {
    case 0x1002:
    case 0x1022: return "AMD";
    case 0x1010: return "Imagination";
    case 0x106B: return "Apple";
    case 0x10DE: return "NVIDIA";
    case 0x13B5: return "ARM";
    case 0x5143: return "Qualcomm";
    case 0x8086: return "Intel";
    case 0x10005: return "Mesa";
    default: return "Unknown vendor";
    }
}

std::string gpu_type_name(uint32_t device_type) {
    switch (device_type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return "integrated";
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return "discrete";
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return "virtual";
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return "software (CPU)";
    default: return "other";
    }
}

// Unpacks Vulkan's version number: 7 bits of major from bit 22, 10 of minor from bit 12 and 12 of
// patch. 4206842 is (1 << 22) + (3 << 12) + 250 and gives "1.3.250". The mask on the major drops
// the variant in the top three bits. Vendors may pack driver versions differently, so this suits
// API versions.
std::string vulkan_version_text(uint32_t version) {
    return std::to_string((version >> 22) & 0x7Fu) + "." + std::to_string((version >> 12) & 0x3FFu) +
           "." + std::to_string(version & 0xFFFu);
}

std::string get_env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool has_instance_layer(const char* name) {
    uint32_t count = 0;
    // The first call asks for the count and the second fills the array. A list that grew in
    // between gives VK_INCOMPLETE, a positive code, so the second test rejects negative results
    // alone and the search uses what did arrive.
    if (vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) return false;
    std::vector<VkLayerProperties> layers(count);
    if (vkEnumerateInstanceLayerProperties(&count, layers.data()) < 0) return false;
    layers.resize(count);
    for (const auto& l : layers)
        if (std::strcmp(l.layerName, name) == 0) return true;
    return false;
}

// The validation layer calls this from inside the Vulkan call it reports on, on the thread that
// made that call. Severities below warning are dropped, and create_instance does not ask for them
// either.
VKAPI_ATTR VkBool32 VKAPI_CALL on_vulkan_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                 VkDebugUtilsMessageTypeFlagsEXT,
                                                 const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    std::string text = (data && data->pMessage) ? data->pMessage : "(no message)";
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
        Log::get().error("Validation", text);
    else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
        Log::get().warn("Validation", text);
    // VK_TRUE would ask the layer to abort the call that triggered the message.
    return VK_FALSE;
}

// init_imgui gives this to the interface renderer as its result callback. Vulkan's errors are
// negative and its status codes positive, so VK_ERROR_DEVICE_LOST (-4) is logged as an error and
// VK_SUBOPTIMAL_KHR as a warning. It does not set failed, so drawing goes on.
void on_imgui_vk_result(VkResult result) {
    if (result == VK_SUCCESS) return;
    std::string text = "ImGui backend: " + vk_result_name(result);
    if (result < 0)
        error(text);
    else
        warn(text);
}

uint32_t api_version_for_loader(uint32_t loader_version) {
    if (loader_version >= VK_MAKE_API_VERSION(0, 1, 3, 0)) return VK_MAKE_API_VERSION(0, 1, 3, 0);
    if (loader_version >= VK_MAKE_API_VERSION(0, 1, 2, 0)) return VK_MAKE_API_VERSION(0, 1, 2, 0);
    return VK_MAKE_API_VERSION(0, 1, 1, 0);
}

// Keeps the best device seen so far. Type decides first and device memory breaks ties, so a
// discrete GPU with 4 GB beats an integrated one with 16 GB. Equal type and memory keep the
// earlier index. Returns -1 when no device can present to the window.
int choose_gpu(const std::vector<GpuInfo>& gpus) {
    int best = -1;
    for (size_t i = 0; i < gpus.size(); ++i) {
        const GpuInfo& g = gpus[i];
        if (!g.can_present) continue;
        if (best < 0) {
            best = static_cast<int>(i);
            continue;
        }
        const GpuInfo& b = gpus[static_cast<size_t>(best)];
        int rg = type_rank(g.device_type), rb = type_rank(b.device_type);
        if (rg > rb || (rg == rb && g.device_memory > b.device_memory)) best = static_cast<int>(i);
    }
    return best;
}

// The match is exact, so "FIFO" in capitals is unknown. The fallback is FIFO because Vulkan
// requires surfaces to support it; known tells the caller whether to warn.
VkPresentModeKHR present_mode_from_text(const std::string& value, bool& known) {
    known = true;
    if (value == "fifo") return VK_PRESENT_MODE_FIFO_KHR;
    if (value == "mailbox") return VK_PRESENT_MODE_MAILBOX_KHR;
    if (value == "immediate") return VK_PRESENT_MODE_IMMEDIATE_KHR;
    if (value == "relaxed") return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    known = false;
    return VK_PRESENT_MODE_FIFO_KHR;
}

std::string present_mode_name(VkPresentModeKHR mode) {
    switch (mode) {
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return "immediate";
    case VK_PRESENT_MODE_MAILBOX_KHR: return "mailbox";
    case VK_PRESENT_MODE_FIFO_KHR: return "fifo";
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return "fifo relaxed";
    default: return "other";
    }
}

// Takes both mutexes without waiting for one while holding the other, so it cannot deadlock with a
// thread that takes them in the opposite order. After a failed try it lets go of the first, yields
// and swaps, so the next blocking lock waits for the mutex that was busy. Returns with both held,
// and the caller must unlock them.
void lock_both(std::mutex& a, std::mutex& b) {
    std::mutex* first = &a;
    std::mutex* second = &b;
    for (;;) {
        first->lock();
        if (second->try_lock()) return;
        first->unlock();
        std::this_thread::yield();
        std::swap(first, second);
    }
}

GpuContext::~GpuContext() { shutdown(); }

bool GpuContext::check_loader() {
    // volk loads the Vulkan library at run time. Its function pointers are null until this
    // succeeds, so no vk function may be called earlier.
    if (volkInitialize() != VK_SUCCESS) {
        error("No Vulkan loader found on this machine. Install or update the graphics driver "
              "(NVIDIA, AMD or Intel); Vulkan comes with it.");
        return false;
    }
    uint32_t version = volkGetInstanceVersion();
    if (version == 0) version = VK_MAKE_API_VERSION(0, 1, 0, 0);
    info("Vulkan loader found, instance version " + vulkan_version_text(version) + ".");
    // GLFW 3.3 opens the same system loader (libvulkan.so.1) itself.
    return true;
}

// Success means VK_SUCCESS alone. Positive status codes such as VK_INCOMPLETE are also logged and
// return false, so a call where those are acceptable should not go through here. It leaves failed
// alone; the caller decides whether the error is final.
bool GpuContext::check(VkResult result, const char* call) {
    if (result == VK_SUCCESS) return true;
    error(std::string(call) + " failed: " + vk_result_name(result));
    return false;
}

// Keeps the first failure; later ones neither replace failure_reason nor reach the log from here.
// shutdown does not clear failed, so resize_ui_swapchain and draw_ui_frame do nothing once it is
// set.
void GpuContext::fail(const std::string& reason) {
    if (failed) return;
    failed = true;
    failure_reason = reason;
    error(reason);
}

// The order matters: the surface needs the instance, list_gpus tests devices against the surface,
// and the device is made on the GPU chosen there. On false, whatever was already made stays in the
// members until shutdown releases it.
bool GpuContext::init_for_window(GLFWwindow* glfw_window, const std::vector<const char*>& required_extensions) {
    if (!create_instance(required_extensions)) return false;
    if (!check(glfwCreateWindowSurface(instance, glfw_window, nullptr, &surface), "glfwCreateWindowSurface")) {
        error("Could not create a Vulkan surface for the window.");
        surface = VK_NULL_HANDLE;
        return false;
    }
    if (!list_gpus()) return false;
    if (!create_device()) return false;
    if (!create_descriptor_pool()) return false;
    int w = 0, h = 0;
    glfwGetFramebufferSize(glfw_window, &w, &h);
    return create_ui_swapchain(w, h);
}

bool GpuContext::create_instance(const std::vector<const char*>& required_extensions) {
    uint32_t loader_version = volkGetInstanceVersion();
    api_version = api_version_for_loader(loader_version);

    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> offered(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, offered.data());
    offered.resize(count);
    auto is_offered = [&](const char* name) {
        return std::any_of(offered.begin(), offered.end(),
                           [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
    };

    std::vector<const char*> extensions(required_extensions.begin(), required_extensions.end());
    VkInstanceCreateFlags flags = 0;
    // Where this extension exists, the loader hides drivers that do not fully conform to Vulkan,
    // such as those layered over Metal, unless both the extension and its flag are given.
    if (is_offered("VK_KHR_portability_enumeration")) {
        extensions.push_back("VK_KHR_portability_enumeration");
        flags |= 0x00000001;  // VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR
    }

    bool validation = false;
    std::vector<const char*> layers;
    // Validation is opt-in and needs both the layer and the debug extension. Asking for a missing
    // one would make vkCreateInstance fail, so that case costs a warning here and not the whole
    // start.
    if (get_env("VH_VULKAN_VALIDATION") == "1") {
        if (has_instance_layer("VK_LAYER_KHRONOS_validation") && is_offered(VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
            layers.push_back("VK_LAYER_KHRONOS_validation");
            extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
            validation = true;
        } else {
            warn("VH_VULKAN_VALIDATION=1 but the Khronos validation layer is not installed; continuing "
                 "without it.");
        }
    }

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "vanehost";
    app.applicationVersion = VK_MAKE_API_VERSION(0, 0, 1, 0);
    app.pEngineName = "vanehost";
    app.engineVersion = VK_MAKE_API_VERSION(0, 0, 1, 0);
    app.apiVersion = api_version;

    VkInstanceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ci.flags = flags;
    ci.pApplicationInfo = &app;
    ci.enabledLayerCount = static_cast<uint32_t>(layers.size());
    ci.ppEnabledLayerNames = layers.data();
    ci.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    ci.ppEnabledExtensionNames = extensions.data();
    if (!check(vkCreateInstance(&ci, nullptr, &instance), "vkCreateInstance")) {
        instance = VK_NULL_HANDLE;
        return false;
    }
    volkLoadInstance(instance);
    info("Instance created (API " + vulkan_version_text(api_version) + ", " + std::to_string(extensions.size()) +
         " extensions" + (validation ? ", validation on" : "") + ").");

    if (validation) {
        VkDebugUtilsMessengerCreateInfoEXT mi{};
        mi.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
        mi.messageSeverity =
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
        mi.pfnUserCallback = on_vulkan_message;
        if (!check(vkCreateDebugUtilsMessengerEXT(instance, &mi, nullptr, &debug_messenger),
                   "vkCreateDebugUtilsMessengerEXT"))
            debug_messenger = VK_NULL_HANDLE;
    }
    return true;
}

// Fills gpus and physical_devices in step, so an index into one is valid for the other; VH_GPU and
// chosen_gpu use that same index. Then it picks a device and records its queue family. The surface
// must exist already, or no device counts as able to present.
bool GpuContext::list_gpus() {
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    physical_devices.assign(count, VK_NULL_HANDLE);
    if (count) vkEnumeratePhysicalDevices(instance, &count, physical_devices.data());
    physical_devices.resize(count);
    gpus.clear();
    if (physical_devices.empty()) {
        error("Vulkan is installed but reports no GPUs. Update the graphics driver.");
        return false;
    }
    for (uint32_t i = 0; i < physical_devices.size(); ++i) {
        VkPhysicalDevice pd = physical_devices[i];
        VkPhysicalDeviceProperties props{};
        vkGetPhysicalDeviceProperties(pd, &props);
        VkPhysicalDeviceMemoryProperties mem{};
        vkGetPhysicalDeviceMemoryProperties(pd, &mem);
        GpuInfo g;
        g.index = i;
        g.name = props.deviceName;
        g.vendor_id = props.vendorID;
        g.device_id = props.deviceID;
        g.device_type = props.deviceType;
        g.api_version = props.apiVersion;
        g.driver_version = props.driverVersion;
        for (uint32_t h = 0; h < mem.memoryHeapCount; ++h)
            if (mem.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) g.device_memory += mem.memoryHeaps[h].size;

        uint32_t ext_count = 0;
        vkEnumerateDeviceExtensionProperties(pd, nullptr, &ext_count, nullptr);
        std::vector<VkExtensionProperties> exts(ext_count);
        vkEnumerateDeviceExtensionProperties(pd, nullptr, &ext_count, exts.data());
        exts.resize(ext_count);
        bool has_swapchain = std::any_of(exts.begin(), exts.end(), [](const VkExtensionProperties& e) {
            return std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0;
        });
        if (has_swapchain && surface != VK_NULL_HANDLE) {
            uint32_t fam_count = 0;
            vkGetPhysicalDeviceQueueFamilyProperties(pd, &fam_count, nullptr);
            std::vector<VkQueueFamilyProperties> fams(fam_count);
            vkGetPhysicalDeviceQueueFamilyProperties(pd, &fam_count, fams.data());
            // Takes the first family that can both draw and present, so one family serves for all
            // queues and swapchain images need no ownership transfers. A device that offers the
            // two abilities only in separate families is left out.
            for (uint32_t f = 0; f < fam_count; ++f) {
                VkBool32 supported = VK_FALSE;
                if (!(fams[f].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
                if (vkGetPhysicalDeviceSurfaceSupportKHR(pd, f, surface, &supported) == VK_SUCCESS && supported) {
                    g.can_present = true;
                    g.present_family = static_cast<int>(f);
                    break;
                }
            }
        }
        info("GPU " + std::to_string(i) + ": " + g.name + " - " + gpu_vendor_name(g.vendor_id) + ", " +
             gpu_type_name(g.device_type) + ", " + std::to_string(g.device_memory / 1048576) +
             " MB device memory, Vulkan " + vulkan_version_text(g.api_version) +
             (g.can_present ? "" : ", cannot present to this window"));
        gpus.push_back(g);
    }

    std::string message;
    // The message is filled for an accepted VH_GPU as well as a refused one, so either way the
    // override shows in the log.
    int index = gpu_from_env(choose_gpu(gpus), get_env("VH_GPU"), message);
    if (!message.empty()) warn(message);
    if (index < 0) {
        error("No GPU can draw to this window. Update the graphics driver, or check the display is connected to "
              "the GPU.");
        return false;
    }
    chosen_gpu = index;
    physical_device = physical_devices[static_cast<size_t>(index)];
    // Both ways of choosing return a device with can_present set, and present_family is filled in
    // together with that flag, so the cast gets a real family index.
    queue_family = static_cast<uint32_t>(gpus[static_cast<size_t>(index)].present_family);
    info("Using GPU " + std::to_string(index) + ": " + gpus[static_cast<size_t>(index)].name + ".");
    return true;
}

// Turns the VH_GPU text into an index, or returns automatic_index, which may be -1, when the text
// is unusable. With two presentable GPUs, "1" selects the second, while "2", "-1", "1x" and "abc"
// fall back with a message. Leading spaces and a plus sign pass, because strtol accepts them. An
// empty value falls back silently.
int GpuContext::gpu_from_env(int automatic_index, const std::string& value, std::string& message,
                             const std::vector<GpuInfo>& gpus) {
    message.clear();
    if (value.empty()) return automatic_index;
    const char* begin = value.c_str();
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so a value left by
    // an earlier call has to be wiped first.
    errno = 0;
    long index = std::strtol(begin, &end, 10);
    // strtol's own rule: at least one digit read, nothing after the number.
    bool digits = false;
    for (const char* p = begin; p < end; ++p)
        if (*p >= '0' && *p <= '9') digits = true;
    if (!digits || *end != '\0' || errno == ERANGE || index < 0 || index >= static_cast<long>(gpus.size())) {
        message = "VH_GPU=" + value + " is not a listed GPU index; using automatic choice.";
        return automatic_index;
    }
    const GpuInfo& g = gpus[static_cast<size_t>(index)];
    if (!g.can_present) {
        message = "VH_GPU=" + value + " (" + g.name + ") cannot present to the window; using automatic choice.";
        return automatic_index;
    }
    message = "VH_GPU=" + value + " selects " + g.name + ".";
    return static_cast<int>(index);
}

bool GpuContext::create_device() {
    uint32_t fam_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &fam_count, nullptr);
    std::vector<VkQueueFamilyProperties> fams(fam_count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &fam_count, fams.data());
    // A family with 16 queues gives 3, and one with a single queue gives 1. Asking for more than
    // the family has is invalid, and more than 3 would read past the end of priorities.
    uint32_t q = std::min<uint32_t>(fams[queue_family].queueCount, 3);
    float priorities[3] = {1.0f, 1.0f, 1.0f};
    VkDeviceQueueCreateInfo qi{};
    qi.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    qi.queueFamilyIndex = queue_family;
    qi.queueCount = q;
    qi.pQueuePriorities = priorities;

    VkPhysicalDeviceFeatures supported{};
    vkGetPhysicalDeviceFeatures(physical_device, &supported);
    VkPhysicalDeviceFeatures wanted{};
    // Enabling a feature the device lacks makes vkCreateDevice fail, so the supported flag is
    // copied across. Without BC the device is still made, and has_bc records the lack.
    wanted.textureCompressionBC = supported.textureCompressionBC;
    has_bc = supported.textureCompressionBC == VK_TRUE;
    if (!has_bc) error("This GPU has no BC texture compression: HAP video cannot be shown on it.");

    const char* ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo di{};
    di.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    di.queueCreateInfoCount = 1;
    di.pQueueCreateInfos = &qi;
    di.enabledExtensionCount = 1;
    di.ppEnabledExtensionNames = &ext;
    di.pEnabledFeatures = &wanted;
    if (!check(vkCreateDevice(physical_device, &di, nullptr, &device), "vkCreateDevice")) {
        device = VK_NULL_HANDLE;
        return false;
    }
    // Points volk's global device functions straight at this device's driver, skipping the
    // loader's dispatch. Calls through them are then valid for this device alone, so a second
    // VkDevice could not use them.
    volkLoadDevice(device);

    vkGetDeviceQueue(device, queue_family, 0, &interface_queue);
    // Two threads must not use a VkQueue at once. With one queue, all three names hold the same
    // handle and queues_shared makes the interface lock output_queue_mutex around its submits.
    // With two, outputs and flattening share the second. With three, each use has its own.
    if (q < 2) {
        output_queue = flatten_queue = interface_queue;
        queues_shared = true;
        has_flatten_queue = false;
    } else if (q == 2) {
        vkGetDeviceQueue(device, queue_family, 1, &output_queue);
        flatten_queue = output_queue;
        queues_shared = false;
        has_flatten_queue = false;
    } else {
        vkGetDeviceQueue(device, queue_family, 1, &output_queue);
        vkGetDeviceQueue(device, queue_family, 2, &flatten_queue);
        queues_shared = false;
        has_flatten_queue = true;
    }
    info("Device created (queue family " + std::to_string(queue_family) + ", " +
         (queues_shared ? "one queue shared by interface and outputs" : "separate queues for interface and outputs") +
         (has_flatten_queue ? ", a third for flattening" : "") + ").");
    return true;
}

bool GpuContext::create_descriptor_pool() {
    // Our interface renderer binds combined image samplers: one set per texture.
    const VkResult r =
        vk::make_descriptor_pool(device, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1034, 1034, true, descriptor_pool);
    if (r != VK_SUCCESS) {
        // Appended, not `std::string(...) + ...`: GCC 12 reads that as a copy past the end.
        std::string text = "vkCreateDescriptorPool failed: ";
        text += vk_result_name(r);
        error(text);
        return false;
    }
    return true;
}

bool GpuContext::create_ui_swapchain(int width, int height) {
    window.surface = surface;
    // Format: the first offered of the preferred list, in the sRGB non-linear colour space.
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &count, formats.data());
    formats.resize(count);
    const VkFormat preferred[] = {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8_UNORM,
                                  VK_FORMAT_R8G8B8_UNORM};
    bool found = false;
    // A lone VK_FORMAT_UNDEFINED entry means the surface takes any format, so the first preference
    // is used as it is.
    if (formats.size() == 1 && formats[0].format == VK_FORMAT_UNDEFINED) {
        window.surface_format = {preferred[0], VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
        found = true;
    }
    // Preference order beats the surface's own order: a surface listing RGBA before BGRA still
    // gets BGRA. The preferred formats are UNORM, so colours are stored as the shader writes them,
    // without an sRGB conversion.
    for (VkFormat f : preferred) {
        if (found) break;
        for (const auto& sf : formats) {
            if (sf.format == f && sf.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
                window.surface_format = sf;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        if (formats.empty()) {
            error("The window offers no surface formats.");
            return false;
        }
        window.surface_format = formats[0];
    }
    // not_now counts as a failure here, because at the start there is no old swapchain to go on
    // with.
    if (build_ui_window(width, height) != Build::made) {
        error("Could not make the interface swapchain for a window of " + std::to_string(width) + "x" +
              std::to_string(height) + ".");
        return false;
    }
    ui_swapchain_made = true;
    info("UI swapchain " + std::to_string(window.width) + "x" + std::to_string(window.height) + ", " +
         std::to_string(window.image_count) + " images, format " +
         std::to_string(static_cast<int>(window.surface_format.format)) + ".");
    return true;
}

// Releases what is kept per image and the semaphore sets, and sets both counts to 0. The GPU must
// have finished with all of it, so build_ui_window and shutdown wait for the device first. The
// images belong to the swapchain, which stays, as does the render pass.
void GpuContext::destroy_ui_frames() {
    for (auto& f : window.frames) {
        vk::destroy(device, f.framebuffer, f.view, f.fence);
        if (f.command_buffer) vkFreeCommandBuffers(device, f.command_pool, 1, &f.command_buffer);
        vk::destroy(device, f.command_pool);
    }
    window.frames.clear();
    for (auto& s : window.semaphores) vk::destroy(device, s.image_acquired, s.render_complete);
    window.semaphores.clear();
    window.image_count = 0;
    window.semaphore_count = 0;
}

// Makes or remakes the swapchain, its image views, framebuffers, per-image command buffers,
// fences and semaphores. The caller makes sure nothing of the old one is still in use.
GpuContext::Build GpuContext::build_ui_window(int width, int height) {
    // The surface may already be smaller than the size asked for, down to nothing while the
    // window is being minimised: then keep the old swapchain and try again next turn.
    VkSurfaceCapabilitiesKHR caps{};
    if (!check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device, surface, &caps),
               "vkGetPhysicalDeviceSurfaceCapabilitiesKHR"))
        return Build::failed;
    // A surface can demand more images than min_image_count and can also set a ceiling, where a
    // maxImageCount of 0 means none. Wanting 2 on a surface that allows 3 to 8 gives 3. The driver
    // may still make more, so the real count is read back below.
    uint32_t images = std::max(min_image_count, caps.minImageCount);
    if (caps.maxImageCount != 0) images = std::min(images, caps.maxImageCount);
    VkExtent2D extent;
    // All bits set means the surface takes its size from the swapchain, as on Wayland, so the size
    // asked for is clamped to the limits. Otherwise the surface's own size is used, and width and
    // height are ignored.
    if (caps.currentExtent.width == 0xFFFFFFFFu) {
        extent.width = static_cast<uint32_t>(std::max(width, 1));
        extent.height = static_cast<uint32_t>(std::max(height, 1));
        extent.width = std::clamp(extent.width, caps.minImageExtent.width, caps.maxImageExtent.width);
        extent.height = std::clamp(extent.height, caps.minImageExtent.height, caps.maxImageExtent.height);
    } else {
        extent = caps.currentExtent;
    }
    if (extent.width == 0 || extent.height == 0) return Build::not_now;

    // Frames already submitted may still use the framebuffers, command buffers and semaphores
    // destroyed next. This comes after the early returns, so a minimised window costs no wait and
    // keeps its old frames.
    vkDeviceWaitIdle(device);
    destroy_ui_frames();

    // Present mode: FIFO unless VH_PRESENT_MODE names another one the surface offers.
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    std::string wanted = get_env("VH_PRESENT_MODE");
    if (!wanted.empty()) {
        bool known = false;
        VkPresentModeKHR m = present_mode_from_text(wanted, known);
        if (!known) {
            warn("VH_PRESENT_MODE=" + wanted + " is not a present mode (fifo, mailbox, immediate, relaxed).");
        } else {
            uint32_t n = 0;
            vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &n, nullptr);
            std::vector<VkPresentModeKHR> modes(n);
            vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &n, modes.data());
            modes.resize(n);
            if (std::find(modes.begin(), modes.end(), m) != modes.end())
                mode = m;
            else
                warn("The interface window does not offer the " + wanted + " present mode; using " +
                     present_mode_name(VK_PRESENT_MODE_FIFO_KHR) + ".");
        }
    }
    window.present_mode = mode;


    // Passing the old swapchain lets the driver reuse its resources. Vulkan retires it even when
    // the new one cannot be made, so it is destroyed in both cases. A failure leaves a null
    // swapchain, which draw_ui_frame checks for.
    VkSwapchainKHR old = window.swapchain;
    VkSwapchainCreateInfoKHR si{};
    si.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    si.surface = surface;
    si.minImageCount = images;
    si.imageFormat = window.surface_format.format;
    si.imageColorSpace = window.surface_format.colorSpace;
    si.imageExtent = extent;
    si.imageArrayLayers = 1;
    si.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    si.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    si.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                          ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                          : caps.currentTransform;
    si.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // An unsupported alpha mode is invalid, so without opaque the first supported of inherit,
    // pre-multiplied and post-multiplied is taken.
    if (!(caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)) {
        for (VkCompositeAlphaFlagBitsKHR a : {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                                              VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
            if (caps.supportedCompositeAlpha & a) {
                si.compositeAlpha = a;
                break;
            }
    }
    si.presentMode = mode;
    si.clipped = VK_TRUE;
    si.oldSwapchain = old;
    VkSwapchainKHR made = VK_NULL_HANDLE;
    bool ok = check(vkCreateSwapchainKHR(device, &si, nullptr, &made), "vkCreateSwapchainKHR");
    if (old) vkDestroySwapchainKHR(device, old, nullptr);
    window.swapchain = ok ? made : VK_NULL_HANDLE;
    if (!ok) return Build::failed;
    window.width = static_cast<int>(extent.width);
    window.height = static_cast<int>(extent.height);

    // Made once and kept across rebuilds: it depends on the format, which stays as
    // create_ui_swapchain chose it, and not on the size or image count. init_imgui hands it to the
    // renderer, so the handle has to stay valid.
    if (!window.render_pass) {
        // The submit in draw_ui_frame waits for the acquired image at the colour output stage.
        // This dependency holds the render pass's first layout change back to that same stage;
        // without it the change could touch the image before it was acquired.
        VkSubpassDependency dep{};
        dep.srcSubpass = VK_SUBPASS_EXTERNAL;
        dep.dstSubpass = 0;
        dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep.srcAccessMask = 0;
        dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        if (!check(vk::create_colour_pass(device, window.surface_format.format, VK_ATTACHMENT_LOAD_OP_CLEAR,
                                          VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, {&dep, 1}, &window.render_pass),
                   "vkCreateRenderPass"))
            return Build::failed;
    }

    uint32_t n = 0;
    vkGetSwapchainImagesKHR(device, window.swapchain, &n, nullptr);
    std::vector<VkImage> swap_images(n);
    vkGetSwapchainImagesKHR(device, window.swapchain, &n, swap_images.data());
    window.image_count = n;
    window.frames.assign(n, UiFrame{});
    // One more acquire semaphore set than images, so a set is never reused while its
    // acquire may still be pending.
    window.semaphore_count = n + 1;
    window.semaphores.assign(window.semaphore_count, UiFrameSemaphores{});
    window.frame_index = 0;
    window.semaphore_index = 0;

    for (uint32_t i = 0; i < n; ++i) {
        UiFrame& f = window.frames[i];
        f.image = swap_images[i];
        if (!check(vk::make_view(device, f.image, window.surface_format.format, VK_IMAGE_ASPECT_COLOR_BIT, f.view),
                   "vkCreateImageView"))
            return Build::failed;
        if (!check(vk::make_framebuffer(device, window.render_pass, {&f.view, 1}, extent.width, extent.height,
                                        f.framebuffer),
                   "vkCreateFramebuffer"))
            return Build::failed;
        const VkResult made_cmd = vk::make_command_buffer(device, queue_family, 0, f.command_pool, f.command_buffer);
        if (!check(made_cmd, f.command_pool ? "vkAllocateCommandBuffers" : "vkCreateCommandPool")) return Build::failed;
        // The fence has to start signalled: draw_ui_frame waits on it without a time limit before
        // this image's first submission, when nothing else would signal it.
        if (!check(vk::make_fence(device, true, f.fence), "vkCreateFence")) return Build::failed;
    }
    for (auto& s : window.semaphores) {
        VkSemaphoreCreateInfo se{};
        se.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
        if (!check(vkCreateSemaphore(device, &se, nullptr, &s.image_acquired), "vkCreateSemaphore")) return Build::failed;
        if (!check(vkCreateSemaphore(device, &se, nullptr, &s.render_complete), "vkCreateSemaphore")) return Build::failed;
    }
    return Build::made;
}

// Copies handles and counts as they stand, so it must run after create_ui_swapchain has made the
// render pass. The image count can change later, and resize_ui_swapchain then passes the new one
// on.
void GpuContext::init_imgui(UiRendererInit& init) const {
    init = UiRendererInit{};
    init.api_version = api_version;
    init.instance = instance;
    init.physical_device = physical_device;
    init.device = device;
    init.queue_family = queue_family;
    init.queue = interface_queue;
    init.descriptor_pool = descriptor_pool;
    init.min_image_count = min_image_count;
    init.image_count = window.image_count;
    init.render_pass = window.render_pass;
    init.subpass = 0;
    init.samples = VK_SAMPLE_COUNT_1_BIT;
    init.check_vk_result = on_imgui_vk_result;
}

// Does nothing unless the size differs or a frame has set swapchain_rebuild. A zero size, as a
// minimised window reports, is skipped and leaves the flag set for a later call.
void GpuContext::resize_ui_swapchain(int width, int height) {
    if (failed || width <= 0 || height <= 0) return;
    if (!swapchain_rebuild && width == window.width && height == window.height) return;
    Build built;
    {
        std::lock_guard<std::mutex> lock(output_queue_mutex);
        built = build_ui_window(width, height);
    }
    if (built == Build::not_now) return;  // swapchain_rebuild stays set
    if (built == Build::failed) {
        fail("Rebuilding the interface swapchain failed.");
        return;
    }
    if (ui_renderer) ui_renderer->set_image_count(window.image_count);
    window.frame_index = 0;
    swapchain_rebuild = false;
}

// Draws one frame: acquires an image, waits until its last use is over, records, submits and
// presents. An out-of-date or suboptimal swapchain sets swapchain_rebuild and is left to
// resize_ui_swapchain; other errors from acquiring, waiting, submitting or presenting go to fail.
void GpuContext::draw_ui_frame(ImDrawData* draw_data, const float clear_colour[4]) {
    if (failed || !window.swapchain) return;
    std::memcpy(window.clear_value.color.float32, clear_colour, 4 * sizeof(float));
    // Semaphores go round by their own index, because one must be handed to the acquire before the
    // image index is known. Fences and command buffers go by image instead.
    UiFrameSemaphores& sem = window.semaphores[window.semaphore_index];

    uint32_t image = 0;
    VkResult r = vkAcquireNextImageKHR(device, window.swapchain, UINT64_MAX, sem.image_acquired, VK_NULL_HANDLE,
                                       &image);
    // Suboptimal still delivers an image and signals the semaphore, so the frame goes on to a
    // submit that consumes the signal. Out of date delivers nothing, so returning leaves the
    // semaphore and the fences untouched for the next try.
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) swapchain_rebuild = true;
    if (r == VK_ERROR_OUT_OF_DATE_KHR) return;
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
        fail("Acquiring a window image failed: " + vk_result_name(r));
        return;
    }
    window.frame_index = image;
    UiFrame& f = window.frames[image];
    // The fence tells when the GPU is done with this image's previous commands, so the pool may be
    // reset only after the wait. The fence itself is reset after the out-of-date return, because a
    // reset fence without a submission would block the next wait forever.
    if (!check(vkWaitForFences(device, 1, &f.fence, VK_TRUE, UINT64_MAX), "vkWaitForFences") ||
        !check(vkResetFences(device, 1, &f.fence), "vkResetFences") ||
        !check(vkResetCommandPool(device, f.command_pool, 0), "vkResetCommandPool")) {
        fail("The GPU stopped responding while drawing the interface.");
        return;
    }

    vk::begin_one_time(f.command_buffer);
    // Texture uploads go before the render pass.
    if (ui_renderer) ui_renderer->record_uploads(f.command_buffer, image);
    vk::begin_pass(f.command_buffer, window.render_pass, f.framebuffer, static_cast<uint32_t>(window.width),
                   static_cast<uint32_t>(window.height), {&window.clear_value, 1});
    if (ui_renderer && draw_data) {
        std::unique_lock<std::mutex> lock(output_queue_mutex, std::defer_lock);
        if (queues_shared) lock.lock();
        ui_renderer->render(draw_data, f.command_buffer, image);
    }
    vkCmdEndRenderPass(f.command_buffer);
    vkEndCommandBuffer(f.command_buffer);

    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &sem.image_acquired;
    si.pWaitDstStageMask = &wait_stage;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &f.command_buffer;
    si.signalSemaphoreCount = 1;
    si.pSignalSemaphores = &sem.render_complete;
    {
        // The lock is needed when the interface queue is also the output queue, and is held just
        // for the call.
        std::unique_lock<std::mutex> lock(output_queue_mutex, std::defer_lock);
        if (queues_shared) lock.lock();
        r = vkQueueSubmit(interface_queue, 1, &si, f.fence);
    }
    if (r != VK_SUCCESS) {
        fail("Submitting interface drawing failed: " + vk_result_name(r));
        return;
    }
    if (swapchain_rebuild) {
        // Not presented: the rebuild waits for the device, so the semaphore is not reused.
        window.semaphore_index = (window.semaphore_index + 1) % window.semaphore_count;
        return;
    }

    // A software GPU's presentation waits, on the CPU, until the frame is drawn, and it holds
    // the queue shared with the outputs meanwhile: wait here first, without the queue, so the
    // engine's frames are not held up behind the interface's drawing.
    // (lavapipe holds back a submission that waits on a semaphore until the queue's next call:
    // an empty one sets it going.) The wait is bounded; the presentation waits for the rest.
    if (queues_shared && chosen_gpu >= 0 && static_cast<size_t>(chosen_gpu) < gpus.size() &&
        gpus[static_cast<size_t>(chosen_gpu)].device_type == VK_PHYSICAL_DEVICE_TYPE_CPU) {
        {
            VkSubmitInfo kick{};
            kick.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
            std::lock_guard<std::mutex> lock(output_queue_mutex);
            vkQueueSubmit(interface_queue, 1, &kick, VK_NULL_HANDLE);
        }
        // The limit is in nanoseconds, so a quarter of a second. The result is ignored because
        // presenting follows either way.
        vkWaitForFences(device, 1, &f.fence, VK_TRUE, 250'000'000);
    }

    VkPresentInfoKHR pi{};
    pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &sem.render_complete;
    pi.swapchainCount = 1;
    pi.pSwapchains = &window.swapchain;
    pi.pImageIndices = &window.frame_index;
    {
        std::unique_lock<std::mutex> lock(output_queue_mutex, std::defer_lock);
        if (queues_shared) lock.lock();
        r = vkQueuePresentKHR(interface_queue, &pi);
    }
    // Both codes are routine after a window changes size, so they ask for a rebuild and do not end
    // interface drawing.
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
        swapchain_rebuild = true;
    } else if (r != VK_SUCCESS) {
        fail("Presenting the interface failed: " + vk_result_name(r));
        return;
    }
    // The submit used this semaphore set, so the next frame takes another: with 3 images there are
    // 4 sets, used 0, 1, 2, 3 and then 0 again.
    window.semaphore_index = (window.semaphore_index + 1) % window.semaphore_count;
}

// Destroys children before parents: the device's objects, the device, the surface, the debug
// messenger and then the instance. Handles are tested before use and nulled afterwards, so it
// copes with an init that stopped half way and with a second call from the destructor.
void GpuContext::shutdown() {
    if (device) {
        // vkDeviceWaitIdle counts as using all of the device's queues, so other threads must be
        // kept off the output and flatten queues while it runs. Both locks are released before
        // anything is destroyed, so those threads must have stopped submitting by then.
        lock_both(output_queue_mutex, flatten_queue_mutex);
        vkDeviceWaitIdle(device);
        output_queue_mutex.unlock();
        flatten_queue_mutex.unlock();
    }
    if (device) {
        destroy_ui_frames();
        if (window.swapchain) vkDestroySwapchainKHR(device, window.swapchain, nullptr);
        vk::destroy(device, window.render_pass, descriptor_pool);
    }
    window.swapchain = VK_NULL_HANDLE;
    window.render_pass = VK_NULL_HANDLE;
    ui_swapchain_made = false;
    descriptor_pool = VK_NULL_HANDLE;
    if (device) vkDestroyDevice(device, nullptr);
    device = VK_NULL_HANDLE;
    if (surface) vkDestroySurfaceKHR(instance, surface, nullptr);
    surface = VK_NULL_HANDLE;
    window.surface = VK_NULL_HANDLE;
    if (debug_messenger) vkDestroyDebugUtilsMessengerEXT(instance, debug_messenger, nullptr);
    debug_messenger = VK_NULL_HANDLE;
    if (instance) vkDestroyInstance(instance, nullptr);
    instance = VK_NULL_HANDLE;
}

}  // namespace vh
