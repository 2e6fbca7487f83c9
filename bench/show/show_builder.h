// A show of n cues with sounds, videos, keys, vamps, fades and device items, the same for the
// same seed: the common load of the show and engine benchmarks.
#pragma once

#include <random>
#include <string>

#include "show/layer_values.h"
#include "show/show.h"

namespace vh::bench {

// Fills a cue list whose variety comes from two sources: remainders of the cue index decide which
// features a cue gets, and a seeded generator supplies starts, lengths, levels and speeds.
// chain_running then rewrites a stretch of such a list in place so that its cues overlap in time,
// relying on the sounds and videos make_show put in each cue.
inline vh::CueList make_show(int n, unsigned seed) {
    std::mt19937 rng(seed);
    // Each call advances the one shared generator, so the order of the calls is part of the
    // result: adding, removing or moving a draw changes the values that come after it.
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    vh::CueList l;
    l.cues.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        vh::Cue c;
        c.id = "cue" + std::to_string(i);
        c.number = std::to_string(i + 1);
        // The first test wins where both match: cue index 19 leaves 3 by 4 and 5 by 7, and gets 2,
        // while index 5 gets 1.
        c.follow = static_cast<decltype(c.follow)>(i % 4 == 3 ? 2 : (i % 7 == 5 ? 1 : 0));
        c.prewait = i % 3 == 0 ? 0.5 : 0;
        if (i % 5 == 0) {
            c.has_planned_wait = true;
            c.planned_wait = real(-2, 5);
        }
        for (int k = 0; k < 2; ++k) {
            vh::Sound s;
            s.id = c.id + "-s" + std::to_string(k);
            s.file = "media/sound.wav";
            s.start = real(0, 2);
            s.file_length = real(5, 60);
            s.loop = i % 11 == 0;
            // Puts a vamp on the first sound of every sixth cue, starting with index 0; the second
            // sound never has one.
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
            v.id = c.id + "-v" + std::to_string(k);
            v.file = (i % 9 == 0 && k == 1) ? "media/slide.png" : "media/movie.mov";
            v.start = real(0, 2);
            v.file_length = real(5, 120);
            v.at_end = static_cast<decltype(v.at_end)>(i % 13 == 0 ? 3 : 0);
            for (int j = 0; j < 10; ++j) {
                vh::VideoKey key;
                key.t = j * 2.0;
                key.curve = static_cast<decltype(key.curve)>(j % 2);
                key.values.opacity = real(0, 1);
                // Speed is drawn for all keys, even those whose mask below leaves it out, so
                // changing the mask does not shift the later random values.
                key.values.speed = real(0.5, 2);
                // Speed is marked as set on the first video's even keys, five of its ten; the
                // other keys carry opacity alone.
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
            t.id = c.id + "-d";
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

// Makes cues [first, first + count) of a make_show list run at once: an auto-continue chain
// without waits, each an hour long, its first sound looping until stopped and its first video
// tracked until the cue at `end_cue` starts.
inline void chain_running(vh::CueList& l, int first, int count, int end_cue) {
    for (int i = first; i < first + count; ++i) {
        vh::Cue& c = l.cues[static_cast<std::size_t>(i)];
        // The last cue of the range does not continue, which ends the chain there. With first 10
        // and count 5, cues 10 to 13 continue and 14 stops.
        c.follow = i < first + count - 1 ? vh::follow_auto_continue : vh::follow_none;
        c.prewait = 0;
        c.length_follows_files = false;
        c.duration = 3600;
        c.sounds[0].end.kind = vh::end_until_stopped;
        c.sounds[0].loop = true;
        c.videos[0].end.kind = vh::end_at_cue;
        // The end refers to the cue by its id, not its position, so the ids must be settled before
        // this runs.
        c.videos[0].end.cue = l.cues[static_cast<std::size_t>(end_cue)].id;
    }
}

}  // namespace vh::bench
