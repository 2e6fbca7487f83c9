/*
 * Draws the card of one sound in a cue as folding sections for its file, level, timing, loop with
 * vamps, and outputs. The card is rebuilt on each call from the const cue and sound plus the
 * controller's live status, and changes go back through the controller by cue id and sound id.
 * What has to last between frames, such as open folds and half-typed times, lives in the section
 * object and not in the sound. In most time fields a stored 0 means "not set" and is shown as a
 * fallback word. The small text and range helpers are shared with the output rows, so both must
 * agree on counting outputs from 0.
 */
#include "ui/cues/sound_section.h"

#include "app/cue_texts.h"
#include "app/paths.h"
#include "controller/show_controller.h"
#include "show/cue.h"
#include "show/cue_wording.h"
#include "show/layer_values.h"
#include "show/lengths.h"
#include "show/show.h"
#include "ui/cues/cue_list_cells.h"
#include "ui/cues/fade_section.h"
#include "ui/cues/inspector_layer_end.h"
#include "ui/cues/inspector_rows.h"
#include "ui/cues/layer_card.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/fonts.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace vh {

namespace {

// Both ids must match. The result is null when the sound has no entry, so test it before use, and
// it points into the controller's status list, so it must not be kept past changes to that list.
const VoiceStatus* sound_status_of(const ShowController& c, const Cue& cue, const Sound& sound) {
    for (const VoiceStatus& v : c.status.sound_layers)
        if (v.cue_id == cue.id && v.layer_id == sound.id) return &v;
    return nullptr;
}

// The cast to unsigned char is needed because tolower is undefined for negative char values, which
// bytes beyond ASCII can be.
std::string sound_card_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// The own length the end rows check against: its typed length, else what it plays when it
// plays once without vamps; -1 while open.
double sound_own_length(const Sound& s) {
    // A typed length wins even over a loop. Without one, a file that plays 30 s once gives 30,
    // while the same file looped, or with a vamp that plays, gives -1.
    if (s.length > 0) return s.length;
    const double p = play_length(s);
    if (!s.loop && vamp_plays(s).empty() && p > 0) return p;
    return -1;
}

// The position in this list is the number stored as the fade shape, so reordering would change
// what existing sounds show. The curve count given to the timing rows must match its size.
const char* const sound_curve_names[] = {"Equal power", "Linear", "Ease"};

}  // namespace

// The negated test also catches a NaN length, along with zero and negative ones.
std::string sound_facts_text(const Sound& sound) {
    if (!(sound.file_length > 0)) return "Length not known";
    return time_text(sound.file_length) + " \u00B7 " + std::to_string(sound.file_channels) +
           (sound.file_channels == 1 ? " channel" : " channels");
}

// A count of 0 means not known and is taken as stereo. The result stays within 1 to 8: 0 gives 2,
// 1 gives 1, 12 gives 8.
int route_channels(const Sound& sound) {
    return std::clamp(sound.file_channels > 0 ? sound.file_channels : 2, 1, 8);
}

// The route's index plus one is the number of entries needed to include it. With 2 device outputs
// and a route to index 5 the answer is max(2, 6) = 6, and it never passes 64.
int route_output_entries(int device_outputs, int to) {
    return std::min(64, std::max(std::max(device_outputs, 2), to + 1));
}

// Uses the same floor of two outputs as the entry count, so Out 1 and Out 2 are never marked. On a
// two-output device index 5 reads "Out 6 (not on this device)".
std::string route_output_text(int k, int device_outputs) {
    std::string text = "Out " + std::to_string(k + 1);
    if (k >= std::max(device_outputs, 2)) text += " (not on this device)";
    return text;
}

SoundSection::SoundSection(ShowController& controller) : controller_(controller) {}

// The sound's id scopes the widget ids, so equal labels on two cards stay apart. Keeping push and
// pop here lets draw_sound return early without unbalancing the ID stack.
void SoundSection::draw(const Cue& cue, const Sound& sound, int index) {
    ImGui::PushID(sound.id.c_str());
    draw_sound(cue, sound, index);
    ImGui::PopID();
}

// One text field for a time, where 0 is shown as the fallback text. All fields drawn through here
// share one state, keyed by sound id and field name: it holds the text being typed, the text of a
// field just left, and which field last failed to read. The sound is edited only when the field is
// left, not at each keystroke.
void SoundSection::time_field(const Cue& cue, const Sound& sound, const std::string& name, const std::string& label,
                              double value, const std::string& fallback, float width, void (*setter)(Sound&, double)) {
    ui::InheritTimeState& state = own_times;
    const std::string id = sound.id + "/" + name;
    ui::section_caption(label);
    char buffer[sizeof state.text];
    ImGui::PushID(name.c_str());
    // Drops a stale typing mark before the buffer is filled, so the stored value shows again. The
    // ID is computed inside the pushed scope and so equals that of the input drawn below.
    if (state.editing == id && !ui::typed_into(ImGui::GetID("##t"))) state.editing.clear();
    const bool editing = state.editing == id;
    ui::fill_buffer(buffer, sizeof buffer,
                    editing ? std::string_view(state.text) : value > 0 ? time_text(value) : fallback);
    ImGui::SetNextItemWidth(width);
    ImGui::InputText("##t", buffer, sizeof buffer, ImGuiInputTextFlags_AutoSelectAll);
    ui::place_last_item("sound/" + name);
    const bool deactivated = ImGui::IsItemDeactivated();
    if (ImGui::IsItemActive()) {
        // Clicking straight into another field of the card: keep this one's text to read.
        if (!state.editing.empty() && state.editing != id) {
            state.left = state.editing;
            ui::fill_buffer(state.left_text, sizeof state.left_text, state.text);
        }
        // The buffer is a local and is lost on return, so the text is copied into the shared state
        // on every active frame; that copy is what gets read when the field is left.
        state.editing = id;
        ui::fill_buffer(state.text, sizeof state.text, buffer);
    } else if (state.editing == id && ui::left_with_escape()) {
        state.editing.clear();  // Esc takes the typing back
    } else if (deactivated && (state.editing == id || state.left == id)) {
        // If the field clicked next is drawn earlier in the frame, it has already taken the typing
        // mark and saved this field's text as the left one. Accepting either id keeps that typing
        // from being lost.
        std::string typed;
        if (state.editing == id) {
            if (!ui::field_comes_back()) state.editing.clear();
            typed = state.text;
        } else {
            state.left.clear();
            typed = state.left_text;
        }
        std::optional<double> result;
        // Empty text or the fallback in any letter case means 0, so "end" in the out point clears
        // it. This also lets a field that shows its fallback be entered and left untouched without
        // a complaint or an edit.
        if (typed.empty() || sound_card_lower(typed) == sound_card_lower(fallback))
            result = 0.0;
        else
            result = parse_time_text(typed);
        // A time equal to the stored one makes no edit, so merely passing through a field adds
        // nothing to the history.
        if (result) {
            if (state.failed == id) state.failed.clear();
            if (*result != value)
                controller_.edit_sound(cue.id, sound.id, label, [setter, v = *result](Sound& s) { setter(s, v); });
        } else {
            // An unreadable time leaves the sound as it was. The hint below stays until this field
            // reads a good time or another field fails and takes over the mark.
            state.failed = id;
        }
    }
    ImGui::PopID();
    if (state.failed == id) ui::text_wrapped_colored(ui::pal::accent, "Type a time like 2, 1:30 or 0:12.5.");
}

// Draws the sections from top to bottom. Problems are also put in the section headings, by text or
// accent colour, so that they can be seen while a section is folded. Live status is looked up once
// and may be null.
void SoundSection::draw_sound(const Cue& cue, const Sound& sound, int index) {
    const float s = ui::ui_scale();
    LayerCard card;
    const float w = card.width();
    const float content = w - 72 * s;
    // Two halves and the 10-unit gap fill the content width: at scale 1 a card of 400 gives 328 of
    // content and halves of 159.
    const float half = (content - 10 * s) / 2;
    const std::string& cue_id = cue.id;
    const std::string& id = sound.id;
    auto edit = [&](const std::string& label, std::function<void(Sound&)> change) {
        controller_.edit_sound(cue_id, id, label, change);
    };

    std::string new_name;
    if (card.header(index, sound.file, sound.name, layer_shown_name(sound), id, w - 66 * s, &new_name))
        edit("Rename sound", [new_name](Sound& x) { x.name = new_name; });
    ImGui::SameLine();
    if (card.remove_button("sound/remove", false)) {
        // The removal may be confirmed after this frame. The ids are references here, but
        // capturing them by value copies the strings, so the callback does not depend on the cue
        // or sound drawn now.
        ShowController* c = &controller_;
        card.ask_remove(controller_, cue, "sound", sound.name, sound.file,
                        [c, cue_id, id] { c->remove_sound(cue_id, id); });
        return;
    }

    const VoiceStatus* status = sound_status_of(controller_, cue, sound);

    // Media.
    {
        const std::string facts = sound_facts_text(sound);
        // Missing covers two cases told apart by the path: no file was ever chosen, or the chosen
        // one cannot be found. Only the second has a path to show.
        const bool missing = controller_.layer_file_missing(id);
        const std::string summary = missing ? (sound.file.empty() ? "No file chosen" : "File not found") : facts;
        if (ui::begin_section("media", "Media", summary, &fold_open(folds, "media", true),
                              missing ? ui::pal::accent : 0)) {
            if (status) {
                if (status->state == 3)
                    ui::pill("Playing " + time_text(status->position) +
                                 (status->length > 0 ? " of " + time_text(status->length) : std::string()),
                             ui::pill_green, true);
                else if (status->state == 2)
                    ui::pill("Waiting for its start", ui::pill_orange, true);
                else if (status->state == 4)
                    ui::pill("Finished", ui::pill_faint, false);
                // Only these three states draw a pill. In any other state the last item would be
                // something else, and it would get the pill's name.
                if (status->state >= 2 && status->state <= 4) ui::place_last_item("sound/pill");
            }
            if (missing) {
                ui::text_wrapped_colored(ui::pal::accent, sound.file.empty()
                                                              ? "No file chosen."
                                                              : "File not found. The cue still runs, without this sound.");
                if (!sound.file.empty()) ui::text_wrapped_colored(ui::pal::muted, sound.file);
            } else {
                ui::text_wrapped_colored(ui::pal::muted, facts);
                const std::filesystem::path& folder = controller_.show_folder();
                if (!sound.file.empty() && !is_inside_folder(sound.file, folder)) {
                    // Copying needs a show folder to copy into. With none yet, the advice to save
                    // first takes the button's place.
                    if (!folder.empty()) {
                        ui::text_wrapped_colored(ui::pal::accent, "Outside the show folder: the show won't find it "
                                                                  "if copied to another machine.");
                        if (ui::button("Copy into show")) controller_.copy_sound_into_show(cue_id, id);
                        ui::place_last_item("sound/copy");
                        ImGui::SameLine();
                    } else {
                        ui::text_wrapped_colored(ui::pal::accent,
                                                 "Save the show, then copy this file into it so it travels with the show.");
                    }
                }
            }
            if (ui::button("Replace\u2026")) controller_.choose_sound_replacement(cue_id, id);
            ui::place_last_item("sound/replace");
            ui::end_section();
        }
    }

    // Level.
    {
        // This is the level at the playhead, not a plain field of the sound, so on a keyed sound
        // the slider can differ as the playhead moves.
        const double level = controller_.sound_level_at_playhead(cue_id, sound);
        const std::string summary = fade_level_text(level) + (sound.keys.empty() ? "" : " \u00B7 keyed");
        if (ui::begin_section("level", "Level", summary, &fold_open(folds, "level", true))) {
            ImGui::BeginGroup();
            float value = static_cast<float>(std::max(level, -60.0));
            const std::string shown = fade_level_text(level);
            ImGui::SetNextItemWidth(half);
            // The shown text is ours, never a format of the show's.
            std::string format = shown;
            // The slider reads this text as a printf format, so each '%' is doubled to print as
            // itself. Stepping on by 2 skips the pair just made; a smaller step would find the
            // second sign and never finish. "5%" becomes "5%%".
            for (std::size_t at = format.find('%'); at != std::string::npos; at = format.find('%', at + 2))
                format.insert(at, "%");
            // The key ties one sound's drag together as a single run of edits, until leaving the
            // slider stops the merging.
            if (ImGui::SliderFloat("##level", &value, -60.0f, 12.0f, format.c_str()))
                controller_.edit_sound_level(cue_id, id, fade_level_from_slider(value), "level:" + id);
            ui::place_last_item("sound/level");
            if (ui::left_after_edit()) controller_.stop_merging_edits();
            if (ImGui::IsItemHovered()) ui::tooltip("Drag, or Ctrl+click to type. Far left is silent.");
            ImGui::EndGroup();
            // A changed level that is not keyed yet comes first, because the key count below would
            // not tell the user that moving the playhead loses it.
            if (controller_.pending.sounds.count(id)) {
                ui::text_wrapped_colored(ui::pal::accent, "Level changed, not keyed yet: Set keyframe in the Timeline "
                                                          "keeps it (moving the playhead drops it).");
            } else if (!sound.keys.empty()) {
                // Keys are timed from the sound's start, not the cue's: with the playhead at 12 s
                // and a start of 5 s, the key looked for is at 7 s.
                const double t = controller_.playhead_in(cue_id) - sound.start;
                const std::size_t n = sound.keys.size();
                ui::text_wrapped_colored(ui::pal::dim,
                                         "Level keyframed (" + std::to_string(n) + " key" + (n == 1 ? "" : "s") + ")" +
                                             (find_sound_key(sound.keys, t) >= 0 ? ", at a key" : ", shown at the playhead") +
                                             ".");
            }
            ui::end_section();
        }
    }

    // Timing and fades.
    {
        const CueList& list = controller_.history.show().main_list();
        const int position = list.index_of(cue_id);
        const std::string summary =
            "starts " + time_text(sound.start) + " \u00B7 until " + layer_end_when_text(list, position, sound.end);
        if (ui::begin_section("timing", "Timing and fades", summary, &fold_open(folds, "timing", true))) {
            LayerEndView view;
            view.is_video = false;
            // This is -1 when the sound has no length of its own to check against, as with a loop
            // that has no typed length.
            view.length = sound_own_length(sound);
            view.curve = sound.fade_shape;
            view.curve_names = sound_curve_names;
            view.curve_count = 3;
            view.out_curve = sound.fade_out_shape;
            view.kind_word = "sound";
            LayerInEdit in;
            // The index counts into the curve names above, so it fits the byte it is stored in.
            in.on_curve = [&](int k) {
                edit("Fade shape", [k](Sound& x) { x.fade_shape = static_cast<std::uint8_t>(k); });
            };
            in.on_out_curve = [&](int k) {
                edit("Fade out curve", [k](Sound& x) { x.fade_out_shape = static_cast<std::uint8_t>(k); });
            };
            draw_layer_timing<Sound>(controller_, cue, sound, view, in, "Sound", content, times, edit,
                                     [&] { edit("Loop", [](Sound& x) { x.loop = true; }); }, {});
            draw_fade_out_all<Sound>(controller_, cue, sound, "Sound fade out time", nullptr, half, times, edit);

            side_by_side(
                [&] {
                    // The setters are passed as plain function pointers, so these lambdas cannot
                    // capture anything; the new value arrives as their argument.
                    time_field(cue, sound, "in", "In point", sound.in, "0:00", half, [](Sound& x, double v) { x.in = v; });
                },
                [&] {
                    time_field(cue, sound, "out", "Out point", sound.out, "End", half,
                               [](Sound& x, double v) { x.out = v; });
                });
            // An out point of 0 means the end of the file and is left alone. A set one must be
            // strictly later: in 10 with out 8 warns, and so does out 10.
            if (sound.out > 0 && !(sound.out > sound.in)) {
                ui::text_wrapped_colored(ui::pal::accent, "The out point is not after the in point, so nothing of "
                                                          "it plays: the sound ends as soon as it starts.");
                ui::place_last_item("sound/out_before_in");
            }
            const double plays = play_length(sound);
            // The fallback for a sound that plays once shows its computed length, and leaving that
            // text as it is keeps 0, so the length goes on following the file and its in and out
            // points.
            time_field(cue, sound, "length", "Plays for", sound.length,
                       sound.loop ? "Until its end" : "Its own (" + time_text(plays) + ")", half,
                       [](Sound& x, double v) { x.length = std::max(v, 0.0); });
            if (ImGui::IsItemHovered())
                ui::tooltip("Seconds from its start; it fades out over its fade out to end there. Clear it for its "
                            "own length.");
            const double length = cue_length(cue);
            // Warns only when the cue's own length is what cuts the sound off, so loops, other end
            // rules and cues that run until stopped are left out. A start of 5 s plus 30 s of play
            // needs 35 s, so a 20 s cue warns; the 0.001 s slack ignores rounding.
            if (!cue.until_stopped && !sound.loop && sound.end.kind == end_with_cue && plays > 0 &&
                sound.start + plays > length + 0.001) {
                ui::text_wrapped_colored(ui::pal::accent, "The cue's typed length (" +
                                                              (length > 0 ? time_text(length) : std::string("instant")) +
                                                              ") ends this sound early (it needs " +
                                                              time_text(sound.start + plays) + ").");
                if (ui::button("Follow the files")) controller_.fit_length_to_sounds(cue_id);
                ui::place_last_item("sound/follow");
                if (ImGui::IsItemHovered()) ui::tooltip("Make the cue as long as its longest file again");
            }
            ui::end_section();
        }
    }

    // Loop and vamps.
    {
        // Vamps that can play are worked out apart from those stored. When fewer play than are
        // stored, the heading turns to the accent colour.
        const std::vector<Vamp> plays = vamp_plays(sound);
        const std::string base = sound.loop ? "loops" : "plays once";
        const std::string vs = vamps_summary(sound.vamps, plays);
        std::string summary = vs.empty() ? base : vs + " \u00B7 " + base;
        if (sound.loop && sound.loop_crossfade > 0) summary += " \u00B7 crossfade " + time_text(sound.loop_crossfade);
        if (ui::begin_section("loop", "Loop and vamps", summary, &fold_open(folds, "loop", false),
                              plays.size() < sound.vamps.size() ? ui::pal::accent : 0)) {
            // The checkbox writes to its variable, so it gets a copy; the sound itself changes
            // only through the edit.
            bool loop = sound.loop;
            if (ImGui::Checkbox("Loop between in and out", &loop)) edit("Loop", [loop](Sound& x) { x.loop = loop; });
            ui::place_last_item("sound/loop");
            if (sound.loop) {
                side_by_side(
                    [&] {
                        // A typed crossfade is cut to the longest allowed when stored. Whether it
                        // also fits this loop is checked below, without changing the stored value.
                        time_field(cue, sound, "loop_xf", "Loop crossfade (whole file)", sound.loop_crossfade, "None",
                                   half, [](Sound& x, double v) { x.loop_crossfade = std::min(v, longest_crossfade); });
                    },
                    [&] {
                        // The blank caption takes up the same height as the caption on the left,
                        // so the word lines up with the time field.
                        ui::section_caption(" ");
                        ImGui::AlignTextToFramePadding();
                        ui::text_coloured(ui::pal::muted, sound.loop_crossfade > 0 ? "Equal power" : "A cut");
                    });
                // The stored crossfade can be longer than the loop allows. The note compares it
                // with the one in force, so 8 s typed with 5 s in force names the 5 s; the tiny
                // margin stops rounding from raising it.
                const double in_force = loop_crossfade(sound);
                if (sound.loop_crossfade > 0 && play_length(sound) > 0 && sound.loop_crossfade > in_force + 1e-9)
                    ui::text_wrapped_colored(ui::pal::accent,
                                             "Longer than half the loop: it plays as " + time_text(in_force) + ".");
            }
            ui::section_caption("Vamps");
            ui::vamp_table(id, sound.vamps, plays, sound.in, media_span(sound), vamps,
                           [&](const std::string& label, const std::function<void(std::vector<Vamp>&)>& change) {
                               // Sorting happens inside the same edit as the change, so the stored
                               // list is left in order each time. A row's index may therefore
                               // differ after an edit.
                               edit(label, [change](Sound& x) {
                                   change(x.vamps);
                                   sort_vamps(x.vamps);
                               });
                           });
            if (!sound.vamps.empty())
                ui::text_wrapped_colored(ui::pal::muted,
                                         "TIMES: how many passes; tick DEVAMP to repeat until devamped instead. Devamp "
                                         "lets the vamp playing now finish its pass and go on to the next.");
            // Shown only while the sound is playing. The order matters: a sound past its vamps is
            // tested first, then one already devamped, so the button appears only while a vamp is
            // still going round.
            if (status && status->vamp.has_vamps && status->state == 3) {
                const VampStatus& v = status->vamp;
                if (v.past_vamps) {
                    ui::pill("Past its vamps: playing on to the out point", ui::pill_green, true);
                } else if (v.devamp_pending) {
                    ui::pill("Devamped: vamp " + std::to_string(v.vamp_index + 1) + " goes on at its next end",
                             ui::pill_green, true);
                } else {
                    ui::pill("Vamp " + std::to_string(v.vamp_index + 1) + " of " + std::to_string(v.vamp_count) +
                                 " \u00B7 " + std::to_string(v.passes) + " time" + (v.passes == 1 ? "" : "s") +
                                 " round",
                             ui::pill_orange, true);
                    ui::place_last_item("sound/vamp_pill");
                    ImGui::SameLine();
                    // Passing the sound's id limits the devamp to this sound.
                    if (ui::button("Devamp this sound", ui::button_primary)) controller_.devamp(cue_id, "Inspector", id);
                    ui::place_last_item("sound/devamp");
                    if (ImGui::IsItemHovered())
                        ui::tooltip("Only this sound goes on from the vamp it is playing; the cue's other vamps keep "
                                    "vamping");
                }
            }
            // The note is for a loop bound by the cue's length. It is held back when the cue has a
            // vamp that waits for a devamp and its length follows the files.
            if (sound.loop && sound.end.kind == end_with_cue && !cue.until_stopped &&
                !(has_vamp_until_devamp(cue) && cue.length_follows_files))
                ui::text_wrapped_colored(ui::pal::muted, "The loop stops when the cue's length ends. Let it play on "
                                                         "into the next cue, or set the cue to run until stopped.");
            ui::end_section();
        }
    }

    // Outputs.
    {
        // No routes reads as "default", matching how the rows treat an empty list.
        const std::size_t n = sound.routes.size();
        const std::string summary = n == 0 ? "default" : std::to_string(n) + (n == 1 ? " route" : " routes");
        if (ui::begin_section("outputs", "Outputs", summary, &fold_open(folds, "outputs", false))) {
            draw_routes(cue, sound);
            ui::end_section();
        }
    }

    card.end(ui::rgba(0xFFFFFF, 0x08));
}

}  // namespace vh
