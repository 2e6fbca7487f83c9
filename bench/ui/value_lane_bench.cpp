// One value lane of the per-cue editor, headless on the CPU: a video keyed on opacity with 50 to
// 500 keys, its lanes open across a 1600 px track, against the same frame with the lanes folded
// (the peer, measured in the same run). The lane's cost is the difference; it is set against the
// 16.7 ms of a 60 Hz frame, and its growth from 50 to 500 keys against the tenfold key count.
#include "bench/bench_util.h"
#include "controller/show_controller.h"
#include "show/show.h"
#include "ui/timeline/timeline_panel.h"

#include "ui_fixture.h"

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double frame_ms(vh::test::UiFixture& fx, vh::TimelinePanel& panel) {
    std::vector<double> times;
    for (int f = 0; f < 45; ++f) {
        double ms = 0;
        fx.frame_in_window([&] {
            const auto t0 = clock_type::now();
            panel.draw_contents();
            ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
        }, ImVec2(1760, 860));
        if (f >= 5) times.push_back(ms);
    }
    return vh::bench::median(times);
}

}  // namespace

int main() {
    vh::test::UiFixture fx(1.0f, ImVec2(1800, 900));
    vh::test::MainWindowRig rig;
    vh::ShowController& c = rig.controller();
    vh::TimelinePanel panel(c);
    panel.edit_view = 1;
    std::printf("one value lane, 1600 px track, headless CPU (median of 40 frames; lane = open - folded):\n");
    std::printf("%6s %10s %12s %12s %10s %16s\n", "keys", "track px", "folded ms", "open ms", "lane ms", "share of 16.7 ms");
    double first = 0, last = 0;
    for (const int keys : {50, 100, 200, 500}) {
        c.history.apply("Bench", [&](vh::Show& show) {
            vh::Cue cue;
            cue.id = "c1";
            cue.number = "1";
            cue.length_follows_files = false;
            cue.duration = 600;
            vh::Video v;
            v.id = "v1";
            v.file = "/media/clip.mov";
            v.file_length = 600;
            v.audio_channels = 0;
            for (int k = 0; k < keys; ++k) {
                vh::VideoKey key;
                key.t = 600.0 * k / keys;
                key.mask = vh::value_opacity;
                key.values.opacity = (k % 2) ? 0.2 : 0.9;
                v.keys.push_back(key);
            }
            cue.videos.push_back(v);
            show.ensure_main_list().cues = {cue};
        });
        c.select_cue("c1");
        c.set_lanes_open("c1", {"v1"}, false);
        const double folded = frame_ms(fx, panel);
        c.set_lanes_open("c1", {"v1"}, true);
        const double open = frame_ms(fx, panel);
        const double lane = open - folded;
        if (keys == 50) first = lane;
        last = lane;
        std::printf("%6d %10.0f %12.3f %12.3f %10.3f %15.2f%%\n", keys, panel.last.track_width, folded, open, lane,
                    lane / 16.7 * 100);
    }
    std::printf("growth from 50 to 500 keys: %.2fx (10x the keys; linear in keys would be 10x)\n",
                first > 0 ? last / first : 0.0);
    return 0;
}
