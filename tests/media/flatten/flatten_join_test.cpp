// Rendering edge cases and joining blocks into runs.
#include "media/flatten/flatten_join.h"
#include "media/flatten/flatten_render.h"

#include "media/hap.h"
#include "media/quicktime.h"
#include "media/quicktime_writer.h"

#include "../mov_builder.h"

#include <gtest/gtest.h>

namespace vh {
namespace {

// A HAP Q Alpha frame of an outer 0x0D section around a colour and an alpha section, with
// 4- or 8-byte headers.
std::vector<uint8_t> alpha_frame(bool long_headers, uint8_t fill) {
    // The size in a section header counts the body alone, in little-endian order. A short header
    // holds it in 24 bits before the type. Three zero bytes in that place announce a long header,
    // whose size follows the type in 32 bits.
    auto section = [&](uint8_t type, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> out;
        const uint32_t n = uint32_t(body.size());
        if (long_headers) {
            out = {0, 0, 0, type, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        } else {
            out = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), type};
        }
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    // Each body is one 4x4 block: 16 bytes of colour, 8 of alpha. With short headers the sections
    // take 20 and 12 bytes and the frame 4 + 32 = 36. With long ones they take 24 and 16, and the
    // frame 8 + 40 = 48.
    const std::vector<uint8_t> colour = section(0xAF, std::vector<uint8_t>(16, fill));  // 4x4 YCoCg
    const std::vector<uint8_t> alpha = section(0xA1, std::vector<uint8_t>(8, 255));
    std::vector<uint8_t> inner = colour;
    inner.insert(inner.end(), alpha.begin(), alpha.end());
    return section(0x0D, inner);
}

// Fills frame i with the colour byte i, so neighbouring frames differ. The size goes to the writer
// alone: the frame bytes stay those of a 4x4 picture, which is enough for a test of the stated
// size. A failed write fails the test, but the path is still returned.
std::filesystem::path write_block(const std::filesystem::path& path, int frames, bool long_headers, int size = 4,
                                  bool plain = false) {
    HapMovWriter w;
    std::string error;
    EXPECT_TRUE(w.open(path, !plain, size, size, 25, 1, error)) << error;
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> f = alpha_frame(long_headers, uint8_t(i));
        // Skips the outer header and keeps the colour section with its own header: bytes 4 to 24
        // with short headers, 8 to 32 with long ones.
        if (plain) f = std::vector<uint8_t>(f.begin() + (long_headers ? 8 : 4), f.begin() + (long_headers ? 32 : 24));
        EXPECT_TRUE(w.write_frame(f, error)) << error;
    }
    EXPECT_TRUE(w.finish(error)) << error;
    return path;
}

// Returns 0 when the movie can't be opened or has no video track, and then leaves both outputs as
// they were. Asking for the first frame needs a movie with at least one sample.
size_t frames_in(const std::filesystem::path& movie, std::string* codec = nullptr, std::vector<uint8_t>* first = nullptr) {
    MovReader r;
    std::string error;
    if (!r.open(movie, error) || !r.video_track()) return 0;
    if (codec) *codec = r.video_track()->codec;
    if (first) r.read_sample(r.video_track()->samples[0], *first);
    return r.video_track()->samples.size();
}

TEST(FlattenJoin, AlphaRunKeepsEveryFrameInOrder) {
    test::TempDir dir;
    const auto a = write_block(dir / "a.mov", 50, false);
    const auto b = write_block(dir / "b.mov", 13, false);
    std::string error, codec;
    ASSERT_TRUE(join_flatten_run({a, b}, false, 4, 4, 25, dir / "run.mov", error)) << error;
    std::vector<uint8_t> first;
    // 50 + 13 frames from two files. In a run that is not opaque a frame keeps its outer header
    // and alpha section, so the first sample equals the source frame byte for byte.
    EXPECT_EQ(frames_in(dir / "run.mov", &codec, &first), 63u);
    EXPECT_EQ(codec, "HapM");
    EXPECT_EQ(first, alpha_frame(false, 0));
}

TEST(FlattenJoin, OpaqueRunCutsColourSectionsOfBothHeaderSizes) {
    test::TempDir dir;
    for (bool long_headers : {false, true}) {
        // Both passes use the same two paths, so the second one also needs the writer and the join
        // to replace a movie that is already there.
        const auto a = write_block(dir / "a.mov", 3, long_headers);
        std::string error, codec;
        ASSERT_TRUE(join_flatten_run({a}, true, 4, 4, 25, dir / "run.mov", error)) << error;
        std::vector<uint8_t> first;
        EXPECT_EQ(frames_in(dir / "run.mov", &codec, &first), 3u);
        EXPECT_EQ(codec, "HapY");
        const std::vector<uint8_t> whole = alpha_frame(long_headers, 0);
        const size_t h = long_headers ? 8 : 4;
        // The expected piece starts after the outer header and spans the colour header and its 16
        // bytes: 4 to 24 with short headers, 8 to 32 with long ones. The alpha section behind it
        // is dropped.
        EXPECT_EQ(first, std::vector<uint8_t>(whole.begin() + ptrdiff_t(h), whole.begin() + ptrdiff_t(h + h + 16)));
        std::vector<HapTexture> textures;
        // The piece cut out must decode as a frame by itself, which it can because it kept its own
        // section header.
        EXPECT_TRUE(decode_hap_frame(first.data(), first.size(), 4, 4, textures, error, 1)) << error;
    }
}

TEST(FlattenJoin, Refusals) {
    test::TempDir dir;
    std::string error;
    // 7 is none of the values expected below, so each check on it proves that the join wrote the
    // index.
    int32_t bad = 7;
    const auto good = write_block(dir / "good.mov", 2, false);
    const auto big = write_block(dir / "big.mov", 2, false, 8);
    // The first block fits and the second does not, so the index is 1. By then the join has
    // accepted a block, yet neither the run nor its partial file may remain.
    EXPECT_FALSE(join_flatten_run({good, big}, false, 4, 4, 25, dir / "run.mov", error, &bad));
    EXPECT_EQ(error, "a block is not the run's size");
    EXPECT_EQ(bad, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "run.mov"));
    EXPECT_FALSE(std::filesystem::exists(dir / "run.mov.part"));
    const auto plain = write_block(dir / "plain.mov", 2, false, 4, true);
    // An opaque run cuts the colour out of an outer section. These frames are a bare colour
    // section, so there is nothing to cut from and the join refuses them.
    EXPECT_FALSE(join_flatten_run({plain}, true, 4, 4, 25, dir / "run.mov", error, &bad));
    EXPECT_EQ(error, "a block's frame is not HAP Q Alpha");
    EXPECT_EQ(bad, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "run.mov"));
    EXPECT_FALSE(join_flatten_run({dir / "none.mov"}, true, 4, 4, 25, dir / "run.mov", error, &bad));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(bad, 0);
    // A run without a width is refused for its own sake, not for a block's, hence the index -1.
    EXPECT_FALSE(join_flatten_run({good}, true, 0, 4, 25, dir / "run.mov", error, &bad));
    EXPECT_EQ(bad, -1);
}

TEST(FlattenJoin, SectionCutBounds) {
    size_t offset = 0, length = 0;
    const std::vector<uint8_t> ok = alpha_frame(false, 1);
    ASSERT_TRUE(hapq_alpha_colour_section(ok.data(), ok.size(), offset, length));
    EXPECT_EQ(offset, 4u);
    // 4 bytes of colour header and 16 of body, starting right after the outer header.
    EXPECT_EQ(length, 20u);
    // Tries every shorter length, 0 to 35. At 24 bytes the colour section is complete, but the
    // outer header still promises 32 bytes of body, so that is refused too.
    for (size_t cut = 0; cut < ok.size(); ++cut)
        EXPECT_FALSE(hapq_alpha_colour_section(ok.data(), cut, offset, length)) << cut;
    std::vector<uint8_t> wrong = ok;
    // In a short header the type is the fourth byte, after the 24-bit size.
    wrong[3] = 0x0C;
    EXPECT_FALSE(hapq_alpha_colour_section(wrong.data(), wrong.size(), offset, length));
    std::vector<uint8_t> huge = alpha_frame(true, 1);
    // With long headers the colour header takes bytes 8 to 15 and its size bytes 12 to 15. These
    // two writes turn the size from 16 into 0x7f0000ff, which also tests that adding it to an
    // offset is handled.
    huge[12] = 0xff;  // inner size past the end
    huge[15] = 0x7f;
    EXPECT_FALSE(hapq_alpha_colour_section(huge.data(), huge.size(), offset, length));
}

TEST(FlattenRender, PixelConversionByFill) {
    // Colour here is already multiplied by alpha. Over black it stays as it is, 0.5 * 255 rounding
    // to 128, and alpha becomes 255. The other fills divide it by alpha again: 0.5 / 0.5 gives
    // 255, with alpha 128.
    const float red[4] = {0.5f, 0, 0, 0.5f};
    uint8_t out[4];
    EXPECT_TRUE(flat_picture_to_rgba8(red, 1, flatten_fill_black, out));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{128, 0, 0, 255}));
    EXPECT_FALSE(flat_picture_to_rgba8(red, 1, flatten_fill_auto, out));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{255, 0, 0, 128}));
    // With alpha 0 there is nothing to divide by, so the colour must come out as 0.
    const float none[4] = {0, 0, 0, 0};
    EXPECT_FALSE(flat_picture_to_rgba8(none, 1, flatten_fill_alpha, out));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(FlattenRender, ComposeRowBilinearAndOpacity) {
    // a 2x1 picture, black then white, opaque, stretched over 4x1
    const uint8_t rgba[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    FlatCpuLayer l;
    l.rgba = rgba;
    l.width = 2;
    l.height = 1;
    // Entry 0 is the step of u per output pixel and entry 5 that of v, so four pixels span the
    // picture. Entries 10 and 11 are the far edges of the crop rectangle.
    const float t[12] = {0.25f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1};
    std::copy(t, t + 12, l.transform);
    l.opacity = 0.5f;
    // The 9s show that the row is cleared before drawing: a leftover would appear in the black
    // pixel, which must be 0.
    std::vector<float> picture(16, 9.0f);
    compose_flat_row({l}, picture.data(), 4, 1, 0);
    // u = 0.125, 0.375, 0.625, 0.875 -> sx clamped 0, 0.25, 0.75, 1
    EXPECT_FLOAT_EQ(picture[0], 0);
    // The sample position is u * 2 - 0.5, which gives -0.25, 0.25, 0.75 and 1.25 before clamping.
    // The second pixel is thus a quarter white, times the opacity.
    EXPECT_FLOAT_EQ(picture[4], 0.25f * 0.5f);
    EXPECT_FLOAT_EQ(picture[8], 0.75f * 0.5f);
    EXPECT_FLOAT_EQ(picture[12], 0.5f);
    for (int x = 0; x < 4; ++x) EXPECT_FLOAT_EQ(picture[size_t(x) * 4 + 3], 0.5f);
    // outside the crop rectangle nothing is drawn
    l.transform[10] = 0.5f;
    compose_flat_row({l}, picture.data(), 4, 1, 0);
    // The third pixel has u = 0.625, beyond the new edge at 0.5. Its alpha was 0.5 after the first
    // call, so this also shows the clearing.
    EXPECT_FLOAT_EQ(picture[8 + 3], 0);
}

TEST(FlattenRender, NothingToRenderAndMissingFiles) {
    test::TempDir dir;
    FlattenJob job;
    job.width = 8;
    job.height = 8;
    job.length = 1;
    bool opaque = false;
    std::string error;
    // A block covers two seconds, so a job of one second has block 0 only.
    EXPECT_FALSE(render_flatten_block(job, 1, dir / "x.mov", opaque, error, nullptr, {}));
    EXPECT_EQ(error, "nothing to render");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.mov"));
    job.width = 0;
    EXPECT_FALSE(render_flatten_block(job, 0, dir / "x.mov", opaque, error, nullptr, {}));
    EXPECT_EQ(error, "nothing to render");
    job.width = 8;
    // A movie that is properly finished but holds no frames. The width is valid again, so the
    // render gets as far as opening the layer's file.
    const auto empty = write_block(dir / "empty.mov", 0, false);
    FlattenLayer l;
    l.file = empty;
    l.width = 4;
    l.height = 4;
    job.layers = {l};
    EXPECT_FALSE(render_flatten_block(job, 0, dir / "x.mov", opaque, error, nullptr, {}));
    EXPECT_EQ(error, "no video in " + empty.string());
}

// The GPU path, driven by a CPU callable: it receives every visible layer, -1 on the block's
// first frame, and its picture is what is encoded.
TEST(FlattenRender, GpuCallableAndCancel) {
    test::TempDir dir;
    const auto source = write_block(dir / "src.mov", 3, false);
    FlattenJob job;
    job.width = 8;
    job.height = 8;
    job.frame_rate = 25;
    job.length = 0.2;  // 5 frames
    FlattenLayer l;
    l.file = source;
    l.width = 4;
    l.height = 4;
    l.frame_times = {0, 0.04, 0.08};
    l.fit = 2;
    job.layers = {l};
    std::vector<int32_t> frames;
    job.gpu = [&](int32_t w, int32_t h, const std::vector<media::FlatGpuLayer>& layers, std::vector<float>& picture,
                  std::string&) {
        EXPECT_EQ(layers.size(), 1u);
        frames.push_back(layers[0].frame);
        // One texture for colour and one for alpha.
        EXPECT_EQ(layers[0].textures->size(), 2u);
        picture.assign(size_t(w) * size_t(h) * 4, 1.0f);
        return true;
    };
    bool opaque = false;
    std::string error;
    int calls = 0;
    ASSERT_TRUE(render_flatten_block(job, 0, dir / "g.mov", opaque, error, nullptr,
                                     [&](int32_t done, int32_t n) { ++calls; EXPECT_EQ(n, 5); EXPECT_EQ(done, calls); }))
        << error;
    EXPECT_TRUE(opaque);
    // The source has three frames and the block five, so from 0.08 s on the last one repeats.
    EXPECT_EQ(frames, (std::vector<int32_t>{-1, 1, 2, 2, 2}));
    EXPECT_EQ(frames_in(dir / "g.mov"), 5u);
    job.gpu = [](int32_t, int32_t, const std::vector<media::FlatGpuLayer>&, std::vector<float>&, std::string& e) {
        e = "the GPU is gone";
        return false;
    };
    EXPECT_FALSE(render_flatten_block(job, 0, dir / "h.mov", opaque, error, nullptr, {}));
    EXPECT_EQ(error, "the GPU is gone");
    EXPECT_FALSE(std::filesystem::exists(dir / "h.mov.part"));
    // cancelled between frames: no movie left
    std::atomic<bool> cancel{false};
    job.gpu = nullptr;
    // The flag is raised in the report after the second of five frames, so the render has to
    // notice it before going on to the end.
    EXPECT_FALSE(render_flatten_block(job, 0, dir / "c.mov", opaque, error, &cancel,
                                      [&](int32_t done, int32_t) { if (done == 2) cancel.store(true); }));
    EXPECT_EQ(error, "cancelled");
    EXPECT_FALSE(std::filesystem::exists(dir / "c.mov"));
    EXPECT_FALSE(std::filesystem::exists(dir / "c.mov.part"));
}

TEST(FlattenRender, Timings) {
    std::string error;
    // -1 means that no time could be taken. 0 is a valid time, so callers must test for below
    // zero.
    EXPECT_EQ(time_cpu_frame(0, 8, 1, {}, error), -1);
    EXPECT_EQ(time_cpu_frame(8, 8, 0, {}, error), -1);
    EXPECT_GE(time_cpu_frame(64, 32, 2, {}, error), 0);
    int runs = 0;
    const FlattenGpuHook gpu = [&](int32_t, int32_t, const std::vector<media::FlatGpuLayer>& layers,
                                   std::vector<float>&, std::string&) {
        EXPECT_EQ(layers.size(), 3u);
        EXPECT_EQ(layers[2].slot, 2);
        EXPECT_EQ(layers[0].frame, runs);
        EXPECT_FLOAT_EQ(layers[0].opacity, 0.9f);
        ++runs;
        return true;
    };
    EXPECT_GE(time_cpu_frame(64, 32, 3, gpu, error), 0);
    // One timing draws four times, with the layers' frame number going from 0 to 3.
    EXPECT_EQ(runs, 4);
    const FlattenGpuHook broken = [](int32_t, int32_t, const std::vector<media::FlatGpuLayer>&, std::vector<float>&,
                                     std::string&) { return false; };
    EXPECT_EQ(time_cpu_frame(64, 32, 1, broken, error), -1);
    EXPECT_EQ(time_encoding(0, 4), -1);
    EXPECT_GE(time_encoding(64, 32), 0);
}

}  // namespace
}  // namespace vh
