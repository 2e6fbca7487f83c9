// The Fixtures (Tindrel) panel's frame on the CPU, headless: draw_contents with 100 patched
// fixtures and 5,000 library definitions, at rest and while a search is typed (one new search a
// frame), against the 16.7 ms of a 60 Hz interface frame and against the same panel with no
// fixtures and an empty library, measured here.
#include "bench/bench_util.h"
#include "controller/show_controller.h"
#include "tracking/service/tindrel_fixtures_panel.h"
#include "tracking/service/tracking_service.h"

#include "ui_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Median draw time; `before` runs ahead of each frame (the typing).
double frame_ms(vh::test::UiFixture& fx, vh::TindrelFixturesPanel& panel, int frames,
                const std::function<void(int)>& before = {}) {
    std::vector<double> times;
    // Two frames more than asked are drawn and dropped, so first-draw costs stay out of the
    // median. `before` is called for them too, so with 31 frames it sees f from 0 to 32 and the
    // timed ones are 2 to 32.
    for (int f = 0; f < frames + 2; ++f) {
        if (before) before(f);
        double ms = 0;
        // The clock runs inside the window's callback, so the time covers the panel's own calls
        // and not what the fixture does around them to open and close the frame.
        fx.frame_in_window(
            [&] {
                const auto t0 = clock_type::now();
                panel.draw_contents();
                ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
            },
            ImVec2(1400, 1400));
        if (f >= 2) times.push_back(ms);
    }
    return vh::bench::median(times);
}

// The names differ in number only, so a short search matches many of them, and the makers repeat
// every 37: entry 38 is "Spot 38" by "Maker 1". The JSON is put together by hand, which works
// because nothing in it needs escaping.
std::string definitions(int count) {
    std::string text = "{\"fixtures\": [";
    for (int i = 0; i < count; ++i) {
        if (i) text += ",";
        text += "{\"name\": \"Spot " + std::to_string(i) + "\", \"manufacturer\": \"Maker " + std::to_string(i % 37) +
                "\", \"modes\": [{\"name\": \"Std\", \"channel_span\": 6, \"functions\": ["
                "{\"attribute\": \"Pan\", \"channel\": 1, \"data_type\": \"16Bit\"},"
                "{\"attribute\": \"Tilt\", \"channel\": 3, \"data_type\": \"16Bit\"},"
                "{\"attribute\": \"Dimmer\", \"channel\": 5}]}]}";
    }
    return text + "]}";
}

}  // namespace

int main() {
    vh::test::UiFixture fx(1.0f, ImVec2(1500, 1500));
    vh::test::MainWindowRig rig;
    vh::ShowController& c = rig.controller();
    vh::TrackingService& service = rig.tracking();
    c.attach_tracking(&service);
    c.update();
    vh::TindrelFixturesPanel panel(c, service);
    // This has to be measured before the library is saved and the fixtures are added, because the
    // same panel and service are used for the later figures.
    const double empty = frame_ms(fx, panel, 31);

    std::string error;
    if (c.fixture_library().save_user(definitions(5000), error) < 0) {
        std::printf("library not written: %s\n", error.c_str());
        return 1;
    }
    // Each fixture names a definition written above and its one mode, "Std", so the type and mode
    // strings match library entries.
    for (int i = 0; i < 100; ++i) c.add_tindrel_fixture("Spot " + std::to_string(i), "Std", "F" + std::to_string(i), 0, 0);
    panel.selected_fixture = 50;
    // The panel's state is set directly, without input events, and this search then stays the same
    // through every frame at rest.
    std::strcpy(panel.search_text, "spot 1");
    panel.chosen_fixture = "Spot 1";
    const double rest = frame_ms(fx, panel, 31);
    const char* typed[] = {"s", "sp", "spo", "spot", "spot ", "spot 1", "spot 12", "maker", "maker 3", "m"};
    // Neighbouring entries differ, also where the list wraps from "m" to "s", so no frame repeats
    // the search of the one before.
    const double typing = frame_ms(fx, panel, 31, [&](int f) { std::strcpy(panel.search_text, typed[f % 10]); });

    // What the service's copy and free-place search cost alone, outside the panel.
    std::vector<double> copies, places;
    // The snapshot lives until the end of the pass, so freeing it falls outside both timings. The
    // place search asks for 6 channels, the span of the definitions, and starts from 1, 1 on every
    // pass.
    for (int i = 0; i < 31; ++i) {
        auto t0 = clock_type::now();
        const vh::TrackingService::Snapshot s = service.snapshot();
        copies.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
        std::int32_t u = 1, a = 1;
        t0 = clock_type::now();
        service.find_free_place(6, u, a);
        places.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
    }
    std::printf("Fixtures (Tindrel) panel frame, headless, median of 31 (CPU side of the interface frame):\n");
    std::printf("  %-52s %8.3f ms\n", "no fixtures, empty library", empty);
    std::printf("  %-52s %8.3f ms  (%.1f%% of 16.7 ms, %.2fx empty)\n", "100 fixtures, 5,000 definitions, at rest", rest,
                rest / 16.7 * 100, rest / empty);
    std::printf("  %-52s %8.3f ms  (%.1f%% of 16.7 ms, %.2fx empty)\n", "the same while typing (a search each frame)",
                typing, typing / 16.7 * 100, typing / empty);
    std::printf("  of which outside the panel: the service's snapshot %.3f ms, its free-place search %.3f ms\n",
                vh::bench::median(copies), vh::bench::median(places));
    // The controller lets go of the service while both still exist, before the rig that provides
    // them is destroyed.
    c.attach_tracking(nullptr);
    return 0;
}
