#pragma once
// Picks the decoder for a path, and describes a file without playing it.
#include "media/video_decoder.h"

#include <memory>
#include <string>

namespace vh {

// Never null and never touches the file: a still decoder for still-picture names, else the
// movie decoder (which refuses anything but HAP when opened).
std::unique_ptr<VideoDecoder> make_video_decoder(const std::string& path);

// A movie in another coding is described with playable false; the caller decides what to say.
bool probe_video_file(const std::string& path, VideoInfo& info, std::string& error);

} // namespace vh
