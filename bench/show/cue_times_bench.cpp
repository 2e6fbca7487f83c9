// Time of laying out a whole cue list (cue_times), which the interface runs every frame, for
// shows of 100, 1,000 and 5,000 cues with layers and keys. Printed beside a bare pass that
// only reads every layer and key once (the memory floor) and against the 16.7 ms frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/show/show_builder.h"
#include "show/cue_times.h"
#include "show/layer_values.h"
#include "show/lengths.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads every layer and key of the list once: what any layout must at least touch.
double floor_pass(const vh::CueList& l) {
    double sum = 0;
    for (const vh::Cue& c : l.cues) {
        sum += c.prewait + c.duration;
        for (const vh::Sound& s : c.sounds) {
            sum += s.start + s.file_length;
            for (const vh::SoundKey& k : s.keys) sum += k.t;
        }
        for (const vh::Video& v : c.videos) {
            sum += v.start + v.file_length + static_cast<double>(v.file.size());
            for (const vh::VideoKey& k : v.keys) sum += k.t + k.values.speed;
        }
        for (const vh::FadeAction& f : c.fades) sum += f.at + f.duration;
        for (const vh::TavikItem& t : c.taviks) sum += t.start + t.fade;
    }
    return sum;
}

struct Timing {
    double median = 0;
    double best = 0;
};

// Median and best of many runs, in microseconds; the best is the steadier figure on a busy
// machine, the median what a frame typically pays.
// Rough bytes of the list's records, to tell cache effects from growth of the work.
double show_bytes(const vh::CueList& l) {
    double bytes = static_cast<double>(l.cues.capacity() * sizeof(vh::Cue));
    for (const vh::Cue& c : l.cues) {
        bytes += static_cast<double>(c.sounds.capacity() * sizeof(vh::Sound) +
                                     c.videos.capacity() * sizeof(vh::Video) +
                                     c.fades.capacity() * sizeof(vh::FadeAction) +
                                     c.taviks.capacity() * sizeof(vh::TavikItem));
        for (const vh::Sound& s : c.sounds)
            bytes += static_cast<double>(s.keys.capacity() * sizeof(vh::SoundKey) +
                                         s.vamps.capacity() * sizeof(vh::Vamp));
        for (const vh::Video& v : c.videos)
            bytes += static_cast<double>(v.keys.capacity() * sizeof(vh::VideoKey));
    }
    return bytes;
}

template <class F>
Timing time_us(F f, int runs) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(runs));
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        f();
        const auto t1 = Clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us.front()};
}

}  // namespace

int main() {
    volatile double sink = 0;
    std::printf("%6s %8s %12s %10s %12s %10s %9s %9s %8s\n", "cues", "MB", "median us",
                "best us", "best us/cue", "floor us", "x floor", "% frame", "growth");
    double per_cue_100 = 0;
    for (int n : {100, 1000, 5000}) {
        const vh::CueList l = vh::bench::make_show(n, 1234u + static_cast<unsigned>(n));
        const int runs = n <= 1000 ? 400 : 100;
        const Timing t = time_us([&] { sink = sink + vh::cue_times(l).total; }, runs);
        const Timing f = time_us([&] { sink = sink + floor_pass(l); }, runs);
        const double per_cue = t.best / n;
        if (n == 100) per_cue_100 = per_cue;
        // growth: time per cue against the 100-cue show (1.0 is exactly linear)
        std::printf("%6d %8.1f %12.1f %10.1f %12.3f %10.1f %9.1f %9.2f %8.2f\n", n,
                    show_bytes(l) / 1e6, t.median, t.best, per_cue, f.best, t.best / f.best,
                    100.0 * t.median / 16667.0, per_cue / per_cue_100);
    }
    return sink == 0.123 ? 1 : 0;
}
