// Waiting for a converter's look for FFmpeg, made on its own thread when it starts (and again
// after a choice): it logs what it found, so a test comparing log lines waits for it first.
#pragma once

#include "library_test_util.h"
#include "media/library/media_services.h"

namespace vh::test {

inline bool wait_for_ffmpeg_look(const media::Converter& converter, double seconds = 120) {
    return wait_until([&] { return converter.ffmpeg_status().looked; }, seconds);
}

}  // namespace vh::test
