/*
 * Checks the name, version and present mode helpers of the GPU context against literal values. The
 * tests create no instance, device or window, so each one is a table or a run of direct calls that
 * can fail on its own.
 */
#include "output/gpu_context.h"

#include <gtest/gtest.h>

namespace vh {
namespace {

TEST(GpuNames, VulkanResultNamesAndUnknownValues) {
    // The code is held as a plain int so that one table can mix listed results with codes the
    // helper has no name for. -5 and 3 are real Vulkan results too, yet they come back as
    // "VkResult" and the number.
    struct Case { int value; const char* name; };
    const Case cases[] = {
        {0, "VK_SUCCESS"},
        {1, "VK_NOT_READY"},
        {2, "VK_TIMEOUT"},
        {1000001003, "VK_SUBOPTIMAL_KHR"},
        {-1, "VK_ERROR_OUT_OF_HOST_MEMORY"},
        {-2, "VK_ERROR_OUT_OF_DEVICE_MEMORY"},
        {-3, "VK_ERROR_INITIALIZATION_FAILED"},
        {-4, "VK_ERROR_DEVICE_LOST"},
        {-6, "VK_ERROR_LAYER_NOT_PRESENT"},
        {-7, "VK_ERROR_EXTENSION_NOT_PRESENT"},
        {-9, "VK_ERROR_INCOMPATIBLE_DRIVER"},
        {-1000000000, "VK_ERROR_SURFACE_LOST_KHR"},
        {-1000001004, "VK_ERROR_OUT_OF_DATE_KHR"},
        {-5, "VkResult -5"},
        {3, "VkResult 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(vk_result_name(static_cast<VkResult>(c.value)), c.name) << c.value;
}

TEST(GpuNames, VendorsAndKinds) {
    EXPECT_EQ(gpu_vendor_name(0x1002), "AMD");
    EXPECT_EQ(gpu_vendor_name(0x1022), "AMD");
    EXPECT_EQ(gpu_vendor_name(0x10DE), "NVIDIA");
    EXPECT_EQ(gpu_vendor_name(0x8086), "Intel");
    // 0x10005 does not fit in 16 bits, so the id has to be compared at full width: cut to 16 bits
    // it would be 0x0005 and lose its name.
    EXPECT_EQ(gpu_vendor_name(0x10005), "Mesa");
    EXPECT_EQ(gpu_vendor_name(0x5143), "Qualcomm");
    EXPECT_EQ(gpu_vendor_name(0x1234), "Unknown vendor");
    EXPECT_EQ(gpu_type_name(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU), "integrated");
    EXPECT_EQ(gpu_type_name(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU), "discrete");
    EXPECT_EQ(gpu_type_name(VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU), "virtual");
    EXPECT_EQ(gpu_type_name(VK_PHYSICAL_DEVICE_TYPE_CPU), "software (CPU)");
    EXPECT_EQ(gpu_type_name(VK_PHYSICAL_DEVICE_TYPE_OTHER), "other");
    // A number outside the enum's listed kinds shares the text of the real "other" kind.
    EXPECT_EQ(gpu_type_name(17), "other");
}

TEST(GpuNames, VersionTextIgnoresTheTopBits) {
    EXPECT_EQ(vulkan_version_text(VK_MAKE_API_VERSION(0, 1, 3, 239)), "1.3.239");
    // The largest value of each field: 7 bits of major, 10 of minor, 12 of patch. A shift or mask
    // that is one bit off changes at least one of the three numbers.
    EXPECT_EQ(vulkan_version_text(VK_MAKE_API_VERSION(0, 127, 1023, 4095)), "127.1023.4095");
    // A variant in the top three bits is not part of the text.
    EXPECT_EQ(vulkan_version_text(VK_MAKE_API_VERSION(7, 1, 2, 3)), "1.2.3");
}

TEST(GpuNames, ApiVersionAskedForFollowsTheLoader) {
    // The patch number is dropped and the minor version is held between 1 and 3: a 1.4.5 loader is
    // asked for 1.3.0, and a 1.0.0 loader for 1.1.0.
    EXPECT_EQ(api_version_for_loader(VK_MAKE_API_VERSION(0, 1, 2, 198)), VK_MAKE_API_VERSION(0, 1, 2, 0));
    EXPECT_EQ(api_version_for_loader(VK_MAKE_API_VERSION(0, 1, 3, 0)), VK_MAKE_API_VERSION(0, 1, 3, 0));
    EXPECT_EQ(api_version_for_loader(VK_MAKE_API_VERSION(0, 1, 4, 5)), VK_MAKE_API_VERSION(0, 1, 3, 0));
    EXPECT_EQ(api_version_for_loader(VK_MAKE_API_VERSION(0, 1, 1, 130)), VK_MAKE_API_VERSION(0, 1, 1, 0));
    EXPECT_EQ(api_version_for_loader(VK_MAKE_API_VERSION(0, 1, 0, 0)), VK_MAKE_API_VERSION(0, 1, 1, 0));
}

TEST(GpuNames, PresentModesAreExactWords) {
    struct Case { const char* text; bool known; VkPresentModeKHR mode; };
    const Case cases[] = {
        {"fifo", true, VK_PRESENT_MODE_FIFO_KHR},
        {"mailbox", true, VK_PRESENT_MODE_MAILBOX_KHR},
        {"immediate", true, VK_PRESENT_MODE_IMMEDIATE_KHR},
        {"relaxed", true, VK_PRESENT_MODE_FIFO_RELAXED_KHR},
        {"Mailbox", false, VK_PRESENT_MODE_FIFO_KHR},
        {"fifo ", false, VK_PRESENT_MODE_FIFO_KHR},
        {"fifo relaxed", false, VK_PRESENT_MODE_FIFO_KHR},
        {"", false, VK_PRESENT_MODE_FIFO_KHR},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that leaves the flag unwritten
        // fails in either direction.
        bool known = !c.known;
        EXPECT_EQ(present_mode_from_text(c.text, known), c.mode) << c.text;
        EXPECT_EQ(known, c.known) << c.text;
    }
    // The displayed name is not the word accepted as input: "relaxed" is parsed, while "fifo
    // relaxed" is rejected in the table above.
    EXPECT_EQ(present_mode_name(VK_PRESENT_MODE_FIFO_RELAXED_KHR), "fifo relaxed");
    EXPECT_EQ(present_mode_name(VK_PRESENT_MODE_IMMEDIATE_KHR), "immediate");
    EXPECT_EQ(present_mode_name(static_cast<VkPresentModeKHR>(1000111000)), "other");
}

}  // namespace
}  // namespace vh
