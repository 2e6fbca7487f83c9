// The routes a sound without routes of its own plays by, shared by the audio side and the
// inspector's "Set outputs…", so writing them out changes nothing that is heard.
#pragma once

#include <vector>

#include "show/cue.h"

namespace vh {

// One channel or fewer: channel 0 to outputs 0 and 1; else channel i to output i for every i
// below min(channels, 8); all at 0 dB.
std::vector<SoundRoute> default_routes(int channels);

}  // namespace vh
