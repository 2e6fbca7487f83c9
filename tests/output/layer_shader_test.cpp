// What the renderer pushes for one video layer or feed.
#include "output/layer_shader.h"

#include "output/output_sink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace vh {
namespace {

// Alpha matters for BC3_YCoCg, which is mode 1 without it and mode 2 with it, while RGBA8 stays at
// 0 either way. One EXPECT line serves the whole table, so the message names the format and alpha
// to show which row failed.
TEST(LayerPushBlock, TextureModeOfEachFormat) {
    struct Case {
        PixelFormat format;
        bool has_alpha;
        int mode;
    };
    const Case cases[] = {
        {PixelFormat::RGBA8, false, 0}, {PixelFormat::BC1, false, 0},       {PixelFormat::BC3, false, 0},
        {PixelFormat::BC7, false, 0},   {PixelFormat::BC3_YCoCg, false, 1}, {PixelFormat::BC3_YCoCg, true, 2},
        {PixelFormat::BC4, false, 3},   {PixelFormat::RGBA8, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layer_texture_mode(c.format, c.has_alpha), c.mode)
            << pixel_format_name(c.format) << (c.has_alpha ? " with alpha" : "");
}

// Block formats are allocated in whole 4x4 blocks, so a BC1 picture of 1918x1078 takes 1920x1080
// and uv_scale shrinks the coordinates to keep sampling out of the padding. RGBA8 has no blocks,
// so its size is kept and the scale is 1.
TEST(LayerPushBlock, BlockTexturesAreWholeBlocksAndScaledBack) {
    VideoLayer layer;
    const LayerPicture bc1 = layer_picture(PixelFormat::BC1, false, 1918, 1078);
    EXPECT_EQ(bc1.alloc_width, 1920u);
    EXPECT_EQ(bc1.alloc_height, 1080u);
    const LayerPush push = video_layer_push(1920, 1080, layer, bc1, 1.0f);
    EXPECT_EQ(push.uv_scale[0], 1918.0f / 1920.0f);
    EXPECT_EQ(push.uv_scale[1], 1078.0f / 1080.0f);

    const LayerPicture rgba = layer_picture(PixelFormat::RGBA8, false, 1918, 1078);
    EXPECT_EQ(rgba.alloc_width, 1918u);
    EXPECT_EQ(rgba.alloc_height, 1078u);
    const LayerPush plain = video_layer_push(1920, 1080, layer, rgba, 1.0f);
    EXPECT_EQ(plain.uv_scale[0], 1.0f);
    EXPECT_EQ(plain.uv_scale[1], 1.0f);

    // The sides are rounded up separately: width 1 becomes 4 and height 6 becomes 8.
    const LayerPicture tiny = layer_picture(PixelFormat::BC4, false, 1, 6);
    EXPECT_EQ(tiny.alloc_width, 4u);
    EXPECT_EQ(tiny.alloc_height, 8u);
    // A picture without size never reaches the GPU; its push still holds numbers.
    const LayerPush empty = video_layer_push(1920, 1080, layer, layer_picture(PixelFormat::BC1, false, 0, 0), 1.0f);
    // A plain 0 / 0 would be NaN. NaN equals nothing, so this comparison rules it out as well as
    // checking the value.
    EXPECT_EQ(empty.uv_scale[0], 1.0f);
    EXPECT_FALSE(std::isnan(empty.transform.m00));
}

TEST(LayerPushBlock, OpacityAndBlend) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Rows are master, layer opacity and wanted product. 0.5 x 0.5 gives 0.25, 2 x 1 is cut to 1
    // and 1 x -0.5 is raised to 0. NaN on either side must end as 0; std::clamp alone would pass
    // it through, because comparisons with NaN are false.
    const std::tuple<float, float, float> opacities[] = {
        {1, 1, 1}, {0.5f, 0.5f, 0.25f}, {1, 0, 0}, {2, 1, 1}, {1, -0.5f, 0}, {inf, 1, 1}, {nan, 1, 0}, {1, nan, 0},
    };
    for (const auto& [master, opacity, want] : opacities)
        EXPECT_EQ(layer_opacity(master, opacity), want) << master << " x " << opacity;

    // Indexes 0 to 3 pass unchanged and larger ones end at 3, so even 255, the top of uint8_t,
    // gives an index within 0 to 3.
    const std::pair<uint8_t, int> blends[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {7, 3}, {255, 3}};
    for (const auto& [blend, want] : blends) EXPECT_EQ(layer_blend_index(blend), want) << int(blend);

    VideoLayer layer;
    layer.blend = 7;
    layer.opacity = 0.8f;
    const LayerPush push = video_layer_push(640, 360, layer, layer_picture(PixelFormat::BC3_YCoCg, true, 64, 64), 0.5f);
    // Blend and mode are small whole numbers held as floats, which is exact, so EXPECT_EQ fits.
    // The opacity is 0.8 x 0.5, and 0.8 has no exact float, so it is compared with a tolerance.
    EXPECT_EQ(push.blend, 3.0f);
    EXPECT_FLOAT_EQ(push.opacity, 0.4f);
    EXPECT_EQ(push.mode, 2.0f);
}

// A reduced playback copy is placed by its source's recorded size: it covers the area the
// source would, whatever its own rounded sides.
TEST(LayerPushBlock, AReducedCopyIsPlacedByItsSourcesRecordedSize) {
    struct Case {
        std::int32_t copy_w, copy_h, source_w, source_h;
    };
    // The first copy keeps its source's 16:9 shape. 32x16 is 2:1 for a 16:9 source, and 300x152 is
    // slightly off its source's 2:1, so placing by the copy's own sides would show up wherever the
    // fit depends on the aspect ratio.
    for (const Case c : {Case{128, 72, 640, 360}, Case{32, 16, 1920, 1080}, Case{300, 152, 1000, 500}}) {
        for (std::uint8_t fit : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
            VideoLayer source;
            source.placement.fit = fit;
            source.placement.scale = 0.8;
            source.placement.crop_top = 0.1;
            // Copied after the placement is set, so the two layers differ in the recorded source
            // size alone.
            VideoLayer copy = source;
            copy.source_width = c.source_w;
            copy.source_height = c.source_h;
            const LayerPush full =
                video_layer_push(640, 480, source, layer_picture(PixelFormat::BC3_YCoCg, false, c.source_w, c.source_h), 1.0f);
            const LayerPush reduced =
                video_layer_push(640, 480, copy, layer_picture(PixelFormat::BC3_YCoCg, false, c.copy_w, c.copy_h), 1.0f);
            EXPECT_EQ(reduced.transform, full.transform) << c.copy_w << "x" << c.copy_h << " fit " << int(fit);
        }
    }
    // Without a recorded size the picture's own size places it.
    VideoLayer plain;
    plain.placement.fit = 2;
    EXPECT_EQ(video_layer_push(640, 480, plain, layer_picture(PixelFormat::BC1, false, 32, 16), 1.0f).transform,
              layer_uv_transform(640, 480, 32, 16, plain.placement));
}

TEST(LayerPushBlock, TransformsComeFromThePlacementFunctions) {
    VideoLayer layer;
    layer.placement.fit = 1;
    layer.placement.x = 0.1;
    layer.placement.rotation = 30;
    layer.placement.scale = 0.7;
    layer.placement.crop_left = 0.25;
    // The expected transform is built from the picture's 1918x1078, not from the 1920x1080 that
    // BC1 allocates. The padding belongs to uv_scale; putting it into the transform too would
    // count it twice.
    const LayerPush push = video_layer_push(1280, 720, layer, layer_picture(PixelFormat::BC1, false, 1918, 1078), 1.0f);
    EXPECT_EQ(push.transform, layer_uv_transform(1280, 720, 1918, 1078, layer.placement));
    EXPECT_EQ(push.zero[0], 0.0f);
    EXPECT_EQ(push.zero[1], 0.0f);
    EXPECT_EQ(push.zero[2], 0.0f);

    RenderFeed feed;
    feed.region_x = 100;
    feed.region_width = 800;
    feed.region_height = 600;
    feed.place_x = 8;
    feed.place_y = 8;
    feed.place_width = 16;
    feed.place_height = 16;
    // region_y is left at its default, which appears as the 0 after 100 in the expected map_rect
    // call. The remaining fields must be neutral: full opacity, mode 0, blend 0 and an unscaled
    // texture.
    const LayerPush f = feed_layer_push(128, 128, feed, 1920, 1080);
    EXPECT_EQ(f.transform, map_rect(128, 128, 1920, 1080, 100, 0, 800, 600, 8, 8, 16, 16));
    EXPECT_EQ(f.opacity, 1.0f);
    EXPECT_EQ(f.mode, 0.0f);
    EXPECT_EQ(f.uv_scale[0], 1.0f);
    EXPECT_EQ(f.uv_scale[1], 1.0f);
    EXPECT_EQ(f.blend, 0.0f);
}

}  // namespace
}  // namespace vh
