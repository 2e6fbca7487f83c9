/*
 * Brings up a Vulkan device in steps, from loader to instance, message collector, device and
 * pools, and stops with a reason at the first step it checks that fails. Work is then recorded
 * between begin and submit_and_wait, which blocks until the GPU is done. The driver side holds a
 * pointer to the messages member, so the object must stay at its address once init has run.
 */
#include "headless_gpu.h"

#include <cstring>
#include <dlfcn.h>

// lavapipe keeps a few allocations after its instance ends and is unloaded with it, so
// LeakSanitizer could not even name it. Keep it loaded and name it: the driver only. The same
// for the validation layer, whose synchronization checks keep their own.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by name and reads one pattern per line, ignoring leaks
    // whose stack passes through a matching module.
    return "leak:libvulkan_lvp.so\nleak:libVkLayer_khronos_validation.so\n";
}
namespace {
// Loaded during static initialization, before any test runs. RTLD_NODELETE keeps the library
// mapped after the Vulkan loader closes it, and a library that is not installed just leaves a null
// pointer.
[[maybe_unused]] void* const keep_driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
[[maybe_unused]] void* const keep_layer = dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NODELETE);
}

namespace vh::test {

namespace {
VKAPI_ATTR VkBool32 VKAPI_CALL collect(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
                                       const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    // A message without text is still stored, as "?", so that checking for an empty list does not
    // miss it.
    static_cast<std::vector<std::string>*>(user)->push_back(data && data->pMessage ? data->pMessage : "?");
    // VK_FALSE lets the Vulkan call that caused the message carry on; the test judges by the
    // collected list instead.
    return VK_FALSE;
}
}  // namespace

// Handles made before a failed step stay in the members and are released by the destructor.
bool HeadlessGpu::init(std::string& reason, bool want_validation) {
    // volk's function pointers are null until this succeeds, so it comes before every other Vulkan
    // call.
    if (volkInitialize() != VK_SUCCESS) {
        reason = "no Vulkan loader";
        return false;
    }
    uint32_t n = 0;
    // The usual Vulkan pair of calls: the first gives the count, the second fills an array of that
    // size.
    vkEnumerateInstanceLayerProperties(&n, nullptr);
    std::vector<VkLayerProperties> layers(n);
    vkEnumerateInstanceLayerProperties(&n, layers.data());
    for (const auto& l : layers)
        if (want_validation && std::strcmp(l.layerName, "VK_LAYER_KHRONOS_validation") == 0) validation = true;

    const char* layer = "VK_LAYER_KHRONOS_validation";
    const char* ext = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_MAKE_API_VERSION(0, 1, 1, 0);
    VkInstanceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ci.pApplicationInfo = &app;
    // Asking for a layer that is not installed makes vkCreateInstance fail, so the layer and the
    // debug extension are requested only after the layer was found.
    if (validation) {
        ci.enabledLayerCount = 1;
        ci.ppEnabledLayerNames = &layer;
        ci.enabledExtensionCount = 1;
        ci.ppEnabledExtensionNames = &ext;
    }
    if (vkCreateInstance(&ci, nullptr, &instance) != VK_SUCCESS) {
        reason = "vkCreateInstance failed";
        return false;
    }
    // Loads the instance's functions, among them the messenger creation used just below.
    volkLoadInstance(instance);
    if (validation) {
        VkDebugUtilsMessengerCreateInfoEXT mi{};
        mi.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
        // Information and verbose messages are left out, so a list that is not empty means a
        // warning or an error.
        mi.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
        mi.pfnUserCallback = collect;
        // This is the pointer that collect gets back as its user argument.
        mi.pUserData = &messages;
        vkCreateDebugUtilsMessengerEXT(instance, &mi, nullptr, &messenger);
    }
    vkEnumeratePhysicalDevices(instance, &n, nullptr);
    if (n == 0) {
        reason = "no GPU";
        return false;
    }
    std::vector<VkPhysicalDevice> devices(n);
    vkEnumeratePhysicalDevices(instance, &n, devices.data());
    // The first device is the fallback and a software device replaces it: with a discrete GPU at 0
    // and lavapipe at 1, device 1 is used. With several software devices the last one wins.
    physical_device = devices[0];
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties p{};
        vkGetPhysicalDeviceProperties(d, &p);
        if (p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) physical_device = d;
    }
    uint32_t fams = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &fams, nullptr);
    std::vector<VkQueueFamilyProperties> fam(fams);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &fams, fam.data());
    for (uint32_t i = 0; i < fams; ++i)
        if (fam[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
            queue_family = i;
            break;
        }
    float priority = 1.0f;
    VkDeviceQueueCreateInfo qi{};
    qi.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    qi.queueFamilyIndex = queue_family;
    qi.queueCount = 1;
    qi.pQueuePriorities = &priority;
    // Block-compressed textures for HAP layers, as the program's own device asks for them.
    VkPhysicalDeviceFeatures offered{};
    vkGetPhysicalDeviceFeatures(physical_device, &offered);
    VkPhysicalDeviceFeatures features{};
    // Enabling a feature the GPU does not offer makes device creation fail, so the offered value
    // is copied and has_bc tells tests whether they can use such textures.
    features.textureCompressionBC = offered.textureCompressionBC;
    has_bc = offered.textureCompressionBC == VK_TRUE;
    VkDeviceCreateInfo di{};
    di.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    di.queueCreateInfoCount = 1;
    di.pQueueCreateInfos = &qi;
    di.pEnabledFeatures = &features;
    if (vkCreateDevice(physical_device, &di, nullptr, &device) != VK_SUCCESS) {
        reason = "vkCreateDevice failed";
        return false;
    }
    // Points volk's global functions straight at this device, so they serve one device at a time.
    volkLoadDevice(device);
    vkGetDeviceQueue(device, queue_family, 0, &queue);
    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 128},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 16}};
    VkDescriptorPoolCreateInfo pi{};
    pi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Lets single descriptor sets be returned to the pool. The 64 sets share 128 image samplers,
    // two each on average, and 16 storage buffers.
    pi.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pi.maxSets = 64;
    pi.poolSizeCount = 2;
    pi.pPoolSizes = sizes;
    vkCreateDescriptorPool(device, &pi, nullptr, &pool);
    VkCommandPoolCreateInfo cp{};
    cp.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    cp.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    cp.queueFamilyIndex = queue_family;
    vkCreateCommandPool(device, &cp, nullptr, &command_pool);
    return true;
}

// Each handle is checked because init may have stopped early. The pools go before their device,
// and the device before the instance. The messenger outlives the device, so complaints about its
// destruction are still collected.
HeadlessGpu::~HeadlessGpu() {
    if (device) {
        vkDeviceWaitIdle(device);
        if (command_pool) vkDestroyCommandPool(device, command_pool, nullptr);
        if (pool) vkDestroyDescriptorPool(device, pool, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    if (messenger) vkDestroyDebugUtilsMessengerEXT(instance, messenger, nullptr);
    if (instance) vkDestroyInstance(instance, nullptr);
}

// Bit i of bits allows memory type i, and the lowest allowed type having all the flags wins. With
// bits 0b110, type 0 is passed over even if its flags fit; if type 1 lacks one flag and type 2 has
// them all, the result is 2.
uint32_t HeadlessGpu::memory_type(uint32_t bits, VkMemoryPropertyFlags flags) const {
    VkPhysicalDeviceMemoryProperties mem{};
    vkGetPhysicalDeviceMemoryProperties(physical_device, &mem);
    for (uint32_t i = 0; i < mem.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (mem.memoryTypes[i].propertyFlags & flags) == flags) return i;
    return 0;
}

// Each call allocates a new command buffer, already recording. Pass it to submit_and_wait, which
// ends, runs and frees it; the buffer is marked for a single submission.
VkCommandBuffer HeadlessGpu::begin() {
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = command_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(device, &ai, &cmd);
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &bi);
    return cmd;
}

void HeadlessGpu::submit_and_wait(VkCommandBuffer cmd) {
    vkEndCommandBuffer(cmd);
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    vkQueueSubmit(queue, 1, &si, VK_NULL_HANDLE);
    // A command buffer must not be freed while the GPU is running it. Waiting for the whole queue
    // to go idle makes a fence unnecessary.
    vkQueueWaitIdle(queue);
    vkFreeCommandBuffers(device, command_pool, 1, &cmd);
}

}  // namespace vh::test
