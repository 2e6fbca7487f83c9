// The thumbnailer: fitting pictures, the order and pause of its worker, direct pictures of HAP
// movies made by Debian's ffmpeg, and ffmpeg stills through fake programs (shell scripts) and
// the real one.
#include "app/folders.h"
#include "app/subprocess.h"
#include "media/block_decoder.h"
#include "media/library/thumbnailer.h"
#include "tests/media/library/library_test_util.h"
#include "tests/media/video_corpus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>

namespace vh::thumbs_test {
namespace {
namespace fs = std::filesystem;

// Scratch folder for one test, removed when it goes out of scope. Declare it before any
// Thumbnailer that works in it: locals are destroyed in reverse order, so the worker ends before
// its files vanish.
struct ThumbFolder {
    fs::path root;
    ThumbFolder() {
        // The process id and test name keep test processes running side by side apart.
        // current_test_info() is null outside a running test, so this can only be built inside a
        // test body.
        root = fs::temp_directory_path() / ("vh-thumbs-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, and an old log.txt would add runs that this test
        // never made.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~ThumbFolder() {
        std::error_code ec;
        // The error_code overload reports a failed removal instead of throwing, which in a
        // destructor would end the whole test program.
        fs::remove_all(root, ec);
    }
    // A fake ffmpeg: a shell script that logs its arguments to log.txt, one run per line.
    fs::path fake_ffmpeg(const std::string& then) const {
        // The name is fixed, so a second call in the same folder replaces the first script.
        const fs::path path = root / "fake-ffmpeg";
        // The temporary stream closes at the end of this statement. The script is therefore
        // complete before it is run, and no open write handle makes the system refuse to start it.
        // The log line comes before the given commands, so a run that fails or hangs is still
        // recorded.
        std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> '" << (root / "log.txt").string() << "'\n" << then;
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // With no log yet, the stream fails to open and the list is empty, which reads as no runs.
    // Tests can therefore poll this before the script has started.
    std::vector<std::string> runs() const {
        std::vector<std::string> lines;
        std::ifstream in(root / "log.txt");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// Rows from the top, four bytes a pixel: (48, 27) in a 96 wide thumbnail starts at byte (27 * 96 +
// 48) * 4 = 10560. Nothing checks the range, so callers first make sure the thumbnail is not
// empty. Ints make failures print as numbers, not characters.
std::array<int, 4> pixel_at(const std::vector<std::uint8_t>& thumb, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * Thumbnail::width + static_cast<std::size_t>(x)) * 4;
    return {thumb[i], thumb[i + 1], thumb[i + 2], thumb[i + 3]};
}

// The seek argument of one logged run.
std::string seek_of(const std::string& run) {
    // The arguments are joined by single spaces, so "-ss 10.000 -i" gives "10.000": four
    // characters are skipped and the text ends before the next space.
    const std::size_t at = run.find("-ss ");
    if (at == std::string::npos) return {};
    return run.substr(at + 4, run.find(' ', at + 4) - at - 4);
}

TEST(Thumbnails, FitPictureKeepsTheAspectOverBlack) {
    struct Case {
        const char* what;
        int w, h;
        int first_col, last_col, first_row, last_row;  // the picture's box in the thumbnail
    };
    // The thumbnail is 96x54. For 1080x1920 the width is 54 * 1080 / 1920 = 30 columns, and (96 -
    // 30) / 2 = 33 is the first. For 4000x10 the height would be 0.24 rows; it is kept at one, at
    // row (54 - 1) / 2 = 26.
    const Case cases[] = {
        {"1920 x 1080 fills it", 1920, 1080, 0, 95, 0, 53},
        {"1080 x 1920 is a centred column", 1080, 1920, 33, 62, 0, 53},
        {"4000 x 10 is one line", 4000, 10, 0, 95, 26, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opaque white, so every pixel of the picture's box is white and the rest black.
        std::vector<std::uint8_t> white(static_cast<std::size_t>(c.w) * c.h * 4, 255);
        const std::vector<std::uint8_t> t = Thumbnailer::fit_picture(white.data(), white.size(), c.w, c.h);
        ASSERT_EQ(t.size(), Thumbnail::bytes);
        for (int y = 0; y < Thumbnail::height; ++y)
            for (int x = 0; x < Thumbnail::width; ++x) {
                const bool inside = x >= c.first_col && x <= c.last_col && y >= c.first_row && y <= c.last_row;
                const auto p = pixel_at(t, x, y);
                ASSERT_EQ(p[0], inside ? 255 : 0) << x << "," << y;
                ASSERT_EQ(p[3], 255);
            }
    }
    // Half-transparent red over black, channels kept in order.
    std::vector<std::uint8_t> red(16 * 9 * 4);
    for (std::size_t i = 0; i < red.size(); i += 4) red[i] = 200, red[i + 1] = 0, red[i + 2] = 10, red[i + 3] = 128;
    const auto t = Thumbnailer::fit_picture(red.data(), red.size(), 16, 9);
    // The products are cut, not rounded: 200 * 128 / 255 is 100 and 10 * 128 / 255 is 5. The
    // result is opaque whatever the source's alpha. A 16:9 picture has no bars, so any pixel would
    // do.
    EXPECT_EQ(pixel_at(t, 40, 20), (std::array<int, 4>{200 * 128 / 255, 0, 10 * 128 / 255, 255}));
    // Too few bytes, or no size: nothing.
    EXPECT_TRUE(Thumbnailer::fit_picture(red.data(), red.size() - 1, 16, 9).empty());
    EXPECT_TRUE(Thumbnailer::fit_picture(red.data(), red.size(), 0, 9).empty());
    EXPECT_TRUE(Thumbnailer::fit_picture(red.data(), red.size(), 16, -1).empty());
}

// A HAP frame's thumbnail decodes only the blocks the fitting reads: it must equal fitting the
// whole decoded frame, for every texture kind, with and without an alpha texture, at sizes that
// are not whole blocks, smaller than the thumbnail, tall and wide. Any bytes are valid blocks,
// so the textures are random.
TEST(Thumbnails, FittingATextureEqualsFittingItsWholeDecode) {
    struct Case {
        std::uint8_t format;
        bool alpha;
        int w, h;
    };
    const Case cases[] = {{2, false, 1920, 1080}, {1, false, 962, 541}, {2, true, 540, 960}, {2, true, 4000, 10},
                          {3, false, 97, 55},     {0, true, 6, 3},      {1, true, 1, 1},     {0, false, 190, 107},
                          {3, true, 642, 361}};
    // A fixed seed gives the same textures on each run, so a failure can be repeated. The lambda
    // advances it by reference, which makes successive textures differ.
    std::uint32_t seed = 12345;
    auto random_texture = [&](std::uint8_t format, int w, int h) {
        HapTexture t;
        t.format = format;
        // Blocks cover 4x4 pixels and part blocks count whole: 97x55 needs 25 * 14 = 350 blocks,
        // or 2800 bytes at 8 bytes each.
        const std::size_t blocks = static_cast<std::size_t>((w + 3) / 4) * static_cast<std::size_t>((h + 3) / 4);
        t.bytes.resize(blocks * (format == 0 || format == 3 ? 8 : 16));
        // The multiplication wraps at 32 bits, which is well defined for unsigned numbers. The top
        // byte is used because the low bits of such a generator repeat after a few steps.
        for (std::uint8_t& b : t.bytes) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        return t;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + (c.alpha ? " with alpha " : " ") + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        const HapTexture colour = random_texture(c.format, c.w, c.h);
        // Made for every case, used or not. The alpha texture has format 3 whatever the colour's
        // format is.
        const HapTexture alpha = random_texture(3, c.w, c.h);
        std::vector<std::uint8_t> whole;
        ASSERT_TRUE(decode_texture_rgba8(colour, c.alpha ? &alpha : nullptr, c.w, c.h, whole));
        const auto expected = Thumbnailer::fit_picture(whole.data(), whole.size(), c.w, c.h);
        // Without this, two empty results would compare equal and prove nothing.
        ASSERT_EQ(expected.size(), Thumbnail::bytes);
        EXPECT_EQ(Thumbnailer::fit_texture(colour, c.alpha ? &alpha : nullptr, c.w, c.h), expected);
    }
    // What decode_texture_rgba8 refuses gives no thumbnail; a short alpha texture is passed over.
    HapTexture bc7 = random_texture(1, 16, 16);
    // The byte count still fits 16x16 pixels at 16 bytes a block, so the format number alone
    // causes the refusal.
    bc7.format = 4;
    EXPECT_TRUE(Thumbnailer::fit_texture(bc7, nullptr, 16, 16).empty());
    HapTexture short_colour = random_texture(1, 16, 16);
    short_colour.bytes.pop_back();
    EXPECT_TRUE(Thumbnailer::fit_texture(short_colour, nullptr, 16, 16).empty());
    const HapTexture colour = random_texture(2, 16, 16);
    HapTexture short_alpha = random_texture(3, 16, 16);
    short_alpha.bytes.pop_back();
    // One missing byte drops the alpha texture as a whole: the result equals the one made with no
    // alpha, not a partly masked picture.
    EXPECT_EQ(Thumbnailer::fit_texture(colour, &short_alpha, 16, 16), Thumbnailer::fit_texture(colour, nullptr, 16, 16));
    EXPECT_TRUE(Thumbnailer::fit_texture(colour, nullptr, 0, 16).empty());
}

TEST(Thumbnails, NewestRequestFirstOnceEachAndHeldWhilePaused) {
    Thumbnailer thumbs;
    // Paused before the first request, so that the worker cannot take A while B and C are still
    // being asked for.
    thumbs.set_paused(true);
    // Sounds: quick empty results.
    EXPECT_EQ(thumbs.get("/nowhere/A.wav"), nullptr);
    EXPECT_EQ(thumbs.get("/nowhere/B.wav"), nullptr);
    EXPECT_EQ(thumbs.get("/nowhere/C.wav"), nullptr);
    EXPECT_EQ(thumbs.get("/nowhere/A.wav"), nullptr) << "asked again before it is made";
    // Time in which a worker that ignored the pause would show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(thumbs.taken().empty()) << "nothing is taken while paused";
    thumbs.set_paused(false);
    // A was asked for first and so comes last: once it is there, the other two have been taken as
    // well. The polling calls get() again and again, which must not queue A anew.
    ASSERT_TRUE(test::wait_until([&] { return thumbs.get("/nowhere/A.wav") != nullptr; }, 10));
    // A comes last although it was asked for again after C, so a repeated request neither moves a
    // waiting one forward nor adds a second entry.
    EXPECT_EQ(thumbs.taken(), (std::vector<std::string>{"/nowhere/C.wav", "/nowhere/B.wav", "/nowhere/A.wav"}));
    const auto a = thumbs.get("/nowhere/A.wav");
    // A null pointer means not made yet; a thumbnail without pixels means made, with nothing to
    // show.
    EXPECT_TRUE(a->pixels.empty());
    EXPECT_EQ(thumbs.get("/nowhere/A.wav"), a) << "the same shared thumbnail, also when empty";
    EXPECT_EQ(thumbs.taken().size(), 3u);
}

TEST(Thumbnails, HapMovieShowsTheFrameAQuarterIn) {
    if (!test::have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    ThumbFolder dir;
    // Frame n is red n * 28: which frame the thumbnail shows is read from its red.
    struct Case {
        int frames;
        int shown;
    };
    // The frame is the count divided by four, cut to a whole number: 9 / 4 = 2 and 3 / 4 = 0.
    for (const Case c : {Case{9, 2}, Case{3, 0}}) {
        SCOPED_TRACE(c.frames);
        const fs::path movie = dir.root / ("hap" + std::to_string(c.frames) + ".mov");
        // The frame rate equals the frame count, so each movie lasts one second.
        ASSERT_TRUE(test::ffmpeg("-f lavfi -i color=s=64x36:r=" + std::to_string(c.frames) +
                                 ":d=1,format=rgb24,geq=r='N*28':g='40':b='0' -frames:v " + std::to_string(c.frames) +
                                 " -c:v hap " + test::quoted(movie)));
        const auto t = Thumbnailer::direct_picture(path_to_utf8(movie));
        ASSERT_EQ(t.size(), Thumbnail::bytes);
        const auto p = pixel_at(t, 48, 27);
        // HAP compression is lossy, hence the tolerance. Neighbouring frames are 28 apart, so 9
        // still tells them from each other.
        EXPECT_NEAR(p[0], c.shown * 28, 9);
        EXPECT_NEAR(p[1], 40, 9);
    }
    // Not HAP, not a movie at all, a sound: nothing directly.
    const fs::path h264 = dir.root / "clip.mp4";
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i color=s=64x36:r=5:d=1 -c:v mpeg4 " + test::quoted(h264)));
    EXPECT_TRUE(Thumbnailer::direct_picture(path_to_utf8(h264)).empty());
    test::put_text(dir.root / "junk.mov", "not a movie");
    EXPECT_TRUE(Thumbnailer::direct_picture(path_to_utf8(dir.root / "junk.mov")).empty());
    EXPECT_TRUE(Thumbnailer::direct_picture(path_to_utf8(dir.root / "junk.png")).empty());
    EXPECT_TRUE(Thumbnailer::direct_picture(path_to_utf8(dir.root / "sound.wav")).empty());
}

TEST(Thumbnails, StillsAreTriedAQuarterInThenAtTheStart) {
    if (!test::have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    ThumbFolder dir;
    // A failing exit code makes both attempts run, and the printed text is what should come back
    // as the error.
    const fs::path fake = dir.fake_ffmpeg("echo 'no luck'\nexit 1\n");
    const fs::path movie = dir.root / "forty.mov";
    // One frame a second for 40 seconds, so a quarter in is exactly 10.000.
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i color=s=32x32:r=1:d=40 -c:v mpeg4 " + test::quoted(movie)));
    // The file exists but holds no movie, so no length is known and the first attempt falls back
    // to one second.
    test::put_text(dir.root / "clip.avi", "RIFF....AVI ");
    std::string error;
    EXPECT_TRUE(Thumbnailer::ffmpeg_still(path_to_utf8(movie), fake, dir.root / "thumbs", &error).empty());
    // The line break printed by echo comes back as a space.
    EXPECT_EQ(error, "no luck ");
    EXPECT_TRUE(Thumbnailer::ffmpeg_still(path_to_utf8(dir.root / "clip.avi"), fake, dir.root / "thumbs").empty());
    const auto runs = dir.runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(seek_of(runs[0]), "10.000");
    EXPECT_EQ(seek_of(runs[1]), "0.000");
    EXPECT_EQ(seek_of(runs[2]), "1.000") << "a file the reader cannot open";
    EXPECT_EQ(seek_of(runs[3]), "0.000");
    // The whole argument list, and no part file left behind.
    const std::string part = path_to_utf8(dir.root / "thumbs" / Thumbnailer::still_name(path_to_utf8(movie)));
    // The part file's name is the still's with its last four characters replaced by .part.png. The
    // 192x108 box is twice the thumbnail's size each way.
    EXPECT_EQ(runs[0], "-hide_banner -loglevel error -nostdin -ss 10.000 -i " + path_to_utf8(movie) +
                           " -frames:v 1 -an -vf scale=192:108:force_original_aspect_ratio=decrease -f image2 -c:v png -y " +
                           part.substr(0, part.size() - 4) + ".part.png");
    // is_empty throws for a missing folder, so this also shows that the call created it.
    EXPECT_TRUE(fs::is_empty(dir.root / "thumbs"));
    // The failures' texts.
    EXPECT_TRUE(Thumbnailer::ffmpeg_still(path_to_utf8(dir.root / "gone.mov"), fake, dir.root / "thumbs", &error).empty());
    EXPECT_EQ(error, "The file could not be read.");
    const fs::path quiet = dir.root / "quiet";
    // Success by exit code is not enough: the picture file must exist too.
    std::ofstream(quiet) << "#!/bin/sh\nexit 0\n";
    ::chmod(quiet.c_str(), 0755);
    EXPECT_TRUE(Thumbnailer::ffmpeg_still(path_to_utf8(movie), quiet, dir.root / "thumbs", &error).empty());
    EXPECT_EQ(error, "FFmpeg made no picture.");
    EXPECT_TRUE(Thumbnailer::ffmpeg_still(path_to_utf8(movie), dir.root / "none", dir.root / "thumbs", &error).empty());
    EXPECT_FALSE(error.empty());
}

TEST(Thumbnails, AHungFfmpegIsKilledAndTheStartFollows) {
    if (!test::have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    EXPECT_EQ(Thumbnailer::watchdog_seconds, 20.0);
    ThumbFolder dir;
    // exec puts sleep in the shell's place, so the kill reaches the sleeping process itself and
    // leaves no child behind.
    const fs::path fake = dir.fake_ffmpeg("exec sleep 60\n");
    const fs::path movie = dir.root / "forty.mov";
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i color=s=32x32:r=1:d=40 -c:v mpeg4 " + test::quoted(movie)));
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    // The last argument replaces the 20 second limit: two attempts of 0.5 s each give the 1.0 s
    // lower bound checked below.
    EXPECT_TRUE(Thumbnailer::ffmpeg_still(path_to_utf8(movie), fake, dir.root / "thumbs", &error, nullptr, nullptr, 0.5)
                    .empty());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(took, 1.0) << "each run got its whole time";
    EXPECT_LT(took, 10.0);
    const auto runs = dir.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(seek_of(runs[1]), "0.000");
}

TEST(Thumbnails, StoppingKillsTheStillAndStartsNoSecondAttempt) {
    if (!test::have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    ThumbFolder dir;
    const fs::path fake = dir.fake_ffmpeg("exec sleep 60\n");
    const fs::path movie = dir.root / "forty.mov";
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i color=s=32x32:r=1:d=40 -c:v mpeg4 " + test::quoted(movie)));
    // Held by pointer so that its destruction can be started and timed on its own.
    auto thumbs = std::make_unique<Thumbnailer>();
    thumbs->set_paths(dir.root / "thumbs", fake);
    thumbs->get(path_to_utf8(movie));
    // The log line proves that the script is running, so the reset below interrupts a still in
    // progress rather than a waiting request.
    ASSERT_TRUE(test::wait_until([&] { return dir.runs().size() == 1; }, 10));
    const auto start = std::chrono::steady_clock::now();
    thumbs.reset();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 15.0) << "closing does not wait for the 20 s watchdog";
    // Leaves a wrongly started second attempt time to write its log line.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(dir.runs().size(), 1u) << "no attempt at 0 s after the kill";
}

TEST(Thumbnails, KeptStillIsReadAgainAndVideosWaitForFfmpeg) {
    if (!test::have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    ThumbFolder dir;
    const fs::path movie = dir.root / "clip.mp4";
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i color=c=0x00ff00:s=320x180:r=5:d=2 -c:v mpeg4 " + test::quoted(movie)));
    const fs::path ffmpeg = find_on_path("ffmpeg");
    const std::string text = path_to_utf8(movie);
    {
        // The inner scope ends this Thumbnailer, so what follows can only come from the folder on
        // disk.
        Thumbnailer thumbs;
        thumbs.get(text);
        std::shared_ptr<const Thumbnail> t;
        ASSERT_TRUE(test::wait_until([&] { return (t = thumbs.get(text)) != nullptr; }, 10));
        EXPECT_TRUE(t->pixels.empty()) << "no ffmpeg known yet";
        // Learning of a program makes the earlier empty result give way to a real picture. get()
        // may return null meanwhile, so the wait below checks the pointer before the pixels.
        thumbs.set_paths(dir.root / "thumbs", ffmpeg);
        ASSERT_TRUE(test::wait_until([&] { return (t = thumbs.get(text)) && !t->pixels.empty(); }, 30));
        EXPECT_NEAR(pixel_at(t->pixels, 48, 27)[1], 255, 4);
        thumbs.set_paths(dir.root / "thumbs", ffmpeg);
        // Compares pointers, not pixels: the finished thumbnail is kept rather than made again.
        EXPECT_EQ(thumbs.get(text), t) << "the same program again changes nothing";
    }
    // The name depends on the movie's modification time, so it must be taken before the file is
    // touched below.
    const fs::path still = dir.root / "thumbs" / Thumbnailer::still_name(text);
    ASSERT_TRUE(fs::is_regular_file(still));
    // The next start: the kept still is read; a program that cannot run proves ffmpeg is not used.
    const auto again = Thumbnailer::ffmpeg_still(text, dir.root / "no-ffmpeg", dir.root / "thumbs");
    ASSERT_EQ(again.size(), Thumbnail::bytes);
    EXPECT_NEAR(pixel_at(again, 48, 27)[1], 255, 4);
    EXPECT_TRUE(dir.runs().empty());
    // A touched file is another version: a new name.
    fs::last_write_time(movie, fs::last_write_time(movie) + std::chrono::seconds(5));
    EXPECT_NE(Thumbnailer::still_name(text), still.filename().string());
}

}  // namespace
}  // namespace vh::thumbs_test
