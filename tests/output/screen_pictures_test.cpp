// Screen pictures drawn only when what they show changes, and only while something samples them,
// on lavapipe with the validation layer: each picture's submissions counted while its layers get
// new frames, move, fade, blend and crop; a picture nothing shows; the 3D view as a reader (only
// the screens in its camera), drawn again only when its request or a picture it shows changes,
// and its picture the same, within a level, as drawn by the first way of drawing it.
#include "draw_target.h"
#include "renderer_rig.h"

#include "engine/engine_commands.h"
#include "output/stage_view_geometry.h"
#include "output/test_patterns.h"
#include "stage/orbit_camera.h"
#include "stage/screen_mesh.h"
#include "stage/stage_view_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace vh {
namespace {

using test::RendererTest;

// Waits until the GPU has done all it was given, so that the next step finds every slot free
// (a busy slot skips its frame, which would move a drawing into a later step).
void wait_idle(GpuContext& gpu) {
    std::lock_guard<std::mutex> lock(gpu.output_queue_mutex);
    vkQueueWaitIdle(gpu.output_queue);
}

using test::stage_render_screen;

class ScreenPictures : public RendererTest {
protected:
    const OutputRenderer::Target& picture(const std::string& id) { return *renderer->screen_pictures().at(id); }
    uint64_t submits(const std::string& id) { return picture(id).submits; }
    // How many times the picture was submitted while `steps` ran.
    uint64_t submitted_while(const std::string& id, const std::function<void()>& steps) {
        const uint64_t before = submits(id);
        steps();
        return submits(id) - before;
    }
    // The same over the steps that upload the layers' frames and a few more.
    uint64_t submitted_over(const std::string& id, int steps = 6) {
        return submitted_while(id, [&] {
            step_until_uploaded();
            for (int i = 0; i < steps; ++i) {
                wait_idle(*gpu);
                step();
            }
        });
    }
    // The 3D view asked for at 64 x 64 through the camera, over the test's screens (one list).
    void open_view(const OrbitCamera& camera) {
        view.active = true;
        view.width = view.height = 64;
        view.view_projection = camera.view_projection(1.0);
        frame.stage_view = &view;
        frame.screens_revision = 1;
    }
    cmd::SetStageView view;
    // The pixel output's middle cell, from a frame drawn after now.
    std::array<int, 3> middle_cell(int32_t number, int across) {
        step_until_uploaded();
        const auto f = cells_after(number, frame.time + 1e-6);
        const size_t i = static_cast<size_t>((across / 2) * across + across / 2) * 3;
        if (f.cells.size() < i + 3) return {-1, -1, -1};
        return {f.cells[i], f.cells[i + 1], f.cells[i + 2]};
    }
};

TEST_F(ScreenPictures, APictureIsDrawnAgainOnlyWhenWhatItShowsChanges) {
    Screen s;
    s.id = "S";
    screens = {stage_render_screen(s, 32, 32)};
    VideoLayer layer = test::layer_of("movie", test::flat_frame(16, 16, 0, 200, 0));
    layer.screens = {"S"};
    layer.on_outputs = false;
    layers = {layer};
    RenderFeed feed;
    feed.output = 1;
    feed.screen = "S";
    feeds = {feed};
    make_pixel_output(1, 8, 8);
    ASSERT_TRUE(step_until([&] { return renderer->screen_picture("S") != VK_NULL_HANDLE; }));
    EXPECT_EQ(middle_cell(1, 8), (std::array<int, 3>{0, 200, 0}));

    // Frames go by, the engine's time with them: the same picture stands, and the output
    // (which presents every frame) goes on showing it.
    const uint64_t presented = picture("S").presented;
    const uint64_t output_frames = status(1).presented;
    EXPECT_EQ(submitted_over("S", 20), 0u);
    EXPECT_GE(picture("S").presented, presented + 20) << "kept up to date for its output every frame";
    EXPECT_GE(status(1).presented, output_frames + 20);
    EXPECT_EQ(middle_cell(1, 8), (std::array<int, 3>{0, 200, 0}));

    // Each change is drawn once, and only once.
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"a new frame", [&] { layers[0].frame = test::flat_frame(16, 16, 200, 0, 0); }},
        {"the same frame again", [&] { layers[0].frame = test::flat_frame(16, 16, 200, 0, 0, layers[0].frame->serial); }},
        {"moved", [&] { layers[0].placement.x = 0.25; }},
        {"scaled", [&] { layers[0].placement.scale = 0.5; }},
        {"faded", [&] { layers[0].opacity = 0.5f; }},
        {"the master level", [&] { frame.master = 0.8f; }},
        {"another blend", [&] { layers[0].blend = 1; }},
        {"cropped", [&] { layers[0].placement.crop_left = 0.1; }},
        {"a frame of another size", [&] { layers[0].frame = test::flat_frame(8, 8, 200, 0, 0); }},
        {"a second layer", [&] { layers.push_back(test::layer_of("other", test::flat_frame(4, 4, 0, 0, 90))); layers.back().screens = {"S"}; }},
        {"a layer only for the outputs", [&] { layers.push_back(test::layer_of("out", test::flat_frame(4, 4, 9, 9, 9))); }},
        {"the second layer gone", [&] { layers.erase(layers.begin() + 1); }},
        {"the time alone", [&] { frame.time += 10; }},
    };
    for (const Change& c : changes) {
        c.make();
        const bool same = std::string(c.what) == "the same frame again" || std::string(c.what) == "the time alone" ||
                          std::string(c.what) == "a layer only for the outputs";
        EXPECT_EQ(submitted_over("S"), same ? 0u : 1u) << c.what;
    }
    // What the output shows follows: the red frame at half opacity times 0.8 over black.
    layers = {layers[0]};
    layers[0].placement = LayerPlacement{};
    layers[0].placement.fit = 2;
    layers[0].blend = 0;
    EXPECT_EQ(submitted_over("S"), 1u);
    const auto cell = middle_cell(1, 8);
    EXPECT_NEAR(cell[0], 80, 2);
    EXPECT_EQ(cell[1], 0);
}

TEST_F(ScreenPictures, APictureNothingShowsIsNotDrawnUntilSomethingDoes) {
    Screen s;
    s.id = "S";
    Screen away;
    away.id = "Away";
    away.x = 40;  // out of the camera below
    screens = {stage_render_screen(s, 32, 32), stage_render_screen(away, 32, 32)};
    VideoLayer layer = test::layer_of("movie", test::flat_frame(16, 16, 0, 0, 200));
    layer.screens = {"S", "Away"};
    layer.on_outputs = false;
    layers = {layer};
    make_pixel_output(1, 8, 8);
    ASSERT_TRUE(step_until([&] { return renderer->screen_pictures().size() == 2; }));
    EXPECT_EQ(submitted_over("S", 10), 0u);
    EXPECT_EQ(picture("S").presented, 0u);
    EXPECT_EQ(renderer->screen_picture("S"), VK_NULL_HANDLE) << "never drawn: feeds of it would show nothing";
    EXPECT_EQ(middle_cell(1, 8), (std::array<int, 3>{0, 0, 0}));

    // Shown by the output: drawn at once, in the frame that first shows it.
    RenderFeed feed;
    feed.output = 1;
    feed.screen = "S";
    feeds = {feed};
    EXPECT_EQ(submitted_over("S"), 1u);
    EXPECT_EQ(middle_cell(1, 8), (std::array<int, 3>{0, 0, 200}));
    // A feed of an output that has no target does not count.
    feeds[0].output = 9;
    layers[0].frame = test::flat_frame(16, 16, 0, 90, 0);
    EXPECT_EQ(submitted_over("S"), 0u);

    // The 3D view reads the pictures of the screens its camera sees, when it draws.
    OrbitCamera camera;
    open_view(camera);
    EXPECT_EQ(submitted_while("S",
                              [&] {
                                  ASSERT_TRUE(step_until([&] { return renderer->stage_picture() != nullptr; }));
                                  for (int i = 0; i < 6; ++i) step();
                              }),
              1u);
    EXPECT_EQ(submits("Away"), 0u) << "out of the camera's view";
    // Hidden in the view: not read either.
    view.options.hidden_screens = {"S"};
    layers[0].frame = test::flat_frame(16, 16, 90, 0, 0);
    EXPECT_EQ(submitted_over("S"), 0u);
    view.options.hidden_screens.clear();
    EXPECT_EQ(submitted_over("S"), 1u);
    // Turned towards the other screen, the view reads that one only.
    camera.target = {40, 3, 1};
    view.view_projection = camera.view_projection(1.0);
    layers[0].frame = test::flat_frame(16, 16, 0, 0, 90);
    EXPECT_EQ(submitted_over("Away"), 1u);
    EXPECT_EQ(submitted_over("S"), 0u);
    frame.stage_view = nullptr;
}

// Opened over many screens, the view gets their first pictures a few a step (outputs' pictures
// are not held back) and is drawn once they are all there, not once per few pictures.
TEST_F(ScreenPictures, TheViewGetsManyPicturesAFewAStepAndIsDrawnOnceTheyAreThere) {
    for (int i = 0; i < 10; ++i) {
        Screen s;
        s.id = "S" + std::to_string(i);
        s.x = -4.5 + i;
        s.width = 0.8;
        screens.push_back(stage_render_screen(s, 16, 16));
    }
    VideoLayer layer = test::layer_of("movie", test::flat_frame(8, 8, 0, 0, 200));
    for (const RenderScreen& s : screens) layer.screens.push_back(s.id);
    layer.on_outputs = false;
    layers = {layer};
    // One picture an output shows: drawn whenever it needs to be, besides the view's few.
    RenderFeed feed;
    feed.output = 1;
    feed.screen = "S9";
    feeds = {feed};
    make_pixel_output(1, 8, 8);
    ASSERT_TRUE(step_until([&] { return renderer->screen_pictures().size() == 10; }));
    step_until_uploaded();
    ASSERT_EQ(submits("S9"), 1u);

    OrbitCamera camera;
    open_view(camera);
    ASSERT_TRUE(step_until([&] { return renderer->stage_picture() != nullptr; }));
    auto drawn_pictures = [&] {
        uint64_t n = 0;
        for (int i = 0; i < 9; ++i) n += submits("S" + std::to_string(i));
        return n;
    };
    uint64_t before = drawn_pictures();
    while (renderer->stage_draws() == 0 && frame.frame < 10000) {
        wait_idle(*gpu);
        step();
        const uint64_t now = drawn_pictures();
        EXPECT_LE(now - before, 4u) << "pictures drawn in one step for the view alone";
        before = now;
        if (renderer->stage_draws() > 0) {
            EXPECT_EQ(now, 9u) << "the view was drawn before its pictures were all there";
        }
    }
    EXPECT_EQ(renderer->stage_draws(), 1u);
    // Something changes on all of them: the output's picture at once, the view's again a few a step.
    layers[0].opacity = 0.5f;
    wait_idle(*gpu);
    before = drawn_pictures();
    const uint64_t output_picture = submits("S9");
    for (int i = 0; i < 3; ++i) {
        wait_idle(*gpu);
        step();
    }
    EXPECT_EQ(submits("S9"), output_picture + 1);
    EXPECT_LE(drawn_pictures() - before, 8u);
    frame.stage_view = nullptr;
}

// Eight screens whose layers get a new frame every engine frame, shown by the view alone: the
// view keeps its rate, drawn within two of its periods after each new picture, with the pictures
// it has, and each picture catches up in turn.
TEST_F(ScreenPictures, TheViewKeepsItsRateOverManyPlayingScreens) {
    constexpr int kScreens = 8;
    for (int i = 0; i < kScreens; ++i) {
        Screen s;
        s.id = "S" + std::to_string(i);
        s.x = -3.5 + i;
        s.width = 0.8;
        screens.push_back(stage_render_screen(s, 16, 16));
        VideoLayer layer = test::layer_of("movie" + std::to_string(i), test::flat_frame(8, 8, 0, 0, 200));
        layer.screens = {s.id};
        layer.on_outputs = false;
        layers.push_back(layer);
    }
    OrbitCamera camera;
    open_view(camera);
    ASSERT_TRUE(step_until([&] {
        for (const RenderScreen& s : screens)
            if (renderer->screen_picture(s.id) == VK_NULL_HANDLE) return false;
        return renderer->stage_draws() > 0;
    }));
    auto pictures_drawn = [&] {
        uint64_t n = 0;
        for (const RenderScreen& s : screens) n += submits(s.id);
        return n;
    };
    std::vector<uint64_t> first(kScreens);
    for (int i = 0; i < kScreens; ++i) first[static_cast<size_t>(i)] = submits(screens[static_cast<size_t>(i)].id);

    // Engine frames at 60 a second with the GPU idle before each and the copier done with every
    // picture handed to it (waited for without moving the engine's time), so that nothing but
    // the renderer's own choice keeps a draw of the view out of a step.
    std::vector<double> new_pictures, view_draws;
    for (int n = 0; n < 120; ++n) {
        for (VideoLayer& l : layers) l.frame = test::flat_frame(8, 8, static_cast<uint8_t>(n), 0, 200);
        wait_idle(*gpu);
        const uint64_t pictures = pictures_drawn(), draws = renderer->stage_draws();
        step();
        for (int k = 0; k < 10000 && !renderer->stage_copier_idle(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (pictures_drawn() > pictures) new_pictures.push_back(frame.time);
        if (renderer->stage_draws() > draws) view_draws.push_back(frame.time);
    }
    const double period = 0.0323333;
    ASSERT_FALSE(new_pictures.empty());
    for (double t : new_pictures) {
        const bool drawn = std::any_of(view_draws.begin(), view_draws.end(),
                                       [&](double d) { return d >= t - 1e-9 && d <= t + 2 * period + 1e-9; });
        EXPECT_TRUE(drawn) << "a new picture at " << t << " s was not in the view within two of its periods";
    }
    EXPECT_GE(view_draws.size(), 55u) << "about 30 a second over 2 s";
    for (int i = 0; i < kScreens; ++i)
        EXPECT_GE(submits(screens[static_cast<size_t>(i)].id) - first[static_cast<size_t>(i)], 10u)
            << screens[static_cast<size_t>(i)].id << " did not catch up in turn";
    frame.stage_view = nullptr;
}

class StageViewRedraws : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Screen plane;
        plane.id = "plane";
        Screen curved(ScreenShape::curved, "Cyc");
        curved.id = "curved";
        curved.x = 5;
        curved.y = 6;
        curved.curve = 70;
        Screen hidden;
        hidden.id = "hidden";
        hidden.x = -5;
        Screen behind;
        behind.id = "behind";
        behind.y = -40;  // behind the camera
        screens = {stage_render_screen(plane, 64, 36), stage_render_screen(curved, 64, 16), stage_render_screen(hidden, 64, 36),
                   stage_render_screen(behind, 64, 36)};
        // A mesh screen's outline is the twelve edges of its bounds.
        RenderScreen mesh;
        mesh.id = "mesh";
        mesh.pixels_across = 32;
        mesh.pixels_down = 32;
        for (int k = 0; k < 3; ++k)
            mesh.vertices.push_back(ScreenVertex{-2.0f + 1.5f * k, 1.0f + 0.3f * k, 2.8f - 0.6f * k,
                                                 0.5f * static_cast<float>(k), static_cast<float>(k % 2)});
        mesh.indices = {0, 1, 2};
        for (int e = 0; e < 12; ++e) {
            mesh.outline.push_back(ScreenVertex{-2.0f + 0.1f * e, 1.0f, 2.0f, 0, 0});
            mesh.outline.push_back(ScreenVertex{-1.0f + 0.1f * e, 1.5f, 0.5f, 0, 0});
        }
        screens.push_back(mesh);
        VideoLayer magenta = test::layer_of("magenta", test::flat_frame(32, 18, 200, 40, 160));
        magenta.screens = {"plane", "mesh"};
        magenta.on_outputs = false;
        VideoLayer green = test::layer_of("green", test::flat_frame(32, 18, 10, 250, 10));
        green.screens = {"curved", "hidden", "behind"};
        green.on_outputs = false;
        VideoLayer out_of_sight = test::layer_of("unseen", test::flat_frame(8, 8, 250, 250, 0));
        out_of_sight.screens = {"behind"};
        out_of_sight.on_outputs = false;
        layers = {magenta, green, out_of_sight};

        view.active = true;
        view.width = 320;
        view.height = 180;
        view.view_projection = camera.view_projection(320.0 / 180.0);
        view.options.hidden_screens = {"hidden"};
        view.selected_screen = "curved";
        for (std::uint8_t kind = 0; kind <= 4; ++kind) {
            StageItem item;
            item.kind = kind;
            item.a = {-3.0f + kind, 1.5f, 1.0f};
            item.b = {-2.0f + kind, 2.5f, 0.0f};
            item.size = 0.3f;
            item.colour = 0x40c4ffffu;
            item.glows = kind == 4;
            view.items.push_back(item);
        }
        for (int i = 0; i < 40; ++i)
            view.points.push_back(StagePoint{-2.0f + 0.05f * i, 2.0f, 0.5f, 0.03f, i % 2 ? 0xff0000ffu : 0x00ff0000u});
        frame.stage_view = &view;
        frame.screens_revision = 7;
    }
    // Steps until a picture newer than now arrives; false when none comes.
    bool step_to_new_picture() {
        const std::uint64_t now = test::stage_image_generation();
        return step_until([&] { return test::stage_image_generation() > now; });
    }
    std::vector<std::uint8_t> take() {
        StageViewImage& image = StageViewImage::instance();
        std::lock_guard<std::mutex> lock(image.mutex);
        std::vector<std::uint8_t> px;
        px.swap(image.pixels);
        return px;
    }
    uint64_t submits_of(const std::string& id) {
        auto it = renderer->screen_pictures().find(id);
        return it == renderer->screen_pictures().end() ? 0 : it->second->submits;
    }
    // Stage draws in `steps` frames, each 1/60 s of engine time apart, with the GPU idle and
    // the last picture's copy done before each (so that no draw waits into a later step).
    uint64_t draws_over(int steps) {
        const uint64_t before = renderer->stage_draws();
        for (int i = 0; i < steps; ++i) {
            wait_idle(*gpu);
            const uint64_t drawn = renderer->stage_draws();
            step();
            if (renderer->stage_draws() == drawn) continue;
            // A picture drawn: the next step hands it to the copier; its copy is waited for
            // without moving the engine's time.
            wait_idle(*gpu);
            const std::uint64_t generation = test::stage_image_generation();
            step();
            ++i;
            for (int k = 0; k < 10000 && test::stage_image_generation() == generation; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return renderer->stage_draws() - before;
    }
    // Steps until the view has drawn all it was asked and rests.
    void settle() {
        ASSERT_TRUE(step_until([&] { return draws_over(8) == 0; })) << "the view never settles";
    }

    OrbitCamera camera;
    cmd::SetStageView view;
};

TEST_F(StageViewRedraws, TheViewIsTheSameAsWhenEveryDrawMadeEverything) {
    // Drawn the first way: every screen's triangles copied into each draw, none left out.
    renderer->stage_view_reuse = false;
    ASSERT_TRUE(step_until([&] { return renderer->screen_picture("plane") != VK_NULL_HANDLE &&
                                        renderer->screen_picture("curved") != VK_NULL_HANDLE; }));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(step_to_new_picture());
    const std::vector<std::uint8_t> first_way = take();
    ASSERT_EQ(first_way.size(), size_t{320} * 180 * 4);

    // Two pictures may still be on their way from the first way: the third is the new way's.
    renderer->stage_view_reuse = true;
    for (int i = 0; i < 3; ++i) {
        StageViewImage::instance().wanted = true;
        ASSERT_TRUE(step_to_new_picture());
    }
    const std::vector<std::uint8_t> now = take();
    ASSERT_EQ(now.size(), first_way.size());
    int worst = 0;
    size_t differing = 0;
    for (size_t i = 0; i < now.size(); ++i) {
        const int d = std::abs(int(now[i]) - int(first_way[i]));
        worst = std::max(worst, d);
        differing += d > 0;
    }
    EXPECT_LE(worst, 1) << differing << " bytes differ";
    // Not a blank picture that would pass any comparison: the screens' colours are in it.
    bool magenta = false, green = false;
    for (size_t i = 0; i < now.size(); i += 4) {
        magenta = magenta || (now[i] > 150 && now[i + 1] < 90 && now[i + 2] > 110);
        green = green || (now[i + 1] > 200 && now[i] < 80);
    }
    EXPECT_TRUE(magenta);
    EXPECT_TRUE(green);
    if (const char* dir = std::getenv("VH_SHOT_DIR")) {
        test::write_png((std::filesystem::path(dir) / "stage_view_first_way.png").string(), first_way, 320, 180);
        test::write_png((std::filesystem::path(dir) / "stage_view_reused.png").string(), now, 320, 180);
    }
}

TEST_F(StageViewRedraws, AnUnchangedViewIsNotDrawnAgain) {
    ASSERT_TRUE(step_until([&] { return renderer->screen_picture("plane") != VK_NULL_HANDLE; }));
    ASSERT_TRUE(step_to_new_picture());
    step_until_uploaded();
    settle();
    EXPECT_EQ(draws_over(120), 0u) << "nothing changed in two seconds";

    struct Change {
        const char* what;
        std::function<void()> make;
        bool draws;
    };
    const Change changes[] = {
        {"the camera orbits", [&] { camera.orbit(5, 0); view.view_projection = camera.view_projection(320.0 / 180.0); }, true},
        {"a point's colour", [&] { view.points[3].colour ^= 0xff00ff00u; }, true},
        {"the selection", [&] { view.selected_screen = "plane"; }, true},
        {"the glow", [&] { view.options.glow = 0.8f; }, true},
        {"a shown screen's picture", [&] { layers[0].opacity = 0.6f; }, true},
        {"a picture behind the camera", [&] { layers[2].frame = test::flat_frame(8, 8, 1, 2, 3); }, false},
        {"a new list of screens", [&] { ++frame.screens_revision; }, true},
        {"the same list", [&] {}, false},
    };
    for (const Change& c : changes) {
        const uint64_t behind = submits_of("behind");
        c.make();
        step_until_uploaded();
        if (c.draws) {
            const uint64_t before = renderer->stage_draws();
            EXPECT_TRUE(step_until([&] { return renderer->stage_draws() > before; })) << c.what;
        } else {
            EXPECT_EQ(draws_over(12), 0u) << c.what;
        }
        EXPECT_EQ(submits_of("behind"), behind) << c.what << ": a screen the camera does not see is not drawn for it";
        settle();
    }
    // A view that found the last picture taken by the other panel's asks for one: it is drawn
    // once although nothing changed, then rests again.
    EXPECT_EQ(draws_over(40), 0u);
    StageViewImage::instance().wanted = true;
    const uint64_t rested = renderer->stage_draws();
    ASSERT_TRUE(step_until([&] { return renderer->stage_draws() > rested; }));
    EXPECT_FALSE(StageViewImage::instance().wanted);
    EXPECT_EQ(draws_over(40), 0u);
    // A screen list whose revision is not known is taken as new at every chance.
    frame.screens_revision = 0;
    const uint64_t before = renderer->stage_draws();
    EXPECT_TRUE(step_until([&] { return renderer->stage_draws() >= before + 3; }));
}

TEST(StageViewGeometry, ScreensAreMadeOncePerListAndLeftOutOfView) {
    OrbitCamera camera;  // looking upstage at (0, 2, 1)
    Screen front;
    front.id = "front";
    Screen straddling;
    straddling.id = "straddling";
    straddling.x = 9;  // partly beside the view
    straddling.width = 10;
    Screen behind;
    behind.id = "behind";
    behind.y = -30;
    std::vector<RenderScreen> list = {stage_render_screen(front, 16, 16), stage_render_screen(straddling, 16, 16),
                                      stage_render_screen(behind, 16, 16)};
    list[0].indices.push_back(99);  // points past its vertices: left out, as a draw leaves it out
    StageScreenGeometry g;
    g.make(&list, 5);
    ASSERT_EQ(g.screens.size(), 3u);
    EXPECT_EQ(g.made, 1u);
    EXPECT_EQ(g.vertices.size(), 18u) << "two triangles a plane screen, expanded";
    EXPECT_EQ(g.screens[1].first, 6u);
    EXPECT_EQ(g.screens[2].count, 6u);
    g.make(&list, 5);
    EXPECT_EQ(g.made, 1u) << "the same list: not made again";
    g.make(&list, 6);
    EXPECT_EQ(g.made, 2u);
    g.make(&list, 0);
    g.make(&list, 0);
    EXPECT_EQ(g.made, 4u) << "a list whose revision is not known is made every time";

    const std::array<float, 16> m = camera.view_projection(16.0 / 9.0);
    g.look(m);
    EXPECT_TRUE(g.screens[0].in_view);
    EXPECT_TRUE(g.screens[1].in_view);
    EXPECT_FALSE(g.screens[2].in_view);
    EXPECT_TRUE(stage_box_in_view(m, {NAN, 0, 0}, {1, 1, 1})) << "not a number: kept";

    // The batches point at the made triangles, this draw's own vertices after them.
    StageViewRequest r;
    r.active = true;
    r.view_projection = m;
    r.options.hidden_screens = {"front"};
    StageGeometry batches;
    build_stage_batches(batches, r, &list, [](const std::string& id) { return id == "straddling"; }, &g);
    ASSERT_GE(batches.batches.size(), 4u);
    EXPECT_EQ(batches.base, 18u);
    std::vector<std::string> screens;
    for (const StageBatch& b : batches.batches) {
        if (b.kind == 0) {
            EXPECT_GE(b.first, 18u) << "a line batch among the made triangles";
        }
        if (b.kind == 2 || (b.kind == 1 && !b.screen.empty())) {
            screens.push_back(b.screen);
            EXPECT_EQ(b.first, 6u);
            EXPECT_EQ(b.count, 6u);
            EXPECT_EQ(b.kind, 2);
        }
    }
    EXPECT_EQ(screens, std::vector<std::string>{"straddling"}) << "hidden and out of view: left out";
}

TEST(PatternBlocks, TheSamePictureWhateverTheTime) {
    OutputStatus status;
    status.shows_show = false;
    status.pattern = 1;  // bars: no text
    PatternParams a, b;
    pack_pattern_params(a, status, 640, 360, {60, 1}, false, 1.0, "Display 1 Main", false);
    const struct {
        const char* what;
        std::function<void(OutputStatus&, double&, std::string&, uint32_t&)> change;
        bool same;
    } cases[] = {
        {"the time", [](OutputStatus&, double& t, std::string&, uint32_t&) { t = 99.5; }, true},
        {"the output number", [](OutputStatus& s, double&, std::string&, uint32_t&) { s.number = 4; }, true},
        {"the pattern", [](OutputStatus& s, double&, std::string&, uint32_t&) { s.pattern = 4; }, false},
        {"the grid", [](OutputStatus& s, double&, std::string&, uint32_t&) { s.grid_divisions = 12; }, false},
        {"the size", [](OutputStatus&, double&, std::string&, uint32_t& w) { w = 800; }, false},
        {"identify", [](OutputStatus& s, double&, std::string&, uint32_t&) { s.identify = true; }, false},
        {"showing the show (black)", [](OutputStatus& s, double&, std::string&, uint32_t&) { s.shows_show = true; }, false},
    };
    for (const auto& c : cases) {
        OutputStatus s = status;
        double time = 1.0;
        std::string label = "Display 1 Main";
        uint32_t width = 640;
        c.change(s, time, label, width);
        pack_pattern_params(b, s, width, 360, {60, 1}, false, time, label, false);
        EXPECT_EQ(same_pattern_picture(a, b), c.same) << c.what;
    }
    // Two identified outputs of other names; two solid colours.
    status.identify = true;
    pack_pattern_params(a, status, 640, 360, {60, 1}, false, 1.0, "Display 1 Main", false);
    pack_pattern_params(b, status, 640, 360, {60, 1}, false, 1.0, "Display 2 Side", false);
    EXPECT_FALSE(same_pattern_picture(a, b));
    status.identify = false;
    status.pattern = 3;
    pack_pattern_params(a, status, 640, 360, {60, 1}, false, 1.0, "Display 1 Main", false);
    status.solid[1] = 0.1f;
    pack_pattern_params(b, status, 640, 360, {60, 1}, false, 1.0, "Display 1 Main", false);
    EXPECT_FALSE(same_pattern_picture(a, b));
}

}  // namespace
}  // namespace vh
