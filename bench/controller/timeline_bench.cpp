// The whole-show timeline is laid out afresh on every draw: ShowTimelineLayout::build on a show
// of 1,000 cues and about 5,000 layers, beside cue_times of the same list measured in the same
// run (the layout starts with it; the two are timed in turns), and against the 16.7 ms frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/show/show_builder.h"
#include "controller/timeline.h"
#include "show/cue_times.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times a and b in turns, so that both see the same load on a shared machine.
template <class A, class B>
void measure_in_turns(A&& a, B&& b, int runs, double (&median)[2], double (&best)[2]) {
    std::vector<double> us[2];
    for (int r = 0; r < runs; ++r) {
        auto t0 = Clock::now();
        a();
        auto t1 = Clock::now();
        b();
        auto t2 = Clock::now();
        us[0].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        us[1].push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    for (int k = 0; k < 2; ++k) {
        std::sort(us[k].begin(), us[k].end());
        median[k] = us[k][us[k].size() / 2];
        best[k] = us[k].front();
    }
}

}  // namespace

int main() {
    const vh::CueList list = vh::bench::make_show(1000, 7);
    std::size_t layers = 0;
    for (const vh::Cue& c : list.cues) layers += c.sounds.size() + c.videos.size() + c.taviks.size();
    double sink = 0;
    double median[2] = {}, best[2] = {};
    std::size_t bars = 0;
    for (int warm = 0; warm < 3; ++warm) sink += vh::ShowTimelineLayout::build(list, true, 0.0).end;
    measure_in_turns([&] { sink += vh::cue_times(list).total; },
                     [&] {
                         const vh::ShowTimelineLayout l = vh::ShowTimelineLayout::build(list, true, 0.0);
                         bars = l.bars.size();
                         sink += l.end;
                     },
                     400, median, best);
    const double times_median = median[0], times_best = best[0], layout_median = median[1], layout_best = best[1];
    std::printf("show: %zu cues, %zu layers, %zu bars\n", list.cues.size(), layers, bars);
    std::printf("cue_times:                  median %8.1f us  best %8.1f us\n", times_median, times_best);
    std::printf("ShowTimelineLayout::build:  median %8.1f us  best %8.1f us\n", layout_median, layout_best);
    std::printf("ratio layout / cue_times:   median %.2fx  best %.2fx (goal: at most 3x)\n",
                layout_median / times_median, layout_best / times_best);
    std::printf("share of a 16.7 ms frame:   %.1f %%\n", layout_median / 16667.0 * 100.0);
    std::printf("(checksum %.3f)\n", sink);
    return 0;
}
