// The Tracking panel: starting and stopping tracking, PosiStageNet, the devices heard on the
// network, the anchors and their calibration, the heading and the X-axis trace, the trackers,
// and the console's follow targets. Every show change is one edit through the controller; the
// panel draws from one copy of the service's snapshot a frame.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <imgui.h>

#include "tracking/service/follow_targets_section.h"
#include "tracking/service/tracking_service.h"
#include "ui/kit/length_field.h"
#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class TrackingPanel : public Panel {
public:
    TrackingPanel(ShowController& controller, TrackingService& tracking);
    const char* window_name() const override { return "Tracking###tracking"; }
    const char* title() const override { return "Tracking"; }
    void draw_contents() override;

    // "x, y, z" as length texts.
    static std::string position_text(float x, float y, float z, LengthUnits units);

    std::set<int> trace_fixtures;  // ticked for the X-axis trace
    bool trace_sweep = true;       // "Sweep"; false "Static"
    ShowController* controller;
    ui::LengthFieldState length_edit;
    TrackingService* service;
    TrackingService::Snapshot snapshot;  // this frame's copy
    FollowTargetsSection follow_section;
    char eui_text[32] = {};
    std::string calibration_error;

    // The centre of each control drawn last frame, by name ("start", "eui", "+ Anchor typed",
    // "anchor <eui> x", "tracker <eui> id"...): where a test or a probe clicks.
    std::map<std::string, ImVec2> places;
    // The texts of the lines that depend on the state, as drawn last frame, by name; a line not
    // drawn has no entry.
    std::map<std::string, std::string> shown;

private:
    void draw_header();
    void draw_heard();
    void draw_anchors();
    void draw_calibration();
    void draw_heading();
    void draw_axis_trace();
    void draw_trackers();
    // A row's status dot, kept in `places` and `shown` under `name`: green "Online", or a ring
    // "Not heard".
    void online_badge(bool online, const std::string& name);
    bool name_field(const char* id, const std::string& current, std::string& out, float width);
    bool axis_field(const TrackingService::AnchorRow& row, char axis, float value);
    void add_anchor(const std::string& eui);
    void add_tracker(const std::string& eui);
    void place(const std::string& name);
    // A coloured wrapped line, kept in `shown` under `name`.
    void line(const std::string& name, std::uint32_t colour, const std::string& text);
    void start_trace_change();
};

}  // namespace vh
