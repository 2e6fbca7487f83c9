/*
 * Opens a QuickTime or MP4 movie, walks its tree of boxes and turns the tables of each track into
 * a list of samples, or of PCM chunks, with their places in the file. open() starts parse_boxes(),
 * which calls itself for container boxes and moves pos_ along. For a 'trak' box it collects raw
 * tables in a local Tables that current_ points to, and finish_track() combines them once that box
 * has been walked. Counters for table bytes and samples run across the whole file and bound what a
 * damaged file can make it allocate. Afterwards read_sample() and read_at() fetch data by offset.
 */
#include "media/quicktime.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace vh {

namespace {

inline uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }

// Box types are four bytes with no terminator, hence the explicit length.
std::string type_text(const uint8_t* t) { return std::string(reinterpret_cast<const char*>(t), 4); }

// Rounds a non-negative double to the nearest integer, halves up, kept well inside 64 bits.
uint64_t round_half_up(double v) {
    // Written as a negation so that NaN also gives 0.
    if (!(v > 0)) return 0;
    if (v >= 4.0e18) return uint64_t(4.0e18);
    return uint64_t(std::floor(v + 0.5));
}

// For chunk numbers walked in rising order, answers "samples per chunk of the last table entry
// whose first chunk is at most i" in one pass over the table (the table may be out of order).
class ChunkRuns {
public:
    // Keeps a reference to the table, which must outlive this object. Sorting indexes rather than
    // entries preserves the table positions that per_chunk() compares.
    explicit ChunkRuns(const std::vector<MovReader::Tables::ChunkEntry>& entries) : entries_(entries) {
        order_.resize(entries.size());
        std::iota(order_.begin(), order_.end(), size_t{0});
        std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
            return entries_[a].first_chunk < entries_[b].first_chunk;
        });
    }
    // i must not decrease between calls.
    uint32_t per_chunk(uint64_t i) {
        while (next_ < order_.size() && entries_[order_[next_]].first_chunk <= i) {
            // The later table position wins, not the higher first chunk. With first chunks 1, 5, 3
            // and counts 10, 20, 30, chunk 3 gives 30, and chunk 5 still gives 30 because the
            // third entry stands after the second.
            if (!have_ || order_[next_] > best_) best_ = order_[next_];
            have_ = true;
            ++next_;
        }
        // Chunks before the first entry get 0, so the callers place nothing in them.
        return have_ ? entries_[best_].samples_per_chunk : 0;
    }

private:
    const std::vector<MovReader::Tables::ChunkEntry>& entries_;
    std::vector<size_t> order_;
    size_t next_ = 0;
    size_t best_ = 0;
    bool have_ = false;
};

} // namespace

// Returns a descriptor that the caller must close, or -1 with error set; size stays -1 on failure.
int open_regular_file(const std::filesystem::path& path, int64_t& size, std::string& error) {
    size = -1;
    struct stat st {};
    // Checked by path first, so that what is already known to be a pipe or device is not opened at
    // all.
    if (::stat(path.c_str(), &st) != 0) {
        error = std::string("The file could not be read: ") + std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "The file is not a regular file (a folder, pipe or device), so it is not read.";
        return -1;
    }
    // O_NONBLOCK so that a file swapped for a FIFO after the check cannot hang the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = "The file could not be opened.";
        return -1;
    }
    // Checked again on the descriptor, since the path may have come to name something else since
    // the first check.
    struct stat fst {};
    if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
        ::close(fd);
        error = "The file is not a regular file (a folder, pipe or device), so it is not read.";
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking mode was wanted only for the open, so later reads get the ordinary mode back.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    size = int64_t(fst.st_size);
    return fd;
}

MovReader::~MovReader() { close(); }

void MovReader::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close() do nothing, as when the destructor follows an explicit call.
    fd_ = -1;
}

// Succeeds only when the full length has been read; on failure dst may be partly filled. pread
// takes its own offset, so the descriptor's position plays no part.
bool MovReader::read_exact(uint64_t offset, void* dst, uint64_t length) {
    if (fd_ < 0) return false;
    auto* out = static_cast<uint8_t*>(dst);
    while (length > 0) {
        // One call asks for at most 1 GiB, and the loop carries on after a short read.
        size_t want = size_t(std::min<uint64_t>(length, uint64_t{1} << 30));
        if (offset > uint64_t(INT64_MAX)) return false;
        ssize_t got = ::pread(fd_, out, want, off_t(offset));
        if (got < 0) {
            // A signal interrupted the call before any data came, so the same range is asked for
            // again.
            if (errno == EINTR) continue;
            return false;
        }
        // Zero bytes means the end of the file came before the requested length.
        if (got == 0) return false;
        out += got;
        offset += uint64_t(got);
        length -= uint64_t(got);
    }
    return true;
}

bool MovReader::open(const std::filesystem::path& path, std::string& error) {
    // Clears what an earlier open() left behind. Pointers returned by video_track() or
    // sound_track() for the previous file end here.
    tracks_.clear();
    movie_timescale_ = 0;
    current_ = nullptr;
    close();
    pos_ = 0;
    table_bytes_ = 0;
    samples_total_ = 0;

    fd_ = open_regular_file(path, file_size_, error);
    if (fd_ < 0) return false;
    const bool walked = parse_boxes(uint64_t(file_size_), 0, error);
    if (walked && !tracks_.empty()) return true;
    // A file that does not begin as a movie is no movie at all: its first bytes read as a box
    // would only call it damaged, and send the operator looking for damage.
    char head[8];
    if (file_size_ == 0) {
        error = "The file is empty (0 bytes), so there is no movie in it.";
    } else if (file_size_ < 8 || (read_exact(0, head, 8) && !begins_like_a_movie(std::string_view(head, 8)))) {
        error = "The file is not a movie: it does not begin as a QuickTime or MP4 movie does.";
    } else if (walked) {
        error = "The file has no tracks (not a QuickTime movie?).";
    }
    // When the walk failed in a file that does begin as a movie, the message from parse_boxes()
    // stands.
    return false;
}

bool begins_like_a_movie(std::string_view head) {
    if (head.size() < 8) return false;
    // The first box starts with four bytes of size, so its type lies in bytes 4 to 7.
    const std::string_view type = head.substr(4, 4);
    for (std::string_view known : {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot", "uuid"})
        if (type == known) return true;
    return false;
}

const MovReader::Track* MovReader::video_track() const {
    // kind is 0 for picture and 1 for sound, as read_table() sets it from 'hdlr'. The result
    // points into tracks_.
    for (const Track& t : tracks_)
        if (t.kind == 0) return &t;
    return nullptr;
}

const MovReader::Track* MovReader::sound_track() const {
    // Compressed sound never qualifies, nor does PCM sound whose chunks were all cut away by the
    // edit list.
    for (const Track& t : tracks_)
        if (t.kind == 1 && t.pcm && !t.chunks.empty()) return &t;
    return nullptr;
}

bool MovReader::read_sample(const Sample& sample, std::vector<uint8_t>& buffer) {
    if (file_size_ < 0) return false;
    uint64_t fs = uint64_t(file_size_);
    // Subtracting from the file size, after the offset is known to lie within it, avoids the
    // overflow that offset + size could have.
    if (sample.offset > fs || sample.size > fs - sample.offset) return false;
    buffer.resize(sample.size);
    return read_exact(sample.offset, buffer.data(), sample.size);
}

bool MovReader::read_at(uint64_t offset, void* destination, uint64_t length) {
    if (file_size_ < 0) return false;
    uint64_t fs = uint64_t(file_size_);
    if (offset > fs || length > fs - offset) return false;
    return read_exact(offset, destination, length);
}

// Reads the box body at pos_ without moving it; parse_boxes() steps past the box afterwards.
bool MovReader::read_leaf(const char* type, uint64_t length, std::vector<uint8_t>& out, std::string& error) {
    const std::string name(type, 4);
    if (length > kMaxLeafBytes) {
        error = "The file's '" + name + "' table could not be read.";
        return false;
    }
    // The sum covers the whole file, so many tables that are each within the limit still cannot
    // add up without bound.
    if (table_bytes_ + length > kMaxTableBytesPerFile) {
        error = "The file's tables are too large to read (box '" + name + "').";
        return false;
    }
    table_bytes_ += length;
    out.resize(size_t(length));
    if (!read_exact(pos_, out.data(), length)) {
        error = "The file's '" + name + "' table could not be read.";
        return false;
    }
    return true;
}

// Walks the boxes from pos_ up to parent_end. Returns false only with error set; a header that
// cannot be read ends the walk quietly, keeping what was found.
bool MovReader::parse_boxes(uint64_t parent_end, int depth, std::string& error) {
    // Boxes nested too deeply are passed over, not refused: the caller sets pos_ to their end.
    if (depth > kMaxDepth) return true;
    // Fewer than 8 bytes cannot hold a box header, so such a remainder is ignored.
    while (pos_ < parent_end && parent_end - pos_ >= 8) {
        uint8_t head[16];
        if (!read_exact(pos_, head, 8)) return true;
        const uint64_t start = pos_;
        const uint64_t left = parent_end - start;
        uint64_t size = be32(head);
        uint64_t header = 8;
        // Size 1 means that the real size follows the type as 64 bits; size 0 means that the box
        // runs to the end of its parent.
        if (size == 1) {
            if (!read_exact(start + 8, head + 8, 8)) return true;
            size = be64(head + 8);
            header = 16;
        } else if (size == 0) {
            size = left;
        }
        const uint8_t* type = head + 4;
        // A size below its own header would make body wrap around and could stop the walk from
        // advancing. One above left would reach outside the parent.
        if (size < header || size > left) {
            if (depth == 0 && !tracks_.empty()) return true; // damaged tail after the tracks
            error = "The file's structure is damaged (box '" + type_text(type) + "').";
            return false;
        }
        const uint64_t end = start + size;
        const uint64_t body = size - header;
        pos_ = start + header;
        auto is = [&](const char* t) { return std::memcmp(type, t, 4) == 0; };

        if (is("moov") || is("mdia") || is("minf") || is("stbl") || is("edts")) {
            if (!parse_boxes(end, depth + 1, error)) return false;
        } else if (is("trak")) {
            if (tracks_.size() >= kMaxTracks) {
                error = "The file has more than 65,536 tracks; it is damaged.";
                return false;
            }
            // The track is added before its children are read because read_table() fills
            // tracks_.back().
            tracks_.emplace_back();
            Tables tables;
            current_ = &tables;
            bool ok = parse_boxes(end, depth + 1, error);
            // Cleared before tables goes out of scope. While it is null, table boxes outside a
            // track are skipped.
            current_ = nullptr;
            if (!ok) return false;
            // Waits for the end of the track, as its tables depend on one another and may come in
            // any order.
            if (!finish_track(tracks_.back(), tables, error)) return false;
        } else if (is("mvhd")) {
            std::vector<uint8_t> c;
            if (body > kMaxLeafBytes || !read_leaf("mvhd", body, c, error)) {
                error = "The file's 'mvhd' table could not be read.";
                return false;
            }
            if (c.size() >= 24) {
                // Version 1 stores its two dates as 64 bits instead of 32, which moves the time
                // scale from byte 12 to byte 20.
                if (c[0] == 1) movie_timescale_ = c.size() >= 28 ? be32(&c[20]) : 0;
                else movie_timescale_ = be32(&c[12]);
            }
        } else if (current_ && (is("mdhd") || is("hdlr") || is("stsd") || is("stts") || is("stsc") ||
                                is("stsz") || is("stco") || is("co64") || is("elst"))) {
            std::vector<uint8_t> c;
            if (!read_leaf(reinterpret_cast<const char*>(type), body, c, error)) return false;
            read_table(reinterpret_cast<const char*>(type), c);
        } else if (is("moof")) {
            error = "Fragmented MP4 files are not supported. Convert the file to HAP in a .mov.";
            return false;
        }
        // Set from the box's own size, whatever the children consumed. Boxes of other types, such
        // as 'mdat', are thus stepped over unread.
        pos_ = end;
    }
    return true;
}

// d points at the size field of the sample description entry. pcm turns true only after the last
// check, so any early return leaves the track marked as not PCM, with 0 bytes per frame.
void read_pcm_layout(MovReader::Track& t, const uint8_t* d, size_t n) {
    t.pcm = false;
    t.pcm_bits = 0;
    t.pcm_float = false;
    t.big_endian = true;
    t.pcm_signed = true;
    t.bytes_per_frame = 0;
    if (n < 36) return;
    const uint16_t version = be16(d + 16);
    if (version == 2) {
        if (n < 72 || t.codec != "lpcm") return;
        // Version 2 keeps the rate as a big-endian 64-bit float. be64() puts the bits in host
        // order and memcpy turns them into a double.
        uint64_t bits = be64(d + 40);
        double rate;
        std::memcpy(&rate, &bits, sizeof rate);
        t.sample_rate = rate;
        t.channels = int32_t(be32(d + 48));
        t.pcm_bits = int32_t(be32(d + 56));
        // The low byte of the 32-bit flags at 60: bit 0 float, bit 1 big-endian, bit 2 signed.
        const uint8_t flags = d[63];
        t.pcm_float = flags & 1;
        t.big_endian = (flags & 2) != 0;
        // Float samples, and integers wider than 8 bits, count as signed whether or not the flag
        // says so.
        t.pcm_signed = (flags & 1) || (flags & 4) || t.pcm_bits > 8;
    } else {
        // Searches the bytes after the fixed fields for 'enda' instead of walking nested boxes. A
        // value of 0 means big-endian and anything else little-endian; 'sowt' and 'twos' override
        // the result below.
        for (size_t p = 36; p + 10 <= n; ++p) {
            if (std::memcmp(d + p, "enda", 4) == 0) {
                t.big_endian = d[p + 4] == 0 && d[p + 5] == 0;
                break;
            }
        }
        const std::string& c = t.codec;
        if (c == "sowt") {
            t.pcm_bits = 16;
            t.big_endian = false;
            t.pcm_signed = true;
        } else if (c == "twos") {
            t.big_endian = true;
            t.pcm_signed = true;
            t.pcm_bits = t.sample_bits == 8 ? 8 : 16;
        } else if (c == "in24") {
            t.pcm_bits = 24;
        } else if (c == "in32") {
            t.pcm_bits = 32;
        } else if (c == "fl32") {
            t.pcm_bits = 32;
            t.pcm_float = true;
        } else if (c == "fl64") {
            t.pcm_bits = 64;
            t.pcm_float = true;
        } else if (c == "raw ") {
            t.pcm_bits = 8;
            t.pcm_signed = false;
        } else {
            // Any other codec is not handled as PCM.
            return;
        }
    }
    const bool bits_ok = t.pcm_float ? (t.pcm_bits == 32 || t.pcm_bits == 64)
                                     : (t.pcm_bits == 8 || t.pcm_bits == 16 || t.pcm_bits == 24 ||
                                        t.pcm_bits == 32);
    if (!bits_ok) return;
    if (t.channels < 1 || t.channels > 64 || !(t.sample_rate > 0)) return;
    t.sample_bits = t.pcm_bits;
    t.pcm = true;
    // For example, 2 channels of 24 bits make 6 bytes per frame.
    t.bytes_per_frame = t.channels * t.pcm_bits / 8;
}

// c holds the box body, beginning with its version byte and flags. Needs current_ set, and fills
// the newest track. A table too short for its fixed fields is skipped without an error.
void MovReader::read_table(const char* type, const std::vector<uint8_t>& c) {
    Track& t = tracks_.back();
    Tables& tb = *current_;
    const size_t n = c.size();
    auto is = [&](const char* x) { return std::memcmp(type, x, 4) == 0; };
    auto entries = [&](size_t first, size_t each) -> size_t {
        // The stored count is capped by what fits: a 56-byte table with 8-byte entries after byte
        // 8 yields at most 6, even if it claims 1,000. Callers check that n is at least first, or
        // the subtraction would wrap.
        size_t count = be32(&c[4]);
        return std::min(count, (n - first) / each);
    };
    if (is("mdhd")) {
        if (n < 24) return;
        if (c[0] == 1 && n >= 36) {
            t.timescale = be32(&c[20]);
            t.duration = be64(&c[24]);
        } else {
            t.timescale = be32(&c[12]);
            t.duration = be32(&c[16]);
        }
    } else if (is("hdlr")) {
        if (n < 12) return;
        if (std::memcmp(&c[8], "vide", 4) == 0) t.kind = 0;
        else if (std::memcmp(&c[8], "soun", 4) == 0) t.kind = 1;
    } else if (is("stsd")) {
        if (n < 16) return;
        t.codec = type_text(&c[12]);
        if (n < 44) return;
        // Which fields are read depends on kind, so this relies on 'hdlr' having come earlier in
        // the track.
        if (t.kind == 1) {
            t.channels = be16(&c[32]);
            t.sample_bits = be16(&c[34]);
            // The rate is 16.16 fixed point: 0xBB800000 / 65536 gives 48,000.
            t.sample_rate = be32(&c[40]) / 65536.0;
            size_t len = be32(&c[8]);
            // An entry length of 0, or one past the end of the table, is replaced by the bytes
            // that remain.
            if (len == 0 || len > n - 8) len = n - 8;
            read_pcm_layout(t, &c[8], len);
        } else if (t.kind == 0) {
            t.width = be16(&c[40]);
            t.height = be16(&c[42]);
        }
    } else if (is("stts")) {
        if (n < 8) return;
        size_t k = entries(8, 8);
        tb.time_to_sample.resize(k);
        for (size_t i = 0; i < k; ++i)
            tb.time_to_sample[i] = {be32(&c[8 + 8 * i]), be32(&c[12 + 8 * i])};
    } else if (is("stsc")) {
        if (n < 8) return;
        size_t k = entries(8, 12);
        tb.sample_to_chunk.resize(k);
        for (size_t i = 0; i < k; ++i)
            tb.sample_to_chunk[i] = {be32(&c[8 + 12 * i]), be32(&c[12 + 12 * i])};
    } else if (is("stsz")) {
        if (n < 12) return;
        tb.sample_size = be32(&c[4]);
        tb.sample_count = be32(&c[8]);
        // A non-zero sample_size applies to every sample, and no list of sizes follows.
        if (tb.sample_size == 0 && tb.sample_count != 0) {
            size_t k = std::min<size_t>(tb.sample_count, (n - 12) / 4);
            tb.sample_sizes.resize(k);
            for (size_t i = 0; i < k; ++i) tb.sample_sizes[i] = be32(&c[12 + 4 * i]);
        }
    } else if (is("stco")) {
        if (n < 8) return;
        size_t k = entries(8, 4);
        // Offsets are added after those already there, so several offset tables in one track join
        // up in file order.
        size_t base = tb.chunk_offsets.size();
        tb.chunk_offsets.resize(base + k);
        for (size_t i = 0; i < k; ++i) tb.chunk_offsets[base + i] = be32(&c[8 + 4 * i]);
    } else if (is("co64")) {
        if (n < 8) return;
        size_t k = entries(8, 8);
        size_t base = tb.chunk_offsets.size();
        tb.chunk_offsets.resize(base + k);
        for (size_t i = 0; i < k; ++i) tb.chunk_offsets[base + i] = be64(&c[8 + 8 * i]);
    } else if (is("elst")) {
        if (n < 8) return;
        if (c[0] == 1) {
            size_t k = entries(8, 20);
            tb.edits.resize(k);
            for (size_t i = 0; i < k; ++i)
                tb.edits[i] = {int64_t(be64(&c[8 + 20 * i])), int64_t(be64(&c[16 + 20 * i]))};
        } else {
            size_t k = entries(8, 12);
            // The media time passes through int32_t so that 0xFFFFFFFF becomes -1, the mark of an
            // empty edit; the duration stays unsigned.
            tb.edits.resize(k);
            for (size_t i = 0; i < k; ++i)
                tb.edits[i] = {int64_t(be32(&c[8 + 12 * i])), int64_t(int32_t(be32(&c[12 + 12 * i])))};
        }
    }
}

// Joins the track's tables into chunks for PCM sound of fixed sample size, or into single samples
// for the rest, and applies the edit list. Needs file_size_, and uses movie_timescale_ if 'mvhd'
// has already been read; otherwise the track's own scale stands in.
bool MovReader::finish_track(Track& t, Tables& tb, std::string& error) {
    // The start of the edit list: a lead of empty time, or a skip into the media.
    const uint64_t T = movie_timescale_ ? movie_timescale_ : t.timescale;
    int64_t lead = 0, skip = 0;
    if (!tb.edits.empty()) {
        if (tb.edits[0].media_time == -1) {
            if (T != 0 && t.timescale != 0 && tb.edits[0].segment_duration > 0) {
                // Converts from movie to media units, rounding to nearest: 300 units at 600 per
                // second become 12,000 at 24,000 per second. The 128-bit type holds a product that
                // could overflow 64 bits.
                __int128 num = __int128(tb.edits[0].segment_duration) * t.timescale;
                __int128 q = (2 * num + T) / (2 * __int128(T));
                lead = q > (__int128(1) << 62) ? (int64_t(1) << 62) : int64_t(q);
            }
            if (tb.edits.size() > 1 && tb.edits[1].media_time > 0) skip = tb.edits[1].media_time;
        } else if (tb.edits[0].media_time > 0) {
            skip = tb.edits[0].media_time;
        }
    }
    const uint64_t fs = uint64_t(file_size_);

    if (t.kind == 1 && t.pcm && tb.sample_size != 0) {
        ChunkRuns runs(tb.sample_to_chunk);
        uint64_t missing = tb.sample_count;
        for (size_t i = 0; i < tb.chunk_offsets.size() && missing > 0; ++i) {
            // Chunk numbers in the table count from 1, hence i + 1. With 2,500 frames and 1,024
            // per chunk, the chunks take 1,024, 1,024 and 452.
            uint64_t take = std::min<uint64_t>(runs.per_chunk(i + 1), missing);
            if (take == 0) continue;
            uint64_t off = tb.chunk_offsets[i];
            uint64_t bytes = uint64_t(t.bytes_per_frame) * take;
            if (off > fs || bytes > fs - off) {
                error = "The file is cut short (its sound lies past its end). Was the copy or the export finished?";
                return false;
            }
            // PCM sound counts one per chunk, not per frame, towards the limit shared by the
            // file's tracks.
            if (++samples_total_ > kMaxSamplesPerFile) {
                error = "The file's sample tables are too large to read (box 'stsc').";
                return false;
            }
            t.chunks.push_back({off, uint32_t(take)});
            missing -= take;
        }
        auto recount = [&] {
            t.frames = 0;
            for (const SoundChunk& ch : t.chunks) t.frames += ch.frames;
        };
        recount();
        if (skip > 0 || lead > 0) {
            // Frames per media unit: 48,000 Hz with a time scale of 600 gives 80, so a skip of 15
            // units cuts 1,200 frames.
            double F = (t.sample_rate > 0 && t.timescale > 0) ? t.sample_rate / t.timescale : 1.0;
            t.lead_in = round_half_up(double(lead) * F);
            uint64_t cut = round_half_up(double(skip) * F);
            size_t drop = 0;
            // Removes whole chunks, then trims the next. Cutting 1,200 frames from chunks of 1,024
            // drops the first, moves the second on by 176 frames and leaves it 848.
            while (cut > 0 && drop < t.chunks.size()) {
                SoundChunk& ch = t.chunks[drop];
                if (cut >= ch.frames) {
                    cut -= ch.frames;
                    ++drop;
                } else {
                    ch.offset += uint64_t(std::max(t.bytes_per_frame, 1)) * cut;
                    ch.frames -= uint32_t(cut);
                    cut = 0;
                }
            }
            t.chunks.erase(t.chunks.begin(), t.chunks.begin() + ptrdiff_t(drop));
            recount();
            if (t.timescale != 0) {
                uint64_t d = t.duration;
                // A skip as long as the media leaves only the lead; testing first keeps the
                // unsigned subtraction from wrapping.
                t.duration = uint64_t(skip) < d ? uint64_t(lead) + d - uint64_t(skip) : uint64_t(lead);
            }
        }
        return true;
    }

    const uint64_t count = tb.sample_size != 0 ? tb.sample_count : tb.sample_sizes.size();
    // A fixed sample size needs no list, so its count is not bounded by the size of the table and
    // has to be checked here.
    if (count > kMaxSamples) {
        error = "The file's sample table is damaged (box 'stsz').";
        return false;
    }
    samples_total_ += count;
    if (samples_total_ > kMaxSamplesPerFile) {
        error = "The file's sample tables are too large to read (box 'stsz').";
        return false;
    }
    // Only samples that a chunk places are kept, so count them before making room.
    uint64_t placed = 0;
    {
        // Each pass over the chunks makes its own ChunkRuns, because per_chunk() only moves
        // forward.
        ChunkRuns runs(tb.sample_to_chunk);
        for (size_t i = 0; i < tb.chunk_offsets.size() && placed < count; ++i)
            placed += std::min<uint64_t>(runs.per_chunk(i + 1), count - placed);
    }
    t.samples.resize(size_t(placed));

    // Times from the time-to-sample table; samples beyond it keep time 0 and duration 0.
    {
        size_t s = 0;
        int64_t time = 0;
        for (const auto& e : tb.time_to_sample) {
            // s runs on across table entries and stops at placed, so a table that describes too
            // many samples writes nothing past the end.
            for (uint32_t k = 0; k < e.count && s < placed; ++k, ++s) {
                t.samples[s].time = time;
                t.samples[s].duration = e.delta;
                time += e.delta;
            }
            if (s >= placed) break;
        }
    }
    // Places: chunk by chunk; samples left without a chunk are dropped.
    {
        ChunkRuns runs(tb.sample_to_chunk);
        size_t s = 0;
        for (size_t i = 0; i < tb.chunk_offsets.size() && s < placed; ++i) {
            uint64_t per = runs.per_chunk(i + 1);
            uint64_t off = tb.chunk_offsets[i];
            for (uint64_t k = 0; k < per && s < placed; ++k, ++s) {
                // s stays below placed, which is at most the number of sizes read, so the index is
                // in range.
                uint32_t size = tb.sample_size != 0 ? tb.sample_size : tb.sample_sizes[s];
                t.samples[s].offset = off;
                t.samples[s].size = size;
                // Samples lie back to back within a chunk: sizes 300 and 200 in a chunk at 1,000
                // give offsets 1,000 and 1,300.
                off += size;
            }
        }
    }
    for (const Sample& s : t.samples) {
        // Refuses the whole file when one placed sample reaches past its end, rather than leaving
        // the failure to a later read.
        if (s.offset > fs || s.size > fs - s.offset) {
            error = "The file is cut short (a frame lies past its end). Was the copy or the export finished?";
            return false;
        }
    }
    // The edit list's start.
    if (skip > 0) {
        // Drops only samples that end at or before the skip. With 1,000-unit samples and a skip of
        // 2,500, two go; the third, which begins at 2,000, stays and gets time -500 when there is
        // no lead.
        size_t drop = 0;
        while (drop < t.samples.size() &&
               t.samples[drop].time + int64_t(t.samples[drop].duration) <= skip)
            ++drop;
        t.samples.erase(t.samples.begin(), t.samples.begin() + ptrdiff_t(drop));
        // Nothing is left to show, so the duration is the lead alone and the segment total below
        // is not applied.
        if (t.samples.empty()) {
            t.duration = uint64_t(lead);
            return true;
        }
        t.duration = t.duration > uint64_t(skip) ? t.duration - uint64_t(skip) : 0;
        for (Sample& s : t.samples) s.time += lead - skip;
        t.duration += uint64_t(lead);
    } else if (lead != 0) {
        for (Sample& s : t.samples) s.time += lead;
        t.duration += uint64_t(lead);
    }
    // With an edit list the track lasts as long as its segments together (in the movie's time
    // scale), however far into the media its first edit starts: ffmpeg's B-frame delay is such
    // a start, and the media's own duration less it would cut the length short.
    if (!tb.edits.empty() && T != 0 && t.timescale != 0) {
        // Empty edits count too, so the lead is included. Segments of 1,200 and 600 at 600 per
        // second give 72,000 units at 24,000 per second.
        __int128 total = 0;
        for (const auto& e : tb.edits)
            if (e.segment_duration > 0) total += e.segment_duration;
        const __int128 q = (2 * total * t.timescale + T) / (2 * __int128(T));
        t.duration = q > (__int128(1) << 62) ? (uint64_t(1) << 62) : uint64_t(q);
    }
    return true;
}

} // namespace vh
