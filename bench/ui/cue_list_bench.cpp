// The cue list's frame on the CPU, headless: CueListPanel::draw_contents for shows of 100, 1,000
// and 5,000 cues (a sound and a video each, every tenth sound tracked to a later cue, a cue
// running and one standing by), against the bare model queries every row makes (status line,
// cell texts, LENGTH note), both measured here in the same run. Median of the frames; "after an
// edit" is a frame right after a rename, when the rows on screen work their details out again.
// The list is scrolled to its end, the dearest place for those details.
#include "bench/bench_util.h"
#include "controller/show_controller.h"
#include "engine/engine_status.h"
#include "show/cue_edits.h"
#include "show/new_id.h"
#include "show/show.h"
#include "ui/cues/cue_list_cells.h"
#include "ui/cues/cue_list_panel.h"

#include "ui_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

using vh::bench::median;

void make_show(vh::ShowController& c, int n) {
    c.history.apply("Bench", [&](vh::Show& show) {
        vh::CueList& list = show.ensure_main_list();
        list.cues.clear();
        for (int i = 0; i < n; ++i) {
            vh::Cue cue;
            cue.id = "c" + std::to_string(i);
            cue.number = std::to_string(i + 1);
            cue.name = "Cue " + std::to_string(i + 1);
            vh::Sound s;
            s.id = vh::new_id();
            s.file = "/media/sound" + std::to_string(i) + ".wav";
            s.file_length = 30;
            if (i % 10 == 0 && i + 5 < n) {
                s.end.kind = vh::end_at_cue;
                s.end.cue = "c" + std::to_string(i + 5);
            }
            cue.sounds.push_back(s);
            vh::Video v;
            v.id = vh::new_id();
            v.file = "/media/clip" + std::to_string(i) + ".mov";
            v.file_length = 20;
            cue.videos.push_back(v);
            if (i % 7 == 0) {
                cue.length_follows_files = false;
                cue.duration = 10;
            }
            list.cues.push_back(cue);
        }
    });
    vh::RunningCue run;
    run.cue_id = "c1";
    run.state = vh::run_running;
    run.elapsed = 4;
    run.end_time = 30;
    c.status.playback.running = {run};
    c.status.playback.standing_by = "c2";
}

}  // namespace

int main() {
    std::printf("cue list frame, headless, CPU time (median):\n");
    std::printf("%8s %14s %14s %16s %8s %12s\n", "cues", "draw_contents", "after an edit", "model queries", "ratio",
                "per cue");
    for (const int n : {100, 1000, 5000}) {
        vh::test::UiFixture fx(1.0f, ImVec2(1600, 900));
        vh::test::MainWindowRig rig;
        vh::ShowController& c = rig.controller();
        make_show(c, n);
        vh::CueListPanel panel(c);
        // The list scrolled to its end, where a row's details look across the most cues.
        c.select_cue("c" + std::to_string(n - 3));
        const int frames = n >= 5000 ? 9 : 31;
        std::vector<double> draw_ms, query_ms;
        for (int f = 0; f < frames + 2; ++f) {
            double ms = 0;
            fx.frame_in_window(
                [&] {
                    const auto t0 = clock_type::now();
                    panel.draw_contents();
                    ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
                },
                ImVec2(560, 860));
            if (f >= 2) draw_ms.push_back(ms);  // the first frames lay the windows out
        }
        // A frame just after an edit works the rows' details out again (the rows on screen).
        std::vector<double> edit_ms;
        for (int f = 0; f < frames; ++f) {
            c.edit_cue("c" + std::to_string(n - 3), "Cue name", [f](vh::Cue& cue) { cue.name = "Edited " + std::to_string(f); });
            double ms = 0;
            fx.frame_in_window(
                [&] {
                    const auto t0 = clock_type::now();
                    panel.draw_contents();
                    ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
                },
                ImVec2(560, 860));
            edit_ms.push_back(ms);
        }
        const vh::CueList& list = c.history.show().main_list();
        for (int f = 0; f < frames; ++f) {
            const auto t0 = clock_type::now();
            const std::set<std::string> duplicates = vh::duplicate_numbers(list);
            vh::CueStatusInputs in;
            in.list = &list;
            in.playback = &c.status.playback;
            in.standing_by = list.index_of(c.status.playback.standing_by);
            in.duplicates = &duplicates;
            in.file_missing = [&](const std::string& id) { return c.layer_file_missing(id); };
            std::size_t sink = 0;
            for (int i = 0; i < static_cast<int>(list.cues.size()); ++i) {
                const vh::Cue& cue = list.cues[static_cast<std::size_t>(i)];
                sink += vh::cue_status_line(in, i).text.size();
                sink += vh::length_note(cue).size();
                bool follows = false;
                sink += vh::cue_length_text(cue, &follows).size();
                sink += vh::prewait_cell(cue).text.size();
                sink += vh::crossfade_in_cell(list, i, 1.0).text.size();
                sink += vh::crossfade_out_cell(list, i, 1.0).text.size();
                sink += c.is_selected(cue.id) ? 1 : 0;
                sink += vh::find_running_cue(c.status.playback, cue.id) ? 1 : 0;
            }
            query_ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
            if (sink == 0) std::printf("(no text)\n");
        }
        const double d = median(draw_ms), e = median(edit_ms), q = median(query_ms);
        std::printf("%8d %11.2f ms %11.2f ms %13.2f ms %7.3fx %9.2f us\n", n, d, e, q, q > 0 ? d / q : 0.0,
                    d * 1000.0 / n);
    }
    return 0;
}
