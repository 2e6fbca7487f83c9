#include "media/quicktime.h"
#include "mov_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

using namespace vh::test;
using vh::MovReader;

// mdat first (n samples of `size` bytes, each filled with its index), then moov with one video
// track at 25 fps (timescale 2500, 100 units a frame), one sample per chunk unless told.
struct Movie {
    uint32_t frames = 10;
    uint32_t size = 16;
    uint32_t chunks = 0; // 0: one chunk per sample
    Bytes edits;
    Bytes extra_tracks;
    bool moov_first = false;
};

Bytes build(const Movie& m) {
    Bytes payload;
    for (uint32_t i = 0; i < m.frames; ++i) payload.insert(payload.end(), m.size, uint8_t(i));
    const uint32_t chunks = m.chunks ? m.chunks : m.frames;
    auto moov_with = [&](uint32_t data_start) {
        std::vector<uint32_t> offsets;
        const uint32_t per = m.frames / chunks;
        for (uint32_t c = 0; c < chunks; ++c) offsets.push_back(data_start + c * per * m.size);
        Bytes tables;
        append(tables, stts({{m.frames, 100}}));
        append(tables, stsc({{1, per}}));
        append(tables, stsz(m.size, m.frames));
        append(tables, stco(offsets));
        Bytes head = mdhd(2500, m.frames * 100);
        append(head, hdlr("vide"));
        Bytes moov_c = mvhd(600);
        append(moov_c, trak(head, stsd_video("Hap1", 8, 8), tables, m.edits));
        append(moov_c, m.extra_tracks);
        return box("moov", moov_c);
    };
    Bytes file;
    if (m.moov_first) {
        Bytes probe = moov_with(0);
        Bytes moov = moov_with(uint32_t(probe.size() + 8));
        append(file, moov);
        append(file, box("mdat", payload));
    } else {
        append(file, box("mdat", payload));
        append(file, moov_with(8));
    }
    return file;
}

struct Opened {
    MovReader reader;
    bool ok = false;
    std::string error;
};

void open_bytes(Opened& o, const TempDir& dir, const Bytes& file) {
    write_file(dir / "m.mov", file);
    o.ok = o.reader.open(dir / "m.mov", o.error);
}

TEST(QuickTime, ReadsTracksSamplesAndTimes) {
    TempDir dir;
    Opened o;
    open_bytes(o, dir, build({}));
    ASSERT_TRUE(o.ok) << o.error;
    const auto* v = o.reader.video_track();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, "Hap1");
    EXPECT_EQ(v->width, 8);
    EXPECT_EQ(v->timescale, 2500u);
    ASSERT_EQ(v->samples.size(), 10u);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(v->samples[i].offset, 8 + 16 * i);
        EXPECT_EQ(v->samples[i].time, int64_t(100 * i));
        EXPECT_EQ(v->samples[i].duration, 100u);
    }
    std::vector<uint8_t> buf;
    ASSERT_TRUE(o.reader.read_sample(v->samples[7], buf));
    EXPECT_EQ(buf, Bytes(16, 7));
    EXPECT_EQ(o.reader.sound_track(), nullptr);
}

TEST(QuickTime, BoxStructureAndDamage) {
    TempDir dir;
    Movie m;
    // moov before an mdat that claims more than the file holds: tolerated after the tracks.
    {
        m.moov_first = true;
        Bytes f = build(m);
        f[f.size() - 160 - 8 + 3] += 100; // mdat size too large (payload is 160 bytes)
        Opened o;
        open_bytes(o, dir, f);
        EXPECT_TRUE(o.ok) << o.error;
    }
    // mdat first claiming too much: the walk never reaches moov.
    {
        m.moov_first = false;
        Bytes f = build(m);
        f[1] = 0x10; // a megabyte, far past the end
        Opened o;
        open_bytes(o, dir, f);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, "The file's structure is damaged (box 'mdat').");
    }
    // Size 0 runs to the end of the file; size 1 carries a 64-bit size.
    {
        Bytes f = build(m);
        Bytes sized0 = f;
        Bytes moov(sized0.begin() + 8 + 160, sized0.end());
        moov[0] = moov[1] = moov[2] = moov[3] = 0;
        Bytes g(f.begin(), f.begin() + 8 + 160);
        append(g, moov);
        Opened o;
        open_bytes(o, dir, g);
        EXPECT_TRUE(o.ok) << o.error;

        Bytes h;
        put32(h, 1);
        append(h, std::string("mdat"));
        put64(h, 16 + 160);
        for (uint32_t i = 0; i < 10; ++i) h.insert(h.end(), 16, uint8_t(i));
        Bytes tail(f.begin() + 8 + 160, f.end());
        // Samples move 8 bytes on; a second file with offsets at 16 would be needed to read them,
        // but the walk itself must land on moov after the 64-bit-sized box.
        append(h, tail);
        Opened o2;
        open_bytes(o2, dir, h);
        EXPECT_TRUE(o2.ok) << o2.error;
        ASSERT_NE(o2.reader.video_track(), nullptr);
    }
    // Not a movie at all, an empty file, and fragments.
    struct Case {
        const char* what;
        Bytes file;
        std::string error;
    } cases[] = {
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'},
         "The file is not a movie: it does not begin as a QuickTime or MP4 movie does."},
        {"empty", {}, "The file is empty (0 bytes), so there is no movie in it."},
        {"only free space", box("free", Bytes(20, 0)), "The file has no tracks (not a QuickTime movie?)."},
        {"fragmented", [&] {
             Bytes f = build(m);
             append(f, box("moof", Bytes(8, 0)));
             return f;
         }(),
         "Fragmented MP4 files are not supported. Convert the file to HAP in a .mov."},
    };
    for (const auto& c : cases) {
        Opened o;
        open_bytes(o, dir, c.file);
        EXPECT_FALSE(o.ok) << c.what;
        EXPECT_EQ(o.error, c.error) << c.what;
    }
}

TEST(QuickTime, SampleTableLimits) {
    TempDir dir;
    auto with_count = [](uint32_t count, int tracks) {
        Bytes moov_c = mvhd(600);
        for (int i = 0; i < tracks; ++i) {
            Bytes tables;
            append(tables, stts({{count, 1}}));
            append(tables, stsz(1, count)); // no chunks: no sample gets a place
            Bytes head = mdhd(25, 0);
            append(head, hdlr("vide"));
            append(moov_c, trak(head, stsd_video("Hap1", 8, 8), tables));
        }
        return box("moov", moov_c);
    };
    Opened a;
    open_bytes(a, dir, with_count(1u << 24, 1));
    EXPECT_TRUE(a.ok) << a.error;
    Opened b;
    open_bytes(b, dir, with_count((1u << 24) + 1, 1));
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.error, "The file's sample table is damaged (box 'stsz').");
    // Many tracks may not add up past the per-file total either.
    Opened c;
    open_bytes(c, dir, with_count(1u << 23, 3));
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error, "The file's sample tables are too large to read (box 'stsz').");

    // Empty tracks by the ten thousand cost memory too.
    Bytes many = mvhd(600);
    for (int i = 0; i < 65537; ++i) append(many, box("trak", Bytes{}));
    Opened e;
    open_bytes(e, dir, box("moov", many));
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error, "The file has more than 65,536 tracks; it is damaged.");

    // 100 samples whose chunks place only 90 keep 90.
    Movie m;
    m.frames = 100;
    m.chunks = 10;
    Bytes f = build(m);
    // Rewrite the stco count from 10 to 9 (the last offset stays, unused).
    Bytes needle = {'s', 't', 'c', 'o', 0, 0, 0, 0, 0, 0, 0, 10};
    auto it = std::search(f.begin(), f.end(), needle.begin(), needle.end());
    ASSERT_NE(it, f.end());
    *(it + 11) = 9;
    Opened d;
    open_bytes(d, dir, f);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.reader.video_track()->samples.size(), 90u);
}

TEST(QuickTime, SampleToChunkTableOutOfOrderAndLarge) {
    TempDir dir;
    // Chunk i holds the samples of the last entry (in table order) whose first chunk is at most i.
    // Entries: {1:1}, {3:3}, {2:2}: chunk 1 -> 1, chunk 2 -> 2, chunk 3 -> 2 (the {2:2} entry is
    // later in the table than {3:3} and also starts at or before 3), chunk 4 -> 2.
    Bytes payload(7 * 4, 0xAB);
    Bytes tables;
    append(tables, stts({{7, 1}}));
    append(tables, stsc({{1, 1}, {3, 3}, {2, 2}}));
    append(tables, stsz(4, 7));
    append(tables, stco({8, 12, 20, 28}));
    Bytes head = mdhd(25, 7);
    append(head, hdlr("vide"));
    Bytes f = box("mdat", payload);
    append(f, box("moov", {mvhd(600), trak(head, stsd_video("Hap1", 4, 4), tables)}));
    Opened o;
    open_bytes(o, dir, f);
    ASSERT_TRUE(o.ok) << o.error;
    const auto& s = o.reader.video_track()->samples;
    ASSERT_EQ(s.size(), 7u);
    const uint64_t expected[] = {8, 12, 16, 20, 24, 28, 32};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(s[i].offset, expected[i]) << i;

    // 200,000 chunks and as many table entries are read in one pass (a lookup from the first
    // entry for every chunk would take minutes here).
    const uint32_t n = 200000;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < n; ++i) {
        entries.push_back({i + 1, 1});
        offsets.push_back(8);
    }
    Bytes big_tables;
    append(big_tables, stts({{n, 1}}));
    append(big_tables, stsc(entries));
    append(big_tables, stsz(1, n));
    append(big_tables, stco(offsets));
    Bytes g = box("mdat", Bytes(8, 0));
    append(g, box("moov", {mvhd(600), trak(head, stsd_video("Hap1", 4, 4), big_tables)}));
    Opened big;
    open_bytes(big, dir, g);
    ASSERT_TRUE(big.ok) << big.error;
    EXPECT_EQ(big.reader.video_track()->samples.size(), n);
}

TEST(QuickTime, EditListStart) {
    TempDir dir;
    {
        // An empty edit of 1 s (movie timescale 600), then the media from 0.
        Movie m;
        m.edits = elst({{600, -1}, {1000, 0}});
        Opened o;
        open_bytes(o, dir, build(m));
        ASSERT_TRUE(o.ok) << o.error;
        const auto* v = o.reader.video_track();
        ASSERT_EQ(v->samples.size(), 10u);
        EXPECT_EQ(v->samples[0].time, 2500);
        EXPECT_EQ(v->samples[9].time, 2500 + 900);
        // As long as its segments together: (600 + 1000) / 600 s in the track's 2500 units.
        EXPECT_EQ(v->duration, 6667u);
    }
    {
        // Starting at media time 1000 drops the first 10 frames of 100 units.
        Movie m;
        m.frames = 20;
        m.edits = elst({{1000, 1000}});
        Opened o;
        open_bytes(o, dir, build(m));
        ASSERT_TRUE(o.ok) << o.error;
        const auto* v = o.reader.video_track();
        ASSERT_EQ(v->samples.size(), 10u);
        EXPECT_EQ(v->samples[0].time, 0);
        EXPECT_EQ(v->samples[0].offset, 8u + 10 * 16);
        EXPECT_EQ(v->duration, 4167u);  // the one segment: 1000 / 600 s
    }
    {
        // A start inside a frame keeps that frame at a negative time.
        Movie m;
        m.edits = elst({{1000, 150}});
        Opened o;
        open_bytes(o, dir, build(m));
        ASSERT_TRUE(o.ok) << o.error;
        const auto* v = o.reader.video_track();
        ASSERT_EQ(v->samples.size(), 9u);
        EXPECT_EQ(v->samples[0].time, -50);
    }
}

TEST(QuickTime, PcmLayouts) {
    // Inside a "wave" box an "enda" is followed by more boxes (a terminator at least).
    Bytes enda_le = box("enda", Bytes{0, 1});
    append(enda_le, Bytes(8, 0));
    auto v2 = [](const std::string& codec, uint32_t flags, uint32_t bits, uint32_t channels, double rate) {
        Bytes d;
        put32(d, 72);
        append(d, codec);
        d.resize(16, 0);
        put16(d, 2);
        d.resize(40, 0);
        uint64_t r;
        std::memcpy(&r, &rate, 8);
        put64(d, r);
        put32(d, channels);
        put32(d, 0x7F000000);
        put32(d, bits);
        put32(d, flags);
        put32(d, channels * bits / 8);
        put32(d, 1);
        return d;
    };
    struct Case {
        const char* what;
        std::string codec;
        Bytes desc;
        bool pcm;
        int bits;
        bool is_float, big, is_signed;
        int bytes_per_frame;
    } cases[] = {
        {"sowt", "sowt", sound_description("sowt", 2, 16, 48000), true, 16, false, false, true, 4},
        {"twos 8", "twos", sound_description("twos", 1, 8, 8000), true, 8, false, true, true, 1},
        {"in24 little", "in24", sound_description("in24", 2, 24, 48000, enda_le), true, 24, false, false, true, 6},
        {"fl64 big", "fl64", sound_description("fl64", 1, 64, 48000), true, 64, true, true, true, 8},
        {"raw", "raw ", sound_description("raw ", 1, 8, 8000), true, 8, false, true, false, 1},
        {"lpcm float", "lpcm", v2("lpcm", 9, 32, 2, 48000), true, 32, true, false, true, 8},
        {"lpcm 12 bits", "lpcm", v2("lpcm", 12, 12, 2, 48000), false, 12, false, false, true, 0},
        {"aac", "mp4a", sound_description("mp4a", 2, 16, 48000), false, 0, false, true, true, 0},
        {"no channels", "sowt", sound_description("sowt", 0, 16, 48000), false, 16, false, false, true, 0},
    };
    for (const auto& c : cases) {
        MovReader::Track t;
        t.kind = 1;
        t.codec = c.codec;
        t.channels = (c.desc[24] << 8) | c.desc[25];
        t.sample_bits = (c.desc[26] << 8) | c.desc[27];
        t.sample_rate = (c.desc[32] << 8) | c.desc[33];
        vh::read_pcm_layout(t, c.desc.data(), c.desc.size());
        EXPECT_EQ(t.pcm, c.pcm) << c.what;
        if (!c.pcm) continue;
        EXPECT_EQ(t.pcm_bits, c.bits) << c.what;
        EXPECT_EQ(t.pcm_float, c.is_float) << c.what;
        EXPECT_EQ(t.big_endian, c.big) << c.what;
        EXPECT_EQ(t.pcm_signed, c.is_signed) << c.what;
        EXPECT_EQ(t.bytes_per_frame, c.bytes_per_frame) << c.what;
    }
}

TEST(QuickTime, PcmTrackChunksAndLeadIn) {
    TempDir dir;
    // 1000 stereo 16-bit frames at 8 kHz in chunks of 400, 400, 200, behind an empty edit of 0.5 s
    // and starting 100 frames into the media.
    Bytes payload(1000 * 4);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i);
    Bytes tables;
    append(tables, stts({{1000, 1}}));
    append(tables, stsc({{1, 400}, {3, 200}}));
    append(tables, stsz(1, 1000));
    append(tables, stco({8, 8 + 1600, 8 + 3200}));
    Bytes head = mdhd(8000, 1000);
    append(head, hdlr("soun"));
    Bytes f = box("mdat", payload);
    append(f, box("moov", {mvhd(600), trak(head, stsd_raw(sound_description("sowt", 2, 16, 8000)), tables,
                                            elst({{300, -1}, {1000, 100}}))}));
    Opened o;
    open_bytes(o, dir, f);
    ASSERT_TRUE(o.ok) << o.error;
    const auto* s = o.reader.sound_track();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->samples.empty());
    EXPECT_EQ(s->lead_in, 4000u);
    EXPECT_EQ(s->frames, 900u);
    ASSERT_EQ(s->chunks.size(), 3u);
    EXPECT_EQ(s->chunks[0].offset, 8u + 100 * 4);
    EXPECT_EQ(s->chunks[0].frames, 300u);
    EXPECT_EQ(s->duration, 4000u + 1000 - 100);

    // Sound that lies past the end of the file.
    Bytes cut(f);
    cut.erase(cut.begin() + 8 + 3300, cut.begin() + 8 + 4000);
    cut[2] = uint8_t((8 + 3300) >> 8);
    cut[3] = uint8_t(8 + 3300);
    Opened c;
    open_bytes(c, dir, cut);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error, "The file is cut short (its sound lies past its end). Was the copy or the export finished?");
}

TEST(QuickTime, ReadsAtTheEndOfTheFileAndNoFurther) {
    TempDir dir;
    Opened o;
    open_bytes(o, dir, [] {
        Movie m;
        m.moov_first = true;
        return build(m);
    }());
    ASSERT_TRUE(o.ok) << o.error;
    auto last = o.reader.video_track()->samples.back();
    ASSERT_EQ(last.offset + last.size, uint64_t(o.reader.file_size()));
    std::vector<uint8_t> buf;
    EXPECT_TRUE(o.reader.read_sample(last, buf));
    last.offset += 1;
    EXPECT_FALSE(o.reader.read_sample(last, buf));
    uint8_t b[2];
    EXPECT_TRUE(o.reader.read_at(uint64_t(o.reader.file_size()) - 2, b, 2));
    EXPECT_FALSE(o.reader.read_at(uint64_t(o.reader.file_size()) - 1, b, 2));

    // Frames past the end of a file that was cut short.
    Bytes f = [] {
        Movie m;
        m.moov_first = true;
        return build(m);
    }();
    f.pop_back();
    Opened c;
    open_bytes(c, dir, f);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error, "The file is cut short (a frame lies past its end). Was the copy or the export finished?");
}

TEST(QuickTime, OpensOnlyRegularFiles) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.mov").c_str(), 0600), 0);
    const std::string not_regular = "The file is not a regular file (a folder, pipe or device), so it is not read.";
    for (const std::filesystem::path& p : {dir / "pipe.mov", std::filesystem::path("/dev/zero"), dir.path()}) {
        MovReader r;
        std::string error;
        EXPECT_FALSE(r.open(p, error)) << p;
        EXPECT_EQ(error, not_regular) << p;
    }
    MovReader r;
    std::string error;
    EXPECT_FALSE(r.open(dir / "missing.mov", error));
    EXPECT_EQ(error, "The file could not be read: No such file or directory");
}

} // namespace
