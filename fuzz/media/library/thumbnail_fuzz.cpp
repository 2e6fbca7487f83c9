// Thumbnails are made directly from any file in a library folder: the first byte picks a movie
// or a still name, the rest is the file. An empty thumbnail or a whole one, never a crash.
#include "fuzz/fuzz_target.h"
#include "media/library/thumbnailer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace vh_fuzz_thumbnail {

VH_FUZZ_TARGET(thumbnail)(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static int fd = memfd_create("fuzz-thumb", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data + 1, size - 1, 0) != ssize_t(size - 1)) return 0;
    // The kind of a library file comes from its name: links with a media name to the bytes.
    static const std::string base = std::filesystem::temp_directory_path().string() + "/vh-fuzz-thumb-" +
                                    std::to_string(getpid());
    static const char* const names[] = {".mov", ".png", ".jpg", ".mp4"};
    static bool linked = [] {
        const std::string target = "/proc/self/fd/" + std::to_string(fd);
        for (const char* n : names) {
            unlink((base + n).c_str());
            if (symlink(target.c_str(), (base + n).c_str()) != 0) return false;
        }
        return true;
    }();
    if (!linked) return 0;
    const std::string path = base + names[data[0] % 4];
    const std::vector<uint8_t> pixels = vh::Thumbnailer::direct_picture(path);
    if (!pixels.empty() && pixels.size() != vh::Thumbnail::bytes) __builtin_trap();
    for (size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] != 255) __builtin_trap();
    return 0;
}

}  // namespace vh_fuzz_thumbnail
