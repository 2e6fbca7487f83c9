// Every change to the show is one labelled step of the edit history; the engine takes it up on
// the next frame. And the cue selection, which holds ids, so it survives moves.
#include "controller/show_controller.h"

#include "app/log.h"
#include "tracking/service/tracking_service.h"

#include <algorithm>

namespace vh {

// ----------------------------------------------------------------------------------------------
// Edit path

void ShowController::edit_cue(const std::string& cue_id, const std::string& label,
                              const std::function<void(Cue&)>& change, const std::string& merge_key) {
    // Looked up first: applying always records a step and a new revision.
    if (history.show().main_list().index_of(cue_id) < 0) return;
    // The lambda refers to this call's own arguments, so it is only valid until apply returns. The
    // cue is found again by id in the show handed to it, since the index from the check above was
    // taken from history.show() and is not passed on.
    history.apply(
        label,
        [&](Show& show) {
            CueList& list = show.ensure_main_list();
            const int index = list.index_of(cue_id);
            if (index >= 0) change(list.cues[static_cast<std::size_t>(index)]);
        },
        merge_key);
}

// Runs through edit_cue, so an unknown cue records nothing. Only the cue is checked up front: with
// a known cue and an unknown sound id the step is still applied, and change is not called.
void ShowController::edit_sound(const std::string& cue_id, const std::string& sound_id, const std::string& label,
                                const std::function<void(Sound&)>& change, const std::string& merge_key) {
    edit_cue(
        cue_id, label,
        [&](Cue& cue) {
            for (Sound& sound : cue.sounds)
                if (sound.id == sound_id) change(sound);
        },
        merge_key);
}

void ShowController::edit_video(const std::string& cue_id, const std::string& video_id, const std::string& label,
                                const std::function<void(Video&)>& change, const std::string& merge_key) {
    edit_cue(
        cue_id, label,
        [&](Cue& cue) {
            for (Video& video : cue.videos)
                if (video.id == video_id) change(video);
        },
        merge_key);
}

void ShowController::edit_tavik(const std::string& cue_id, const std::string& item_id, const std::string& label,
                                const std::function<void(TavikItem&)>& change, const std::string& merge_key) {
    edit_cue(
        cue_id, label,
        [&](Cue& cue) {
            for (TavikItem& item : cue.taviks)
                if (item.id == item_id) change(item);
        },
        merge_key);
}

// The selected cues change together in one step, so one undo takes them all back. There is no
// merge key here, and ids left over from cues that are gone match nothing in the loop.
void ShowController::edit_selected(const std::string& label, const std::function<void(Cue&)>& change) {
    if (selection.empty()) return;
    history.apply(label, [&](Show& show) {
        for (Cue& cue : show.ensure_main_list().cues)
            if (selection.count(cue.id)) change(cue);
    });
}

// The inputs are a plain part of the show and need no look-up, so a step is applied on each call,
// whatever change does with them.
void ShowController::edit_inputs(const std::string& label, const std::function<void(InputsConfig&)>& change,
                                 const std::string& merge_key) {
    history.apply(label, [&](Show& show) { change(show.inputs); }, merge_key);
}

void ShowController::edit_dmx_out(const std::string& label, const std::function<void(DmxOutConfig&)>& change) {
    history.apply(label, [&](Show& show) { change(show.dmx_out); });
}

// The whole row list is handed over, so change may add, remove or reorder rows as well as edit
// one.
void ShowController::edit_follow_targets(const std::string& label,
                                         const std::function<void(std::vector<FollowTargetRow>&)>& change,
                                         const std::string& merge_key) {
    history.apply(label, [&](Show& show) { change(show.tindrel_follow_targets); }, merge_key);
}

// Works the other way round from the other edits: the live service is changed first, then its
// state is read back as text and stored in the show. The history therefore holds the result of the
// change, not the change itself.
void ShowController::edit_tindrel(const std::string& label, const std::function<void(TrackingService&)>& change,
                                  const std::string& merge_key) {
    if (!tracking) return;
    change(*tracking);
    std::string setup = tracking->setup_json();
    const std::vector<std::string> names = tracking->fixture_names();
    std::string fixture_text = names.empty() ? std::string() : fixtures.show_definitions_json(names);
    // Set before the step, so the next synchronisation does not load the service's own state back.
    tindrel_setup_applied = setup;
    tindrel_fixtures_applied = fixture_text;
    fixtures.set_show_definitions(fixture_text);
    // A change that leaves both texts as the show already has them records no step; the log line
    // below is written all the same.
    const Show& show = history.show();
    if (show.tindrel != setup || show.tindrel_fixtures != fixture_text) {
        history.apply(
            label,
            [&](Show& s) {
                // Both texts go into one step, so an undo cannot bring back a setup without the
                // fixture definitions that belong to it.
                s.tindrel = setup;
                s.tindrel_fixtures = fixture_text;
            },
            merge_key);
    }
    Log::get().info("Tindrel", label + ".");
}

void ShowController::undo() {
    // Read before the undo: afterwards the history stands at another step and would give that
    // one's label.
    const std::string label = history.undo_label();
    if (!history.undo()) return;
    Log::get().info("Show", "Undo: " + label + ".");
    follow_taken_feeds();
}

void ShowController::redo() {
    // As in undo, the label has to be read before the history moves.
    const std::string label = history.redo_label();
    if (!history.redo()) return;
    Log::get().info("Show", "Redo: " + label + ".");
    follow_taken_feeds();
}

// ----------------------------------------------------------------------------------------------
// Selection

void ShowController::select_cue(const std::string& cue_id) {
    // The id is not checked against the show; the readers of the selection cope with ids that
    // match no cue.
    selection.clear();
    selection.insert(cue_id);
    focus_cue = cue_id;
    // Only the flags drop. selected_screen and selected_stage_item keep their ids.
    screen_selected = false;
    stage_item_selected = false;
}

void ShowController::toggle_selected(const std::string& cue_id) {
    screen_selected = false;
    stage_item_selected = false;
    // erase returns how many ids it removed, so 0 means the cue was not selected and is added now.
    if (!selection.erase(cue_id)) selection.insert(cue_id);
    // The cue takes the focus even when it was just deselected, so a following range starts from
    // it.
    focus_cue = cue_id;
}

// Adds the cues between the focus and this one, both ends included, and leaves the focus where it
// is. With the focus at 2, a range to 5 adds 2, 3, 4 and 5; a second one to 0 then adds 0 and 1
// and removes nothing.
void ShowController::select_range_to(const std::string& cue_id) {
    const CueList& list = history.show().main_list();
    const int a = focus_cue.empty() ? -1 : list.index_of(focus_cue);
    const int b = list.index_of(cue_id);
    // No focus, a focus cue that is gone or an unknown target leaves no range to span, so this
    // becomes a plain selection.
    if (a < 0 || b < 0) {
        select_cue(cue_id);
        return;
    }
    for (int i = std::min(a, b); i <= std::max(a, b); ++i) selection.insert(list.cues[static_cast<std::size_t>(i)].id);
}

void ShowController::select_step(int delta) {
    const CueList& list = history.show().main_list();
    if (list.cues.empty()) return;
    const int last = static_cast<int>(list.cues.size()) - 1;
    const int focus = focus_cue.empty() ? -1 : list.index_of(focus_cue);
    // Without a usable focus, a forward step starts at the first cue and any other at the last.
    // Otherwise the sum is held inside the list: with five cues, focus 3 and delta 4 give 7, held
    // at 4. It is worked out in long long so a large delta cannot overflow.
    int target;
    if (focus < 0)
        target = delta >= 1 ? 0 : last;
    else
        target = static_cast<int>(std::clamp<long long>(static_cast<long long>(focus) + delta, 0, last));
    select_cue(list.cues[static_cast<std::size_t>(target)].id);
}

void ShowController::select_all() {
    for (const Cue& cue : history.show().main_list().cues) selection.insert(cue.id);
}

// The screen and stage item selections are left alone.
void ShowController::clear_selection() {
    selection.clear();
    focus_cue.clear();
}

// The cues come in list order, not in the order they were picked. The pointers lead into the
// history's current show, so use them before the next edit and do not keep them.
std::vector<const Cue*> ShowController::selected_cues() const {
    std::vector<const Cue*> cues;
    for (const Cue& cue : history.show().main_list().cues)
        if (selection.count(cue.id)) cues.push_back(&cue);
    return cues;
}

bool ShowController::can_group_selected() const {
    if (selection.empty()) return false;
    const std::vector<const Cue*> cues = selected_cues();
    // Only ids of cues that are gone: grouping is offered, and does what it can.
    if (cues.empty()) return true;
    const std::string& group = cues.front()->group;
    // A mix of groups, or of grouped and ungrouped cues, can be grouped anew.
    for (const Cue* cue : cues)
        if (cue->group != group) return true;
    if (group.empty()) return true;
    const auto [first, last] = history.show().main_list().group_range(group);
    // False only when the selection is as large as the whole group. A group at 3 to 5 has 5 - 3 +
    // 1 = 3 cues: three selected ids leave nothing to group, two can still be split off.
    return static_cast<long long>(selection.size()) != static_cast<long long>(last) - first + 1;
}

bool ShowController::can_ungroup_selected() const {
    for (const Cue* cue : selected_cues())
        if (!cue->group.empty()) return true;
    return false;
}

// An empty id clears only its own kind; an id clears the other kind too.
void ShowController::select_screen(const std::string& screen_id) {
    selected_screen = screen_id;
    screen_selected = !screen_id.empty();
    if (screen_selected) stage_item_selected = false;
}

void ShowController::select_stage_item(const std::string& item_id) {
    selected_stage_item = item_id;
    stage_item_selected = !item_id.empty();
    if (stage_item_selected) screen_selected = false;
}

}  // namespace vh
