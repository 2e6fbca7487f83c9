// The Fixtures (Tindrel) panel: aiming on and off, moving lights found in the fixture library
// (or imported from GDTF files) and patched into the show, their follow channels, and each
// light's calibration by pointing its beam at a tracker from several places.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>

#include "tracking/service/fixture_library.h"
#include "tracking/service/tracking_service.h"
#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class TindrelFixturesPanel : public Panel {
public:
    TindrelFixturesPanel(ShowController& controller, TrackingService& tracking);
    const char* window_name() const override { return "Fixtures###tindrelfixtures"; }
    const char* title() const override { return "Fixtures (Tindrel)"; }
    void draw_contents() override;

    // "Mode 1 · 16 ch", with " (no pan/tilt: cannot be aimed)" unless it has both.
    static std::string mode_label(const LibraryMode& mode);

    // What the operator has chosen and typed; it lasts from frame to frame.
    char search_text[96] = {};
    std::string last_query = std::string(1, '\x01');  // no typed search equals it: the first frame searches
    bool searched_while_loading = true;
    std::vector<LibraryHit> hits;
    std::string chosen_fixture;
    int mode_index = 0;
    char name_text[64] = {};
    int universe = 0;  // 0: the first free place
    int address = 0;
    int selected_fixture = 0;  // fixture index under "Fixture control"; 0 none
    std::string control_message;
    // The fixture and the count a "Point n taken" message was made for; -1 for no such message.
    int message_fixture = 0;
    std::int32_t message_points = -1;

    // The centre of each control drawn last frame, by name ("search", "hit 0", "add", "row 2 addr",
    // "capture"...): where a test or a probe clicks.
    std::map<std::string, ImVec2> places;
    // The texts of the lines that depend on the state, as drawn last frame, by name ("hint",
    // "message", "status", "row 2 ch"...); a line not drawn has no entry.
    std::map<std::string, std::string> shown;

private:
    void draw_aiming();
    void draw_add_fixture();
    void draw_patch();
    void draw_control();
    void draw_patch_row(const TrackingService::FixtureRow& row);
    void parameter_slider(const char* label, const char* attribute, float value);
    void place(const std::string& name);

    ShowController& controller_;
    TrackingService& tracking_;
    TrackingService::Snapshot snapshot_;  // this frame's copy
};

}  // namespace vh
