// The GPU context on a real window (run under Xvfb by the output_gpu_window test; skipped
// without a display).
#include "app/log.h"
#include "output/gpu_context.h"
#include "output/ui_renderer.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vh {
namespace {

// Takes a snapshot of the whole log and keeps the entries strictly newer than the mark. An entry
// that was already the latest when the mark was taken is left out, so earlier tests in the same
// process do not count.
std::vector<LogEntry> log_since(uint64_t sequence) {
    std::vector<LogEntry> all, out;
    Log::get().snapshot(all);
    for (const LogEntry& e : all)
        if (e.sequence > sequence) out.push_back(e);
    return out;
}

// Level, category and full text must all be equal, so a reworded message fails the tests that look
// for it.
bool logged(const std::vector<LogEntry>& entries, int level, const std::string& category, const std::string& text) {
    for (const LogEntry& e : entries)
        if (e.level == level && e.category == category && e.message == text) return true;
    return false;
}

class GpuWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or failed assertion here ends SetUp and the test body is not run, but GoogleTest
        // still calls TearDown, which therefore checks the device and window before using them.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
        ASSERT_TRUE(GpuContext::check_loader());
        ASSERT_TRUE(glfwInit());
        // Without this hint GLFW would give the window an OpenGL context, which conflicts with a
        // Vulkan swapchain on it.
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window_ = glfwCreateWindow(320, 240, "GPU context test", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        uint32_t n = 0;
        const char** names = glfwGetRequiredInstanceExtensions(&n);
        // Only the pointers are copied. The strings belong to GLFW and last until glfwTerminate.
        extensions_.assign(names, names + n);
    }

    void TearDown() override {
        // The GPU may still be using the last frame's resources, so it must be idle before the
        // renderer frees them. The renderer then goes before the device it was made on, and the
        // window only after the context that presents to it.
        if (gpu_.device) vkDeviceWaitIdle(gpu_.device);
        renderer_.shutdown();
        if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
        gpu_.shutdown();
        if (window_) glfwDestroyWindow(window_);
        glfwTerminate();
        // The environment belongs to the process, so a setting left behind would change the start
        // of the next test.
        unsetenv("VH_VULKAN_VALIDATION");
        unsetenv("VH_GPU");
        unsetenv("VH_PRESENT_MODE");
    }

    // Needs a successful init_for_window first, since the renderer's settings come from the
    // context. The context is given the renderer only once that has started.
    void start_interface() {
        ImGui::CreateContext();
        // Keeps ImGui from reading or writing a settings file in the working directory.
        ImGui::GetIO().IniFilename = nullptr;
        UiRendererInit init;
        gpu_.init_imgui(init);
        ASSERT_TRUE(renderer_.init(init));
        gpu_.ui_renderer = &renderer_;
    }

    // Runs one interface frame. Events are polled first so that a resize is seen, and the
    // swapchain is brought to the current framebuffer size before ImGui lays out for that same
    // size.
    void draw_frame() {
        int w = 0, h = 0;
        glfwPollEvents();
        glfwGetFramebufferSize(window_, &w, &h);
        gpu_.resize_ui_swapchain(w, h);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
        // ImGui needs a time step above zero; a fixed one keeps frames independent of the real
        // clock.
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::Begin("Test");
        ImGui::Text("frame %d", ImGui::GetFrameCount());
        ImGui::End();
        ImGui::Render();
        const float clear[4] = {10 / 255.0f, 14 / 255.0f, 24 / 255.0f, 1.0f};
        gpu_.draw_ui_frame(ImGui::GetDrawData(), clear);
    }

    GLFWwindow* window_ = nullptr;
    std::vector<const char*> extensions_;
    GpuContext gpu_;
    UiRenderer renderer_;
};

TEST_F(GpuWindow, BringsUpTheSoftwareGpuDrawsAndRebuildsOnResizeWithoutValidationMessages) {
    setenv("VH_VULKAN_VALIDATION", "1", 1);
    // Index 7 is meant to be beyond the list, so the start must warn and fall back to the
    // automatic choice, GPU 0 here.
    setenv("VH_GPU", "7", 1);
    uint64_t mark = latest_log_sequence();
    ASSERT_TRUE(gpu_.init_for_window(window_, extensions_));
    EXPECT_EQ(gpu_.chosen_gpu, 0);
    ASSERT_FALSE(gpu_.gpus.empty());
    EXPECT_TRUE(gpu_.gpus[0].can_present);
    EXPECT_TRUE(gpu_.ui_swapchain_made);
    EXPECT_EQ(gpu_.window.width, 320);
    EXPECT_EQ(gpu_.window.height, 240);
    EXPECT_GE(gpu_.window.image_count, gpu_.min_image_count);
    EXPECT_EQ(gpu_.window.present_mode, VK_PRESENT_MODE_FIFO_KHR);
    if (gpu_.queues_shared) {
        EXPECT_EQ(gpu_.output_queue, gpu_.interface_queue);
        EXPECT_EQ(gpu_.flatten_queue, gpu_.interface_queue);
    }
    start_interface();
    for (int i = 0; i < 5; ++i) draw_frame();

    glfwSetWindowSize(window_, 400, 300);
    // The window system applies a resize some time after the request, so frames are drawn until
    // the new width arrives. 200 rounds of 5 ms bound the sleeping to about one second.
    for (int i = 0; i < 200 && gpu_.window.width != 400; ++i) {
        draw_frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(gpu_.window.width, 400);
    EXPECT_EQ(gpu_.window.height, 300);
    for (int i = 0; i < 5; ++i) draw_frame();
    EXPECT_FALSE(gpu_.failed) << gpu_.failure_reason;

    auto entries = log_since(mark);
    EXPECT_TRUE(logged(entries, 1, "Vulkan", "VH_GPU=7 is not a listed GPU index; using automatic choice."));
    bool validation_on = false;
    for (const LogEntry& e : entries) {
        // A validation entry fails the test at any level, and level 2 fails it from any category.
        // The level 1 warning about VH_GPU is expected and passes.
        EXPECT_NE(e.category, "Validation") << e.message;
        EXPECT_NE(e.level, 2) << e.category << ": " << e.message;
        if (e.message.find(", validation on).") != std::string::npos) validation_on = true;
    }
    // Without this check, a run with the layer absent would also show no validation messages and
    // prove nothing.
    EXPECT_TRUE(validation_on);
}

TEST_F(GpuWindow, PresentModeFromTheEnvironmentAndItsWarnings) {
    setenv("VH_PRESENT_MODE", "immediate", 1);
    uint64_t mark = latest_log_sequence();
    ASSERT_TRUE(gpu_.init_for_window(window_, extensions_));
    // Either the surface offers it, or FIFO with the warning.
    auto entries = log_since(mark);
    if (gpu_.window.present_mode != VK_PRESENT_MODE_IMMEDIATE_KHR) {
        EXPECT_EQ(gpu_.window.present_mode, VK_PRESENT_MODE_FIFO_KHR);
        EXPECT_TRUE(logged(entries, 1, "Vulkan",
                           "The interface window does not offer the immediate present mode; using fifo."));
    }
    setenv("VH_PRESENT_MODE", "Mailbox", 1);
    // The size stays 320 x 240, so the flag is what asks for a rebuild. The mode is chosen again
    // from the environment during it, and the capital M makes the word unknown.
    gpu_.swapchain_rebuild = true;
    mark = latest_log_sequence();
    gpu_.resize_ui_swapchain(320, 240);
    EXPECT_EQ(gpu_.window.present_mode, VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_FALSE(gpu_.swapchain_rebuild);
    EXPECT_TRUE(logged(log_since(mark), 1, "Vulkan",
                       "VH_PRESENT_MODE=Mailbox is not a present mode (fifo, mailbox, immediate, relaxed)."));
}

TEST_F(GpuWindow, AFailureIsFinalAndKeepsTheFirstReason) {
    ASSERT_TRUE(gpu_.init_for_window(window_, extensions_));
    start_interface();
    draw_frame();
    uint64_t mark = latest_log_sequence();
    // Two failures in a row: the second must neither replace the reason nor add a log entry, hence
    // exactly one entry after the mark.
    gpu_.fail("Presenting the interface failed: VK_ERROR_SURFACE_LOST_KHR");
    gpu_.fail("The GPU stopped responding while drawing the interface.");
    EXPECT_TRUE(gpu_.failed);
    EXPECT_EQ(gpu_.failure_reason, "Presenting the interface failed: VK_ERROR_SURFACE_LOST_KHR");
    auto entries = log_since(mark);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, 2);
    EXPECT_EQ(entries[0].category, "Vulkan");
    // Nothing is drawn or rebuilt afterwards.
    uint32_t semaphore = gpu_.window.semaphore_index;
    glfwSetWindowSize(window_, 200, 150);
    // The frames still go through ImGui and ask for the new size, but the context must ignore
    // both: the semaphore index stays put and the width stays 320, not 200.
    for (int i = 0; i < 5; ++i) draw_frame();
    EXPECT_EQ(gpu_.window.semaphore_index, semaphore);
    EXPECT_EQ(gpu_.window.width, 320);
}

// Stands outside the fixture because it wants a context with an instance and nothing else: no
// window, surface or device.
TEST(GpuContextShutdown, IsSafeAfterAPartialStartAndTwice) {
    if (!GpuContext::check_loader()) GTEST_SKIP() << "no Vulkan loader";
    GpuContext gpu;
    ASSERT_TRUE(gpu.create_instance({}));
    EXPECT_NE(gpu.instance, VK_NULL_HANDLE);
    gpu.shutdown();
    EXPECT_EQ(gpu.instance, VK_NULL_HANDLE);
    // The second call finds the handles already null and must not destroy anything again.
    gpu.shutdown();
}

}  // namespace
}  // namespace vh
