// Pixel outputs drawn by the renderer on lavapipe: their cells against a CPU box average of
// ffmpeg's decoding of the same picture, and what an output shows (pattern, layers, feeds,
// blackouts, identify, panic), read back through the cells.
#include "media/decoder_factory.h"
#include "media/image_decoder.h"
#include "output/pixel_frame_store.h"

#include "../media/picture_util.h"
#include "../media/video_corpus.h"
#include "renderer_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>

namespace vh {
namespace {

using test::RendererTest;

// Differences are absolute, in byte steps per colour channel. The mean is over channels, not over
// whole cells.
struct CellDifference {
    double mean = 0;
    int max = 0;
};

// The cells an RGBA picture of 4 x across by 4 x down pixels should give.
CellDifference compare_cells(const std::vector<uint8_t>& cells, const std::vector<uint8_t>& rgba, int across, int down) {
    std::vector<uint8_t> expected;
    // The stride is 4 pixels per cell times 4 bytes per pixel, so 32 cells make 512 bytes. The
    // expected cells come from the same filter the store tests check against the plain loop.
    average_cells(rgba.data(), static_cast<size_t>(across) * 16, across, down, 4, false, expected);
    CellDifference d;
    if (cells.size() != expected.size()) {
        // No two bytes can differ by 256, so a wrong size fails whatever limit the caller puts on
        // the maximum. The mean stays 0 here and says nothing on its own.
        d.max = 256;
        return d;
    }
    double sum = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        const int e = std::abs(int(cells[i]) - int(expected[i]));
        sum += e;
        d.max = std::max(d.max, e);
    }
    d.mean = cells.empty() ? 0 : sum / static_cast<double>(cells.size());
    return d;
}

// The checks are EXPECT because gtest's ASSERT needs a function that returns void. After a failed
// open or read the frame is still returned, and the test goes on with it.
std::shared_ptr<const VideoFrame> decode_still(const std::filesystem::path& path) {
    ImageDecoder decoder;
    std::string error;
    auto frame = std::make_shared<VideoFrame>();
    EXPECT_TRUE(decoder.open(path.string(), error)) << error;
    EXPECT_TRUE(decoder.read(*frame));
    return frame;
}

class PixelOutputs : public RendererTest {
protected:
    // The cell at (x, y) of the output's latest frame drawn at or after the next step.
    std::array<int, 3> next_cell(int32_t number, int x, int y) {
        // The upload has to be there before the extra step, so that the frame drawn in that step
        // shows the current layers. Its time is then the earliest one accepted, which rules out
        // cells drawn with older settings.
        step_until_uploaded();
        step();
        const auto f = cells_after(number, frame.time);
        // Cells lie row by row, three bytes each: cell (2, 1) of an output 8 wide starts at (8 +
        // 2) * 3 = 30.
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(f.width) + static_cast<size_t>(x)) * 3;
        // When no frame came in time the array is too short. No byte equals -1, so the result
        // cannot match an expected colour.
        if (f.cells.size() < i + 3) return {-1, -1, -1};
        return {f.cells[i], f.cells[i + 1], f.cells[i + 2]};
    }
};

TEST_F(PixelOutputs, CellsOfAStillAndAHapQMovieMatchABoxAverageOfFfmpegsDecoding) {
    ASSERT_TRUE(test::have_ffmpeg()) << "ffmpeg makes and decodes the pictures";
    test::TempDir dir;
    const auto png = dir / "still.png";
    const auto movie = dir / "movie.mov";
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i testsrc2=size=128x128 -frames:v 1 " + test::quoted(png)));
    ASSERT_TRUE(test::ffmpeg("-i " + test::quoted(png) + " -f rawvideo -pix_fmt rgba " + test::quoted(dir / "still.rgba")));
    constexpr int kMovieFrames = 6;
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i testsrc2=size=128x128:rate=25 -frames:v " + std::to_string(kMovieFrames) +
                             " -c:v hap -format hap_q " + test::quoted(movie)));
    ASSERT_TRUE(test::ffmpeg("-i " + test::quoted(movie) + " -f rawvideo -pix_fmt rgba " + test::quoted(dir / "movie.rgba")));
    const auto still_reference = test::read_bytes(dir / "still.rgba");
    const auto movie_reference = test::read_bytes(dir / "movie.rgba");
    // One 128 x 128 RGBA picture is 65536 bytes. The sizes are checked here because the slices
    // taken from the movie's bytes below rely on them.
    ASSERT_EQ(still_reference.size(), 128u * 128 * 4);
    ASSERT_EQ(movie_reference.size(), 128u * 128 * 4 * kMovieFrames);

    const auto still = decode_still(png);
    auto decoder = make_video_decoder(movie.string());
    std::string error;
    ASSERT_TRUE(decoder->open(movie.string(), error)) << error;
    std::vector<std::shared_ptr<const VideoFrame>> frames;
    for (int i = 0; i < kMovieFrames; ++i) {
        auto f = std::make_shared<VideoFrame>();
        ASSERT_TRUE(decoder->read(*f));
        // The decoder hands over compressed YCoCg blocks, so this movie also tests how the
        // renderer turns them into RGB, which the still does not.
        ASSERT_EQ(f->format, PixelFormat::BC3_YCoCg);
        frames.push_back(f);
    }

    make_pixel_output(2, 32, 32, "Pixel wall");
    auto entries = test::log_since(mark);
    EXPECT_TRUE(test::logged(entries, 0, "Output", "Output 2: pixel output 32x32 pixels, drawn at 128x128 and averaged."));
    const auto& target = *renderer->targets().at(2);
    // Each of the 32 cells is drawn 4 pixels wide and high, hence 128.
    EXPECT_EQ(target.extent_width, 128u);
    EXPECT_EQ(target.extent_height, 128u);
    EXPECT_EQ(status(2).present_mode, "canvas");
    EXPECT_TRUE(status(2).showing);
    EXPECT_EQ(status(2).width, 32u);

    // The first two frames store nothing; the third step stores the first frame's cells.
    ASSERT_EQ(target.presented, 1u);
    // Kept now because each step overwrites the time, and the stored cells must carry the time of
    // the frame they were drawn for.
    const double first_time = frame.time;
    EXPECT_EQ(cells(2).count, 0u);
    step();
    ASSERT_EQ(target.presented, 2u);
    EXPECT_EQ(cells(2).count, 0u);
    {
        // Vulkan wants access to a queue serialised, so the wait takes the queue's mutex. Once the
        // queue is idle the first frame's work is finished, and the third step does not depend on
        // how fast the software GPU is.
        std::lock_guard<std::mutex> lock(gpu->output_queue_mutex);
        vkQueueWaitIdle(gpu->output_queue);
    }
    step();
    const auto first = cells(2);
    EXPECT_EQ(first.count, 1u);
    // The time is that of the first step, in which the cells were drawn, and not that of the
    // third, in which they were stored.
    EXPECT_DOUBLE_EQ(first.time, first_time);
    EXPECT_EQ(first.cells.size(), 32u * 32 * 3);

    layers = {test::layer_of("still", still)};
    step_until_uploaded();
    step();
    auto got = cells_after(2, frame.time);
    const CellDifference still_difference = compare_cells(got.cells, still_reference, 32, 32);
    // Up to 2 steps of 255 are allowed per channel, since the two ways of decoding and averaging
    // may round differently.
    EXPECT_LE(still_difference.max, 2);
    std::printf("[ figures  ] PNG still 128x128 on a 32x32 pixel output: cells against ffmpeg's box average, "
                "mean %.3f max %d\n",
                still_difference.mean, still_difference.max);

    CellDifference movie_difference;
    for (int i = 0; i < kMovieFrames; ++i) {
        // Each movie frame goes in under the same layer key. The wait for the upload therefore
        // compares serials, or the previous picture under that key would pass for this one.
        layers = {test::layer_of("movie", frames[static_cast<size_t>(i)])};
        step_until_uploaded();
        step();
        got = cells_after(2, frame.time);
        // The file holds the frames back to back: frame 2 is bytes 131072 up to 196608, the end
        // not included.
        const std::vector<uint8_t> reference(movie_reference.begin() + i * 65536, movie_reference.begin() + (i + 1) * 65536);
        const CellDifference d = compare_cells(got.cells, reference, 32, 32);
        EXPECT_LE(d.max, 2) << "movie frame " << i;
        movie_difference.max = std::max(movie_difference.max, d.max);
        // Every frame has the same number of cells, so the mean of the frames' means is the mean
        // over the whole movie.
        movie_difference.mean += d.mean / kMovieFrames;
    }
    std::printf("[ figures  ] HAP Q movie 128x128, %d frames, on a 32x32 pixel output: cells against ffmpeg's box "
                "average, mean %.3f max %d\n",
                kMovieFrames, movie_difference.mean, movie_difference.max);
}

TEST_F(PixelOutputs, ShowModeBlackoutsIdentifyAndPanicDecideWhatTheCellsShow) {
    make_pixel_output(1, 8, 8);
    // Stretch fit makes the 16 x 16 picture fill the whole output, so the corner cell stands for
    // any show content.
    layers = {test::layer_of("red", test::flat_frame(16, 16, 255, 0, 0))};
    const std::array<int, 3> red{255, 0, 0}, blue{0, 0, 255}, black{0, 0, 0};
    struct Case {
        const char* name;
        bool shows_show, blackout, identify, blackout_all, panic;
        std::array<int, 3> expected;  // of the top-left cell; {-2} marks the identify screen
    };
    // The table fixes which setting wins. A blackout, the output's own or the global one, darkens
    // the show but not a pattern; identify replaces the show but stays dark under the output's own
    // blackout; panic darkens both. Each expected colour differs from what the losing setting
    // would give.
    const Case cases[] = {
        {"the show", true, false, false, false, false, red},
        {"its pattern (solid blue)", false, false, false, false, false, blue},
        {"the show blacked out", true, true, false, false, false, black},
        {"the show under blackout all", true, false, false, true, false, black},
        {"a pattern under blackout all", false, false, false, true, false, blue},
        {"a pattern blacked out itself", false, true, false, false, false, blue},
        {"the show identified", true, false, true, false, false, {-2, 0, 0}},
        {"the show blacked out and identified", true, true, true, false, false, black},
        {"the show in panic", true, false, false, true, true, black},
        {"a pattern in panic", false, false, false, true, true, black},
    };
    for (const Case& c : cases) {
        // Every field a case uses is written again each time, because the statuses and the frame
        // info keep their values from one case to the next.
        OutputStatus& s = status(1);
        s.pattern = 3;
        s.solid[0] = 0;
        s.solid[1] = 0;
        s.solid[2] = 1;
        s.shows_show = c.shows_show;
        s.blackout = c.blackout;
        s.identify = c.identify;
        frame.blackout_all = c.blackout_all;
        frame.panic = c.panic;
        const auto cell = next_cell(1, 0, 0);
        // The cell mixes white with the identify screen's background, so its exact value is left
        // open. Equal red and green rule out the red show, which would give 255 and 0, and the
        // lower bound rules out black.
        if (c.expected[0] == -2) {
            // The identification screen's white border covers half the corner cell; no layer.
            EXPECT_EQ(cell[0], cell[1]) << c.name;
            EXPECT_GT(cell[1], 60) << c.name;
        } else {
            EXPECT_EQ(cell, c.expected) << c.name;
        }
    }
}

TEST_F(PixelOutputs, LayersReachOutputsDirectlyOrThroughTheirScreensFeeds) {
    RenderScreen screen;
    screen.id = "S";
    screen.pixels_across = 64;
    screen.pixels_down = 64;
    screens = {screen};
    VideoLayer green = test::layer_of("green", test::flat_frame(16, 16, 0, 255, 0));
    green.screens = {"S"};
    layers = {green};
    RenderFeed feed;
    // The feed's place is in the output's own pixels, one per cell, and not in the larger picture
    // that is drawn and averaged.
    feed.output = 1;
    feed.screen = "S";
    feed.place_x = 8;
    feed.place_y = 8;
    feed.place_width = 16;
    feed.place_height = 16;
    feeds = {feed};
    make_pixel_output(1, 32, 32);
    make_pixel_output(2, 32, 32);
    // The screen's picture is made some steps after the screen is listed, so the test waits for it
    // before it looks at any feed.
    ASSERT_TRUE(step_until([&] { return renderer->screen_picture("S") != VK_NULL_HANDLE; }));
    const auto entries = test::log_since(mark);
    // The prefix stops at the bracket because the time after it varies. A count of one also shows
    // that the picture was not made again on later steps.
    EXPECT_EQ(test::count_logged(entries, "Output", "Screen S: 64x64 picture ready (made in "), 1);

    auto check = [&](int32_t number, const std::array<int, 3>& inside, const std::array<int, 3>& outside,
                     const char* what) {
        step_until_uploaded();
        step();
        const auto f = cells_after(number, frame.time);
        ASSERT_EQ(f.cells.size(), 32u * 32 * 3) << what;
        // Wrong channel bytes are counted, so a bad picture gives one failure with a number
        // instead of up to 3072.
        int wrong = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // The far edges are excluded: cells 8 to 23 are inside, 16 each way. An exact
                // match here also shows that no colour bleeds over the feed's border.
                const bool in = x >= 8 && x < 24 && y >= 8 && y < 24;
                const std::array<int, 3>& want = in ? inside : outside;
                const size_t i = static_cast<size_t>(y * 32 + x) * 3;
                for (int c = 0; c < 3; ++c)
                    if (f.cells[i + static_cast<size_t>(c)] != want[static_cast<size_t>(c)]) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << what;
    };
    const std::array<int, 3> green_cell{0, 255, 0}, black{0, 0, 0}, red{255, 0, 0};
    // Output 1 shows S through its feed at cells (8, 8, 16, 16), drawn at (32, 32, 64, 64):
    // the layer is not drawn on it directly. Output 2 has no feed of S: the layer is.
    check(1, green_cell, black, "feed of S");
    check(2, green_cell, green_cell, "layer drawn directly");

    // Only into its screen's picture.
    layers[0].on_outputs = false;
    check(1, green_cell, black, "feed of S, layer on the screen only");
    check(2, black, black, "no feed, layer on the screen only");

    // A layer for output 2 alone, on no screen.
    VideoLayer only_two = test::layer_of("red", test::flat_frame(8, 8, 255, 0, 0));
    // With no screen named, the layer stays out of the picture of S, so output 1 must look as
    // before although the list has changed.
    only_two.outputs = {2};
    layers.push_back(only_two);
    check(1, green_cell, black, "layer of another output");
    check(2, red, red, "layer of this output");

    // Blacked out: neither layers nor feeds; the screen picture goes on being drawn.
    const uint64_t drawn = renderer->screen_pictures().at("S")->presented;
    status(1).blackout = true;
    check(1, black, black, "blacked out");
    EXPECT_GT(renderer->screen_pictures().at("S")->presented, drawn);
}

TEST_F(PixelOutputs, ReleaseErasesTheStoresFrameAndAResizeOverwritesIt) {
    make_pixel_output(3, 4, 4);
    layers = {test::layer_of("white", test::flat_frame(4, 4, 255, 255, 255))};
    step_until_uploaded();
    step();
    auto f = cells_after(3, frame.time);
    EXPECT_EQ(f.width, 4);
    EXPECT_EQ(f.cells.size(), 48u);

    make_pixel_output(3, 6, 2);
    // This step is drawn by the new target, and its time is the earliest accepted below, so a
    // leftover 4 x 4 frame cannot satisfy the wait.
    step();
    f = cells_after(3, frame.time);
    EXPECT_EQ(f.width, 6);
    EXPECT_EQ(f.height, 2);
    // 6 x 2 cells of 3 bytes make 36. The white layer was uploaded before the resize and is still
    // shown after it.
    EXPECT_EQ(f.cells, std::vector<uint8_t>(36, 255));
    EXPECT_EQ(status(3).width, 6u);

    // Released from the main thread while the engine thread goes on stepping.
    auto released = std::async(std::launch::async, [&] { return renderer->release_output(3, 5000); });
    // Waiting zero seconds only asks for the state, so this thread keeps stepping while the
    // release is under way.
    ASSERT_TRUE(step_until([&] { return released.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(released.get());
    EXPECT_EQ(renderer->targets().count(3), 0u);
    EXPECT_EQ(cells(3).count, 0u);
    // The status is looked at after one more step, with the output already gone from the targets.
    step();
    EXPECT_FALSE(status(3).showing);
    EXPECT_EQ(status(3).width, 0u);
}

}  // namespace
}  // namespace vh
