// Short texts of the per-cue editor's lanes: a level in decibels, where a video is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vh {

struct Stage;
struct LayerValues;
struct Video;
struct Sound;
struct TavikItem;
namespace lu {
struct Project;
}

// "−inf dB" at or below −120 dB, "−6.0 dB" (with U+2212) below −0.05 dB, else "%.1f dB"; values
// within 0.05 of 0 read 0.0.
std::string db_text(double db);
// "Every output", "Output 3" or "Outputs 1, 3".
std::string outputs_label(const std::vector<std::int32_t>& outputs);
// The names of the video's screens on the stage, joined by ", ", then " + " and the outputs label
// with a small first letter when it is on the outputs too; with no screen found, the outputs label.
std::string placement_text(const Video& video, const Stage& stage);

// The item aims at a device or canvas the project does not hold, or at neither kind.
bool tavik_target_missing(const lu::Project& project, const TavikItem& item);
// "Sets nothing", or each channel level by the fixture table's name and value ("L1 Clip 3 ·
// Master intensity 50 %"), "ch 3 255" for a channel the table lacks, joined by " · ".
std::string tavik_levels_text(const TavikItem& item);

// Key texts: "Opacity 50 %" when both ends read the same, else "Opacity 0 % → 50 %".
std::string value_change_text(const std::string& label, const std::string& from, const std::string& to);
// One value of a video, by its bit: "50 %", "x 0.10, y 0.00", "90.0°", "1.00x".
std::string layer_value_text(int bit, const LayerValues& values);
// A Tavik item's channel by name: "Intensity", "Mode", "Canvas" on a device; the table's name
// (with "Layer N " on a canvas layer), else "Channel N".
std::string tavik_channel_label(bool canvas, int channel);
// A channel's value: the mode's or canvas assignment's name, a percentage of 255 for a fading
// byte, else the number.
std::string tavik_value_text(bool canvas, int channel, double value);
// What key i of a bar row changes: each value the key holds, from the nearest earlier key that
// holds it (or the layer's own value) to the key's, joined by " · ".
std::string video_key_text(const Video& video, int i);
std::string sound_key_text(const Sound& sound, int i);
std::string tavik_key_text(const TavikItem& item, int i);

}  // namespace vh
