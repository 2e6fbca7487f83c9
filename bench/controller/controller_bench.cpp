// The controller on a show of 1,000 cues and 5,000 layers, with the real engine thread running:
//  - one edit plus the next frame's update (the recompile and the sends), against the 16.7 ms
//    frame and against nlohmann's dump of the same show's text, measured in the same run;
//  - the autosave: what the interface thread pays to hand a write to the worker, against
//    building and writing the text on the worker (goal: under 1 % and under 1 ms).
#include "bench/bench_util.h"
#include "bench/controller/controller_services.h"
#include "bench/show/show_builder.h"
#include "controller/autosave.h"
#include "controller/show_controller.h"
#include "engine/cue_spec.h"
#include "show/show_file.h"
#include "show/show_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vh::bench::Clock;
using vh::bench::ms_since;
using vh::bench::Stats;
using vh::bench::stats;

}  // namespace

// Each measurement runs in turn on one controller and one show, so the later ones see the cues as
// the earlier edits renamed them. Exit code 1 means a step gave no usable result, not that a goal
// was missed; the goals are only printed.
int main() {
    namespace fs = std::filesystem;
    const fs::path root = vh::bench::make_temp_folder("vh_controller_bench_");
    // An empty root would turn the paths below into relative ones, and the folders would be made
    // in the working directory.
    if (root.empty()) return 1;
    fs::create_directories(root / "settings");
    fs::create_directories(root / "show");

    // Declared outside the block below, so the controller, which is built over these services, is
    // destroyed before the engine stops.
    vh::bench::ControllerServices services;

    std::size_t layers = 0;
    {
        vh::ShowController c(services.engine, services.host, services.audio, root / "settings");
        c.history.apply("Load", [&](vh::Show& show) {
            vh::CueList list = vh::bench::make_show(1000, 7);
            for (vh::Cue& cue : list.cues) {
                // The facts a file's intake reads from it.
                for (vh::Video& v : cue.videos) {
                    v.codec = "HAP Q";
                    v.audio_channels = 0;
                }
                // Doubles up each cue's first sound to add a layer; the suffix keeps the copy's id
                // different from the original's. Every cue must have at least one sound here, as
                // front() on an empty vector is undefined.
                vh::Sound extra = cue.sounds.front();
                extra.id += "-x";
                cue.sounds.push_back(extra);
            }
            show.ensure_main_list().cues = std::move(list.cues);
        });
        for (const vh::Cue& cue : c.history.show().main_list().cues)
            layers += cue.sounds.size() + cue.videos.size() + cue.taviks.size();
        // Untimed frames, so the first update after loading the whole show does not land in the
        // figures.
        for (int i = 0; i < 3; ++i) c.update();

        const int runs = 40;
        std::vector<double> edit, edit_only, dump;
        const auto& cues = c.history.show().main_list().cues;
        for (int i = 0; i < runs; ++i) {
            // Steps of 17 spread the edits over the list: run 0 takes cue 0, run 1 cue 17 and run
            // 39 cue 663, so no cue comes up twice in 40 runs.
            const std::string id = cues[static_cast<std::size_t>(i * 17 % 1000)].id;
            const auto t0 = Clock::now();
            c.edit_cue(id, "Rename cue", [&](vh::Cue& cue) { cue.name = "Renamed " + std::to_string(i); });
            // Read from the same start as the full figure below, so the edit's time is contained
            // in that figure and not added to it.
            edit_only.push_back(ms_since(t0));
            c.update();
            edit.push_back(ms_since(t0));
            const auto t1 = Clock::now();
            const std::string text = vh::show_to_json_text(c.history.show());
            dump.push_back(ms_since(t1));
            if (text.empty()) return 1;
        }
        const Stats e = stats(edit), d = stats(dump), eo = stats(edit_only);
        std::printf("Show: %zu cues, %zu layers.\n", cues.size(), layers);
        std::printf("One edit + the next frame's sync: median %.2f ms, best %.2f ms (%.0f%% of a 16.7 ms frame)\n",
                    e.median, e.best, e.median / 16.7 * 100.0);
        std::printf("  of which the edit itself (undo step, tidying): median %.2f ms\n", eo.median);
        std::printf("nlohmann's dump of the same show (peer): median %.2f ms, best %.2f ms; edit+sync / dump = %.2f\n",
                    d.median, d.best, e.median / d.median);
        std::vector<double> compile;
        for (int i = 0; i < runs; ++i) {
            const auto t0 = Clock::now();
            // Nothing is edited between these runs, so each one compiles the same list. This is a
            // measurement of its own, not a slice cut out of the edit timings above.
            vh::CueSpecList specs = vh::compile_cue_specs(c.history.show().main_list(), c.show_folder(), 3.0, nullptr,
                                                          1.0, nullptr, nullptr);
            compile.push_back(ms_since(t0));
            if (!specs) return 1;
        }
        std::printf("  of which the engine's compile alone, without lookups: median %.2f ms\n", stats(compile).median);
        std::printf("Quiet frame (no change): ");
        std::vector<double> quiet;
        for (int i = 0; i < runs; ++i) {
            const auto t0 = Clock::now();
            c.update();
            quiet.push_back(ms_since(t0));
        }
        const Stats q = stats(quiet);
        std::printf("median %.3f ms, best %.3f ms\n", q.median, q.best);

        // The autosave: the interface thread's part against the worker's.
        std::vector<double> main_part, worker_part;
        vh::AutosaveWriter writer;
        double worker_ms = 0;
        // Wraps the real write in a clock of its own, so the worker's time is known apart from the
        // hand-over and the polling.
        writer.set_write([&](const fs::path& folder, const vh::Show& show) {
            const auto t0 = Clock::now();
            vh::WriteResult r = vh::write_autosave(folder, show);
            worker_ms = ms_since(t0);
            return r;
        });
        for (int i = 0; i < 15; ++i) {
            // The edit comes before the clock starts, so its cost stays out of the interface
            // thread's part.
            c.edit_cue(cues[static_cast<std::size_t>(i)].id, "Rename cue", [&](vh::Cue& cue) { cue.name = "A" + std::to_string(i); });
            // Gathering the job counts as well as starting it: the snapshot, the output
            // configurations and the revision are all fetched on this thread.
            const auto t0 = Clock::now();
            vh::AutosaveWriter::Job job;
            job.folder = root / "show";
            job.snapshot = c.history.snapshot();
            job.outputs = services.host.configs();
            job.revision = c.history.revision();
            writer.start(std::move(job));
            main_part.push_back(ms_since(t0));
            const auto t1 = Clock::now();
            vh::AutosaveWriter::Result result;
            // Polls without sleeping, so no sleep interval is added to the wait. The next job
            // starts only once this result is taken, which keeps the writes from overlapping.
            while (!writer.take(result)) {
            }
            // The worker may begin before t1 is read, which makes the wait come out short: a 12 ms
            // write already 0.2 ms under way shows a wait of about 11.8 ms, and the larger 12 is
            // kept.
            worker_part.push_back(std::max(worker_ms, ms_since(t1)));
            if (!result.ok) {
                std::printf("autosave failed: %s\n", result.error.c_str());
                return 1;
            }
        }
        const Stats m = stats(main_part), w = stats(worker_part);
        std::printf("Autosave on the interface thread: median %.3f ms, best %.3f ms\n", m.median, m.best);
        std::printf("Autosave text built and written on the worker (peer): median %.2f ms, best %.2f ms\n", w.median,
                    w.best);
        // A ratio of the two medians: 0.05 ms against 10 ms prints 0.50%.
        std::printf("Interface share: %.2f%% of the write (goal under 1%% and under 1 ms)\n",
                    m.median / w.median * 100.0);
    }
    // With an error code, a failed removal neither throws nor changes the exit code. The block has
    // ended by now, so the controller and the autosave writer are gone before their folders are.
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
