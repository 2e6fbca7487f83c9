#pragma once
// The movie decoder: HAP frames of a QuickTime or MP4 file's first video track, in order, with
// seeking; a damaged frame is replaced by the last good one. Made through make_video_decoder.
#include "media/quicktime.h"
#include "media/video_decoder.h"

#include <memory>
#include <string>

namespace vh {

std::unique_ptr<VideoDecoder> make_hap_decoder();

// Describes a movie from its reader and video track.
VideoInfo movie_info(const MovReader& reader, const MovReader::Track& track);

// The operator's name of a video coding ("HAP Q", "H.264", "codec 'xyz1'").
std::string codec_text(const std::string& fourcc);

} // namespace vh
