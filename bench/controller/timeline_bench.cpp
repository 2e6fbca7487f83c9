// The whole-show timeline is laid out afresh on every draw: ShowTimelineLayout::build on a show
// of 1,000 cues and about 5,000 layers, beside cue_times of the same list measured in the same
// run (the layout starts with it), and against the 16.7 ms frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/show/show_builder.h"
#include "controller/timeline.h"
#include "show/cue_times.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
void measure(F&& f, int runs, double& median, double& best) {
    std::vector<double> us;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        f();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    median = us[us.size() / 2];
    best = us.front();
}

}  // namespace

int main() {
    const vh::CueList list = vh::bench::make_show(1000, 7);
    std::size_t layers = 0;
    for (const vh::Cue& c : list.cues) layers += c.sounds.size() + c.videos.size() + c.taviks.size();
    double sink = 0;
    double times_median = 0, times_best = 0, layout_median = 0, layout_best = 0;
    std::size_t bars = 0;
    for (int warm = 0; warm < 3; ++warm) sink += vh::ShowTimelineLayout::build(list, true).end;
    measure([&] { sink += vh::cue_times(list).total; }, 200, times_median, times_best);
    measure(
        [&] {
            const vh::ShowTimelineLayout l = vh::ShowTimelineLayout::build(list, true);
            bars = l.bars.size();
            sink += l.end;
        },
        200, layout_median, layout_best);
    std::printf("show: %zu cues, %zu layers, %zu bars\n", list.cues.size(), layers, bars);
    std::printf("cue_times:                  median %8.1f us  best %8.1f us\n", times_median, times_best);
    std::printf("ShowTimelineLayout::build:  median %8.1f us  best %8.1f us\n", layout_median, layout_best);
    std::printf("ratio layout / cue_times:   median %.2fx  best %.2fx (goal: at most 3x)\n",
                layout_median / times_median, layout_best / times_best);
    std::printf("share of a 16.7 ms frame:   %.1f %%\n", layout_median / 16667.0 * 100.0);
    std::printf("(checksum %.3f)\n", sink);
    return 0;
}
