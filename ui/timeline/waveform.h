// A sound file's peaks drawn into a rectangle, following where in the file each pixel column
// falls: the start, the speed, a loop and the vamps. Shared by the timelines and the library.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "show/lengths.h"

namespace vh {
struct Peaks;
}

namespace vh::ui {

struct WaveformSpan {
    double start = 0.0;  // media time at the left end
    double end = 0.0;    // where the played part ends: a loop goes back from here
    double speed = 1.0;  // media seconds per second of the span
    bool loops = false;
    std::vector<VampSpan> vamps;
};

// One line per pixel column (every second column past 4000 px), only where the draw list's clip
// rectangle lets it show; 255 is the full half height, times the gain.
void draw_waveform(ImDrawList* draw_list, const Peaks& peaks, float x0, float x1, float y0, float y1,
                   const WaveformSpan& span, float gain, ImU32 colour, float pixels_per_second);

}  // namespace vh::ui
