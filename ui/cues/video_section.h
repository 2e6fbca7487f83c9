// The video card of the one-cue inspector (name, media, outputs, timing, vamps, look, place,
// follow and its sound) and the cue's playback copies.
#pragma once

#include "ui/cues/fields.h"
#include "ui/cues/vamp_table.h"
#include "ui/kit/fields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vh {

class ShowController;
struct Cue;
struct Video;
struct Stage;
struct OutputStatus;

// True when the list is empty (every output) or holds the number.
bool output_list_admits(const std::vector<std::int32_t>& outputs, std::int32_t number);
// Where a video is seen, in one line: "Outputs 1, 3", or "A, B → outputs 1, 2 + every output".
std::string shows_on_text(const std::vector<std::string>& held_screens, bool on_outputs,
                          const std::vector<std::int32_t>& outputs, const std::vector<std::int32_t>& reached);
// "480x270 · HAP Q · 25 fps · 0:05", "640x480 · PNG still image", or "Not read yet".
std::string video_facts_text(const Video& video);
// A screen or output at least four times the video's width or height, the largest first.
struct BlockyTarget {
    std::string name;  // a screen's name, or "Output " and its number
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool output = false;
};
std::optional<BlockyTarget> blocky_target(const Video& video, const Stage& stage,
                                          const std::vector<OutputStatus>& outputs);

class VideoSection {
public:
    explicit VideoSection(ShowController& controller);
    // The card of one video; index is its place in the cue's videos (0 first).
    void draw(const Cue& cue, const Video& video, int index);
    // The cue's choice between HAP Q and HAP playback copies, under its layer list.
    void draw_copies(const Cue& cue);
    // Where a movie's playback copy stands, inside its Media fold; width for the progress bars.
    void draw_copy_status(const Cue& cue, const Video& video, float width);

    FoldMap folds;
    ui::InheritTimeState times;
    ui::VampTableState vamps;

private:
    void draw_video(const Cue& cue, const Video& video, int index);
    void draw_media(const Cue& cue, const Video& video, float width);
    void draw_shows_on(const Cue& cue, const Video& video, float width);
    void draw_loop(const Cue& cue, const Video& video, float width);
    ShowController& controller_;
};

}  // namespace vh
