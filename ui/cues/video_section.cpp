/*
 * Draws the card of one video layer in the cue inspector, from header and toggles through the
 * media, screen, timing and loop folds, and builds the short texts those folds show. Each frame
 * draw reads the cue and video afresh. A click is not written into them: it goes to the controller
 * as a labelled change on the cue and layer ids. Several folds compute their summary before
 * begin_section, so that it shows while they are closed, and call end_section only when they are
 * open. The playback copy options stand apart, as they belong to the whole cue.
 */
#include "ui/cues/video_section.h"

#include "app/cue_texts.h"
#include "app/folders.h"
#include "app/paths.h"
#include "controller/show_controller.h"
#include "media/image_decoder.h"
#include "output/output_host.h"
#include "show/cue.h"
#include "show/cue_wording.h"
#include "show/lengths.h"
#include "show/show.h"
#include "show/show_json.h"
#include "ui/cues/cue_list_cells.h"
#include "ui/cues/inspector_rows.h"
#include "ui/cues/layer_card.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "app/size_text.h"
#include "machine/cue_costing.h"
#include "media/library/media_services.h"
#include "media/library/media_states.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vh {

namespace {

// A stored speed of 0, below 0 or NaN counts as normal speed.
double video_speed_of(const Video& v) { return v.speed > 0 ? v.speed : 1.0; }

// With a start position of 0, rfind can only match at the beginning, so this is a "starts with"
// test. "HAP Q" and "Hap1" pass, "hap" does not.
bool is_hap_codec(const std::string& codec) { return codec.rfind("HAP", 0) == 0 || codec.rfind("Hap", 0) == 0; }

// Changes only an ASCII capital, so a text that begins with a UTF-8 character of several bytes
// stays whole.
std::string first_lower(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string first_upper(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string join_names(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The outputs of the host that show one of the screens, as a normalised list.
std::vector<std::int32_t> reached_outputs(const OutputHost& host, const std::vector<std::string>& screens) {
    // An output that shows two of the screens is added twice here, which is why the list is
    // normalised before it is returned.
    std::vector<std::int32_t> reached;
    for (const OutputHost::Output& o : host.outputs())
        for (const std::string& id : screens)
            if (o.shows_screen(id)) reached.push_back(o.number);
    return normalise_output_list(std::move(reached));
}

}  // namespace

// An empty list means every output: {} admits 5, {2, 3} admits 2 but not 5.
bool output_list_admits(const std::vector<std::int32_t>& outputs, std::int32_t number) {
    return outputs.empty() || std::find(outputs.begin(), outputs.end(), number) != outputs.end();
}

// Screens come first, with the outputs they reach after the arrow, then the outputs used straight
// after a plus. With no screens the video can only go straight to outputs, so on_outputs and
// reached are not looked at. Only the first letter of the outputs text changes, as it stands at
// the start of the line or inside it.
std::string shows_on_text(const std::vector<std::string>& held_screens, bool on_outputs,
                          const std::vector<std::int32_t>& outputs, const std::vector<std::int32_t>& reached) {
    if (held_screens.empty()) return first_upper(outputs_text(outputs));
    std::string text = join_names(held_screens) + " \u2192 " +
                       (reached.empty() ? std::string("no output yet") : first_lower(outputs_text(reached)));
    if (on_outputs) text += " + " + first_lower(outputs_text(outputs));
    return text;
}

std::string video_facts_text(const Video& video) {
    // A width below 1 marks a file whose facts are not known, so none of the others are printed.
    if (video.width < 1) return "Not read yet";
    char text[256];
    if (is_still(video)) {
        std::snprintf(text, sizeof text, "%dx%d \u00B7 %s still image", video.width, video.height,
                      video.codec.empty() ? "image" : video.codec.c_str());
        return text;
    }
    // The frame rate has three significant digits: 29.97 reads "30 fps", 12.5 stays "12.5 fps".
    std::snprintf(text, sizeof text, "%dx%d \u00B7 %s \u00B7 %.3g fps \u00B7 %s", video.width, video.height,
                  video.codec.empty() ? "unknown codec" : video.codec.c_str(), video.fps,
                  time_text(video.file_length).c_str());
    return text;
}

// Finds the largest screen or output the video plays on that has at least four times its pixels
// across or down. A 480x270 video counts on 1920x1080, since 4 times 480 is 1920; a 640x360 one
// does not, as 2560 and 1440 are both more than the target has. Gives none if the video's size is
// not known.
std::optional<BlockyTarget> blocky_target(const Video& video, const Stage& stage,
                                          const std::vector<OutputStatus>& outputs) {
    if (video.width <= 0 || video.height <= 0) return std::nullopt;
    std::optional<BlockyTarget> best;
    long long best_area = 0;
    auto consider = [&](const std::string& name, std::int64_t w, std::int64_t h, bool output) {
        if (w <= 0 || h <= 0) return;
        // Only a strictly larger area replaces the best one, so of equal sizes the first stays,
        // and screens are considered before outputs.
        if (w * h <= best_area) return;
        // One direction is enough: the target is passed over only when it falls short of four
        // times the video both across and down. The LL keeps the product in 64 bits.
        if (w < 4LL * video.width && h < 4LL * video.height) return;
        best_area = w * h;
        best = BlockyTarget{name, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), output};
    };
    for (const std::string& id : video.screens)
        if (const Screen* s = stage.find_screen(id)) consider(s->name, s->pixels_across, s->pixels_down, false);
    // Outputs matter only when the video goes to them straight; with screens alone, the screens'
    // own sizes decide.
    if (video.screens.empty() || video.on_outputs)
        for (const OutputStatus& o : outputs)
            if (output_list_admits(video.outputs, o.number))
                consider("Output " + std::to_string(o.number), o.width, o.height, true);
    return best;
}

VideoSection::VideoSection(ShowController& controller) : follow(controller), controller_(controller) {}

void VideoSection::draw(const Cue& cue, const Video& video, int index) {
    // Many widgets in the folds have fixed ids such as "##opacity", so the layer id keeps the
    // cards of two videos apart. The pop sits here and not in draw_video, which can return early.
    ImGui::PushID(video.id.c_str());
    draw_video(cue, video, index);
    ImGui::PopID();
}

// Draws the header, the toggles and the notices first, outside the part that a lock disables, and
// then the folds from top to bottom.
void VideoSection::draw_video(const Cue& cue, const Video& video, int index) {
    const float s = ui::ui_scale();
    LayerCard card;
    const float w = card.width();
    const float content = w - 72 * s;
    const std::string cue_id = cue.id;
    const std::string id = video.id;
    // Holds references to this call's locals, so it may only be used while draw_video runs. The
    // changes handed to it copy what they need.
    auto edit = [&](const std::string& label, std::function<void(Video&)> change) {
        controller_.edit_video(cue_id, id, label, change);
    };

    std::string new_name;
    if (card.header(index, video.file, video.name, layer_shown_name(video), id, w - 20 * s, &new_name))
        edit("Rename video", [new_name](Video& x) { x.name = new_name; });

    // One toggle button in both of its states. The undo labels name what a click does from that
    // state, so on_undo is "Unmute video" for a video that is muted now.
    struct Toggle {
        const char* on_label;
        const char* off_label;
        const char* on_undo;
        const char* off_undo;
        const char* tip;
        // A pointer to member lets one loop read and write whichever flag the row stands for.
        bool Video::*flag;
        const char* place;
    };
    const Toggle toggles[] = {
        {"Muted", "Mute", "Unmute video", "Mute video", "Muted: plays on, but is not drawn.", &Video::mute, "video/mute"},
        {"Soloed", "Solo", "Unsolo video", "Solo video",
         "While any video of this cue is soloed, only soloed videos are drawn.", &Video::solo, "video/solo"},
        {"Locked", "Lock", "Unlock video", "Lock video", "Locked: nothing here can be changed until it is unlocked.",
         &Video::locked, "video/lock"},
    };
    bool first = true;
    for (const Toggle& t : toggles) {
        if (!first) ImGui::SameLine();
        first = false;
        const bool on = video.*t.flag;
        // A lock disables the other toggles but never its own, or the video could not be unlocked
        // again.
        const bool disabled = video.locked && t.flag != &Video::locked;
        if (disabled) ImGui::BeginDisabled();
        // The place after "###" is the button's id, so "Mute" and "Muted" are one button to ImGui.
        const std::string label = std::string(on ? t.on_label : t.off_label) + "###" + t.place;
        if (ui::button(label.c_str(), on ? ui::button_primary : ui::button_plain)) {
            // The change sets a fixed value and does not flip the flag when it runs, so it does
            // what the label says whatever the flag is by then.
            const bool flag = !on;
            edit(on ? t.on_undo : t.off_undo, [flag, member = t.flag](Video& x) { x.*member = flag; });
        }
        ui::place_last_item(t.place);
        // ImGui does not report disabled items as hovered unless asked, and the tips should still
        // show on a locked video.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip(t.tip);
        if (disabled) ImGui::EndDisabled();
    }
    ImGui::SameLine();
    const bool remove = card.remove_button("video/remove", video.locked);
    bool other_soloed = false;
    for (const Video& v : cue.videos)
        if (v.solo && v.id != id) other_soloed = true;
    // A muted video is called muted even if another one is soloed, so only one reason is given at
    // a time.
    if (video.mute)
        ui::text_wrapped_colored(ui::pal::accent, "Muted: this video is not seen when the cue runs.");
    else if (other_soloed && !video.solo)
        ui::text_wrapped_colored(ui::pal::accent, "Another video of this cue is soloed, so this one is not seen.");
    if (remove) {
        // The callback holds the controller pointer and copies of the ids, not the cue or the
        // video, so it does not rely on those references when it is called.
        ShowController* c = &controller_;
        card.ask_remove(controller_, cue, is_still_image_path(video.file) ? "picture" : "video", video.name, video.file,
                        [c, cue_id, id] { c->remove_video(cue_id, id); });
        return;
    }

    // The folds of a locked video are still drawn, so its settings can be read. The matching
    // EndDisabled tests the same flag, so the flag must not change between the two.
    if (video.locked) ImGui::BeginDisabled();
    draw_media(cue, video, content);
    draw_shows_on(cue, video, content);
    draw_timing(cue, video, content);
    // A still picture has nothing to loop or vamp, so it gets no such fold.
    if (!is_still(video)) draw_loop(cue, video, content);
    draw_look(cue, video, content);
    draw_place(cue, video, content);
    draw_follow(cue, video, content);
    draw_its_sound(cue, video, content);
    if (video.locked) ImGui::EndDisabled();

    card.end(ui::rgba(0x4F8DF7, 0x0A));
}

void VideoSection::draw_media(const Cue& cue, const Video& video, float width) {
    // A copy found by content plays while the file is missing: the fold then tells of the copy.
    const MediaState* state = controller_.media_state(video);
    // A file that was read and cannot play is not "Not read yet": its copy status says why.
    const bool cannot_play = state && state->status == MediaStatus::copy_failed && video.width < 1;
    const std::string facts = cannot_play ? std::string() : video_facts_text(video);
    const bool copy_stands_in = state && state->status == MediaStatus::ready && state->source_missing;
    // The missing file counts as missing only when no ready copy stands in for it, since with a
    // copy the video still plays.
    const bool missing = controller_.layer_file_missing(video.id) && !copy_stands_in;
    const std::optional<BlockyTarget> blocky =
        blocky_target(video, controller_.history.show().stage, controller_.status.outputs);
    std::string summary = cannot_play ? "Can't play" : facts;
    std::uint32_t colour = cannot_play ? ui::pal::red : 0;
    // A missing file outranks the other summaries. The warning about size cannot hide "Can't
    // play", because blocky_target gives none for a width below 1.
    if (missing) {
        summary = video.file.empty() ? "No file chosen" : "File not found";
        colour = ui::pal::accent;
    } else if (blocky) {
        summary = "! " + std::to_string(video.width) + "\u00D7" + std::to_string(video.height) + " on a " +
                  std::to_string(blocky->width) + "\u00D7" + std::to_string(blocky->height) + " " +
                  (blocky->output ? "output" : "screen");
        colour = ui::pal::accent;
    }
    if (!ui::begin_section("media", "Media", summary, &fold_open(folds, "media", true), colour)) return;
    if (const VideoLayerStatus* st = controller_.video_status(cue.id, video.id)) {
        // An unknown length leaves out the "of" part, so the pill shows only the time reached.
        const std::string length = st->length > 0 ? " of " + time_text(st->length) : std::string();
        switch (st->state) {
        case 0: ui::pill("Opening", ui::pill_orange, true); break;
        case 1: ui::pill("Waiting for its start", ui::pill_orange, true); break;
        case 2:
            ui::pill(std::string(st->hidden ? "Playing, not drawn," : "Showing") + " " + time_text(st->layer_time) +
                         length,
                     st->hidden ? ui::pill_orange : ui::pill_green, true);
            break;
        case 3: ui::pill("Holding its last frame", ui::pill_green, true); break;
        case 4: ui::pill("Ended", ui::pill_faint, false); break;
        case 5: ui::pill("Can't play", ui::pill_red, true); break;
        default: break;
        }
        ui::place_last_item("video/pill");
        if (st->frames_late != 0)
            ui::text_wrapped_colored(ui::pal::accent, std::to_string(st->frames_late) +
                                                          " late frames: decoding can't keep up on this machine.");
    }
    if (missing) {
        ui::text_wrapped_colored(ui::pal::accent, video.file.empty()
                                                      ? "No file chosen."
                                                      : "File not found. The cue still runs, without this video.");
        // Without a file name there is nothing to search for, so only the Replace button is left.
        if (!video.file.empty()) {
            ui::text_wrapped_colored(ui::pal::muted, video.file);
            if (ui::button("Find it\u2026")) controller_.pick_missing_media_folder();
            ui::place_last_item("video/find");
            if (ImGui::IsItemHovered())
                ui::tooltip("Choose a folder to look in. A moved or renamed file is found by its content.");
            // Leaves the line open for the Replace button, which is drawn after all the branches;
            // "Copy into show" does the same.
            ImGui::SameLine();
        }
    } else {
        if (copy_stands_in) {
            ui::text_wrapped_colored(ui::pal::accent,
                                     "File not found: this computer's copy plays meanwhile. Find the file again (Media "
                                     "panel) before the show moves to another computer.");
            if (ui::button("Find it\u2026")) controller_.pick_missing_media_folder();
            ui::place_last_item("video/find");
        }
        // Empty only when the file cannot play; the copy status then gives the reason.
        if (!facts.empty()) ui::text_wrapped_colored(ui::pal::muted, facts);
        if (blocky)
            ui::text_wrapped_colored(ui::pal::accent, "Much smaller than the " +
                                                          std::string(blocky->output ? "output" : "screen") +
                                                          " it plays on (" + blocky->name + ", " +
                                                          std::to_string(blocky->width) + " \u00D7 " +
                                                          std::to_string(blocky->height) +
                                                          "): it will look blocky there. Fine if it is made for a "
                                                          "Tavik.");
        const MediaState* copy_state = controller_.media_state(video);
        // A file the show knows as HAP that is now another movie gets a copy too.
        if ((!is_hap_codec(video.codec) && !is_still(video)) || (copy_state && !copy_state->source_codec.empty())) {
            draw_copy_status(cue, video, width);
        } else if (!video.source.empty()) {
            // The line names only the original's file, to stay short; its tooltip gives the full
            // path.
            ui::text_wrapped_colored(ui::pal::muted,
                                     "Converted from " + file_name_of(video.source) +
                                         (video.source_codec.empty() ? std::string() : " (" + video.source_codec + ")") +
                                         ".");
            if (ImGui::IsItemHovered())
                ui::tooltip(video.source + "\nThe original is not needed to play; it is kept where it was.");
        }
        // A file that is gone cannot be copied in.
        const std::filesystem::path& folder = controller_.show_folder();
        if (!copy_stands_in && !video.file.empty() && !is_inside_folder(video.file, folder)) {
            // A show without a folder has no place to copy into, so the text asks for a save and
            // there is no button.
            if (!folder.empty()) {
                ui::text_wrapped_colored(ui::pal::muted,
                                         "Outside the show folder: Package Show (Media panel) takes it along, or copy "
                                         "it in.");
                if (ui::button("Copy into show")) controller_.copy_video_into_show(cue.id, video.id);
                ui::place_last_item("video/copy");
                ImGui::SameLine();
            } else {
                ui::text_wrapped_colored(ui::pal::muted, "Outside the show folder. Save the show to copy it in.");
            }
        }
    }
    if (ui::button("Replace\u2026")) controller_.choose_video_replacement(cue.id, video.id);
    ui::place_last_item("video/replace");
    ui::end_section();
}

void VideoSection::draw_shows_on(const Cue& cue, const Video& video, float width) {
    const Stage& stage = controller_.history.show().stage;
    const std::vector<OutputStatus>& outputs = controller_.status.outputs;
    // The two lists run in step: index k is the same screen in both. Ids the stage does not know
    // go into neither and are counted further down as off_stage.
    std::vector<std::string> held_ids, held_names;
    for (const std::string& sid : video.screens)
        if (const Screen* sc = stage.find_screen(sid)) {
            held_ids.push_back(sid);
            held_names.push_back(sc->name);
        }
    // True when the video goes to outputs without a screen in between, either on request or
    // because the stage has none of its screens.
    const bool straight = held_ids.empty() || video.on_outputs;
    static const char* const fit_names[] = {"Fit", "Fill", "Stretch"};
    const int fit = std::clamp<int>(video.fit, 0, 2);
    // Put together before the fold is opened, so a closed fold still tells where the video shows
    // and how it fits.
    const std::string summary =
        shows_on_text(held_names, video.on_outputs, video.outputs, reached_outputs(controller_.output_host, video.screens)) +
        " \u00B7 " + fit_names[fit];
    if (!ui::begin_section("shows_on", "Shows on", summary, &fold_open(folds, "shows_on", false))) return;
    const std::string cue_id = cue.id, id = video.id;
    auto edit = [&](const std::string& label, std::function<void(Video&)> change) {
        controller_.edit_video(cue_id, id, label, change);
    };

    const std::string line =
        shows_on_text(held_names, video.on_outputs, video.outputs, reached_outputs(controller_.output_host, held_ids));
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##output", line.c_str(), ImGuiComboFlags_HeightLargest)) {
        if (!stage.screens.empty()) {
            ImGui::TextDisabled("SCREENS");
            for (const Screen& sc : stage.screens) {
                // Each row's checkbox is called "##screen", so the screen's id has to tell the
                // rows apart.
                ImGui::PushID(sc.id.c_str());
                bool ticked = std::find(video.screens.begin(), video.screens.end(), sc.id) != video.screens.end();
                // The name is drawn apart from the id, so "##" in it shows as typed.
                const bool toggled = ImGui::Checkbox("##screen", &ticked);
                ui::place_last_item("video/screen/" + sc.id);
                ImGui::SameLine();
                ui::text(sc.name);
                if (toggled) {
                    const std::string sid = sc.id;
                    const bool on = ticked;
                    edit("Video screens", [sid, on](Video& x) {
                        if (on) {
                            // The first screen takes the video off its straight outputs; later
                            // ones leave that choice alone. The list of outputs is kept: with
                            // outputs {2}, ticking a screen turns on_outputs off, and unticking it
                            // brings output 2 back.
                            if (x.screens.empty()) x.on_outputs = false;
                            if (std::find(x.screens.begin(), x.screens.end(), sid) == x.screens.end())
                                x.screens.push_back(sid);
                        } else {
                            x.screens.erase(std::remove(x.screens.begin(), x.screens.end(), sid), x.screens.end());
                        }
                        // Without this, removing the last screen would leave the video with
                        // nowhere to show. After a tick the list is never empty, so it only
                        // matters when unticking.
                        if (x.screens.empty()) x.on_outputs = true;
                    });
                }
                ImGui::PopID();
            }
            ImGui::Separator();
            if (held_ids.empty()) {
                ImGui::TextDisabled("OUTPUTS");
            } else {
                ImGui::TextDisabled("ALSO STRAIGHT ON");
                // Only switches the straight outputs off and keeps their numbers. The popup stays
                // open after a click, so several choices can be made in one go.
                if (ImGui::Selectable("None (screens only)", !video.on_outputs, ImGuiSelectableFlags_DontClosePopups))
                    edit("Video outputs", [](Video& x) { x.on_outputs = false; });
            }
        }
        // "Every output" is stored as an empty list together with on_outputs, not as a list of all
        // the numbers.
        if (ImGui::Selectable("Every output", straight && video.outputs.empty(), ImGuiSelectableFlags_DontClosePopups))
            edit("Video outputs", [](Video& x) {
                x.outputs.clear();
                x.on_outputs = true;
            });
        ui::place_last_item("video/every");
        for (const OutputStatus& o : outputs) {
            ImGui::PushID(o.number);
            // With an empty list the single boxes stay unticked, although the video plays on every
            // output; the entry above is marked instead.
            bool ticked = straight && !video.outputs.empty() &&
                          std::find(video.outputs.begin(), video.outputs.end(), o.number) != video.outputs.end();
            const std::string label = "Output " + std::to_string(o.number) +
                                      (o.present_mode == "canvas" ? " \u00B7 Pixel output" : "");
            if (ImGui::Checkbox(label.c_str(), &ticked)) {
                const std::int32_t n = o.number;
                const bool on = ticked;
                edit("Video outputs", [n, on](Video& x) {
                    // While on_outputs is off, the old numbers are kept but not shown as ticked.
                    // They are dropped here so that they do not come back unasked: with a hidden
                    // {1}, ticking 3 gives {3} and not {1, 3}.
                    if (!x.on_outputs) x.outputs.clear();
                    x.on_outputs = true;
                    if (on)
                        x.outputs.push_back(n);
                    else
                        x.outputs.erase(std::remove(x.outputs.begin(), x.outputs.end(), n), x.outputs.end());
                    // Runs after either change. Unticking the last number leaves an empty list,
                    // which then reads as every output.
                    x.outputs = normalise_output_list(std::move(x.outputs));
                });
            }
            ui::place_last_item("video/output/" + std::to_string(o.number));
            ImGui::PopID();
        }
        // Numbers that no present output has get no checkbox, so they are listed as plain text to
        // show that the video still names them.
        for (const std::int32_t n : video.outputs) {
            bool known = false;
            for (const OutputStatus& o : outputs) known = known || o.number == n;
            if (!known) ImGui::TextDisabled("Output %d (not in this show)", static_cast<int>(n));
        }
        ImGui::EndCombo();
    }
    ui::place_last_item("video/shows_on");
    if (ImGui::IsItemHovered())
        ui::tooltip(stage.screens.empty()
                        ? "Tick several to show this video on each of them, in step (one decode feeds them all)."
                        : "Screens on the stage: it reaches the outputs that show them (after the arrow). Below them, "
                          "outputs it is also put on straight (a confidence monitor). One decode feeds them all, in "
                          "step.");
    // Asks for one screen at a time, since the joint list would not tell which screen reaches
    // nothing.
    for (std::size_t k = 0; k < held_ids.size(); ++k)
        if (reached_outputs(controller_.output_host, {held_ids[k]}).empty())
            ui::text_wrapped_colored(ui::pal::accent, held_names[k] +
                                                          " \u2192 no output yet: add one on the screen's card (Shown "
                                                          "by) or an output's (Shows).");
    // held_ids takes at most one entry for each of the video's screens, so the difference cannot
    // fall below 0. Three screens with two on the stage give 1.
    const std::size_t off_stage = video.screens.size() - held_ids.size();
    if (off_stage == 1)
        ui::text_wrapped_colored(ui::pal::accent, "One of its screens is not on the stage.");
    else if (off_stage > 1)
        ui::text_wrapped_colored(ui::pal::accent, "Some of its screens are not on the stage.");
    if (straight) {
        std::size_t unknown = 0;
        for (const std::int32_t n : video.outputs) {
            bool known = false;
            for (const OutputStatus& o : outputs) known = known || o.number == n;
            if (!known) ++unknown;
        }
        if (unknown > 0) {
            // "Some" holds if at least one listed output is known or a screen on the stage still
            // carries the video. An empty list has no unknown numbers, so it gives no message.
            if (unknown < video.outputs.size() || !held_ids.empty())
                ui::text_wrapped_colored(ui::pal::accent, "Some of its outputs are not in this show; it is seen on the "
                                                          "others.");
            else
                ui::text_wrapped_colored(ui::pal::accent, "None of its outputs is in this show, so this video is not "
                                                          "seen.");
        }
    }
    int chosen = fit;
    if (ui::segmented("fit", fit_names, 3, &chosen) && chosen != fit)
        edit("Video fit", [chosen](Video& x) { x.fit = static_cast<std::uint8_t>(chosen); });
    ui::place_last_item("video/fit");
    static const char* const fit_texts[] = {"The whole picture, with bars if the shapes differ.",
                                            "Covers the output; edges may be cut off.",
                                            "Fills the output exactly; the picture may be squashed."};
    // Uses the choice just clicked, so the text changes in the same frame, and falls back to the
    // stored fit if the choice is out of range.
    ui::text_wrapped_colored(ui::pal::muted, fit_texts[chosen < 0 || chosen > 2 ? fit : chosen]);
    ui::end_section();
}

void VideoSection::draw_loop(const Cue& cue, const Video& video, float width) {
    const float s = ui::ui_scale();
    const float half = (width - 10 * s) / 2;
    const std::string cue_id = cue.id, id = video.id;
    auto edit = [&](const std::string& label, std::function<void(Video&)> change) {
        controller_.edit_video(cue_id, id, label, change);
    };
    // The vamps that really play; when there are fewer of them than in the list, the fold's header
    // takes the accent colour.
    const std::vector<Vamp> plays = vamp_plays(video);
    const std::string vs = vamps_summary(video.vamps, plays);
    // Joins the parts that apply, for example "vamp 0:02–0:04 · 2× · loops".
    std::string summary = vs.empty() ? "no vamp" : vs;
    if (video.at_end == at_end_loop) {
        summary += " \u00B7 loops";
        if (video.loop_crossfade > 0) summary += " \u00B7 crossfade " + time_text(video.loop_crossfade);
    }
    if (!ui::begin_section("loop", "Loop and vamps", summary, &fold_open(folds, "loop", false),
                           plays.size() < video.vamps.size() ? ui::pal::accent : 0))
        return;
    // True when the video has sound, it is switched on and the layer's speed is 1x within a small
    // tolerance. The sentences about sound crossfading with the picture depend on it.
    const bool sound_with_picture =
        video.audio_channels > 0 && video.sound_on && std::fabs(video_speed_of(video) - 1.0) <= 1e-9;
    if (video.at_end != at_end_ping_pong) {
        ui::section_caption("Vamps");
        // The argument vamps is this section's edit state for the table's fields, not the list,
        // which is video.vamps.
        ui::vamp_table(id, video.vamps, plays, video.in, media_span(video), vamps,
                       [&](const std::string& label, const std::function<void(std::vector<Vamp>&)>& change) {
                           // Wraps the table's change and the sorting in one edit, so a single
                           // undo takes back both and the list is sorted again after each change.
                           // The inner function keeps its own copy of change.
                           edit(label, [change](Video& x) {
                               change(x.vamps);
                               sort_vamps(x.vamps);
                           });
                       });
        if (!video.vamps.empty()) {
            ui::text_wrapped_colored(ui::pal::muted,
                                     "TIMES: how many passes; tick DEVAMP to repeat until devamped instead. Devamp "
                                     "lets the vamp playing now finish its pass and go on to the next.");
            if (video.loop_crossfade == 0 && sound_with_picture)
                ui::text_wrapped_colored(ui::pal::muted, "Its sound vamps and crossfades with the picture (equal power).");
        }
        const VideoLayerStatus* st = controller_.video_status(cue_id, id);
        // The pills make sense only while the video is showing (state 2) and has vamps to count.
        if (st && st->state == 2 && st->vamp_count != 0) {
            // Tested before plain vamping, because a devamped video is still vamping until its
            // pass ends. Segments count from 0, so segment 1 reads as vamp 2.
            if (st->vamping && st->devamp_pending) {
                ui::pill("Devamped: vamp " + std::to_string(st->segment + 1) + " goes on at its next end",
                         ui::pill_green, true);
            } else if (st->vamping) {
                ui::pill("Vamp " + std::to_string(st->segment + 1) + " of " + std::to_string(st->vamp_count) +
                             " \u00B7 " + std::to_string(st->passes) + " time" + (st->passes == 1 ? "" : "s") + " round",
                         ui::pill_orange, true);
                ImGui::SameLine();
                if (ui::button("Devamp this video", ui::button_primary)) controller_.devamp(cue_id, "Inspector", id);
                ui::place_last_item("video/devamp");
                if (ImGui::IsItemHovered())
                    ui::tooltip("Only this video (and its own sound) goes on from the vamp it is playing; the cue's "
                                "other vamps keep vamping");
            } else {
                ui::pill("Past its vamps: playing on to the out point", ui::pill_green, true);
            }
        }
    } else if (!video.vamps.empty()) {
        ui::text_wrapped_colored(ui::pal::accent, "Ping-pong does not vamp: its vamps are ignored.");
    }
    if (video.at_end == at_end_loop) {
        ui::section_caption("Loop crossfade (whole file)");
        double value = 0;
        // The field writes value only for an entry it accepts and then returns true. A longer time
        // is cut to longest_crossfade and not refused.
        if (ui::time_field((id + "/loop_xf").c_str(), video.loop_crossfade, "None", half, times, &value))
            edit("Video loop crossfade", [value](Video& x) { x.loop_crossfade = std::min(value, longest_crossfade); });
        ui::place_last_item("video/loop_xf");
        // The time that really applies, which can be shorter than the one typed. The typed time
        // stays stored, and the small tolerance keeps rounding from raising the message.
        const double in_force = loop_crossfade(video);
        if (video.loop_crossfade > 0 && play_length(video) > 0 && video.loop_crossfade > in_force + 1e-9)
            ui::text_wrapped_colored(ui::pal::accent, "Longer than half the loop: it plays as " + time_text(in_force) + ".");
        if (video.loop_crossfade > 0 && sound_with_picture)
            ui::text_wrapped_colored(ui::pal::muted, "Its sound crossfades with the picture (equal power).");
    } else if (video.at_end == at_end_ping_pong) {
        ui::text_wrapped_colored(ui::pal::muted, "Ping-pong turns without a crossfade.");
    }
    ui::end_section();
}

bool needs_playback_copy(const Video& video) {
    return !video.file.empty() && !is_hap_codec_text(video.codec) && !is_still(video);
}

// Adds up bytes as pixels times seconds times frames, at 0.8 for HAP Q and 0.4 for HAP, plus the
// sound. A 1920x1080 video of 10 s at 25 fps has 518,400,000 pixels, so 414,720,000 bytes or half
// that; two channels add 2 * 3 * 48000 * 10 = 2,880,000 to both.
CopyEstimate playback_copy_estimate(const Cue& cue, const std::function<const MediaState*(const Video&)>& state_of) {
    CopyEstimate out;
    double picture = 0;
    double sound = 0;
    for (const Video& v : cue.videos) {
        if (!needs_playback_copy(v)) continue;
        out.needed = true;
        // The lookup may be an empty function or find nothing; the video's own fields are used
        // then.
        const MediaState* state = state_of ? state_of(v) : nullptr;
        // The size in the media state goes before the one stored with the video. If neither is
        // known the picture adds nothing, but needed stays true, so the choice is still offered.
        double w = state && state->width > 0 ? state->width : v.width;
        double h = state && state->height >= 1 ? state->height : v.height;
        if (w < 1) w = 0;
        if (h < 1) h = 0;
        // A negative length would lower the total, so it counts as 0; an unknown frame rate counts
        // as 30.
        const double d = std::max(v.file_length, 0.0);
        const double r = v.fps > 0 ? v.fps : 30.0;
        picture += w * h * d * r;
        if (v.audio_channels > 0) sound += v.audio_channels * 3.0 * 48000.0 * d;
    }
    out.hap_q = 0.8 * picture + sound;
    out.hap = 0.4 * picture + sound;
    return out;
}

std::optional<std::string> hap_recommended_for(const Cue& cue, const CueCost* cost) {
    // No advice when the cue already uses the smaller copies or its cost is not known.
    if (cue.copies || !cost) return std::nullopt;
    std::optional<std::string> text;
    // There is no break, so with several drive problems the text of the last one is given.
    for (const CueCost::Problem& problem : cost->problems)
        if (problem.budget == budget_drive) text = problem.text;
    return text;
}

void VideoSection::draw_copies(const Cue& cue) {
    const CopyEstimate estimate =
        playback_copy_estimate(cue, [this](const Video& v) { return controller_.media_state(v); });
    // A cue whose videos are all HAP, stills or without a file has no copies to choose between, so
    // nothing is drawn.
    if (!estimate.needed) return;
    const std::optional<std::string> drive = hap_recommended_for(cue, controller_.cue_cost(cue.id));
    // Both numbers index the options below: 0 is HAP Q, 1 the smaller HAP.
    const int recommended = drive ? 1 : 0;
    const int chosen = cue.copies ? 1 : 0;
    ui::section_caption("Playback copies");
    struct Option {
        const char* name;
        double bytes;
        std::string text;
    };
    const Option options[2] = {
        {"HAP Q", estimate.hap_q,
         recommended == 0 ? "Recommended: closest to the original (about a byte a pixel a frame), and this computer's "
                            "drive keeps up with this cue."
                          : "Closest to the original, about a byte a pixel a frame."},
        {"HAP (half the size)", estimate.hap,
         recommended == 1 ? "Recommended: this cue may read more than the drive gives (" + drive.value_or("") +
                                "); HAP halves what it reads. Colour is a little softer."
                          : "Half the size and half the reading; colour is a little softer (fine for haze, textures, "
                            "distant LED)."},
    };
    for (int n = 0; n < 2; ++n) {
        char label[256];
        std::snprintf(label, sizeof label, "%s  \u00B7  up to about %s%s##copies%d", options[n].name,
                      size_text(options[n].bytes).c_str(), n == recommended ? "  \u00B7  recommended" : "", n);
        // In a narrow inspector the line ends in "…", whole in its tooltip.
        if (ui::radio_button(label, chosen == n) && chosen != n) {
            // Reached only when the other option is picked, so clicking the one already set leaves
            // no undo step.
            controller_.edit_cue(cue.id, n == 0 ? "HAP Q playback copies" : "Smaller playback copies",
                                 [n](Cue& c) { c.copies = n == 1; });
        }
        ui::place_last_item(n == 0 ? "copies/hapq" : "copies/hap");
        ImGui::Indent();
        ui::text_wrapped_colored(n == recommended ? ui::pal::dim : ui::pal::muted, options[n].text);
        ImGui::Unindent();
    }
    ui::text_wrapped_colored(ui::pal::muted, "For this cue's files that are not HAP; HAP files play as they are.");
}

void VideoSection::draw_copy_status(const Cue& cue, const Video& video, float width) {
    const MediaState* state = controller_.media_state(video);
    // The codec found in the file goes before the one stored with the video, which may be out of
    // date if the file was exchanged. Both are const strings, so the reference binds to one of
    // them without a copy.
    const std::string& codec = state && !state->source_codec.empty() ? state->source_codec : video.codec;
    const std::string name = codec.empty() ? std::string("This file") : codec;
    char text[160];
    if (!state) {
        ui::text_wrapped_colored(ui::pal::muted, "Looking at the file\u2026");
    } else {
        switch (state->status) {
        case MediaStatus::reading:
            // Progress runs from 0 to 1, so 0.42 shows as 42%. The same text lies over the bar.
            std::snprintf(text, sizeof text, "Reading the file \u00B7 %.0f%%", state->progress * 100);
            ImGui::ProgressBar(static_cast<float>(state->progress), ImVec2(width, 0), text);
            ui::text_wrapped_colored(ui::pal::muted, controller_.status.playback.running.empty()
                                                         ? "Reading it once to know it by its content; then its copy "
                                                           "is made or found."
                                                         : "Waits while cues run, so the drive is free for the show.");
            break;
        case MediaStatus::ready: {
            // A negative byte count is shown as 0.
            ui::text_wrapped_colored(ui::pal::muted, "Plays from this computer's " + state->codec + " copy (" +
                                                         size_text(static_cast<double>(std::max<std::int64_t>(
                                                             state->bytes, 0))) +
                                                         ").");
            if (ImGui::IsItemHovered())
                ui::tooltip(path_to_utf8(state->play_path) +
                            "\n\nPlayback copies are kept on this computer and made again from the file on any "
                            "other.\nMoving the show? Take its files (Media panel: Package Show); not the copies.");
            if (ui::button("Make copy again")) controller_.remake_playback_copy(video);
            ui::place_last_item("video/remake");
            if (ImGui::IsItemHovered()) ui::tooltip("Throws this copy away and makes it again from the file.");
            break;
        }
        case MediaStatus::copy_queued:
        case MediaStatus::making_copy: {
            // There may be no job even while the status says a copy is being made; the bar then
            // reads "Copy queued", as it does for a waiting one.
            const media::ConvertJob* job = controller_.copy_job(video);
            if (state->status == MediaStatus::making_copy && job)
                std::snprintf(text, sizeof text, "Making its %s copy \u00B7 %.0f%%",
                              media::hap_kind_name(job->kind).c_str(), state->progress * 100);
            else
                std::snprintf(text, sizeof text, "Copy queued");
            ImGui::ProgressBar(static_cast<float>(state->progress), ImVec2(width, 0), text);
            if (job && !job->message.empty()) ui::text_wrapped_colored(ui::pal::accent, job->message);
            ui::text_wrapped_colored(ui::pal::muted, name +
                                                         " does not play directly; it plays once this computer's copy "
                                                         "is made. The cue runs meanwhile, without this video.");
            if (ui::button("Cancel")) controller_.cancel_playback_copy(video);
            ui::place_last_item("video/cancel_copy");
            break;
        }
        case MediaStatus::needs_ffmpeg:
            ui::text_wrapped_colored(ui::pal::accent,
                                     name + " does not play directly: this computer makes a HAP copy of it, with your "
                                            "own copy of FFmpeg (https://ffmpeg.org), run as a separate program.");
            // The converter may not exist, so its message is added only when it does.
            if (controller_.converter)
                ui::text_wrapped_colored(ui::pal::accent, controller_.converter->ffmpeg_status().message);
            if (ui::button("Choose FFmpeg\u2026", ui::button_primary)) controller_.choose_ffmpeg();
            ui::place_last_item("video/ffmpeg");
            break;
        case MediaStatus::copy_failed:
            // The same status covers a file that cannot play and a copy that could not be made;
            // the unplayable flag chooses the wording.
            ui::text_wrapped_colored(ui::pal::red, (state->unplayable ? "Can't play: " : "No copy: ") + state->message);
            if (ui::button("Try again", ui::button_primary)) controller_.retry_playback_copy(cue, video);
            ui::place_last_item("video/retry_copy");
            break;
        default: break;
        }
    }
    // Goes by the codec stored with the video, not the one from the media state, and comes after
    // the switch, so it shows with every status.
    if (video.codec.rfind("ProRes", 0) == 0)
        ui::text_wrapped_colored(ui::pal::muted,
                                 "ProRes files are read by FFmpeg's independent decoder, which Apple has not "
                                 "authorized. Apple and ProRes are trademarks of Apple Inc. Cuevane is not affiliated "
                                 "with or endorsed by Apple.");
}

}  // namespace vh
