// Reading and writing a 2,000-cue show, against nlohmann's bare parse and dump of the same text.
// Run on demand: bench_show_file [cues]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <nlohmann/json.hpp>

#include "show/show_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// Makes a show and its text once, then passes the results along: the text is parsed into a bare
// JSON document, that document is dumped, the text is read into a show, and that show is written
// back. Each step is timed by best_of, and the later steps need what the earlier ones left behind,
// so their order matters. The bare JSON times serve as the yardstick in the printed ratios.
double best_of(int runs, const std::function<void()>& f) {
    // Starts far above any real time so that the first run replaces it. The smallest time is kept
    // because other load on the machine can only add to a run.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

vh::Show big_show(int cue_count) {
    vh::Show s;
    vh::make_new_show(s);
    // Relies on make_new_show having put at least one cue list into the show.
    vh::CueList& list = s.cue_lists[0];
    for (int i = 0; i < cue_count; ++i) {
        vh::Cue c;
        c.id = vh::new_id();
        c.number = std::to_string(i + 1);
        c.name = "Cue " + std::to_string(i + 1);
        c.prewait = 0.5;
        for (int v = 0; v < 2; ++v) {
            vh::Video video;
            video.id = vh::new_id();
            video.file = "media/clip" + std::to_string(i % 50) + ".mov";
            video.fade_in = 1;
            video.fade_out = 2;
            for (int k = 0; k < 10; ++k) {
                vh::VideoKey key;
                key.t = k * 0.5;
                key.mask = vh::value_opacity | vh::value_position;
                key.values.opacity = k / 10.0;
                key.values.x = k / 20.0;
                video.keys.push_back(key);
            }
            if (i + 1 < cue_count && v == 0) {
                video.end.kind = vh::end_at_cue;
                // A placeholder, because the next cue has no id yet. The loop after all cues are
                // built replaces it with the real one; the last cue is left out as nothing follows
                // it.
                video.end.cue = "later";
            }
            c.videos.push_back(video);
        }
        for (int n = 0; n < 2; ++n) {
            vh::Sound sound;
            sound.id = vh::new_id();
            sound.file = "media/sound" + std::to_string(i % 30) + ".wav";
            sound.level_db = -6;
            sound.routes = {{0, 0, 0}, {1, 1, -3}};
            sound.end.kind = vh::end_until_stopped;
            c.sounds.push_back(sound);
        }
        vh::FadeAction fade;
        fade.id = vh::new_id();
        fade.at = 3;
        c.fades.push_back(fade);
        list.cues.push_back(std::move(c));
    }
    // Ends aim at the next cue.
    for (size_t i = 0; i + 1 < list.cues.size(); ++i) list.cues[i].videos[0].end.cue = list.cues[i + 1].id;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int cues = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int runs = 11;
    vh::Show show = big_show(cues);
    const std::string text = vh::show_to_json_text(show);

    // Declared outside the timed lambda because the dump below needs the document from the last
    // parse. The parse time therefore also includes freeing the document of the run before.
    nlohmann::json parsed;
    double parse = best_of(runs, [&] { parsed = nlohmann::json::parse(text); });
    double dump = best_of(runs, [&] {
        // Indents by two, leaves non-ASCII characters unescaped and replaces invalid UTF-8 instead
        // of throwing.
        std::string s = parsed.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        if (s.empty()) std::abort();
    });
    vh::OpenShowResult r;
    double read = best_of(runs, [&] { r = vh::show_from_json_text(text); });
    // Checked after the timing, and before the write step, which needs the show that was read.
    if (!r.ok) {
        std::fprintf(stderr, "read failed: %s\n", r.error.c_str());
        return 1;
    }
    double write = best_of(runs, [&] {
        std::string s = vh::show_to_json_text(r.show);
        // Reading and writing back must give text of the same length, or the program aborts.
        // Comparing sizes adds next to nothing to the measured time, though it would not notice a
        // change that keeps the length.
        if (s.size() != text.size()) std::abort();
    });

    std::printf("show of %d cues, %.1f MB of text, best of %d runs\n", cues, text.size() / 1e6, runs);
    std::printf("  bare parse   %8.2f ms\n", parse);
    std::printf("  read show    %8.2f ms   %.2fx the bare parse\n", read, read / parse);
    std::printf("  bare dump    %8.2f ms\n", dump);
    // Writing builds the document before printing it, so it is also shown against a parse,
    // which builds the same document.
    std::printf("  write show   %8.2f ms   %.2fx the bare dump, %.2fx the bare parse and dump\n", write,
                write / dump, write / (parse + dump));
    return 0;
}
