/*
 * Draws the DMX Out panel afresh each frame from the show's saved DmxOutConfig and one status
 * taken from the output service. Free functions first turn these into plain texts and colours, so
 * what is shown can be worked out without drawing. The settings are changed through the
 * controller's edit_dmx_out, while the test channel goes through set_test_channel and its values
 * live in the controller, outside the show's config. A typed field has a member copy that is
 * loaded before the field is drawn and an editing flag that is read just after it; that order
 * keeps half-typed digits from being overwritten.
 */
#include "ui/setup/dmx_out_panel.h"

#include "controller/show_controller.h"
#include "io/dmx_out_service.h"
#include "io/input_texts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace vh {

namespace {

constexpr uint32_t amber = ui::pal::accent;  // #FFB03A
constexpr uint32_t red = ui::pal::red;       // #FF6B6B
constexpr uint32_t grey = ui::pal::muted;    // #8C95A6
constexpr uint32_t green = ui::pal::green;   // #3DD68C

std::string interface_label(const NetworkInterface& i) { return i.name + "  " + i.address; }

}  // namespace

// The first test that holds decides: switched off, then no universes, then the count. With three
// universes of which two are sending the pill reads "sending 2 of 3 universes" in green; with none
// of them sending it is orange although the output is on.
DmxOutPill dmx_out_pill(const DmxOutConfig& config, const DmxOutService::Status& status) {
    if (!config.on) return {"Off", ui::pill_plain};
    if (status.universes.empty()) return {"On \u00b7 nothing to send yet", ui::pill_orange};
    int sending = 0;
    for (const DmxOutService::UniverseRow& row : status.universes) sending += row.sending ? 1 : 0;
    char text[160];
    std::snprintf(text, sizeof text, "On \u00b7 sending %d of %d universes \u00b7 %llu packets", sending,
                  static_cast<int>(status.universes.size()), static_cast<unsigned long long>(status.packets));
    return {text, sending > 0 ? ui::pill_green : ui::pill_orange};
}

// An address that is not in the list is returned bare, so the closed drop-down still shows the
// show's choice on a computer that lacks it.
std::string dmx_out_interface_text(const DmxOutConfig& config, const std::vector<NetworkInterface>& interfaces) {
    if (config.iface.empty()) return "Any";
    for (const NetworkInterface& i : interfaces)
        if (i.address == config.iface) return interface_label(i);
    return config.iface;
}

// Either source is enough: the service's own report, or the address not being in the panel's list.
// An empty iface means any interface, so it is never missing.
bool dmx_out_interface_missing(const DmxOutConfig& config, const DmxOutService::Status& status,
                               const std::vector<NetworkInterface>& interfaces) {
    return !config.iface.empty() && (status.iface_missing || !has_interface_address(interfaces, config.iface));
}

DmxUniverseCells dmx_universe_cells(const DmxOutService::UniverseRow& row) {
    DmxUniverseCells c;
    c.universe = std::to_string(row.universe);
    std::string names;
    // Producers A and B give "A, B", followed by the mode's text in brackets.
    for (const std::string& name : row.producers) names += (names.empty() ? "" : ", ") + name;
    c.from = names + " (" + DmxOutService::mode_text(row.mode) + ")";
    if (row.console_heard) {
        // The name came from the network.
        c.console = escape_text(row.console_name) + ", priority " + std::to_string(row.console_priority);
        // A console that is not below our priority turns this column amber as well as the state
        // column below.
        c.console_colour = row.console_not_below ? amber : ui::pal::text;
    } else {
        c.console = "Not heard";
        c.console_colour = row.mode == 0 ? amber : grey;  // a mode-0 universe cannot send without it
    }
    // The priority conflict takes the place of row.state, whatever that says, because it is what
    // the user has to settle at the console or in the priority field.
    if (row.console_not_below) {
        c.state = "The console is not below our priority";
        c.state_colour = amber;
    } else {
        c.state = row.state;
        c.state_colour = row.sending ? green : grey;
    }
    return c;
}

DmxOutPanel::DmxOutPanel(ShowController& controller) : controller_(controller) {}

void DmxOutPanel::draw_contents() {
    const DmxOutService* service = controller_.dmx_out_service();
    // Without a service an empty status is drawn: no universes and no error, while the settings
    // can still be edited. Both sections get the same status, so the pill and the table agree
    // within a frame.
    const DmxOutService::Status status = service ? service->status() : DmxOutService::Status{};
    draw_settings(status);
    draw_universes(status);
    draw_test_channel();
}

void DmxOutPanel::draw_settings(const DmxOutService::Status& status) {
    const float s = ui::ui_scale();
    // A copy, because the edits below change the show while the rest of this frame still compares
    // with these values.
    const DmxOutConfig config = controller_.history.show().dmx_out;

    ui::section_caption("sACN output");
    bool on = config.on;
    if (ImGui::Checkbox("Send sACN to fixtures", &on))
        controller_.edit_dmx_out(on ? "DMX out on" : "DMX out off", [on](DmxOutConfig& c) { c.on = on; });

    ImGui::SameLine();
    ui::text("at priority");
    ImGui::SameLine();
    // Loading while the field is idle lets an undo or another edit show up in it. Loading during
    // typing would put the saved number back over the digits.
    if (!priority_editing_) priority_typed_ = config.priority;
    ImGui::SetNextItemWidth(70 * s);
    ImGui::InputInt("##prio", &priority_typed_, 0, 0);
    // Asks about the item drawn last, so nothing may be drawn between the field and this line. On
    // the frame the field is left, the typed number is still in place for the commit below; it is
    // loaded again only on the next frame.
    priority_editing_ = ImGui::IsItemActive();
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        // Typing 0 gives 1 and 250 gives 200. A result equal to the saved priority makes no edit,
        // so no empty undo step appears.
        const int priority = std::clamp(priority_typed_, 1, 200);
        priority_typed_ = priority;
        if (priority != config.priority)
            controller_.edit_dmx_out("DMX out priority", [priority](DmxOutConfig& c) { c.priority = priority; });
    }

    ui::text("Network");
    ImGui::SameLine();
    // Loaded once before the list is ever opened, since the closed text and the amber test below
    // already need the interfaces' names and addresses.
    if (!list_loaded_) {
        // Calling an empty std::function would throw, so an unset source counts as an empty list.
        interfaces_ = list_interfaces ? list_interfaces() : std::vector<NetworkInterface>{};
        list_loaded_ = true;
    }
    const std::string closed = dmx_out_interface_text(config, interfaces_);
    const bool amber_choice = dmx_out_interface_missing(config, status, interfaces_);
    ImGui::SetNextItemWidth(260 * s);
    if (amber_choice) ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(amber));
    const bool open = ImGui::BeginCombo("##iface", closed.c_str());
    // Popped before the entries are drawn, so only the closed text is amber. The condition must be
    // the same as at the push to keep ImGui's colour stack balanced.
    if (amber_choice) ImGui::PopStyleColor();
    if (open) {
        // Read again each time the list opens, so an interface plugged in later shows up.
        if (!list_refreshed_while_open_) {
            interfaces_ = list_interfaces ? list_interfaces() : std::vector<NetworkInterface>{};
            list_refreshed_while_open_ = true;
        }
        // Choosing what is already chosen makes no edit, here and for the entries below.
        if (ImGui::Selectable("Any (the system's choice)", config.iface.empty()) && !config.iface.empty())
            controller_.edit_dmx_out("Network interface: any", [](DmxOutConfig& c) { c.iface.clear(); });
        for (std::size_t n = 0; n < interfaces_.size(); ++n) {
            const NetworkInterface& i = interfaces_[n];
            // The position serves as the ID, so two interfaces with the same label remain separate
            // entries.
            ImGui::PushID(static_cast<int>(n));
            if (ImGui::Selectable(interface_label(i).c_str(), i.address == config.iface) && i.address != config.iface) {
                const std::string address = i.address;
                controller_.edit_dmx_out("Network interface " + address,
                                         [address](DmxOutConfig& c) { c.iface = address; });
            }
            ImGui::PopID();
        }
        if (!config.iface.empty() && !has_interface_address(interfaces_, config.iface))
            ui::text_coloured(amber, config.iface + " (the show's choice; not on this computer)");
        ImGui::EndCombo();
    } else {
        // Reset while the list is closed, so the next opening reads the interfaces once and not on
        // each frame it stays open.
        list_refreshed_while_open_ = false;
        if (ImGui::IsItemHovered())
            ui::tooltip("The interface sACN is received and sent on, and Tindrel's receiver and PSN use.\n"
                        "Saved with the show; a new show takes the last saved show's.");
    }
    if (amber_choice)
        ui::text_wrapped_colored(amber, "That interface is not on this computer: any interface is used until it appears.");

    const DmxOutPill pill = dmx_out_pill(config, status);
    ui::pill(pill.text, pill.kind, pill.kind != ui::pill_plain);
    if (!status.error.empty()) ui::text_wrapped_colored(red, status.error);
    ui::text_wrapped_colored(grey,
                             "Cuevane sends above the console, and the console keeps sending: if Cuevane stops, the "
                             "fixtures fall back to the console. Universes merged over the console stop when it is "
                             "not heard for 2.5 s. Panic and Stop do not move lights. Preview data is never sent.");
}

void DmxOutPanel::draw_universes(const DmxOutService::Status& status) {
    const float s = ui::ui_scale();

    ImGui::Spacing();
    ui::section_caption("Universes");
    if (status.universes.empty()) {
        ui::text_wrapped_colored(grey, "None. Tindrel's fixture aiming and Lucimesh send here once they are set up.");
        return;
    }
    // EndTable may be called only when BeginTable returned true, hence the return here.
    if (!ImGui::BeginTable("##unis", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) return;
    ImGui::TableSetupColumn("Universe", ImGuiTableColumnFlags_WidthFixed, 70 * s);
    ImGui::TableSetupColumn("From");
    ImGui::TableSetupColumn("Console");
    ImGui::TableSetupColumn("State");
    ImGui::TableHeadersRow();
    for (const DmxOutService::UniverseRow& row : status.universes) {
        const DmxUniverseCells cells = dmx_universe_cells(row);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ui::text(cells.universe);
        ImGui::TableNextColumn();
        ImGui::PushTextWrapPos(0.0f);
        ui::text(cells.from);
        ImGui::PopTextWrapPos();
        ImGui::TableNextColumn();
        ui::text_coloured(cells.console_colour, cells.console);
        ImGui::TableNextColumn();
        ui::text_coloured(cells.state_colour, cells.state);
    }
    ImGui::EndTable();
}

void DmxOutPanel::draw_test_channel() {
    const float s = ui::ui_scale();
    // Each change sends all four values, the untouched ones from this copy. Moving the slider
    // while a universe is half typed therefore sends the old universe, not the digits in the
    // field.
    const ShowController::TestChannel test = controller_.test_channel;

    ImGui::Spacing();
    ui::section_caption("Test channel");
    if (!universe_editing_) universe_typed_ = test.universe;
    ImGui::SetNextItemWidth(80 * s);
    ImGui::InputInt("Universe##tu", &universe_typed_, 0, 0);
    universe_editing_ = ImGui::IsItemActive();
    if (ImGui::IsItemDeactivatedAfterEdit())
        controller_.set_test_channel(test.on, universe_typed_, test.channel, test.value);

    ImGui::SameLine();
    if (!channel_editing_) channel_typed_ = test.channel;
    ImGui::SetNextItemWidth(70 * s);
    ImGui::InputInt("Channel##tc", &channel_typed_, 0, 0);
    channel_editing_ = ImGui::IsItemActive();
    if (ImGui::IsItemDeactivatedAfterEdit())
        controller_.set_test_channel(test.on, test.universe, channel_typed_, test.value);

    int value = test.value;
    ImGui::SetNextItemWidth(130 * s);
    // Sends at each step of a drag, unlike the two typed fields above, so the fixture follows the
    // slider.
    if (ImGui::SliderInt("Value##tv", &value, 0, 255, "%d"))
        controller_.set_test_channel(test.on, test.universe, test.channel, value);

    bool send = test.on;
    if (ImGui::Checkbox("Send##tsend", &send))
        controller_.set_test_channel(send, test.universe, test.channel, test.value);
    ui::text_wrapped_colored(grey, "Merged over the console only, so it needs the console sending that universe. Not saved.");
}

}  // namespace vh
