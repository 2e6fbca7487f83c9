// The whole-show timeline's frame on the CPU, headless: 1,000 cues with 5,000 layers (sections of
// four cues, a planned wait before each), drawn in its editing form at 24 and at 2000 px/s while
// cue 500 runs, against the 16.7 ms of one 60 Hz frame and against building its layout alone,
// measured in the same run. Median of the frames; with the draw list's vertex count.
#include "bench/bench_util.h"
#include "controller/show_controller.h"
#include "controller/timeline.h"
#include "engine/cue_spec.h"
#include "show/show.h"
#include "ui/timeline/show_timeline_view.h"

#include "ui_fixture.h"

#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

// Fills a show in one edit, marks one cue as running by hand, then times two things on the same
// cue list: building the layout alone, and drawing the view, at each of two zooms. The build's
// median is kept as the divisor for the view's figures.
int main() {
    vh::test::UiFixture fx(1.0f, ImVec2(1600, 900));
    vh::test::MainWindowRig rig;
    vh::ShowController& c = rig.controller();
    c.history.apply("Bench", [&](vh::Show& show) {
        std::vector<vh::Cue> cues;
        for (int i = 0; i < 1000; ++i) {
            vh::Cue cue;
            cue.id = "c" + std::to_string(i);
            cue.number = std::to_string(i + 1);
            cue.length_follows_files = false;
            // Lengths run from 20 to 26 s, so the bars are not all alike; cue c500 gets 23 s, as
            // 500 % 7 is 3.
            cue.duration = 20 + i % 7;
            // Four cues a section: three follow on, the fourth waits for a GO.
            cue.follow = i % 4 == 3 ? vh::follow_none : vh::follow_auto_continue;
            // Holds for i = 4, 8 and so on up to 996, the first cue of each section but the very
            // first, which has nothing before it to wait after.
            if (i % 4 == 0 && i > 0) {
                cue.has_planned_wait = true;
                cue.planned_wait = 3;
            }
            for (int k = 0; k < 5; ++k) {
                const std::string id = cue.id + "-" + std::to_string(k);
                // Three videos and two sounds make five layers a cue, and so the 5,000 bars
                // checked below.
                if (k < 3) {
                    vh::Video v;
                    v.id = id;
                    v.file = "/media/clip" + std::to_string(k) + ".mov";
                    v.file_length = 15 + k;
                    v.length = 15 + k;
                    v.start = k;
                    v.audio_channels = 0;
                    v.outputs = {k + 1};
                    // The first video of each cue gets three keys, which the next line places at
                    // 0, 2 and 4 s, inside its 15 s length.
                    if (k == 0) v.keys.resize(3);
                    for (size_t n = 0; n < v.keys.size(); ++n) v.keys[n].t = 2.0 * static_cast<double>(n);
                    cue.videos.push_back(v);
                } else {
                    vh::Sound s;
                    s.id = id;
                    s.file = "/media/tone" + std::to_string(k) + ".wav";
                    s.file_length = 18;
                    s.length = 18;
                    cue.sounds.push_back(s);
                }
            }
            cues.push_back(cue);
        }
        show.ensure_main_list().cues = cues;
    });
    // Written straight into the status instead of being started with a GO. Ids count from 0, so
    // c500 carries the number 501; it opens a section and stands 5 s into its 23.
    vh::RunningCue run;
    run.cue_id = "c500";
    run.state = vh::run_running;
    run.elapsed = 5;
    run.run_serial = 1;
    c.status.playback.running = {run};
    vh::ShowTimelineView view(c);
    const vh::CueList& list = c.history.show().main_list();

    std::printf("whole-show timeline, 1,000 cues, 5,000 layers, headless CPU (median of 31 frames):\n");
    std::printf("%-28s %10s %12s %12s %14s\n", "", "ms", "vertices", "bars drawn", "of 16.7 ms");
    std::vector<double> builds;
    for (int f = 0; f < 31; ++f) {
        const auto t0 = vh::bench::Clock::now();
        const vh::ShowTimelineLayout layout = vh::ShowTimelineLayout::build(list, true, 0.0);
        builds.push_back(vh::bench::ms_since(t0));
        // Checked after the time has been taken, so it adds nothing to the figure. A wrong count
        // is printed but does not stop the run.
        if (layout.bars.size() != 5000) std::printf("unexpected: %zu bars\n", layout.bars.size());
    }
    const double build = vh::bench::median(builds);
    std::printf("%-28s %10.3f %12s %12s %13.1f%%\n", "ShowTimelineLayout::build", build, "-", "-", build / 16.7 * 100);
    // One view serves both zooms, so its follow flag and last GO are set again to start each pass
    // alike.
    for (const float zoom : {24.0f, 2000.0f}) {
        view.zoom = zoom;
        view.follow = true;
        view.last_go.clear();
        std::vector<double> times;
        int vertices = 0;
        // The first four frames are drawn but not counted, which leaves 31 samples, as many as the
        // layout build has.
        for (int f = 0; f < 35; ++f) {
            double ms = 0;
            fx.frame_in_window([&] {
                // The clock starts and stops inside the callback, so the time covers view.draw
                // alone and not the frame around it.
                const auto t0 = vh::bench::Clock::now();
                view.draw(false);
                ms = vh::bench::ms_since(t0);
            }, ImVec2(1560, 860));
            // Read once the frame is over; the count printed is that of the last frame, or 0 if
            // there is no draw data.
            vertices = ImGui::GetDrawData() != nullptr ? ImGui::GetDrawData()->TotalVtxCount : 0;
            if (f >= 4) times.push_back(ms);
        }
        const double median = vh::bench::median(times);
        char label[64];
        std::snprintf(label, sizeof label, "view frame at %.0f px/s", zoom);
        // A median of 3.34 ms would print as 20.0% of the budget, and with a build of 1.67 ms as
        // 2.00x.
        std::printf("%-28s %10.3f %12d %12d %13.1f%%   %.2fx the build\n", label, median, vertices, view.last.bars_drawn,
                    median / 16.7 * 100, median / build);
    }
    return 0;
}
