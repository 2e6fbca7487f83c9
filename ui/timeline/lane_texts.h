// Short texts of the per-cue editor's lanes: a level in decibels, where a video is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vh {

struct Stage;
struct Video;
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
// "Sets nothing", or each channel level as "ch 3 255", joined by " · ".
std::string tavik_levels_text(const TavikItem& item);

}  // namespace vh
