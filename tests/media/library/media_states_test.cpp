// The pure rules of media states and playback copies: names, video files, HAP codec texts,
// copy keys and recipes, and the reduced copy sizes as tables.
#include "media/library/media_states.h"
#include "show/cue.h"

#include <gtest/gtest.h>

namespace vh {
namespace {

Video sized_video(std::int32_t w, std::int32_t h, double scale) {
    Video v;
    v.file = "clip.mp4";
    v.width = w;
    v.height = h;
    v.scale = scale;
    return v;
}

TEST(MediaStateRules, NamesVideoFilesAndHapCodecs) {
    const char* names[] = {"No file", "Missing", "Reading", "Ready", "Copy queued", "Making copy", "Needs FFmpeg",
                           "Copy failed"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(media_state_name(static_cast<MediaStatus>(i)), names[i]);
    EXPECT_EQ(media_state_name(static_cast<MediaStatus>(8)), "");

    struct File {
        const char* name;
        bool video;
    };
    for (const File& f : {File{"A.MOV", true}, File{"b.mpeg", true}, File{"dir/c.webm", true},
                          File{"c.mov.txt", false}, File{"noext", false}, File{"still.png", false},
                          File{"sound.wav", false}, File{".mov", false}})
        EXPECT_EQ(is_video_file(f.name), f.video) << f.name;

    EXPECT_TRUE(is_hap_codec_text("HAP Q Alpha"));
    EXPECT_TRUE(is_hap_codec_text("HAP"));
    EXPECT_FALSE(is_hap_codec_text("HA"));
    EXPECT_FALSE(is_hap_codec_text("hap"));
    EXPECT_FALSE(is_hap_codec_text("H.264"));
}

TEST(MediaStateRules, CopyKeysSuffixesAndRecipes) {
    const std::string f = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(playback_copy_key(f, false, 0, 0), f + ":hapq");
    EXPECT_EQ(playback_copy_key(f, true, 1280, 720), f + ":hap@1280x720");
    EXPECT_EQ(playback_copy_key(f, true, 1280, 0), f + ":hap");
    EXPECT_EQ(copy_size_suffix(-4, 8), "");
    EXPECT_EQ(copy_key_fingerprint(f + ":hapq@4x4"), f);
    EXPECT_EQ(copy_key_fingerprint("nocolon"), "nocolon");
    EXPECT_EQ(copy_recipe(media::HapKind::hap, 0, 0), "hap-1");
    EXPECT_EQ(copy_recipe(media::HapKind::hap_alpha, 300, 152), "hapalpha-1@300x152");
    EXPECT_EQ(copy_recipe(media::HapKind::hap_q, 0, 0), "hapq-1");
    EXPECT_EQ(copy_recipe(static_cast<media::HapKind>(9), 0, 0), "hapq-1");
}

TEST(MediaStateRules, ReducedCopySizes) {
    struct Case {
        std::int32_t w, h;
        double scale;
        std::int32_t ow, oh;  // one output, fit, the picture's own size
        std::int32_t cw, ch;  // 0 and 0: full size
    };
    const Case cases[] = {
        {1000, 500, 0.3, 1000, 500, 300, 152},
        {1920, 1080, 0.75, 1920, 1080, 1440, 812},
        {1920, 1080, 0.8, 1920, 1080, 0, 0},    // 1536x864 is more than 60% of the pixels
        {100, 50, 0.01, 100, 50, 32, 16},       // at least 16 a side, then rounded
        {1920, 1080, 1.0, 1920, 1080, 0, 0},    // shown at full size
        {1920, 1080, 2.0, 1920, 1080, 0, 0},
        {640, 360, 1.0, 128, 128, 128, 72},     // a 32x32 pixel output counts four times
        {0, 1080, 0.3, 1920, 1080, 0, 0},       // size unknown
        {1920, 1080, 0.3, 0, 0, 0, 0},          // its display is not connected
    };
    for (const Case& c : cases) {
        const auto size = playback_copy_size(sized_video(c.w, c.h, c.scale), {{1, c.ow, c.oh}});
        if (c.cw == 0) {
            EXPECT_FALSE(size) << c.w << "x" << c.h << " at " << c.scale;
        } else {
            ASSERT_TRUE(size) << c.w << "x" << c.h << " at " << c.scale;
            EXPECT_EQ(size->first, c.cw) << c.w << "x" << c.h << " at " << c.scale;
            EXPECT_EQ(size->second, c.ch) << c.w << "x" << c.h << " at " << c.scale;
        }
    }
    // The largest scale of the outputs it is on, its keys' scales among them.
    Video v = sized_video(1920, 1080, 0.25);
    const std::vector<OutputSize> two = {{1, 1920, 1080}, {2, 3840, 2160}};
    ASSERT_TRUE(playback_copy_size(v, two));
    EXPECT_EQ(playback_copy_size(v, two)->first, 960) << "output 2 shows it at half its size";
    v.outputs = {1};
    EXPECT_EQ(playback_copy_size(v, two)->first, 480);
    VideoKey key;
    key.mask = value_scale;
    key.values.scale = 0.5;
    v.keys.push_back(key);
    EXPECT_EQ(playback_copy_size(v, two)->first, 960);
    v.outputs = {7};
    EXPECT_FALSE(playback_copy_size(v, two)) << "only outputs that do not exist";
    EXPECT_FALSE(playback_copy_size(sized_video(1920, 1080, 0.3), {})) << "no output at all";
}

}  // namespace
}  // namespace vh
