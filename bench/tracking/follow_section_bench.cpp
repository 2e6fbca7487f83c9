// The follow section and the tracking item card on the CPU, headless, each against the 16.7 ms
// of a 60 Hz interface frame: the section's draw while it previews where a heard tracker lands
// through a curved screen of 48 columns and through a mesh screen of 100,000 triangles (the
// tracker standing still, so its mapping is kept, and moving every frame), against the section of a layer that follows nothing; and the card of one
// fixture of 100 (a fresh snapshot of the service each draw), against the same card drawn from
// the snapshot it already holds.
#include "bench/bench_util.h"
#include "controller/show_controller.h"
#include "show/show.h"
#include "show/show_file.h"
#include "tracking/service/follow_section.h"
#include "tracking/service/tracker_directory.h"
#include "tracking/service/tracking_service.h"
#include "ui/cues/tracking_item_card.h"

#include "ui_fixture.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Median time of `draw` over the frames, the first two left out.
double frame_ms(vh::test::UiFixture& fx, int frames, const std::function<void()>& draw) {
    std::vector<double> times;
    for (int f = 0; f < frames + 2; ++f) {
        double ms = 0;
        fx.frame_in_window([&] {
            const auto t0 = clock_type::now();
            draw();
            ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
        });
        if (f >= 2) times.push_back(ms);
    }
    return vh::bench::median(times);
}

// A wavy sheet of about `triangles` triangles, 8 m by 4 m, facing downstage.
std::shared_ptr<const vh::LoadedMesh> sheet(int triangles) {
    auto mesh = std::make_shared<vh::LoadedMesh>();
    const int across = static_cast<int>(std::sqrt(triangles)), down = triangles / (2 * across);
    for (int j = 0; j <= down; ++j)
        for (int i = 0; i <= across; ++i) {
            const double u = double(i) / across, v = double(j) / down;
            mesh->positions.push_back({(u - 0.5) * 8, 0.2 * std::sin(u * 12), (0.5 - v) * 4});
            mesh->uvs.push_back(static_cast<float>(u));
            mesh->uvs.push_back(static_cast<float>(v));
        }
    const auto at = [&](int i, int j) { return static_cast<std::uint32_t>(j * (across + 1) + i); };
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < across; ++i)
            mesh->indices.insert(mesh->indices.end(),
                                 {at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
    mesh->min = {-4, -0.2, -2};
    mesh->max = {4, 0.2, 2};
    mesh->has_uvs = true;
    mesh->ok = true;
    return mesh;
}

std::string definitions() {
    return "{\"fixtures\": [{\"name\": \"Spot\", \"modes\": [{\"name\": \"Std\", \"channel_span\": 6, \"functions\": ["
           "{\"attribute\": \"Pan\", \"channel\": 1, \"data_type\": \"16Bit\"},"
           "{\"attribute\": \"Tilt\", \"channel\": 3, \"data_type\": \"16Bit\"}]}]}]}";
}

}  // namespace

int main() {
    using namespace vh;
    test::UiFixture fx(1.0f, ImVec2(1200, 1200));
    fx.window_size = ImVec2(600, 1100);
    test::MainWindowRig rig;
    ShowController& c = rig.controller();

    Show show;
    make_new_show(show);
    Screen round(ScreenShape::curved, "Round");
    round.id = "C";
    Screen set(ScreenShape::mesh, "Set");
    set.id = "M";
    set.loaded_mesh = sheet(100000);
    show.stage.screens = {round, set};
    Cue cue;
    cue.id = "cue1";
    cue.number = "1";
    Video v;
    v.id = "v1";
    v.screens = {"C"};
    cue.videos.push_back(v);
    show.ensure_main_list().cues.push_back(cue);
    c.history.reset(show, rig.folder, false);

    KnownTracker lead;
    lead.ref.kind = TrackerKind::psn;
    lead.ref.id = 4;
    lead.ref.source = "127.0.0.1";
    lead.name = "Lead";
    lead.position = {0.5, 1.5, 1.2};
    lead.live = true;
    const auto publish = [&] {
        lead.last_heard_ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count();
        TrackerDirectory::instance().replace(true, {lead});
    };
    publish();

    FollowSection section(c);
    const auto draw_section = [&] {
        const Cue copy = c.history.show().main_list().cues.at(0);
        section.draw(copy, copy.videos.at(0), 500, 245, 10);
    };
    const double nothing = frame_ms(fx, 51, draw_section);
    const auto follow_through = [&](const char* screen) {
        c.edit_video("cue1", "v1", "Bench", [&](Video& x) {
            x.follow.tracker = lead.ref;
            x.follow.how = follow_how_through_screen;
            x.screens = {screen};
        });
        publish();
    };
    follow_through("C");
    const double curved = frame_ms(fx, 51, draw_section);
    const std::string curved_line = section.shown.empty() ? "" : section.shown.back().text;
    follow_through("M");
    const double meshed = frame_ms(fx, 21, draw_section);
    const std::string mesh_line = section.shown.empty() ? "" : section.shown.back().text;
    // A performer walking: the tracker a millimetre further every frame, so every frame maps anew.
    const double walking = frame_ms(fx, 21, [&] {
        lead.position[0] += 0.001;
        publish();
        draw_section();
    });

    // The card of one fixture among 100, from the real service's snapshot.
    TrackingService& service = rig.tracking();
    c.attach_tracking(&service);
    c.update();
    std::string error;
    c.fixture_library().save_user(definitions(), error);
    for (int i = 0; i < 100; ++i) c.add_tindrel_fixture("Spot", "Std", "F" + std::to_string(i), 0, 0);
    TrackingItemCard card(c);
    const std::string id = "tindrel.fixture:" + std::to_string(service.snapshot().fixtures.at(50).index);
    bool drawn = false;
    const double card_fresh = frame_ms(fx, 51, [&] { drawn = card.draw(id); });
    const double card_held = frame_ms(fx, 51, [&] { card.draw_from_snapshot(id); });

    std::printf("Follow section and tracking item card, headless, median draw (CPU side of a 16.7 ms frame):\n");
    std::printf("  %-58s %8.3f ms\n", "section of a layer that follows nothing", nothing);
    std::printf("  %-58s %8.3f ms  (%.2f%% of 16.7 ms, %.2fx nothing)\n", "preview through a curved screen (48 columns)",
                curved, curved / 16.7 * 100, curved / nothing);
    std::printf("    its line: %s\n", curved_line.c_str());
    std::printf("  %-58s %8.3f ms  (%.2f%% of 16.7 ms, %.2fx nothing)\n", "preview through a 100,000-triangle mesh",
                meshed, meshed / 16.7 * 100, meshed / nothing);
    std::printf("    its line: %s\n", mesh_line.c_str());
    std::printf("  %-58s %8.3f ms  (%.2f%% of 16.7 ms, %.2fx nothing)\n", "the same mesh, the tracker moving every frame",
                walking, walking / 16.7 * 100, walking / nothing);
    std::printf("  %-58s %8.3f ms  (%.2f%% of 16.7 ms)%s\n", "card of a fixture of 100, fresh snapshot", card_fresh,
                card_fresh / 16.7 * 100, drawn ? "" : "  (NOT DRAWN)");
    std::printf("  %-58s %8.3f ms  (the snapshot's copy: %.3f ms)\n", "the same card from the snapshot it holds",
                card_held, card_fresh - card_held);
    c.attach_tracking(nullptr);
    TrackerDirectory::instance().replace(true, {});
    return drawn ? 0 : 1;
}
