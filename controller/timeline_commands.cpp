// The edits made on the whole-show timeline. Each runs its list-level function inside one
// labelled edit, which hands its result out through variables of the method. Edits that add a
// cue or split one are tried on a copy first: where they do not apply, the log says why and no
// undo step is made, so the show stays saved.
#include "controller/show_controller.h"
#include "controller/timeline.h"

#include "app/cue_texts.h"
#include "app/log.h"
#include "app/folders.h"
#include "app/paths.h"
#include "show/cue_times.h"

#include <cmath>

namespace vh {

namespace {

void say(const std::string& line) { Log::get().info("Timeline", line); }

}  // namespace

// Runs the drop on a copy first to learn whether t falls where a new cue is needed. Only then is
// there an "Add cue" edit; otherwise the target found on the copy is used as it is. The files then
// go in one by one through use_sound_file or use_video_file, which are aimed through media_cue_id,
// media_layer_id and media_start.
void ShowController::drop_files_at(const std::vector<std::string>& paths, double t) {
    // A time that is not a number would give the layers a start that cannot be saved.
    if (paths.empty() || !std::isfinite(t)) return;
    DropTarget target;
    {
        CueList copy = history.show().main_list();
        target = timeline_drop_files(copy, cue_times(copy), t);
    }
    if (target.new_cue) {
        history.apply("Add cue", [&](Show& show) {
            CueList& list = show.ensure_main_list();
            // Worked out again on the show's own list, because the cue added to the copy went away
            // with the copy and its id need not exist in the show.
            target = timeline_drop_files(list, cue_times(list), t);
        });
        say("Dropped on a wait: added " + cue_label_by_id(history.show().main_list(), target.cue_id) + ".");
    }
    // The target must name a cue that is in the show now, or the files would be aimed at nothing.
    if (target.cue_id.empty() || history.show().main_list().index_of(target.cue_id) < 0) return;
    for (const std::string& file : paths) {
        // Set anew for every file, since media_start goes back to -1 at the end of each pass. All
        // files of one drop therefore get the same start in the same cue.
        media_cue_id = target.cue_id;
        media_layer_id.clear();
        media_start = target.time;
        const std::filesystem::path path = path_from_utf8(file);
        if (is_sound_file(file))
            use_sound_file(path);
        else
            use_video_file(path);
        media_start = -1.0;
        say(file_name_of(file) + " added to " + cue_label_by_id(history.show().main_list(), target.cue_id) + " at " +
            time_text(target.time) + ".");
    }
    select_cue(target.cue_id);
}

void ShowController::move_layer_to(const std::string& cue_id, const std::string& layer_id, double t) {
    if (!std::isfinite(t)) return;
    std::string moved_to;
    history.apply("Move layer", [&](Show& show) {
        CueList& list = show.ensure_main_list();
        // timeline_move_layer gives an empty id when nothing moved, and cue_id itself when the
        // layer only shifted within its cue. Neither is logged; the line below is for a change of
        // cue.
        moved_to = timeline_move_layer(list, cue_times(list), cue_id, layer_id, t);
    });
    if (!moved_to.empty() && moved_to != cue_id) {
        const CueList& list = history.show().main_list();
        say("Moved a layer from " + cue_label_by_id(list, cue_id) + " to " + cue_label_by_id(list, moved_to) + ".");
    }
}

// Looks for the layer id among the cue's videos, sounds and items and replaces its end rule. An
// out_point of 0 or less leaves the layer's out point alone; items take none here.
void ShowController::set_layer_end(const std::string& cue_id, const std::string& layer_id, const LayerEnd& end,
                                   double out_point) {
    history.apply(end.kind != end_with_cue ? "Track to a later cue" : "End with its cue", [&](Show& show) {
        CueList& list = show.ensure_main_list();
        const int i = list.index_of(cue_id);
        // An unknown cue leaves the list untouched. This returns from the edit function only, so
        // the code after history.apply still runs.
        if (i < 0) return;
        Cue& cue = list.cues[static_cast<std::size_t>(i)];
        for (Video& v : cue.videos)
            if (v.id == layer_id) {
                v.end = end;
                v.end_note.clear();
                if (out_point > 0) v.out = out_point;
            }
        for (Sound& s : cue.sounds)
            if (s.id == layer_id) {
                s.end = end;
                s.end_note.clear();
                if (out_point > 0) s.out = out_point;
            }
        for (TavikItem& item : cue.taviks)
            if (item.id == layer_id) {
                item.end = end;
                item.end_note.clear();
            }
    });
    if (end.kind == end_at_cue) {
        const std::string label = cue_label_by_id(history.show().main_list(), end.cue);
        // end.at is a time inside the target cue, so it is told only when above 0; at 0 the layer
        // ends right at that cue's start.
        say(end.at > 0 ? "Tracks to " + label + " (" + time_text(end.at) + " in)." : "Tracks to " + label + ".");
    }
}

void ShowController::set_section_wait(int section, double seconds, const std::string& merge_key) {
    // Not a number: no step at all, rather than one that would break every later section.
    if (!std::isfinite(seconds)) return;
    history.apply(
        "Planned wait",
        [&](Show& show) {
            CueList& list = show.ensure_main_list();
            // The result is not needed: for section 0 or an index out of range the list simply
            // stays as it was. The timing table is built from the same list inside the edit, so
            // the two agree.
            timeline_set_wait(list, cue_times(list), section, seconds);
        },
        merge_key);
}

// A time that is not finite becomes 0 here instead of cancelling the command. The trial on the
// copy decides whether the edit runs at all; its id is tested only for being empty.
std::string ShowController::timeline_add_cue_here(int section, double t) {
    if (!std::isfinite(t)) t = 0.0;
    {
        CueList copy = history.show().main_list();
        // The vh:: is required: inside this method the plain name finds the method itself, which
        // hides the function of the same name in the namespace.
        if (vh::timeline_add_cue_here(copy, cue_times(copy), section, t).empty()) {
            say("No cue added: this section's last cue already follows on.");
            return {};
        }
    }
    std::string id;
    history.apply("Add cue", [&](Show& show) {
        CueList& list = show.ensure_main_list();
        // This run on the show's own list gives the id that is logged, selected and returned.
        id = vh::timeline_add_cue_here(list, cue_times(list), section, t);
    });
    if (id.empty()) return {};
    say("Added " + cue_label_by_id(history.show().main_list(), id) + ", auto-continued, starting at that time.");
    select_cue(id);
    return id;
}

std::string ShowController::timeline_add_go_cue(int section) {
    {
        CueList copy = history.show().main_list();
        if (vh::timeline_add_go_cue(copy, cue_times(copy), section).empty()) {
            say("No GO cue here: this wait follows a cue that runs until stopped or devamped.");
            return {};
        }
    }
    std::string id;
    history.apply("Add cue", [&](Show& show) {
        CueList& list = show.ensure_main_list();
        id = vh::timeline_add_go_cue(list, cue_times(list), section);
    });
    if (id.empty()) return {};
    const CueList& list = history.show().main_list();
    // Counted after the edit, at the new cue's own index, so it covers the layers up at that cue:
    // none gives the plain line, 1 gives "1 layer.", 3 gives "3 layers."
    const std::size_t up = up_layers(list, list.index_of(id)).size();
    const std::string label = cue_label_by_id(list, id);
    if (up == 0)
        say("Added " + label + ".");
    else
        say("Added " + label + "; it tracks through " + std::to_string(up) + (up == 1 ? " layer." : " layers."));
    select_cue(id);
    return id;
}

std::string ShowController::timeline_split(int section, double t) {
    {
        CueList copy = history.show().main_list();
        // The trial passes no message list, as its result is thrown away; the messages come from
        // the real split below.
        if (timeline_split_cue(copy, cue_times(copy), section, t, nullptr).empty()) {
            say("Nothing to split there: put the editing playhead inside the running time of a section's last cue.");
            return {};
        }
    }
    std::string id;
    EditMessages messages;
    history.apply("Split cue", [&](Show& show) {
        CueList& list = show.ensure_main_list();
        // Cleared inside the edit so that the list holds the lines of the latest run alone.
        messages.clear();
        id = timeline_split_cue(list, cue_times(list), section, t, &messages);
    });
    if (id.empty()) return {};
    for (const std::string& line : messages) say(line);
    select_cue(id);
    return id;
}

}  // namespace vh
