// Cue ids to their index in one cue list, for work that looks up many ids in a list that does
// not change meanwhile. It keeps views of the list's ids: drop it before the list changes.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "show/show.h"

namespace vh {

class CueIdIndex {
public:
    explicit CueIdIndex(const CueList& list) : list_(list) {}
    // As CueList::index_of: the first cue with exactly that id, or -1.
    int index_of(const std::string& id) const;

private:
    const CueList& list_;
    // Made on the first look-up of a list long enough for it to pay.
    mutable bool made_ = false;
    mutable std::unordered_map<std::string_view, int> first_;
};

}  // namespace vh
