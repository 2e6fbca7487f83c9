// What the interface reads of the whole main cue list every frame, worked out once per revision
// of the show and kept: the groups' cue ranges, the duplicate cue numbers and the whole-show
// timeline's layout. With thousands of cues a scan of the list per group and per frame costs more
// than drawing the rows on screen, so the panels ask here instead.
#pragma once

#include "controller/timeline.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vh {

class EditHistory;
struct CueList;

struct CueListFacts {
    struct Group {
        int first = -1, last = -1;  // cue indices
        int record = -1;            // its record in the list's groups (the last with its id); -1: none
    };
    std::unordered_map<std::string, Group> groups;  // by group id, for every id a cue carries or a record names
    std::set<std::string> duplicates;               // as duplicate_numbers gives them
    std::unordered_map<std::string, int> cue_index;  // the first cue with each id

    // As CueList::index_of: -1 for an id no cue has.
    int index_of(const std::string& cue_id) const;

    // As CueList::group_range: (-1, -1) for an id no cue carries.
    std::pair<int, int> group_range(const std::string& group_id) const;
    // The group of an id, or null.
    const Group* group(const std::string& group_id) const;
};

CueListFacts cue_list_facts(const CueList& list);

// Keeps the facts and the layout of the history's main cue list, each made again on the first
// request after the show changed (a new revision, another show, another number of cues).
class ListFactsCache {
public:
    explicit ListFactsCache(const EditHistory& history) : history_(history) {}
    ListFactsCache(const ListFactsCache&) = delete;
    ListFactsCache& operator=(const ListFactsCache&) = delete;

    const CueListFacts& facts() const;
    // Shared, so that a frame drawing with it keeps it whole while an edit makes a new one.
    std::shared_ptr<const ShowTimelineLayout> layout() const;

    // The layers and Tavik items carried into the cue at an index from earlier cues, and those
    // ending there (each a walk of the cues before it), kept for the revision.
    struct CarriedIn {
        std::vector<UpLayer> layers, items, ending, ending_items;
    };
    const CarriedIn& carried_in(int index) const;

    // How many times each was worked out; tests count them.
    std::uint64_t facts_made() const { return facts_made_; }
    std::uint64_t layouts_made() const { return layouts_made_; }

private:
    struct Key {
        std::uint64_t revision = 0;
        std::string show_id;
        std::size_t cues = 0;
    };
    // Whether a key is the show's as it is now (compared in place: asked many times a frame).
    bool current(const Key& key) const;
    void take_key(Key& key) const;

    const EditHistory& history_;
    mutable bool facts_known_ = false;
    mutable Key facts_key_;
    mutable CueListFacts facts_;
    mutable std::uint64_t facts_made_ = 0;
    mutable Key layout_key_;
    mutable std::shared_ptr<const ShowTimelineLayout> layout_;
    mutable std::uint64_t layouts_made_ = 0;
    mutable Key carried_key_;
    mutable std::map<int, CarriedIn> carried_;
};

}  // namespace vh
