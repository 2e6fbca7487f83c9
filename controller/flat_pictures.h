// A locked cue's ready flattened pictures as plain values: which of its layers each merge group
// stands for and the pictures that play in their place. Kept apart from the flatten state so the
// costing worker can put them into its own copy of a cue.
#pragma once

#include "show/cue.h"

#include <string>
#include <vector>

namespace vh {

struct FlatPictureGroup {
    std::vector<std::string> layer_ids;
    std::vector<Video> pictures;  // one per output size, ids "flat/" and the picture's key
    bool operator==(const FlatPictureGroup&) const = default;
};

// The pictures take the place of the group's layers, where the first of them was.
void put_flat_pictures(Cue& cue, const std::vector<FlatPictureGroup>& groups);

}  // namespace vh
