// The card of one pixel output in the Outputs panel.
#pragma once

#include <cstdint>
#include <string>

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

// Blocks of B x B cells for the picture: one more cell a side for every 96 cells of the longer side.
int pixel_block_size(int width, int height);
// The name as the card's field holds it: at most 63 bytes, cut between UTF-8 characters.
std::string card_name(const std::string& name);
// Typed size and patch as they are committed.
struct PixelPatch {
    int width = 32, height = 32, universe = 1, address = 1;
};
PixelPatch clamp_pixel_patch(PixelPatch typed);
// More than 64 universes of RGB cells (10880 cells).
bool too_many_cells(int width, int height);

void draw_canvas_card(Engine& engine, OutputHost& host, ShowController& controller, TavikService* devices,
                      const EngineStatus& status, int32_t number, CanvasCardState& state);

}  // namespace vh
