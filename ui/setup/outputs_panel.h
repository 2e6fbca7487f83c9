// The Outputs panel: one card per output of the output host (display outputs here, pixel
// outputs through the pixel-output card), the show's frame rate and Blackout all above them,
// the add buttons and the displays of this computer below.
#pragma once

#include "output/output_host.h"
#include "output/output_sink.h"
#include "ui/kit/panel.h"
#include "ui/setup/canvas_card.h"

#include <imgui.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vh {

class Engine;
class ShowController;
class TavikService;
struct EngineStatus;
struct FrameRate;
struct Stage;

// How a display output's card looks in its state.
struct OutputCardLook {
    uint32_t background = 0;
    uint32_t border = 0;  // 0: no border (an off output draws a dashed outline instead)
    bool dashed = false;
    std::string word;  // the status word under the title
    std::string pill;
    int pill_kind = 0;
    bool dot = false;
};
OutputCardLook output_card_look(const OutputHost::Output& output, const OutputStatus& status, bool blackout_all);
// "OUTPUT 1 · DISPLAY 2" before upper-casing: "Output 1 · Display 2".
std::string output_card_title(const OutputHost::Output& output);

// A suggestion to make a screen the size it lands at, when its picture is stretched.
struct StretchSuggestion {
    std::string key;  // "output/screen/swxsh/lwxlh": a dismissed key stays quiet until a size changes
    std::string screen_id;
    std::string text;
    int32_t width = 0, height = 0;  // the proposed size
};
std::vector<StretchSuggestion> stretch_suggestions(const OutputHost::Output& output, const Stage& stage,
                                                   int32_t output_w, int32_t output_h,
                                                   const std::set<std::string>& dismissed);

// The tag of a row of "Displays on this machine" and its colour.
struct DisplayTag {
    std::string text;
    uint32_t colour = 0;
};
DisplayTag display_tag(const OutputHost::Display& display, int32_t output_on_it, const FrameRate& show_rate);

// The preview's geometry, shared by the drawing and its tests.
struct PreviewGrid {
    std::vector<float> xs;  // vertical grid lines, ascending
    std::vector<float> ys;  // horizontal grid lines, ascending
    ImVec2 centre;
};
PreviewGrid preview_grid(ImVec2 min, ImVec2 max, int32_t divisions);
// The seven bars (grey, yellow, cyan, green, magenta, red, blue at 75 %), as 0xRRGGBB.
uint32_t preview_bar_colour(int index);
// The grey level of step c of eleven: c × 255 / 10, rounded half away from zero.
int preview_step_grey(int step);
// The picture that stands for an output on its card, drawn from its settings.
void draw_output_preview(ImDrawList* draw_list, ImVec2 min, ImVec2 max, const OutputStatus& status, bool sending_black,
                         bool identifying);

// A card whose height follows what is drawn in it (the widget library of this version has no
// child region that grows to fit): the background is drawn under the contents once they are
// measured.
class GrowingCard {
public:
    GrowingCard(const char* id, uint32_t background, uint32_t border, bool dashed);
    ~GrowingCard();
    GrowingCard(const GrowingCard&) = delete;
    GrowingCard& operator=(const GrowingCard&) = delete;
    // The inner content width.
    float width() const { return inner_width_; }
    // The card's rectangle once it has ended (tests).
    static std::pair<ImVec2, ImVec2> last_rect();

private:
    ImDrawListSplitter splitter_;
    ImDrawList* draw_list_ = nullptr;
    ImVec2 start_;
    float outer_width_ = 0, inner_width_ = 0;
    uint32_t background_, border_;
    bool dashed_;
};

class OutputsPanel : public Panel {
public:
    OutputsPanel(Engine& engine, OutputHost& host, ShowController& controller);
    const char* window_name() const override { return "Outputs###outputs"; }
    const char* title() const override { return "Outputs"; }
    void draw_contents() override;

    void draw_frame_rate_row();
    void draw_card(int32_t number);
    void draw_display_choice(int32_t number, const std::string& preview);
    void draw_displays();

    // The pixel-driver device service, set by the main window right after construction.
    TavikService* devices = nullptr;
    // "Leave it" answers, for this run only.
    const std::set<std::string>& dismissed() const { return dismissed_; }
    // The display list the cards and the list read; tests set one the system cannot give
    // (GLFW under Xvfb sees one monitor). Empty: the host's.
    std::vector<OutputHost::Display> displays_override;

private:
    const std::vector<OutputHost::Display>& displays() const;
    OutputStatus status_of(int32_t number) const;

    Engine& engine_;
    OutputHost& host_;
    ShowController& controller_;
    const EngineStatus* status_;
    std::map<int32_t, CanvasCardState> canvas_states_;
    std::set<std::string> dismissed_;
};

}  // namespace vh
