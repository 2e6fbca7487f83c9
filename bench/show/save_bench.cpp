// Saving a 2,000-cue show: how long the show text takes to make, how long the crash-safe write
// takes, and how much of that is waiting for the disk (fsync), against a plain write of the same
// bytes without it. Autosave runs on the main thread, so these are frame-budget numbers.
//
// bench_show_save [folder] [runs]   (folder: where to write; by default a new one under /tmp)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/safe_write.h"
#include "bench/bench_util.h"
#include "show/show_file.h"
#include "show/show_folder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Builds one show in memory, turns it into text once, then times five jobs on that data: a plain
// write, a safe write, making the text, an autosave and a full save. main passes each job as a
// lambda to measure, which reduces the run times to a median and a worst case, and row prints them
// relative to the plain write's median. The two bare writes reuse the finished text, while the
// autosave and the save start from the show itself, so their times also cover making the text.
std::string id_text(unsigned n) {
    // Sixteen hex digits and the terminating zero fill the 17 bytes exactly; a 32-bit n has at
    // most eight digits, so the rest is zero padding. For example, 26 gives 000000000000001a.
    char text[17];
    std::snprintf(text, sizeof text, "%016x", n);
    return text;
}

// Each cue: two videos with ten keys, two routed sounds with level keys, a fade.
vh::Show big_show(int cues) {
    // One counter feeds the ids of the show, list, cues, videos, sounds and fades, so none repeats
    // within the show. The result is the same on each run: 2 ids up front and 6 per cue make
    // 12,002 for 2,000 cues.
    unsigned next = 1;
    vh::Show show;
    show.id = id_text(next++);
    show.name = "Benchmark";
    // This must stay a reference: the cues pushed into it below have to land in the show that is
    // returned.
    vh::CueList& list = show.ensure_main_list();
    list.id = id_text(next++);
    for (int i = 0; i < cues; ++i) {
        vh::Cue cue;
        cue.id = id_text(next++);
        cue.number = std::to_string(i + 1);
        cue.name = "Scene " + std::to_string(i / 10) + " cue " + std::to_string(i);
        cue.notes = "Stand by sound and video.";
        cue.duration = 10 + i % 7;
        for (int v = 0; v < 2; ++v) {
            vh::Video video;
            video.id = id_text(next++);
            video.file = "media/clip " + std::to_string(i) + "-" + std::to_string(v) + ".mov";
            video.fade_in = 1;
            for (int k = 0; k < 10; ++k) {
                vh::VideoKey key;
                key.t = k * 0.5;
                key.mask = vh::value_opacity | vh::value_position;
                key.values.opacity = 0.1 * k;
                key.values.x = 0.01 * k;
                video.keys.push_back(key);
            }
            cue.videos.push_back(video);
        }
        for (int s = 0; s < 2; ++s) {
            vh::Sound sound;
            sound.id = id_text(next++);
            sound.file = "media/sound " + std::to_string(i) + "-" + std::to_string(s) + ".wav";
            sound.level_db = -6;
            sound.routes = {{0, 0, 0}, {1, 1, -3}};
            // Keys one second apart, each 3 lower than the one before: 0, -3, -6 and -9.
            for (int k = 0; k < 4; ++k) sound.keys.push_back({k * 1.0, vh::curve_linear, -3.0 * k});
            cue.sounds.push_back(sound);
        }
        vh::FadeAction fade;
        fade.id = id_text(next++);
        fade.at = 5;
        cue.fades.push_back(fade);
        list.cues.push_back(cue);
    }
    return show;
}

struct Stats {
    double median_ms = 0, worst_ms = 0;
};

// Needs at least one run, because the median and the worst are read from the vector without a
// check for empty.
Stats measure(int runs, const std::function<void()>& f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    // After sorting, the middle element is the median and the last the worst. With 15 runs that is
    // index 7, the eighth fastest; an even count takes the upper of the two middle values.
    return {ms[ms.size() / 2], ms.back()};
}

// The peer: the same bytes into a file and renamed over the target, without fsync.
void plain_write(const fs::path& target, const std::string& text) {
    // The temporary file sits beside the target, so the rename stays within one file system and
    // replaces the target in one step.
    const fs::path temp = target.string() + ".plain";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::exit(1);
    std::size_t done = 0;
    while (done < text.size()) {
        // write may accept fewer bytes than asked, so the loop goes on from the count done so far.
        // A failed write ends the whole benchmark rather than leaving a time for an incomplete
        // file.
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w <= 0) std::exit(1);
        done += static_cast<std::size_t>(w);
    }
    ::close(fd);
    fs::rename(temp, target);
}

void row(const char* what, const Stats& s, double reference_ms) {
    std::printf("%-44s median %8.2f ms  worst %8.2f ms  x%.2f\n", what, s.median_ms, s.worst_ms,
                s.median_ms / reference_ms);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path folder;
    if (argc > 1) {
        folder = argv[1];
    } else {
        folder = vh::bench::make_temp_folder("vh-save-bench-");
        if (folder.empty()) return 1;
    }
    // Text that is not a number reads as 0 and is raised to 3, which also keeps measure's vector
    // from being empty.
    const int runs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 15;
    fs::create_directories(folder);

    const vh::Show show = big_show(2000);
    const std::string text = vh::show_to_json_text(show);
    std::printf("2000 cues: %.1f MB of show text; writing into %s, %d runs\n\n", text.size() / 1e6,
                folder.c_str(), runs);

    const Stats make = measure(runs, [&] { (void)vh::show_to_json_text(show); });
    const Stats plain = measure(runs, [&] { plain_write(folder / "peer.json", text); });
    const Stats safe = measure(runs, [&] {
        if (!vh::write_file_safely(folder / "safe.json", text).ok) std::exit(1);
    });
    const Stats autosave = measure(runs, [&] {
        if (!vh::write_autosave(folder, show).ok) std::exit(1);
    });
    const Stats save = measure(runs, [&] {
        if (!vh::save_show_file(folder, "", show).ok) std::exit(1);
    });

    std::printf("ratios against the plain write of the same bytes (no fsync):\n");
    row("plain write + rename (peer)", plain, plain.median_ms);
    row("write_file_safely (write, fsync, rename)", safe, plain.median_ms);
    row("show_to_json_text", make, plain.median_ms);
    row("write_autosave (text + safe write)", autosave, plain.median_ms);
    row("save_show_file (text + backup + safe write)", save, plain.median_ms);
    // The cost of waiting is not timed directly but taken as the difference of two medians, cut
    // off at zero in case noise makes the plain write the slower one. With 12 ms safe, 2 ms plain
    // and a 20 ms autosave, it reports 10 ms and 50% of an autosave.
    const double fsync_ms = std::max(0.0, safe.median_ms - plain.median_ms);
    std::printf("\nwaiting for the disk (safe write - plain write): %.2f ms, %.0f%% of an autosave, "
                "%.0f%% of a save\n",
                fsync_ms, 100.0 * fsync_ms / autosave.median_ms, 100.0 * fsync_ms / save.median_ms);
    std::printf("frame budget at 60 Hz: 16.7 ms; an autosave takes %.1f frames\n", autosave.median_ms / 16.7);

    // Removes just the folder the program made for itself; one named on the command line keeps the
    // files written there.
    if (argc <= 1) fs::remove_all(folder);
    return 0;
}
