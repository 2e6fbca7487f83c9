// The Taviks (Lucimesh) panel: every Tavik the device service knows, with its connection,
// faults and what it reports; finding on and off, adding and forgetting by address, identify.
#pragma once

#include <cstddef>

#include "devices/tavik_service.h"
#include "ui/kit/panel.h"

namespace vh {

// The finding line (also at the top of the Lucimesh panel): the "Look for Taviks" switch, its
// status pill, and adding by address into the caller's buffer. True in the frame the "with
// faults" pill was clicked.
bool draw_tavik_finding(TavikService& service, const TavikService::Status& status, char* buffer,
                        std::size_t size);

class TaviksPanel : public Panel {
public:
    explicit TaviksPanel(TavikService& service);
    const char* window_name() const override { return "Taviks###taviks"; }
    const char* title() const override { return "Taviks (Lucimesh)"; }
    void draw_contents() override;

private:
    TavikService& service_;
    char address_text_[64] = {};
    bool scroll_to_faults_ = false;
};

}  // namespace vh
