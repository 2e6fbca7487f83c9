/*
 * Checks the HAP movie path from file bytes to decoded frames, against movies built byte by byte
 * here and movies encoded by ffmpeg. The synthetic movies carry the frame number in their texture
 * bytes, so a test can tell which sample a read returned after a seek or over damage. The ffmpeg
 * movies share one temporary directory for the whole suite and are compared with plain encodings,
 * with ffprobe's facts and with raw sound data. Most checks go through a decoder that must be
 * opened before it can seek or read; others use the probe or the movie reader directly. Refusals
 * are compared by their exact message.
 */
#include "media/decoder_factory.h"
#include "media/hap.h"
#include "media/hap_decoder.h"
#include "app/log.h"
#include "video_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using namespace vh::test;

// ---- Synthetic movies: 4 x 4 HAP frames whose 8 texture bytes name the frame ----

Bytes hap_frame(uint8_t index) {
    // The header is a three-byte little-endian length, 8, and a type byte, 0xAB, for an
    // uncompressed BC1 texture. With the 8 bytes that follow, a sample is 12 bytes, the size that
    // hap_movie writes into its tables. Frame 3 holds 30 to 37. The first byte fits in 8 bits up
    // to index 25 (250); from 26 on it wraps and picture_of would name the wrong frame.
    Bytes f = {8, 0, 0, 0xAB};
    for (int i = 0; i < 8; ++i) f.push_back(uint8_t(index * 10 + i));
    return f;
}

// As long as a good frame, 12 bytes with a valid length field, so the offsets of the samples after
// it stay right and only the type byte is at fault.
Bytes damaged_frame() { return {8, 0, 0, 0xA2, 0, 0, 0, 0, 0, 0, 0, 0}; } // unknown texture format

// A movie of `frames` samples of 12 bytes; `damaged` lists the samples to spoil.
Bytes hap_movie(uint32_t frames, const std::vector<uint32_t>& damaged = {}, const std::string& codec = "Hap1",
                std::vector<uint32_t> durations = {}) {
    // Samples lie end to end with nothing between them, which is what the computed offsets further
    // down rely on.
    Bytes payload;
    for (uint32_t i = 0; i < frames; ++i) {
        bool bad = std::find(damaged.begin(), damaged.end(), i) != damaged.end();
        append(payload, bad ? damaged_frame() : hap_frame(uint8_t(i)));
    }
    // Durations are in units of the 2500 per second given to mdhd, so the default 100 is 0.04 s,
    // or 25 frames a second. A caller's own list needs one entry per frame, because the entry
    // count below is written from `frames` while the entries come from the list.
    if (durations.empty()) durations.assign(frames, 100);
    Bytes stts_c(4, 0);
    put32(stts_c, frames);
    uint64_t total = 0;
    // Each frame gets a run of its own with a count of 1, even where neighbours last equally long,
    // so any mix of durations can be written the same way.
    for (uint32_t d : durations) {
        put32(stts_c, 1);
        put32(stts_c, d);
        total += d;
    }
    std::vector<uint32_t> offsets;
    // The file begins with the mdat box, whose header takes 8 bytes, so sample 0 is at 8, sample 1
    // at 20 and sample 2 at 32. Putting the moov box in front would make every offset wrong.
    for (uint32_t i = 0; i < frames; ++i) offsets.push_back(8 + 12 * i);
    Bytes tables = box("stts", stts_c);
    // One sample per chunk, which is why the chunk offset table can list one offset for each
    // frame.
    append(tables, stsc({{1, 1}}));
    append(tables, stsz(12, frames));
    append(tables, stco(offsets));
    Bytes head = mdhd(2500, uint32_t(total));
    append(head, hdlr("vide"));
    Bytes f = box("mdat", payload);
    append(f, box("moov", {mvhd(600), trak(head, stsd_video(codec, 4, 4), tables)}));
    return f;
}

// The "Video" warnings the program log gained since this was made.
struct Warnings {
    // Set when the object is made, so it has to be declared before the movie is opened, or
    // warnings from the opening and the reads after it could be missed. Entries that earlier tests
    // left in the shared log are filtered out by it.
    uint64_t since = vh::latest_log_sequence();
    std::vector<std::string> lines() const {
        std::vector<vh::LogEntry> entries;
        vh::Log::get().snapshot(entries);
        std::vector<std::string> out;
        // Each call goes through the whole log again and nothing is consumed, so the counts add up
        // over a test: a second warning makes the result two lines, not one.
        for (const auto& e : entries)
            if (e.sequence > since && e.level == 1 && e.category == "Video") out.push_back(e.message);
        return out;
    }
};

// Writes the bytes to disk and opens them through the factory. A failed opening is recorded as a
// test failure but the decoder is still returned. The name matters where warnings are checked, as
// the log messages begin with it.
std::unique_ptr<vh::VideoDecoder> open_movie(const TempDir& dir, const Bytes& file, const std::string& name = "m.mov") {
    write_file(dir / name, file);
    auto d = vh::make_video_decoder((dir / name).string());
    std::string error;
    EXPECT_TRUE(d->open((dir / name).string(), error)) << error;
    return d;
}

// Undoes hap_frame: a first byte of 70 gives 7. Throws if the frame has no bytes, so an empty
// picture fails the test rather than passing as frame 0.
uint8_t picture_of(const vh::VideoFrame& f) { return uint8_t(f.bytes.at(0) / 10); }

TEST(HapDecoder, ReadsFramesInOrder) {
    TempDir dir;
    auto d = open_movie(dir, hap_movie(5));
    const auto& info = d->info();
    EXPECT_EQ(info.width, 4);
    EXPECT_EQ(info.codec, "HAP");
    EXPECT_TRUE(info.playable);
    EXPECT_DOUBLE_EQ(info.frame_rate, 25.0);
    // Five samples of 100 units at 2500 units a second last 500 / 2500 = 0.2 s.
    EXPECT_DOUBLE_EQ(info.length, 0.2);
    // A 4 x 4 picture is a single BC1 block of 8 bytes; the 4-byte section header is not counted.
    EXPECT_EQ(info.frame_bytes, 8u);
    // Serials must rise strictly from above 0 and stay below 2^30, but they need not be
    // consecutive.
    uint64_t serial = 0;
    for (uint8_t i = 0; i < 5; ++i) {
        vh::VideoFrame f;
        ASSERT_TRUE(d->read(f));
        EXPECT_EQ(picture_of(f), i);
        EXPECT_DOUBLE_EQ(f.time, i * 0.04);
        EXPECT_EQ(f.format, vh::PixelFormat::BC1);
        EXPECT_FALSE(f.has_alpha);
        EXPECT_GT(f.serial, serial);
        EXPECT_LT(f.serial, uint64_t{1} << 30);
        serial = f.serial;
    }
    // One read past the last sample must return false, the signal that the `while (d->read(f))`
    // loops in these tests depend on to stop.
    vh::VideoFrame f;
    EXPECT_FALSE(d->read(f));
}

TEST(HapDecoder, HoldsTheLastGoodFrameOverDamage) {
    TempDir dir;
    Warnings w;
    auto d = open_movie(dir, hap_movie(10, {5, 8}), "clip.mov");
    // Pairs the picture shown with the time it is shown at, since a held frame takes these two
    // from different samples.
    std::vector<std::pair<uint8_t, double>> got;
    vh::VideoFrame f;
    while (d->read(f)) got.push_back({picture_of(f), f.time});
    // Damage must not shorten the movie: 10 samples give 10 reads, two of them repeating an
    // earlier picture.
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[5].first, 4); // sample 4's picture ...
    EXPECT_DOUBLE_EQ(got[5].second, 0.2); // ... at sample 5's time
    EXPECT_EQ(got[6].first, 6);
    EXPECT_EQ(got[8].first, 7);
    const auto lines = w.lines();
    ASSERT_EQ(lines.size(), 1u); // the second damaged frame logs nothing
    // The message counts frames from 1, so sample 5 is called frame 6.
    EXPECT_EQ(lines[0], "clip.mov: frame 6 is damaged and cannot be shown; the frame before it is held. "
                          "Re-export the file.");
    // A new opening warns again.
    std::string error;
    // Opening the same decoder again resets the once-per-opening limit on warnings. The total then
    // becomes two, one from each pass, though each pass meets two damaged samples.
    ASSERT_TRUE(d->open((dir / "clip.mov").string(), error));
    while (d->read(f)) {}
    EXPECT_EQ(w.lines().size(), 2u);
}

TEST(HapDecoder, DamagedFirstFrameIsSkipped) {
    TempDir dir;
    Warnings w;
    auto d = open_movie(dir, hap_movie(3, {0}));
    vh::VideoFrame f;
    // There is no earlier picture to hold, so the read moves on to sample 1 and returns it with
    // its own time, 0.04, not with time 0.
    ASSERT_TRUE(d->read(f));
    EXPECT_EQ(picture_of(f), 1);
    EXPECT_DOUBLE_EQ(f.time, 0.04);
    ASSERT_EQ(w.lines().size(), 1u);
    EXPECT_EQ(w.lines()[0].rfind("m.mov: frame 1 is damaged", 0), 0u) << w.lines()[0];
}

TEST(HapDecoder, SeekFindsTheFrameAtOrBefore) {
    TempDir dir;
    auto d = open_movie(dir, hap_movie(10));
    // Frames start every 0.04 s and a seek rounds down: 0.119 / 0.04 is 2.975, so frame 2 is still
    // showing, while 0.12 is exactly the start of frame 3. Times before the start give the first
    // frame and times past the end the last, and the seek still succeeds.
    const std::pair<double, uint8_t> cases[] = {{0, 0}, {-3, 0}, {0.1, 2}, {0.119, 2}, {0.12, 3}, {99, 9}};
    for (auto [t, picture] : cases) {
        ASSERT_TRUE(d->seek(t));
        vh::VideoFrame f;
        ASSERT_TRUE(d->read(f)) << t;
        EXPECT_EQ(picture_of(f), picture) << t;
    }
    // A decoder that was never opened refuses to seek and to read, and must do so without
    // crashing.
    auto closed = vh::make_video_decoder("x.mov");
    EXPECT_FALSE(closed->seek(1));
    vh::VideoFrame f;
    EXPECT_FALSE(closed->read(f));
}

TEST(HapDecoder, DamageAfterASeekIsNotCoveredByAFrameFromBeforeIt) {
    TempDir dir;
    Warnings w;
    auto d = open_movie(dir, hap_movie(10, {7}));
    vh::VideoFrame f;
    ASSERT_TRUE(d->read(f)); // frame 0 is good
    // 0.28 / 0.04 = 7. Frame 0 was decoded before the seek, so a decoder that kept its last good
    // picture across seeks would show it here, far from its place. The seek has to drop it, and
    // the read then goes on to frame 8, as it does when the first frame of a movie is damaged.
    ASSERT_TRUE(d->seek(0.28)); // lands on damaged frame 7
    ASSERT_TRUE(d->read(f));
    EXPECT_EQ(picture_of(f), 8); // not frame 0's picture
    EXPECT_DOUBLE_EQ(f.time, 0.32);
    ASSERT_EQ(w.lines().size(), 1u);
    EXPECT_EQ(w.lines()[0].rfind("m.mov: frame 8 is damaged", 0), 0u) << w.lines()[0];
}

TEST(HapDecoder, MovieFacts) {
    TempDir dir;
    // Commonest frame duration gives the rate: a short last frame or an even split do not change it.
    {
        std::vector<uint32_t> durations(10, 100);
        // Nine frames of 100 and one of 40: the average would be 94 units, or about 26.6 frames a
        // second, while the commonest duration gives 2500 / 100 = 25.
        durations.back() = 40;
        auto d = open_movie(dir, hap_movie(10, {}, "Hap1", durations));
        EXPECT_DOUBLE_EQ(d->info().frame_rate, 25.0);
    }
    {
        // Three frames each of 100 and 120. The tie has to go to 100, which gives 25; 120 would
        // give about 20.8.
        std::vector<uint32_t> durations = {100, 120, 100, 120, 100, 120};
        auto d = open_movie(dir, hap_movie(6, {}, "Hap1", durations));
        EXPECT_DOUBLE_EQ(d->info().frame_rate, 25.0);
    }
    // Frame sizes per codec at 1920 x 1080.
    const std::pair<const char*, uint64_t> sizes[] = {
        {"Hap1", 1036800}, {"HapA", 1036800}, {"Hap5", 2073600}, {"HapY", 2073600}, {"Hap7", 2073600},
        {"HapM", 3110400}, {"avc1", 0}};
    // 1920 x 1080 is 480 x 270 = 129600 blocks. At 8 bytes a block that is 1036800, at 16 bytes
    // 2073600, and at 24 bytes for HapM, which has a colour and an alpha texture, 3110400. A codec
    // that is not HAP reports 0.
    for (auto [codec, bytes] : sizes) {
        vh::MovReader::Track t;
        t.kind = 0;
        t.codec = codec;
        t.width = 1920;
        t.height = 1080;
        // A reader that was never opened is enough here, as the size has to follow from the
        // track's codec and picture size alone.
        vh::MovReader none;
        EXPECT_EQ(vh::movie_info(none, t).frame_bytes, bytes) << codec;
    }
    // Codec names for messages.
    const std::pair<const char*, const char*> names[] = {
        {"HapY", "HAP Q"}, {"avc1", "H.264"}, {"avc3", "H.264"}, {"apch", "ProRes 422 HQ"},
        {"png ", "PNG"}, {"DXD3", "DXV"}, {"xyz1", "codec 'xyz1'"}, {"AVC1", "codec 'AVC1'"}};
    // Codes are matched with their case: avc1 is known as H.264, while AVC1 falls through to the
    // quoted form for unknown codes.
    for (auto [code, name] : names) EXPECT_EQ(vh::codec_text(code), name) << code;
}

TEST(HapDecoder, RefusesWhatItCannotPlay) {
    TempDir dir;
    struct Case {
        const char* what;
        Bytes file;
        std::string error;
    } cases[] = {
        {"H.264", hap_movie(2, {}, "avc1"), "H.264 does not play directly: convert it to HAP."},
        {"unknown", hap_movie(2, {}, "xyz1"), "codec 'xyz1' does not play directly: convert it to HAP."},
        {"no frames", hap_movie(0), "The file has no frames."},
        {"no video", [] {
             // A valid moov box whose one track is sound, so the refusal comes from the missing
             // video and not from a broken structure.
             Bytes head = mdhd(48000, 0);
             append(head, hdlr("soun"));
             return box("moov", {mvhd(600), trak(head, stsd_raw(sound_description("sowt", 2, 16, 48000)), {})});
         }(),
         "The file has no video."},
    };
    for (const auto& c : cases) {
        write_file(dir / "x.mov", c.file);
        auto d = vh::make_video_decoder((dir / "x.mov").string());
        std::string error;
        EXPECT_FALSE(d->open((dir / "x.mov").string(), error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        vh::VideoFrame f;
        // After a refused opening the decoder must behave as a closed one and give no frames.
        EXPECT_FALSE(d->read(f)) << c.what;
    }
}

// ---- Movies made by ffmpeg ----

class FfmpegCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without ffmpeg the directory stays null. Nothing dereferences it then, because SetUp
        // skips each test before its body runs, and deleting null at the end does nothing.
        if (!have_ffmpeg()) return;
        dir_ = new TempDir;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed; the movie corpus cannot be made";
    }
    // Valid only while the suite's directory exists, so it must not be called from static
    // initialisers or when ffmpeg is missing.
    static std::filesystem::path path(const std::string& name) { return *dir_ / name; }

    // Makes (once) a HAP movie of a moving test picture.
    static std::filesystem::path hap(const std::string& format, const std::string& size, int chunks,
                                     const std::string& compressor, int frames = 4, const std::string& rate = "25",
                                     const std::string& extra = "") {
        // The name is the cache key across the tests of the suite. A rate of 30000/1001 is cut to
        // 30000, as a slash cannot stand in a file name. The frame count is not in the name, and
        // `extra` only shows as a mark, so calls that agree in everything else must agree in these
        // too, or the later one gets the earlier one's movie.
        const std::string name = format + "-" + size + "-" + std::to_string(chunks) + "-" + compressor + "-" +
                                 rate.substr(0, rate.find('/')) + (extra.empty() ? "" : "-x") + ".mov";
        const auto p = path(name);
        if (!std::filesystem::exists(p)) {
            // ffmpeg encodes HAP only at sizes that are whole blocks: encode at the size rounded up
            // to blocks, then give the movie its real size (the blocks are the same).
            int w = 0, h = 0;
            EXPECT_EQ(std::sscanf(size.c_str(), "%dx%d", &w, &h), 2);
            // 30x18 is encoded as 32x20 and 1918x1078 as 1920x1080, while 64x48 stays as it is and
            // needs no rewriting afterwards.
            const std::string blocks = std::to_string((w + 3) / 4 * 4) + "x" + std::to_string((h + 3) / 4 * 4);
            const bool ok = ffmpeg("-f lavfi -i testsrc2=size=" + blocks + ":rate=" + rate + ",noise=alls=30:allf=t -frames:v " +
                                   std::to_string(frames) + " " + extra + " -c:v hap -format " + format +
                                   " -chunks " + std::to_string(chunks) + " -compressor " + compressor + " " +
                                   quoted(p));
            EXPECT_TRUE(ok) << name;
            if (blocks != size) set_picture_size(p, w, h);
        }
        return p;
    }

    // Rewrites the width and height of the first sample description.
    static void set_picture_size(const std::filesystem::path& p, int w, int h) {
        Bytes file(std::filesystem::file_size(p));
        FILE* f = std::fopen(p.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fread(file.data(), 1, file.size(), f), file.size());
        const std::string tag = "stsd";
        auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end());
        ASSERT_NE(at, file.end());
        // After the 4-byte tag come 4 bytes of version and flags, 4 of entry count, 16 of general
        // sample entry and 16 of video fields: 40 bytes up to the width. The height follows it
        // directly.
        const long width_at = long(at - file.begin()) + 4 + 40;
        // Both are 16-bit big-endian numbers: 1918 becomes 07 7E. Four bytes are overwritten in
        // place, so no box size or frame offset changes.
        const uint8_t size[4] = {uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 8), uint8_t(h)};
        // The seek is also what C requires between reading and writing on the same stream.
        std::fseek(f, width_at, SEEK_SET);
        std::fwrite(size, 1, 4, f);
        std::fclose(f);
    }

    // Reads a movie to its end and keeps a copy of every frame. An opening that fails is recorded
    // as a failure but does not stop the caller, so callers check the number of frames before they
    // index into the result.
    static std::vector<vh::VideoFrame> frames_of(const std::filesystem::path& p) {
        std::vector<vh::VideoFrame> all;
        auto d = vh::make_video_decoder(p.string());
        std::string error;
        EXPECT_TRUE(d->open(p.string(), error)) << p << ": " << error;
        vh::VideoFrame f;
        while (d->read(f)) all.push_back(f);
        return all;
    }

    static TempDir* dir_;
};

TempDir* FfmpegCorpus::dir_ = nullptr;

TEST_F(FfmpegCorpus, SnappyAndChunkedFramesEqualPlainOnes) {
    struct Case {
        const char* format;
        const char* size;
        vh::PixelFormat pixels;
    } cases[] = {
        {"hap", "64x48", vh::PixelFormat::BC1},
        {"hap_alpha", "30x18", vh::PixelFormat::BC3},
        {"hap_q", "66x34", vh::PixelFormat::BC3_YCoCg},
        {"hap_q", "1918x1078", vh::PixelFormat::BC3_YCoCg},
    };
    for (const auto& c : cases) {
        // Full-size frames are about 2 MB each once decoded, and all of them are held in memory,
        // so that case makes do with two.
        const int frames = std::string(c.size) == "1918x1078" ? 2 : 4;
        const auto plain = frames_of(hap(c.format, c.size, 1, "none", frames));
        ASSERT_EQ(plain.size(), size_t(frames)) << c.format << " " << c.size;
        for (int w = 0; w < int(plain.size()); ++w) {
            EXPECT_EQ(plain[size_t(w)].format, c.pixels);
            // The size counts whole blocks: 30 x 18 needs 8 x 5 blocks of 16 bytes, 640 in all,
            // although the picture does not fill the last column and row.
            EXPECT_EQ(plain[size_t(w)].bytes.size(),
                      vh::frame_bytes(c.pixels, plain[size_t(w)].width, plain[size_t(w)].height));
        }
        // If all frames were alike, a decoder that returned the same one each time would pass the
        // comparison below.
        EXPECT_NE(plain[0].bytes, plain[1].bytes) << "the test picture should move";
        for (auto [chunks, compressor] : {std::pair{1, "snappy"}, {4, "none"}, {4, "snappy"}}) {
            const auto other = frames_of(hap(c.format, c.size, chunks, compressor, frames));
            ASSERT_EQ(other.size(), plain.size());
            for (size_t i = 0; i < other.size(); ++i) {
                // Compared inside EXPECT_TRUE so that a mismatch prints the case and not the
                // contents of two large buffers.
                EXPECT_TRUE(other[i].bytes == plain[i].bytes)
                    << c.format << " " << c.size << " chunks " << chunks << " " << compressor << " frame " << i;
                EXPECT_DOUBLE_EQ(other[i].time, plain[i].time);
            }
        }
    }
}

TEST_F(FfmpegCorpus, MovieFactsEqualFfprobes) {
    const std::filesystem::path files[] = {
        hap("hap", "64x48", 4, "snappy", 7, "30000/1001"),
        hap("hap_q", "1918x1078", 1, "none", 2),
        hap("hap_alpha", "30x18", 1, "snappy", 5, "50"),
        [] {
            const auto p = path("h264.mp4");
            EXPECT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=24 -frames:v 6 -c:v libx264 -bf 0 -pix_fmt yuv420p " +
                               quoted(p)));
            return p;
        }(),
        [] {
            const auto p = path("mpeg4.mp4");
            EXPECT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=32x32:rate=15 -f lavfi -i sine=r=48000:d=1 -frames:v 9 "
                               "-c:v mpeg4 -c:a aac -ac 2 -shortest " + quoted(p)));
            return p;
        }(),
    };
    for (const auto& p : files) {
        vh::VideoInfo info;
        std::string error;
        // Probing succeeds for H.264 and MPEG-4 too: it describes any movie whose structure can be
        // read, and only opening a decoder refuses the codec.
        ASSERT_TRUE(vh::probe_video_file(p.string(), info, error)) << p << ": " << error;
        const std::string facts = output_of(
            "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
            "stream=width,height,r_frame_rate,nb_read_packets -of csv=p=0 " + quoted(p));
        int w = 0, h = 0, num = 0, den = 1, count = 0;
        // The line looks like 64,48,30000/1001,7. All five numbers must be read, otherwise the
        // starting values above would be compared as if they were facts.
        ASSERT_EQ(std::sscanf(facts.c_str(), "%d,%d,%d/%d,%d", &w, &h, &num, &den, &count), 5) << facts;
        EXPECT_EQ(info.width, w) << p;
        EXPECT_EQ(info.height, h) << p;
        EXPECT_NEAR(info.frame_rate, double(num) / den, 1e-6) << p;
        vh::MovReader r;
        ASSERT_TRUE(r.open(p, error));
        // ffprobe counts the packets it really reads, which checks the length of the sample table
        // independently of what the movie's header says.
        EXPECT_EQ(r.video_track()->samples.size(), size_t(count)) << p;
    }
    vh::VideoInfo info;
    std::string error;
    ASSERT_TRUE(vh::probe_video_file(path("h264.mp4").string(), info, error));
    EXPECT_FALSE(info.playable);
    EXPECT_EQ(info.codec, "H.264");
    EXPECT_EQ(info.frame_bytes, 0u);
    auto d = vh::make_video_decoder(path("h264.mp4").string());
    EXPECT_FALSE(d->open(path("h264.mp4").string(), error));
    EXPECT_EQ(error, "H.264 does not play directly: convert it to HAP.");
    ASSERT_TRUE(vh::probe_video_file(path("mpeg4.mp4").string(), info, error));
    EXPECT_EQ(info.codec, "MPEG-4");
    EXPECT_TRUE(info.has_sound); // AAC: a sound track, though not one we play
    EXPECT_EQ(info.sound_channels, 2);
}

TEST_F(FfmpegCorpus, DamagedAndFragmentedFilesAreRefused) {
    const auto whole = path("whole.mov");
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=32x32:rate=25 -frames:v 6 -c:v hap -movflags faststart " +
                       quoted(whole)));
    // Cut short with the index in front: frames lie past the end.
    const auto cut = path("cut.mov");
    std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
    // With the index in front, losing the last 100 bytes leaves the index whole and takes away
    // only frame data, so the fault shows when the samples' positions are checked against the
    // file's length.
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) - 100);
    // Cut short with the index at the end: the index is gone.
    const auto tail = path("tail.mov");
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=32x32:rate=25 -frames:v 6 -c:v hap " + quoted(tail)));
    // Here the mdat box comes first and still claims its full size, so it runs past the shortened
    // end and is the box that the message names.
    std::filesystem::resize_file(tail, std::filesystem::file_size(tail) / 2);
    const auto frag = path("frag.mp4");
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=32x32:rate=25 -frames:v 6 -c:v mpeg4 "
                       "-movflags frag_keyframe+empty_moov " + quoted(frag)));
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {cut, "The file is cut short (a frame lies past its end). Was the copy or the export finished?"},
        {tail, "The file's structure is damaged (box 'mdat')."},
        {frag, "Fragmented MP4 files are not supported. Convert the file to HAP in a .mov."},
    };
    for (const auto& [p, message] : cases) {
        std::string error;
        vh::VideoInfo info;
        EXPECT_FALSE(vh::probe_video_file(p.string(), info, error)) << p;
        EXPECT_EQ(error, message) << p;
        // The decoder has to give the same message as the probe, so a user reads one reason
        // whichever way the file is reached.
        auto d = vh::make_video_decoder(p.string());
        std::string open_error;
        EXPECT_FALSE(d->open(p.string(), open_error));
        EXPECT_EQ(open_error, message) << p;
    }
}

// A file under a movie's name that holds no movie at all says so; a real movie that was cut or
// spoiled says that its structure is damaged.
TEST_F(FfmpegCorpus, AFileThatIsNoMovieIsToldApartFromADamagedMovie) {
    const std::string no_movie = "The file is not a movie: it does not begin as a QuickTime or MP4 movie does.";
    const std::string empty = "The file is empty (0 bytes), so there is no movie in it.";
    // The same movie with its index in front and with its index after its frames.
    auto made = [&](const std::string& name, const std::string& flags) {
        const auto p = path(name);
        EXPECT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=32x32:rate=25 -frames:v 6 -c:v hap -format hap_q " + flags +
                           " " + quoted(p)));
        Bytes bytes(std::filesystem::exists(p) ? std::filesystem::file_size(p) : 0);
        if (FILE* f = std::fopen(p.c_str(), "rb")) {
            EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
            std::fclose(f);
        }
        return bytes;
    };
    const Bytes front = made("index-first.mov", "-movflags faststart");
    const Bytes back = made("index-last.mov", "");
    // Everything below cuts or alters these bytes, and an empty buffer would turn the damage cases
    // into the empty-file case.
    ASSERT_FALSE(front.empty() || back.empty());
    // The top-level box of that type, its size field claiming a gigabyte.
    auto with_huge_box = [](Bytes spoiled, const std::string& type) {
        // Walks the top-level boxes by their big-endian size fields and does not look inside them.
        // The buffer is taken by value, so the caller's movie stays whole for the next case.
        for (size_t at = 0; at + 8 <= spoiled.size();) {
            const uint32_t size = uint32_t(spoiled[at]) << 24 | uint32_t(spoiled[at + 1]) << 16 |
                                  uint32_t(spoiled[at + 2]) << 8 | spoiled[at + 3];
            if (std::string(spoiled.begin() + long(at) + 4, spoiled.begin() + long(at) + 8) == type) {
                // Changes just the highest byte of the size, which makes it at least 0x40000000,
                // one gigabyte, while the type stays readable.
                spoiled[at] = 0x40;
                return spoiled;
            }
            // Sizes 0 and 1 have special meanings in the format and none below 8 can hold the box
            // header. Stopping here also keeps a size of 0 from looping for ever.
            if (size < 8) break;
            at += size;
        }
        ADD_FAILURE() << "no box " << type;
        return spoiled;
    };
    auto half = [](const Bytes& file) { return Bytes(file.begin(), file.begin() + long(file.size() / 2)); };
    Bytes noise(4096);
    // A fixed seed gives the same noise on each run, so the result cannot change by chance.
    uint32_t seed = 12345;
    for (uint8_t& b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    const std::string words = "the running order, in words\nand a second line\n";
    const struct Case {
        const char* what;
        Bytes file;
        std::string error;
    } cases[] = {
        {"text", Bytes(words.begin(), words.end()), no_movie},
        {"empty", {}, empty},
        {"random bytes", noise, no_movie},
        {"five bytes", Bytes{'H', 'A', 'P', 'Q', '\n'}, no_movie},
        {"index first, cut in half", half(front),
         "The file is cut short (a frame lies past its end). Was the copy or the export finished?"},
        {"index last, cut in half", half(back), "The file's structure is damaged (box 'mdat')."},
        {"index box running past the end", with_huge_box(front, "moov"),
         "The file's structure is damaged (box 'moov')."},
        {"frames' box running past the end", with_huge_box(back, "mdat"),
         "The file's structure is damaged (box 'mdat')."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = path("case.mov");
        write_file(p, c.file);
        std::string error;
        vh::VideoInfo info;
        EXPECT_FALSE(vh::probe_video_file(p.string(), info, error));
        EXPECT_EQ(error, c.error);
        auto d = vh::make_video_decoder(p.string());
        std::string open_error;
        EXPECT_FALSE(d->open(p.string(), open_error));
        EXPECT_EQ(open_error, c.error);
    }
}

TEST_F(FfmpegCorpus, PcmTracksMatchFfmpegsOwnBytes) {
    struct Case {
        const char* codec;  // ffmpeg's encoder
        const char* raw;    // ffmpeg's raw format of the same samples
        int bits;
        // For pcm_u8 the expected value of `big` is true, though a single byte has no order.
        bool is_float, big, is_signed;
        int channels;
    } cases[] = {
        {"pcm_s16le", "s16le", 16, false, false, true, 2}, {"pcm_s16be", "s16be", 16, false, true, true, 1},
        {"pcm_s24le", "s24le", 24, false, false, true, 2}, {"pcm_s32be", "s32be", 32, false, true, true, 2},
        {"pcm_f32le", "f32le", 32, true, false, true, 1},  {"pcm_f64be", "f64be", 64, true, true, true, 1},
        {"pcm_u8", "u8", 8, false, true, false, 1},        {"pcm_s16le", "s16le", 16, false, false, true, 6},
    };
    for (const auto& c : cases) {
        // The channel count is part of the name because pcm_s16le appears twice, with 2 and with 6
        // channels.
        const std::string stem = std::string(c.codec) + "-" + std::to_string(c.channels);
        const auto movie = path(stem + ".mov");
        const auto raw = path(stem + ".raw");
        ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=16x16:rate=25 -f lavfi -i sine=r=44100:d=0.6 -frames:v 15 "
                           "-c:v hap -ac " + std::to_string(c.channels) + " -c:a " + c.codec + " " + quoted(movie)));
        // The sound is copied, not encoded again, and the raw format adds no header, so this file
        // holds exactly the sample bytes that the movie's chunks should hold.
        ASSERT_TRUE(ffmpeg("-i " + quoted(movie) + " -map 0:a -c:a copy -f " + c.raw + " " + quoted(raw)));
        vh::MovReader r;
        std::string error;
        ASSERT_TRUE(r.open(movie, error)) << stem << ": " << error;
        const auto* s = r.sound_track();
        ASSERT_NE(s, nullptr) << stem;
        EXPECT_EQ(s->pcm_bits, c.bits) << stem;
        EXPECT_EQ(s->pcm_float, c.is_float) << stem;
        EXPECT_EQ(s->big_endian, c.big) << stem;
        EXPECT_EQ(s->pcm_signed, c.is_signed) << stem;
        EXPECT_EQ(s->channels, c.channels) << stem;
        EXPECT_DOUBLE_EQ(s->sample_rate, 44100) << stem;
        Bytes ours;
        // Sound chunks are interleaved with the picture in the file. Read by their offsets and
        // joined in table order, they must give the unbroken stream; a wrong offset, length or
        // order shows up as a difference in the bytes.
        for (const auto& ch : s->chunks) {
            Bytes part(size_t(ch.frames) * size_t(s->bytes_per_frame));
            ASSERT_TRUE(r.read_at(ch.offset, part.data(), part.size()));
            append(ours, part);
        }
        const auto theirs_size = std::filesystem::file_size(raw);
        Bytes theirs(theirs_size);
        FILE* f = std::fopen(raw.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fread(theirs.data(), 1, theirs.size(), f), theirs.size());
        std::fclose(f);
        // Checks the track's total frame count apart from its chunks: 24-bit stereo, for example,
        // takes 6 bytes a frame.
        EXPECT_EQ(s->frames * uint64_t(s->bytes_per_frame), theirs.size()) << stem;
        EXPECT_TRUE(ours == theirs) << stem;
        // The movie's description names the sound.
        vh::VideoInfo info;
        ASSERT_TRUE(vh::probe_video_file(movie.string(), info, error));
        EXPECT_TRUE(info.has_sound);
        EXPECT_EQ(info.sound_channels, c.channels);
    }
    // An AAC track is sound, but not PCM.
    const auto aac = path("aac.mov");
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=16x16:rate=25 -f lavfi -i sine=r=48000:d=0.5 -frames:v 10 -c:v hap "
                       "-c:a aac " + quoted(aac)));
    vh::MovReader r;
    std::string error;
    ASSERT_TRUE(r.open(aac, error)) << error;
    // The file still opens and the track is simply not offered, so callers have to expect null
    // here even for a movie that the probe reports as having sound.
    EXPECT_EQ(r.sound_track(), nullptr);
}

} // namespace
