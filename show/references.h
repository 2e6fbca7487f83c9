#pragma once
// How cues reach across one another: layers carried in from earlier cues, layers that end at a
// cue, which later layer replaces an earlier one, and the repairs that keep end rules, fades,
// devamps and triggers aimed at real cues after cues are moved, pasted or deleted. Every repair
// leaves a note on the record it changed and, when a message list is given, one sentence there.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "show/show.h"

namespace vh {

// A set of cue ids, usually the selection.
using CueIds = std::set<std::string>;
// Sentences about repaired references; the controller logs them under "Show".
using EditMessages = std::vector<std::string>;

// A sound, video or Tavik item of an earlier cue that is still up at a cue, or that ends at it.
struct UpLayer {
  std::int32_t cue_index = 0;
  std::string id;
  bool is_video = false;
  bool is_tavik = false;  // both flags false: a sound
  std::string file;       // a Tavik item's `fixture`
  LayerEnd end;
  bool operator==(const UpLayer&) const = default;
};

// Sound outputs (from 0) a sound plays on: its routes' targets, else by its file's channels
// (a mono or unknown file plays on the first two).
std::vector<std::int32_t> output_channels(const Sound& sound);

// True when a cue strictly between a and b has a replacing layer of the same kind with a file
// on a shared output (for videos, an empty list on either side means every output).
bool replaced_between(const CueList& list, int a, int b, bool video,
                      const std::vector<std::int32_t>& outputs);

std::vector<UpLayer> up_layers(const CueList& list, int i);
// Whether up_layers(list, i) holds a layer with that id, without making the list.
bool is_up_layer(const CueList& list, int i, const std::string& layer_id);
std::vector<UpLayer> layers_ending_at(const CueList& list, int i);
std::vector<UpLayer> up_tavik_items(const CueList& list, int i);
std::vector<UpLayer> tavik_items_ending_at(const CueList& list, int i);

// Sentences about end rules that now name a missing or an earlier cue. Changes nothing: such a
// layer already ends with its cue.
EditMessages check_ends_after_move(const CueList& list);

// Pasted layers whose end named another pasted cue follow its new id; ends that cannot stand
// in their new place are reset. Returns how many were reset.
int fix_pasted_ends(CueList& list, const std::vector<int>& pasted,
                    const std::map<std::string, std::string>& id_map, bool same_show,
                    EditMessages* messages);

// Before the cues are removed: ends at a deleted cue move to the next cue that stays, or end
// with their cue when none follows. Returns how many ends changed.
int fix_ends_after_delete(CueList& list, const CueIds& deleted, EditMessages* messages);

// Before the cues are removed: fades, devamps and triggers aimed at a deleted cue are re-aimed
// at the next remaining cue (else the last one before it), with a note asking to check them.
// Returns how many references changed.
int fix_references_after_delete(Show& show, const CueIds& deleted, EditMessages* messages);

// The file name of a path text, read with both separators and a drive name; "a layer" for an
// empty text.
std::string layer_display_name(std::string_view path);
// "Tavik item " and its name, or "Tavik item (unnamed)".
std::string display_name(const TavikItem& item);

}  // namespace vh
