// The video card of the one-cue inspector (name, media, outputs, timing, vamps, look, place,
// follow and its sound) and the cue's playback copies.
#pragma once

#include "tracking/service/follow_section.h"
#include "ui/cues/fields.h"
#include "ui/cues/vamp_table.h"
#include "ui/kit/fields.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vh {

class ShowController;
struct Cue;
struct Video;
struct Stage;
struct OutputStatus;
struct LayerValues;
struct VideoKey;
struct MediaState;
struct CueCost;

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

// The end word of a movie's "At the end" (values above 3 hold), and what it does.
const char* video_end_word(int at_end);
const char* video_end_description(int at_end);
// The own length the end rows check against: its Plays for time, -1 while it is open (it
// loops, holds, ping-pongs or vamps), else its length on the cue's clock (-1 when not known).
double video_own_length(const Video& video);
// Whether a held movie's last frame never shows: the cue's typed length ends at or before the
// movie's end (within 0.001 s).
bool hold_cut_by_typed_length(const Cue& cue, const Video& video);

// What a value typed or dragged in the Look and Position and size folds sets, before the
// controller keeps it within its range: opacity from whole percent, speed to hundredths within
// 0.1..4, a placement value from tenths of its shown unit.
double opacity_from_percent(double percent);
double speed_from_slider(double shown);
double placement_from_shown(double shown, double factor);
// "100% · Normal · 1×" (no speed for a still) and "centred · 50% · cropped".
std::string look_summary(const LayerValues& values, int blend, bool still);
std::string placement_summary(const LayerValues& values, const Video& video);
// "Opacity 2 · Position 1": each value some key keys, with how many keys key it.
std::string keyed_values_text(const std::vector<VideoKey>& keys);
// The names of the values one key keys, "Opacity, Scale".
std::string key_values_names(std::uint8_t mask);
// "2 channels, to outputs 1 onwards in order. The picture follows the sound."
std::string its_sound_channels_text(int channels);

// Whether a video of a cue is played from a playback copy: it has a file, its codec is not HAP
// and it is not a still picture.
bool needs_playback_copy(const Video& video);
// What a cue's playback copies take, in bytes, as HAP Q and as HAP; `needed` false when no
// video of the cue needs a copy. The media state gives the picture size when it knows it.
struct CopyEstimate {
    bool needed = false;
    double hap_q = 0;
    double hap = 0;
};
CopyEstimate playback_copy_estimate(const Cue& cue, const std::function<const MediaState*(const Video&)>& state_of);
// The text of the drive-reading problem that makes HAP the recommended choice of a HAP Q cue;
// none when HAP Q stays recommended.
std::optional<std::string> hap_recommended_for(const Cue& cue, const CueCost* cost);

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
    FollowSection follow;

private:
    void draw_video(const Cue& cue, const Video& video, int index);
    void draw_media(const Cue& cue, const Video& video, float width);
    void draw_shows_on(const Cue& cue, const Video& video, float width);
    void draw_timing(const Cue& cue, const Video& video, float width);
    void draw_loop(const Cue& cue, const Video& video, float width);
    void draw_look(const Cue& cue, const Video& video, float width);
    void draw_place(const Cue& cue, const Video& video, float width);
    void draw_follow(const Cue& cue, const Video& video, float width);
    void draw_its_sound(const Cue& cue, const Video& video, float width);
    // Which edit a value field makes: a keyable value through the playhead, or a crop.
    enum class ValueKind { x, y, scale, rotation, crop_left, crop_right, crop_top, crop_bottom };
    void value_field(const Cue& cue, const Video& video, const char* caption, const char* id, double value,
                     double factor, float lower, float upper, const char* format, float speed, ValueKind kind,
                     float width);
    ShowController& controller_;
};

}  // namespace vh
