// Font atlas build time and size: every face at every size the interface uses (with DejaVu
// merged in), against one 14 px bake of Figtree Regular, both built here in the same run, at
// UI scales 1 and 1.5; and the atlas's side against the largest image the GPU takes.
#include "output/gpu_context.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"

#include <imgui.h>
#include <imgui_freetype.h>
#include <volk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Builds font atlases for all the interface's faces and sizes and for a single face at one size,
// then compares build time and area at two UI scales. build() runs a given loader against a fresh
// atlas and context, and main feeds it load_fonts() and then one plain font. The image limit is
// asked of Vulkan once, up front, and without an answer the size check at the end of each scale is
// left out.
extern const unsigned char vh_font_figtree_regular[];
extern const std::size_t vh_font_figtree_regular_size;

namespace {

struct Atlas {
    double ms = 0;
    int width = 0, height = 0, fonts = 0;
};

template <class F>
Atlas build(F add_fonts) {
    // The 1e9 ms start loses to any real build, so the first round replaces it.
    Atlas best{1e9, 0, 0, 0};
    for (int round = 0; round < 3; ++round) {
        ImFontAtlas atlas;
        // The context borrows this atlas instead of making its own, so DestroyContext leaves it
        // alone and the local frees it at the end of the round. It is made before the clock
        // starts, so its cost is not counted.
        ImGuiContext* ctx = ImGui::CreateContext(&atlas);
        const auto t0 = std::chrono::steady_clock::now();
        add_fonts();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels is what triggers the build, so the time covers adding the fonts,
        // rasterising, packing and the conversion to RGBA.
        atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms < best.ms) best = {ms, w, h, atlas.Fonts.Size};
        ImGui::DestroyContext(ctx);
    }
    return best;
}

uint32_t max_image_side() {
    if (volkInitialize() != VK_SUCCESS) return 0;
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ci.pApplicationInfo = &app;
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&ci, nullptr, &instance) != VK_SUCCESS) return 0;
    // volk has only the loader's global functions until now; the device queries below need the
    // instance's pointers loaded first.
    volkLoadInstance(instance);
    uint32_t n = 0;
    vkEnumeratePhysicalDevices(instance, &n, nullptr);
    std::vector<VkPhysicalDevice> devices(n);
    vkEnumeratePhysicalDevices(instance, &n, devices.data());
    uint32_t side = 0;
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties p{};
        vkGetPhysicalDeviceProperties(d, &p);
        // With several devices the largest limit wins; with none the result stays 0.
        side = std::max(side, p.limits.maxImageDimension2D);
    }
    vkDestroyInstance(instance, nullptr);
    return side;
}

}  // namespace

int main() {
    const uint32_t limit = max_image_side();
    std::printf("Font atlas (FreeType builder), best of 3 builds each:\n");
    for (float scale : {1.0f, 1.5f}) {
        vh::ui::set_ui_scale(scale);
        const Atlas all = build([] { vh::ui::load_fonts(); });
        const Atlas one = build([scale] {
            ImGuiIO& io = ImGui::GetIO();
            io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
            ImFontConfig cfg;
            // The font bytes are a static array, so the atlas must not try to free them when it is
            // destroyed.
            cfg.FontDataOwnedByAtlas = false;
            io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(vh_font_figtree_regular),
                                           static_cast<int>(vh_font_figtree_regular_size), 14 * scale, &cfg);
        });
        // Four bytes a pixel: a 4096x4096 atlas would print as 67.1 MB.
        std::printf("  scale %.1f: %zu sizes x 4 faces: %.1f ms, %dx%d (%.1f MB RGBA)\n", static_cast<double>(scale),
                    vh::ui::font_sizes().size(), all.ms, all.width, all.height, all.width * all.height * 4 / 1e6);
        std::printf("             one 14 px bake: %.1f ms, %dx%d; ratio time %.1fx, area %.1fx\n", one.ms, one.width,
                    one.height, all.ms / std::max(one.ms, 1e-6),
                    static_cast<double>(all.width) * all.height / std::max(1, one.width * one.height));
        if (limit)
            std::printf("             largest side %d of the GPU's %u: %s\n", std::max(all.width, all.height), limit,
                        std::max<uint32_t>(all.width, all.height) <= limit ? "fits" : "TOO LARGE");
    }
    return 0;
}
