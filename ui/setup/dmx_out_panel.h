// The DMX Out panel: switches the sACN output on, sets its priority and network interface
// (undoable show edits), shows what is sent per universe, and drives the test channel.
#pragma once

#include "app/net_interfaces.h"
#include "io/dmx_out_service.h"
#include "ui/kit/panel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vh {

class ShowController;

// What the panel shows, worked out apart from the drawing.
struct DmxOutPill {
    std::string text;
    int kind = 0;  // ui::PillKind
};
DmxOutPill dmx_out_pill(const DmxOutConfig& config, const DmxOutService::Status& status);

// The interface drop-down's closed text ("Any", the address, or its name, two blanks and the
// address), and whether it is amber: the show names an interface this computer lacks.
std::string dmx_out_interface_text(const DmxOutConfig& config, const std::vector<NetworkInterface>& interfaces);
bool dmx_out_interface_missing(const DmxOutConfig& config, const DmxOutService::Status& status,
                               const std::vector<NetworkInterface>& interfaces);

// One row of the universe table: the texts of its four columns and the colours of the last two.
struct DmxUniverseCells {
    std::string universe;
    std::string from;
    std::string console;
    uint32_t console_colour = 0;
    std::string state;
    uint32_t state_colour = 0;
};
DmxUniverseCells dmx_universe_cells(const DmxOutService::UniverseRow& row);

class DmxOutPanel : public Panel {
public:
    explicit DmxOutPanel(ShowController& controller);
    const char* window_name() const override { return "DMX Out###dmxout"; }
    const char* title() const override { return "DMX Out"; }
    void draw_contents() override;

    // Where the interface list comes from (tests give a list of their own).
    std::function<std::vector<NetworkInterface>()> list_interfaces = list_network_interfaces;

private:
    void draw_settings(const DmxOutService::Status& status);
    void draw_universes(const DmxOutService::Status& status);
    void draw_test_channel();

    ShowController& controller_;
    int priority_typed_ = 0;
    std::vector<NetworkInterface> interfaces_;
    bool list_refreshed_while_open_ = false;
    bool list_loaded_ = false;
    bool priority_editing_ = false;
    // The test channel's universe and channel while they are typed: sent when the field is left,
    // so typing "12" never drives universe 1 on the way.
    int universe_typed_ = 1;
    int channel_typed_ = 1;
    bool universe_editing_ = false;
    bool channel_editing_ = false;
};

}  // namespace vh
