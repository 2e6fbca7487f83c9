// Time of laying out a whole cue list (cue_times), which the interface runs every frame, for
// shows of 100, 1,000 and 5,000 cues with layers and keys. Printed beside a bare pass that
// only reads every layer and key once (the memory floor) and against the 16.7 ms frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "show/cue_times.h"
#include "show/layer_values.h"
#include "show/lengths.h"

namespace {

using Clock = std::chrono::steady_clock;

vh::CueList make_show(int n, unsigned seed) {
    std::mt19937 rng(seed);
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    vh::CueList l;
    l.cues.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        vh::Cue c;
        c.id = "cue" + std::to_string(i);
        c.number = std::to_string(i + 1);
        c.follow = static_cast<decltype(c.follow)>(i % 4 == 3 ? 2 : (i % 7 == 5 ? 1 : 0));
        c.prewait = i % 3 == 0 ? 0.5 : 0;
        if (i % 5 == 0) {
            c.has_planned_wait = true;
            c.planned_wait = real(-2, 5);
        }
        for (int k = 0; k < 2; ++k) {
            vh::Sound s;
            s.file = "media/sound.wav";
            s.start = real(0, 2);
            s.file_length = real(5, 60);
            s.loop = i % 11 == 0;
            if (k == 0 && i % 6 == 0) {
                vh::Vamp v;
                v.from = 1;
                v.to = 3;
                v.times = 3;
                v.crossfade = 0.2;
                s.vamps = {v};
            }
            for (int j = 0; j < 5; ++j) {
                vh::SoundKey key;
                key.t = j * 1.5;
                key.level_db = -real(0, 20);
                vh::put_sound_key(s.keys, key);
            }
            c.sounds.push_back(s);
        }
        for (int k = 0; k < 2; ++k) {
            vh::Video v;
            v.file = (i % 9 == 0 && k == 1) ? "media/slide.png" : "media/movie.mov";
            v.start = real(0, 2);
            v.file_length = real(5, 120);
            v.at_end = static_cast<decltype(v.at_end)>(i % 13 == 0 ? 3 : 0);
            for (int j = 0; j < 10; ++j) {
                vh::VideoKey key;
                key.t = j * 2.0;
                key.curve = static_cast<decltype(key.curve)>(j % 2);
                key.values.opacity = real(0, 1);
                key.values.speed = real(0.5, 2);
                key.mask = (k == 0 && j % 2 == 0) ? vh::value_speed | vh::value_opacity
                                                  : vh::value_opacity;
                vh::put_video_key(v.keys, key);
            }
            c.videos.push_back(v);
        }
        vh::FadeAction f;
        f.at = real(0, 5);
        c.fades.push_back(f);
        if (i % 4 == 0) {
            vh::TavikItem t;
            t.start = 1;
            t.fade = 2;
            t.levels = {vh::ChannelLevel{1, 255}};
            vh::TavikKey key;
            key.t = 4;
            key.levels = {vh::ChannelLevel{1, 10}};
            t.keys = {key};
            c.taviks.push_back(t);
        }
        l.cues.push_back(std::move(c));
    }
    return l;
}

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
        const vh::CueList l = make_show(n, 1234u + static_cast<unsigned>(n));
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
