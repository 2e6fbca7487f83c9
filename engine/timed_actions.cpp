#include "engine/timed_actions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

namespace vh {

namespace {

// A cue run seen this frame: its key prefix is cue id "|" run serial.
struct SeenRun {
    std::string_view cue_id;
    std::int32_t run_serial;
};

std::string serial_text(std::int32_t serial) { return std::to_string(static_cast<std::uint32_t>(serial)); }

void make_key(std::string& key, const std::string& cue_id, std::int32_t run_serial, const std::string& action_id) {
    key.assign(cue_id);
    key += '|';
    key += serial_text(run_serial);
    key += '|';
    key += action_id;
}

// Whether the key was made for that run. Matched from the front, so an action id holding "|"
// still belongs to its run (cutting at the last "|" would forget its key every frame and fire
// the action again each time).
bool key_of_run(std::string_view key, const SeenRun& run) {
    if (key.size() <= run.cue_id.size() || key.compare(0, run.cue_id.size(), run.cue_id) != 0 ||
        key[run.cue_id.size()] != '|')
        return false;
    key.remove_prefix(run.cue_id.size() + 1);
    const std::string serial = serial_text(run.run_serial);
    return key.size() > serial.size() && key.compare(0, serial.size(), serial) == 0 && key[serial.size()] == '|';
}

bool due(double at, double time) { return at <= time + 1e-6; }

}  // namespace

void fire_cue_actions(TimedActionContext& context, const CueSpec& spec, std::int32_t run_serial, double time,
                      std::int32_t go_serial) {
    if (context.fired == nullptr) return;
    // Actions already fired are due again every frame: their keys are built in a buffer that
    // keeps its storage, so a quiet frame allocates nothing.
    thread_local std::string key;
    if (context.devamps != nullptr) {
        for (const DevampSpec& d : spec.devamps) {
            if (!due(d.at, time)) continue;
            make_key(key, spec.id, run_serial, d.id);
            if (!context.fired->insert(key).second) continue;
            context.devamps->push_back({d.cue.empty() ? spec.id : d.cue, d.layer, describe_action_time(spec, d.at)});
        }
    }
    if (context.fades != nullptr) {
        for (const FadeSpec& f : spec.fades) {
            if (!due(f.at, time)) continue;
            make_key(key, spec.id, run_serial, f.id);
            if (!context.fired->insert(key).second) continue;
            context.fades->push_back({f.cue.empty() ? spec.id : f.cue, f, describe_action_time(spec, f.at), go_serial});
        }
    }
}

void fire_timed_actions(std::set<std::string>& fired, const std::vector<CueSpec>& cues,
                        const PlaybackStatus& playback, const std::vector<CueEvent>& events,
                        std::vector<TimedDevamp>& devamps, std::vector<TimedFade>& fades) {
    devamps.clear();
    fades.clear();
    TimedActionContext context{&fired, &devamps, &fades};
    thread_local std::vector<SeenRun> seen;
    seen.clear();

    // Starts and ends of this frame first, whatever became of the run since: a cue that ended,
    // or was ended by a GO, still fires what falls at or before its end.
    for (const CueEvent& e : events) {
        for (const CueSpec& spec : cues)
            if (spec.id == e.cue_id) fire_cue_actions(context, spec, e.run_serial, e.time, e.go_serial);
        seen.push_back({e.cue_id, e.run_serial});
    }
    for (const RunningCue& run : playback.running) {
        if (run.state != run_running) continue;  // in its pre-wait: nothing yet
        seen.push_back({run.cue_id, run.run_serial});
        if (run.paused || run.stopping) continue;
        for (const CueSpec& spec : cues)
            if (spec.id == run.cue_id) fire_cue_actions(context, spec, run.run_serial, run.elapsed, run.go_serial);
    }

    // A key lives while its run runs or is named by an event, and is forgotten in the first
    // frame after that (the cue stopped, ended or started over under a new run).
    for (auto it = fired.begin(); it != fired.end();) {
        bool live = false;
        for (const SeenRun& run : seen)
            if (key_of_run(*it, run)) {
                live = true;
                break;
            }
        it = live ? std::next(it) : fired.erase(it);
    }
}

std::string describe_action_time(const CueSpec& spec, double at) {
    std::string text = spec.number.empty() ? "unnumbered cue" : "cue " + spec.number;
    // Rounded to tenths before minutes and seconds are split, so that 59.96 s reads "1:00.0"
    // and not "0:60.0". A time that is no number reads as 0, as elsewhere in messages.
    const double seconds = std::isfinite(at) ? at : 0;
    const double tenths_d = std::min(std::round(std::fabs(seconds) * 10), 9.0e18);
    const auto tenths = static_cast<long long>(tenths_d);
    char buf[64];
    std::snprintf(buf, sizeof buf, " at %s%lld:%02lld.%lld", seconds < 0 && tenths > 0 ? "-" : "", tenths / 600,
                  tenths % 600 / 10, tenths % 10);
    return text + buf;
}

}  // namespace vh
