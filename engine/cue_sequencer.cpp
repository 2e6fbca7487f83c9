/*
 * Runs a cue list through time: a GO starts the cue standing by and its follow chain, tick moves
 * the clocks of running cues, and the outcome is left in status_ and in queues that the take_
 * methods empty. Within a GO, jump settles the tracked layers, end_previous fades the untracked
 * ones and start_cue adds the new run last. settle_layers then decides which layers fade or
 * finish, and retire_cues drops idle runs or keeps them for undo_go. Runs refer to cues by id
 * because set_cues can swap the list under them, and a GO's serial ties together what one undo
 * reverses.
 */
#include "engine/cue_sequencer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vh {

namespace {

// Slack in seconds for comparing clocks built up from many dt steps. Ten steps of 0.1 add up to
// slightly less than 1.0; without the slack, a cue of length 1.0 would end one tick late.
constexpr double tolerance = 1e-6;
// How many stand-bys that edits moved are remembered, the newest kept.
constexpr std::size_t moved_stand_bys_kept = 64;

// Negative and undefined times count as 0.
double non_negative(double t) { return t > 0.0 ? t : 0.0; }

// Stands in for a null list, so cues_ can be dereferenced everywhere without a check.
const CueSpecList& empty_list() {
    static const CueSpecList list = std::make_shared<const std::vector<CueSpec>>();
    return list;
}

// No end record counts as untracked: such a layer ends with its cue, like one of kind
// end_with_cue.
bool is_tracked(const LayerEndSpec* end) { return end && end->kind != end_with_cue; }

// Two empty lists share nothing, which is why replaces tests a video's empty outputs separately.
bool shares(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) {
    for (std::int32_t x : a)
        if (std::find(b.begin(), b.end(), x) != b.end()) return true;
    return false;
}

// Whether replacing layer s would end tracked layer h when both are up.
bool replaces(const LayerEndSpec& s, const LayerEndSpec& h) {
    // Sound never ends video, nor the other way round.
    if (!s.replace || s.is_video != h.is_video) return false;
    // A video without outputs overlaps every other video, while a sound without outputs overlaps
    // nothing. With outputs {1, 2} against {2, 3}, the shared 2 is enough for both kinds.
    if (s.is_video) return s.outputs.empty() || h.outputs.empty() || shares(s.outputs, h.outputs);
    return shares(s.outputs, h.outputs);
}

// A fading layer still counts as up, so its run stays in the running list until the fade is over.
bool plays(const RunningLayer& l) {
    return l.state == LayerState::Playing || l.state == LayerState::FadingOut;
}

bool holds_layers(const RunningCue& run) {
    return std::any_of(run.layers.begin(), run.layers.end(), plays);
}

// A video's sound has no record of its own: it follows its video's.
bool is_video_sound(const CueSpec& spec, std::string_view key) {
    // An empty sound_key matches nothing, so a video without sound can't claim a sound layer.
    for (const VideoSpec& v : spec.videos)
        if (!v.sound_key.empty() && v.sound_key == key) return true;
    return false;
}

std::string plural(int n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The serial marks the point in start order after which an end cue counts: settle_layers ignores
// reached runs with a serial at or below it. A serial of 0 lets a run with any positive serial end
// the layer.
RunningLayer new_layer(std::string key, std::int32_t run_serial) {
    RunningLayer l;
    l.key = std::move(key);
    l.run_serial = run_serial;
    return l;
}

// Keeps the order of the remaining runs and returns how many went. References and positions into
// the vector don't survive a removal.
template <class Pred>
int erase_runs(std::vector<RunningCue>& runs, Pred pred) {
    const auto before = runs.size();
    runs.erase(std::remove_if(runs.begin(), runs.end(), pred), runs.end());
    return static_cast<int>(before - runs.size());
}

}  // namespace

// Only marks the fade; settle_layers finishes it, as EndedByGo when go_serial isn't 0 (an undo can
// bring the layer back), else as Done. `at` counts from now and fade_start is on the run's own
// clock: with 12.0 elapsed, at 0.5 and duration 3, the fade runs from 12.5 to 15.5. A waiting run
// counts from 0, as its clock hasn't started.
void end_layer(const RunningCue& run, RunningLayer& layer, double duration, double at,
               std::int32_t go_serial, std::uint8_t curve) {
    layer.state = LayerState::FadingOut;
    layer.fade_start = non_negative(at) + (run.state == run_running ? run.elapsed : 0.0);
    layer.fade_time = non_negative(duration);
    layer.fade_curve = curve;
    layer.ended_by_go = go_serial;
}

CueSequencer::CueSequencer() : cues_(empty_list()) {
    // These are work lists that are cleared and refilled while cues run, so their storage is set
    // aside once here.
    reached_.reserve(64);
    run_index_.reserve(64);
    marks_.reserve(16);
    ended_.reserve(16);
    work_.reserve(8);
}

// ---- lookups ----------------------------------------------------------------------------

int CueSequencer::index_of(std::string_view cue_id) const {
    // An empty id means no cue, as at the end of the list, and gives -1 like an unknown one. An
    // index holds only until the next set_cues.
    if (cue_id.empty()) return -1;
    auto it = index_by_id_.find(cue_id);
    return it == index_by_id_.end() ? -1 : it->second;
}

// The pointer leads into the current list, so it must not be kept across set_cues. Null means the
// run's cue isn't in that list.
const CueSpec* CueSequencer::spec_of(const RunningCue& run) const {
    const int k = index_of(run.cue_id);
    return k < 0 ? nullptr : &(*cues_)[static_cast<std::size_t>(k)];
}

// Number "12" and name "Storm" give "cue 12 (Storm)"; an index outside the list, such as the -1 of
// index_of, gives "cue ?".
std::string CueSequencer::cue_label(int index) const {
    if (index < 0 || index >= static_cast<int>(cues_->size())) return "cue ?";
    const CueSpec& spec = (*cues_)[static_cast<std::size_t>(index)];
    std::string label = spec.number.empty() ? "unnumbered cue" : "cue " + spec.number;
    if (!spec.name.empty()) label += " (" + spec.name + ")";
    return label;
}

// Names a layer by the last part of its file path, with either kind of slash: "media/rain.wav"
// gives "rain.wav". Videos are searched only when no sound gave a path, and a layer without a path
// is "a layer".
std::string CueSequencer::layer_label(const CueSpec& spec, std::string_view key) {
    std::string_view path;
    for (const SoundSpec& s : spec.sounds)
        if (s.key == key) path = s.path;
    if (path.empty())
        for (const VideoSpec& v : spec.videos)
            if (v.key == key) path = v.path;
    const std::size_t sep = path.find_last_of("/\\");
    if (sep != std::string_view::npos) path = path.substr(sep + 1);
    return path.empty() ? std::string("a layer") : std::string(path);
}

// Both ends are exclusive: from 2 to 5 looks at cues 3 and 4. It goes by the order of the list,
// not by which cues have run.
bool CueSequencer::replaced_between(int from, int to, const LayerEndSpec& h) const {
    const int n = static_cast<int>(cues_->size());
    for (int k = std::max(from + 1, 0); k < to && k < n; ++k)
        for (const LayerEndSpec& s : (*cues_)[static_cast<std::size_t>(k)].layer_ends)
            if (replaces(s, h)) return true;
    return false;
}

// Serial 0 means that no GO was the cause, so it never counts as undoable.
bool CueSequencer::go_in_history(std::int32_t go_serial) const {
    if (go_serial == 0) return false;
    for (const GoRecord& r : go_history_)
        if (r.go_serial == go_serial) return true;
    return false;
}

void CueSequencer::say(std::string text) { messages_.push_back(std::move(text)); }

// Works the flags out afresh, so it has to run after a change to the runs, the history or the
// stand-by. With no history, going back still needs a cue before the stand-by: index 0 has none,
// while the end of a list that isn't empty has its last cue.
void CueSequencer::refresh_flags() {
    status_.paused = std::any_of(status_.running.begin(), status_.running.end(),
                                 [](const RunningCue& r) { return r.paused; });
    status_.can_back = !go_history_.empty() || index_of(status_.standing_by) > 0 ||
                       (at_end_ && !cues_->empty());
}

// The exchange leaves the queue empty, so each entry is handed out once.
std::vector<std::string> CueSequencer::take_messages() { return std::exchange(messages_, {}); }
std::vector<CueEvent> CueSequencer::take_cue_events() { return std::exchange(cue_events_, {}); }
std::vector<std::int32_t> CueSequencer::take_undone() { return std::exchange(undone_gos_, {}); }

// ---- stand by and GO ----------------------------------------------------------------------

bool CueSequencer::stand_by(std::string_view cue_id) {
    // An unknown id changes nothing.
    if (index_of(cue_id) < 0) return false;
    status_.standing_by = std::string(cue_id);
    at_end_ = false;
    // After a deliberate choice of stand-by, a deleted cue that comes back must not take it over.
    // next_in_order is left alone on purpose of the comparison in go, which treats a different cue
    // as a jump.
    moved_stand_bys_.clear();
    refresh_flags();
    return true;
}

bool CueSequencer::go() {
    const std::vector<CueSpec>& cues = *cues_;
    const int i = index_of(status_.standing_by);
    // Nothing stands by, so no serial is used up and the history stays as it is.
    if (i < 0) {
        say(cues.empty() ? "GO: there are no cues." : "GO: end of the cue list.");
        return false;
    }
    moved_stand_bys_.clear();
    // Has to be read before both fields are moved on below.
    const bool jumped = status_.standing_by != status_.next_in_order;
    const std::int32_t g = next_go_serial_++;

    // The cues of a follow chain start by themselves; the cue after the chain stands by.
    const int n = static_cast<int>(cues.size());
    // Finds the last cue of the chain. If cues 3 and 4 have a follow and cue 5 has none, a GO at 3
    // stops the search at 5 and cue 6 stands by.
    int c = i;
    while (c + 1 < n && cues[static_cast<std::size_t>(c)].follow != follow_none) ++c;
    if (c + 1 < n) {
        status_.standing_by = cues[static_cast<std::size_t>(c + 1)].id;
        at_end_ = false;
    } else {
        // at_end_ tells a stand-by that ran past the last cue from one that was never set; undo_go
        // and set_cues treat the two differently.
        status_.standing_by.clear();
        at_end_ = true;
    }
    status_.next_in_order = status_.standing_by;

    const CueSpec& spec = cues[static_cast<std::size_t>(i)];
    // Recorded before end_previous runs, because that calls retire_cues, which keeps an ended run
    // only if the GO that ended it is in the history.
    go_history_.push_back(GoRecord{spec.id, g});
    // Once the oldest GO drops out it can't be undone, and the next retire_cues lets go of the
    // runs held only for it.
    if (go_history_.size() > go_history_limit) go_history_.erase(go_history_.begin());

    // The order matters. The holders jump creates are already stopping, so end_previous passes
    // over them, and the new cue's run doesn't exist until start_cue, so neither step can end it.
    if (jumped) jump(i, g);
    if (go_ends_previous) end_previous(i, g);
    start_cue(i, spec.id, g, "GO");
    return true;
}

bool CueSequencer::go_cue(std::string_view cue_id) {
    if (index_of(cue_id) < 0) return false;
    // Goes through the stand-by, so that a cue out of order gets the same jump handling as one
    // chosen with stand_by.
    status_.standing_by = std::string(cue_id);
    at_end_ = false;
    return go();
}

// Only tracked layers get a record at the start. An untracked layer gets one when it is ended
// early, so until then a missing record means that it simply plays with its cue.
void CueSequencer::add_tracked_layers(RunningCue& run, const CueSpec& spec) {
    run.layers.clear();
    run.replaced.clear();
    for (const LayerEndSpec& e : spec.layer_ends)
        if (e.kind != end_with_cue) run.layers.push_back(new_layer(e.key, run.run_serial));
}

// Starts a cue and the followers that are due at once. The chain is worked off in a loop, not by
// recursion, and its cues share the go_serial, so undoing one GO removes them together.
void CueSequencer::start_cue(int index, const std::string& started_by, std::int32_t go_serial,
                             const char* cause) {
    const std::vector<CueSpec>& cues = *cues_;
    std::vector<RunningCue>& running = status_.running;
    work_.clear();
    work_.push_back(StartItem{index, started_by, cause});
    while (!work_.empty()) {
        StartItem item = std::move(work_.back());
        work_.pop_back();
        // Ends a chain whose last cue in the list still has a follow: index + 1 is then past the
        // end.
        if (item.index < 0 || item.index >= static_cast<int>(cues.size())) continue;
        const CueSpec& spec = cues[static_cast<std::size_t>(item.index)];

        // A GO of a cue that still runs starts it afresh.
        erase_runs(running, [&](const RunningCue& r) { return r.cue_id == spec.id; });
        // Otherwise a later undo could bring back the old run beside the new one and give the cue
        // two runs.
        erase_runs(kept_for_undo_, [&](const RunningCue& r) { return r.cue_id == spec.id; });
        say(std::string(item.cause) + ": " + cue_label(item.index) + ".");

        RunningCue run;
        run.cue_id = spec.id;
        run.started_by = item.started_by;
        run.go_serial = go_serial;
        run.end_time = spec.length;
        run.until_stopped = spec.until_stopped;
        run.end_pending = spec.end_pending;
        run.vamping = spec.vamping;
        run.run_serial = next_run_serial_++;
        run.list_serial = status_.list_serial;
        // Makes room first, so the list holds at most cue_starts_kept entries, the newest last.
        if (status_.started.size() >= cue_starts_kept) status_.started.erase(status_.started.begin());
        status_.started.push_back(CueStart{run.cue_id, run.run_serial});
        add_tracked_layers(run, spec);

        if (spec.prewait > 0.0) {
            // The rest, its successors included, comes when the pre-wait ends.
            run.state = run_waiting;
            run.wait_left = spec.prewait;
            running.push_back(std::move(run));
            continue;
        }
        run.state = run_running;
        cue_events_.push_back(CueEvent{run.cue_id, run.run_serial, 0.0, go_serial});
        bool over = false;
        // A cue with no length is over as soon as it starts, unless it runs until stopped or its
        // end is still open.
        if (spec.length <= 0.0 && !spec.until_stopped && !spec.end_pending) {
            over = true;
            // settle_layers takes reached cues from runs that aren't stopping, and this one is
            // stopping or never gets into the list. Without this record, a layer that ends at this
            // cue would miss it.
            passed_cues_.push_back(CueReach{run.cue_id, run.run_serial, go_serial});
            // Only tracked layers give the run a reason to stay; without them it never enters the
            // running list.
            if (!run.layers.empty()) {
                run.stopping = true;
                running.push_back(std::move(run));
            }
        } else {
            running.push_back(std::move(run));
        }
        // An auto-follow cue of length 0 starts its successor in this same call; one of length 5
        // leaves that to tick. The run may have been moved away by now, so only spec and item are
        // read.
        if (spec.follow == follow_auto_continue)
            work_.push_back(StartItem{item.index + 1, item.started_by, "Auto-continue"});
        else if (spec.follow == follow_auto_follow && over)
            work_.push_back(StartItem{item.index + 1, item.started_by, "Auto-follow"});
    }
    // Comes after the whole chain, so that layers ending at a later cue of the chain see it in the
    // same call.
    settle_layers();
    refresh_flags();
}

// Clears the way for the cue at `index`: earlier runs still waiting are cancelled, running ones
// fade their untracked layers and become stopping, and tracked layers play on.
void CueSequencer::end_previous(int index, std::int32_t go_serial) {
    const CueSpec& target = (*cues_)[static_cast<std::size_t>(index)];
    const double crossfade = target.crossfade_in;
    std::vector<RunningCue>& running = status_.running;
    std::vector<std::string> labels;
    int total = 0;
    for (std::size_t r = 0; r < running.size();) {
        RunningCue& run = running[r];
        const int k = index_of(run.cue_id);
        // The target's own earlier run is left to start_cue, which removes it.
        if (run.cue_id == target.id || k < 0) {
            ++r;
            continue;
        }
        // Has played nothing yet, so it is erased outright instead of being kept for an undo.
        if (run.state == run_waiting) {
            say("GO: " + cue_label(k) + " was waiting to start and is cancelled.");
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(r));
            continue;
        }
        // Steps on before the ways out below; the branches above either step on or erase in place.
        ++r;
        if (run.stopping) continue;
        const CueSpec& spec = (*cues_)[static_cast<std::size_t>(k)];
        int ended = 0;
        // Ends one untracked layer. A layer without a record gets one here, to hold its fade. The
        // state check leaves a fade already under way alone and keeps a key listed twice from
        // being counted twice.
        auto end_one = [&](const std::string& key) {
            if (is_tracked(spec.find_layer_end(key))) return;
            RunningLayer* layer = run.find_layer(key);
            if (!layer) {
                run.layers.push_back(new_layer(key, run.run_serial));
                layer = &run.layers.back();
            }
            if (layer->state != LayerState::Playing) return;
            // A negative duration stands for the new cue's crossfade: with crossfade 2, duration
            // -1 and at 0.5, the layer starts to fade in 0.5 s and takes 2 s. Without a fade-out
            // of its own, it fades from now on, over the crossfade.
            const FadeOutSpec* out = spec.find_fade_out(key);
            if (out)
                end_layer(run, *layer, out->duration >= 0.0 ? out->duration : crossfade, out->at,
                          go_serial, out->ease);
            else
                end_layer(run, *layer, crossfade, 0.0, go_serial, 0);
            ++ended;
        };
        for (const SoundSpec& s : spec.sounds)
            if (!is_video_sound(spec, s.key)) end_one(s.key);
        for (const VideoSpec& v : spec.videos) end_one(v.key);
        for (const TavikSpec& t : spec.taviks) end_one(t.id);
        // Set even when no layer had to fade. A stopping run no longer reaches its end in tick, so
        // its auto-follow doesn't fire, and stopped_by_go lets undo_go set it running again.
        run.stopping = true;
        run.stopped_by_go = go_serial;
        cue_events_.push_back(CueEvent{run.cue_id, run.run_serial, run.elapsed, run.go_serial});
        // Runs that had nothing to fade are left out of the message.
        if (ended > 0) {
            labels.push_back(cue_label(k));
            total += ended;
        }
    }
    if (!labels.empty()) {
        std::string text = "GO: ";
        for (std::size_t j = 0; j < labels.size(); ++j) text += (j ? ", " : "") + labels[j];
        char seconds[48];
        std::snprintf(seconds, sizeof seconds, "%.1f s", crossfade);
        text += labels.size() == 1 ? " fades out over " : " fade out over ";
        text += std::string(seconds) + " (" + plural(total, "layer") + ").";
        say(std::move(text));
    }
    retire_cues();
}

// ---- tick, settle, retire -------------------------------------------------------------------

void CueSequencer::tick(double dt) {
    // Written this way round so that an undefined dt is refused along with zero and negative ones.
    if (!(dt > 0.0)) return;
    // Runs kept for an undo go on counting, so one that is brought back has the time it was away
    // included.
    for (RunningCue& run : kept_for_undo_) run.elapsed += dt;
    std::vector<RunningCue>& running = status_.running;
    if (running.empty()) return;

    // Ends and starts are only noted in the loop and acted on after it, because start_cue adds and
    // removes runs and would upset the iteration.
    marks_.clear();
    ended_.clear();
    for (RunningCue& run : running) {
        if (run.paused) continue;
        const int k = index_of(run.cue_id);
        if (run.state == run_running) {
            run.elapsed += dt;
            // A stopping run has ended already and must not fire its follow again. Runs without a
            // fixed end, or with one still open, go on.
            if (!run.stopping && !run.until_stopped && !run.end_pending &&
                run.elapsed >= run.end_time - tolerance) {
                ended_.push_back(run.run_serial);
                marks_.push_back(TickMark{k, run.started_by, run.go_serial, false});
                cue_events_.push_back(CueEvent{run.cue_id, run.run_serial, run.elapsed, run.go_serial});
            }
            continue;
        }
        // The overshoot carries into the cue's clock, so that pre-waits don't drift with the tick
        // length. With 0.03 s left and a dt of 0.05, the cue starts with 0.02 s elapsed.
        run.wait_left -= dt;
        if (run.wait_left > tolerance) continue;
        run.elapsed = non_negative(-run.wait_left);
        run.wait_left = 0;
        run.state = run_running;
        cue_events_.push_back(CueEvent{run.cue_id, run.run_serial, 0.0, run.go_serial});
        marks_.push_back(TickMark{k, run.started_by, run.go_serial, true});
        // A cue that is short enough, or has no length, can start and end within the same tick.
        if (!run.until_stopped && !run.end_pending && run.elapsed >= run.end_time - tolerance) {
            ended_.push_back(run.run_serial);
            // The loop below makes this run stopping before settle_layers gathers the reached
            // cues, so it is recorded here or layers ending at it would miss it.
            passed_cues_.push_back(CueReach{run.cue_id, run.run_serial, run.go_serial});
            marks_.push_back(TickMark{k, run.started_by, run.go_serial, false});
            cue_events_.push_back(CueEvent{run.cue_id, run.run_serial, run.elapsed, run.go_serial});
        }
    }

    if (!ended_.empty()) {
        for (RunningCue& run : running) {
            if (run.stopping ||
                std::find(ended_.begin(), ended_.end(), run.run_serial) == ended_.end())
                continue;
            run.stopping = true;
            // What ends with its cue ends now, also layers an undone GO had brought back.
            if (const CueSpec* spec = spec_of(run))
                for (RunningLayer& l : run.layers)
                    if (l.state == LayerState::Playing && !is_tracked(spec->find_layer_end(l.key)))
                        l.state = LayerState::Done;
            // Only a run whose tracked layers go on without it is announced.
            const int n = static_cast<int>(std::count_if(run.layers.begin(), run.layers.end(), plays));
            if (n > 0)
                say("Done: " + cue_label(index_of(run.cue_id)) + "; " + plural(n, "layer") +
                    " tracking.");
        }
    }

    // Retiring can move runs about in memory; the marks below stay good because they hold list
    // indices.
    settle_layers();

    const std::vector<CueSpec>& cues = *cues_;
    // Auto-continue answers to the start mark and auto-follow to the end mark. A cue that did both
    // in this tick has two marks, but its follow matches only one of them.
    for (const TickMark& m : marks_) {
        if (m.index < 0 || m.index >= static_cast<int>(cues.size())) continue;
        const std::uint8_t follow = cues[static_cast<std::size_t>(m.index)].follow;
        if (m.started && follow == follow_auto_continue)
            start_cue(m.index + 1, m.started_by, m.go_serial, "Auto-continue");
        else if (!m.started && follow == follow_auto_follow)
            start_cue(m.index + 1, m.started_by, m.go_serial, "Auto-follow");
    }
    refresh_flags();
}

// Three passes over the layers: ends due at a later cue, then replacements, then whatever is
// finished. The finishing pass comes last so that a fade of zero length set by the first two is
// over in the same call. Positions in run_index_ match those in running, so nothing may be added
// or removed before retire_cues.
void CueSequencer::settle_layers() {
    std::vector<RunningCue>& running = status_.running;

    // Runs keep their places until the retire at the end.
    run_index_.clear();
    for (const RunningCue& run : running) run_index_.push_back(index_of(run.cue_id));
    auto index_at = [&](const RunningCue& run) {
        return run_index_[static_cast<std::size_t>(&run - running.data())];
    };

    // Cues reached: runs under way, then cues that were over as soon as they started.
    reached_.clear();
    for (const RunningCue& run : running)
        if (run.state == run_running && !run.stopping)
            reached_.push_back(Reached{index_at(run), run.run_serial, run.go_serial, run.elapsed});
    for (const CueReach& p : passed_cues_)
        reached_.push_back(Reached{index_of(p.cue_id), p.run_serial, p.go_serial, 0.0});

    // Tracked layers that end at a later cue.
    for (RunningCue& q : running) {
        if (q.state != run_running) continue;
        const int qi = index_at(q);
        if (qi < 0) continue;
        const CueSpec& spec = (*cues_)[static_cast<std::size_t>(qi)];
        for (RunningLayer& layer : q.layers) {
            if (layer.state != LayerState::Playing) continue;
            const LayerEndSpec* end = spec.find_layer_end(layer.key);
            if (!end || end->kind != end_at_cue) continue;
            // A negative end_at means that the end cue hasn't been seen yet.
            if (layer.end_at < 0.0) {
                for (const Reached& r : reached_) {
                    // Only a run of the end cue started after this layer counts. Layers brought
                    // back by undo_go or jump carry a newer serial, so a run that was already
                    // there doesn't end them again.
                    if (r.index != end->end_index || r.index < 0 || r.run_serial <= layer.run_serial)
                        continue;
                    // Turns the time on the end cue's clock into one on the holder's. With the end
                    // 5 s into its cue, that cue 0.2 s in and the holder at 30, the layer ends at
                    // 34.8. An end already past gives now.
                    layer.end_at = non_negative(end->at - r.elapsed) + q.elapsed;
                    // Remembered so that undoing the GO that started the end cue also cancels the
                    // pending end.
                    layer.end_go = r.go_serial;
                    break;
                }
            }
            if (layer.end_at >= 0.0 && q.elapsed + tolerance >= layer.end_at) {
                layer.state = LayerState::FadingOut;
                layer.fade_start = non_negative(end->out_at) + q.elapsed;
                layer.fade_time = non_negative(end->fade);
                layer.fade_curve = end->ease;
                layer.ended_by_go = layer.end_go;
                layer.end_at = -1;
                say(cue_label(qi) + ": " + layer_label(spec, layer.key) + " ends at " +
                    cue_label(end->end_index) + ".");
            }
        }
    }
    // Passed cues are offered to the layers once; a later call must not see them again.
    passed_cues_.clear();
    reached_.clear();

    // Replacing layers end the tracked layers of earlier cues on their outputs.
    for (RunningCue& r : running) {
        if (r.state != run_running) continue;
        const int ri = index_at(r);
        if (ri < 0) continue;
        const CueSpec& spec = (*cues_)[static_cast<std::size_t>(ri)];
        for (const LayerEndSpec& s : spec.layer_ends) {
            if (!s.replace) continue;
            const RunningLayer* own = r.find_layer_or_video(s.key);
            // The replacing layer must still be up. Without a record it plays with its cue, so the
            // cue must not be over.
            if (own ? !plays(*own) : r.stopping) continue;
            // Waits until the new layer is fully in, so that no gap shows. With a crossfade of 2,
            // a start of 1 and a fade-in end of 3, it replaces at 4 s.
            if (std::max(spec.crossfade_in, s.start + s.fade_in_end) > r.elapsed + tolerance)
                continue;
            // Each replacing layer acts once in a run, not again on every later tick.
            if (std::find(r.replaced.begin(), r.replaced.end(), s.key) != r.replaced.end()) continue;
            r.replaced.push_back(s.key);
            int n = 0;
            for (RunningCue& p : running) {
                if (&p == &r) continue;
                const int pi = index_at(p);
                // Under it means earlier in the list, whichever started first.
                if (pi < 0 || pi >= ri) continue;
                const CueSpec& under = (*cues_)[static_cast<std::size_t>(pi)];
                for (RunningLayer& layer : p.layers) {
                    if (layer.state != LayerState::Playing) continue;
                    const LayerEndSpec* h = under.find_layer_end(layer.key);
                    if (!is_tracked(h) || !replaces(s, *h)) continue;
                    layer.state = LayerState::FadingOut;
                    layer.fade_start = p.state == run_running ? p.elapsed : 0.0;
                    layer.fade_time = non_negative(h->fade);
                    layer.fade_curve = 0;
                    // Charged to the GO of the replacing cue, so undoing that GO brings the layer
                    // back.
                    layer.ended_by_go = r.go_serial;
                    ++n;
                }
            }
            if (n > 0)
                say(cue_label(ri) + ": " + layer_label(spec, s.key) + " replaces " +
                    plural(n, "tracked layer") + " under it.");
        }
    }

    // Finished fades, layers that ran out, and what ends with a cue that is over.
    for (RunningCue& run : running) {
        const int k = index_at(run);
        const CueSpec* spec = k < 0 ? nullptr : &(*cues_)[static_cast<std::size_t>(k)];
        for (RunningLayer& layer : run.layers) {
            // EndedByGo can still be undone, Done is final. A fade from 12.5 that lasts 3 s is
            // over at 15.5.
            if (layer.state == LayerState::FadingOut &&
                layer.fade_start + layer.fade_time <= run.elapsed + tolerance)
                layer.state = layer.ended_by_go != 0 ? LayerState::EndedByGo : LayerState::Done;
            // Without a spec, as for a cue no longer listed, only fades can finish.
            if (layer.state != LayerState::Playing || !spec) continue;
            const LayerEndSpec* end = spec->find_layer_end(layer.key);
            if (run.stopping && !is_tracked(end)) {
                layer.state = LayerState::Done;
                continue;
            }
            // A layer whose media runs out is done on its own, tracked or not; a negative
            // end_in_cue switches this off.
            if (run.state == run_running && end && end->end_in_cue >= 0.0 &&
                run.elapsed >= end->end_in_cue + tolerance)
                layer.state = LayerState::Done;
        }
    }
    retire_cues();
}

// Takes out runs that are stopping and have no layer up. A cue that is over therefore stays in the
// running list as long as a tracked layer of it plays or fades.
void CueSequencer::retire_cues() {
    std::vector<RunningCue>& running = status_.running;
    for (std::size_t r = 0; r < running.size();) {
        RunningCue& run = running[r];
        if (!run.stopping || holds_layers(run)) {
            ++r;
            continue;
        }
        // Kept if the GO that ended the run can still be undone, or if one of its layers was ended
        // by a GO; the pass below then checks that this GO is still in the history.
        const bool undoable =
            go_in_history(run.stopped_by_go) ||
            std::any_of(run.layers.begin(), run.layers.end(),
                        [](const RunningLayer& l) { return l.state == LayerState::EndedByGo; });
        if (undoable) kept_for_undo_.push_back(std::move(run));
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(r));
    }
    // A run can come back only while the GO that ended it, or one of its layers, can be undone.
    erase_runs(kept_for_undo_, [&](const RunningCue& run) {
        if (go_in_history(run.stopped_by_go)) return false;
        for (const RunningLayer& l : run.layers)
            if (l.state == LayerState::EndedByGo && go_in_history(l.ended_by_go)) return false;
        return true;
    });
}

// ---- back, undo GO, jump --------------------------------------------------------------------

bool CueSequencer::back() {
    // With no GO to go back from, or its cue gone from the list, an undo takes its place.
    if (go_history_.empty() || index_of(go_history_.back().cue_id) < 0) return undo_go();
    const std::vector<CueSpec>& cues = *cues_;
    const int b = index_of(go_history_.back().cue_id);
    // Moves to the head of the chain before the last GO's cue. After a GO at index 5, with a
    // follow on cue 3 but not on 2, c goes from 4 to 3. For index 0 it is -1 and the check below
    // returns before it is used.
    int c = b - 1;
    while (c >= 1 && cues[static_cast<std::size_t>(c - 1)].follow != follow_none) --c;
    if (b == 0) {
        say("Back: " + cue_label(b) + " is the first cue; nothing before it.");
        return false;
    }
    say("Back: GO " + cue_label(c) + ", the cue before " + cue_label(b) + ".");
    status_.standing_by = cues[static_cast<std::size_t>(c)].id;
    at_end_ = false;
    // Going back is a new GO with its own place in the history, so it can be undone, and the next
    // back starts from this cue.
    return go();
}

// Takes back the last GO: what it started goes, what it ended returns and its cue stands by again.
// With no GO in the history, it only moves the stand-by one cue up.
bool CueSequencer::undo_go() {
    const std::vector<CueSpec>& cues = *cues_;
    if (go_history_.empty()) {
        int n = index_of(status_.standing_by);
        if (n < 0) {
            if (!at_end_ || cues.empty()) return false;
            // The end counts as one past the last cue: with 3 cues n is 3, and index 2 stands by.
            n = static_cast<int>(cues.size());
        }
        if (n < 1) return false;
        status_.standing_by = cues[static_cast<std::size_t>(n - 1)].id;
        at_end_ = false;
        moved_stand_bys_.clear();
        say("Back: " + cue_label(n - 1) + " is standing by.");
        refresh_flags();
        return true;
    }

    // Taken out of the history first, so that the retire_cues at the end no longer holds runs on
    // its account.
    const GoRecord undone = std::move(go_history_.back());
    go_history_.pop_back();
    const std::int32_t e = undone.go_serial;
    std::vector<RunningCue>& running = status_.running;
    // Followers carry the same serial, so the whole chain goes at once.
    const bool stopped =
        erase_runs(running, [&](const RunningCue& r) { return r.go_serial == e; }) > 0;
    erase_runs(kept_for_undo_, [&](const RunningCue& r) { return r.go_serial == e; });
    const int u = index_of(undone.cue_id);
    // Returning layers fade in over the undone cue's crossfade; -1 marks that the cue is no longer
    // listed.
    const double fade = u < 0 ? -1.0 : cues[static_cast<std::size_t>(u)].crossfade_in;

    int back = 0;
    // Returns how many of the run's layers came back. In a run that stays over, what ends with
    // its cue does not come back.
    auto restore = [&](RunningCue& run, bool stays_over) {
        const CueSpec* spec = spec_of(run);
        int came = 0;
        for (RunningLayer& l : run.layers) {
            // This GO had started the cue the layer was to end at; the end isn't due yet, so it is
            // just called off.
            if (l.end_go == e && l.end_at >= 0.0) {
                l.end_at = -1;
                l.end_go = 0;
            }
            // A tracked layer that the jump of this GO had raised goes silent again.
            if (l.brought_by_go == e && plays(l)) {
                l.state = LayerState::Done;
                l.brought_by_go = 0;
            } else if ((l.state == LayerState::FadingOut || l.state == LayerState::EndedByGo) &&
                       l.ended_by_go == e) {
                if (stays_over && !(spec && is_tracked(spec->find_layer_end(l.key)))) {
                    l.state = LayerState::Done;
                    l.ended_by_go = 0;
                    continue;
                }
                l.state = LayerState::Playing;
                l.back_at = run.state == run_running ? run.elapsed : -1.0;
                l.back_fade = fade;
                l.ended_by_go = 0;
                l.end_at = -1;
                // The newest serial given out so far. If that is 41, a run of the end cue with
                // serial 40 can't end the layer again, but one started next, with 42, can.
                l.run_serial = next_run_serial_ - 1;
                l.generation += 1;
                ++came;
            }
        }
        back += came;
        return came;
    };
    for (RunningCue& run : running) {
        // The run this GO ended runs again: a repeated GO ends it just as the first one did.
        const bool ended_here = run.stopped_by_go == e;
        restore(run, run.stopping && !ended_here);
        if (ended_here) {
            run.stopping = false;
            run.stopped_by_go = 0;
        }
    }
    // Comes back to the running list if this GO ended the run or one of its layers returned;
    // otherwise it stays kept.
    for (std::size_t r = 0; r < kept_for_undo_.size();) {
        RunningCue& run = kept_for_undo_[r];
        const bool ended_here = run.stopped_by_go == e;
        const int came = restore(run, !ended_here);
        if (came == 0 && !ended_here) {
            ++r;
            continue;
        }
        // A run ended by this GO carries on as a live cue. Any other was over before and only
        // holds its returned layers.
        run.stopping = !ended_here;
        if (ended_here) run.stopped_by_go = 0;
        // Joins at the end, so the place in running doesn't tell which cue started last;
        // run_serial does.
        running.push_back(std::move(run));
        kept_for_undo_.erase(kept_for_undo_.begin() + static_cast<std::ptrdiff_t>(r));
    }

    undone_gos_.push_back(e);
    status_.standing_by = undone.cue_id;
    // Set along with the stand-by, so that repeating the GO isn't taken for a jump.
    status_.next_in_order = undone.cue_id;
    at_end_ = false;
    moved_stand_bys_.clear();
    std::string text = "Undo GO: " + cue_label(u) + " is standing by again";
    if (stopped) text += "; what it started was stopped";
    if (back > 0) text += "; " + plural(back, "layer") + " it ended come back";
    say(text + ".");
    retire_cues();
    refresh_flags();
    return true;
}

// Makes the tracked layers match what playing the list in order up to cue `a` would have left. The
// first half raises missing layers and needs jump_tracking; the second fades those that shouldn't
// be up. Both are charged to GO `g` for undo_go.
void CueSequencer::jump(int a, std::int32_t g) {
    const std::vector<CueSpec>& cues = *cues_;
    const CueSpec& target = cues[static_cast<std::size_t>(a)];
    std::vector<RunningCue>& running = status_.running;
    int brought = 0;
    int ended = 0;

    if (jump_tracking && a > 0) {
        std::vector<const LayerEndSpec*> keys;
        for (int k = 0; k < a; ++k) {
            const CueSpec& spec = cues[static_cast<std::size_t>(k)];
            // How far into this cue a straight run would be when the target starts: a target start
            // of 60 and a content start of 45 give 15 s.
            const double ag = non_negative(target.start - spec.content_start);
            keys.clear();
            for (const LayerEndSpec& e : spec.layer_ends) {
                // Still up at the target: layers that play until stopped, and those whose end cue
                // comes later or is the target itself with a delay.
                const bool up = e.kind == end_until_stopped ||
                                (e.kind == end_at_cue &&
                                 (e.end_index > a || (e.end_index == a && e.at > 0.0)));
                if (!up || replaced_between(k, a, e)) continue;
                // The layer would have run out by then: an end_in_cue of 10 with the cue 15 s in.
                if (e.end_in_cue >= 0.0 && ag >= e.end_in_cue) continue;
                keys.push_back(&e);
            }
            if (keys.empty()) continue;

            // The layers need a run to hold them: one in the running list if there is one, else
            // one kept for undo, else a new one made for the purpose.
            RunningCue* holder = nullptr;
            for (RunningCue& r : running)
                if (r.cue_id == spec.id) holder = &r;
            if (!holder) {
                auto kept = std::find_if(kept_for_undo_.begin(), kept_for_undo_.end(),
                                         [&](const RunningCue& r) { return r.cue_id == spec.id; });
                if (kept != kept_for_undo_.end()) {
                    // Only its tracked layers are wanted; the cue itself stays over.
                    kept->stopping = true;
                    running.push_back(std::move(*kept));
                    kept_for_undo_.erase(kept);
                } else {
                    // A run for a cue that isn't really started: stopping from the outset, so it
                    // fires no follow and doesn't count as reached. With serial `g` as its GO, an
                    // undo removes it whole.
                    RunningCue run;
                    run.cue_id = spec.id;
                    run.started_by = target.id;
                    run.go_serial = g;
                    run.run_serial = next_run_serial_++;
                    run.list_serial = status_.list_serial;
                    run.state = run_running;
                    run.elapsed = ag;
                    run.end_time = spec.length;
                    run.until_stopped = spec.until_stopped;
                    run.stopping = true;
                    for (const LayerEndSpec& e : spec.layer_ends) {
                        if (e.kind == end_with_cue) continue;
                        run.layers.push_back(new_layer(e.key, 0));
                        // All begin as Done and only those in `keys` are raised below, so layers
                        // that should have ended by the target stay silent.
                        run.layers.back().state = LayerState::Done;
                    }
                    running.push_back(std::move(run));
                }
                // Taken after the push, which may have moved the runs.
                holder = &running.back();
            }
            for (const LayerEndSpec* e : keys) {
                RunningLayer* l = holder->find_layer(e->key);
                if (!l) {
                    holder->layers.push_back(new_layer(e->key, 0));
                    continue;
                }
                // Already up, so it plays on without a restart.
                if (l->state == LayerState::Playing) continue;
                l->state = LayerState::Playing;
                l->back_at = holder->state == run_running ? holder->elapsed : -1.0;
                l->back_fade = target.crossfade_in;
                l->brought_by_go = g;
                l->ended_by_go = 0;
                // The target starts after this and gets a higher serial, so a layer that ends some
                // seconds into the target still sees it, while earlier runs can't end it.
                l->run_serial = next_run_serial_ - 1;
                l->generation += 1;
                ++brought;
            }
        }
    }

    // Tracked layers that a straight run of the list would not have up at the target.
    for (RunningCue& r : running) {
        const int ae = index_of(r.cue_id);
        if (ae < 0 || ae == a) continue;
        const CueSpec& spec = cues[static_cast<std::size_t>(ae)];
        for (RunningLayer& l : r.layers) {
            if (l.state != LayerState::Playing) continue;
            const LayerEndSpec* h = spec.find_layer_end(l.key);
            if (!is_tracked(h)) continue;
            // The end cue lies before the target, or is the target without a delay. This ends the
            // layer even with jump_tracking off.
            const bool passed = h->kind == end_at_cue && ae < a &&
                                (h->end_index < a || (h->end_index == a && !(h->at > 0.0)));
            // With tracking on, layers of cues after the target go too, as on a jump back from 9
            // to 4, and so do those that a cue in between would have replaced.
            const bool end = passed || (jump_tracking && (ae > a || (ae < a && replaced_between(ae, a, *h))));
            if (!end) continue;
            l.state = LayerState::FadingOut;
            l.fade_start = r.state == run_running ? r.elapsed : 0.0;
            // A fade typed for the layer wins over the target's crossfade.
            l.fade_time = non_negative(h->fade_typed ? h->fade : target.crossfade_in);
            l.fade_curve = 0;
            l.ended_by_go = g;
            ++ended;
        }
    }

    say("Jump to " + cue_label(a) +
        (jump_tracking ? "" : " (jumps don't bring the tracked state)") + ": brought in " +
        plural(brought, "tracked layer") + ", ended " + std::to_string(ended) + ".");
}

// ---- stop, pause, devamp, new lists -------------------------------------------------------

bool CueSequencer::stop_all() {
    // Also forgets the runs kept for undo, so nothing stopped here can come back. Runs go at once,
    // with no fade, while the GO history stays.
    kept_for_undo_.clear();
    std::vector<RunningCue>& running = status_.running;
    if (running.empty()) return false;
    say("Stop all: " + std::to_string(running.size()) + " cue(s) stopped.");
    running.clear();
    refresh_flags();
    return true;
}

bool CueSequencer::stop_cue(std::string_view cue_id) {
    // The kept run goes too, or undoing a GO could bring the stopped cue back.
    erase_runs(kept_for_undo_, [&](const RunningCue& r) { return r.cue_id == cue_id; });
    if (erase_runs(status_.running, [&](const RunningCue& r) { return r.cue_id == cue_id; }) == 0)
        return false;
    say("Stopped " + cue_label(index_of(cue_id)) + ".");
    refresh_flags();
    return true;
}

bool CueSequencer::stop_layer(std::string_view cue_id, std::string_view key, double fade,
                              std::int32_t go_serial) {
    std::vector<RunningCue>& running = status_.running;
    auto it = std::find_if(running.begin(), running.end(),
                           [&](const RunningCue& r) { return r.cue_id == cue_id; });
    if (it == running.end()) return false;
    const int k = index_of(cue_id);
    if (k < 0) return false;
    const CueSpec& spec = (*cues_)[static_cast<std::size_t>(k)];
    // Only sounds and videos of the cue can be stopped by key.
    const bool known =
        std::any_of(spec.sounds.begin(), spec.sounds.end(), [&](const SoundSpec& s) { return s.key == key; }) ||
        std::any_of(spec.videos.begin(), spec.videos.end(), [&](const VideoSpec& v) { return v.key == key; });
    if (!known) return false;
    RunningCue& run = *it;
    RunningLayer* layer = run.find_layer(key);
    if (layer && layer->state != LayerState::Playing) return false;
    if (!layer) {
        // An untracked layer without a record ended with its cue, so nothing is left to stop.
        if (run.stopping) return false;
        run.layers.push_back(new_layer(std::string(key), run.run_serial));
        layer = &run.layers.back();
    }
    // Fades from now on. With go_serial 0 the layer finishes as Done, which an undo can't bring
    // back.
    end_layer(run, *layer, fade, 0.0, go_serial, 0);
    say(cue_label(k) + ": " + layer_label(spec, key) + " is stopped.");
    // Lets a fade of zero length finish in this call instead of at the next tick.
    settle_layers();
    refresh_flags();
    return true;
}

bool CueSequencer::pause_all() {
    bool changed = false;
    // Pre-waits are held as well, since tick skips a paused run before it looks at its state.
    for (RunningCue& run : status_.running)
        if (!run.paused) run.paused = changed = true;
    if (changed) say("Paused all running cues.");
    refresh_flags();
    return changed;
}

bool CueSequencer::resume() {
    bool changed = false;
    for (RunningCue& run : status_.running)
        if (run.paused) {
            run.paused = false;
            changed = true;
        }
    if (changed) say("Resumed.");
    refresh_flags();
    return changed;
}

// Gives the cue that devamp would choose for the same id, without changing it, so the two must
// pick alike. An empty id takes the vamping run started last, judged by run_serial because undo_go
// appends returned runs.
std::string CueSequencer::vamping_cue(std::string_view cue_id) const {
    const RunningCue* chosen = nullptr;
    for (const RunningCue& run : status_.running) {
        if (!run.vamping || run.devamped || run.stopping) continue;
        if (!cue_id.empty() ? run.cue_id == cue_id
                            : (!chosen || run.run_serial > chosen->run_serial))
            chosen = &run;
    }
    return chosen ? chosen->cue_id : std::string();
}

std::string CueSequencer::devamp(std::string_view cue_id) {
    RunningCue* chosen = nullptr;
    for (RunningCue& run : status_.running) {
        if (!run.vamping || run.devamped || run.stopping) continue;
        if (!cue_id.empty() ? run.cue_id == cue_id
                            : (!chosen || run.run_serial > chosen->run_serial))
            chosen = &run;
    }
    if (!chosen) return {};
    // Marks the run so that it isn't chosen again. It doesn't set an end: a run with end_pending
    // goes on until set_devamped_end gives it one.
    chosen->devamped = true;
    say("Devamp: " + cue_label(index_of(chosen->cue_id)) + ".");
    return chosen->cue_id;
}

// The serial must match too, so an end worked out for an earlier run of the cue is refused once
// the cue has been started afresh. A second call for the same run returns false.
bool CueSequencer::set_devamped_end(std::string_view cue_id, std::int32_t run_serial, double end) {
    for (RunningCue& run : status_.running) {
        if (run.cue_id != cue_id || run.run_serial != run_serial) continue;
        if (!run.end_pending) return false;
        run.end_time = end;
        run.end_pending = false;
        return true;
    }
    return false;
}

void CueSequencer::set_cues(CueSpecList list, std::uint64_t list_serial) {
    // The last index of the stand-by in the list it came from.
    int old = -1;
    // Has to be looked up before the list is swapped.
    if (!status_.standing_by.empty())
        for (std::size_t k = 0; k < cues_->size(); ++k)
            if ((*cues_)[k].id == status_.standing_by) old = static_cast<int>(k);

    cues_ = list ? std::move(list) : empty_list();
    status_.list_serial = list_serial;
    index_by_id_.clear();
    index_by_id_.reserve(cues_->size());
    // The keys are views of the ids inside the list, so the map holds only while cues_ keeps that
    // list. Of two cues with the same id, the first is the one found.
    for (std::size_t k = 0; k < cues_->size(); ++k)
        index_by_id_.emplace(std::string_view((*cues_)[k].id), static_cast<int>(k));

    std::vector<RunningCue>& running = status_.running;
    auto gone = [&](const RunningCue& r) { return index_of(r.cue_id) < 0; };
    // Runs of vanished cues go first; the loop below relies on spec_of finding a cue for each run
    // that is left.
    erase_runs(running, gone);
    erase_runs(kept_for_undo_, gone);

    for (RunningCue& run : running) {
        const CueSpec& f = *spec_of(run);
        run.until_stopped = f.until_stopped;
        run.vamping = f.vamping;
        // An end that set_devamped_end has supplied survives a list that still calls the end open;
        // otherwise the new list's length applies.
        if (!(run.devamped && !run.end_pending && f.end_pending)) {
            run.end_time = f.length;
            // A devamped run never waits for a devamp again.
            run.end_pending = f.end_pending && (!run.devamped || run.end_pending);
        }
        // The cue is over, so a layer no longer tracked has nothing to hold it.
        if (run.stopping) {
            for (RunningLayer& l : run.layers)
                if (!is_tracked(f.find_layer_end(l.key))) l.state = LayerState::Done;
            continue;
        }
        // Layers that are no longer tracked play again as plain layers of their cue.
        run.layers.erase(std::remove_if(run.layers.begin(), run.layers.end(),
                                        [&](const RunningLayer& l) {
                                            return plays(l) && !is_tracked(f.find_layer_end(l.key));
                                        }),
                         run.layers.end());
        // Layers that are tracked from now on get the record that settle_layers needs to end them
        // later.
        for (const LayerEndSpec& e : f.layer_ends)
            if (e.kind != end_with_cue && !run.find_layer(e.key))
                run.layers.push_back(new_layer(e.key, run.run_serial));
    }

    // A GO whose cue vanished can't be undone any more; the retire_cues below then frees runs kept
    // only for it.
    go_history_.erase(std::remove_if(go_history_.begin(), go_history_.end(),
                                     [&](const GoRecord& r) { return index_of(r.cue_id) < 0; }),
                      go_history_.end());

    // Comes before the check for a vanished stand-by, while the current one can still be compared
    // with moved_to.
    give_back_stand_by();
    // The stand-by stays on its cue while that cue is in the list; only when it vanished does
    // the cue that moved into its place stand by, remembered so that an undo can give it back.
    const int n = static_cast<int>(cues_->size());
    if (index_of(status_.standing_by) < 0) {
        std::string gone = std::exchange(status_.standing_by, {});
        // With B standing by in A, B, C, deleting B puts C at index 1 and C stands by. If the last
        // cue was deleted, its index is empty and the first cue stands by; so it does for a first
        // list.
        if (old >= 0 && old < n)
            status_.standing_by = (*cues_)[static_cast<std::size_t>(old)].id;
        else if (!at_end_ && n > 0)
            status_.standing_by = cues_->front().id;
        if (!gone.empty()) {
            // Compared before the id is moved into the record.
            const bool next = status_.next_in_order == gone;
            moved_stand_bys_.push_back(MovedStandBy{std::move(gone), status_.standing_by, next});
            if (moved_stand_bys_.size() > moved_stand_bys_kept)
                moved_stand_bys_.erase(moved_stand_bys_.begin());
        }
    }
    // Keeps the two together, so that a GO at the new stand-by doesn't count as a jump.
    if (index_of(status_.next_in_order) < 0) status_.next_in_order = status_.standing_by;

    retire_cues();
    refresh_flags();
}

// A cue that left the list while it stood by is back, as its delete was undone: it stands by
// again (and is the last GO's next cue again when it was), unless the stand-by moved since.
// Several come back in the order they left, newest first.
void CueSequencer::give_back_stand_by() {
    // If B went and C stood by, then C went and D stood by, the return of both steps the stand-by
    // from D to C and on to B.
    while (!moved_stand_bys_.empty() && index_of(moved_stand_bys_.back().cue_id) >= 0) {
        MovedStandBy m = std::move(moved_stand_bys_.back());
        moved_stand_bys_.pop_back();
        if (status_.standing_by != m.moved_to) {
            moved_stand_bys_.clear();
            return;
        }
        // Comes first, as the line below moves the id out of the record.
        if (m.next_in_order && status_.next_in_order == m.moved_to) status_.next_in_order = m.cue_id;
        status_.standing_by = std::move(m.cue_id);
        at_end_ = false;
    }
}

// Starts over with a new list. With the stand-by empty and at_end_ false, set_cues lets the first
// cue stand by, and its GO is no jump. The serial counters go on, so runs of the new list never
// share a serial with earlier ones.
void CueSequencer::reset(CueSpecList list, std::uint64_t list_serial) {
    moved_stand_bys_.clear();
    status_.running.clear();
    kept_for_undo_.clear();
    go_history_.clear();
    passed_cues_.clear();
    undone_gos_.clear();
    at_end_ = false;
    status_.standing_by.clear();
    status_.next_in_order.clear();
    set_cues(std::move(list), list_serial);
}

}  // namespace vh
