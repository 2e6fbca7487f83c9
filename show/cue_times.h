// The planned time line of a cue list: each cue laid out as if the show ran from its first
// cue with every GO taken at its planned moment. Computed afresh on each call, nothing cached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "show/show.h"

namespace vh {

struct CueTime {
    std::int32_t section = 0;   // index in CueTimes::sections
    double start = 0.0;         // its GO, or when the cue before starts it
    double content_start = 0.0; // start plus the pre-wait (not below 0); layer starts count from here
    double end = 0.0;           // when its content ends
    bool open = false;          // it does not end by itself; `end` is then its planned length only

    bool operator==(const CueTime&) const = default;
};

// Why a new section starts at its first cue.
enum : std::uint8_t {
    section_after_go_wait = 0,  // the cue before waits for GO
    section_after_open = 1,     // the cue before would start it after it, but never ends by itself
    section_after_devamp = 2,   // the same, because the cue before waits for a devamp
};

struct CueSection {
    std::int32_t first = 0;
    std::int32_t last = 0;
    double start = 0.0;
    double end = 0.0;           // latest end of any cue up to and including `last`
    double planned_wait = 0.0;  // 0 for the first section
    std::uint8_t kind = section_after_go_wait;

    bool operator==(const CueSection&) const = default;
};

struct CueTimes {
    std::vector<CueTime> times;  // one per cue, in list order
    std::vector<CueSection> sections;
    double total = 0.0;          // latest end of any cue; 0 for an empty list

    // A time t inside cue i (from its content start; negative counts as 0), or the cue's own
    // start when at_cue_start, placed on the planned line. A time past the end of the cue's
    // section is held just inside it and sets *limited.
    double show_time(int i, bool at_cue_start, double t, bool* limited = nullptr) const;
    // The section index of cue i; -1 when i is not a cue's index.
    std::int32_t section_of(int i) const;
};

// Whether the cue does not end by itself (runs until stopped, waits for a devamp, or is held
// up by a video, a loop or a device item).
bool cue_is_open(const Cue& cue);
// Whether the cue waits for a devamp before it can end.
bool cue_waits_for_devamp(const Cue& cue);

CueTimes cue_times(const CueList& list);
// The same, also giving the length each sound and video counts with (see content_length), cue
// by cue, sounds then videos, for callers that need them too and should not work them out again.
CueTimes cue_times(const CueList& list, std::vector<double>& layer_lengths);

// Effective crossfades of cue i; show_crossfade is the show's `crossfade`.
double crossfade_in(const CueList& list, int i, double show_crossfade);
double crossfade_out(const CueList& list, int i, double show_crossfade);
// The fade-in a layer starting `start` into its cue gets when none was typed: what is left of
// the cue's crossfade-in (0 when the crossfade is over by then).
double automatic_fade_in(double crossfade_in, double start);
// The fade-in length a layer plays before any key cuts it: its own when typed, else the automatic one.
double fade_in_length(bool typed, double own, double crossfade_in, double start);
// A sound's fade-in from `in_at` over `length` ends at its first level key strictly inside it.
double cut_at_level_key(const std::vector<SoundKey>& keys, double in_at, double length);

// A layer's fade-in as playback runs it, in seconds from the layer's start. The compiled cue, the
// lanes' fade lines and the fade keys all take it from here.
struct PlayedFadeIn {
    double at = 0.0;
    double length = 0.0;
    double end() const { return at + length; }
};
// A video's picture fade-in ends at its first opacity key inside it.
PlayedFadeIn played_fade_in(const Video& v, double crossfade_in);
PlayedFadeIn played_fade_in(const Sound& s, double crossfade_in);
PlayedFadeIn played_fade_in(const TavikItem& t, double crossfade_in);

// Id of the first cue after index a that is started by GO; empty when none. Never the first.
std::string next_go_cue_id(const CueList& list, int a);

// "cue 12", "an unnumbered cue", or "a cue" for an index out of range.
std::string cue_label(const CueList& list, int i);
std::string cue_label_by_id(const CueList& list, const std::string& id);
// As the log names a cue: "cue 3 (Intro)", "cue 3", "unnumbered cue (Intro)".
std::string cue_log_label(const Cue& cue);

}  // namespace vh
