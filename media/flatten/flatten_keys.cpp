/*
 * Describes blocks and runs as byte strings, hashes those into keys, and keeps a small marker file
 * beside each block movie. A block's description samples the layers at each of its frames, so the
 * key follows what is drawn rather than how the cue was set up; a run's text is then built from
 * its block keys in order. Since movie and marker share the key as their file name, a block is
 * looked up by key alone, and it counts as present only while both files exist.
 */
#include "media/flatten/flatten_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <string_view>

namespace vh {

namespace {

// Eight bytes, lowest first, whatever the machine's own byte order: 258 is written as 02 01 and
// six zeros. The unsigned copy keeps the shifts well defined for negative numbers.
void put_i64(std::string& out, int64_t v) {
    const uint64_t u = uint64_t(v);
    for (int i = 0; i < 8; ++i) out.push_back(char((u >> (8 * i)) & 0xff));
}

constexpr std::string_view opaque_true = "\"opaque\":true";

}  // namespace

int64_t flatten_key_number(double value, double unit) {
    const double v = std::round(value / unit);
    // These checks come before the cast because converting NaN or an out-of-range double to an
    // integer is undefined.
    if (std::isnan(v)) return 0;
    // 2^63 is exact in a double; anything at or past it does not fit.
    if (v >= 9223372036854775808.0) return INT64_MAX;
    if (v < -9223372036854775808.0) return INT64_MIN;
    return int64_t(v);
}

namespace {

// Neither the index nor the times are written, so two blocks whose layers sample alike get the
// same key and share one movie. The last block may be short: with 50 frames a block and 120 in
// all, index 2 starts at 100 and has 20 frames.
std::string block_description(const FlattenJob& job, int32_t index, bool gpu) {
    const int64_t per_block = flatten_frames_per_block(job);
    const int64_t total = flatten_total_frames(job);
    const int64_t first = int64_t(index) * per_block;
    const int64_t frames = std::max<int64_t>(0, std::min(total, first + per_block) - first);
    std::string out = "flatten-block|";
    put_i64(out, 1);
    put_i64(out, job.width);
    put_i64(out, job.height);
    put_i64(out, frames);
    // Auto and alpha hash alike because flat_picture_to_rgba8 treats them alike; only black
    // changes the pixels.
    put_i64(out, job.fill == flatten_fill_black ? 1 : 0);
    put_i64(out, gpu ? 1 : 0);
    // All layers are listed, even those hidden throughout this block. The path is left out, so a
    // moved file with the same file_id keeps its keys.
    for (const FlattenLayer& layer : job.layers) {
        out.push_back('|');
        out += layer.file_id;
        put_i64(out, layer.width);
        put_i64(out, layer.height);
    }
    // The 3 by 4 transform is written column by column. Another order would change every key, and
    // blocks already on disk would no longer be found.
    static constexpr int order[12] = {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11};
    for (int64_t f = first; f < first + frames; ++f) {
        const double t = flatten_frame_time(job, f);
        for (const FlattenLayer& layer : job.layers) {
            const FlatLayerSample s = sample_flat_layer(layer, t, job.width, job.height);
            put_i64(out, s.visible ? 1 : 0);
            // A hidden layer adds just its zero, so editing it while it stays hidden leaves the
            // key as it was.
            if (!s.visible) continue;
            put_i64(out, s.frame);
            for (int i : order) put_i64(out, flatten_key_number(double(s.transform[i]), 0.0000001));
            // Rounding to steps of 0.0001 absorbs tiny differences: 0.9 and 0.90004 both give
            // 9000.
            put_i64(out, flatten_key_number(double(s.opacity), 0.0001));
        }
    }
    return out;
}

}  // namespace

std::string flatten_block_description(const FlattenJob& job, int32_t index) {
    return block_description(job, index, bool(job.gpu));
}

ContentHash flatten_block_key(const FlattenJob& job, int32_t index) {
    const std::string d = flatten_block_description(job, index);
    return content_hash(d.data(), d.size());
}

std::vector<ContentHash> flatten_block_keys(const FlattenJob& job) { return flatten_block_keys(job, bool(job.gpu)); }

std::vector<ContentHash> flatten_block_keys(const FlattenJob& job, bool gpu) {
    std::vector<ContentHash> keys;
    const int32_t blocks = flatten_block_count(job);
    keys.reserve(size_t(blocks));
    for (int32_t i = 0; i < blocks; ++i) {
        const std::string d = block_description(job, i, gpu);
        keys.push_back(content_hash(d.data(), d.size()));
    }
    return keys;
}

std::string flatten_rate_text(double rate) {
    std::ostringstream s;
    // The classic locale keeps the decimal mark a point; a comma from the user's locale would
    // change the run key.
    s.imbue(std::locale::classic());
    s << rate;
    return s.str();
}

std::string key_list_text(const std::vector<ContentHash>& keys) {
    std::string out;
    out.reserve(keys.size() * 32);
    for (const ContentHash& k : keys) out += k.hex();
    return out;
}

// For example "flatten-run|1|hapq|1920x1080|25|" followed by the hex keys. Their order counts: the
// same blocks in another order are another run.
std::string flatten_run_key_text(const std::vector<ContentHash>& keys, bool opaque, const FlattenJob& job) {
    std::string text = "flatten-run|1|";
    text.append(opaque ? "hapq" : "hapm");
    text.push_back('|');
    text.append(std::to_string(job.width));
    text.push_back('x');
    text.append(std::to_string(job.height));
    text.push_back('|');
    text.append(flatten_rate_text(job.frame_rate));
    text.push_back('|');
    text.append(key_list_text(keys));
    return text;
}

ContentHash flatten_run_key(const std::vector<ContentHash>& keys, bool opaque, const FlattenJob& job) {
    const std::string text = flatten_run_key_text(keys, opaque, job);
    return content_hash(text.data(), text.size());
}

std::filesystem::path flatten_block_movie(const std::filesystem::path& folder, const ContentHash& key) {
    return folder / "blocks" / (key.hex() + ".mov");
}

std::filesystem::path flatten_block_marker(const std::filesystem::path& folder, const ContentHash& key) {
    return folder / "blocks" / (key.hex() + ".json");
}

std::filesystem::path flatten_run_movie(const std::filesystem::path& folder, const ContentHash& key) {
    return folder / "runs" / (key.hex() + ".mov");
}

bool block_marker_opaque(const void* bytes, size_t size) {
    const std::string_view text(static_cast<const char*>(bytes), size);
    return text.find(opaque_true) != std::string_view::npos;
}

bool read_block_marker(const std::filesystem::path& folder, const ContentHash& key, bool& opaque) {
    opaque = false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(flatten_block_movie(folder, key), ec)) return false;
    const std::filesystem::path marker = flatten_block_marker(folder, key);
    if (!std::filesystem::is_regular_file(marker, ec)) return false;
    const int fd = ::open(marker.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A marker that exists but cannot be opened still counts as a complete block, only not as an
    // opaque one.
    if (fd < 0) return true;
    // A marker is 28 bytes; a larger file is read up to a bound, never without end.
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < (size_t(1) << 20)) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    opaque = block_marker_opaque(bytes.data(), bytes.size());
    return true;
}

bool write_block_marker(const std::filesystem::path& marker, bool opaque) {
    const std::filesystem::path tmp = marker.parent_path() / (marker.filename().string() + ".tmp");
    const std::string text = opaque ? "{\"format\":1,\"opaque\":true}\n" : "{\"format\":1,\"opaque\":false}\n";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    // The bytes must be on the disk before the rename, or a power cut could leave the final name
    // on an empty file. A short write counts as a failure.
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) return false;
    std::error_code ec;
    std::filesystem::rename(tmp, marker, ec);
    if (ec) return false;
    const int dir = ::open(marker.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// The movie stays, but read_block_marker answers false without the marker.
void forget_block(const std::filesystem::path& folder, const ContentHash& key) {
    std::error_code ec;
    std::filesystem::remove(flatten_block_marker(folder, key), ec);
}

}  // namespace vh
