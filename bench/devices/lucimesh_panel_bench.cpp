// The Lucimesh panel's cost in an interface frame, headless: the same frame (new frame, one window,
// render) with the panel on a project of 200 Taviks on 15 canvases, each found on the network,
// and a device card open, against that frame with the window empty, both measured here. Shows
// what the per-revision cache of the patch check, configurations, fingerprints and universes
// saves by also timing frames right after an edit (cache rebuilt).
#include "bench/bench_util.h"
#include "controller/show_controller.h"
#include "devices/project/lucimesh_panel.h"

#include "ui_fixture.h"

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double frame_ms(vh::test::UiFixture& fx, const std::function<void()>& body, int frames,
                const std::function<void()>& before = {}) {
    std::vector<double> times;
    for (int f = 0; f < frames + 2; ++f) {
        if (before) before();
        const auto t0 = clock_type::now();
        fx.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 1000));
            ImGui::Begin("bench window", nullptr, ImGuiWindowFlags_NoTitleBar);
            body();
            ImGui::End();
        });
        const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
        if (f >= 2) times.push_back(ms);
    }
    return vh::bench::median(times);
}

}  // namespace

int main() {
    vh::test::UiFixture fx(1.0f, ImVec2(1600, 1000));
    vh::test::MainWindowRig rig;
    vh::ShowController& c = rig.controller();
    vh::LucimeshPanel panel(c);
    vh::TavikService::Status status;
    status.finding = status.listening = true;
    c.edit_lucimesh("Bench", [&](vh::lu::Project& p) {
        for (int i = 0; i < 15; ++i) {
            vh::lu::Canvas canvas = vh::lu::new_canvas("Canvas " + std::to_string(i + 1));
            canvas.passthrough.enabled = i % 3 == 0;
            canvas.passthrough.start_universe = 100 + 10 * i;
            p.canvases.push_back(canvas);
        }
        for (int i = 0; i < 200; ++i) {
            vh::lu::Tavik t = vh::lu::new_tavik("Tavik " + std::to_string(i + 1));
            t.canvas_id = p.canvases[static_cast<std::size_t>(i % 15)].id;
            t.canvas_ids = {t.canvas_id, p.canvases[static_cast<std::size_t>((i + 1) % 15)].id};
            t.control_address = 85 + 3 * (i % 140);
            t.pt_universe = 300 + i;
            t.bound = true;
            t.device.mac = "aa-bb-cc-00-" + std::to_string(10 + i / 100) + "-" + std::to_string(10 + i % 90);
            t.pushed = "0123456789abcdef";
            p.taviks.push_back(t);
            vh::TavikService::Tavik found;
            found.key = "10.0.1." + std::to_string(i) + ":8080";
            found.name = t.name;
            found.mac = t.device.mac;
            found.link = vh::TavikService::connected;
            found.controller = i % 2 == 0;
            if (i % 7 == 0) found.faults.push_back({"no_pixel_source", "No pixels", ""});
            status.taviks.push_back(found);
        }
    });
    panel.status_source = [&] { return status; };
    panel.selection = "tavik:" + c.history.show().lucimesh.taviks[0].id;
    for (const char* key : {"tavik/Strip", "tavik/Canvases", "tavik/On the canvas", "tavik/Pixel output"})
        panel.open_sections[key] = true;

    const int frames = 61;
    const double empty = frame_ms(fx, [] {}, frames);
    const double with_panel = frame_ms(fx, [&] { panel.draw_contents(); }, frames);
    // Every frame after an edit: nothing is kept, as without the cache.
    int n = 0;
    const double after_edit = frame_ms(fx, [&] { panel.draw_contents(); }, 15, [&] {
        c.edit_lucimesh("Move", [&](vh::lu::Project& p) { p.taviks[0].transform.x = static_cast<float>(++n); });
    });
    std::printf("Lucimesh panel in an interface frame, headless, median of %d frames\n", frames);
    std::printf("  200 Taviks on 15 canvases, each found, a device card open\n");
    std::printf("  %-44s %8.3f ms\n", "frame without the panel", empty);
    std::printf("  %-44s %8.3f ms\n", "frame with the panel (cache kept)", with_panel);
    std::printf("  %-44s %8.3f ms\n", "frame with the panel, an edit before each", after_edit);
    std::printf("  added by the panel: %.3f ms (goal: under 2 ms); with a fresh cache: %.3f ms\n",
                with_panel - empty, after_edit - empty);
    return 0;
}
