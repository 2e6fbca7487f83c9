// Feeds: which part of a screen's picture an output shows, and where on the output it lands.
// The rules that place a new screen on an output, split a screen across outputs and keep a
// feed's rectangles inside their screen and output, the texts that describe a feed, and the
// rows and editor that draw them. Everything here runs on the interface thread.
#pragma once

#include "app/output_feed.h"
#include "output/output_host.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vh {

struct OutputConfig;
struct Stage;

// The one feed whose editor is open in the whole interface.
struct FeedEditState {
    int32_t output = -1;  // -1: no feed is edited
    int32_t index = -1;
    bool typing = false;  // one of the editor's number fields is active
    int32_t buffer[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // region x y w h, place x y w h

    void clear() { *this = FeedEditState{}; }
    bool names(int32_t output_number, int32_t feed_index) const { return output == output_number && index == feed_index; }
};
FeedEditState& feed_edit_state();

// The "Split across outputs…" popup's settings, kept for the run.
struct SplitSettings {
    int parts = 2;      // 2..4
    int direction = 0;  // 0 across, 1 down
    int overlap = 0;    // screen pixels, 0..4096
};
SplitSettings& split_settings();

struct StripPlace {
    FeedRect place;
    bool strips = false;  // the feeds were laid out as equal strips
};

// Clamps a rectangle into an area (a whole rectangle becomes all 0; an area of unknown size
// leaves it); true when anything changed.
bool clamp_feed_rect(int32_t& x, int32_t& y, int32_t& w, int32_t& h, int32_t area_w, int32_t area_h);
// Keeps the region inside the screen and the place inside the output; `messages` (optional)
// receives one text per rectangle that had to change.
void keep_feed_inside(OutputFeed& feed, int32_t screen_w, int32_t screen_h, int32_t output_w, int32_t output_h,
                      std::vector<std::string>* messages = nullptr);

// The next free part of the output for a new piece, or equal strips when there is none.
// `sizes` holds each feed's content size; feeds whose place is whole get a concrete place.
StripPlace lay_out_equal_strips(std::vector<OutputFeed>& feeds, const std::vector<std::pair<int32_t, int32_t>>& sizes,
                                int32_t new_w, int32_t new_h, int32_t output_w, int32_t output_h);
// One feed per part, each onto a whole output; neighbouring strips share the overlap.
std::vector<OutputFeed> split_screen_strips(const std::string& screen_id, int32_t screen_w, int32_t screen_h, int parts,
                                            bool across, int32_t overlap);

// "x 0 y 0 960×1080 → at 960,0 960×1080", "whole screen → whole output".
std::string describe_feed_region(const OutputFeed& feed);
// Labels of the outputs that show the screen, by output number.
std::vector<std::string> list_outputs(const std::vector<OutputConfig>& outputs, const std::string& screen_id);
// Appends one of those labels: "Output 3", or "Output 3 (Left)" for a pixel output's name.
void append_output_label(std::string& text, int32_t id, const std::string& pixel_name);
// A pixel output's size, or the size of the display a display output is set to; 0×0 when none.
std::pair<int32_t, int32_t> output_size(const OutputHost& host, int32_t number);
// "Pixel output 3", "Output 1".
std::string output_name(const OutputHost::Output& output);
std::string feed_screen_name(const Stage& stage, const OutputFeed& feed);
void log_feed_change(const OutputHost::Output& output, const Stage& stage, const OutputFeed& feed, const char* verb);

// Puts the whole screen on the output in its next free part.
void add_screen_to_output(OutputHost& host, const Stage& stage, const OutputHost::Output& output,
                          const std::string& screen_id);
// Removes the copied feed from the output, by its index when that still holds it, else where
// it now is; nothing when it has gone. Keeps the open editor on the feed it named.
void remove_copied_feed(OutputHost& host, const Stage& stage, const OutputHost::Output& output, int32_t index,
                        const OutputFeed& feed);
// Places the strips on the free outputs in order; returns how many were placed.
int split_screen_onto_outputs(OutputHost& host, const Stage& stage, const std::string& screen_id, int parts,
                              bool across, int32_t overlap);

// Drawing.
void draw_output_screens(OutputHost& host, const Stage& stage, int32_t number);
bool draw_feed_row(OutputHost& host, const Stage& stage, const OutputHost::Output& output, int32_t index,
                   const std::string& label);
void draw_feed_editor(OutputHost& host, const Stage& stage, const OutputHost::Output& output, int32_t index);
void draw_shown_by(OutputHost& host, const Stage& stage, const std::string& screen_id);

}  // namespace vh
