// Pastes any text into a small show the way the controller does; the list must stay whole
// (unique ids, groups in one run, end cues after their layers' cues) and undo must bring back
// exactly the show that was there.
#include "fuzz/fuzz_target.h"
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "show/clipboard.h"
#include "show/cue_edits.h"
#include "show/edit_history.h"

namespace vh_fuzz_paste {

namespace {

// Adds four cues: the first has a sound that ends at the last, and the middle two form group "g".
// A paste can so land inside the group, or between a layer and its end cue.
vh::Show paste_fixture() {
    vh::Show show;
    vh::make_new_show(show);
    vh::CueList& list = show.ensure_main_list();
    for (const char* n : {"1", "2", "2.5", "3"}) {
        vh::Cue& cue = list.cues.emplace_back();
        cue.id = std::string("cue-") + n;
        cue.number = n;
    }
    vh::Sound& sound = list.cues[0].sounds.emplace_back();
    sound.id = "snd";
    sound.end.kind = vh::end_at_cue;
    sound.end.cue = "cue-3";
    list.groups.push_back({"g", "Group 1"});
    list.cues[1].group = list.cues[2].group = "g";
    return show;
}

[[noreturn]] void paste_fail(const char* what) {
    std::fprintf(stderr, "paste: %s\n", what);
    std::abort();
}

// Walks the cues once. A group goes into groups_done when its run ends, so meeting it again means
// it is split: "g", none, "g" fails at the third cue. Cues without a group may come in several
// runs.
void check_list(const vh::CueList& list) {
    std::set<std::string> ids, groups_done;
    std::string last_group;
    for (std::size_t i = 0; i < list.cues.size(); ++i) {
        const vh::Cue& cue = list.cues[i];
        if (!ids.insert(cue.id).second) paste_fail("two cues share an id");
        if (cue.group != last_group) {
            if (!cue.group.empty() && groups_done.count(cue.group)) paste_fail("a group is broken in two");
            if (!last_group.empty()) groups_done.insert(last_group);
            last_group = cue.group;
        }
        for (const vh::Sound& s : cue.sounds)
            if (s.end.kind == vh::end_at_cue) {
                // index_of is negative for an id not in the list, so this one test catches an end
                // cue that is gone, one that comes earlier, and the sound's own cue.
                const int j = list.index_of(s.end.cue);
                if (j <= static_cast<int>(i)) paste_fail("a sound ends at a cue that is not after it");
            }
    }
}

}  // namespace

VH_FUZZ_TARGET(paste)(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The four cues have indexes 0 to 3, so 4 asks for a place beyond the last one, and -1 for one
    // before the first.
    const int after = static_cast<int>(data[0] % 6) - 1;  // -1 .. 4
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string source;
    std::vector<vh::Cue> cues = vh::cues_from_clipboard_text(text, &source);
    if (cues.empty()) return 0;

    vh::EditHistory history;
    // A new history for each input, so the paste is the only edit undo has to take back.
    history.reset(paste_fixture(), {}, false);
    const vh::Show before = history.show();
    // An empty source never counts as the same show, even if the fixture's id were empty too.
    const bool same_show = !source.empty() && source == before.id;
    std::vector<std::string> ids;
    vh::EditMessages messages;
    history.apply("Paste", [&](vh::Show& show) {
        // Messages are cleared and ids assigned anew, so if the edit ran twice only the last run's
        // results would remain.
        messages.clear();
        ids = vh::insert_pasted(show.ensure_main_list(), after, cues, same_show, &messages);
    });
    const vh::CueList& list = history.show().main_list();
    if (ids.size() != cues.size()) paste_fail("not every cue was pasted");
    // before is a copy taken ahead of the paste, so its length still gives the old count: pasting
    // 2 cues into the 4 must give 6.
    if (list.cues.size() != before.main_list().cues.size() + cues.size()) paste_fail("the list has the wrong length");
    for (const std::string& id : ids)
        if (list.index_of(id) < 0) paste_fail("a pasted id is not in the list");
    check_list(list);
    // Undo comes last because list refers to the pasted show, which the checks above still need.
    if (!history.undo() || !(history.show() == before)) paste_fail("undo did not bring the show back");
    return 0;
}

}  // namespace vh_fuzz_paste
