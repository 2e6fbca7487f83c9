// A small script harness for the cue sequencer: cue lists are built as show-model cue lists and
// compiled for real, then a script of commands and ticks runs and hands back what was said.
//
// Commands, separated by ';': go | go ID | stand ID | back | undo | tick SECONDS | stop all |
// stop ID | stop layer ID KEY FADE | pause | resume | devamp | devamp ID
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cue_sequencer.h"
#include "engine/cue_spec.h"
#include "show/show.h"

namespace vh::cuetest {

inline Cue cue(std::string id, std::string number, std::string name = {}) {
    Cue c;
    c.id = std::move(id);
    c.number = std::move(number);
    c.name = std::move(name);
    return c;
}

// A sound whose file plays for the given seconds.
inline Sound sound(std::string id, std::string file, double seconds) {
    Sound s;
    s.id = std::move(id);
    s.file = std::move(file);
    s.file_length = seconds;
    return s;
}

inline Video video(std::string id, std::string file, double seconds) {
    Video v;
    v.id = std::move(id);
    v.file = std::move(file);
    v.file_length = seconds;
    v.audio_channels = 0;
    return v;
}

inline LayerEnd ends_at(std::string cue_id, double at = 0, double fade = -1) {
    LayerEnd e;
    e.kind = end_at_cue;
    e.cue = std::move(cue_id);
    e.at = at;
    e.fade = fade;
    return e;
}

inline LayerEnd until_stopped() {
    LayerEnd e;
    e.kind = end_until_stopped;
    return e;
}

inline CueSpecList compile(const CueList& list, double crossfade = 0.0) {
    return compile_cue_specs(list, "/show", 3.0, nullptr, crossfade, nullptr, nullptr);
}

// Runs the script and returns every message it produced, in order.
inline std::vector<std::string> run(CueSequencer& seq, std::string_view script) {
    std::vector<std::string> said;
    std::stringstream commands{std::string(script)};
    std::string command;
    while (std::getline(commands, command, ';')) {
        std::istringstream in(command);
        std::string verb, arg;
        in >> verb;
        if (verb.empty()) continue;
        if (verb == "go") {
            if (in >> arg) seq.go_cue(arg);
            else seq.go();
        } else if (verb == "stand") {
            in >> arg;
            seq.stand_by(arg);
        } else if (verb == "back") {
            seq.back();
        } else if (verb == "undo") {
            seq.undo_go();
        } else if (verb == "tick") {
            double dt = 0;
            in >> dt;
            seq.tick(dt);
        } else if (verb == "stop") {
            in >> arg;
            if (arg == "all") {
                seq.stop_all();
            } else if (arg == "layer") {
                std::string id, key;
                double fade = 0;
                in >> id >> key >> fade;
                seq.stop_layer(id, key, fade, 0);
            } else {
                seq.stop_cue(arg);
            }
        } else if (verb == "pause") {
            seq.pause_all();
        } else if (verb == "resume") {
            seq.resume();
        } else if (verb == "devamp") {
            in >> arg;
            seq.devamp(arg);
        } else {
            ADD_FAILURE() << "unknown script command: " << command;
        }
        for (std::string& m : seq.take_messages()) said.push_back(std::move(m));
    }
    return said;
}

// The run of that cue in the running list; null when none.
inline const RunningCue* run_of(const CueSequencer& seq, std::string_view cue_id) {
    for (const RunningCue& r : seq.status().running)
        if (r.cue_id == cue_id) return &r;
    return nullptr;
}

inline const RunningLayer* layer_of(const CueSequencer& seq, std::string_view cue_id,
                                    std::string_view key) {
    const RunningCue* r = run_of(seq, cue_id);
    return r ? r->find_layer(key) : nullptr;
}

}  // namespace vh::cuetest
