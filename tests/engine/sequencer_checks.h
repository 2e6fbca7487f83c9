// Rules the cue sequencer's state keeps after every operation, and a driver that plays random
// operations (from a generator or from fuzzer bytes) on a show-model cue list that it edits and
// compiles again as the show controller would. Shared by the property test and the fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/cue_sequencer.h"
#include "engine/cue_spec.h"
#include "show/cue_edits.h"
#include "show/layer_ends.h"
#include "show/show.h"

namespace vh::seqcheck {

inline bool in_history(const CueSequencer& seq, std::int32_t g) {
    for (const GoRecord& r : seq.go_history())
        if (r.go_serial == g) return true;
    return false;
}

// The first broken rule, empty when the state is sound.
inline std::string fault(const CueSequencer& seq) {
    const PlaybackStatus& st = seq.status();
    auto check_run = [&](const RunningCue& r, const char* where) -> std::string {
        if (seq.index_of(r.cue_id) < 0) return std::string(where) + " run of a cue not in the list: " + r.cue_id;
        if (r.run_serial < 1 || r.run_serial >= seq.next_run_serial())
            return std::string(where) + " run serial out of range: " + std::to_string(r.run_serial);
        if (r.go_serial < 1 || r.go_serial >= seq.next_go_serial())
            return std::string(where) + " GO serial out of range: " + std::to_string(r.go_serial);
        return {};
    };
    std::set<std::int32_t> serials;
    for (const RunningCue& r : st.running) {
        if (std::string f = check_run(r, "running"); !f.empty()) return f;
        if (!serials.insert(r.run_serial).second) return "two runs share a run serial";
        if (r.stopping) {
            bool holds = false;
            for (const RunningLayer& l : r.layers)
                holds = holds || l.state == LayerState::Playing || l.state == LayerState::FadingOut;
            if (!holds) return "stopping run without a playing or fading layer: " + r.cue_id;
        }
    }
    for (const RunningCue& r : seq.kept_for_undo()) {
        if (std::string f = check_run(r, "kept"); !f.empty()) return f;
        bool undoable = in_history(seq, r.stopped_by_go);
        for (const RunningLayer& l : r.layers)
            undoable = undoable || (l.state == LayerState::EndedByGo && in_history(seq, l.ended_by_go));
        if (!undoable) return "run kept for undo that no GO in the history ended: " + r.cue_id;
    }
    if (!st.standing_by.empty() && seq.index_of(st.standing_by) < 0)
        return "stand-by not in the list: " + st.standing_by;
    if (seq.go_history().size() > go_history_limit) return "GO history over 64";
    for (std::size_t k = 1; k < seq.go_history().size(); ++k)
        if (seq.go_history()[k].go_serial <= seq.go_history()[k - 1].go_serial)
            return "GO history out of order";
    for (const GoRecord& r : seq.go_history())
        if (seq.index_of(r.cue_id) < 0) return "GO history names a cue not in the list";
    return {};
}

// Keys of a cue's layers with records or implied ones (a video's sound follows its video).
inline std::vector<std::string> layer_keys(const CueSpec& spec) {
    std::vector<std::string> keys;
    for (const SoundSpec& s : spec.sounds) {
        bool video_sound = false;
        for (const VideoSpec& v : spec.videos) video_sound = video_sound || v.sound_key == s.key;
        if (!video_sound) keys.push_back(s.key);
    }
    for (const VideoSpec& v : spec.videos) keys.push_back(v.key);
    for (const TavikSpec& t : spec.taviks) keys.push_back(t.id);
    for (const LayerEndSpec& e : spec.layer_ends)
        if (std::find(keys.begin(), keys.end(), e.key) == keys.end()) keys.push_back(e.key);
    return keys;
}

// Whether a layer's time in its cue is up on its run's clock: the next settle makes it Done
// whatever else happens.
inline bool ran_out(const RunningCue& run, const CueSpec& spec, const std::string& key) {
    const LayerEndSpec* end = spec.find_layer_end(key);
    return run.state == run_running && end && end->end_in_cue >= 0.0 &&
           run.elapsed >= end->end_in_cue + 1e-6;
}

// What an operator sees of one run: whether it is over and which of its layers play. A layer
// that ran out does not play, though no settle may have marked it yet.
struct RunPicture {
    std::string cue_id;
    std::uint8_t state = 0;
    bool stopping = false;
    bool paused = false;
    std::set<std::string> playing;
    bool held = true;  // false: a stopping run with nothing left playing or fading
    bool operator==(const RunPicture&) const = default;
};

inline std::map<std::int32_t, RunPicture> picture(const CueSequencer& seq) {
    std::map<std::int32_t, RunPicture> out;
    for (const RunningCue& r : seq.status().running) {
        RunPicture p{r.cue_id, r.state, r.stopping, r.paused, {}, true};
        const int k = seq.index_of(r.cue_id);
        if (k >= 0) {
            const CueSpec& spec = (*seq.cues())[static_cast<std::size_t>(k)];
            for (const std::string& key : layer_keys(spec)) {
                const RunningLayer* l = r.find_layer(key);
                if ((l ? l->state == LayerState::Playing : !r.stopping) && !ran_out(r, spec, key))
                    p.playing.insert(key);
            }
        }
        p.held = !r.stopping || !p.playing.empty() ||
                 std::any_of(r.layers.begin(), r.layers.end(),
                             [](const RunningLayer& l) { return l.state == LayerState::FadingOut; });
        out[r.run_serial] = std::move(p);
    }
    return out;
}

inline std::string describe(const RunPicture& p) {
    std::ostringstream o;
    o << p.cue_id << (p.state ? " running" : " waiting") << (p.stopping ? " stopping" : "")
      << (p.paused ? " paused" : "") << " playing {";
    for (const std::string& k : p.playing) o << k << " ";
    o << "}";
    return o.str();
}

// A GO of the standing-by cue in order, taken back at once, leaves every run as it was but for
// runs it restarted or cancelled in their pre-wait. Empty when it holds (or does not apply).
//
// Left out: layers whose time in their cue (end_in_cue) is up on their run's clock, and
// stopping runs held only by such layers. Such a layer can still be Playing when nothing has
// settled since it came back: undo GO brings every layer the undone GO ended back as Playing,
// whatever its run's clock says, and neither undo GO nor a new list settles. The GO's start
// ends with a settle, whose run-out rule (a Playing layer of a running run at or past its
// end_in_cue becomes Done) ends it; that is no end the GO made, so undo GO rightly leaves it,
// and the retire removes a stopping run that held nothing else. The next tick's settle would
// have done the same without any GO.
inline std::string go_then_undo(CueSequencer& seq, int* checked = nullptr) {
    const PlaybackStatus& st = seq.status();
    if (st.standing_by.empty() || st.standing_by != st.next_in_order) return {};
    if (checked) ++*checked;
    const auto before = picture(seq);
    const std::string standing_by = st.standing_by;
    const std::string next_in_order = st.next_in_order;
    seq.take_cue_events();
    if (!seq.go()) return "GO of the standing-by cue failed";
    const std::int32_t g = seq.next_go_serial() - 1;
    // Every cue the GO started (those over at once leave only their start event), which
    // replaced any earlier run of the same cue.
    std::set<std::string> started;
    for (const RunningCue& r : st.running)
        if (r.go_serial == g) started.insert(r.cue_id);
    for (const CueEvent& e : seq.take_cue_events())
        if (e.go_serial == g && e.time == 0) started.insert(e.cue_id);
    if (!seq.undo_go()) return "undo GO right after a GO did nothing";
    const auto after = picture(seq);
    for (const auto& [serial, p] : before) {
        if (started.count(p.cue_id)) continue;
        if (p.state == run_waiting && seq.go_ends_previous) continue;
        if (!p.held) continue;
        auto it = after.find(serial);
        if (it == after.end()) return "run lost by GO and undo: " + describe(p);
        if (!(it->second == p))
            return "run changed by GO and undo: " + describe(p) + " became " + describe(it->second);
    }
    for (const auto& [serial, p] : after)
        if (!before.count(serial)) return "run added by GO and undo: " + describe(p);
    if (st.standing_by != standing_by || st.next_in_order != next_in_order)
        return "stand-by not given back by undo GO";
    return {};
}

// Plays operations on a cue list that it edits and compiles again like the show controller.
class Driver {
public:
    explicit Driver(CueList list, double crossfade = 1.0, double fade_out_all = 3.0)
        : list_(std::move(list)), crossfade_(crossfade), fade_out_all_(fade_out_all) {
        seq.reset(compile());
    }

    CueSequencer seq;
    int go_undo_checks = 0;  // GO-then-undo comparisons that applied

    const CueList& list() const { return list_; }

    // One operation chosen by op, with a and b choosing its cue, layer or size. Returns the
    // first broken rule after it, empty when none.
    std::string step(std::uint8_t op, std::uint8_t a, std::uint8_t b) {
        const std::int32_t go_before = seq.next_go_serial();
        const std::int32_t run_before = seq.next_run_serial();
        std::string problem;
        switch (op % 20) {
        case 0: case 1: seq.go(); break;
        case 2: seq.go_cue(cue_id(a)); break;
        case 3: seq.stand_by(cue_id(a)); break;
        case 4: seq.back(); break;
        case 5: seq.undo_go(); break;
        case 6: case 7: case 8: seq.tick(tick_size(a)); break;
        case 9: seq.stop_all(); break;
        case 10: seq.stop_cue(cue_id(a)); break;
        case 11: stop_layer(a, b); break;
        case 12: (b & 1) ? seq.pause_all() : seq.resume(); break;
        case 13: seq.devamp((b & 1) ? std::string() : cue_id(a)); break;
        case 14: devamped_end(a, b); break;
        case 15: case 16: edit(a, b); seq.set_cues(compile()); break;
        case 17: seq.jump_tracking = a & 1; seq.go_ends_previous = b & 1; break;
        case 18: problem = go_then_undo(seq, &go_undo_checks); break;
        case 19: if (a == 0 && b == 0) seq.reset(compile()); else seq.tick(tick_size(b)); break;
        }
        seq.take_messages();
        seq.take_cue_events();
        seq.take_undone();
        if (!problem.empty()) return problem;
        if (seq.next_go_serial() < go_before || seq.next_run_serial() < run_before)
            return "a serial counter went back";
        return fault(seq);
    }

private:
    CueSpecList compile() {
        return compile_cue_specs(list_, {}, fade_out_all_, nullptr, crossfade_, nullptr, nullptr);
    }

    // A cue of the list, now and then a text that is none.
    std::string cue_id(std::uint8_t a) const {
        if (list_.cues.empty() || a % 16 == 15) return "no such cue";
        return list_.cues[a % list_.cues.size()].id;
    }

    static double tick_size(std::uint8_t a) {
        static constexpr double sizes[] = {0.0, -1.0, 0.001, 1.0 / 60, 0.1, 0.4, 1.0, 2.5, 7.0, 30.0};
        return sizes[a % (sizeof sizes / sizeof sizes[0])];
    }

    void stop_layer(std::uint8_t a, std::uint8_t b) {
        const auto& running = seq.status().running;
        if (running.empty()) return;
        const RunningCue& run = running[a % running.size()];
        const int k = seq.index_of(run.cue_id);
        if (k < 0) return;
        const std::vector<std::string> keys = layer_keys((*seq.cues())[static_cast<std::size_t>(k)]);
        const std::string key = keys.empty() ? std::string("none") : keys[b % keys.size()];
        seq.stop_layer(std::string(run.cue_id), key, (b >> 4) * 0.25, run.go_serial);
    }

    void devamped_end(std::uint8_t a, std::uint8_t b) {
        const auto& running = seq.status().running;
        if (running.empty()) return;
        const RunningCue& run = running[a % running.size()];
        seq.set_devamped_end(std::string(run.cue_id), run.run_serial, run.elapsed + (b % 8) * 0.5);
    }

    // An edit as the interface makes them: through the model's cue edits, then the pass that
    // keeps ends aimed after every edit; or an undo of the last edit, which brings back the list
    // as it was, deleted cues with their ids.
    void edit(std::uint8_t a, std::uint8_t b) {
        if (b % 10 == 9) {
            if (!undos_.empty()) {
                list_ = std::move(undos_.back());
                undos_.pop_back();
            }
            return;
        }
        undos_.push_back(list_);
        if (undos_.size() > 8) undos_.erase(undos_.begin());
        const int n = static_cast<int>(list_.cues.size());
        Cue* cue = n ? &list_.cues[static_cast<std::size_t>(a % n)] : nullptr;
        switch (b % 10) {
        case 0: insert_new_cue(list_, n ? a % (n + 1) - 1 : -1, "Inserted"); break;
        case 1: if (cue) remove_cues(list_, CueIds{cue->id}, nullptr); break;
        case 2: if (cue) move_cues(list_, CueIds{cue->id}, (a / 7) % (n + 1)); break;
        case 3: if (cue) cue->name += "'"; break;
        case 4: {
            CueIds all;
            for (const Cue& c : list_.cues) all.insert(c.id);
            renumber(list_, all, "1", "1");
            break;
        }
        case 5:
            if (cue && !cue->sounds.empty()) {
                Sound& s = cue->sounds[(a / 3) % cue->sounds.size()];
                s.end.kind = static_cast<std::uint8_t>((s.end.kind + 1) % 3);
                if (s.end.kind == end_at_cue && n) s.end.cue = list_.cues[(a / 5) % n].id;
            }
            break;
        case 6:
            if (cue && !cue->sounds.empty()) cue->sounds[0].file_length = (a % 5) * 1.5;
            break;
        case 7:
            if (cue) cue->follow = static_cast<std::uint8_t>((cue->follow + 1) % 3);
            break;
        case 8:
            if (cue) cue->prewait = (a % 3) * 0.5;
            break;
        }
        resolve_layer_ends(list_);
    }

    CueList list_;
    std::vector<CueList> undos_;  // the lists before the last edits, newest last
    double crossfade_;
    double fade_out_all_;
};

}  // namespace vh::seqcheck
