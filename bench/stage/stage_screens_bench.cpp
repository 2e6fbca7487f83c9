// What many screens cost the interface thread's frame around the 3D view, headless with a real
// controller over a running engine: the controller's frame step (its engine sync sends the stage)
// and one frame of StageView::draw_view with the mouse moving over the view (screen names and
// badges, the hover ray), for 100 mesh screens of mixed sizes (OBJ files of 2 to 121,000
// triangles, read by the controller's mesh cache), for 16 plane screens and for an empty stage,
// alternating in one run. The picture is handed over every other frame as the renderer does.
//   bench_stage_screens [FRAMES per round, default 120]
#include "bench/bench_util.h"
#include "bench/controller/controller_services.h"
#include "bench/stage/picture_hand_over.h"
#include "controller/show_controller.h"
#include "stage/stage_view.h"
#include "stage/stage_view_image.h"

#include "ui_fixture.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Triangles of mesh screen i: a few large meshes among many small ones.
int mesh_triangles(int i) {
    static constexpr int sizes[10] = {2, 12, 120, 500, 2000, 2, 5000, 120, 30000, 500};
    return i % 25 == 0 ? 121000 : sizes[i % 10];
}

// A 3 x 1.7 m sheet of grid quads waved towards the audience, Z up, as an OBJ file.
void write_mesh(const std::filesystem::path& path, int triangles) {
    const int quads = std::max(1, triangles / 2);
    const int across = std::max(1, static_cast<int>(std::sqrt(quads * 16.0 / 9.0)));
    const int down = std::max(1, quads / across);
    std::ofstream out(path);
    char line[256];
    for (int y = 0; y <= down; ++y)
        for (int x = 0; x <= across; ++x) {
            const double u = static_cast<double>(x) / across, v = static_cast<double>(y) / down;
            std::snprintf(line, sizeof line, "v %.5f %.5f %.5f\nvt %.5f %.5f\n", 3.0 * (u - 0.5),
                          -0.3 * std::sin(6.0 * u), 1.7 * (0.5 - v), u, 1.0 - v);
            out << line;
        }
    const auto at = [&](int x, int y) { return y * (across + 1) + x + 1; };
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) {
            const int a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
            std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, a, a, c,
                          c, d, d);
            out << line;
        }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vh;
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    test::UiFixture fx(1.0f, ImVec2(1600, 900));
    const std::filesystem::path root = bench::make_temp_folder("vh_stage_screens_bench");
    std::filesystem::create_directories(root / "show" / "meshes");
    size_t triangles = 0;
    for (int i = 0; i < 100; ++i) {
        write_mesh(root / "show" / "meshes" / ("mesh" + std::to_string(i + 1) + ".obj"), mesh_triangles(i));
        triangles += static_cast<size_t>(std::max(1, mesh_triangles(i) / 2)) * 2;
    }

    bench::ControllerServices services;
    ShowController c(services.engine, services.host, services.audio, root / "settings");
    auto stage_of = [&](const std::string& kind) {
        Stage stage;
        const int n = kind == "mesh" ? 100 : kind == "plane" ? 16 : 0;
        for (int i = 0; i < n; ++i) {
            Screen s(kind == "mesh" ? ScreenShape::mesh : ScreenShape::plane, "Screen " + std::to_string(i + 1));
            s.id = kind + std::to_string(i + 1);
            if (kind == "mesh") {
                s.width = 3;
                s.height = 1.7;
                s.x = -18.0 + 4.0 * (i % 10);
                s.y = 3.0 + 3.0 * (i / 10);
                s.mesh_path = "meshes/mesh" + std::to_string(i + 1) + ".obj";
                s.mesh_y_up = false;
            } else {
                s.x = -14.0 + 4.0 * (i % 8);
                s.y = 3.0 + 3.0 * (i / 8);
            }
            stage.screens.push_back(s);
        }
        return stage;
    };
    Show show = c.history.show();
    c.history.reset(show, root / "show", false);

    StageView view(c);
    const float w = 1200, h = 800;
    int frame = 0;
    std::vector<std::uint8_t> drawn;
    auto hand_over = [&] { bench::hand_over_picture(c.stage_view_request, drawn); };
    const std::function<void()> draw_view = [&] { view.draw_view(w, h); };
    // One interface frame: the controller's step, then the view with the mouse on its path over
    // the screens (the same path every 400 frames).
    auto one = [&] {
        if (frame % 2 == 0) hand_over();
        const int step = frame % 400;
        fx.io().MousePos = ImVec2(60 + static_cast<float>(step) * 2.8f, 250 + static_cast<float>(step % 50) * 6);
        c.update();
        fx.frame_in_window(draw_view, ImVec2(1600, 900));
        ++frame;
    };
    auto use = [&](const std::string& kind) {
        Show s = c.history.show();
        s.stage = stage_of(kind);
        c.history.reset(s, root / "show", false);
        // The mesh cache reads the files on its worker: wait for every mesh.
        for (int i = 0; i < 3000; ++i) {
            one();
            bool all = true;
            for (const Screen& screen : c.history.show().stage.screens)
                all = all && (screen.shape != ScreenShape::mesh || (screen.loaded_mesh && screen.loaded_mesh->ok));
            if (all) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        view.frame_all();
        for (int i = 0; i < 60; ++i) one();
    };
    struct Times {
        std::vector<double> wall, cpu;
    };
    std::map<std::string, Times> times;
    const std::vector<std::string> kinds = {"none", "mesh", "plane"};
    for (int round = 0; round < 2; ++round)
        for (const std::string& kind : kinds) {
            use(kind);
            Times& t = times[kind];
            for (int i = 0; i < frames; ++i) {
                const double cpu = bench::thread_cpu_ms();
                const auto t0 = bench::Clock::now();
                one();
                t.wall.push_back(bench::ms_since(t0));
                t.cpu.push_back(bench::thread_cpu_ms() - cpu);
            }
        }
    std::printf("Interface frame with the 3D view (controller step + draw_view, mouse moving), %d frames a round, two "
                "rounds; load %s",
                frames, bench::load_text().c_str());
    const double none = bench::median(times["none"].wall);
    for (const std::string& kind : kinds) {
        const char* name = kind == "none" ? "empty stage" : kind == "mesh" ? "100 mesh screens" : "16 plane screens";
        const double m = bench::median(times[kind].wall);
        std::printf("  %-18s %7.2f ms (p99 %7.2f, CPU %7.2f ms) = %6.2fx the empty stage%s\n", name, m,
                    bench::share_of(times[kind].wall, 0.99), bench::median(times[kind].cpu), m / std::max(1e-9, none),
                    kind == "mesh" ? "" : "");
    }
    std::printf("(the 100 meshes hold %zu triangles)\n", triangles);
    std::filesystem::remove_all(root);
    return 0;
}
