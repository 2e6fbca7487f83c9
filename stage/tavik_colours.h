// The colour every Tavik pixel is being sent, read back from the pixel DMX the program sends and
// passed through what a lighting desk does to the device (intensity, mode, canvas master).
// Main thread, on copies of the universes.
#pragma once

#include "devices/project/project.h"
#include "stage/stage_scene.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace vh {

// Universe number to 512 levels; a level below 0 is a channel nobody drives.
// Keyed as the pixel sender keeps them, so its copy is used as it is.
using DmxUniverses = std::map<std::uint16_t, std::array<std::int16_t, 512>>;

// A pixel with nothing to show.
constexpr std::uint32_t kEmptyPixelColour = 0x464c58ffu;

struct TavikDeskState {
    std::int32_t local_intensity = 255;
    std::int32_t mode_value = 0;
    std::int32_t mode = 0;  // 0 Normal, 1 Blackout, 2 Hold, 3 Pass-through only, 4 White out, 5 Identify
    std::int32_t master_intensity = 255;
    std::int32_t pass_through_opacity = 255;
    bool strand_target = false;
    std::int32_t level = 255;
    bool heard = false;
    bool operator==(const TavikDeskState&) const = default;
};

struct TavikPixelColours {
    std::vector<bool> has_colours;
    std::vector<std::vector<std::uint32_t>> colours;
    std::vector<std::vector<std::uint32_t>> heard_colours;
    std::vector<TavikDeskState> desk;
};

// Pixel `pixel` of a run of RGB pixels starting at (universe, address); false when not sent.
bool stage_pixel_colour(const DmxUniverses& universes, int universe, int address, int pixel, std::uint32_t& colour);
std::vector<int> desk_universes(const lu::Project& project);
TavikDeskState tavik_desk_state(const lu::Project& project, const lu::Tavik& tavik, const DmxUniverses& desk);
TavikPixelColours tavik_pixel_colours(const lu::Project& project, const std::vector<TavikPoints>& points,
                                      const DmxUniverses& universes, bool live, const DmxUniverses* desk,
                                      const TavikPixelColours* previous);
// The same in place: `colours` holds the last frame's (for a Tavik whose desk holds it) and gets
// this frame's, its lists keeping their storage.
void update_tavik_pixel_colours(const lu::Project& project, const std::vector<TavikPoints>& points,
                                const DmxUniverses& universes, bool live, const DmxUniverses* desk,
                                TavikPixelColours& colours);

}  // namespace vh
