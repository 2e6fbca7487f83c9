/*
 * Builds a fallback route list that is never empty: a count of 0 or below is treated as mono.
 */
#include "media/sound_routes.h"

#include <algorithm>

namespace vh {

std::vector<SoundRoute> default_routes(int channels) {
    if (channels <= 1) return {SoundRoute{0, 0, 0.0}, SoundRoute{0, 1, 0.0}};
    std::vector<SoundRoute> routes;
    for (int i = 0; i < std::min(channels, 8); ++i) routes.push_back(SoundRoute{i, i, 0.0});
    return routes;
}

}  // namespace vh
