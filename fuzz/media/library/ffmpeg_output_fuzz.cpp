// What ffmpeg prints, which echoes a file's own metadata: the description of a source, progress
// lines, the version and the encoder list. The readers must end in time on any text.
#include "fuzz/fuzz_target.h"
#include "media/library/media_services.h"

#include <string_view>

namespace vh_fuzz_ffmpeg_output {

VH_FUZZ_TARGET(ffmpeg_output)(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vh::media::FfmpegProbe probe = vh::media::parse_ffmpeg_probe(text);
    if (probe.duration < 0 || (!probe.has_video && (probe.width != 0 || !probe.codec.empty()))) __builtin_trap();
    double seconds = -1;
    if (vh::media::parse_ffmpeg_progress(text, seconds) && !(seconds >= 0)) __builtin_trap();
    const std::string version = vh::media::parse_ffmpeg_version(text);
    if (version.size() > size) __builtin_trap();
    (void)vh::media::has_hap_encoder(text);
    return 0;
}

}  // namespace vh_fuzz_ffmpeg_output
