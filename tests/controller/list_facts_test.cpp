// What the interface reads of the whole main list (group ranges, cue index, duplicate numbers,
// the show timeline's layout, the layers carried into a cue) is worked out once per revision and
// is right after every kind of edit: each is compared with the model's own answer on the show as
// it stands.
#include "controller_rig.h"

#include "controller/list_facts.h"
#include "controller/timeline.h"
#include "show/cue_edits.h"
#include "show/references.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vh::test {
namespace list_facts_test {

// Ten cues: 2 and 3 in group "g", 6 to 8 in group "h", cue 5 numbered like cue 4, cue 2 with a
// sound that plays on to cue 6.
void set_up(ShowController& c) {
    // Rebuilds the list from nothing, so each edit in the table starts from the same ten cues
    // whatever the edit before did to them.
    c.history.apply("Set up", [](Show& show) {
        CueList& list = show.ensure_main_list();
        list.cues.clear();
        for (int i = 1; i <= 10; ++i) {
            Cue cue;
            cue.id = "c" + std::to_string(i);
            cue.number = std::to_string(i == 5 ? 4 : i);
            cue.name = "Cue " + std::to_string(i);
            cue.length_follows_files = false;
            // Lengths run through 3, 4 and 2 s, so neighbouring cues differ and a layout that
            // mixed up two of them would show it.
            cue.duration = 2 + i % 3;
            if (i == 2 || i == 3) cue.group = "g";
            if (i >= 6 && i <= 8) cue.group = "h";
            Sound s;
            s.id = cue.id + "-s";
            s.file = "sound" + std::to_string(i) + ".wav";
            s.file_length = 20;
            if (i == 2) {
                // This sound gives the carried-in facts something to report: it plays on through
                // the cues after cue 2 and ends where c6 begins.
                s.end.kind = end_at_cue;
                s.end.cue = "c6";
            }
            cue.sounds.push_back(s);
            list.cues.push_back(cue);
        }
        list.groups = {CueGroup{"g", "Opening"}, CueGroup{"h", "Storm"}};
    });
}

// Every fact of the cache against the model's answer for the list as it is now.
void expect_facts_right(ShowController& c) {
    // Each fact is compared with a plain search or a fresh build over the same list, so no
    // expected numbers have to be kept up to date when the edits in the table change.
    const CueList& list = c.history.show().main_list();
    const CueListFacts& facts = c.list_facts.facts();
    std::set<std::string> groups;
    // Collects ids from the cues and from the group records, since either side may name a group
    // the other lacks. Ungrouped cues add the empty id, and an unknown id is added by hand.
    for (const Cue& cue : list.cues) groups.insert(cue.group);
    for (const CueGroup& g : list.groups) groups.insert(g.id);
    groups.insert("no such group");
    for (const std::string& id : groups) {
        EXPECT_EQ(facts.group_range(id), list.group_range(id)) << "group " << id;
        int record = -1;
        for (std::size_t k = 0; k < list.groups.size(); ++k)
            if (list.groups[k].id == id) record = static_cast<int>(k);
        const CueListFacts::Group* g = facts.group(id);
        // A group may exist through its cues alone, without a record, which gives -1. The empty id
        // is expected to give -1 as well, as it stands for no group.
        EXPECT_EQ(g ? g->record : -1, id.empty() ? -1 : record) << "record of " << id;
    }
    for (const Cue& cue : list.cues) EXPECT_EQ(facts.index_of(cue.id), list.index_of(cue.id)) << cue.id;
    EXPECT_EQ(facts.index_of("gone"), -1);
    EXPECT_EQ(facts.duplicates, duplicate_numbers(list));

    // Built anew from the list and the two show settings that the layout also depends on.
    const ShowTimelineLayout fresh = ShowTimelineLayout::build(list, c.history.show().go_ends_previous, c.history.show().crossfade);
    const std::shared_ptr<const ShowTimelineLayout> kept = c.list_facts.layout();
    // The sizes are asserted before the loops, because a shorter cached vector would otherwise be
    // read past its end.
    ASSERT_EQ(kept->times.size(), fresh.times.size());
    for (std::size_t i = 0; i < fresh.times.size(); ++i) {
        EXPECT_EQ(kept->times[i].section, fresh.times[i].section) << "cue " << i;
        EXPECT_DOUBLE_EQ(kept->times[i].content_start, fresh.times[i].content_start) << "cue " << i;
        EXPECT_DOUBLE_EQ(kept->times[i].end, fresh.times[i].end) << "cue " << i;
    }
    ASSERT_EQ(kept->sections.size(), fresh.sections.size());
    for (std::size_t j = 0; j < fresh.sections.size(); ++j) {
        EXPECT_EQ(kept->sections[j].first, fresh.sections[j].first);
        EXPECT_EQ(kept->sections[j].last, fresh.sections[j].last);
    }
    ASSERT_EQ(kept->bars.size(), fresh.bars.size());
    for (std::size_t b = 0; b < fresh.bars.size(); ++b) {
        EXPECT_EQ(kept->bars[b].cue, fresh.bars[b].cue);
        EXPECT_EQ(kept->bars[b].layer_id, fresh.bars[b].layer_id);
        EXPECT_DOUBLE_EQ(kept->bars[b].end, fresh.bars[b].end) << kept->bars[b].layer_id;
        EXPECT_EQ(kept->bars[b].end_check, fresh.bars[b].end_check) << kept->bars[b].layer_id;
    }
    EXPECT_DOUBLE_EQ(kept->end, fresh.end);

    for (int i = 0; i < static_cast<int>(list.cues.size()); ++i) {
        // Two answers for each cue: the layers still up when it begins, and those that end there.
        const ListFactsCache::CarriedIn& in = c.list_facts.carried_in(i);
        EXPECT_EQ(in.layers, up_layers(list, i)) << "carried into " << i;
        EXPECT_EQ(in.ending, layers_ending_at(list, i)) << "ending at " << i;
    }
}

// Clears first, so each toggle switches a cue on. An id given twice would be switched off again.
void select(ShowController& c, std::initializer_list<const char*> ids) {
    c.clear_selection();
    for (const char* id : ids) c.toggle_selected(id);
}

// One row of the table. The step in `make` must add exactly one rebuild of the facts, so whatever
// an undo or redo needs beforehand belongs in `before`.
struct Edit {
    const char* what;
    std::function<void(ShowController&)> make;
    std::function<void(ShowController&)> before = {};  // made first, before the facts are counted
};

TEST(ListFacts, WorkedOutOncePerRevisionAndRightAfterEveryKindOfEdit) {
    const Edit edits[] = {
        {"add", [](ShowController& c) { select(c, {"c3"}); c.add_cue(); }},
        {"remove", [](ShowController& c) { select(c, {"c7"}); c.delete_selected_now(); }},
        {"move into another group", [](ShowController& c) { select(c, {"c2"}); c.move_selected(7); }},
        {"move to the top", [](ShowController& c) { select(c, {"c10"}); c.move_selected(0); }},
        {"group", [](ShowController& c) { select(c, {"c9", "c10"}); c.group_selected(); }},
        {"ungroup", [](ShowController& c) { select(c, {"c6", "c7", "c8"}); c.ungroup_selected(); }},
        {"renumber", [](ShowController& c) { select(c, {"c4", "c5"}); c.renumber_selected("20", "1"); }},
        {"rename a group", [](ShowController& c) { c.rename_group("g", "Prologue"); }},
        {"undo", [](ShowController& c) { c.undo(); },
         [](ShowController& c) { select(c, {"c2", "c3"}); c.ungroup_selected(); }},
        {"redo", [](ShowController& c) { c.redo(); },
         [](ShowController& c) { select(c, {"c4"}); c.delete_selected_now(); c.undo(); }},
    };
    // One controller serves all rows, so the counters keep growing. That is why they are compared
    // with values read in the same row and not with fixed numbers.
    ControllerRig rig;
    ShowController& c = rig.c();
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        set_up(c);
        if (edit.before) edit.before(c);
        // Besides checking, this call fills the cache, so the counters read next already include
        // the work for the current revision.
        expect_facts_right(c);
        const std::uint64_t facts = c.list_facts.facts_made(), layouts = c.list_facts.layouts_made();
        // Asked for many times a frame, over many frames, without an edit: not worked out again.
        for (int k = 0; k < 50; ++k) {
            c.list_facts.facts();
            c.list_facts.layout();
        }
        EXPECT_EQ(c.list_facts.facts_made(), facts);
        EXPECT_EQ(c.list_facts.layouts_made(), layouts);

        const std::uint64_t revision = c.history.revision();
        edit.make(c);
        // Without a new revision the cache would rightly stay as it is, and the counts below would
        // say nothing about the edit.
        ASSERT_NE(c.history.revision(), revision) << "the edit made no new revision";
        // Fifty requests after the edit must cost one rebuild of the facts and one of the layout.
        for (int k = 0; k < 50; ++k) {
            c.list_facts.facts();
            c.list_facts.layout();
        }
        EXPECT_EQ(c.list_facts.facts_made(), facts + 1);
        EXPECT_EQ(c.list_facts.layouts_made(), layouts + 1);
        expect_facts_right(c);
    }
}

// Replaces the whole show through reset instead of applying an edit; answers kept from the old
// list must not outlive it.
TEST(ListFacts, AnotherShowWithTheSameRevisionCountIsWorkedOutAgain) {
    ControllerRig rig;
    ShowController& c = rig.c();
    set_up(c);
    // Cue c4 is fourth in the list, so its index is 3. Asking also fills the cache, which the
    // replaced show must then make stale.
    EXPECT_EQ(c.list_facts.facts().index_of("c4"), 3);
    // A show replaced whole: a new revision, other cues.
    Show other;
    make_new_show(other);
    Cue only;
    only.id = "x";
    other.ensure_main_list().cues.push_back(only);
    c.history.reset(other, {}, false);
    EXPECT_EQ(c.list_facts.facts().index_of("c4"), -1);
    EXPECT_EQ(c.list_facts.facts().index_of("x"), 0);
    EXPECT_EQ(c.list_facts.layout()->times.size(), 1u);
}

}  // namespace list_facts_test
}  // namespace vh::test
