/*
 * Draws how a layer of a cue starts and ends, and puts its end into words. A LayerEnd is first
 * reduced to a small code, which picks both the marked entry of the "Plays until" menu and its
 * preview text; ends that the menu cannot express are edited under "More ways to end". The drawing
 * code changes no layer itself: it hands the caller's EndEdit a label and a function that alters
 * the end, the replace flag and the note, or calls one of the optional callbacks. Each of those
 * functions clears the note, because it described the end as it was before.
 */
#include "ui/cues/inspector_layer_end.h"

#include "app/cue_texts.h"
#include "app/log.h"
#include "app/texts.h"
#include "controller/show_controller.h"
#include "show/cue_times.h"
#include "show/layer_ends.h"
#include "show/show.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace vh {

namespace {

// The preview and the menu's first entry share this text, so the two read alike.
constexpr const char* next_go_text = "the next GO (with this cue)";

// Gives null for an index outside the list, so the result of a failed lookup, such as -1, can be
// passed straight in.
const Cue* cue_at_index(const CueList& list, int i) {
    if (i < 0 || i >= static_cast<int>(list.cues.size())) return nullptr;
    return &list.cues[static_cast<std::size_t>(i)];
}

// A group id that no group in the list carries counts as no group. The "For the group" choice
// depends on this, not on cue.group alone.
bool in_known_group(const CueList& list, const Cue& cue) {
    if (cue.group.empty()) return false;
    for (const CueGroup& g : list.groups)
        if (g.id == cue.group) return true;
    return false;
}

std::string group_name(const CueList& list, const std::string& id) {
    for (const CueGroup& g : list.groups)
        if (g.id == id) return g.name;
    return "the group";
}

// Copies what an end entry decides, keeping the layer's own end fade.
EndChange set_end(const LayerEnd& chosen) {
    // The function holds its own copy of the chosen end, so it does not depend on the menu entry
    // it came from. The replace flag is left unnamed because an end entry does not touch it.
    return [chosen](LayerEnd& end, bool&, std::string& note) {
        // The fade is saved first because the assignment overwrites the whole end. With an end
        // fade of 3, picking Stop changes the kind and leaves the fade at 3.
        const double fade = end.fade;
        end = chosen;
        end.fade = fade;
        note.clear();
    };
}

void hover_tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ui::tooltip(text);
}

}  // namespace

// Returns a phrase that fits into a sentence in each case, also for an index outside the list or a
// cue without a number.
std::string go_label(const CueList& list, int index) {
    const Cue* cue = cue_at_index(list, index);
    if (!cue) return "a GO";
    if (cue->number.empty()) return "an unnumbered GO";
    return "GO " + cue->number;
}

// Lists the GOs after the next one; the next GO itself is left out because it has its own menu
// entry. In a list of five GO cues with i = 1, the next GO is 2 and the result is 3, 4.
std::vector<int> later_go_indices(const CueList& list, int i) {
    std::vector<int> later;
    int k = next_go_index(list, i);
    if (k < 0) return later;
    for (k = next_go_index(list, k); k >= 0; k = next_go_index(list, k)) later.push_back(k);
    return later;
}

// Returns 0 for the next GO, -2 for Stop, n for entry n - 1 of later, and -1 for an end that the
// menu has no entry for. With later holding 3 and 4, an end at the start of cue index 4 gives 2.
// The later passed in must come from the same list and i.
int plays_until_index(const CueList& list, int i, const LayerEnd& end, const std::vector<int>& later) {
    // Tested before the kind, because an end kept for the group still carries a kind and would
    // otherwise pass for a plain one.
    if (end.group) return -1;
    if (end.kind == end_with_cue) return 0;
    if (end.kind == end_until_stopped) return end.after.empty() ? -2 : -1;
    if (end.kind != end_at_cue) return -1;
    // The menu offers only the start of a cue, so an end some seconds into one falls outside it.
    if (end.at > 0) return -1;
    const int j = list.index_of(end.cue);
    if (j < 0) return -1;
    for (std::size_t n = 0; n < later.size(); ++n)
        if (later[n] == j) return static_cast<int>(n) + 1;
    // An end that names the next GO's cue reads the same as ending with this cue, so both mark the
    // first entry.
    if (j == next_go_index(list, i)) return 0;
    return -1;
}

// Words the menu's codes first, then the ends that came back as -1. An end 5 seconds into cue 7
// reads "GO 7 + " and the time, while one at its start reads "GO 7 is taken".
std::string layer_end_when_text(const CueList& list, int i, const LayerEnd& end) {
    const std::vector<int> later = later_go_indices(list, i);
    const int c = plays_until_index(list, i, end, later);
    if (c == 0) return next_go_text;
    if (c == -2) return "Stop";
    if (c > 0) return go_label(list, later[static_cast<std::size_t>(c - 1)]) + " is taken";
    if (end.kind == end_until_stopped && !end.after.empty()) return "the GO after " + cue_label_by_id(list, end.after);
    if (end.group) return "the end of its group";
    if (end.kind == end_at_cue) {
        // A cue that is no longer in the list becomes "a GO" here through go_label.
        const std::string go = go_label(list, list.index_of(end.cue));
        return end.at > 0 ? go + " + " + time_text(end.at) : go + " is taken";
    }
    return "Stop";
}

std::string cue_title(const Cue& cue) {
    std::string title = cue.number.empty() ? std::string("\u2014") : cue.number;
    if (!cue.name.empty()) title += "  " + cue.name;
    return title;
}

// Draws the In part for layers with fade keys and nothing for others. A callback that is not set
// leaves its field visible but without effect.
void draw_layer_start(ShowController& controller, const Cue& cue, const LayerEndView& view,
                      const std::string& layer_id, float width, ui::InheritTimeState& state, const LayerInEdit& in) {
    if (!view.fade_keys) return;
    const float s = ui::ui_scale();
    const float half = std::max(1.0f, (width - 8.0f * s) / 2.0f);
    const Show& show = controller.history.show();
    const CueList& list = show.main_list();
    const int i = controller.list_facts.facts().index_of(cue.id);

    ui::section_caption("In");
    ImGui::BeginGroup();
    ui::section_caption("Starts");
    double value = 0;
    // The field stands before the callback test on purpose: && stops at the first false, and the
    // field has to be drawn on every frame.
    if (ui::time_field((layer_id + "/start").c_str(), view.start, "0:00", half, state, &value) && in.on_start)
        in.on_start(std::max(0.0, value));
    ui::place_last_item(layer_id + "/start");
    ImGui::EndGroup();

    ImGui::SameLine(0, 8.0f * s);
    ImGui::BeginGroup();
    ui::section_caption("Fade in");
    // A layer that starts late has only the rest of the cue's crossfade for its fade. With a
    // crossfade of 3 and a start of 1, 2 seconds are left; with a start of 5 the result is held at
    // 0 and reads "snaps".
    const double left = std::max(0.0, crossfade_in(list, i, show.crossfade) - view.start);
    const std::string default_text =
        "Crossfade (" + (left > 0 ? time_text(left) : std::string("snaps")) + ")";
    // -1 makes the field show the default text, so a fade that was not typed is not mistaken for a
    // fixed time.
    const double shown = view.fade_keys->in_typed ? view.fade_in : -1.0;
    if (ui::time_field_or_default((layer_id + "/fade_in").c_str(), shown, default_text, half, state, &value) &&
        in.on_fade_in)
        in.on_fade_in(value);
    ui::place_last_item(layer_id + "/fade_in");
    hover_tooltip("Its fade in: two keys on the Timeline, at Starts (from below) and this long after (its values).\n"
                  "Untyped, it is what is left of its cue's crossfade in. Typing a time puts both keys back at their "
                  "places.");
    ImGui::EndGroup();

    if (view.curve_names && view.curve_count > 0) {
        ui::section_caption("Curve");
        // A curve outside the names is shown as the nearest one. The count has to be above 0, as
        // tested above, because std::clamp needs its upper bound no lower than the lower one.
        int curve = std::clamp(view.curve, 0, view.curve_count - 1);
        if (ui::segmented((layer_id + "/curve").c_str(), view.curve_names, view.curve_count, &curve) &&
            curve != view.curve && in.on_curve)
            in.on_curve(curve);
        ui::place_last_item(layer_id + "/curve");
    }
    if (view.fade_keys->in_moved)
        ui::text_wrapped_colored(ui::pal::muted, "Its fade-in keys were moved on the Timeline; typing a time puts them back.");
}

// Draws In, Plays until, the release, the detailed ends and When it starts, in that order. Without
// an end nothing is drawn at all, and without fade keys the In part and the release are left out.
void draw_layer_end(ShowController& controller, const Cue& cue, const LayerEndView& view, const std::string& layer_id,
                    float width, ui::InheritTimeState& state, const EndEdit& edit, const std::function<void()>& loop,
                    const std::function<void()>& hold, const LayerInEdit& in) {
    if (!view.end) return;
    const float s = ui::ui_scale();
    const Show& show = controller.history.show();
    const CueList& list = show.main_list();
    const int i = controller.list_facts.facts().index_of(cue.id);
    const LayerEnd& end = *view.end;
    const bool in_group = in_known_group(list, cue);

    // Keeps the fixed ids below, such as "##kind", apart between layers. It is popped on the last
    // line, so an early return in between would leave the id stack unbalanced.
    ImGui::PushID((layer_id + "/end").c_str());

    if (view.fade_keys) {
        draw_layer_start(controller, cue, view, layer_id, width, state, in);
        ImGui::Dummy(ImVec2(0, 4.0f * s));
        ui::section_caption("Out");
    }

    // Plays until.
    const std::vector<int> later = later_go_indices(list, i);
    // The code indexes this very list of later GOs, which is why both are worked out once and
    // shared by the menu below.
    const int c = plays_until_index(list, i, end, later);
    const std::string preview = layer_end_when_text(list, i, end);
    ui::section_caption("Plays until");
    ImGui::SetNextItemWidth(width);
    const bool plays_open = ImGui::BeginCombo("##plays_until", preview.c_str());
    // Placed before the menu's contents are drawn, while the combo is still the last item.
    ui::place_last_item(layer_id + "/plays_until");
    if (plays_open) {
        // Each entry pairs the text shown with the end it stores and the label of its edit.
        struct Entry {
            std::string text;
            LayerEnd end;
            const char* label;
            bool current;
        };
        std::vector<Entry> entries;
        entries.push_back({next_go_text, LayerEnd{}, "Plays until the next GO", c == 0});
        // Entry n of later is marked for code n + 1, the numbering of plays_until_index.
        for (std::size_t n = 0; n < later.size(); ++n)
            entries.push_back({go_label(list, later[n]) + " is taken", end_at_cue_start(list, later[n]),
                               "Plays until a later GO", c == static_cast<int>(n) + 1});
        LayerEnd stop;
        stop.kind = end_until_stopped;
        entries.push_back({"Stop", stop, "Plays until Stop", c == -2});
        for (std::size_t n = 0; n < entries.size(); ++n) {
            const Entry& e = entries[n];
            // The position serves as the id because texts can repeat: two cues without a number
            // both read "an unnumbered GO is taken".
            ImGui::PushID(static_cast<int>(n));
            const bool chosen = ui::choice_with_detail(e.text, {}, e.current, "pu");
            ui::place_last_item(layer_id + "/plays_until/" + std::to_string(n));
            // Picking the marked entry changes nothing. When the code is -1 no entry is marked, so
            // any pick replaces the detailed end.
            if (chosen && !e.current) {
                Log::get().info("Cues", "Plays until " + e.text + " (a " + view.kind_word + " of " +
                                            cue_label_by_id(list, cue.id) + "): " + layer_end_text(list, i, e.end));
                edit(e.label, set_end(e.end));
            }
            ImGui::PopID();
        }
        // No entry is marked for such an end, so it is shown as a disabled line.
        if (c == -1) {
            ImGui::Separator();
            ImGui::BeginDisabled();
            ui::text("Now: " + preview + " (set under More ways to end)");
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    hover_tooltip("How long it plays. The next GO: it ends when the next GO is taken (or at its own end).\n"
                  "GO n is taken: it plays through every GO before that one and is listed as carried in by those "
                  "cues.\nStop: until Stop all, Fade out all, Panic, a fade-and-stop aimed at it, or Undo GO past its "
                  "cue.\nOn the Timeline's Edit view, the end of its bar.");

    // The release.
    if (view.fade_keys) {
        ui::section_caption(view.release_label);
        // An untyped release takes the crossfade of the GO that ends the layer: the named cue for
        // an end at a cue, otherwise the next GO. With no such GO, or a crossfade of 0, the text
        // says "at once".
        const int j = end.kind == end_at_cue ? list.index_of(end.cue) : next_go_index(list, i);
        const double xf = j >= 0 ? crossfade_in(list, j, show.crossfade) : 0.0;
        std::string default_text =
            "GO's crossfade (" + (j < 0 || xf <= 0 ? std::string("at once") : time_text(xf)) + ")";
        // The text is held to 63 bytes, and utf8_prefix chooses the cut so that a character of
        // several bytes is not split.
        if (default_text.size() > 63) default_text.resize(vh::utf8_prefix(default_text, 63));
        const double shown = view.fade_keys->out_typed ? view.fade_out : -1.0;
        double value = 0;
        if (ui::time_field_or_default((layer_id + "/fade_out").c_str(), shown, default_text, width, state, &value) &&
            in.on_release)
            in.on_release(value);
        ui::place_last_item(layer_id + "/fade_out");
        hover_tooltip("Its fade out: two keys on the Timeline, at the GO that ends it and this long after it. Nothing "
                      "dims before that GO.\nUntyped, the crossfade of the GO that ends it. Typing a time puts both "
                      "keys back at their places.");
        if (view.fade_keys->out_moved)
            ui::text_wrapped_colored(ui::pal::muted,
                                     "Its fade-out keys were moved on the Timeline; typing a time puts them back.");
        // A negative out_curve hides this choice even when the layer has curves for its fade in.
        if (view.curve_names && view.curve_count > 0 && view.out_curve >= 0) {
            ui::section_caption("Curve at the GO");
            int curve = std::clamp(view.out_curve, 0, view.curve_count - 1);
            if (ui::segmented((layer_id + "/out_curve").c_str(), view.curve_names, view.curve_count, &curve) &&
                curve != view.out_curve && in.on_out_curve)
                in.on_out_curve(curve);
            hover_tooltip("The curve of its fade out when a GO ends it. Equal power keeps the loudness even across a "
                          "crossfade;\nLinear and Ease are straighter. Its fade in's curve (In) also shapes its own "
                          "end.");
        }
    }

    ui::text_wrapped_colored(ui::pal::muted, layer_end_text(list, i, end));

    // More ways to end.
    const int w = check_layer_end(list, i, end);
    // A copy, since the edits below clear the layer's note; a missing note reads as empty.
    const std::string note = view.end_note ? *view.end_note : std::string();
    // Opens the tree by itself when it holds something the menu cannot show: an end without an
    // entry, or an end fade set at a cue. ImGuiCond_Once applies this a single time, so the user
    // can close it again.
    if (c == -1 || (end.kind == end_at_cue && end.fade >= 0)) ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    const bool more_open = ImGui::TreeNode("More ways to end");
    ui::place_last_item(layer_id + "/more");
    if (more_open) {
        static const char* const kinds[] = {"With its cue", "At a later cue", "Until stopped", "For the group"};
        // The group choice comes last, so leaving it out does not shift the positions of the other
        // three.
        const int kind_count = in_group ? 4 : 3;
        // The first three positions match the values of kind. A group end on a cue without a known
        // group shows its plain kind, because the fourth position is not offered there.
        const int current = end.group && in_group ? 3 : std::min<int>(end.kind, 2);
        ImGui::SetNextItemWidth(width);
        const bool kind_open = ImGui::BeginCombo("##kind", kinds[current]);
        ui::place_last_item(layer_id + "/kind");
        if (kind_open) {
            for (int k = 0; k < kind_count; ++k) {
                const bool chosen = ImGui::Selectable(kinds[k], k == current);
                ui::place_last_item(layer_id + "/kind/" + std::to_string(k));
                if (!chosen || k == current) continue;
                if (k == 0) {
                    // The cue and the seconds into it stay in the end, so a later switch back to
                    // "At a later cue" can find the old target again.
                    edit("End with its cue", [](LayerEnd& e, bool&, std::string& n) {
                        e.after.clear();
                        e.group = false;
                        e.kind = end_with_cue;
                        n.clear();
                    });
                } else if (k == 1) {
                    std::string target;
                    // The old target is kept if it still lies after this cue. With i = 2, a target
                    // at 5 stays, while one at 1 or one that is missing gives way to the next GO,
                    // or to the following cue if no GO comes.
                    const int at = list.index_of(end.cue);
                    if (at > i) {
                        target = end.cue;
                    } else {
                        target = next_go_cue_id(list, i);
                        if (target.empty()) {
                            const Cue* next = cue_at_index(list, i + 1);
                            if (next) target = next->id;
                        }
                    }
                    edit("Track to a later cue", [target](LayerEnd& e, bool&, std::string& n) {
                        e.after.clear();
                        e.group = false;
                        e.kind = end_at_cue;
                        e.cue = target;
                        n.clear();
                    });
                } else if (k == 2) {
                    edit("Play until stopped", [](LayerEnd& e, bool&, std::string& n) {
                        e.after.clear();
                        e.group = false;
                        e.kind = end_until_stopped;
                        n.clear();
                    });
                } else {
                    // The kind and the cue are left as they are. The seconds go to 0 because a
                    // group end falls on the GO that leaves the group, not some time after it.
                    edit("Keep for the group", [](LayerEnd& e, bool&, std::string& n) {
                        e.group = true;
                        e.at = 0;
                        e.after.clear();
                        n.clear();
                    });
                }
            }
            ImGui::EndCombo();
        }
        if (ImGui::IsItemHovered()) {
            std::string tip =
                "With its cue: fades out at the next GO (or at the cue's own end).\nAt a later cue: keeps playing "
                "through every GO until that cue, or some seconds into it.\nUntil stopped: until Stop all, Fade out "
                "all, Panic, a fade-and-stop aimed at it, or Undo GO past its cue.";
            if (in_group)
                tip += "\nFor the group: keeps playing through every GO inside this cue's group and fades out on the GO "
                       "that leaves it.";
            ui::tooltip(tip);
        }

        const int end_index = list.index_of(end.cue);
        // An end at a cue means that a cue follows the group, and its GO ends the layer. With
        // another kind no cue is named, and the line says that the layer plays until stopped.
        if (end.group && in_group) {
            std::string line;
            if (end.kind == end_at_cue)
                line = "Keeps playing through every GO in \"" + group_name(list, cue.group) +
                       "\" and fades out on the GO that leaves it (" + cue_label(list, end_index) +
                       "), over that cue's crossfade.";
            else
                line = "Keeps playing through every GO in \"" + group_name(list, cue.group) +
                       "\"; the group ends the list, so until stopped.";
            if (line.size() > 219) line.resize(vh::utf8_prefix(line, 219));
            ui::text_wrapped_colored(ui::pal::muted, line);
        } else if (end.kind == end_at_cue) {
            ui::section_caption("Ends in");
            const Cue* end_cue = cue_at_index(list, end_index);
            // A target that was removed still gets a title, so the combo does not look empty.
            const std::string title = end_cue ? cue_title(*end_cue) : std::string("(a cue not in the list)");
            ImGui::SetNextItemWidth(width);
            if (ImGui::BeginCombo("##cue", title.c_str())) {
                // Starts behind this cue, so a target picked here comes later in the list. An
                // earlier target can still appear as the title, but not among the choices.
                for (int k = i + 1; k < static_cast<int>(list.cues.size()); ++k) {
                    const Cue& other = list.cues[static_cast<std::size_t>(k)];
                    ImGui::PushID(k);
                    const bool current = other.id == end.cue;
                    if (ui::choice_with_detail(cue_title(other), {}, current, "c") && !current) {
                        const std::string id = other.id;
                        edit("Track to a later cue", [id](LayerEnd& e, bool&, std::string& n) {
                            e.cue = id;
                            e.after.clear();
                            n.clear();
                        });
                    }
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            ui::section_caption("At (into that cue)   \u00B7   End fade");
            const float half = std::max(1.0f, (width - 8.0f * s) / 2.0f);
            double value = 0;
            const bool at_changed = ui::time_field("##at", end.at, "Its start", half, state, &value);
            ui::place_last_item(layer_id + "/at");
            // The function copies value, because the End fade field below writes to the same
            // variable.
            if (at_changed)
                edit("End time", [value](LayerEnd& e, bool&, std::string& n) {
                    e.at = value;
                    e.after.clear();
                    n.clear();
                });
            ImGui::SameLine(0, 8.0f * s);
            std::string fade_default;
            // At the start of the end cue the layer goes out with the change between two cues, so
            // the default is the crossfade out of the cue before it: for index 4 that of index 3.
            // Some seconds in, or without such a cue, the layer's own fade out applies.
            if (end.at <= 0 && end_index > 0)
                fade_default = "Crossfade (" + time_text(crossfade_out(list, end_index - 1, show.crossfade)) + ")";
            else
                fade_default = "Its own (" + time_text(view.own_fade_out) + ")";
            if (fade_default.size() > 47) fade_default.resize(vh::utf8_prefix(fade_default, 47));
            if (ui::time_field_or_default("##fade", end.fade, fade_default, half, state, &value))
                edit("End fade", [value](LayerEnd& e, bool&, std::string& n) {
                    e.fade = value;
                    n.clear();
                });
            // A negative length skips this test, as there is then no running time to compare with.
            if (w == end_state_at_later_cue && view.length >= 0) {
                const CueTimes times = cue_times(list);
                // Both indices are checked against the times as well, since they come from the
                // list and not from this vector.
                if (end_index >= 0 && i >= 0 && end_index < static_cast<int>(times.times.size()) &&
                    i < static_cast<int>(times.times.size())) {
                    // Both moments are on the same time line. If the end cue's content starts at
                    // 40 and the end is 5 seconds in, that is 45; a layer whose cue starts at 10,
                    // with a start of 2 and a length of 30, runs to 42, so the warning appears.
                    const double end_time = times.times[static_cast<std::size_t>(end_index)].content_start + end.at;
                    const double runs_to =
                        times.times[static_cast<std::size_t>(i)].content_start + view.start + view.length;
                    // The thousandth of a second keeps rounding from raising the warning when the
                    // two moments coincide.
                    if (end_time > runs_to + 0.001) {
                        std::string line = "May run out before " + cue_label(list, end_index) + ". Loop or Hold?";
                        if (line.size() > 159) line.resize(vh::utf8_prefix(line, 159));
                        ui::warning(line);
                        // Tells Hold whether Loop was drawn before it. Either callback may be
                        // missing, and Hold alone must not be pulled up beside the warning.
                        bool shown = false;
                        if (loop) {
                            if (ui::button("Loop")) loop();
                            ui::place_last_item(layer_id + "/run_out_loop");
                            shown = true;
                        }
                        if (hold) {
                            if (shown) ImGui::SameLine();
                            if (ui::button("Hold")) hold();
                            ui::place_last_item(layer_id + "/run_out_hold");
                        }
                    }
                }
            }
        }
        if (w == end_state_cue_missing) ui::warning("Its end cue is not in the list: it ends with its cue.");
        if (w == end_state_cue_not_later)
            ui::warning("Its end cue (" + cue_label(list, end_index) +
                        ") is not after this one: it ends with its cue until that is fixed.");
        if (!note.empty()) ui::warning(note);
        // Belongs to the open branch alone, because TreeNode pushes only when it returns true.
        ImGui::TreePop();
    } else {
        // With the tree closed, a missing end cue and the note are still shown, so they do not
        // depend on the user opening it.
        if (w == end_state_cue_missing) ui::warning("Its end cue is not in the list: it ends with its cue.");
        if (!note.empty()) ui::warning(note);
    }

    // Called inside the pushed id, which keeps its "##replace" combo distinct for each layer.
    draw_when_it_starts(view, width, edit);
    ImGui::PopID();
}

// Uses the same EndEdit as the end, but changes just the replace flag and clears the note. Layers
// that cannot replace others get no control.
void draw_when_it_starts(const LayerEndView& view, float width, const EndEdit& edit) {
    if (!view.can_replace) return;
    static const char* const entries[] = {"Add on top", "Replace"};
    ui::section_caption("When it starts");
    ImGui::SetNextItemWidth(width);
    const int current = view.replace ? 1 : 0;
    const bool open = ImGui::BeginCombo("##replace", entries[current]);
    if (open) {
        for (int k = 0; k < 2; ++k) {
            // The position stands for the flag, 0 for adding and 1 for replacing, and the entry's
            // text doubles as the label of the edit.
            if (ImGui::Selectable(entries[k], k == current) && k != current) {
                const bool replace = k == 1;
                edit(entries[k], [replace](LayerEnd&, bool& r, std::string& n) {
                    r = replace;
                    n.clear();
                });
            }
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ui::tooltip(view.is_video ? "Replace: once fully faded in, it ends the tracked videos of earlier cues under it "
                                    "on its outputs, each with its own fade out."
                                  : "Replace: once fully faded in, it ends the tracked sounds of earlier cues on its "
                                    "sound outputs, each with its own fade out.");
}

}  // namespace vh
