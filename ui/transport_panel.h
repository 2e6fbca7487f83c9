// The Transport panel: the big keys that run a show by hand (Back, Undo GO, GO, Devamp, Pause
// or Resume, Stop, Fade out all, Panic or Release). It reads the engine status copy and sends
// transport commands; it never changes the show.
#pragma once

#include "ui/kit/fonts.h"
#include "ui/kit/panel.h"

#include <imgui.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace vh {

class ShowController;
struct CueList;

// How one key is drawn (packed 0xAABBGGRR colours; 0 draws nothing).
struct KeyStyle {
    uint32_t fill = 0;
    uint32_t border = 0;
    uint32_t text = 0;
    float border_width = 1;
    bool dashed = false;
    float rounding = 12;
};

// The GO key's cue line: "12 · Opening", "—", "No cues" or "End of list".
std::string transport_go_line(const CueList& list, const std::string& standing_by);
// The key's face colour when hovered or held (held darkens, hovered lightens and shows at
// least a 0.22 veil).
uint32_t key_face(uint32_t fill, bool hovered, bool held);

class TransportPanel : public Panel {
public:
    explicit TransportPanel(ShowController& controller);
    const char* window_name() const override { return "Transport###transport"; }
    const char* title() const override { return "Transport"; }
    void draw_contents() override;

    // Returns true when the key was clicked while enabled. sub may be null; tooltip may be null.
    bool draw_key(const char* id, ImVec2 size, const KeyStyle& style, const char* label, const char* sub,
                  bool disabled, const char* tooltip, float label_px, bool sub_beside,
                  ui::FontSlot font = ui::FontSlot::semibold);

    // Where each key was drawn last, by id (for tests and the layout probe).
    std::map<std::string, std::pair<ImVec2, ImVec2>> key_rects;

private:
    void draw_go(ImVec2 size);
    ShowController& controller_;
};

}  // namespace vh
