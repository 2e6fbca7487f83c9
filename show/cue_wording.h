#pragma once
// The short texts the interface shows about cues and layers: counts, the delete question and
// its title, a cue's label, a layer's phrase, output lists and the detail line of a cue row.
#include <cstdint>
#include <string>
#include <vector>

#include "show/references.h"
#include "show/show.h"

namespace vh {

// "no fades", "1 fade", "12 fades".
std::string count_text(std::int32_t n, const std::string& singular, const std::string& plural);
// " (1 video, 2 sounds, 1 devamp)", or empty for a cue with none of them.
std::string deleted_contents_text(const Cue& cue);
// "cue 4 · Intro", "an unnumbered cue · Preset", "cue 12".
std::string cue_label(const Cue& cue);
// What the delete question names: "nothing", one cue's label and contents, or "3 cues: 1, 2 and 4".
std::string delete_question_text(const std::vector<Cue>& cues, const CueIds& selected);
std::string delete_title(const std::string& text);
// "the video clip in cue 4", "the sound in an unnumbered cue".
std::string layer_phrase(const std::string& kind, const std::string& name, const Cue& cue);
// "every output", "Output 2", "Outputs 1, 3".
std::string outputs_text(const std::vector<std::int32_t>& outputs);

struct LayerEndCount {
  int count = 0;         // layers whose end carries them past the cue
  bool invalid = false;  // some end names a missing or earlier cue
};
LayerEndCount count_layer_ends(const CueList& list, int i);

// "Tracks 2 on · Ends 3 from cues 1, 2 · Replaces on Outputs 1, 3"; `invalid` is set when an
// end of the cue is not valid.
std::string cue_row_details(const CueList& list, int i, bool* invalid = nullptr);

}  // namespace vh
