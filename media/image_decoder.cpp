#include "media/image_decoder.h"

#include "app/folders.h"

#include "media/quicktime.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

// Only the four formats a show may hold; stb's functions stay private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vh {

namespace {

constexpr int64_t kMaxFileBytes = 536870912; // 512 MiB
constexpr int kMaxSide = 16384;

// Still serials start far above movie serials so the two never meet.
std::atomic<uint64_t> g_still_serial{1073741824};

std::string failure_reason() {
    const char* r = stbi_failure_reason();
    return r && *r ? r : "unknown";
}

} // namespace

std::string lowercase_extension(const std::string& path) {
    std::string ext = path_from_utf8(path).filename().extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

bool is_still_image_path(const std::string& path) {
    const std::string e = lowercase_extension(path);
    return e == ".png" || e == ".jpg" || e == ".jpeg" || e == ".bmp" || e == ".tga";
}

std::string still_format_name(const std::string& e) {
    if (e == ".png") return "PNG";
    if (e == ".jpg" || e == ".jpeg") return "JPEG";
    if (e == ".bmp") return "BMP";
    if (e == ".tga") return "TGA";
    return "image";
}

bool read_still_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    // Regular files only: a pipe under a picture's name must not hang the interface's probe.
    int64_t size = -1;
    const int fd = open_regular_file(path_from_utf8(path), size, error);
    if (fd < 0) {
        if (error.rfind("The file could not be read", 0) == 0) error = "The file could not be opened.";
        return false;
    }
    if (size <= 0) {
        ::close(fd);
        error = "The file is empty.";
        return false;
    }
    if (size > kMaxFileBytes) {
        ::close(fd);
        error = "The file is over 512 MB, which is too large for a still image.";
        return false;
    }
    bytes.resize(size_t(size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    if (got != bytes.size()) {
        error = "The file could not be read.";
        return false;
    }
    return true;
}

// stb_image 2.27 writes past its Huffman tables when a JPEG's table declares more than 256
// codes. Walk every table the way its reader does and refuse such a file before it gets there.
static bool jpeg_tables_fit(const uint8_t* data, size_t size) {
    // stb takes any run of 0xFF fill bytes before the start marker
    size_t start = 0;
    while (start < size && data[start] == 0xFF) ++start;
    if (start == 0 || start >= size || data[start] != 0xD8) return true;
    auto byte = [&](size_t i) -> int { return i < size ? data[i] : 0; };
    for (size_t i = start + 1; i + 1 < size; ++i) {
        if (data[i] != 0xFF || data[i + 1] != 0xC4) continue;
        long left = long((byte(i + 2) << 8) | byte(i + 3)) - 2;
        size_t pos = i + 4;
        while (left > 0 && pos < size) {
            int n = 0;
            for (int k = 1; k <= 16; ++k) n += byte(pos + size_t(k));
            if (n > 256) return false;
            pos += 17 + size_t(n);
            left -= 17 + n;
        }
    }
    return true;
}

// stb_image grows its buffer to a PNG data chunk's declared length before reading it, so a
// damaged length of a gigabyte or more allocates that much from a file of a few hundred bytes.
// No chunk can be longer than what is left of the file; refuse the file when one claims to be.
static bool png_chunks_fit(const uint8_t* data, size_t size) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(data, signature, 8) != 0) return true;
    size_t pos = 8;
    while (pos + 8 <= size) {
        const uint64_t length = (uint64_t(data[pos]) << 24) | (uint64_t(data[pos + 1]) << 16) |
                                (uint64_t(data[pos + 2]) << 8) | uint64_t(data[pos + 3]);
        const bool end = std::memcmp(data + pos + 4, "IEND", 4) == 0;
        pos += 8;
        if (length > size - pos) return false;
        if (end) return true;
        pos += size_t(length) + 4; // data and its CRC
    }
    return true;
}

bool decode_still_bytes(const uint8_t* data, size_t size, const std::string& path,
                        VideoInfo& info, std::vector<uint8_t>* picture, std::string& error) {
    int w = 0, h = 0, comp = 0;
    if (!jpeg_tables_fit(data, size)) {
        error = "Not a picture Cuevane can read (a JPEG Huffman table is damaged).";
        return false;
    }
    if (!png_chunks_fit(data, size)) {
        error = "Not a picture Cuevane can read (a PNG chunk is longer than the file).";
        return false;
    }
    if (!stbi_info_from_memory(data, int(size), &w, &h, &comp)) {
        error = "Not a picture Cuevane can read (" + failure_reason() + ").";
        return false;
    }
    if (w < 1 || h < 1) {
        error = "The picture has no pixels.";
        return false;
    }
    if (w > kMaxSide || h > kMaxSide) {
        error = "The picture is " + std::to_string(w) + "x" + std::to_string(h) +
                "; Cuevane shows stills up to " + std::to_string(kMaxSide) + " pixels a side.";
        return false;
    }
    info = VideoInfo{};
    info.width = w;
    info.height = h;
    info.codec = still_format_name(lowercase_extension(path));
    info.playable = true;
    info.frame_bytes = frame_bytes(PixelFormat::RGBA8, w, h);
    info.still = true;
    if (!picture) return true;
    int dw = 0, dh = 0, dc = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, int(size), &dw, &dh, &dc, 4);
    // The decoder's own size must keep to the same limits as the one the header gave.
    if (pixels && (dw < 1 || dh < 1 || dw > kMaxSide || dh > kMaxSide)) {
        stbi_image_free(pixels);
        pixels = nullptr;
    }
    if (!pixels) {
        error = "The picture could not be decoded (" + failure_reason() + ").";
        return false;
    }
    const size_t n = size_t(dw) * size_t(dh) * 4;
    picture->resize(n);
    std::memcpy(picture->data(), pixels, n);
    stbi_image_free(pixels);
    info.width = dw;
    info.height = dh;
    info.frame_bytes = frame_bytes(PixelFormat::RGBA8, dw, dh);
    return true;
}

bool decode_still(const std::string& path, VideoInfo& info, std::vector<uint8_t>* picture,
                  std::string& error) {
    std::vector<uint8_t> bytes;
    if (!read_still_file(path, bytes, error)) return false;
    return decode_still_bytes(bytes.data(), bytes.size(), path, info, picture, error);
}

bool ImageDecoder::open(const std::string& path, std::string& error) {
    delivered_ = false;
    picture_.clear();
    if (!decode_still(path, info_, &picture_, error)) {
        picture_.clear();
        return false;
    }
    return true;
}

bool ImageDecoder::read(VideoFrame& frame) {
    if (delivered_ || picture_.empty()) return false;
    frame.width = info_.width;
    frame.height = info_.height;
    frame.time = 0;
    frame.serial = g_still_serial.fetch_add(1);
    frame.format = PixelFormat::RGBA8;
    frame.bytes = picture_;
    frame.has_alpha = false;
    frame.alpha.clear();
    delivered_ = true;
    return true;
}

bool ImageDecoder::seek(double) {
    delivered_ = picture_.empty();
    return !picture_.empty();
}

bool probe_still(const std::string& path, VideoInfo& info, std::string& error) {
    return decode_still(path, info, nullptr, error);
}

} // namespace vh
