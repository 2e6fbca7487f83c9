#include "show/cue_id_index.h"

namespace vh {

namespace {

// Below this a plain scan is as quick as hashing the ids.
constexpr std::size_t cue_id_index_least = 32;

}  // namespace

int CueIdIndex::index_of(const std::string& id) const {
    if (list_.cues.size() < cue_id_index_least) return list_.index_of(id);
    if (!made_) {
        made_ = true;
        first_.reserve(list_.cues.size());
        for (std::size_t i = 0; i < list_.cues.size(); ++i)
            first_.emplace(std::string_view(list_.cues[i].id), static_cast<int>(i));  // the first one stays
    }
    const auto it = first_.find(std::string_view(id));
    return it == first_.end() ? -1 : it->second;
}

}  // namespace vh
