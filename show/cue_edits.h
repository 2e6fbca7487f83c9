#pragma once
// Edits of the order, membership and numbering of one cue list, and the two passes that keep
// its groups in one piece and its GO types in line with the order after every edit. Numbers
// are never changed on other cues to make room: a cue for which no number fits stays
// unnumbered.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "show/references.h"
#include "show/show.h"

namespace vh {

// A new default cue after index `after` (-1: at the top), numbered between its numbered
// neighbours when a number fits. Returns its id.
std::string insert_new_cue(CueList& list, int after, const std::string& name);

// Pasted or duplicated cues after index `after`, with new ids, numbered one after the other;
// ends and layer keys between pasted cues follow the new ids. Returns the new ids in order.
std::vector<std::string> insert_pasted(CueList& list, int after, std::vector<Cue> cues,
                                       bool same_show, EditMessages* messages);

// Re-aims ends at the deleted cues, then removes them. Returns how many were removed.
int remove_cues(CueList& list, const CueIds& ids, EditMessages* messages);

// Moves the cues, as one block in their order, to just before the cue at `to_index`
// (the number of cues: the end).
void move_cues(CueList& list, const CueIds& ids, int to_index);

// Numbers the cues in list order from `start` by `step`. False, changing nothing, when either
// text is no cue number or the step is 0.
bool renumber(CueList& list, const CueIds& ids, const std::string& start, const std::string& step);

// Index of the last cue in the set; the last index of the list when none is.
int last_selected_index(const CueList& list, const CueIds& ids);

// Value of the first numbered cue at index i or later / the last at index i or earlier.
std::optional<std::int64_t> next_cue_number(const CueList& list, int i);
std::optional<std::int64_t> previous_cue_number(const CueList& list, int i);

// The canonical texts of numbers that two or more cues share.
std::set<std::string> duplicate_numbers(const CueList& list);

// Each cue's `follow` becomes the `starts` of the cue after it; the first cue starts by GO.
void sync_follows(CueList& list);

// Groups become unbroken runs, unknown group ids are cleared, empty groups removed, and ends
// that follow the group are made concrete.
void normalise_groups(CueList& list);

// New ids for the cue and everything in it (not its layer keys); end notes are cleared.
void give_new_ids(Cue& cue);

}  // namespace vh
