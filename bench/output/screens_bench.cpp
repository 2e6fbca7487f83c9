// What stage screens cost the render step on the GPU in use (lavapipe here), each row against a
// peer measured in the same run. The rig is the program's: a 1920x1080 window output, and the 3D
// stage view of the Show screen open at 960x540 over every screen.
// Rows, each the median service + render step of engine frames paced at 60 Hz:
//  - 0, 4, 16 and 64 idle 1920x1080 plane screens (no layer on any, the output showing none of
//    them), against 0 screens;
//  - 16 screens with one 1080p HAP Q layer playing on the first, which the output shows whole,
//    against 1 screen with that layer shown the same way;
//  - 8 screens, each with a 1080p HAP Q layer of its own playing that only the 3D view shows,
//    its view pictures a second against the one-screen row's;
//  - 100 mesh screens of mixed sizes (2 to 121,000 triangles, 1920x1080 pictures each), against
//    0 screens, with the camera still and with the camera orbiting (the view drawn anew at its
//    rate) against 0 screens orbiting.
// Each row gives the step's wall time (which includes waiting for the GPU: on lavapipe its
// drawing is CPU work) and the engine thread's CPU time. Two rounds of the whole table; the
// figures are the medians over both. Without a display it runs itself under an X server of its own.
//   bench_output_screens [SECONDS per row and round, default 4]
#include "bench/bench_gpu.h"
#include "bench/output/hap_frames.h"
#include "engine/engine_commands.h"
#include "output/output_renderer.h"
#include "stage/orbit_camera.h"
#include "stage/screen_mesh.h"
#include "stage/stage_view_image.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using vh::bench::Clock;
using vh::bench::ms;

// A plane screen of 4 x 2.25 m in a grid of eight across, as the engine receives it.
vh::RenderScreen plane_screen(int i) {
    vh::Screen s;
    s.id = "S" + std::to_string(i + 1);
    s.x = -14.0 + 4.0 * (i % 8);
    s.y = 3.0 + 3.0 * (i / 8);
    vh::RenderScreen r;
    r.id = s.id;
    r.pixels_across = 1920;
    r.pixels_down = 1080;
    const vh::ScreenMesh mesh = vh::screen_render_mesh(s, 48);
    r.vertices = mesh.vertices;
    r.indices = mesh.indices;
    return r;
}

// A mesh screen of about `triangles` triangles: a gently waved 3 x 1.7 m sheet of grid quads in a
// grid of ten across, with the twelve edges of its bounds as its outline.
vh::RenderScreen mesh_screen(int i, int triangles) {
    vh::RenderScreen r;
    r.id = "M" + std::to_string(i + 1);
    r.pixels_across = 1920;
    r.pixels_down = 1080;
    const int quads = std::max(1, triangles / 2);
    const int across = std::max(1, static_cast<int>(std::sqrt(quads * 16.0 / 9.0)));
    const int down = std::max(1, quads / across);
    const float cx = -18.0f + 4.0f * static_cast<float>(i % 10), cy = 3.0f + 3.0f * static_cast<float>(i / 10);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int y = 0; y <= down; ++y)
        for (int x = 0; x <= across; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(across);
            const float v = static_cast<float>(y) / static_cast<float>(down);
            const vh::ScreenVertex p{cx + 3.0f * (u - 0.5f), cy - 0.3f * std::sin(6.0f * u), 0.2f + 1.7f * (1 - v), u, v};
            const float c[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
            r.vertices.push_back(p);
        }
    const auto at = [&](int x, int y) { return static_cast<uint32_t>(y * (across + 1) + x); };
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x)
            r.indices.insert(r.indices.end(),
                             {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y), at(x + 1, y + 1), at(x, y + 1)});
    auto corner = [&](int k) {
        return vh::ScreenVertex{(k & 1) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 4) ? hi[2] : lo[2], 0, 0};
    };
    static constexpr int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                         {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : edges) {
        r.outline.push_back(corner(e[0]));
        r.outline.push_back(corner(e[1]));
    }
    return r;
}

// Triangles of mesh screen i: a few large meshes among many small ones.
int mesh_triangles(int i) {
    static constexpr int sizes[10] = {2, 12, 120, 500, 2000, 2, 5000, 120, 30000, 500};
    return i % 25 == 0 ? 121000 : sizes[i % 10];
}

struct Row {
    std::vector<double> wall, cpu;
    uint64_t pictures = 0;  // screen pictures submitted
    uint64_t views = 0;     // 3D view pictures drawn
    double seconds = 0;
};

uint64_t pictures_submitted(const vh::OutputRenderer& renderer) {
    uint64_t n = 0;
    for (const auto& [id, t] : renderer.screen_pictures()) n += t->submits;
    return n;
}

struct Rig {
    vh::OutputRenderer& renderer;
    std::vector<vh::OutputStatus>& statuses;
    vh::FrameInfo& frame;
    std::vector<vh::VideoLayer>& layers;
    const std::vector<std::shared_ptr<const vh::VideoFrame>>& movie;
    vh::cmd::SetStageView& request;
    vh::OrbitCamera& camera;
    bool orbit = false;
    std::vector<std::uint8_t> taken;

    void step() {
        ++frame.frame;
        frame.time = static_cast<double>(frame.frame) / 60.0;
        for (vh::VideoLayer& l : layers) l.frame = movie[static_cast<size_t>(frame.frame) % movie.size()];
        if (orbit) {
            camera.orbit(0.5, 0);
            request.view_projection = camera.view_projection(960.0 / 540.0);
        }
        renderer.service();
        renderer.render(frame, statuses);
        // The interface's view takes each picture, giving back an emptied buffer.
        vh::StageViewImage& image = vh::StageViewImage::instance();
        std::lock_guard<std::mutex> lock(image.mutex);
        if (!image.pixels.empty()) {
            taken.swap(image.pixels);
            image.pixels.clear();
        }
    }

    // Engine frames paced at 60 Hz for `seconds`.
    Row run(double seconds) {
        Row r;
        const uint64_t pictures = pictures_submitted(renderer), views = renderer.stage_draws();
        const auto begin = Clock::now();
        auto next = begin;
        while (vh::bench::seconds_since(begin) < seconds) {
            const double cpu = vh::bench::thread_cpu_ms();
            const auto start = Clock::now();
            step();
            const auto end = Clock::now();
            r.wall.push_back(ms(end - start));
            r.cpu.push_back(vh::bench::thread_cpu_ms() - cpu);
            next += std::chrono::microseconds(16667);
            if (end > next) next = end;
            else std::this_thread::sleep_until(next);
        }
        r.pictures = pictures_submitted(renderer) - pictures;
        r.views = renderer.stage_draws() - views;
        r.seconds = vh::bench::seconds_since(begin);
        return r;
    }

    // Steps until every screen of the frame that can have a picture has one and the view and the
    // output are drawing, or `limit` seconds passed.
    bool settle(size_t pictures, double limit) {
        const auto begin = Clock::now();
        while (vh::bench::seconds_since(begin) < limit) {
            step();
            if (renderer.screen_pictures().size() >= pictures && statuses[0].showing && renderer.stage_picture()) {
                // Until the first pictures are all drawn (the view's come a few a step): a second
                // that draws none, or, with a playing layer, one second.
                for (int i = 0; i < 30 && run(1.0).pictures > 0 && layers.empty(); ++i) {
                }
                return true;
            }
        }
        return false;
    }
};

struct Case {
    std::string name;
    std::vector<vh::RenderScreen> screens;
    bool layer = false;
    bool layer_on_each = false;  // each screen a playing layer of its own, shown by the view alone
    bool orbit = false;
};

}  // namespace

int main(int argc, char** argv) {
    vh::bench::need_display(argc, argv, "1920x1080x24");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 4.0;
    const int rounds = 2;

    vh::bench::InterfaceWindow win;
    if (!win.open(320, 200, "interface", false)) return 1;
    vh::GpuContext& gpu = win.gpu;
    GLFWwindow* output = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!win.open_output(1920, 1080, "output", output, surface)) return 1;

    // The peer rows are measured twice a round, before and after what they are compared with
    // (a row's figures are the median over all its steps), so that drift over the round falls on
    // both sides.
    std::vector<Case> cases;
    for (int n : {0, 4, 16, 64, 0}) {
        Case c;
        c.name = std::to_string(n) + " idle screens";
        for (int i = 0; i < n; ++i) c.screens.push_back(plane_screen(i));
        cases.push_back(std::move(c));
    }
    for (int n : {1, 16, 8, 1}) {
        Case c;
        c.layer_on_each = n == 8;
        c.name = c.layer_on_each ? "8 screens, a HAP Q layer on each"
                                 : std::to_string(n) + (n == 1 ? " screen" : " screens") + ", HAP Q layer on the first";
        for (int i = 0; i < n; ++i) c.screens.push_back(plane_screen(i));
        c.layer = true;
        cases.push_back(std::move(c));
    }
    Case meshes;
    meshes.name = "100 mesh screens";
    size_t triangles = 0;
    for (int i = 0; i < 100; ++i) {
        meshes.screens.push_back(mesh_screen(i, mesh_triangles(i)));
        triangles += meshes.screens.back().indices.size() / 3;
    }
    cases.push_back(meshes);
    Case none_orbit;
    none_orbit.name = "0 screens, camera orbiting";
    none_orbit.orbit = true;
    cases.push_back(none_orbit);
    meshes.name = "100 mesh screens, camera orbiting";
    meshes.orbit = true;
    cases.push_back(std::move(meshes));
    cases.push_back(std::move(none_orbit));

    // The camera framed on every screen of the largest grid.
    vh::OrbitCamera camera;
    {
        std::vector<std::array<double, 3>> corners = {{-20, 0, 0}, {20, 33, 2}};
        vh::frame_camera(camera, {}, corners);
    }
    vh::cmd::SetStageView request;
    request.active = true;
    request.width = 960;
    request.height = 540;
    request.view_projection = camera.view_projection(960.0 / 540.0);

    auto movie = vh::bench::hap_q_frames(4, 1);
    vh::OutputRenderer renderer(gpu);
    std::vector<vh::OutputStatus> statuses(1);
    statuses[0].number = 1;
    std::vector<vh::VideoLayer> layers;
    std::vector<vh::RenderScreen> screens;
    std::vector<vh::RenderFeed> feeds;
    vh::FrameInfo frame;
    frame.rate = {60, 1};
    frame.layers = &layers;
    frame.screens = &screens;
    frame.feeds = &feeds;
    frame.stage_view = &request;
    Rig rig{renderer, statuses, frame, layers, movie, request, camera, false, {}};
    renderer.attach_window(1, surface, 1920, 1080, "Display 1 output");

    std::map<std::string, Row> results;
    std::printf("Render step on %s with stage screens: a 1920x1080 window output (showing the first screen whole "
                "in the rows of a layer on the first) and the 3D view open at 960x540 over all of them; %d rounds "
                "of %.0f s a row; load %s",
                win.gpu_name(), rounds, seconds, vh::bench::load_text().c_str());
    std::printf("(the 100 mesh screens hold %zu triangles)\n", triangles);
    for (int round = 0; round < rounds; ++round) {
        for (const Case& c : cases) {
            screens = c.screens;
            ++frame.screens_revision;  // a new list, as the engine's SetStage makes it
            feeds.clear();
            if (c.layer && !c.layer_on_each) {
                vh::RenderFeed feed;
                feed.output = 1;
                feed.screen = screens.front().id;
                feeds.push_back(feed);
            }
            layers.clear();
            for (size_t i = 0; c.layer && i < (c.layer_on_each ? screens.size() : 1); ++i) {
                vh::VideoLayer l;
                l.key = "movie" + std::to_string(i);
                l.screens = {screens[i].id};
                l.on_outputs = false;
                layers.push_back(l);
            }
            rig.orbit = c.orbit;
            // At most 64 pictures can be sampled (the layer renderer's 128 sets); the rest are
            // still made.
            if (!rig.settle(screens.size(), 300))
                std::printf("  (%s: not every picture was made within 300 s)\n", c.name.c_str());
            Row r = rig.run(seconds);
            Row& into = results[c.name];
            into.wall.insert(into.wall.end(), r.wall.begin(), r.wall.end());
            into.cpu.insert(into.cpu.end(), r.cpu.begin(), r.cpu.end());
            into.pictures += r.pictures;
            into.views += r.views;
            into.seconds += r.seconds;
        }
    }
    auto wall = [&](const std::string& name) { return vh::bench::median(results[name].wall); };
    auto cpu = [&](const std::string& name) { return vh::bench::median(results[name].cpu); };
    // The step, its CPU time and 90th percentile, and how many screen pictures and 3D view
    // pictures a second were drawn in it.
    auto figures = [&](const std::string& name) {
        const Row& r = results[name];
        const double s = std::max(1e-9, r.seconds);
        std::printf("  %-40s step %7.2f ms (CPU %5.2f ms), p90 %7.2f ms, pictures %5.1f/s, view %4.1f/s", name.c_str(),
                    wall(name), cpu(name), vh::bench::share_of(r.wall, 0.9), static_cast<double>(r.pictures) / s,
                    static_cast<double>(r.views) / s);
    };
    auto line = [&](const std::string& name, const std::string& peer, const char* goal) {
        figures(name);
        std::printf(" = %5.2fx %s%s\n", wall(name) / std::max(1e-9, wall(peer)), peer.c_str(), goal);
    };
    auto views = [&](const std::string& name) {
        const Row& r = results[name];
        return static_cast<double>(r.views) / std::max(1e-9, r.seconds);
    };
    std::vector<std::string> printed;
    for (const Case& c : cases) {
        if (std::find(printed.begin(), printed.end(), c.name) != printed.end()) continue;
        printed.push_back(c.name);
        if (c.name == "0 idle screens" || c.name.rfind("0 screens", 0) == 0 || (c.layer && c.screens.size() == 1)) {
            figures(c.name);
            std::printf("\n");
        } else if (c.layer_on_each) {
            const std::string peer = "1 screen, HAP Q layer on the first";
            figures(c.name);
            std::printf(" = view %5.2fx %s's (goal 0.8x)\n", views(c.name) / std::max(1e-9, views(peer)),
                        peer.c_str());
        } else if (c.layer) {
            line(c.name, "1 screen, HAP Q layer on the first", " (goal 1.3x)");
        } else if (c.orbit) {
            line(c.name, "0 screens, camera orbiting", "");
        } else {
            line(c.name, "0 idle screens", " (goal 1.1x)");
        }
    }

    renderer.shutdown();
    vkDeviceWaitIdle(gpu.device);
    vkDestroySurfaceKHR(gpu.instance, surface, nullptr);
    glfwDestroyWindow(output);
    win.close_interface();
    win.close();
    return 0;
}
