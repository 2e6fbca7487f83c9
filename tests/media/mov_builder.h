/*
 * Builds a movie from the inside out as plain byte vectors: the leaf functions write one table or
 * header, and the results are joined and wrapped by box until a whole track comes out of trak.
 * Numbers are appended in big-endian order. Nothing is checked or shared between calls, so a test
 * can describe a broken movie, and the caller must keep counts, sizes and chunk offsets in step
 * with the sample data it places in the file.
 */
#pragma once
// Builds small QuickTime files box by box for reader tests, and a scratch folder for them.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace vh::test {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
inline void put64(Bytes& b, uint64_t v) {
    put32(b, uint32_t(v >> 32));
    put32(b, uint32_t(v));
}
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void append(Bytes& b, const std::string& more) { b.insert(b.end(), more.begin(), more.end()); }

// The size field counts its own 8 header bytes: 4 bytes of contents give a size of 12. The type
// must have exactly four characters, or the contents shift.
inline Bytes box(const std::string& type, const Bytes& contents) {
    Bytes b;
    put32(b, uint32_t(contents.size() + 8));
    append(b, type);
    append(b, contents);
    return b;
}
inline Bytes box(const std::string& type, std::initializer_list<Bytes> children) {
    Bytes c;
    for (const Bytes& ch : children) append(c, ch);
    return box(type, c);
}

// The timescale sits at offset 12, behind version, flags and two times. The duration stays 0, and
// zeros fill the contents up to 100 bytes.
inline Bytes mvhd(uint32_t timescale) {
    Bytes c(12, 0);
    put32(c, timescale);
    put32(c, 0);
    c.resize(100, 0);
    return box("mvhd", c);
}
inline Bytes mdhd(uint32_t timescale, uint32_t duration) {
    Bytes c(12, 0);
    put32(c, timescale);
    put32(c, duration);
    put32(c, 0);
    return box("mdhd", c);
}
inline Bytes hdlr(const std::string& kind) {
    Bytes c(8, 0);
    append(c, kind);
    c.resize(24, 0);
    return box("hdlr", c);
}
inline Bytes stsd_video(const std::string& codec, uint16_t w, uint16_t h) {
    Bytes c(4, 0);
    put32(c, 1);
    Bytes d;
    // This size must equal the final resize of the description, or a reader would step to the
    // wrong place after it.
    put32(d, 86);
    append(d, codec);
    d.resize(32, 0);
    put16(d, w);
    put16(d, h);
    d.resize(86, 0);
    append(c, d);
    return box("stsd", c);
}
// A version 0 or 1 sound description; `extra` is appended inside it (an "enda" box, say).
inline Bytes sound_description(const std::string& codec, uint16_t channels, uint16_t bits, uint32_t rate,
                               const Bytes& extra = {}) {
    Bytes d;
    put32(d, 0); // size patched below
    append(d, codec);
    d.resize(16, 0);
    put16(d, extra.empty() ? 0 : 1); // version
    d.resize(24, 0);
    put16(d, channels);
    put16(d, bits);
    put32(d, 0);
    // The rate is 16.16 fixed point, so only rates up to 65535 fit: 48000 becomes 0xBB800000.
    put32(d, rate << 16);
    if (!extra.empty()) {
        // Version 1 adds four 32-bit fields after the first 36 bytes, so inner boxes start at 52.
        d.resize(52, 0);
        append(d, extra);
    }
    uint32_t n = uint32_t(d.size());
    d[0] = uint8_t(n >> 24); d[1] = uint8_t(n >> 16); d[2] = uint8_t(n >> 8); d[3] = uint8_t(n);
    return d;
}
inline Bytes stsd_raw(const Bytes& description) {
    Bytes c(4, 0);
    put32(c, 1);
    append(c, description);
    return box("stsd", c);
}
inline Bytes stts(std::initializer_list<std::pair<uint32_t, uint32_t>> entries) {
    Bytes c(4, 0);
    put32(c, uint32_t(entries.size()));
    for (auto [n, d] : entries) { put32(c, n); put32(c, d); }
    return box("stts", c);
}
inline Bytes stsc(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    Bytes c(4, 0);
    put32(c, uint32_t(entries.size()));
    for (auto [first, per] : entries) { put32(c, first); put32(c, per); put32(c, 1); }
    return box("stsc", c);
}
// A non-zero `fixed` gives all samples that size and needs no list; with 0 the sizes follow.
// `count` is written as given, even when it differs from the list's length.
inline Bytes stsz(uint32_t fixed, uint32_t count, const std::vector<uint32_t>& sizes = {}) {
    Bytes c(4, 0);
    put32(c, fixed);
    put32(c, count);
    for (uint32_t s : sizes) put32(c, s);
    return box("stsz", c);
}
inline Bytes stco(const std::vector<uint32_t>& offsets) {
    Bytes c(4, 0);
    put32(c, uint32_t(offsets.size()));
    for (uint32_t o : offsets) put32(c, o);
    return box("stco", c);
}
// A media time of -1 marks an empty edit, a delay before the sound or picture starts. 0x10000 is a
// playing rate of 1.0.
inline Bytes elst(std::initializer_list<std::pair<int32_t, int32_t>> edits) {
    Bytes c(4, 0);
    put32(c, uint32_t(edits.size()));
    for (auto [dur, media] : edits) { put32(c, uint32_t(dur)); put32(c, uint32_t(media)); put32(c, 0x10000); }
    return box("elst", c);
}

// `head` goes into "mdia" as it stands, so it must hold the finished header boxes joined together.
// Empty `edits` leave out "edts" altogether.
inline Bytes trak(const Bytes& head, const Bytes& stsd, const Bytes& tables, const Bytes& edits = {}) {
    Bytes stbl = stsd;
    append(stbl, tables);
    Bytes t;
    if (!edits.empty()) append(t, box("edts", edits));
    append(t, box("mdia", {head, box("minf", {box("stbl", stbl)})}));
    return box("trak", t);
}

inline void write_file(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A fresh folder under the system's temporary folder, removed at the end of the test.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a string of its own that
        // it may change.
        std::string templ = (std::filesystem::temp_directory_path() / "vh-video-XXXXXX").string();
        path_ = mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace vh::test
