/*
 * Chooses between the still-picture and movie code by path alone, both for making a decoder and
 * for describing a file.
 */
#include "media/decoder_factory.h"

#include "media/hap_decoder.h"
#include "media/image_decoder.h"
#include "media/quicktime.h"

namespace vh {

std::unique_ptr<VideoDecoder> make_video_decoder(const std::string& path) {
    // An empty path gets the movie decoder.
    if (!path.empty() && is_still_image_path(path)) return std::make_unique<ImageDecoder>();
    return make_hap_decoder();
}

bool probe_video_file(const std::string& path, VideoInfo& info, std::string& error) {
    if (is_still_image_path(path)) return probe_still(path, info, error);
    MovReader reader;
    if (!reader.open(std::filesystem::path(path), error)) return false;
    const MovReader::Track* track = reader.video_track();
    if (!track) {
        error = "The file has no video.";
        return false;
    }
    // Reached only once a video track is found, so a movie that fails leaves info as it was.
    info = movie_info(reader, *track);
    return true;
}

} // namespace vh
