// Where layers stop: the sections of a cue list, the section a layer's end falls in, whether
// it still plays at a given cue, the end records the interface makes, the pass that re-aims
// ends that follow "the next GO after a cue", and the sentence that describes an end.
#pragma once

#include <string>

#include "show/show.h"

namespace vh {

class CueIdIndex;

// States of check_layer_end.
enum : int {
    end_state_with_cue = 0,
    end_state_at_later_cue = 1,
    end_state_until_stopped = 2,
    end_state_cue_missing = 3,    // invalid: no cue of the list has the end cue's id
    end_state_cue_not_later = 4,  // invalid: the end cue is the layer's own cue or an earlier one
};

// Index of the GO cue of the section holding cue i; -1 when i is out of range.
int section_start(const CueList& list, int i);
// Index of the first cue after a that is started by GO; -1 when none. Never 0.
int next_go_index(const CueList& list, int a);
// The section in which a layer of cue i with this end stops; -1 when until stopped.
int end_section(const CueList& list, int i, const LayerEnd& end);
// True when a layer of cue a plays on past the section of cue b.
bool layer_up_at(const CueList& list, int a, const LayerEnd& end, int b);
// One of the states above.
int check_layer_end(const CueList& list, int i, const LayerEnd& end);
// The same through an index of the list's ids.
int check_layer_end(const CueIdIndex& cues, int i, const LayerEnd& end);
// An end at the start of cue i (the default end when i is out of range). (Not named
// end_at_cue: that is the end kind's constant.)
LayerEnd end_at_cue_start(const CueList& list, int i);
// An end for a layer of cue i at the next GO after cue j (the default end when j does not lie
// in a later section than i).
LayerEnd end_here(const CueList& list, int i, int j);
// Re-aims every end that names a cue in `after`; run after each edit and after reading.
void resolve_layer_ends(CueList& list);

// One sentence describing the end of a layer of cue i.
std::string layer_end_text(const CueList& list, int i, const LayerEnd& end);
// "cue " and the number, "an unnumbered cue", or "a cue" for an index out of range.
std::string end_cue_phrase(const CueList& list, int k);

}  // namespace vh
