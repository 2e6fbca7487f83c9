// The 3D stage view drawn by the real renderer on lavapipe, with the validation layer and its
// synchronization checks: a fixed scene read back and checked where the camera puts things,
// pictures replaced on a resize and freed after their fences, injected failures that log once
// and recover, and the drawing rate against a 60 Hz engine clock.
#include "draw_target.h"
#include "renderer_rig.h"

#include "engine/engine_commands.h"
#include "output/stage_view_geometry.h"
#include "stage/orbit_camera.h"
#include "stage/screen_mesh.h"
#include "stage/stage_view_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace vh {
namespace {

using test::stage_render_screen;

// Takes the latest picture out of the hand-off, as a view would.
bool take_image(std::vector<std::uint8_t>& pixels, int& width, int& height, bool& not_drawn) {
    StageViewImage& image = StageViewImage::instance();
    std::lock_guard<std::mutex> lock(image.mutex);
    not_drawn = image.not_drawn;
    if (image.pixels.empty()) return false;
    pixels.swap(image.pixels);
    image.pixels.clear();
    width = image.width;
    height = image.height;
    return true;
}

// Records two fills of one buffer with no barrier between (a write after a write) and
// returns the validation lines that produced. Only the synchronization checks see a fault.
std::string unguarded_writes(GpuContext& gpu) {
    const uint64_t before = latest_log_sequence();
    VkDevice device = gpu.device;
    VkBufferCreateInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bi.size = 4096;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateBuffer(device, &bi, nullptr, &buffer), VK_SUCCESS);
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device, buffer, &req);
    VkPhysicalDeviceMemoryProperties props{};
    vkGetPhysicalDeviceMemoryProperties(gpu.physical_device, &props);
    uint32_t type = 0;
    while (type < props.memoryTypeCount && !(req.memoryTypeBits & (1u << type))) ++type;
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    EXPECT_EQ(vkAllocateMemory(device, &ai, nullptr, &memory), VK_SUCCESS);
    vkBindBufferMemory(device, buffer, memory, 0);
    VkCommandPoolCreateInfo cp{};
    cp.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    cp.queueFamilyIndex = gpu.queue_family;
    VkCommandPool pool = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateCommandPool(device, &cp, nullptr, &pool), VK_SUCCESS);
    VkCommandBufferAllocateInfo cai{};
    cai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    cai.commandPool = pool;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    EXPECT_EQ(vkAllocateCommandBuffers(device, &cai, &cmd), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(cmd, &begin);
    vkCmdFillBuffer(cmd, buffer, 0, VK_WHOLE_SIZE, 1);
    vkCmdFillBuffer(cmd, buffer, 0, VK_WHOLE_SIZE, 2);
    vkEndCommandBuffer(cmd);
    vkDestroyCommandPool(device, pool, nullptr);
    vkDestroyBuffer(device, buffer, nullptr);
    vkFreeMemory(device, memory, nullptr);
    return test::validation_lines(test::log_since(before));
}

class StageViewDrawing : public test::RendererTest {
protected:
    void SetUp() override {
        // The validation layer's synchronization checks too.
        setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 1);
        test::RendererTest::SetUp();
        frame.stage_view = &request;
    }
    void TearDown() override {
        test::RendererTest::TearDown();
        unsetenv("VK_LAYER_ENABLES");
    }

    void ask(int width, int height) {
        request.active = true;
        request.width = width;
        request.height = height;
        request.view_projection = camera.view_projection(static_cast<double>(width) / height);
    }
    // Steps until a picture newer than now arrives.
    bool step_to_new_picture() {
        const std::uint64_t now = test::stage_image_generation();
        return step_until([&] { return test::stage_image_generation() > now; });
    }

    OrbitCamera camera;
    cmd::SetStageView request;
};

TEST_F(StageViewDrawing, AFixedSceneLandsWhereTheCameraPutsIt) {
    Screen plane;
    plane.id = "plane";
    Screen hidden;
    hidden.id = "hidden";
    hidden.x = -6;
    Screen curved(ScreenShape::curved, "Cyc");
    curved.id = "curved";
    curved.x = 6;
    curved.y = 6;
    screens = {stage_render_screen(plane, 64, 36), stage_render_screen(hidden, 64, 36),
               stage_render_screen(curved, 64, 16)};
    VideoLayer magenta = test::layer_of("magenta", test::flat_frame(64, 36, 200, 40, 160));
    magenta.screens = {"plane"};
    VideoLayer green = test::layer_of("green", test::flat_frame(64, 36, 10, 250, 10));
    green.screens = {"hidden", "curved"};
    layers = {magenta, green};

    ask(640, 360);
    request.options.hidden_screens = {"hidden"};
    request.options.glow = 0;
    request.selected_screen = "curved";
    for (std::uint8_t kind = 0; kind <= 3; ++kind) {
        StageItem item;
        item.kind = kind;
        item.a = {-3.0f + kind, 1.5f, 1.0f};
        item.size = 0.3f;
        item.colour = 0x40c4ffffu;
        request.items.push_back(item);
    }
    StageItem beam;
    beam.kind = 4;
    beam.a = {2, 1, 3};
    beam.b = {3, 2, 0};
    beam.colour = 0xf5f5f5ffu;
    beam.glows = true;
    request.items.push_back(beam);
    for (int i = 0; i < 50; ++i)
        request.points.push_back(StagePoint{-2.0f + 0.04f * i, 2.0f, 0.5f, 0.03f, 0xff0000ffu});

    ASSERT_TRUE(step_until([&] { return renderer->screen_picture("plane") != VK_NULL_HANDLE; }));
    // Two pictures later the screen's picture is in what is read back.
    ASSERT_TRUE(step_to_new_picture());
    ASSERT_TRUE(step_to_new_picture());
    ASSERT_TRUE(step_to_new_picture());
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    bool not_drawn = true;
    ASSERT_TRUE(take_image(px, w, h, not_drawn));
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 360);
    ASSERT_EQ(px.size(), size_t{640} * 360 * 4);
    EXPECT_FALSE(not_drawn);
    if (const char* dir = std::getenv("VH_SHOT_DIR"))
        test::write_png((std::filesystem::path(dir) / "stage_view_readback.png").string(), px, 640, 360);

    auto at = [&](int x, int y) { return &px[(static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4]; };
    for (size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255) << "glow 0 gives an opaque picture";

    // The red across-axis where the camera projects it (within a pixel).
    for (double x : {-2.5, 1.0, 2.5}) {
        double sx = 0, sy = 0;
        ASSERT_TRUE(camera.project({x, 0, 0}, 640, 360, sx, sy));
        bool red = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const std::uint8_t* p = at(static_cast<int>(sx) + dx, static_cast<int>(sy) + dy);
                red = red || (p[0] > 150 && p[1] < 120 && p[2] < 120);
            }
        EXPECT_TRUE(red) << "across axis at x = " << x;
    }
    // The plane screen shows its picture.
    double sx = 0, sy = 0;
    ASSERT_TRUE(camera.project({0, 3, 1.4}, 640, 360, sx, sy));
    const std::uint8_t* c = at(static_cast<int>(sx), static_cast<int>(sy));
    EXPECT_NEAR(c[0], 200, 3);
    EXPECT_NEAR(c[1], 40, 3);
    EXPECT_NEAR(c[2], 160, 3);
    // The hidden screen draws nothing; the curved one shows its green.
    ASSERT_TRUE(camera.project({-6, 3, 1.125}, 640, 360, sx, sy));
    c = at(static_cast<int>(sx), static_cast<int>(sy));
    EXPECT_LT(c[1], 100);
    bool green_seen = false;
    for (size_t i = 0; i < px.size(); i += 4) green_seen = green_seen || (px[i + 1] > 200 && px[i] < 60);
    EXPECT_TRUE(green_seen) << "the curved screen's picture";

    // The default glow runs the glow passes too, without a message.
    request.options.glow = 0.4f;
    ASSERT_TRUE(step_to_new_picture());
    ASSERT_TRUE(step_to_new_picture());
}

TEST_F(StageViewDrawing, AResizeMakesOnePictureAndFreesTheOldAfterItsFences) {
    ask(800, 600);
    ASSERT_TRUE(step_until([&] { return renderer->stage_picture() != nullptr; }));
    ASSERT_TRUE(step_to_new_picture());
    const auto* first = renderer->stage_picture();
    EXPECT_EQ(first->glow_width, 200);
    ask(801, 600);
    std::set<const void*> seen;
    ASSERT_TRUE(step_until([&] {
        seen.insert(renderer->stage_picture());
        return renderer->stage_picture()->width == 801 && renderer->retired_stage_pictures() == 0;
    }));
    EXPECT_EQ(seen.size(), 2u) << "the old picture drawn until the one new picture was taken";
    EXPECT_EQ(renderer->stage_picture()->glow_width, 201);
    EXPECT_EQ(renderer->stage_picture()->glow_height, 150);
    ASSERT_TRUE(step_to_new_picture());
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    bool not_drawn = false;
    ASSERT_TRUE(take_image(px, w, h, not_drawn));
    EXPECT_EQ(w, 801);
    EXPECT_EQ(px.size(), size_t{801} * 600 * 4);

    // A request out of range is held to the picture's limits.
    ask(8, 4000);
    ASSERT_TRUE(step_until([&] { return renderer->stage_picture()->width == 16; }));
    EXPECT_EQ(renderer->stage_picture()->height, 1080);
    EXPECT_EQ(renderer->stage_picture()->glow_width, 4);
}

TEST_F(StageViewDrawing, InjectedFailuresLogOnceAndDrawingComesBack) {
    ask(64, 64);
    ASSERT_TRUE(step_to_new_picture());

    struct Case {
        std::atomic<int>* fault;
        const char* line;  // null: no message
        bool needs_growth;
    } cases[] = {
        {&renderer->faults.stage_buffer, "No memory for the stage view's geometry; it is not drawn.", true},
        {&renderer->faults.stage_submit, "Drawing the stage view failed (-4); it is not drawn.", false},
        {&renderer->faults.stage_build, nullptr, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        ++round;
        const uint64_t before = latest_log_sequence();
        if (c.needs_growth) {
            request.points.assign(20000, StagePoint{0, 3, 1, 0.02f, 0xffffffffu});
        } else {
            request.points.clear();
        }
        if (c.fault == &renderer->faults.stage_build) {
            // A build fails: asked for again at that size after a second.
            *c.fault = 1;
            ask(64 + round, 64);
        } else {
            *c.fault = 3;  // more than once: each message still once
        }
        if (c.fault == &renderer->faults.stage_build) {
            // The picture of the old size goes on being drawn; the new size comes after a second.
            ASSERT_TRUE(step_until([&] { return renderer->stage_picture()->width == 64 + round; })) << round;
        } else {
            ASSERT_TRUE(step_until([&] {
                StageViewImage& image = StageViewImage::instance();
                std::lock_guard<std::mutex> lock(image.mutex);
                return image.not_drawn;
            })) << round;
        }
        ASSERT_TRUE(step_to_new_picture()) << "drawing comes back, round " << round;
        {
            StageViewImage& image = StageViewImage::instance();
            std::lock_guard<std::mutex> lock(image.mutex);
            EXPECT_FALSE(image.not_drawn);
        }
        const auto entries = test::log_since(before);
        if (c.line) {
            EXPECT_EQ(test::count_logged(entries, "Stage", c.line), 1) << c.line;
        } else {
            EXPECT_EQ(test::count_logged(entries, "Stage", ""), 0);
        }
        EXPECT_EQ(c.fault->load(), 0);
    }
    ASSERT_TRUE(step_until([&] { return renderer->retired_stage_pictures() == 0; }))
        << "failed pictures are collected once their work is done";
}

TEST_F(StageViewDrawing, AtSixtyFramesASecondTheViewDrawsAtMostThirtyTimes) {
    ask(32, 32);
    ASSERT_TRUE(step_to_new_picture());
    const uint64_t draws = renderer->stage_draws();
    for (int i = 0; i < 120; ++i) {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const uint64_t made = renderer->stage_draws() - draws;
    EXPECT_LE(made, 61u);
    EXPECT_GE(made, 1u);
    // An inactive request draws nothing more and keeps the picture.
    request = cmd::SetStageView{};
    const uint64_t stopped = renderer->stage_draws();
    for (int i = 0; i < 10; ++i) step();
    EXPECT_EQ(renderer->stage_draws(), stopped);
    EXPECT_NE(renderer->stage_picture(), nullptr);
}

TEST_F(StageViewDrawing, TheSynchronizationChecksAreOn) {
    // The setting these tests run under reaches the layer: a hazard the ordinary checks pass
    // is reported.
    const std::string lines = unguarded_writes(*gpu);
    EXPECT_NE(lines.find("SYNC-HAZARD-WRITE-AFTER-WRITE"), std::string::npos) << lines;
    RecordProperty("reported", lines.substr(0, lines.find('\n')));
    mark = latest_log_sequence();  // the hazard was made on purpose
}

// The same hazard without the setting: the layer alone does not see it, so the test above
// shows the setting at work.
class StageViewPlainValidation : public test::RendererTest {};

TEST_F(StageViewPlainValidation, MissesAnUnguardedWrite) {
    const std::string lines = unguarded_writes(*gpu);
    EXPECT_EQ(lines.find("SYNC-HAZARD"), std::string::npos) << lines;
    mark = latest_log_sequence();
}

// ---- Geometry on the processor ----

TEST(StageViewGeometry, LinesCrossingBehindTheEyeAreCut) {
    OrbitCamera camera;
    const std::array<float, 16> m = camera.view_projection(16.0 / 9.0);
    const auto eye = camera.eye();
    const auto target = camera.target;
    // From the target through the eye and 10 m beyond it.
    ScreenVertex a{static_cast<float>(target[0]), static_cast<float>(target[1]), static_cast<float>(target[2]), 0, 0};
    ScreenVertex b{static_cast<float>(eye[0] + (eye[0] - target[0])), static_cast<float>(eye[1] + (eye[1] - target[1])),
                   static_cast<float>(eye[2] + (eye[2] - target[2])), 1, 1};
    std::vector<ScreenVertex> out;
    add_clipped_line(out, m, a, b);
    ASSERT_EQ(out.size(), 2u);
    for (const ScreenVertex& v : out) {
        const float w = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
        const float z = m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14];
        EXPECT_GT(w, 0) << "nothing behind the eye";
        EXPECT_GE(z, -1e-4f);
    }
    EXPECT_GT(out[1].u, 0.0f);
    EXPECT_LT(out[1].u, 0.5f) << "cut before the eye, u interpolated";
    // A line wholly behind the eye is dropped.
    out.clear();
    ScreenVertex c = b;
    c.x += 1;
    add_clipped_line(out, m, b, c);
    EXPECT_TRUE(out.empty());
}

TEST(StageViewGeometry, BatchesOutlinesMarkersAndLines) {
    StageViewRequest r;
    r.active = true;
    OrbitCamera camera;
    r.view_projection = camera.view_projection(1.5);
    r.options.floor_grid = false;
    Screen plane;
    plane.id = "p";
    Screen curved(ScreenShape::curved, "c");
    curved.id = "c";
    std::vector<RenderScreen> screens = {stage_render_screen(plane, 16, 16), stage_render_screen(curved, 16, 16)};
    r.selected_screen = "c";
    StageGeometry g;
    build_stage_batches(g, r, &screens, [](const std::string& id) { return id == "p"; });
    ASSERT_EQ(g.batches.size(), 4u);  // two screens, two outlines
    EXPECT_EQ(g.batches[0].kind, 2);
    EXPECT_EQ(g.batches[1].kind, 1);
    EXPECT_EQ(g.batches[1].colour[0], 0.18f);
    EXPECT_EQ(g.batches[2].count, 8u) << "a plane screen's outline: four lines";
    EXPECT_EQ(g.batches[3].count, 2u * (48 + 48 + 2)) << "a curved screen's: 48 along each edge and two ends";
    EXPECT_EQ(g.batches[3].colour[0], 1.0f) << "selected: orange";

    // Markers shaded and batched by colour; lines by colour and glow.
    r.options.screens = r.options.screen_outlines = false;
    StageItem cube;
    cube.kind = 2;
    cube.a = {0, 2, 1};
    cube.colour = 0xc8c8c8ffu;
    r.items = {cube, cube};
    StageItem line;
    line.kind = 4;
    line.a = {0, 2, 0};
    line.b = {1, 2, 0};
    line.colour = 0xffffffffu;
    StageItem glowing = line;
    glowing.glows = true;
    r.items.push_back(line);
    r.items.push_back(glowing);
    r.items.push_back(line);
    build_stage_batches(g, r, &screens, [](const std::string&) { return false; });
    std::set<std::uint32_t> shades;
    size_t triangles = 0, line_batches = 0;
    for (const StageBatch& b : g.batches) {
        if (b.kind == 1) {
            triangles += b.count / 3;
            shades.insert(static_cast<std::uint32_t>(b.colour[0] * 255 + 0.5f));
        }
        if (b.kind == 0) ++line_batches;
    }
    EXPECT_EQ(triangles, 24u);
    EXPECT_EQ(shades, (std::set<std::uint32_t>{100, 135, 155, 176}))
        << "down or away 0.5, stage left 0.675, audience 0.775, up 0.88";
    EXPECT_EQ(line_batches, 2u);

    // The point shape: eight faces, the top front one brighter than the back ones.
    const auto& dot = stage_dot_shape();
    EXPECT_FLOAT_EQ(dot[0][3], dot[1][3]);
    for (const auto& corner : dot) {
        EXPECT_GE(corner[3], 0.7f);
        EXPECT_LE(corner[3], 1.0f);
    }
}

}  // namespace
}  // namespace vh
