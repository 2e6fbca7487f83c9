// The controller's per-frame Lucimesh step on a large project: 200 bound devices (half of them
// controlled), 15 canvases, 8 pixel outputs following them and the virtual console sending,
// with the device service and the sACN output running. Timed unchanged (the frame every show
// pays) and on the frame after an edit, as a share of a 16.7 ms frame and against a copy of the
// same project (the peer, measured in the same run). Goal: under 0.5 ms unchanged.
#include "bench/bench_util.h"
#include "bench/controller/controller_services.h"
#include "controller/show_controller.h"
#include "devices/tavik_service.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main() {
    namespace fs = std::filesystem;
    using vh::bench::Clock;
    using vh::bench::ms_since;
    const fs::path root = vh::bench::make_temp_folder("vh_lucimesh_sync_bench_");
    if (root.empty()) return 1;
    fs::create_directories(root / "settings");

    vh::bench::ControllerServices services;
    {
        vh::ShowController c(services.engine, services.host, services.audio, root / "settings");
        vh::TavikService service(5353);
        c.devices = &service;
        c.edit_lucimesh("Build", [](vh::lu::Project& p) {
            for (int i = 0; i < 15; ++i) {
                vh::lu::Canvas canvas = vh::lu::new_canvas("Canvas " + std::to_string(i + 1));
                canvas.control_universe = 1 + i / 6;
                canvas.control_address = 1 + (i % 6) * 84;
                canvas.passthrough.enabled = true;
                canvas.passthrough.start_universe = 100 + i * 10;
                p.canvases.push_back(canvas);
            }
            for (int i = 0; i < 200; ++i) {
                vh::lu::Tavik t = vh::lu::new_tavik("Tavik " + std::to_string(i + 1));
                t.control_universe = 10 + i / 170;
                t.control_address = 1 + (i % 170) * 3;
                t.canvas_id = p.canvases[static_cast<std::size_t>(i % 15)].id;
                t.canvas_ids = {t.canvas_id};
                t.bound = true;
                char mac[32];
                std::snprintf(mac, sizeof mac, "AA:BB:CC:00:%02X:%02X", i / 256, i % 256);
                t.device.mac = mac;
                t.controller = i % 2 == 0;
                p.taviks.push_back(t);
            }
        });
        for (int i = 0; i < 8; ++i) {
            const vh::lu::Project& p = c.history.show().lucimesh;
            const std::string key = i < 4 ? "canvas:" + p.canvases[static_cast<std::size_t>(i)].id
                                          : "tavik:" + p.taviks[static_cast<std::size_t>(i)].id;
            if (c.make_follow_output(key) == 0) {
                std::printf("no output made for %s\n", key.c_str());
                return 1;
            }
        }
        c.set_console_sending(true);
        for (int i = 0; i < 5; ++i) c.sync_lucimesh();

        const int runs = 400;
        std::vector<double> quiet, edited, peer;
        for (int i = 0; i < runs; ++i) {
            const auto t0 = Clock::now();
            c.sync_lucimesh();
            quiet.push_back(ms_since(t0));
            const auto t1 = Clock::now();
            const vh::lu::Project copy = c.history.show().lucimesh;
            peer.push_back(ms_since(t1));
            if (copy.taviks.size() != 200) return 1;
        }
        for (int i = 0; i < 60; ++i) {
            // A canvas moves and its pixel matrix grows: a console universe and a following output change.
            c.edit_lucimesh("Move canvas", [&](vh::lu::Project& p) {
                p.canvases[0].control_address = 1 + (i % 2) * 84;
                p.canvases[0].passthrough.matrix_w = 32 + i % 2;
            });
            const auto t0 = Clock::now();
            c.sync_lucimesh();
            edited.push_back(ms_since(t0));
        }
        const vh::bench::Stats q = vh::bench::stats(quiet), e = vh::bench::stats(edited), p = vh::bench::stats(peer);
        std::printf("Project: 15 canvases, 200 Taviks (100 controlled), 8 following outputs, console sending.\n");
        std::printf("sync_lucimesh unchanged: median %.3f ms, best %.3f ms (%.2f%% of a 16.7 ms frame; goal under "
                    "0.5 ms)\n",
                    q.median, q.best, q.median / 16.7 * 100.0);
        std::printf("sync_lucimesh after an edit: median %.3f ms, best %.3f ms (%.2f%% of a frame)\n", e.median, e.best,
                    e.median / 16.7 * 100.0);
        std::printf("Copy of the same project (peer): median %.3f ms; unchanged / copy = %.2f, edited / copy = %.2f\n",
                    p.median, q.median / p.median, e.median / p.median);
        c.devices = nullptr;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
