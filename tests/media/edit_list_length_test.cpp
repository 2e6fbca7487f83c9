// Movie lengths through the edit list, against ffprobe on files ffmpeg makes at test time.
#include "media/decoder_factory.h"
#include "video_corpus.h"

#include <gtest/gtest.h>

namespace vh {
namespace {

TEST(EditListLength, AgreesWithFfprobe) {
    if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    struct Case {
        const char* name;
        const char* make;  // ffmpeg arguments before the output file
    };
    const Case cases[] = {
        // libx264 puts B-frames in by default: the first edit starts past the media's start.
        {"bframes.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v libx264 -pix_fmt yuv420p"},
        {"plain.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v libx264 -bf 0 -pix_fmt yuv420p"},
        // A source that starts late gets an empty first edit: a lead of nothing.
        {"lead.mov",
         "-itsoffset 0.5 -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v libx264 -bf 0 -pix_fmt yuv420p"},
        {"hapq.mov", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v hap -format hap_q -use_editlist 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / c.name;
        ASSERT_TRUE(test::ffmpeg(std::string(c.make) + " " + test::quoted(file)));
        const double expected = std::stod(test::output_of(
            "ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 " + test::quoted(file)));
        VideoInfo info;
        std::string error;
        ASSERT_TRUE(probe_video_file(file.string(), info, error)) << error;
        EXPECT_NEAR(info.length, expected, 0.001);
    }
}

}  // namespace
}  // namespace vh
