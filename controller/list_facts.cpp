/*
 * Gathers cue positions, group ranges and duplicate numbers in one pass over a cue list, and keeps
 * the results for the history's main list. The facts, the timeline layout and the carried-in
 * layers each have their own key, so asking for one does not work out the others. Each getter
 * compares its key with the show as it is now, rebuilds on a difference and then takes the new
 * key. The getters are const and fill mutable members.
 */
#include "controller/list_facts.h"

#include "show/cue_edits.h"
#include "show/edit_history.h"
#include "show/references.h"
#include "show/show.h"

namespace vh {

std::pair<int, int> CueListFacts::group_range(const std::string& group_id) const {
    const Group* g = group(group_id);
    return g ? std::make_pair(g->first, g->last) : std::make_pair(-1, -1);
}

const CueListFacts::Group* CueListFacts::group(const std::string& group_id) const {
    if (group_id.empty()) return nullptr;
    const auto it = groups.find(group_id);
    return it == groups.end() ? nullptr : &it->second;
}

int CueListFacts::index_of(const std::string& cue_id) const {
    const auto it = cue_index.find(cue_id);
    return it == cue_index.end() ? -1 : it->second;
}

CueListFacts cue_list_facts(const CueList& list) {
    CueListFacts facts;
    facts.cue_index.reserve(list.cues.size());
    for (std::size_t i = 0; i < list.cues.size(); ++i) {
        // emplace leaves an existing entry alone, so of two cues with one id the first keeps the
        // index.
        facts.cue_index.emplace(list.cues[i].id, static_cast<int>(i));
        const std::string& id = list.cues[i].group;
        if (id.empty()) continue;
        CueListFacts::Group& g = facts.groups[id];
        // The range runs from the first to the last member, whatever lies between: members at 2, 3
        // and 7 give (2, 7).
        if (g.first < 0) g.first = static_cast<int>(i);
        g.last = static_cast<int>(i);
    }
    // Of two records with one id the later names the group, as the panels have always read them.
    for (std::size_t k = 0; k < list.groups.size(); ++k)
        if (!list.groups[k].id.empty()) facts.groups[list.groups[k].id].record = static_cast<int>(k);
    facts.duplicates = duplicate_numbers(list);
    return facts;
}

bool ListFactsCache::current(const Key& key) const {
    const Show& show = history_.show();
    return key.revision == history_.revision() && key.cues == show.main_list().cues.size() && key.show_id == show.id;
}

void ListFactsCache::take_key(Key& key) const {
    const Show& show = history_.show();
    key.revision = history_.revision();
    key.show_id = show.id;
    key.cues = show.main_list().cues.size();
}

const CueListFacts& ListFactsCache::facts() const {
    // The flag is needed because a fresh key could match a history at revision 0 with no show id
    // and no cues.
    if (!facts_known_ || !current(facts_key_)) {
        facts_ = cue_list_facts(history_.show().main_list());
        take_key(facts_key_);
        facts_known_ = true;
        ++facts_made_;
    }
    return facts_;
}

std::shared_ptr<const ShowTimelineLayout> ListFactsCache::layout() const {
    if (!layout_ || !current(layout_key_)) {
        const Show& show = history_.show();
        layout_ = std::make_shared<const ShowTimelineLayout>(
            ShowTimelineLayout::build(show.main_list(), show.go_ends_previous, show.crossfade));
        take_key(layout_key_);
        ++layouts_made_;
    }
    return layout_;
}

const ListFactsCache::CarriedIn& ListFactsCache::carried_in(int index) const {
    // No flag is needed here, since a key that matches by chance finds an empty map and the entry
    // is worked out below.
    if (!current(carried_key_)) {
        carried_.clear();
        take_key(carried_key_);
    }
    if (const auto it = carried_.find(index); it != carried_.end()) return it->second;
    // Clearing ends every reference handed out earlier, so a caller should not hold one across
    // another call.
    if (carried_.size() >= 16) carried_.clear();  // a few cues are looked at per revision; keep it small
    const CueList& list = history_.show().main_list();
    // An index outside the list gets an empty entry, which is kept like the others.
    CarriedIn in;
    if (index >= 0 && index < static_cast<int>(list.cues.size()))
        in = CarriedIn{up_layers(list, index), up_tavik_items(list, index), layers_ending_at(list, index),
                       tavik_items_ending_at(list, index)};
    return carried_.emplace(index, std::move(in)).first->second;
}

}  // namespace vh
