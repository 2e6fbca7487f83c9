// The per-cue editor's layer commands: the bar menu, its small popups and the operations they
// run (filling the cue, filling to media length, reordering, vamps, fades, renaming, key curves).
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cue_texts.h"
#include "app/log.h"
#include "app/paths.h"
#include "controller/show_controller.h"
#include "show/cue_times.h"
#include "show/lengths.h"
#include "ui/cues/cue_list_cells.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/timeline/cue_frame.h"
#include "ui/timeline/key_editor.h"
#include "ui/timeline/timeline_panel.h"

namespace vh {

namespace {

// Finds a layer by a linear search and gives null when no id matches. The pointer leads into the
// cue's own vector, so it must not be used after an edit; look the layer up again instead.
template <typename T>
const T* layer_by_id(const std::vector<T>& items, const std::string& id) {
    for (const T& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

// Gets the cue's position from the list facts and then indexes the main list with it, so the two
// must describe the same show. Returns null for an unknown id. Like layer_by_id, the result is
// good only until the next edit.
const Cue* find_cue(const ShowController& controller, const std::string& cue_id) {
    const CueList& list = controller.history.show().main_list();
    const int i = controller.list_facts.facts().index_of(cue_id);
    return i < 0 ? nullptr : &list.cues[static_cast<size_t>(i)];
}

// The time a layer plays: its set length when that is above zero, otherwise the length worked out
// from its media settings. A length of 0 therefore means "not set", which is why the fill commands
// write 0 to clear it.
double own_length(const Video& v) { return v.length > 0 ? v.length : cue_length(v); }
double own_length(const Sound& a) { return a.length > 0 ? a.length : play_length(a); }
// True unless the layer simply ends with the cue and names no group. fill_to asks this before it
// sets a length.
bool has_end_rule(const LayerEnd& end) { return end.kind != end_with_cue || end.group; }

// Text fields of the popups take the keyboard once when they open.
bool popup_field(const char* id, char* buffer, size_t size, float width, bool& focus) {
    // The focus request goes to the next widget, so it has to come before InputText. The flag is
    // cleared at once, as a request in every frame would keep taking the keyboard back.
    if (focus) {
        ImGui::SetKeyboardFocusHere();
        focus = false;
    }
    ImGui::SetNextItemWidth(width);
    // With these flags the call returns true on Enter, not on each typed character, and the old
    // text is selected so that typing replaces it.
    return ImGui::InputText(id, buffer, size, ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
}

}  // namespace

// Works out what the bar menu can do at menu_time: the vamp it would add, whether that is allowed,
// the latest allowed time, and which existing vamp lies there. Times on the cue's clock become
// media time by taking off the start and multiplying by speed; the way back divides by speed and
// adds the start. The video wins if both layers are given, and with neither the default choice
// comes back.
TimelinePanel::VampChoice TimelinePanel::vamp_here(const Video* V, const Sound* A, double menu_time) {
    VampChoice choice;
    if (V == nullptr && A == nullptr) return choice;
    const double in = V != nullptr ? V->in : A->in;
    const double start = V != nullptr ? V->start : A->start;
    // The floor of 0.1 keeps the divisions by speed below away from zero.
    const double speed = V != nullptr ? std::max(V->speed, 0.1) : 1.0;
    const std::vector<Vamp> plays = V != nullptr ? vamp_plays(*V) : vamp_plays(*A);
    const double span = V != nullptr ? media_span(*V) : media_span(*A);
    const std::vector<Vamp>& vamps = V != nullptr ? V->vamps : A->vamps;
    const std::vector<VampSpan> spans = vamp_spans(plays, in);
    // A click before the layer's start counts as its very beginning, since elapsed time is held at
    // zero or above.
    const double M = media_time_at(spans, in, std::max((menu_time - start) * speed, 0.0));
    // Repeats make the layer play longer than its media. Their extra time is summed here so that
    // the limit covers it: a 10 s span with 4 s of repeats at speed 2, starting at 1 s, gives (4 +
    // 10) / 2 + 1 = 8 s.
    double added = 0.0;
    for (const VampSpan& sp : spans) added += sp.end_at - sp.loop_at;
    choice.limit = (added + span) / speed + start;
    // With no known span there is no end to compare with, so any time is allowed.
    choice.allowed = !(span > 0) || menu_time <= choice.limit + 1e-6;
    double end = span > 0 ? in + span : M + 4;
    // The nearest vamp that starts after M pulls the end in, so a new vamp normally stops where
    // the next begins.
    for (const Vamp& other : vamps)
        if (other.from > M && other.from < end) end = other.from;
    double to = std::min(end, M + 4);
    // A vamp lasts at least 0.05 s, even when the click is right at the end of the media.
    if (to - M < 0.05) to = M + 0.05;
    choice.vamp = Vamp{M, to, 2, 0.0};
    for (const VampSpan& sp : spans) {
        const Vamp& play = plays[static_cast<size_t>(sp.index)];
        // Only the first pass of a vamp counts as being on it: its start on the cue's clock plus
        // one run from its from to its to.
        if (sp.start_at / speed + start <= menu_time &&
            menu_time <= (sp.start_at + std::max(play.to - play.from, 0.0)) / speed + start) {
            for (size_t k = 0; k < vamps.size(); ++k)
                if (vamps[k] == play) choice.delete_index = static_cast<int>(k);
            break;
        }
    }
    return choice;
}

// Picks the length to fill to, then hands over to fill_to, or asks the user when there is nothing
// to measure against.
void TimelinePanel::fill_cue(const std::string& cue_id, const std::string& layer_id) {
    const Cue* cue = find_cue(controller, cue_id);
    if (cue == nullptr) return;
    double target = 0.0;
    if (cue->length_follows_files) {
        for (const Video& v : cue->videos)
            if (v.id != layer_id) target = std::max(target, v.start + own_length(v));
        for (const Sound& a : cue->sounds)
            if (a.id != layer_id) target = std::max(target, a.start + own_length(a));
    } else {
        target = cue->duration;
    }
    if (target > 0.05) {
        fill_to(cue_id, layer_id, target);
        return;
    }
    // Nothing else gives the cue a length, so the popup proposes this layer's present end, or 30 s
    // if it has none worth using.
    double c = 0.0;
    if (const Video* v = layer_by_id(cue->videos, layer_id)) c = v->start + own_length(*v);
    else if (const Sound* a = layer_by_id(cue->sounds, layer_id)) c = a->start + own_length(*a);
    fill_layer_id = layer_id;
    // draw_fill_popup picks up this flag, opens the popup and later calls fill_to with the typed
    // length.
    fill_ask = true;
    ui::fill_buffer(fill_text, sizeof fill_text, time_text(c > 0.05 ? c : 30.0));
}

// Moves the layer to the cue's start and makes it last the given seconds. Looping is switched on
// when the media is shorter but never switched off: a 20 s clip in a 60 s cue loops, while a 90 s
// clip keeps its setting. The negated test turns away NaN as well as zero and negative lengths.
void TimelinePanel::fill_to(const std::string& cue_id, const std::string& layer_id, double seconds) {
    const Cue* cue = find_cue(controller, cue_id);
    if (cue == nullptr || !(seconds > 0)) return;
    if (const Video* v = layer_by_id(cue->videos, layer_id)) {
        // Read for the log before the edit, because v may point into a replaced cue afterwards.
        // The lambda works the same comparison out again from the video it is given.
        const bool loops = seconds > cue_length(*v) + 1e-6 && !is_still(*v);
        const std::string name = layer_shown_name(*v);
        controller.edit_video(cue_id, layer_id, "Fill the cue", [seconds](Video& video) {
            video.start = 0;
            // Only a video set to stop is switched to looping; other end behaviours stay as
            // chosen, and a still needs no loop.
            if (seconds > cue_length(video) + 1e-6 && video.at_end == at_end_stop && !is_still(video))
                video.at_end = at_end_loop;
            // A layer with an end rule of its own gets no fixed length, so the rule stays in
            // charge of when it ends.
            video.length = has_end_rule(video.end) ? 0.0 : seconds;
        });
        Log::get().info("Timeline", "Fill the cue: " + name + " plays the cue's " + time_text(seconds) +
                                        (loops ? ", looping." : "."));
    }
    if (const Sound* a = layer_by_id(cue->sounds, layer_id)) {
        const bool loops = seconds > play_length(*a) + 1e-6;
        const std::string name = layer_shown_name(*a);
        controller.edit_sound(cue_id, layer_id, "Fill the cue", [seconds](Sound& sound) {
            sound.start = 0;
            // A sound has a plain loop switch in place of a video's at_end.
            if (seconds > play_length(sound) + 1e-6) sound.loop = true;
            sound.length = has_end_rule(sound.end) ? 0.0 : seconds;
        });
        Log::get().info("Timeline", "Fill the cue: " + name + " plays the cue's " + time_text(seconds) +
                                        (loops ? ", looping." : "."));
    }
}

// Clears the trims, the set length and looping so that the file plays once in full. Unlike fill_to
// it leaves the layer's start where it is.
void TimelinePanel::fill_media(const std::string& cue_id, const std::string& layer_id) {
    const Cue* cue = find_cue(controller, cue_id);
    if (cue == nullptr) return;
    if (layer_by_id(cue->videos, layer_id) != nullptr) {
        controller.edit_video(cue_id, layer_id, "Fill to media length", [](Video& v) {
            v.in = 0;
            v.out = 0;
            v.length = 0;
            v.at_end = at_end_stop;
        });
        return;
    }
    controller.edit_sound(cue_id, layer_id, "Fill to media length", [](Sound& a) {
        a.in = 0;
        a.out = 0;
        a.length = 0;
        a.loop = false;
    });
}

// Moves one video within the cue's list, whose order is the stacking order: a higher index is
// nearer the front.
void TimelinePanel::restack(const std::string& cue_id, int from, int to) {
    controller.edit_cue(cue_id, from < to ? "Bring video forward" : "Send video backward", [from, to](Cue& cue) {
        const int n = static_cast<int>(cue.videos.size());
        // Checked inside the edit, against the cue actually being changed, so indices that no
        // longer fit do nothing.
        if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
        Video moved = std::move(cue.videos[static_cast<size_t>(from)]);
        cue.videos.erase(cue.videos.begin() + from);
        // After the erase, index to is the final place in both directions. With A, B, C, moving 0
        // to 2 leaves B, C and inserts at 2, giving B, C, A. As to is below the old count, the
        // insert position is always valid.
        cue.videos.insert(cue.videos.begin() + to, std::move(moved));
    });
}

// Draws every popup of the panel in a fixed order. Code elsewhere only sets a flag or a name, and
// the popup is opened here or in its draw method, because ImGui ties a popup's id to the window
// and id stack it is opened from, and Begin must see the same one.
void TimelinePanel::draw_popups(Frame& f) {
    if (open_bar_menu_) {
        ImGui::OpenPopup("##barmenu");
        open_bar_menu_ = false;
    }
    if (!opening_popup_.empty()) {
        ImGui::OpenPopup(opening_popup_.c_str());
        opening_popup_.clear();
    }
    draw_bar_menu(f);
    // Any popup may have edited the show and left the frame's cue pointer stale, so the frame is
    // refreshed after each, and drawing stops for this frame if that fails.
    if (!refresh(f)) return;
    draw_vamp_times_popup(f);
    if (!refresh(f)) return;
    draw_fade_popup(f);
    if (!refresh(f)) return;
    draw_rename_popup(f);
    if (!refresh(f)) return;
    draw_fill_popup(f);
    if (!refresh(f)) return;
    draw_key_menu(f);
    if (!refresh(f)) return;
    draw_fade_key_menu(f);
    // Runs the queued edits once the key menus are done with the frame. The refresh has to follow,
    // since these edits can replace the cue too.
    run_deferred();
    if (!refresh(f)) return;
    draw_key_editor_popup(f);
    if (!refresh(f)) return;
    if (ImGui::BeginPopup("##lanemenu", ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
        draw_lane_menu(f.cue_id, lane_menu_layer);
        ImGui::EndPopup();
    }
}

// Runs the queued edits from a local list, so an edit that queues another does not disturb the
// loop; the new one waits for the next call.
void TimelinePanel::run_deferred() {
    // An edit may ask for more (none do today); each runs once.
    std::vector<std::function<void()>> edits = std::move(deferred_);
    deferred_.clear();
    for (const auto& edit : edits) edit();
}

void TimelinePanel::draw_key_editor_popup(Frame& f) {
    if (editor_open) {
        // Set only in the frame that opens the popup, just before it is begun, so the position
        // applies to this window and is not forced again later.
        ImGui::SetNextWindowPos(editor_pos);
        ImGui::OpenPopup("##keyeditor");
        editor_open = false;
    }
    if (!ImGui::BeginPopup("##keyeditor", ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The editor returns false when it wants to close. Closing has to happen between BeginPopup
    // and EndPopup.
    if (!draw_key_editor(controller, *f.cue, editor_layer, editor_value, editor_state, &placed)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Draws the menu of a clicked bar and runs the chosen item. Fades and renaming need a text field,
// so those items fill a buffer, note the layer and raise a flag for the popups drawn after this
// one.
void TimelinePanel::draw_bar_menu(Frame& f) {
    if (!ImGui::BeginPopup("##barmenu", ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) return;
    // Copies, and every layer looked up again after an item that edits: an edit replaces the
    // cue under earlier pointers.
    const std::string cue_id = f.cue_id;
    const std::string layer_id = menu_layer_id;
    if (ImGui::MenuItem("Fill the cue", "F")) fill_cue(cue_id, layer_id);
    if (ImGui::IsItemHovered())
        ui::tooltip("From the cue's start to its end: loops if it is shorter, plays for the cue's length if longer.\n"
                    "On the cue's only layer it asks how long.");
    if (ImGui::MenuItem("Fill to media length", "M")) fill_media(cue_id, layer_id);
    if (ImGui::IsItemHovered())
        ui::tooltip("Back to the whole file, once through: in and out points and its own length cleared.");
    ImGui::Separator();
    const Video* V = nullptr;
    const Sound* A = nullptr;
    if (const Cue* now = find_cue(controller, cue_id)) {
        V = layer_by_id(now->videos, layer_id);
        A = layer_by_id(now->sounds, layer_id);
    }
    // Vamps are offered for sounds and for moving videos that do not play back and forth, and only
    // when the menu was opened at a valid time.
    if (((V != nullptr && !is_still(*V) && V->at_end != at_end_ping_pong) || A != nullptr) && menu_time >= 0) {
        const VampChoice choice = vamp_here(V, A, menu_time);
        // Noted before the items below can edit, since V and A may no longer be used after that.
        const bool video = V != nullptr;
        const int vamp_count = static_cast<int>(video ? V->vamps.size() : A->vamps.size());
        if (choice.allowed) {
            if (ImGui::MenuItem("Vamp here", "V+drag")) {
                const Vamp vamp = choice.vamp;
                if (video)
                    controller.edit_video(cue_id, layer_id, "Vamp here", [vamp](Video& v) {
                        v.vamps.push_back(vamp);
                        // New vamps are appended and then sorted, so a vamp's index can change
                        // with every addition.
                        sort_vamps(v.vamps);
                    });
                else
                    controller.edit_sound(cue_id, layer_id, "Vamp here", [vamp](Sound& a) {
                        a.vamps.push_back(vamp);
                        sort_vamps(a.vamps);
                    });
                Log::get().info("Timeline", "Vamp here: " + time_text(vamp.from) + " to " + time_text(vamp.to) +
                                                ", twice (" + cue_label_by_id(controller.history.show().main_list(), cue_id) + ").");
            }
            if (ImGui::IsItemHovered())
                ui::tooltip("A vamp from here, 4 s (or up to the next vamp), played twice. Change it on the bar or in the Inspector.");
        } else {
            ImGui::BeginDisabled();
            ImGui::MenuItem("Vamp here (only before the file's end)");
            ImGui::EndDisabled();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ui::tooltip("A vamp is a part of the file. This is a later pass of its loop: right-click before " +
                            time_text(choice.limit) + ".");
        }
        // A vamp recorded for the click takes precedence over the one found by time.
        const int index = menu_vamp >= 0 ? menu_vamp : choice.delete_index;
        if (index >= 0 && index < vamp_count) {
            char label[48];
            std::snprintf(label, sizeof label, "Delete vamp %d", index + 1);
            ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::rgba(0xFF6B6B)));
            // The result is kept so that the text colour is popped before any edit runs, which
            // keeps push and pop paired.
            const bool chosen = ImGui::MenuItem(label);
            ImGui::PopStyleColor();
            if (chosen) {
                auto erase = [index](std::vector<Vamp>& list) {
                    // Checked again against the list being edited, because the index was taken
                    // from the cue as it stood when the menu was drawn.
                    if (index >= 0 && index < static_cast<int>(list.size())) list.erase(list.begin() + index);
                };
                if (video)
                    controller.edit_video(cue_id, layer_id, "Delete vamp", [erase](Video& v) { erase(v.vamps); });
                else
                    controller.edit_sound(cue_id, layer_id, "Delete vamp", [erase](Sound& a) { erase(a.vamps); });
            }
        }
        ImGui::Separator();
    }
    // Fades and name. The lookups are made again: an edit above may have replaced the cue.
    V = nullptr;
    A = nullptr;
    const Cue* now = find_cue(controller, cue_id);
    if (now != nullptr) {
        V = layer_by_id(now->videos, layer_id);
        A = layer_by_id(now->sounds, layer_id);
    }
    // A layer that is gone reads as having no fades.
    const double fade_in = V != nullptr ? V->fade_in : A != nullptr ? A->fade_in : 0.0;
    const double fade_out = V != nullptr ? V->fade_out : A != nullptr ? A->fade_out : 0.0;
    // Pass 0 is the fade in and pass 1 the fade out.
    for (int out = 0; out < 2; ++out) {
        const std::string label = std::string(out ? "Fade out (" : "Fade in (") + time_text(out ? fade_out : fade_in) + ")\u2026";
        if (ImGui::MenuItem(label.c_str())) {
            fade_layer_id = layer_id;
            fade_is_video = V != nullptr;
            fade_is_out = out;
            ui::fill_buffer(fade_text, sizeof fade_text, time_text(out ? fade_out : fade_in));
            focus_text = true;
            open_fade_popup_ = true;
        }
    }
    bool rename = false;
    if (ImGui::MenuItem("Rename\u2026")) {
        // Filled here while V and A are fresh; the popup itself is asked for after EndPopup.
        ui::fill_buffer(rename_text, sizeof rename_text, V != nullptr ? layer_shown_name(*V) : A != nullptr ? layer_shown_name(*A) : "");
        rename = true;
    }
    if (V != nullptr) {
        ImGui::Separator();
        lane_menu_value = 0;
        draw_lane_menu(cue_id, layer_id);
    }
    if (V != nullptr && now != nullptr && now->videos.size() >= 2) {
        const int n = static_cast<int>(now->videos.size());
        // V points into this same vector, so the difference of the pointers is the video's index.
        const int t = static_cast<int>(V - now->videos.data());
        ImGui::Separator();
        // The else chain stops at the chosen item, so at most one move runs and t is not used
        // after an edit. For the lowest of three videos, t is 0: the two forward items are enabled
        // and the two backward ones greyed out.
        if (ImGui::MenuItem("Bring to front", nullptr, false, t < n - 1)) restack(cue_id, t, n - 1);
        else if (ImGui::MenuItem("Bring forward", nullptr, false, t < n - 1)) restack(cue_id, t, t + 1);
        else if (ImGui::MenuItem("Send backward", nullptr, false, t > 0)) restack(cue_id, t, t - 1);
        else if (ImGui::MenuItem("Send to back", nullptr, false, t > 0)) restack(cue_id, t, 0);
    }
    ImGui::EndPopup();
    if (rename) {
        rename_layer_id = layer_id;
        focus_text = true;
        open_rename_popup_ = true;
    }
}

void TimelinePanel::draw_fade_popup(Frame& f) {
    if (open_fade_popup_) {
        ImGui::OpenPopup("##fadetype");
        open_fade_popup_ = false;
    }
    if (!ImGui::BeginPopup("##fadetype", ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) return;
    const float s = f.s;
    ui::text(fade_is_out ? "Fade out" : "Fade in");
    const bool enter = popup_field("##fade", fade_text, sizeof fade_text, 120 * s, focus_text);
    ImGui::SameLine();
    const bool set = ui::button("Set##fadeset");
    std::string lower = fade_text;
    // Lets "None" match "none". The cast matters because tolower is undefined for negative char
    // values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::optional<double> value;
    // Blank text or "none" means no fade. Text that cannot be read leaves value empty, which shows
    // the hint and keeps Set and Enter from doing anything.
    if (lower.find_first_not_of(" \t") == std::string::npos || lower == "none") value = 0.0;
    else value = parse_time_text(lower);
    if (value) ui::text_coloured(ui::faded(ImGui::GetColorU32(ImGuiCol_TextDisabled)), "Seconds, or 0:03. Empty: none.");
    else ui::text_coloured(ui::rgba(0xFFB03A), "A time like 2, 1.5 or 0:03");
    if ((set || enter) && value) {
        // A fade is held between 0 and 600 s, so a typed 900 becomes 600.
        const double seconds = std::clamp(*value, 0.0, 600.0);
        const bool out = fade_is_out != 0;
        const char* label = fade_is_video ? (out ? "Video fade out" : "Video fade in") : (out ? "Sound fade out" : "Sound fade in");
        // The conditional picks which field to assign, so one lambda serves both fades. Seconds
        // and direction are captured by value.
        if (fade_is_video)
            controller.edit_video(f.cue_id, fade_layer_id, label, [seconds, out](Video& v) { (out ? v.fade_out : v.fade_in) = seconds; });
        else
            controller.edit_sound(f.cue_id, fade_layer_id, label, [seconds, out](Sound& a) { (out ? a.fade_out : a.fade_in) = seconds; });
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void TimelinePanel::draw_rename_popup(Frame& f) {
    if (open_rename_popup_) {
        ImGui::OpenPopup("##renamelayer");
        open_rename_popup_ = false;
    }
    if (!ImGui::BeginPopup("##renamelayer", ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) return;
    ui::text("Layer name");
    const bool enter = popup_field("##rename", rename_text, sizeof rename_text, 220 * f.s, focus_text);
    ImGui::SameLine();
    if (ui::button("Set##renameset") || enter) {
        std::string name = rename_text;
        const Cue& cue = *f.cue;
        if (const Video* v = layer_by_id(cue.videos, rename_layer_id)) {
            // Typing the file's own name stores an empty name, so the layer goes on showing its
            // file's name if the file changes.
            if (name == file_name_of(v->file)) name.clear();
            controller.edit_video(f.cue_id, rename_layer_id, "Rename video", [name](Video& video) { video.name = name; });
        } else if (const Sound* a = layer_by_id(cue.sounds, rename_layer_id)) {
            if (name == file_name_of(a->file)) name.clear();
            controller.edit_sound(f.cue_id, rename_layer_id, "Rename sound", [name](Sound& sound) { sound.name = name; });
        }
        // Also closes when the layer was not found, in which case nothing is edited.
        ImGui::CloseCurrentPopup();
    }
    ui::text_coloured(ImGui::GetColorU32(ImGuiCol_TextDisabled), "Empty: its file's name.");
    if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void TimelinePanel::draw_fill_popup(Frame& f) {
    // Raised by fill_cue. The bar menu is drawn earlier in draw_popups, so a click there can open
    // this popup in the same frame.
    if (fill_ask) {
        fill_ask = false;
        focus_text = true;
        ImGui::OpenPopup("##filllength");
    }
    if (!ImGui::BeginPopup("##filllength", ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) return;
    const Cue& cue = *f.cue;
    // Shown if the layer has gone since the popup was asked for.
    std::string name = "this layer";
    if (const Video* v = layer_by_id(cue.videos, fill_layer_id)) name = layer_shown_name(*v);
    else if (const Sound* a = layer_by_id(cue.sounds, fill_layer_id)) name = layer_shown_name(*a);
    ui::text("Fill the cue with " + name + " for");
    const bool enter = popup_field("##filllen", fill_text, sizeof fill_text, 120 * f.s, focus_text);
    ImGui::SameLine();
    const bool fill = ui::button("Fill##fillgo");
    const std::optional<double> length = parse_time_text(fill_text);
    // The same floor of 0.05 s that fill_cue uses to decide whether a length is worth filling to.
    const bool valid = length && *length > 0.05;
    if (valid)
        ui::text_coloured(ImGui::GetColorU32(ImGuiCol_TextDisabled),
                          "Its length is the cue's, so the cue becomes this long.\nA clip shorter than this loops; a still stays up.");
    else
        ui::text_coloured(ui::rgba(0xFFB03A), "A time like 90, 1:30 or 0:45");
    if ((fill || enter) && valid) {
        // Longer entries are cut to 86400 s, which is 24 hours.
        fill_to(f.cue_id, fill_layer_id, std::min(*length, 86400.0));
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Offers the curve and delete actions for the clicked key. A key is named by its layer and time,
// not by an index, so adding or removing other keys does not shift it.
void TimelinePanel::draw_key_menu(Frame& f) {
    if (!ImGui::BeginPopup("##keymenu", ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) return;
    const std::string cue_id = f.cue_id;
    if (ImGui::MenuItem("Linear to the next key")) controller.set_keyframe_curve(cue_id, key_layer, key_time, curve_linear);
    if (ImGui::MenuItem("Ease to the next key")) controller.set_keyframe_curve(cue_id, key_layer, key_time, curve_ease);
    ImGui::Separator();
    if (ImGui::MenuItem("Delete key\u2026")) {
        // A nonzero key_value names one value of the key; zero stands for the key as a whole.
        const std::string what = std::string(key_value != 0 ? "this value's key" : "the key") + " at " + time_text(key_time) +
                                 " (from the layer's start) in " + cue_label(*f.list, f.index);
        ShowController* c = &controller;
        const std::string layer = key_layer;
        const double t = key_time;
        const int value = key_value;
        // The deletion is handed over as a callback, so it captures copies and the controller
        // pointer and nothing from the frame, which is only good while drawing.
        controller.ask_delete(what, [c, cue_id, layer, t, value] { c->delete_keyframe(cue_id, layer, t, value); }, true, {});
    }
    ImGui::EndPopup();
}

// Handles the single-letter shortcuts: F and M run the fill commands on the chosen layers, and U
// opens or closes lanes. They are ignored while another window has focus, while text is being
// typed and while Ctrl is held.
void TimelinePanel::editor_keys(Frame& f) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) || io.WantTextInput || io.KeyCtrl) return;
    // Only the panel's own windows: the child region sits inside the panel's window.
    const std::string cue_id = f.cue_id;
    // A copy, so edits made in the loops below cannot change the set being walked. It is empty
    // unless the playhead is on this cue.
    const std::set<std::string> chosen = controller.playhead_cue == cue_id ? controller.key_layers : std::set<std::string>{};
    if (ImGui::IsKeyPressed(GLFW_KEY_F, false))
        for (const std::string& id : chosen) fill_cue(cue_id, id);
    if (ImGui::IsKeyPressed(GLFW_KEY_M, false))
        for (const std::string& id : chosen) fill_media(cue_id, id);
    if (ImGui::IsKeyPressed(GLFW_KEY_U, false)) {
        // Looked up only now, after F and M may have replaced the cue.
        const Cue* cue = find_cue(controller, cue_id);
        if (cue == nullptr) return;
        std::vector<std::string> layers;
        for (const Video& v : cue->videos)
            if (chosen.count(v.id)) layers.push_back(v.id);
        for (const TavikItem& t : cue->taviks)
            if (chosen.count(t.id)) layers.push_back(t.id);
        // With no video or Tavik item chosen, U acts on every one that has keys; sounds are not
        // part of this.
        if (layers.empty()) {
            for (const Video& v : cue->videos)
                if (!v.keys.empty()) layers.push_back(v.id);
            for (const TavikItem& t : cue->taviks)
                if (!t.keys.empty()) layers.push_back(t.id);
        }
        if (layers.empty()) return;
        // Stays true only if every layer shows its lanes with no additions. Then U closes them;
        // otherwise it brings all of them to the plain open state first. With one layer open and
        // one closed, the first press opens both and the second closes both.
        bool all_plain_open = true;
        for (const std::string& id : layers)
            all_plain_open &= controller.lanes_open(cue_id, id) && !every_lane_layers.count(id) && !extra_lanes.count(id);
        if (all_plain_open) {
            set_layer_lanes_open(cue_id, layers, false, "U");
        } else {
            for (const std::string& id : layers) {
                // The additions are dropped before opening, so that just the keyed lanes show and
                // the next press finds the plain state and closes it.
                every_lane_layers.erase(id);
                extra_lanes.erase(id);
            }
            set_layer_lanes_open(cue_id, layers, true, "U (keyed lanes)");
        }
    }
}

}  // namespace vh
