// The Taviks (Lucimesh) panel: every Tavik the device service knows, with its connection,
// faults and what it reports; finding on and off, adding and forgetting by address, identify.
#pragma once

#include <cstddef>
#include <string>

#include <imgui.h>

#include "devices/tavik_service.h"
#include "ui/kit/panel.h"

namespace vh {

// The finding line (also at the top of the Lucimesh panel): the "Look for Taviks" switch, its
// status pill, and adding by address into the caller's buffer. True in the frame the "with
// faults" pill was clicked.
// `switch_centre`, when given, gets where the "Look for Taviks" switch was drawn.
bool draw_tavik_finding(TavikService& service, const TavikService::Status& status, char* buffer,
                        std::size_t size, ImVec2* switch_centre = nullptr);

// The finding line's status pill for a snapshot: its text, its kind (ui::PillKind) and whether
// it is the clickable "with faults" pill.
struct TavikFindingPill {
    std::string text;
    int kind = 0;
    bool dot = false;
    bool clickable = false;
};
TavikFindingPill tavik_finding_pill(const TavikService::Status& status);

// The device rows of the Taviks panel for a snapshot; the first device with faults scrolls into
// view while scroll_to_faults is set, which it then clears.
void draw_tavik_rows(TavikService& service, const TavikService::Status& status, bool& scroll_to_faults);

class TaviksPanel : public Panel {
public:
    explicit TaviksPanel(TavikService& service);
    const char* window_name() const override { return "Taviks###taviks"; }
    const char* title() const override { return "Taviks (Lucimesh)"; }
    void draw_contents() override;

    // Where the "Look for Taviks" switch was last drawn (for tools that click it).
    ImVec2 switch_centre{-1, -1};

private:
    TavikService& service_;
    char address_text_[64] = {};
    bool scroll_to_faults_ = false;
};

}  // namespace vh
