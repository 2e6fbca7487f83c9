// The Inputs panel: which inputs listen and on which ports and devices, the show's triggers,
// learning a trigger from the next input, and what arrived recently.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>
#include "io/input_service.h"
#include "io/inputs_config.h"
#include "ui/kit/panel.h"
#include "ui/setup/psn_section.h"

namespace vh {

class ShowController;

// The twelve action names, by action code.
extern const char* const input_action_names[12];

// What the MIDI section's pill says, and its kind (ui::PillKind).
struct InputPill {
    std::string text;
    int kind = 0;
};
InputPill midi_pill(const InputService::Status& status, const InputsConfig& settings, std::int64_t now_ns);

// An OSC address as typed into a trigger: the address to store ("go" gets its leading "/"),
// or, when it holds a character an OSC address may not, empty with `refusal` saying which.
std::string osc_trigger_address(const std::string& typed, std::string& refusal);

class InputsPanel : public Panel {
public:
    explicit InputsPanel(ShowController& controller);
    const char* window_name() const override { return "Inputs###inputs"; }
    const char* title() const override { return "Inputs"; }
    void draw_contents() override;

    // Panel state, open to the tests.
    std::int32_t universe_to_learn = 1;
    std::int32_t action_for_learned = 0;
    // The centre of each trigger's text field ("trigger 1" for the first) and of the port fields
    // ("osc port", "strings port") as last drawn, for the tests.
    std::map<std::string, ImVec2> places;

private:
    void draw_osc(const InputService::Status& status, const InputsConfig& settings);
    void draw_strings(const InputService::Status& status, const InputsConfig& settings);
    void draw_sacn(const InputService::Status& status, const InputsConfig& settings);
    void draw_artnet(const InputService::Status& status, const InputsConfig& settings);
    void draw_midi(const InputService::Status& status, const InputsConfig& settings);
    void draw_timecode(const InputService::Status& status, const InputsConfig& settings);
    void draw_triggers(const InputsConfig& settings);
    void draw_learn(const InputService::Status& status, const InputsConfig& settings);
    void draw_recent(const InputService::Status& status);
    void draw_binding(const InputBinding& binding, int index);
    // A port field: the typed value, clamped to 1..65535, when it is left after an edit.
    bool port_field(const char* id, std::uint32_t value, std::uint32_t& out);
    // A text or number field of a trigger row: the value when it is left after an edit that
    // changed it, as the field shows it then.
    bool row_text(const char* id, const std::string& value, std::size_t max_bytes, float width, std::string& out);
    bool row_number(const char* id, std::int32_t value, float width, std::int32_t& out);
    void place_trigger_field(int index);
    void place_item(const std::string& name);
    void change_binding(const std::string& id, const std::string& label,
                        const std::function<void(InputBinding&)>& change);

    ShowController& controller_;
    PsnSection psn_;
    std::vector<std::string> midi_device_names_;
    std::vector<std::string> sound_device_names_;
    std::string pending_remove_;
    // A trigger's refused OSC address: its id and the line shown under its field.
    std::string refused_address_id_;
    std::string refused_address_line_;
    bool midi_list_open_ = false;
    bool sound_list_open_ = false;
};

}  // namespace vh
