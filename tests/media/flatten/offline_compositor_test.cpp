// The GPU compositor on lavapipe with the validation layer on: every texture kind, the crop
// edges, caching of the target and the layer slots, the descriptor limit, a hung fence, and
// agreement with the CPU composer on ffmpeg-made HAP movies.
#include "media/flatten/offline_compositor.h"

#include "app/log.h"
#include "engine/placement/placement.h"
#include "media/block_decoder.h"
#include "media/block_encoders.h"
#include "media/flatten/flatten_render.h"
#include "output/gpu_context.h"

#include "../video_corpus.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

// lavapipe and the validation layer keep a few allocations after their instance ends: keep
// them loaded so LeakSanitizer can name them, and name only them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvulkan_lvp.so\nleak:libVkLayer_khronos_validation.so\n";
}

namespace vh {
namespace {

[[maybe_unused]] void* const compositor_keeps_driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
[[maybe_unused]] void* const compositor_keeps_layer =
    dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NODELETE);

// A context without a window: the software GPU with the validation layer, or null.
std::unique_ptr<GpuContext> compositor_context(std::string& reason) {
    setenv("VH_VULKAN_VALIDATION", "1", 1);
    auto g = std::make_unique<GpuContext>();
    if (!GpuContext::check_loader() || !g->create_instance({VK_KHR_SURFACE_EXTENSION_NAME})) {
        reason = "no Vulkan instance";
        return nullptr;
    }
    uint32_t n = 0;
    vkEnumeratePhysicalDevices(g->instance, &n, nullptr);
    std::vector<VkPhysicalDevice> devices(n);
    if (n) vkEnumeratePhysicalDevices(g->instance, &n, devices.data());
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties p{};
        vkGetPhysicalDeviceProperties(d, &p);
        if (p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) g->physical_device = d;
    }
    if (!g->physical_device) {
        reason = "no software GPU";
        return nullptr;
    }
    g->queue_family = 0;
    if (!g->create_device() || !g->has_bc) {
        reason = "no device with BC textures";
        return nullptr;
    }
    return g;
}

std::string validation_since(uint64_t mark) {
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    std::string out;
    for (const LogEntry& e : entries)
        if (e.category == "Validation") out += e.message + "\n";
    return out;
}

// Output pixel i, j shows picture pixel i, j (a picture of the target's size, stretched).
void stretch_transform(float* t, int32_t width, int32_t height) {
    LayerPlacement place;
    place.fit = 2;
    const UvTransform uv = layer_uv_transform(float(width), float(height), width, height, place);
    std::memcpy(t, &uv, 48);
}

HapTexture bc1_solid(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
    const uint16_t c = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    HapTexture t;
    t.format = 0;
    const int blocks = ((width + 3) / 4) * ((height + 3) / 4);
    for (int i = 0; i < blocks; ++i) {
        const uint8_t block[8] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 8), 0, 0, 0, 0};
        t.bytes.insert(t.bytes.end(), block, block + 8);
    }
    return t;
}

// A BC7 mode-6 block of one colour: endpoints (7 bits and a shared p-bit) all equal, indices 0.
HapTexture bc7_solid(int32_t width, int32_t height, uint8_t r7, uint8_t g7, uint8_t b7, uint8_t a7) {
    uint8_t block[16] = {};
    int bit = 0;
    auto put = [&](uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i, ++bit)
            if (value >> i & 1) block[bit / 8] |= uint8_t(1u << (bit % 8));
    };
    put(1u << 6, 7);  // mode 6
    for (uint8_t v : {r7, g7, b7, a7}) {
        put(v, 7);
        put(v, 7);
    }
    put(1, 1);  // p-bits: each value becomes v * 2 + 1
    put(1, 1);
    HapTexture t;
    t.format = 4;
    const int blocks = ((width + 3) / 4) * ((height + 3) / 4);
    for (int i = 0; i < blocks; ++i) t.bytes.insert(t.bytes.end(), block, block + 16);
    return t;
}

class OfflineCompositorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        context_ = compositor_context(reason);
        ASSERT_NE(context_, nullptr) << reason;
        mark_ = latest_log_sequence();
        gpu_.physical_device = context_->physical_device;
        gpu_.device = context_->device;
        gpu_.queue_family = context_->queue_family;
        gpu_.queue = context_->output_queue;
        gpu_.queue_mutex = &context_->output_queue_mutex;
    }
    void TearDown() override {
        if (context_) vkDeviceWaitIdle(context_->device);
        EXPECT_EQ(validation_since(mark_), "");
    }
    media::FlatGpuLayer layer(int32_t slot, const std::vector<HapTexture>& textures, int32_t width, int32_t height,
                              float opacity = 1, int32_t frame = 0) {
        media::FlatGpuLayer l;
        l.slot = slot;
        l.frame = frame;
        l.textures = &textures;
        l.width = width;
        l.height = height;
        l.opacity = opacity;
        stretch_transform(l.transform, width, height);
        return l;
    }

    std::unique_ptr<GpuContext> context_;
    FlattenGpu gpu_;
    uint64_t mark_ = 0;
};

TEST(HalfToFloat, KeepsEveryKindOfValue) {
    EXPECT_EQ(half_to_float(0x3C00), 1.0f);
    EXPECT_EQ(half_to_float(0xC000), -2.0f);
    EXPECT_EQ(half_to_float(0x0001), std::ldexp(1.0f, -24));   // the smallest subnormal
    EXPECT_EQ(half_to_float(0x03FF), std::ldexp(1023.0f, -24));  // the largest subnormal
    EXPECT_EQ(half_to_float(0x7BFF), 65504.0f);
    EXPECT_EQ(half_to_float(0x7C00), std::numeric_limits<float>::infinity());
    EXPECT_EQ(half_to_float(0xFC00), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(half_to_float(0x7E00)));
    EXPECT_TRUE(std::signbit(half_to_float(0x8000)));
    EXPECT_EQ(half_to_float(0x8000), 0.0f);
}

TEST_F(OfflineCompositorTest, InitNeedsADevice) {
    OfflineCompositor none;
    std::string error;
    EXPECT_FALSE(none.init(FlattenGpu{}, error));
    EXPECT_EQ(error, "the GPU compositor could not be made (no device)");
    std::vector<float> out;
    EXPECT_FALSE(none.render(4, 4, {}, out, error));
    EXPECT_EQ(error, "the GPU compositor is not ready");
}

TEST_F(OfflineCompositorTest, EveryTextureKindAndTheEmptyList) {
    OfflineCompositor c;
    std::string error;
    ASSERT_TRUE(c.init(gpu_, error)) << error;
    EXPECT_TRUE(c.is_software());
    EXPECT_NE(c.device_name().find("llvmpipe"), std::string::npos) << c.device_name();
    std::vector<float> out;

    // No layers: a frame of zeros.
    ASSERT_TRUE(c.render(6, 5, {}, out, error)) << error;
    ASSERT_EQ(out.size(), 6u * 5 * 4);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    EXPECT_FALSE(c.render(0, 5, {}, out, error));
    EXPECT_EQ(error, "no picture size");

    // HAP Q Alpha: YCoCg colour (kind 2) with the alpha of a second texture (kind 3).
    const int32_t w = 16, h = 8;
    std::vector<uint8_t> rgba(size_t(w * h * 4));
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200;
        rgba[i + 1] = 100;
        rgba[i + 2] = 50;
        rgba[i + 3] = 128;
    }
    std::vector<HapTexture> q_alpha(2);
    q_alpha[0].format = 2;
    q_alpha[1].format = 3;
    RgbaImage{rgba.data(), w, h, uint64_t(w) * 4}.encode_ycocg_dxt5(q_alpha[0].bytes);
    RgbaImage{rgba.data(), w, h, uint64_t(w) * 4}.encode_alpha_bc4(q_alpha[1].bytes);
    ASSERT_TRUE(c.render(w, h, {layer(0, q_alpha, w, h)}, out, error)) << error;
    const float a = 128 / 255.0f;
    EXPECT_NEAR(out[3], a, 0.01);
    EXPECT_NEAR(out[0], 200 / 255.0f * a, 0.03);  // premultiplied
    EXPECT_NEAR(out[1], 100 / 255.0f * a, 0.03);
    EXPECT_NEAR(out[2], 50 / 255.0f * a, 0.03);

    // HAP Q alone (one kind-2 texture) is opaque.
    std::vector<HapTexture> q(1, q_alpha[0]);
    ASSERT_TRUE(c.render(w, h, {layer(1, q, w, h)}, out, error)) << error;
    EXPECT_NEAR(out[3], 1.0, 0.002);
    EXPECT_NEAR(out[0], 200 / 255.0f, 0.03);

    // HAP R: a hand-made BC7 block, drawn as sampled (mode 0).
    std::vector<HapTexture> r(1, bc7_solid(w, h, 100, 50, 25, 127));
    ASSERT_TRUE(c.render(w, h, {layer(2, r, w, h)}, out, error)) << error;
    EXPECT_NEAR(out[0], 201 / 255.0f, 0.002);
    EXPECT_NEAR(out[1], 101 / 255.0f, 0.002);
    EXPECT_NEAR(out[2], 51 / 255.0f, 0.002);
    EXPECT_NEAR(out[3], 1.0f, 0.002);

    // Alpha only (kind 3): white at the plane's alpha; a BC1 layer under it at half opacity.
    std::vector<HapTexture> plain(1, bc1_solid(w, h, 255, 0, 0));
    std::vector<HapTexture> alpha_only(1, q_alpha[1]);
    ASSERT_TRUE(c.render(w, h, {layer(3, plain, w, h, 0.5f), layer(4, alpha_only, w, h)}, out, error)) << error;
    // Bottom: red at 0.5 -> (0.5, 0, 0, 0.5); then white at a over it.
    EXPECT_NEAR(out[0], 0.5 * (1 - a) + a, 0.01);
    EXPECT_NEAR(out[1], a, 0.01);
    EXPECT_NEAR(out[3], a + 0.5 * (1 - a), 0.01);

    // An unknown kind cannot be made.
    std::vector<HapTexture> odd(1, plain[0]);
    odd[0].format = 9;
    EXPECT_FALSE(c.render(w, h, {layer(5, odd, w, h)}, out, error));
    EXPECT_EQ(error, "could not make a layer image (BC textures?)");
    std::vector<HapTexture> none;
    EXPECT_FALSE(c.render(w, h, {layer(6, none, w, h)}, out, error));
    EXPECT_EQ(error, "a layer has no textures");
    // Failures before the submit leave it usable.
    EXPECT_TRUE(c.render(w, h, {layer(0, q_alpha, w, h)}, out, error)) << error;
}

TEST_F(OfflineCompositorTest, CropRightAndBottomEdgesAreLeftOut) {
    OfflineCompositor c;
    std::string error;
    ASSERT_TRUE(c.init(gpu_, error)) << error;
    const int32_t w = 8, h = 8;
    std::vector<HapTexture> plain(1, bc1_solid(w, h, 255, 255, 255));
    media::FlatGpuLayer l = layer(0, plain, w, h);
    // uv = (pixel index) / 8 exactly: the centre minus half a pixel.
    const float t[12] = {1.0f / 8, 0, -0.5f / 8, 0, 0, 1.0f / 8, -0.5f / 8, 0, 0.25f, 0.25f, 0.75f, 0.75f};
    std::memcpy(l.transform, t, sizeof t);
    std::vector<float> out;
    ASSERT_TRUE(c.render(w, h, {l}, out, error)) << error;
    auto alpha = [&](int x, int y) { return out[size_t(y * w + x) * 4 + 3]; };
    EXPECT_EQ(alpha(2, 4), 1.0f);  // uv.x = 0.25: the left edge is drawn
    EXPECT_EQ(alpha(5, 4), 1.0f);
    EXPECT_EQ(alpha(6, 4), 0.0f);  // uv.x = 0.75: the right edge is not
    EXPECT_EQ(alpha(1, 4), 0.0f);
    EXPECT_EQ(alpha(4, 2), 1.0f);  // top edge drawn
    EXPECT_EQ(alpha(4, 6), 0.0f);  // bottom edge not
}

TEST_F(OfflineCompositorTest, CachesTargetAndSlotsAndSendsOnlyNewFrames) {
    OfflineCompositor c;
    std::string error;
    ASSERT_TRUE(c.init(gpu_, error)) << error;
    std::vector<HapTexture> a(1, bc1_solid(8, 8, 255, 0, 0)), b(1, bc1_solid(8, 8, 0, 0, 255));
    std::vector<float> out;
    ASSERT_TRUE(c.render(32, 16, {layer(0, a, 8, 8, 1, 0), layer(1, b, 8, 8, 0.5f, 0)}, out, error)) << error;
    EXPECT_EQ(c.counts().targets, 1);
    EXPECT_EQ(c.counts().layer_caches, 2);
    EXPECT_EQ(c.counts().uploads, 2);
    // The same frames again: nothing sent, nothing made.
    ASSERT_TRUE(c.render(32, 16, {layer(0, a, 8, 8, 1, 0), layer(1, b, 8, 8, 0.5f, 0)}, out, error)) << error;
    EXPECT_EQ(c.counts().targets, 1);
    EXPECT_EQ(c.counts().layer_caches, 2);
    EXPECT_EQ(c.counts().uploads, 2);
    // A new frame on one layer sends that one; a negative frame always sends.
    ASSERT_TRUE(c.render(32, 16, {layer(0, a, 8, 8, 1, 1), layer(1, b, 8, 8, 0.5f, -1)}, out, error)) << error;
    EXPECT_EQ(c.counts().uploads, 4);
    // A new size remakes the target only.
    ASSERT_TRUE(c.render(24, 24, {layer(0, a, 8, 8, 1, 1), layer(1, b, 8, 8, 0.5f, 0)}, out, error)) << error;
    EXPECT_EQ(c.counts().targets, 2);
    EXPECT_EQ(c.counts().layer_caches, 2);
    EXPECT_EQ(out.size(), 24u * 24 * 4);
    EXPECT_NEAR(out[0], 0.5, 0.01);  // red under blue at half
    EXPECT_NEAR(out[2], 0.5, 0.01);
}

TEST_F(OfflineCompositorTest, SixtyFiveSlotsRunOutOfDescriptorSets) {
    OfflineCompositor c;
    std::string error;
    ASSERT_TRUE(c.init(gpu_, error)) << error;
    std::vector<HapTexture> t(1, bc1_solid(4, 4, 9, 9, 9));
    std::vector<media::FlatGpuLayer> layers;
    for (int32_t i = 0; i < 64; ++i) layers.push_back(layer(i, t, 4, 4));
    std::vector<float> out;
    ASSERT_TRUE(c.render(4, 4, layers, out, error)) << error;
    layers.push_back(layer(64, t, 4, 4));
    EXPECT_FALSE(c.render(4, 4, layers, out, error));
    EXPECT_EQ(error, "out of descriptor sets");
    layers.pop_back();
    EXPECT_TRUE(c.render(4, 4, layers, out, error)) << error;
}

// A fence that never signals leaves the compositor unusable, and its destruction frees nothing
// a submission may still use (the validation layer would say so).
TEST_F(OfflineCompositorTest, HungFenceThenCleanDestruction) {
    auto c = std::make_unique<OfflineCompositor>();
    std::string error;
    ASSERT_TRUE(c->init(gpu_, error)) << error;
    std::vector<HapTexture> t(1, bc1_solid(8, 8, 1, 2, 3));
    std::vector<float> out;
    ASSERT_TRUE(c->render(8, 8, {layer(0, t, 8, 8)}, out, error)) << error;
    c->simulate_hung_fence();
    EXPECT_FALSE(c->render(8, 8, {layer(0, t, 8, 8, 1, 1)}, out, error));
    EXPECT_EQ(error, "the GPU did not finish a frame (2)");
    EXPECT_FALSE(c->ready());
    EXPECT_FALSE(c->render(8, 8, {layer(0, t, 8, 8, 1, 2)}, out, error));
    EXPECT_EQ(error, "the GPU compositor is not ready");
    c.reset();
    EXPECT_EQ(validation_since(mark_), "");
}

struct CompareSources {
    test::TempDir dir;
    std::filesystem::path hap, alpha, q;
    bool ok = false;
    CompareSources() {
        if (!test::have_ffmpeg()) return;
        hap = dir / "hap.mov";
        alpha = dir / "alpha.mov";
        q = dir / "q.mov";
        ok = test::ffmpeg("-f lavfi -i testsrc2=size=320x180:rate=25 -t 0.2 -c:v hap -format hap " + test::quoted(hap)) &&
             test::ffmpeg("-f lavfi -i testsrc=size=320x180:rate=25 -t 0.2 -vf \"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':"
                          "b='b(X,Y)':a='X*255/W'\" -c:v hap -format hap_alpha " +
                          test::quoted(alpha)) &&
             test::ffmpeg("-f lavfi -i mandelbrot=size=320x180:rate=25 -t 0.2 -c:v hap -format hap_q " + test::quoted(q));
    }
};

// One frame of three ffmpeg-made layers (HAP, HAP Alpha, HAP Q), placed differently, on the
// GPU and on the CPU: they agree within a small bound per channel.
TEST_F(OfflineCompositorTest, AgreesWithTheCpuComposer) {
    static CompareSources sources;
    ASSERT_TRUE(sources.ok) << "ffmpeg could not make the HAP sources";
    OfflineCompositor c;
    std::string error;
    ASSERT_TRUE(c.init(gpu_, error)) << error;
    const int32_t w = 640, h = 360;
    FlattenLayerReader readers[3];
    const std::filesystem::path files[3] = {sources.q, sources.hap, sources.alpha};
    std::vector<media::FlatGpuLayer> gpu_layers;
    std::vector<FlatCpuLayer> cpu_layers;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(readers[i].open(files[i], error)) << error;
        ASSERT_TRUE(readers[i].load(1, error)) << error;
        ASSERT_TRUE(readers[i].load_rgba(1, error)) << error;
        LayerPlacement place;
        place.fit = i == 0 ? 2 : 0;
        place.scale = i == 2 ? 0.7 : 1.0;
        place.x = i == 1 ? -0.2 : 0.15;
        place.rotation = i == 2 ? 12 : 0;
        const UvTransform uv = layer_uv_transform(float(w), float(h), 320, 180, place);
        media::FlatGpuLayer g;
        g.slot = i;
        g.frame = 1;
        g.textures = &readers[i].textures;
        g.width = 320;
        g.height = 180;
        g.opacity = i == 1 ? 0.6f : 1.0f;
        std::memcpy(g.transform, &uv, 48);
        gpu_layers.push_back(g);
        FlatCpuLayer p;
        p.rgba = readers[i].rgba.data();
        p.width = 320;
        p.height = 180;
        p.opacity = g.opacity;
        std::memcpy(p.transform, &uv, 48);
        cpu_layers.push_back(p);
    }
    std::vector<float> on_gpu;
    ASSERT_TRUE(c.render(w, h, gpu_layers, on_gpu, error)) << error;
    std::vector<float> on_cpu(size_t(w) * h * 4);
    compose_flat_picture(cpu_layers, on_cpu.data(), w, h);
    double sum[4] = {}, most[4] = {};
    for (size_t i = 0; i < on_cpu.size(); ++i) {
        const double d = std::fabs(double(on_gpu[i]) - double(on_cpu[i]));
        sum[i % 4] += d;
        most[i % 4] = std::max(most[i % 4], d);
    }
    for (int ch = 0; ch < 4; ++ch) {
        const double mean = sum[ch] / double(size_t(w) * h);
        std::printf("channel %d: mean difference %.5f, largest %.4f\n", ch, mean, most[ch]);
        EXPECT_LT(mean, 0.005) << "channel " << ch;
        EXPECT_LT(most[ch], 0.1) << "channel " << ch;
    }
}

}  // namespace
}  // namespace vh
