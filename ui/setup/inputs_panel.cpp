/*
 * Draws the Inputs panel: a section for each input protocol with its switch, status and settings,
 * then the trigger table, the learn row and a log of recent input. A frame first stores a trigger
 * the service has learned, then copies the show's InputsConfig and hands that copy, with one
 * status from the service, to the sections. Edits go back through the controller's edit_inputs,
 * directly or by way of change_binding, which finds a trigger by its id; the copy itself is never
 * written to. A removal waits in pending_remove_ until the table is finished and is then put to
 * the user.
 */
#include "ui/setup/inputs_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/paths.h"
#include "app/platform/clock.h"
#include "controller/show_controller.h"
#include "io/input_texts.h"
#include "io/midi_in.h"
#include "io/sound_in.h"
#include "io/strings_input.h"
#include "io/timecode.h"
#include "show/lengths.h"
#include "show/new_id.h"
#include "show/show.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace vh {

// The position is the action number kept in a trigger, so the order must not change: "GO cue" is
// 1, "Devamp" 8 and "Output blackout" 11. A new action also needs the clamps to 11 and the loops
// to 12 in the two action menus raised.
const char* const input_action_names[12] = {"GO",        "GO cue",     "Stop all",     "Back",
                                            "Pause all", "Resume all", "Fade out all", "Panic",
                                            "Devamp",    "Load cue",   "Master level", "Output blackout"};

namespace {

constexpr uint32_t in_red = ui::pal::red;
constexpr uint32_t in_muted = ui::pal::muted;
constexpr uint32_t in_orange = ui::pal::accent;
constexpr uint32_t in_green = ui::pal::green;

// The actions that get contents of their own in the Cue column; each number must be its name's
// position in input_action_names.
constexpr std::uint8_t act_go_cue = 1, act_devamp = 8, act_load_cue = 9, act_master = 10, act_blackout = 11;

// Indexed by a trigger's midi_type; the code below tests for 1 where it means a controller.
const char* const midi_type_names[3] = {"Note", "Controller", "Program"};

// The plural ending: 1 gives "line", 0 and 2 give "lines".
const char* lines_s(unsigned long long n) { return n == 1 ? "" : "s"; }

// Number "5" with the name "Intro" gives "5 · Intro"; a cue without a name shows its number alone.
std::string cue_label(const Cue& cue) {
    std::string label = cue.number.empty() ? std::string("(no number)") : cue.number;
    if (!cue.name.empty()) label += " \u00b7 " + cue.name;
    return label;
}

// Null both for an empty id and for an id that is no longer in the list. A caller that has to tell
// the two apart looks at the trigger's own cue id, as the GO cue part of draw_binding does.
const Cue* cue_of(const CueList& list, const std::string& id) {
    if (id.empty()) return nullptr;
    const int i = list.index_of(id);
    return i < 0 ? nullptr : &list.cues[static_cast<std::size_t>(i)];
}

void help(std::string_view text) { ui::text_wrapped_colored(in_muted, text); }

// An input's switch: one undo step, named for the way it went. Flicked off and on again
// quickly, it stays one step, so Undo never takes back only the half that restored it.
void input_switch(ShowController& controller, const char* label, bool value, const char* on_label,
                  const char* off_label, bool InputsConfig::*field) {
    // The checkbox flips this local value; the show changes only through the edit. The member
    // pointer lets one function serve the switches of all the sections, and the label in the last
    // argument gives each switch a key of its own.
    bool on = value;
    if (ImGui::Checkbox(label, &on))
        controller.edit_inputs(on ? on_label : off_label, [on, field](InputsConfig& c) { c.*field = on; },
                               std::string("switch/") + label);
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Speaks of the item drawn last, so it has to follow its field at once. Disabled items count too,
// so a greyed Learn button can still explain itself.
void tip(std::string_view text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip(text);
}

}  // namespace

// Red when no input is open, naming the ones that have gone if there are any; orange when some are
// open and others gone; green only when none is missing. Switched off hides all of this.
InputPill midi_pill(const InputService::Status& status, const InputsConfig& settings, std::int64_t now_ns) {
    if (!settings.midi_on) return {"Off", ui::pill_plain};
    if (status.midi_inputs.empty())
        return status.midi_gone.empty() ? InputPill{"No MIDI input open", ui::pill_red}
                                        : InputPill{"Gone: " + joined(status.midi_gone), ui::pill_red};
    char text[400];
    // Cut at 399 bytes when many device names are joined. The names that have gone are added
    // afterwards to a std::string, so the cut does not reach them.
    std::snprintf(text, sizeof text, "%s \u00b7 %llu messages \u00b7 last %s", joined(status.midi_inputs).c_str(),
                  static_cast<unsigned long long>(status.midi_count), input_age_text(status.midi_last, now_ns).c_str());
    if (status.midi_gone.empty()) return {text, ui::pill_green};
    return {std::string(text) + " \u00b7 gone: " + joined(status.midi_gone), ui::pill_orange};
}

// Gives the address to store, or an empty string when there is nothing to store; refusal then
// tells why. Blank input leaves both empty, so the caller keeps the old address without a
// complaint. " go " gives "/go", while "/cue*" gives nothing and a refusal that names "*".
std::string osc_trigger_address(const std::string& typed, std::string& refusal) {
    refusal.clear();
    // Blanks around it are never part of what a sender sends.
    const std::string trimmed = trim_blanks(typed);
    if (trimmed.empty()) return {};
    for (const char c : trimmed) {
        // These characters are reserved in OSC, most of them for patterns. The slash is not among
        // them because it separates an address's parts.
        if (!std::strchr(" #*,?[]{}", c)) continue;
        // A space is named in words, since between quotes it would hardly be seen.
        refusal = "\"" + trimmed + "\" was not taken: an OSC address cannot hold " +
                  (c == ' ' ? std::string("a space") : "\"" + std::string(1, c) + "\"") + ".";
        return {};
    }
    // The string is not empty here, so its first character can be read. A missing leading slash is
    // added: "go" becomes "/go".
    return trimmed[0] == '/' ? trimmed : "/" + trimmed;
}

InputsPanel::InputsPanel(ShowController& controller) : controller_(controller), psn_(controller) {}

void InputsPanel::draw_contents() {
    InputService* service = controller_.input_service();
    // Without a service the sections draw from an empty status, and the settings and triggers can
    // still be edited.
    const InputService::Status status = service ? service->status() : InputService::Status{};
    if (service) {
        InputBinding learned;
        // At most one learned trigger is taken a frame. This comes before the settings are copied
        // below, so the copy is made after the new trigger has been handed to the show.
        if (service->take_learned(learned)) {
            // The id is what change_binding and Remove find the trigger by, so it must be set
            // before the trigger is stored.
            learned.id = new_id();
            // The action is read when the input arrives, not when Learn was pressed, so it can
            // still be changed while waiting.
            learned.action = static_cast<std::uint8_t>(std::clamp(action_for_learned, 0, 11));
            controller_.edit_inputs("Learn trigger", [learned](InputsConfig& c) { c.bindings.push_back(learned); });
        }
    }
    // A copy: the edits below change the show while the frame still reads these settings.
    const InputsConfig settings = controller_.history.show().inputs;
    draw_osc(status, settings);
    draw_strings(status, settings);
    draw_sacn(status, settings);
    draw_artnet(status, settings);
    psn_.draw(status, settings);
    draw_midi(status, settings);
    draw_timecode(status, settings);
    draw_triggers(settings);
    draw_learn(status, settings);
    draw_recent(status);
}

// True only when the port has changed, so leaving the field untouched makes no undo step. Numbers
// out of range are pulled in: 0 gives 1 and 70000 gives 65535.
bool InputsPanel::port_field(const char* id, std::uint32_t value, std::uint32_t& out) {
    // A typed field, as every other: it keeps what was typed until it is left, however it is left
    // (Return, Tab, a click elsewhere, a save), and gives that.
    int typed = 0;
    if (!ui::typed_int(id, static_cast<int>(value), typed, 90 * ui::ui_scale())) return false;
    out = static_cast<std::uint32_t>(std::clamp(typed, 1, 65535));
    return out != value;
}

// max_bytes counts the text alone; the one more byte passed on is for the closing zero.
bool InputsPanel::row_text(const char* id, const std::string& value, std::size_t max_bytes, float width,
                           std::string& out) {
    return ui::typed_text(id, value, out, width, max_bytes + 1);
}

// Rows count from 0 but the names from 1: the first row's field is kept as "trigger 1".
void InputsPanel::place_trigger_field(int index) { place_item("trigger " + std::to_string(index + 1)); }

// Keeps the centre, in screen coordinates, of the item drawn last under this name. Call it right
// after the field and before anything else is drawn; drawing again overwrites the entry.
void InputsPanel::place_item(const std::string& name) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    places[name] = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
}

// Makes no range check. The callers test the number and drop one that does not fit, unlike
// port_field, which clamps.
bool InputsPanel::row_number(const char* id, std::int32_t value, float width, std::int32_t& out) {
    return ui::typed_int(id, value, out, width);
}

// The trigger is looked up by id inside the edit, not by its row, so a list that has changed since
// the row was drawn cannot lead to the wrong trigger. An id that is gone changes nothing. Both
// captures are copies, so the edit does not depend on the caller's variables.
void InputsPanel::change_binding(const std::string& id, const std::string& label,
                                 const std::function<void(InputBinding&)>& change) {
    controller_.edit_inputs(label, [id, change](InputsConfig& c) {
        for (InputBinding& b : c.bindings)
            if (b.id == id) change(b);
    });
}

void InputsPanel::draw_osc(const InputService::Status& status, const InputsConfig& settings) {
    ui::section_caption("OSC");
    input_switch(controller_, "Listen for OSC", settings.osc_on, "Listen for OSC", "Stop listening for OSC",
                 &InputsConfig::osc_on);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui::text("on UDP port");
    ImGui::SameLine();
    std::uint32_t port = 0;
    if (port_field("##port", settings.osc_port, port))
        controller_.edit_inputs("OSC port", [port](InputsConfig& c) { c.osc_port = port; });
    place_item("osc port");
    // Three cases: switched off, listening, or switched on without listening. Only the last is
    // red, with the reason below it when the service gives one.
    if (!settings.osc_on) {
        ui::pill("Off", ui::pill_plain, true);
    } else if (status.osc_listening) {
        char text[160];
        std::snprintf(text, sizeof text, "Listening \u00b7 %llu received \u00b7 last %s",
                      static_cast<unsigned long long>(status.osc_count), input_age_text(status.osc_last).c_str());
        ui::pill(text, ui::pill_green, true);
    } else {
        ui::pill("Not listening", ui::pill_red, true);
        if (!status.osc_problem.empty()) ui::text_wrapped_colored(in_red, status.osc_problem);
    }
    help("Always understood: /go, /go \"cue number\", /cue/N/start, /stop, /back, /pause, /resume, /fade_out_all, "
         "/panic, /devamp, /cue/N/devamp, /master F (0 to 1), /output/N/blackout 1 or 0. A button's 0 (release) is "
         "ignored, except by /master and blackout.");
}

void InputsPanel::draw_strings(const InputService::Status& status, const InputsConfig& settings) {
    ImGui::Spacing();
    ui::section_caption("Strings (TCP and UDP)");
    input_switch(controller_, "Listen for text", settings.strings_on, "Listen for text", "Stop listening for text",
                 &InputsConfig::strings_on);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui::text("on TCP and UDP port");
    ImGui::SameLine();
    std::uint32_t port = 0;
    if (port_field("##sport", settings.strings_port, port))
        controller_.edit_inputs("Strings port", [port](InputsConfig& c) { c.strings_port = port; });
    place_item("strings port");
    if (!settings.strings_on) {
        ui::pill("Off", ui::pill_plain, true);
    } else if (status.strings_listening) {
        char text[200];
        const unsigned long long lines = status.strings_count;
        std::snprintf(text, sizeof text, "Listening \u00b7 %d TCP sender%s \u00b7 %llu line%s \u00b7 last %s",
                      static_cast<int>(status.strings_senders), status.strings_senders == 1 ? "" : "s", lines,
                      lines_s(lines), input_age_text(status.strings_last).c_str());
        ui::pill(text, ui::pill_green, true);
    } else {
        ui::pill("Not listening", ui::pill_red, true);
    }
    // Stands outside the cases above, so a problem is also shown while the pill says "Listening".
    if (settings.strings_on && !status.strings_problem.empty())
        ui::text_wrapped_colored(in_red, status.strings_problem);
    help("One command a line (ending in CR, LF or both). Always understood, in any case: GO, GO 5, STOP, BACK, "
         "PAUSE, RESUME, FADE, PANIC, DEVAMP, DEVAMP 5, LOAD 5, MASTER 50 (percent), BLACKOUT 2, BLACKOUT 2 OFF. "
         "Any other line fires the string triggers below.");
}

void InputsPanel::draw_sacn(const InputService::Status& status, const InputsConfig& settings) {
    ImGui::Spacing();
    ui::section_caption("sACN");
    input_switch(controller_, "Listen for sACN", settings.sacn_on, "Listen for sACN", "Stop listening for sACN",
                 &InputsConfig::sacn_on);
    // There is no listening flag here: the status lists the universes followed, and an empty list
    // while switched on means that no trigger has asked for one yet.
    if (!settings.sacn_on) {
        ui::pill("Off", ui::pill_plain, true);
    } else if (status.sacn_universes.empty()) {
        ui::pill("No triggers yet: add one below", ui::pill_orange, true);
    } else {
        std::string universes;
        for (const std::int32_t u : status.sacn_universes) universes += (universes.empty() ? "" : ", ") + std::to_string(u);
        char text[400];
        std::snprintf(text, sizeof text, "Universe %s \u00b7 %llu received \u00b7 last %s", universes.c_str(),
                      static_cast<unsigned long long>(status.sacn_count), input_age_text(status.sacn_last).c_str());
        ui::pill(text, ui::pill_green, true);
    }
    if (!status.sacn_problem.empty()) ui::text_wrapped_colored(in_red, status.sacn_problem);
    help("A trigger fires when its channel rises through 50%. The highest-priority console is followed; Preview "
         "data is never used.");
}

void InputsPanel::draw_artnet(const InputService::Status& status, const InputsConfig& settings) {
    ImGui::Spacing();
    ui::section_caption("Art-Net");
    input_switch(controller_, "Listen for Art-Net", settings.artnet_on, "Listen for Art-Net", "Stop listening for Art-Net",
                 &InputsConfig::artnet_on);
    if (!settings.artnet_on) {
        ui::pill("Off", ui::pill_plain, true);
    } else if (status.artnet_listening) {
        char text[160];
        // The port is Art-Net's fixed one, which is why this section has no port field.
        std::snprintf(text, sizeof text, "UDP 6454 \u00b7 %llu received \u00b7 last %s",
                      static_cast<unsigned long long>(status.artnet_count), input_age_text(status.artnet_last).c_str());
        ui::pill(text, ui::pill_green, true);
    } else {
        ui::pill("Not listening", ui::pill_red, true);
    }
    if (settings.artnet_on && !status.artnet_problem.empty()) ui::text_wrapped_colored(in_red, status.artnet_problem);
    help("As sACN: a trigger fires when its channel rises through 50%. Universes are Art-Net's Port-Address (0 to "
         "32767). Cuevane does not answer Art-Net polls: send broadcast, or to this computer's address.");
}

void InputsPanel::draw_midi(const InputService::Status& status, const InputsConfig& settings) {
    const float s = ui::ui_scale();
    ImGui::Spacing();
    ui::section_caption("MIDI");
    input_switch(controller_, "Listen for MIDI", settings.midi_on, "Listen for MIDI", "Stop listening for MIDI",
                 &InputsConfig::midi_on);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220 * s);
    // An empty device name stands for all inputs, so no device name has to be reserved for that
    // choice.
    const std::string face = settings.midi_device.empty() ? std::string("Every MIDI input") : settings.midi_device;
    if (ImGui::BeginCombo("##mdev", face.c_str())) {
        // The devices are listed once at each opening, not on each frame the list stays open. The
        // flag is cleared below as soon as the list is closed, so a device plugged in later shows
        // at the next opening.
        if (!midi_list_open_) {
            midi_device_names_.clear();
            for (const MidiInputInfo& m : list_midi_inputs()) midi_device_names_.push_back(m.name);
            midi_list_open_ = true;
        }
        if (ImGui::Selectable("Every MIDI input", settings.midi_device.empty()))
            controller_.edit_inputs("MIDI input", [](InputsConfig& c) { c.midi_device.clear(); });
        for (std::size_t i = 0; i < midi_device_names_.size(); ++i) {
            // IDs by position keep two devices of the same name apart in the list.
            ImGui::PushID(static_cast<int>(i));
            const std::string name = midi_device_names_[i];
            if (ImGui::Selectable(name.c_str(), name == settings.midi_device))
                controller_.edit_inputs("MIDI input", [name](InputsConfig& c) { c.midi_device = name; });
            ImGui::PopID();
        }
        ImGui::EndCombo();
    } else {
        midi_list_open_ = false;
    }
    const InputPill pill = midi_pill(status, settings, steady_now_ns());
    ui::pill(pill.text, pill.kind, true);
    // Shown for timecode too, even with the MIDI switch off, because MTC arrives over MIDI.
    if (!status.midi_problem.empty() && (settings.midi_on || settings.timecode_on))
        ui::text_wrapped_colored(in_orange, status.midi_problem);
    ImGui::AlignTextToFramePadding();
    ui::text("MSC device ID");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150 * s);
    // In MIDI Show Control 127 is the all-call ID and 0 to 111 are single devices, which is what
    // the list below offers. The numbers between are group IDs and are not offered.
    const std::string msc = settings.msc_device == 127 ? std::string("All (127)") : std::to_string(settings.msc_device);
    if (ImGui::BeginCombo("##mscdev", msc.c_str())) {
        if (ImGui::Selectable("All (127)", settings.msc_device == 127))
            controller_.edit_inputs("MSC device ID", [](InputsConfig& c) { c.msc_device = 127; });
        for (int d = 0; d <= 111; ++d) {
            const std::string n = std::to_string(d);
            if (ImGui::Selectable(n.c_str(), settings.msc_device == d))
                controller_.edit_inputs("MSC device ID", [d](InputsConfig& c) { c.msc_device = d; });
        }
        ImGui::EndCombo();
    }
    tip("Which MIDI Show Control device this show answers to. All: every device.\nA specific ID also answers to "
        "all-call (127).");
    help("MIDI Show Control is always understood: GO (with a cue number, that cue), STOP and ALL_OFF (Stop), "
         "RESUME, LOAD (that cue on standby). Notes, controllers (rising through 64) and program changes fire "
         "triggers below.");
}

void InputsPanel::draw_timecode(const InputService::Status& status, const InputsConfig& settings) {
    const float s = ui::ui_scale();
    ImGui::Spacing();
    ui::section_caption("Timecode");
    input_switch(controller_, "Follow timecode", settings.timecode_on, "Follow timecode", "Stop following timecode",
                 &InputsConfig::timecode_on);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150 * s);
    const char* sources[2] = {"LTC (sound input)", "MTC (MIDI)"};
    // Whatever is not 1 counts as LTC, which keeps the index inside the two names.
    const int source = settings.timecode_source == 1 ? 1 : 0;
    if (ImGui::BeginCombo("##tcsrc", sources[source])) {
        for (int i = 0; i < 2; ++i)
            if (ImGui::Selectable(sources[i], i == source))
                controller_.edit_inputs("Timecode source",
                                        [i](InputsConfig& c) { c.timecode_source = static_cast<std::uint8_t>(i); });
        ImGui::EndCombo();
    }
    // The sound input and its channel matter only to LTC; with MTC chosen both drop-downs are left
    // out.
    if (source == 0) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(220 * s);
        const std::string face = settings.ltc_device.empty() ? std::string("Default sound input") : settings.ltc_device;
        if (ImGui::BeginCombo("##ltcdev", face.c_str())) {
            bool looking = false;
            // The first argument is true only on the frame the list opens. The names are then
            // fetched again on each open frame, so inputs found a little later join the list, and
            // `looking` puts a line at its end meanwhile.
            sound_device_names_ = list_sound_inputs(!sound_list_open_, looking);
            sound_list_open_ = true;
            if (ImGui::Selectable("Default sound input", settings.ltc_device.empty()))
                controller_.edit_inputs("LTC input", [](InputsConfig& c) { c.ltc_device.clear(); });
            for (std::size_t i = 0; i < sound_device_names_.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                const std::string name = sound_device_names_[i];
                if (ImGui::Selectable(name.c_str(), name == settings.ltc_device))
                    controller_.edit_inputs("LTC input", [name](InputsConfig& c) { c.ltc_device = name; });
                ImGui::PopID();
            }
            if (looking) ui::text_coloured(in_muted, "Looking for sound inputs\u2026");
            ImGui::EndCombo();
        } else {
            sound_list_open_ = false;
        }
        ImGui::SameLine();
        ImGui::SetNextItemWidth(110 * s);
        const char* channels[2] = {"Channel 1", "Channel 2"};
        // Channels are stored from 1 but indexed from 0. The clamp keeps other numbers inside the
        // array: 0 shows as "Channel 1" and 5 as "Channel 2".
        const int channel = std::clamp(settings.ltc_channel - 1, 0, 1);
        if (ImGui::BeginCombo("##ltcch", channels[channel])) {
            for (int i = 0; i < 2; ++i)
                if (ImGui::Selectable(channels[i], i == channel))
                    controller_.edit_inputs("LTC channel", [i](InputsConfig& c) { c.ltc_channel = i + 1; });
            ImGui::EndCombo();
        }
    }
    if (settings.timecode_on && status.timecode_running) {
        // A rate of 29 stands for 29.97 drop-frame; other rates are shown as they are, so 25 reads
        // "25 fps".
        const std::string rate =
            status.timecode_rate == 29 ? std::string("29.97 drop") : std::to_string(status.timecode_rate);
        ui::pill(status.timecode_text + " \u00b7 " + rate + " fps \u00b7 running", ui::pill_green, true);
    } else if (settings.timecode_on) {
        // The last timecode text is kept on show after it stops; an empty one means that none has
        // come yet.
        ui::pill(status.timecode_text.empty() ? std::string("No timecode yet") : "Stopped at " + status.timecode_text,
                 ui::pill_orange, true);
    } else {
        ui::pill("Off", ui::pill_plain, true);
    }
    if (settings.timecode_on && !status.ltc_problem.empty()) ui::text_wrapped_colored(in_orange, status.ltc_problem);
    help("Timecode triggers fire as running timecode passes their time. A jump (a locate) fires nothing in between.");
}

// Draws the rows first, then asks about a removal one of them requested, then offers the add
// buttons. Rows are drawn from the frame's copy, so an edit made in one row does not disturb the
// loop over the others.
void InputsPanel::draw_triggers(const InputsConfig& settings) {
    const float s = ui::ui_scale();
    ImGui::Spacing();
    ui::section_caption("Triggers");
    // The order matters: BeginTable is not reached for an empty list, and EndTable is called only
    // when BeginTable returned true.
    if (!settings.bindings.empty() &&
        ImGui::BeginTable("binds", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("From", ImGuiTableColumnFlags_WidthStretch, 1.6f);
        ImGui::TableSetupColumn("Does", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Cue", ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn("##remove", ImGuiTableColumnFlags_WidthFixed, 80 * s);
        for (std::size_t i = 0; i < settings.bindings.size(); ++i)
            draw_binding(settings.bindings[i], static_cast<int>(i));
        ImGui::EndTable();
    }
    // Set by a row's Remove button in this same frame. It is handled here because the table and
    // the row's ID scope are closed by now, and it is cleared first so that the question is asked
    // once.
    if (!pending_remove_.empty()) {
        const std::string id = pending_remove_;
        pending_remove_.clear();
        int place = 0;
        // The question names the trigger by its place in the table, counted from 1, so the third
        // row is "trigger 3".
        for (std::size_t i = 0; i < settings.bindings.size(); ++i)
            if (settings.bindings[i].id == id) place = static_cast<int>(i) + 1;
        ShowController& controller = controller_;
        controller_.ask_delete(
            "trigger " + std::to_string(place),
            [&controller, id] {
                controller.edit_inputs("Remove trigger", [id](InputsConfig& c) {
                    // Removes by id, since the trigger's row may have moved by the time this runs.
                    std::erase_if(c.bindings, [&](const InputBinding& b) { return b.id == id; });
                });
            },
            true, "");
    }
    struct Add {
        const char* label;
        std::uint8_t kind;
    };
    const Add adds[6] = {{"+ OSC trigger", input_kind_osc},       {"+ sACN trigger", input_kind_sacn},
                         {"+ Art-Net trigger", input_kind_artnet}, {"+ MIDI trigger", input_kind_midi},
                         {"+ String trigger", input_kind_string},  {"+ Timecode trigger", input_kind_timecode}};
    // A panel too narrow for the row goes on below; one too narrow for a button cuts its label.
    for (int i = 0; i < 6; ++i) {
        // The first button starts its own line; each later one stays on the line if its width
        // fits.
        if (i > 0) ui::same_line_if_fits(ui::button_width(adds[i].label));
        if (ui::button_fitted(adds[i].label)) {
            InputBinding b;
            b.id = new_id();
            b.kind = adds[i].kind;
            // Starting values that give the new row something valid to edit. Art-Net universes
            // start at 0; an sACN or MIDI trigger keeps the defaults of InputBinding.
            if (b.kind == input_kind_osc) b.address = "/trigger";
            if (b.kind == input_kind_artnet) b.universe = 0;
            if (b.kind == input_kind_string) b.text = "SCENE 1";
            if (b.kind == input_kind_timecode) b.timecode = "01:00:00:00";
            controller_.edit_inputs("Add trigger", [b](InputsConfig& c) { c.bindings.push_back(b); });
        }
    }
}

void InputsPanel::draw_binding(const InputBinding& binding, int index) {
    const InputBinding b = binding;  // the edits below may change the list this came from
    const std::string id = b.id;
    // The trigger's id scopes the widgets, so a row's fields keep their identity when a row above
    // is removed. With the row number instead, typing could carry on in another trigger's field.
    ImGui::PushID(id.c_str());
    ImGui::TableNextRow();

    // From.
    ImGui::TableNextColumn();
    const float cell = ImGui::GetContentRegionAvail().x;
    switch (b.kind) {
        case input_kind_osc: {
            std::string out;
            if (row_text("##addr", b.address, 255, -1, out)) {
                std::string refusal;
                const std::string address = osc_trigger_address(out, refusal);
                // The refusal is kept with the trigger's id so that only its row shows the line.
                // It stays until an address is entered again: "/go now" leaves the old address in
                // place and shows the reason, and a valid entry clears it.
                refused_address_id_ = refusal.empty() ? std::string() : id;
                refused_address_line_ = refusal;
                if (!address.empty())
                    change_binding(id, "Trigger address", [address](InputBinding& x) { x.address = address; });
            }
            place_trigger_field(index);
            tip("OSC address, matched exactly");
            if (refused_address_id_ == id) ui::text_wrapped_colored(in_orange, refused_address_line_);
            break;
        }
        case input_kind_midi: {
            ImGui::SetNextItemWidth(cell * 0.42f);
            // Keeps a stored type outside 0 to 2 from reading past the names.
            const int type = std::clamp(b.midi_type, 0, 2);
            if (ImGui::BeginCombo("##mt", midi_type_names[type])) {
                for (int t = 0; t < 3; ++t)
                    if (ImGui::Selectable(midi_type_names[t], t == type))
                        change_binding(id, "Trigger MIDI type", [t](InputBinding& x) { x.midi_type = t; });
                ImGui::EndCombo();
            }
            ImGui::SameLine();
            std::int32_t v = 0;
            // An out-of-range number is dropped and the old one kept: 17 changes nothing, while 0
            // is allowed and means any channel.
            if (row_number("##mc", b.midi_channel, cell * 0.25f, v) && v >= 0 && v <= 16 && v != b.midi_channel)
                change_binding(id, "Trigger MIDI channel", [v](InputBinding& x) { x.midi_channel = v; });
            tip("MIDI channel 1-16 (0 = any)");
            ImGui::SameLine();
            // MIDI data bytes have seven bits, hence 0 to 127 for notes, controllers and programs
            // alike.
            if (row_number("##mn", b.midi_number, -1, v) && v >= 0 && v <= 127 && v != b.midi_number)
                change_binding(id, "Trigger MIDI number", [v](InputBinding& x) { x.midi_number = v; });
            tip(b.midi_type == 1 ? "Controller number: fires when it rises through 64" : "Note or program number, 0-127");
            break;
        }
        case input_kind_string: {
            std::string out;
            // Text of nothing but blanks is dropped and the old text kept. Other text is stored as
            // typed, outer blanks included, since matching does not mind them.
            if (row_text("##text", b.text, 255, -1, out) && !trim_blanks(out).empty() && out != b.text)
                change_binding(id, "Trigger text", [out](InputBinding& x) { x.text = out; });
            place_trigger_field(index);
            tip("A line of text over TCP or UDP, matched without minding case or outer spaces");
            // Built-in commands are understood before triggers are looked at, so a trigger with a
            // command's text, such as GO, is marked here instead of being refused.
            if (is_strings_command(b.text))
                ui::text_wrapped_colored(in_orange, "Always understood already: this trigger never fires.");
            break;
        }
        case input_kind_timecode: {
            std::string out;
            Timecode tc;
            // Text that does not parse is dropped and the old time stays. What parses is written
            // back by timecode_text, so the show holds one form however it was typed.
            if (row_text("##tc", b.timecode, 23, -1, out) && parse_timecode(out, tc)) {
                const std::string text = timecode_text(tc);
                change_binding(id, "Trigger timecode", [text](InputBinding& x) { x.timecode = text; });
            }
            place_trigger_field(index);
            tip("HH:MM:SS:FF: fires as running timecode passes it");
            break;
        }
        default: {  // sACN and Art-Net
            const bool artnet = b.kind == input_kind_artnet;
            // The lowest universe differs: 0 is valid in Art-Net, whose Port-Address has 15 bits
            // (up to 32767), while sACN counts from 1 to 63999.
            const std::int32_t low = artnet ? 0 : 1, high = artnet ? 32767 : 63999;
            std::int32_t v = 0;
            if (row_number("##u", b.universe, cell * 0.5f - 4, v) && v >= low && v <= high && v != b.universe)
                change_binding(id, "Trigger universe", [v](InputBinding& x) { x.universe = v; });
            tip(artnet ? "Art-Net universe (Port-Address, 0 to 32767)" : "sACN universe");
            ImGui::SameLine();
            // A DMX universe has 512 channels, counted from 1 here; 0 and 513 are dropped.
            if (row_number("##ch", b.channel, -1, v) && v >= 1 && v <= 512 && v != b.channel)
                change_binding(id, "Trigger channel", [v](InputBinding& x) { x.channel = v; });
            tip("Channel: fires when it rises through 50%");
            break;
        }
    }

    // Does.
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    // Clamped only to index the names. The Cue column below compares the stored number itself.
    const int action = std::clamp(int(b.action), 0, 11);
    if (ImGui::BeginCombo("##act", input_action_names[action])) {
        for (int a = 0; a < 12; ++a)
            if (ImGui::Selectable(input_action_names[a], a == action))
                change_binding(id, "Trigger action",
                               [a](InputBinding& x) { x.action = static_cast<std::uint8_t>(a); });
        ImGui::EndCombo();
    }

    // Cue.
    ImGui::TableNextColumn();
    const CueList& list = controller_.history.show().main_list();
    // What this column holds depends on the action: a vamping cue and one of its files, a note on
    // the master, an output number, or a cue. Actions such as GO or Panic need none of these, so
    // their cell stays empty.
    if (b.action == act_devamp) {
        const Cue* cue = cue_of(list, b.cue);
        ImGui::SetNextItemWidth(-1);
        if (ImGui::BeginCombo("##dcue", cue ? cue_label(*cue).c_str() : "Latest vamping cue")) {
            if (ImGui::Selectable("Latest vamping cue", b.cue.empty()))
                change_binding(id, "Trigger cue", [](InputBinding& x) {
                    // The file and the note belong to the cue chosen before, so they go with it; a
                    // file id of another cue would match nothing in the new choice.
                    x.cue.clear();
                    x.layer.clear();
                    x.note.clear();
                });
            for (const Cue& c : list.cues) {
                // Only cues with a vamp that waits for a devamp are offered, as the others have
                // nothing to release.
                if (!has_vamp_until_devamp(c)) continue;
                ImGui::PushID(c.id.c_str());
                if (ImGui::Selectable(cue_label(c).c_str(), c.id == b.cue)) {
                    const std::string cue_id = c.id;
                    change_binding(id, "Trigger cue", [cue_id](InputBinding& x) {
                        x.cue = cue_id;
                        x.layer.clear();
                        x.note.clear();
                    });
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        // The second drop-down narrows the devamp to one file, which makes sense only once a cue
        // is chosen.
        if (cue) {
            std::string face = "All its vamps";
            for (const Video& v : cue->videos)
                if (v.id == b.layer) face = "Video \u00b7 " + file_name_of(v.file);
            for (const Sound& so : cue->sounds)
                if (so.id == b.layer) face = "Sound \u00b7 " + file_name_of(so.file);
            ImGui::SetNextItemWidth(-1);
            if (ImGui::BeginCombo("##dlayer", face.c_str())) {
                if (ImGui::Selectable("All its vamps", b.layer.empty()))
                    change_binding(id, "Trigger file", [](InputBinding& x) { x.layer.clear(); });
                // Videos and sounds share this entry because both are stored by id in the same
                // field; the id also scopes the entry, so two files with the same name stay apart.
                auto entry = [&](const std::string& layer_id, const std::string& text) {
                    ImGui::PushID(layer_id.c_str());
                    if (ImGui::Selectable(text.c_str(), layer_id == b.layer))
                        change_binding(id, "Trigger file", [layer_id](InputBinding& x) { x.layer = layer_id; });
                    ImGui::PopID();
                };
                for (const Video& v : cue->videos)
                    if (has_vamp_plays(v)) entry(v.id, "Video \u00b7 " + file_name_of(v.file));
                for (const Sound& so : cue->sounds)
                    if (has_vamp_plays(so)) entry(so.id, "Sound \u00b7 " + file_name_of(so.file));
                ImGui::EndCombo();
            }
        }
    } else if (b.action == act_master) {
        // The master needs a source that carries a level, so the text depends on the trigger's
        // kind. A note, a program change, a line of text or a timecode has none and gets the last
        // sentence.
        if (b.kind == input_kind_sacn || b.kind == input_kind_artnet)
            help("Follows the channel: 0 dark to 255 full (every output's video).");
        else if (b.kind == input_kind_osc)
            help("Follows the message's number, 0 to 1.");
        else if (b.kind == input_kind_midi && b.midi_type == 1)
            help("Follows the controller, 0 to 127.");
        else
            help("Only an sACN channel, a MIDI controller or OSC can drive the master.");
    } else if (b.action == act_blackout) {
        std::int32_t v = 0;
        // Outputs count from 1, so 0 and negative numbers are dropped.
        if (row_number("##bo", b.output, 70 * ui::ui_scale(), v) && v > 0 && v != b.output)
            change_binding(id, "Trigger output", [v](InputBinding& x) { x.output = v; });
        tip("The output it blacks out while at or above half");
        ImGui::SameLine();
        help("output: blacked out while at or above half");
    } else if (b.action == act_go_cue || b.action == act_load_cue) {
        const Cue* cue = cue_of(list, b.cue);
        ImGui::SetNextItemWidth(-1);
        if (ImGui::BeginCombo("##cue", cue ? cue_label(*cue).c_str() : "Choose a cue")) {
            for (const Cue& c : list.cues) {
                ImGui::PushID(c.id.c_str());
                if (ImGui::Selectable(cue_label(c).c_str(), c.id == b.cue)) {
                    const std::string cue_id = c.id;
                    change_binding(id, "Trigger cue", [cue_id](InputBinding& x) {
                        x.cue = cue_id;
                        // Choosing a cue empties the note, so the orange line drawn from it below
                        // goes away.
                        x.note.clear();
                    });
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        // One warning at most: no cue chosen and a deleted cue are told apart by whether the
        // trigger still holds an id, and the note is shown only when the cue exists.
        if (!cue)
            ui::text_wrapped_colored(in_orange, b.cue.empty() ? "No cue chosen: does nothing."
                                                               : "That cue was deleted: does nothing.");
        else if (!b.note.empty())
            ui::text_wrapped_colored(in_orange, b.note);
    }

    // Remove.
    ImGui::TableNextColumn();
    // Only remembered here. Asking at once would happen inside the open table and this row's ID
    // scope, so draw_triggers does it after EndTable.
    if (ui::button("Remove", ui::button_danger)) pending_remove_ = id;
    ImGui::PopID();
}

// Has two faces: while the service waits for input, a pill with Cancel; otherwise the Learn
// buttons. A press only starts the wait; the learned trigger is picked up by draw_contents on a
// later frame and gets the action chosen here.
void InputsPanel::draw_learn(const InputService::Status& status, const InputsConfig& settings) {
    InputService* service = controller_.input_service();
    ImGui::Spacing();
    ui::section_caption("Learn");
    ImGui::SetNextItemWidth(130 * ui::ui_scale());
    const int chosen = std::clamp(action_for_learned, 0, 11);
    if (ImGui::BeginCombo("##learnact", input_action_names[chosen])) {
        for (int a = 0; a < 12; ++a)
            if (ImGui::Selectable(input_action_names[a], a == chosen)) action_for_learned = a;
        ImGui::EndCombo();
    }
    tip("What the learned trigger will do (change it after)");
    if (status.learning) {
        ImGui::SameLine();
        char text[120];
        switch (status.learn_kind) {
            case input_kind_osc: std::snprintf(text, sizeof text, "Waiting for an OSC message\u2026"); break;
            case input_kind_midi:
                std::snprintf(text, sizeof text, "Waiting for a MIDI note, controller or program change\u2026");
                break;
            case input_kind_artnet:
                std::snprintf(text, sizeof text, "Waiting for a channel on Art-Net universe %d to rise\u2026",
                              status.learn_universe);
                break;
            case input_kind_string: std::snprintf(text, sizeof text, "Waiting for a line of text\u2026"); break;
            // What is left is sACN, the other kind that waits on a universe. Timecode has no Learn
            // button.
            default:
                std::snprintf(text, sizeof text, "Waiting for a channel on universe %d to rise\u2026",
                              status.learn_universe);
        }
        ui::pill(text, ui::pill_orange, true);
        ui::same_line_if_fits(ui::button_width("Cancel"));
        if (ui::button_fitted("Cancel") && service) service->cancel_learn();
    } else {
        // The row goes on below where the panel is too narrow for it, the universe field staying
        // beside its button; a panel too narrow for a button cuts its label.
        const float field = 80 * ui::ui_scale();
        // `beside` is the width of a control that must stay next to the button, so both are
        // measured together. A 150 wide button with a gap of 8 and an 80 wide field goes to the
        // next line unless 238 fits.
        auto learn_button = [&](const char* label, bool enabled, float beside = 0) {
            const float with = beside > 0 ? ImGui::GetStyle().ItemSpacing.x + beside : 0;
            ui::same_line_if_fits(ui::button_width(label) + with);
            ImGui::BeginDisabled(!enabled);
            const bool pressed = ui::button_fitted(label);
            ImGui::EndDisabled();
            return pressed && enabled;
        };
        if (learn_button("Learn OSC", settings.osc_on) && service) service->learn(input_kind_osc, 1);
        if (learn_button("Learn sACN on universe", true, field)) {
            // The field is shared with Art-Net and may hold 0, which sACN does not have, so 0
            // becomes 1 here.
            const std::int32_t universe = std::max(1, universe_to_learn);
            // Nothing could be learned from a closed input, so it is switched on first. That is an
            // ordinary edit of the show, and it stays on if the learning is cancelled.
            if (!settings.sacn_on) {
                controller_.edit_inputs("Listen for sACN", [](InputsConfig& c) { c.sacn_on = true; });
                Log::get().info("Input", "sACN input turned on to learn from universe " + std::to_string(universe) + ".");
            }
            if (service) service->learn(input_kind_sacn, universe);
        }
        // Has to come before the universe field is drawn, since a tip belongs to the last item,
        // here the button.
        if (!settings.sacn_on) tip("sACN input is off: Learn turns it on.");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(field);
        ImGui::InputInt("##lu", &universe_to_learn, 0, 0);
        if (learn_button("Learn MIDI", settings.midi_on) && service) service->learn(input_kind_midi, 1);
        if (learn_button("Learn Art-Net", settings.artnet_on) && service)
            service->learn(input_kind_artnet, std::clamp(universe_to_learn, 0, 32767));
        tip("The next channel to rise through 50% on the universe typed beside Learn sACN (0 to 32767)");
        if (learn_button("Learn text", settings.strings_on) && service) service->learn(input_kind_string, 1);
        if (!settings.osc_on && !settings.sacn_on && !settings.midi_on)
            help("Turn on OSC or MIDI to learn from it; Learn sACN turns sACN on.");
    }
    // Runs on each frame, also while waiting or typing, and allows what either protocol can use: 0
    // for Art-Net up to 63999 for sACN. Each button narrows it further for itself.
    universe_to_learn = std::clamp(universe_to_learn, 0, 63999);
}

void InputsPanel::draw_recent(const InputService::Status& status) {
    const float s = ui::ui_scale();
    ImGui::Spacing();
    ui::section_caption("Recent");
    if (status.recent.empty()) {
        help("Nothing received yet.");
        return;
    }
    // Read once, so the ages in the list are measured from the same moment.
    const std::int64_t now = steady_now_ns();
    // Walks the list backwards, so its last entry is drawn on top.
    for (auto i = status.recent.rbegin(); i != status.recent.rend(); ++i) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 centre(at.x + 5 * s, at.y + ImGui::GetTextLineHeight() * 0.5f);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        // A filled green dot marks input that fired something; a hollow grey ring marks input that
        // was only received.
        if (i->fired)
            draw->AddCircleFilled(centre, 4 * s, in_green, 12);
        else
            draw->AddCircle(centre, 4 * s, in_muted, 12, 1.2f * s);
        // Drawing straight to the draw list does not move ImGui's cursor, so this blank item
        // reserves the dot's room; without it the age would be written over the dot.
        ImGui::Dummy(ImVec2(10 * s, ImGui::GetTextLineHeight()));
        ImGui::SameLine();
        char age[64];
        // Pads short ages to 10 characters so that the texts after them start at about the same
        // place.
        std::snprintf(age, sizeof age, "%-10s", input_age_text(i->time, now).c_str());
        ui::text_coloured(in_muted, age);
        ImGui::SameLine();
        ui::text(i->text);
    }
}

}  // namespace vh
