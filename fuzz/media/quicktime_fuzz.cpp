// The container reader and the movie decoder over arbitrary file contents.
#include "fuzz/fuzz_target.h"
#include "media/decoder_factory.h"
#include "media/quicktime.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace vh_fuzz_quicktime {

VH_FUZZ_TARGET(quicktime)(const uint8_t* data, size_t size) {
    static int fd = memfd_create("fuzz.mov", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    vh::MovReader reader;
    std::string error;
    if (reader.open(path, error)) {
        std::vector<uint8_t> buffer;
        for (const auto& t : reader.tracks()) {
            size_t n = 0;
            for (const auto& s : t.samples) {
                if (++n > 8) break;
                reader.read_sample(s, buffer);
            }
            for (const auto& c : t.chunks) {
                uint8_t tmp[64];
                reader.read_at(c.offset, tmp, sizeof tmp);
            }
        }
        reader.sound_track();
    }

    // The movie decoder on the same bytes: open, read a few frames, seek, read again.
    auto decoder = vh::make_video_decoder("fuzz.mov");
    if (decoder->open(path, error)) {
        // Any picture size: a damaged size must not make the decoder ask for gigabytes.
        vh::VideoFrame frame;
        for (int i = 0; i < 4 && decoder->read(frame); ++i) {}
        decoder->seek(0.5);
        decoder->read(frame);
    }
    vh::VideoInfo info;
    vh::probe_video_file(path, info, error);
    return 0;
}

}  // namespace vh_fuzz_quicktime
