/*
 * Drives HapMovWriter through its life: open starts a ".part" file, write_frame appends frames,
 * finish puts the movie under its final name, and cancel, a second open or destruction drops the
 * part file. One group of tests checks refusals, time scales and file handling. Another reads the
 * finished bytes back at fixed offsets through be32_at and find_box. The last encodes real
 * pictures with write_movie, then has both ffmpeg and the project's own decoder read the result.
 */
#include "media/block_encoders.h"
#include "media/decoder_factory.h"
#include "media/hap_encoder.h"
#include "media/quicktime_writer.h"
#include "mov_builder.h"
#include "picture_util.h"
#include "video_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace vh::test;
namespace fs = std::filesystem;

// Reads big-endian, the byte order of QuickTime fields. There is no bounds check, so at + 3 must
// lie inside b.
uint32_t be32_at(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Offset of the first box of that type after `from` (its size field), or npos.
size_t find_box(const std::vector<uint8_t>& b, const char* type, size_t from = 0) {
    // i walks over the type field, which sits 4 bytes after the size field, hence the start at
    // from + 4 and the i - 4 on return. This is a plain byte search that knows nothing of nesting,
    // so frame data that happened to spell a type would match too. Callers pass the start of moov
    // to keep the frames out of it.
    for (size_t i = from + 4; i + 4 <= b.size(); ++i)
        if (std::equal(type, type + 4, b.begin() + long(i))) return i - 4;
    return std::string::npos;
}

// 65535 is the largest width taken and 65536 the first refused; zero and negative values fail for
// size and rate alike, all with one message.
TEST(HapMovWriter, RefusesBadSizesAndRates) {
    TempDir dir;
    struct Case {
        int w, h, num, den;
        bool ok;
    } cases[] = {{65535, 1, 25, 1, true},   {65536, 16, 25, 1, false}, {0, 16, 25, 1, false},
                 {16, -4, 25, 1, false},    {16, 16, 0, 1, false},     {16, 16, 25, 0, false}};
    for (const Case& c : cases) {
        vh::HapMovWriter w;
        std::string error;
        EXPECT_EQ(w.open(dir / "a.mov", false, c.w, c.h, c.num, c.den, error), c.ok) << c.w << "x" << c.h;
        if (!c.ok) {
            EXPECT_EQ(error, "bad picture size or frame rate");
        }
        // Also runs after a refused open, so cancel has to be harmless on a writer that holds no
        // file.
        w.cancel();
    }
    // A writer that was never opened must answer with an error from both calls.
    vh::HapMovWriter w;
    std::string error;
    EXPECT_FALSE(w.write_frame({1, 2, 3}, error));
    EXPECT_EQ(error, "not open");
    EXPECT_FALSE(w.finish(error));
    EXPECT_EQ(error, "not open");
    // The folder does not exist, so creating the file fails. The message names the ".part" path
    // because that is the file open creates.
    EXPECT_FALSE(w.open(dir / "missing" / "a.mov", false, 16, 16, 25, 1, error));
    EXPECT_EQ(error, "could not write " + (dir / "missing" / "a.mov.part").string());
}

// scale / duration must equal num / den: 25/1 becomes 600 / 24 = 25 and 1/1 becomes 600 / 600,
// while 25000/1000 and 30000/1001 keep their own numbers. The same 25 frames a second can
// therefore give two different scales.
TEST(HapMovWriter, TimeScales) {
    TempDir dir;
    struct Case {
        int num, den;
        uint32_t scale, duration;
    } cases[] = {{25000, 1000, 25000, 1000}, {25, 1, 600, 24}, {30000, 1001, 30000, 1001}, {1, 1, 600, 600}};
    for (const Case& c : cases) {
        vh::HapMovWriter w;
        std::string error;
        ASSERT_TRUE(w.open(dir / "t.mov", false, 8, 8, c.num, c.den, error));
        EXPECT_EQ(w.time_scale(), c.scale) << c.num << "/" << c.den;
        EXPECT_EQ(w.frame_duration(), c.duration) << c.num << "/" << c.den;
        w.cancel();
    }
}

TEST(HapMovWriter, FileLayout) {
    TempDir dir;
    const fs::path path = dir / "layout.mov";
    vh::HapMovWriter w;
    std::string error;
    ASSERT_TRUE(w.open(path, false, 32, 16, 25000, 1000, error));
    EXPECT_TRUE(fs::exists(dir / "layout.mov.part"));
    // The final name must not appear before finish, so nobody can pick up a half-written movie
    // under it.
    EXPECT_FALSE(fs::exists(path));
    uint64_t frame_bytes = 0;
    for (int i = 0; i < 100; ++i) {
        // Each frame has its own length (10 to 109 bytes) and fill value, so a wrong size or
        // offset shows up. Together they make 5950 bytes.
        std::vector<uint8_t> frame(size_t(10 + i), uint8_t(i));
        frame_bytes += frame.size();
        ASSERT_TRUE(w.write_frame(frame, error));
    }
    ASSERT_TRUE(w.finish(error)) << error;
    EXPECT_FALSE(fs::exists(dir / "layout.mov.part"));
    const auto b = read_bytes(path);
    // 36 is a 20-byte ftyp plus a 16-byte mdat header. After the frames comes moov, with 584 fixed
    // bytes and 12 for each frame: 4 for its size and 8 for its 64-bit offset. Here that is 36 +
    // 5950 + 584 + 1200 = 7770.
    ASSERT_EQ(b.size(), 36 + frame_bytes + 584 + 12 * 100);
    EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 12), "ftypqt  ");
    // A size field of 1 means the real size follows the type as 64 bits. That size counts the 16
    // header bytes as well as the frames.
    EXPECT_EQ(be32_at(b, 20), 1u);
    EXPECT_EQ(std::string(b.begin() + 24, b.begin() + 28), "mdat");
    EXPECT_EQ((uint64_t(be32_at(b, 28)) << 32) | be32_at(b, 32), 16 + frame_bytes);
    EXPECT_EQ(b[36], 0);  // first frame (ten zero bytes) right after the mdat header
    // Frame 0 fills bytes 36 to 45, so byte 46 is the first of frame 1, whose bytes are all 1.
    EXPECT_EQ(b[46], 1);
    const size_t moov = 36 + frame_bytes;
    EXPECT_EQ(be32_at(b, moov), 584u + 1200u);
    const size_t mvhd = find_box(b, "mvhd", moov);
    // In these checks + 8 skips a box's size and type. The 12 more skip version and flags,
    // creation time and modification time, 4 bytes each.
    EXPECT_EQ(be32_at(b, mvhd + 8 + 12), 1000u); // time scale
    EXPECT_EQ(be32_at(b, mvhd + 8 + 16), 4000u); // duration in ms
    const size_t tkhd = find_box(b, "tkhd", moov);
    // Version 0 and the flags read as one number; 15 sets the four low track flags, among them
    // "enabled".
    EXPECT_EQ(be32_at(b, tkhd + 8), 15u);
    EXPECT_EQ(be32_at(b, tkhd + 8 + 20), 4000u);
    // Track width is 16.16 fixed point, so 32 pixels is stored as 32 << 16.
    EXPECT_EQ(be32_at(b, tkhd + 8 + 76), 32u << 16);
    const size_t mdhd = find_box(b, "mdhd", moov);
    EXPECT_EQ(be32_at(b, mdhd + 8 + 12), 25000u);
    // The media duration counts in the track's own scale: 100 frames of 1000 units, which at 25000
    // a second is the same 4 s as the 4000 ms above.
    EXPECT_EQ(be32_at(b, mdhd + 8 + 16), 100000u);
    const size_t stsd = find_box(b, "stsd", moov);
    // 20 bytes skip the box header, version and flags, entry count and the entry's own size,
    // landing on the codec tag.
    EXPECT_EQ(std::string(b.begin() + long(stsd) + 20, b.begin() + long(stsd) + 24), "HapY");
    const size_t co64 = find_box(b, "co64", moov);
    EXPECT_EQ(be32_at(b, co64 + 12), 100u);
    // Entries are 8 bytes each and begin at co64 + 16, so the low halves lie at + 20 and + 28.
    EXPECT_EQ(be32_at(b, co64 + 20), 36u);       // low half of the first offset
    EXPECT_EQ(be32_at(b, co64 + 28), 36u + 10u); // the second frame follows the first
}

TEST(HapMovWriter, PartFilesAndReplacing) {
    TempDir dir;
    const fs::path path = dir / "m.mov";
    std::string error;
    // Three bytes stand in for an earlier movie, so its size alone tells whether it was touched.
    write_bytes(path, {'o', 'l', 'd'});
    {
        vh::HapMovWriter w;
        ASSERT_TRUE(w.open(path, true, 8, 8, 25, 1, error));
        w.cancel();
        w.cancel(); // a second cancel does nothing harmful
        EXPECT_FALSE(fs::exists(dir / "m.mov.part"));
        EXPECT_EQ(read_bytes(path).size(), 3u); // the old file is untouched
        ASSERT_TRUE(w.open(path, true, 8, 8, 25, 1, error)); // reopened after cancel
        ASSERT_TRUE(w.write_frame({1, 2, 3, 4}, error));
        // Opening again abandons the movie in progress.
        ASSERT_TRUE(w.open(dir / "n.mov", true, 8, 8, 25, 1, error));
        EXPECT_FALSE(fs::exists(dir / "m.mov.part"));
    } // destroyed while open: its part file goes
    EXPECT_FALSE(fs::exists(dir / "n.mov.part"));
    vh::HapMovWriter w;
    ASSERT_TRUE(w.open(path, true, 8, 8, 25, 1, error));
    ASSERT_TRUE(w.write_frame({1, 2, 3, 4}, error));
    ASSERT_TRUE(w.finish(error));
    // One frame of 4 bytes and one 12-byte table share. The fixed 584 is the same here with alpha
    // as in the layout test without it.
    EXPECT_EQ(read_bytes(path).size(), 36u + 4 + 584 + 12); // the old file is replaced

    // A final name that cannot be taken (a folder with something in it): the message names it
    // and no part file is left.
    fs::create_directories(dir / "taken.mov" / "inside");
    ASSERT_TRUE(w.open(dir / "taken.mov", false, 8, 8, 25, 1, error));
    ASSERT_TRUE(w.write_frame({1}, error));
    EXPECT_FALSE(w.finish(error));
    // rfind from position 0 tests for a prefix. The system's reason after the colon varies, so it
    // is not compared.
    EXPECT_EQ(error.rfind("could not finish " + (dir / "taken.mov").string() + ": ", 0), 0u) << error;
    EXPECT_FALSE(fs::exists(dir / "taken.mov.part"));
}

// Encodes raw RGBA frames with our encoders and writer.
void write_movie(const fs::path& path, bool alpha, int w, int h, int frames,
                 const std::vector<uint8_t>& raw) {
    // An ASSERT that fails in here ends only this helper; the calling test carries on and fails
    // later on the missing or incomplete movie.
    vh::HapMovWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path, alpha, w, h, 25000, 1000, error)) << error;
    const size_t frame_size = size_t(w) * size_t(h) * 4;
    std::vector<uint8_t> colour, alpha_tex, frame;
    for (int i = 0; i < frames; ++i) {
        // Frame i starts at i * frame_size in raw, with rows packed without padding: for 96 x 72 a
        // row is 384 bytes and a frame 27648. raw must hold at least frames * frame_size bytes.
        vh::RgbaImage img{raw.data() + size_t(i) * frame_size, w, h, uint64_t(w) * 4};
        img.encode_ycocg_dxt5(colour);
        if (alpha) img.encode_alpha_bc4(alpha_tex);
        // Without alpha the second texture is passed as null, so alpha_tex is not used.
        vh::encode_hap_frame(alpha, colour, alpha ? &alpha_tex : nullptr, 8, frame);
        ASSERT_TRUE(writer.write_frame(frame, error)) << error;
    }
    ASSERT_TRUE(writer.finish(error)) << error;
}

TEST(HapMovWriter, FfmpegReadsOurMovies) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const int w = 96, h = 72, frames = 5;
    const fs::path source = dir / "source.rgba";
    ASSERT_TRUE(ffmpeg("-f lavfi -i \"testsrc2=size=96x72:rate=25,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':"
                       "b='b(X,Y)':a='128+127*sin(X/7+Y/11)'\" -frames:v 5 -f rawvideo " + quoted(source)));
    const auto raw = read_bytes(source);
    // Equal sizes are needed before comparing pictures: 96 * 72 * 4 * 5 = 138240 bytes.
    ASSERT_EQ(raw.size(), size_t(w * h * 4 * frames));

    // ffmpeg's own HAP Q of the same source sets the bar.
    const fs::path theirs = dir / "theirs.mov";
    ASSERT_TRUE(ffmpeg("-f rawvideo -pix_fmt rgba -s 96x72 -r 25 -i " + quoted(source) +
                       " -c:v hap -format hap_q " + quoted(theirs)));
    ASSERT_TRUE(ffmpeg("-i " + quoted(theirs) + " -f rawvideo -pix_fmt rgba " + quoted(dir / "theirs.rgba")));
    const double bar = psnr(raw, read_bytes(dir / "theirs.rgba"), 7);

    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "HAP Q Alpha" : "HAP Q");
        const fs::path ours = dir / (alpha ? "ours_alpha.mov" : "ours.mov");
        write_movie(ours, alpha, w, h, frames, raw);
        // -count_frames makes ffprobe read through the stream, so the trailing 5 is a count of
        // frames it got out, not a number taken from the header.
        EXPECT_EQ(output_of("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                            "stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_read_frames "
                            "-of csv=p=0 " + quoted(ours)),
                  std::string("hap,") + (alpha ? "HapM" : "HapY") + ",96,72,25/1,5");
        const fs::path decoded = dir / "ours.rgba";
        ASSERT_TRUE(ffmpeg("-i " + quoted(ours) + " -f rawvideo -pix_fmt rgba " + quoted(decoded)));
        const auto back = read_bytes(decoded);
        ASSERT_EQ(back.size(), raw.size());
        const double ours_psnr = psnr(raw, back, 7);
        // The limit is relative to ffmpeg's own result on the same source, with 1 dB of slack, so
        // it needs no absolute figure.
        EXPECT_GE(ours_psnr, bar - 1.0) << "ours " << ours_psnr << " dB, ffmpeg's hap_q " << bar << " dB";
        if (alpha) {
            // A steep alpha ramp: BC4's eight levels per block allow about this much.
            EXPECT_GT(psnr(raw, back, 8), 35.0);
        }

        // Our own reader plays it back frame for frame.
        auto dec = vh::make_video_decoder(ours.string());
        std::string error;
        ASSERT_TRUE(dec->open(ours.string(), error)) << error;
        EXPECT_EQ(dec->info().codec, alpha ? "HAP Q Alpha" : "HAP Q");
        EXPECT_NEAR(dec->info().frame_rate, 25.0, 1e-9);
        vh::VideoFrame f;
        int n = 0;
        while (dec->read(f)) {
            // Each frame lasts 1000 / 25000 s = 0.04 s, so frame n is due at n * 0.04.
            EXPECT_NEAR(f.time, n * 0.04, 1e-9);
            EXPECT_EQ(f.has_alpha, alpha);
            ++n;
        }
        // read also ends the loop when it fails early, so the count has to be checked.
        EXPECT_EQ(n, frames);
    }
}

} // namespace
