// The Inputs panel's frame on the CPU, headless: InputsPanel::draw_contents with 64 triggers (of
// every kind and action) and 20 recent inputs (OSC messages sent to the real inputs service in a
// network of this program's own), against the 16.7 ms of a 60 Hz interface frame; and against
// the same frame with no triggers, both measured here.
#include "bench/bench_util.h"
#include "controller/show_controller.h"
#include "io/input_service.h"
#include "show/new_id.h"
#include "show/show.h"
#include "ui/setup/inputs_panel.h"

#include "net_test_util.h"
#include "ui_fixture.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Draws two frames more than asked and drops the first two, in which the window is still being
// laid out: 31 asked means 33 drawn and 31 timed. The clock runs inside the window's callback, so
// the fixture's own frame work stays out of the figure.
double frame_ms(vh::test::UiFixture& fx, vh::InputsPanel& panel, int frames) {
    std::vector<double> times;
    for (int f = 0; f < frames + 2; ++f) {
        double ms = 0;
        fx.frame_in_window(
            [&] {
                const auto t0 = clock_type::now();
                panel.draw_contents();
                ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
            },
            ImVec2(1200, 1400));
        if (f >= 2) times.push_back(ms);
    }
    return vh::bench::median(times);
}

}  // namespace

int main() {
    std::string why;
    // A failure here does not end the run: the panel is still timed, and the count of recent lines
    // in the report shows what arrived.
    if (!vh::test::private_network(why)) std::printf("no private network (%s): no recent inputs\n", why.c_str());
    vh::test::UiFixture fx(1.0f, ImVec2(1300, 1500));
    vh::test::MainWindowRig rig;
    vh::ShowController& c = rig.controller();
    vh::InputsPanel panel(c);
    c.edit_inputs("Bench", [](vh::InputsConfig& in) { in.osc_on = true; });
    c.sync_engine();
    // Taken before any trigger is added or message sent, but with OSC already on, so that setting
    // is the same for both figures.
    const double empty = frame_ms(fx, panel, 31);

    c.history.apply("Bench", [](vh::Show& show) {
        vh::CueList& list = show.ensure_main_list();
        for (int i = 0; i < 40; ++i) {
            vh::Cue cue;
            cue.id = "c" + std::to_string(i);
            cue.number = std::to_string(i + 1);
            cue.name = "Cue " + std::to_string(i + 1);
            list.cues.push_back(cue);
        }
        for (int i = 0; i < 64; ++i) {
            vh::InputBinding b;
            b.id = vh::new_id();
            // Six kinds against twelve actions: as 6 divides 12, an action meets the same kind
            // each time. Triggers 7 and 19 are both kind 1 with action 7. Address, text and
            // timecode are filled in whatever the kind.
            b.kind = static_cast<std::uint8_t>(i % 6);
            b.address = "/trigger/" + std::to_string(i);
            b.text = "SCENE " + std::to_string(i);
            b.timecode = "01:00:00:00";
            b.action = static_cast<std::uint8_t>(i % 12);
            // Wraps at the 40 cues made above, so each trigger names a cue that exists: trigger 41
            // points at c1.
            b.cue = "c" + std::to_string(i % 40);
            show.inputs.bindings.push_back(b);
        }
    });
    c.sync_engine();
    // A UDP message sent before the socket listens is simply lost, so the sending waits for it.
    vh::test::wait_until([&] { return c.input_service()->status().osc_listening; }, 5);
    // The addresses differ from the triggers' /trigger/ ones, so these messages show up as
    // received without matching a trigger's address.
    for (int i = 0; i < 20; ++i)
        vh::test::send_udp(53000, vh::test::osc_message("/unknown/" + std::to_string(i)));
    // Messages arrive on the service's own time. If the wait runs out, the frame is timed with
    // those that came, and the next line counts them for the report.
    vh::test::wait_until([&] { return c.input_service()->status().recent.size() >= 20; }, 5);
    const std::size_t recent = c.input_service()->status().recent.size();
    const double full = frame_ms(fx, panel, 31);
    std::printf("Inputs panel frame, headless, median of 31 (CPU side of the interface frame):\n");
    std::printf("  %-40s %8.3f ms\n", "no triggers, nothing received", empty);
    std::printf("  %-40s %8.3f ms (%zu recent lines)\n", "64 triggers and recent inputs", full, recent);
    // A full frame of 1.67 ms would print as 10.0% of the budget.
    std::printf("  share of the 16.7 ms frame budget: %.1f%%; against the empty panel: %.2fx\n", full / 16.7 * 100,
                full / empty);
    return 0;
}
