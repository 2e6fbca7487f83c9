// The card of one pixel output in the Outputs panel.
#pragma once

#include <cstdint>

namespace vh {

class Engine;
class OutputHost;
class ShowController;
class TavikService;
struct EngineStatus;

// What the card's fields hold while they are typed in; one per pixel output number.
struct CanvasCardState {
    int width = 0;  // cells across being typed
    int height = 0;
    int universe = 1;
    int address = 1;
    char name[64] = {};  // at most 63 bytes and a zero, cut between characters
    int loaded_for = 0;  // output the fields were loaded for; 0 loads them again
};

void draw_canvas_card(Engine& engine, OutputHost& host, ShowController& controller, TavikService* devices,
                      const EngineStatus& status, int32_t number, CanvasCardState& state);

}  // namespace vh
