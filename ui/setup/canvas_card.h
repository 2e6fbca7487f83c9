// The card of one pixel output in the Outputs panel.
#pragma once

#include "devices/pixel_dmx_sender.h"
#include "devices/tavik_service.h"
#include "output/output_host.h"
#include "output/pixel_frame_store.h"

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vh {

class Engine;
class ShowController;
struct EngineStatus;
struct Stage;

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

// Draws an output's latest cells in B x B blocks into the area from `min` of the given size, and
// returns the number of blocks drawn; a frame of another size than the output's draws "No
// picture yet" and returns 0.
int draw_pixel_preview(ImDrawList* draw_list, ImVec2 min, ImVec2 size, const PixelFrameStore::Frame& frame,
                       int32_t width, int32_t height);
// The picture area's size for an output of width x height cells in the available width.
ImVec2 pixel_preview_size(float available, int32_t width, int32_t height);

// The grey sentence under the picture: what reaches the cells.
std::string pixel_card_description(const OutputHost::Output& output, const Stage& stage);

// A line of the sending state, with its colour.
struct CardLine {
    uint32_t colour = 0;
    std::string text;
};
// What the card says of sending: from the sender's row for the output (null: none yet).
std::vector<CardLine> pixel_sending_lines(bool send, const PixelDmxSender::Row* row, bool sacn_on);

// The devices whose own block an output can take: a grid of at least 1 x 1 from a universe of at least 1.
std::vector<TavikService::Tavik> tavik_blocks(const TavikService::Status& status);
// "name · 8 × 4 from 15/1", with the address when the device has no name.
std::string tavik_block_label(const TavikService::Tavik& tavik);
// Makes the output the device's block: its size, universe and address; logs under "Lucimesh".
void take_tavik_block(OutputHost& host, int32_t number, const TavikService::Tavik& tavik);

void draw_canvas_card(Engine& engine, OutputHost& host, ShowController& controller, TavikService* devices,
                      const EngineStatus& status, int32_t number, CanvasCardState& state);

}  // namespace vh
