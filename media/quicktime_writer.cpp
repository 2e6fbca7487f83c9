/*
 * Streams encoded frames to disk and indexes them afterwards. open() writes a file type box and a
 * media data header whose size is still 0, write_frame() appends frames and notes their offsets
 * and sizes in memory, and finish() appends the moov index built from those notes, then goes back
 * to fill in the size. Calls have to come in that order. One failed frame write condemns the
 * movie: failed_ stays set, and finish() then deletes the part file instead of renaming it.
 */
#include "media/quicktime_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace vh {

namespace {

using Bytes = std::vector<uint8_t>;

void be16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void be32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void be64(Bytes& b, uint64_t v) {
    be32(b, uint32_t(v >> 32));
    be32(b, uint32_t(v));
}
void text(Bytes& b, const char* four) { b.insert(b.end(), four, four + 4); }
void zeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }

// Starts a box and returns where its size goes; end_box fills it in.
size_t begin_box(Bytes& b, const char* type) {
    const size_t at = b.size();
    be32(b, 0);
    text(b, type);
    return at;
}
// The size counts from the box's own first byte, header included: handler() appends 8 bytes of
// header and 25 of content, so 33 is stored. Inner boxes must be ended before the outer one, or
// the outer size would miss part of its content.
void end_box(Bytes& b, size_t at) {
    const uint32_t n = uint32_t(b.size() - at);
    b[at] = uint8_t(n >> 24);
    b[at + 1] = uint8_t(n >> 16);
    b[at + 2] = uint8_t(n >> 8);
    b[at + 3] = uint8_t(n);
}
void matrix(Bytes& b) {
    // Identity transform: the first two ones are 16.16 fixed point, the last is 2.30, which is why
    // it looks different.
    const uint32_t m[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t v : m) be32(b, v);
}
void handler(Bytes& b, const char* type, const char* subtype) {
    const size_t at = begin_box(b, "hdlr");
    be32(b, 0);
    text(b, type);
    text(b, subtype);
    be32(b, 0);
    be32(b, 0);
    be32(b, 0);
    b.push_back(0); // empty counted name
    end_box(b, at);
}

bool write_all(std::FILE* f, const void* data, size_t n) {
    return n == 0 || std::fwrite(data, 1, n, f) == n;
}

// Makes the new name durable: the folder's entry is flushed after a rename.
void sync_folder(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    // Best effort: if the folder cannot be opened the movie still counts as finished, only without
    // the extra flush.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

HapMovWriter::~HapMovWriter() {
    if (open_) cancel();
}

void HapMovWriter::close_file() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    open_ = false;
}

void HapMovWriter::cancel() {
    // After finish() both are clear, so a late cancel() cannot touch the finished movie or
    // anything else under the part name.
    if (!open_ && !file_) return;
    close_file();
    std::error_code ec;
    std::filesystem::remove(part_path_, ec);
}

bool HapMovWriter::open(const std::filesystem::path& path, bool alpha, int32_t width,
                        int32_t height, int32_t rate_num, int32_t rate_den, std::string& error) {
    // The old movie is dropped before the arguments are checked, so even a refused call ends it.
    if (open_) cancel();
    // Width and height go into 16-bit fields and, times 65536, into 32-bit ones; 65535 is the
    // largest value that fits both. A rate_num of at least 1 also keeps the divisions by it and by
    // time_scale_ valid.
    if (width < 1 || width > 65535 || height < 1 || height > 65535 || rate_num < 1 ||
        rate_den < 1) {
        error = "bad picture size or frame rate";
        return false;
    }
    final_path_ = path;
    // Same folder as the target, so the rename in finish() normally stays within one volume.
    // "a.mov" is written as "a.mov.part".
    part_path_ = path.parent_path() / (path.filename().string() + ".part");
    alpha_ = alpha ? 1 : 0;
    width_ = width;
    height_ = height;
    // Smallest whole factor that lifts the time scale to at least 600, leaving the rate exact. For
    // 30/1, k is 629 / 30 = 20, giving scale 600 and 20 units per frame; for 30000/1001, k is 1,
    // giving 30000 and 1001.
    const uint32_t k = std::max<uint32_t>((uint32_t(rate_num) + 599) / uint32_t(rate_num), 1);
    time_scale_ = uint32_t(rate_num) * k;
    frame_duration_ = uint32_t(rate_den) * k;
    sizes_.clear();
    offsets_.clear();
    failed_ = false;

    file_ = std::fopen(part_path_.c_str(), "wb");
    if (!file_) {
        error = "could not write " + part_path_.string();
        return false;
    }
    Bytes head;
    be32(head, 20);
    text(head, "ftyp");
    text(head, "qt  ");
    be32(head, 0x00000200);
    text(head, "qt  ");
    // A size field of 1 means that the real size follows the type as 64 bits, so the media data
    // may pass 4 GB. The 0 written here is replaced in finish().
    be32(head, 1);
    text(head, "mdat");
    be64(head, 0);
    if (!write_all(file_, head.data(), head.size()) || std::fflush(file_) != 0) {
        // The part file stays; a later open of the same path replaces it.
        std::fclose(file_);
        file_ = nullptr;
        error = "could not write " + part_path_.string();
        return false;
    }
    // The file type box takes 20 bytes and the media data header 16, so the first frame lands at
    // byte 36. These two numbers must change along with the header above.
    mdat_offset_ = 20;
    position_ = 36;
    open_ = true;
    return true;
}

bool HapMovWriter::write_frame(const std::vector<uint8_t>& frame, std::string& error) {
    if (!open_) {
        error = "not open";
        return false;
    }
    // After a partial write the file no longer ends at position_, so a later frame would be
    // indexed at the wrong place. Hence further frames are refused as well.
    if (failed_ || !write_all(file_, frame.data(), frame.size())) {
        failed_ = true;
        error = "could not write (is the drive full?)";
        return false;
    }
    offsets_.push_back(position_);
    sizes_.push_back(uint32_t(frame.size()));
    position_ += frame.size();
    return true;
}

void HapMovWriter::build_moov(Bytes& b) const {
    const uint64_t n = sizes_.size();
    const uint32_t media_duration = uint32_t(n * uint64_t(frame_duration_));
    // The movie header counts in thousandths of a second, the media header in time_scale_ units.
    // 90 frames of 20 units at scale 600 give 1800 there and 3000 here; a fraction is cut off.
    const uint32_t movie_duration = uint32_t(n * uint64_t(frame_duration_) * 1000 / time_scale_);

    const size_t moov = begin_box(b, "moov");
    const size_t mvhd = begin_box(b, "mvhd");
    be32(b, 0);
    be32(b, 0);
    be32(b, 0);
    be32(b, 1000);
    be32(b, movie_duration);
    be32(b, 0x00010000);
    be16(b, 0x0100);
    zeros(b, 10);
    matrix(b);
    zeros(b, 24);
    // Next free track number, since the only track is number 1.
    be32(b, 2);
    end_box(b, mvhd);

    const size_t trak = begin_box(b, "trak");
    const size_t tkhd = begin_box(b, "tkhd");
    be32(b, 0x0000000F);
    be32(b, 0);
    be32(b, 0);
    be32(b, 1);
    be32(b, 0);
    be32(b, movie_duration);
    zeros(b, 8);
    be16(b, 0);
    be16(b, 0);
    be16(b, 0);
    be16(b, 0);
    matrix(b);
    be32(b, uint32_t(width_) * 65536u);
    be32(b, uint32_t(height_) * 65536u);
    end_box(b, tkhd);

    const size_t mdia = begin_box(b, "mdia");
    const size_t mdhd = begin_box(b, "mdhd");
    be32(b, 0);
    be32(b, 0);
    be32(b, 0);
    be32(b, time_scale_);
    be32(b, media_duration);
    be16(b, 0);
    be16(b, 0);
    end_box(b, mdhd);
    handler(b, "mhlr", "vide");

    const size_t minf = begin_box(b, "minf");
    const size_t vmhd = begin_box(b, "vmhd");
    be32(b, 1);
    be16(b, 0x0040);
    zeros(b, 6);
    end_box(b, vmhd);
    handler(b, "dhlr", "alis");
    const size_t dinf = begin_box(b, "dinf");
    const size_t dref = begin_box(b, "dref");
    be32(b, 0);
    be32(b, 1);
    be32(b, 12);
    text(b, "alis");
    be32(b, 1);
    end_box(b, dref);
    end_box(b, dinf);

    const size_t stbl = begin_box(b, "stbl");
    const size_t stsd = begin_box(b, "stsd");
    be32(b, 0);
    be32(b, 1);
    const size_t desc = b.size();
    // Must equal the bytes from here to the end of the description, 86 with the fixed fields and
    // the 32-byte name below. It is written by hand, so adding or removing a field means changing
    // it.
    be32(b, 86);
    text(b, alpha_ ? "HapM" : "HapY");
    zeros(b, 6);
    be16(b, 1);
    be16(b, 0);
    be16(b, 0);
    text(b, "Bkfd");
    be32(b, 0);
    be32(b, 512);
    be16(b, uint32_t(width_));
    be16(b, uint32_t(height_));
    be32(b, 0x00480000);
    be32(b, 0x00480000);
    be32(b, 0);
    be16(b, 1);
    const char* name = alpha_ ? "Hap Q Alpha" : "Hap Q";
    const size_t name_len = std::strlen(name);
    b.push_back(uint8_t(name_len));
    b.insert(b.end(), name, name + name_len);
    // The name field is 32 bytes, one for the count and 31 for text and padding: "Hap Q" takes 5
    // and is followed by 26 zeros.
    zeros(b, 31 - name_len);
    be16(b, alpha_ ? 32 : 24);
    be16(b, 0xFFFF);
    (void)desc;
    end_box(b, stsd);

    const size_t stts = begin_box(b, "stts");
    be32(b, 0);
    be32(b, 1);
    // One entry covers the whole movie because all frames last equally long.
    be32(b, uint32_t(n));
    be32(b, frame_duration_);
    end_box(b, stts);
    const size_t stsc = begin_box(b, "stsc");
    be32(b, 0);
    be32(b, 1);
    // From chunk 1 onward there is one sample per chunk, so the offset table below can hold one
    // entry per frame, straight from offsets_.
    be32(b, 1);
    be32(b, 1);
    be32(b, 1);
    end_box(b, stsc);
    const size_t stsz = begin_box(b, "stsz");
    // A common sample size of 0 says that the sizes differ and are listed one by one.
    be32(b, 0);
    be32(b, 0);
    be32(b, uint32_t(n));
    for (uint32_t s : sizes_) be32(b, s);
    end_box(b, stsz);
    const size_t co64 = begin_box(b, "co64");
    be32(b, 0);
    be32(b, uint32_t(n));
    for (uint64_t o : offsets_) be64(b, o);
    end_box(b, co64);
    end_box(b, stbl);
    end_box(b, minf);
    end_box(b, mdia);
    end_box(b, trak);
    end_box(b, moov);
}

bool HapMovWriter::finish(std::string& error) {
    if (!open_) {
        error = "not open";
        return false;
    }
    Bytes moov;
    build_moov(moov);
    bool ok = !failed_ && write_all(file_, moov.data(), moov.size());
    if (ok) {
        Bytes size;
        // The size includes the 16-byte header and stops before the moov, because position_ is
        // advanced only by frames. It goes 8 bytes into the box, at byte 28. The data is flushed
        // to disk before the rename, so that the final name does not appear ahead of its contents.
        be64(size, position_ - mdat_offset_);
        ok = std::fseek(file_, long(mdat_offset_ + 8), SEEK_SET) == 0 &&
             write_all(file_, size.data(), size.size()) && std::fflush(file_) == 0 &&
             ::fsync(::fileno(file_)) == 0;
    }
    // fclose stands first so that it runs even after an earlier failure; it can also report a late
    // write error.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    open_ = false;
    std::error_code ec;
    if (!ok) {
        error = "could not finish writing (is the drive full?)";
        std::filesystem::remove(part_path_, ec);
        return false;
    }
    std::filesystem::rename(part_path_, final_path_, ec);
    // A rename cannot cross volumes, so the movie is copied there instead, replacing an existing
    // file as a rename would.
    if (ec == std::errc::cross_device_link) {
        ec.clear();
        std::filesystem::copy_file(part_path_, final_path_,
                                   std::filesystem::copy_options::overwrite_existing, ec);
    }
    if (ec) {
        error = "could not finish " + final_path_.string() + ": " + ec.message();
        std::error_code ignored;
        std::filesystem::remove(part_path_, ignored);
        return false;
    }
    std::filesystem::remove(part_path_, ec); // left only after a copy across volumes
    sync_folder(final_path_);
    return true;
}

} // namespace vh
