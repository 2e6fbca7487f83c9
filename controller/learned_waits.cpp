// Learn mode: the real waits between section-starting GOs of a run, measured from the engine
// status copy each frame and offered as planned waits in one edit.
#include "controller/show_controller.h"

#include "app/cue_texts.h"
#include "app/log.h"
#include "show/cue_times.h"

#include <chrono>
#include <cmath>

namespace vh {

namespace {

std::int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Both switches go through here, and a call that changes nothing returns at once, so asking for on
// twice does not wipe the waits learned so far.
void ShowController::set_learn_waits(bool on) {
    if (on == learning) return;
    learning = on;
    if (on) {
        // Each learning session starts empty. Runs already in the status copy are marked as seen,
        // so a cue that was playing before the switch is not taken for a new GO.
        learned_waits.clear();
        learn_seen_runs.clear();
        learn_last_go_cue.clear();
        for (const RunningCue& run : status.playback.running)
            learn_seen_runs.insert(static_cast<std::uint32_t>(run.run_serial));
        Log::get().info("Timeline",
                        "Learn waits: on. The real waits between GOs of this run are recorded and offered as planned "
                        "waits.");
    } else {
        const std::size_t n = learned_waits.size();
        Log::get().info("Timeline", "Learn waits: off; " + std::to_string(n) + " wait" + (n == 1 ? "" : "s") +
                                        " learned.");
    }
}

// Runs once per status copy and looks for run serials it has not met before. A wait is the time
// between two section-starting GOs minus the length of the earlier section.
void ShowController::record_learned_waits() {
    if (!learning) return;
    const CueList& list = history.show().main_list();
    const CueTimes times = cue_times(list);
    const std::int64_t now = learn_clock ? learn_clock() : monotonic_ns();
    for (const RunningCue& run : status.playback.running) {
        // The insert fails for a serial already seen. Each run is therefore judged once, on the
        // first frame it shows up, even when the checks below then skip it.
        if (!learn_seen_runs.insert(static_cast<std::uint32_t>(run.run_serial)).second) continue;
        const int i = list.index_of(run.cue_id);
        // Cues gone from the list, runs started by another cue and runs already stopping do not
        // count as a GO.
        if (i < 0 || run.started_by != run.cue_id || run.stopping) continue;
        const int o = times.section_of(i);
        if (o < 0 || times.sections[static_cast<std::size_t>(o)].first != i) continue;
        if (o > 0) {
            const CueSection& before = times.sections[static_cast<std::size_t>(o - 1)];
            // A wait is learned only when the last GO was the section directly before this one.
            // After a jump the gap says nothing about the planned order, so only the new starting
            // point is kept.
            if (learn_last_go_cue == list.cues[static_cast<std::size_t>(before.first)].id) {
                // Nanoseconds become seconds here. With a 10 s section before, a GO after 12.5 s
                // gives 2.5, and a GO after 8 s gives -2.
                const double wait =
                    static_cast<double>(now - learn_last_go_time) / 1e9 - (before.end - before.start);
                bool found = false;
                // Running the same section again replaces its earlier wait, so a cue has one entry
                // and the latest run counts.
                for (LearnedWait& w : learned_waits)
                    if (w.cue_id == run.cue_id) {
                        w.wait = wait;
                        found = true;
                    }
                if (!found) learned_waits.push_back({run.cue_id, wait});
                Log::get().info("Timeline", "Learned the wait before " + cue_label(list, i) + ": " +
                                                (wait < 0 ? "-" : "") + time_text(std::fabs(wait)) + ".");
            }
        }
        learn_last_go_cue = run.cue_id;
        learn_last_go_time = now;
    }
}

void ShowController::use_learned_waits() {
    if (learned_waits.empty()) return;
    const std::vector<LearnedWait> waits = learned_waits;
    int count = 0;
    history.apply("Use learned waits", [&](Show& show) {
        // The count starts again inside the edit, so it matches the last time the change ran.
        count = 0;
        CueList& list = show.ensure_main_list();
        for (const LearnedWait& w : waits) {
            // A cue deleted since it was learned is skipped and not counted.
            const int i = list.index_of(w.cue_id);
            if (i < 0) continue;
            Cue& cue = list.cues[static_cast<std::size_t>(i)];
            // Waits are kept to a tenth of a second: 2.34 becomes 2.3.
            cue.planned_wait = std::round(w.wait * 10.0) / 10.0;
            cue.has_planned_wait = true;
            ++count;
        }
    });
    Log::get().info("Timeline", "Planned waits: " + std::to_string(count) + " set from the learned run.");
    learned_waits.clear();
}

}  // namespace vh
