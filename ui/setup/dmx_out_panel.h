// The DMX Out panel: switches the sACN output on, sets its priority and network interface
// (undoable show edits), shows what is sent per universe, and drives the test channel.
#pragma once

#include "app/net_interfaces.h"
#include "io/dmx_out_service.h"
#include "ui/kit/panel.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vh {

class ShowController;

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
