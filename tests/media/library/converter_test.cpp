// The converter against fake ffmpeg programs (shell scripts in the test's folder) and against
// Debian's real ffmpeg with sources it makes at test time.
#include "app/folders.h"
#include "media/decoder_factory.h"
#include "media/library/media_services.h"
#include "tests/app/process_group_util.h"
#include "tests/media/library/library_test_util.h"
#include "tests/media/video_corpus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <sstream>
#include <thread>

namespace vh::media {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stream is a temporary, so the file is written and closed at the end of its statement, before
// the mode is set and before a test runs it. Linux refuses to execute a file that is still open
// for writing. The body needs no interpreter line of its own.
fs::path write_script(const fs::path& folder, const std::string& name, const std::string& body) {
    const fs::path path = folder / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
}

// Waits until the converter has an answer about its program, good or bad. The limit of 40 leaves
// room for a hung program, which the converter itself stops after 10 s. A timeout fails the test
// but still returns the status, whose looked is then false.
FfmpegStatus probed(Converter& converter) {
    EXPECT_TRUE(test::wait_until([&] { return converter.ffmpeg_status().looked; }, 40));
    return converter.ffmpeg_status();
}

// Polls take_finished() until the job with this id turns up. Other jobs in the same batch are
// passed over and not kept, so a test that needs the results of two jobs can't call this for one
// after the other once both may have ended. On a timeout the expectation fails and a default
// ConvertJob comes back.
ConvertJob finished(Converter& converter, std::uint64_t id, double seconds = 120) {
    ConvertJob out;
    EXPECT_TRUE(test::wait_until(
        [&] {
            for (ConvertJob& job : converter.take_finished())
                if (job.id == id) {
                    out = job;
                    return true;
                }
            return false;
        },
        seconds));
    return out;
}

// A fake ffmpeg that passes the check; a description of a source makes it do `describe`.
std::string fake_ffmpeg_body(const std::string& describe) {
    // The script joins its arguments into one string and takes the first pattern that fits. The
    // encoder list and the version are answered at once; everything else, a conversion included,
    // falls to the last branch. The text in describe is pasted in as shell code, so it must be a
    // command that can stand before ";;".
    return "case \"$*\" in\n"
           "  *-encoders*) echo ' V....D hap                  Vidvox Hap encoder' ;;\n"
           "  *-version*) echo 'ffmpeg version 9.9-fake Copyright'; echo 'configuration: --enable-gpl' ;;\n"
           "  *) " + describe + " ;;\n"
           "esac\n";
}

// What a fake ffmpeg writes when it starts a helper of its own (which holds the output pipe,
// as ffmpeg's own threads or a wrapper script's children would): "its-pid helper-pid".
std::string start_a_helper(const fs::path& pids, int seconds = 300) {
    // The shell starts one sleep in the background, writes its own pid and that child's, then
    // becomes the second sleep through exec. Exec keeps the pid, so the first number in the file
    // stays right for the process the converter started. The child inherits standard output and so
    // keeps the pipe open.
    const std::string sleep = "sleep " + std::to_string(seconds);
    return sleep + " & echo $$ $! >'" + pids.string() + "'; exec " + sleep;
}

// The fake's two processes, once it has written them; kills the helper at the end of a test
// that failed, so that a converter waiting on it does not hold the test for minutes.
struct FakeProcesses {
    fs::path file;
    // Both stay at -1 until read() succeeds. The checks for a helper above 0 matter, since kill()
    // with -1 signals every process the user may signal.
    pid_t leader = -1, helper = -1;
    // Each poll parses the file afresh. A missing, empty or half-written file leaves helper at 0
    // or below, so the wait goes on until both pids are there.
    bool read() {
        return test::wait_until([&] {
            std::istringstream(test::text_of(file)) >> leader >> helper;
            return helper > 0;
        });
    }
    ~FakeProcesses() {
        // The pid may have been given to another process after the helper ended, so it is
        // signalled only while it still belongs to the group that the fake leads.
        if (helper > 0 && test::process_entry(helper).group == leader) ::kill(helper, SIGKILL);
    }
};

TEST(FfmpegOutput, ProbeLinesAsTable) {
    // Each row is a piece of ffmpeg's text and what must be read from it. A duration, size or rate
    // that the text does not give is expected as 0, and a missing codec as an empty string.
    struct Case {
        const char* text;
        double duration;
        int width, height;
        double fps;
        bool video, audio, alpha;
        const char* codec;
    };
    // In the first row 00:01:02.50 gives 62.5 s, and the codec keeps its profile, "h264 (High)",
    // but loses the tag in the next brackets. That tag, 0x31637661, also has digits on both sides
    // of an x and must not be taken for the size. Alpha follows from the pixel format: argb, rgba,
    // yuva444p12le, gbrap and ya8 have it, yuv420p does not. A rate given only as tbr does not
    // count as fps.
    const Case cases[] = {
        {"  Duration: 00:01:02.50, start: 0.000000, bitrate: 1 kb/s\n"
         "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 1918x1078 [SAR 1:1 "
         "DAR 959:539], 25 fps, 25 tbr\n"
         "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo\n",
         62.5, 1918, 1078, 25, true, true, false, "h264 (High)"},
        {"Duration: 01:00:00\nStream #0:0: Video: qtrle (rle  / 0x20656C72), argb, 64x48, 29.97 fps\n", 3600, 64,
         48, 29.97, true, false, true, "qtrle"},
        {"Stream #0:0: Video: png, rgba(pc), 640x360, 30 fps\n", 0, 640, 360, 30, true, false, true, "png"},
        {"Stream #0:0: Video: prores (4444) (ap4h / 0x68347061), yuva444p12le, 1920x1080, 24 fps\n", 0, 1920, 1080,
         24, true, false, true, "prores (4444)"},
        {"Stream #0:0: Video: ffv1, gbrap, 100x100, 5 fps\n", 0, 100, 100, 5, true, false, true, "ffv1"},
        {"Stream #0:0: Video: rawvideo, ya8, 32x32, 1 fps\n", 0, 32, 32, 1, true, false, true, "rawvideo"},
        {"Stream #0:0: Video: rawvideo (I420 / 0x30323449), yuv420p, 320x240 [SAR 1:1 DAR 4:3], 29.97 tbr\n", 0, 320,
         240, 0, true, false, false, "rawvideo"},
        // A cover picture is no video; the audio still counts.
        {"  Duration: 00:00:02.04, start: 0.025057, bitrate: 130 kb/s\n"
         "  Stream #0:0: Audio: mp3, 44100 Hz, mono, fltp, 128 kb/s\n"
         "  Stream #0:1: Video: png, rgb24(pc), 64x64, 90k tbr, 90k tbn (attached pic)\n",
         2.04, 0, 0, 0, false, true, false, ""},
        // Only the first video stream is read; "Duration: N/A" gives 0.
        {"Duration: N/A\nStream #0:0: Video: h264 (High), yuv420p, 66x38, 25 fps\n"
         "Stream #0:1: Video: png, rgba, 99x99, 1 fps\n",
         0, 66, 38, 25, true, false, false, "h264 (High)"},
        // Sizes of one digit or six digits are no size; no ", " leaves the codec whole.
        {"Stream #0:0: Video: h264, yuv420p, 1x1, 123456x22, 25 fps\n", 0, 0, 0, 25, true, false, false, "h264"},
        {"Stream #0:0: Video: mpeg4\n", 0, 0, 0, 0, true, false, false, "mpeg4"},
        {"no streams at all", 0, 0, 0, 0, false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FfmpegProbe p = parse_ffmpeg_probe(c.text);
        EXPECT_DOUBLE_EQ(p.duration, c.duration);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_DOUBLE_EQ(p.fps, c.fps);
        EXPECT_EQ(p.has_video, c.video);
        EXPECT_EQ(p.has_audio, c.audio);
        EXPECT_EQ(p.has_alpha, c.alpha);
        EXPECT_EQ(p.codec, c.codec);
    }
}

// These parsers work on single lines or small texts, so the rows concentrate on near misses: a
// wrong key, a leading space, trailing letters, a name that only begins with the right one.
TEST(FfmpegOutput, ProgressVersionAndEncoderLines) {
    struct Case {
        const char* line;
        bool ok;
        double seconds;
    };
    // Both out_time_us and out_time_ms count microseconds, so out_time_ms=2000000 is 2 s and not
    // 2000. A negative time is accepted but reported as 0, while N/A, an empty value or "12x" is
    // refused.
    const Case cases[] = {
        {"out_time_us=1500000", true, 1.5},  {"out_time_ms=2000000", true, 2.0}, {"out_time_us=N/A", false, 0},
        {"out_time_us=", false, 0},          {"out_time_us=12x", false, 0},      {"out_time=00:00:01.50", false, 0},
        {"progress=continue", false, 0},     {"out_time_us=-40000", true, 0},    {" out_time_us=1", false, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value that no row expects, so a parser that returned true without setting
        // the time would be noticed. After a refusal the value is not checked.
        double seconds = -1;
        EXPECT_EQ(parse_ffmpeg_progress(c.line, seconds), c.ok) << c.line;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.line;
        }
    }
    EXPECT_EQ(parse_ffmpeg_version("ffmpeg version 5.1.9-0+deb12u1 Copyright (c)"), "5.1.9-0+deb12u1");
    // Two spaces after "version" leave the first line without a version, and the search goes on to
    // the next line.
    EXPECT_EQ(parse_ffmpeg_version("ffmpeg version  x\nffmpeg version n7"), "n7");
    EXPECT_EQ(parse_ffmpeg_version("nothing"), "");
    EXPECT_TRUE(has_hap_encoder("Encoders:\n V..... = Video\n ------\n V....D hap                  Vidvox Hap\n"));
    EXPECT_TRUE(has_hap_encoder("V hap\n"));  // the first line counts too
    // Three near misses: the legend line, a longer name that starts with hap, and an entry marked
    // A where a video encoder has V.
    EXPECT_FALSE(has_hap_encoder(" V..... = Video\n V....D hapq   x\n A....D hap x\n"));
    EXPECT_FALSE(has_hap_encoder(" V....D hap"));  // needs a space after the name
    EXPECT_EQ(trim_line(" \t/usr/bin/ffmpeg \t\r\n"), "/usr/bin/ffmpeg");
    // Five lines with a limit of 4 drop the oldest, "a", and the result has no newline at its end.
    EXPECT_EQ(last_lines({"a", "b", "c", "d", "e"}, 4), "b\nc\nd\ne");
    EXPECT_EQ(last_lines({"a"}, 4), "a");
    // A value outside the enumeration must still give a printable name.
    EXPECT_EQ(hap_kind_name(static_cast<HapKind>(7)), "?");
}

// Sources that are no movie, told apart by their size and first bytes, then by what ffmpeg says
// of them (as Debian's ffmpeg describes each).
TEST(FfmpegOutput, SourcesThatAreNoMovieSayWhichTheyAre) {
    // The tests hand over size, first bytes and text themselves, so this path only supplies what
    // the messages need: the extension .mov, and the prefix that has to be cut from ffmpeg's own
    // error line.
    const fs::path source = "/shows/Tour/media/clip.mov";
    // The length is given because the text begins with zero bytes, at which a plain C string would
    // end. The literal is split after \x20 because the f of "ftyp" is a hexadecimal digit and
    // would be read as part of the escape.
    const std::string mp4_head("\0\0\0\x20" "ftypisom", 12);
    struct ByContent {
        std::uint64_t size;
        std::string head;
        const char* reason;
    };
    // An empty reason means that size and first bytes settle nothing and the description has to
    // decide, as for "hello". In the BM row the first four bytes, read as a big-endian length, are
    // 0x424D1000, about 1.11 billion; the "mdat" after them is what marks a movie.
    const ByContent by_content[] = {
        {0, "", "The file is empty (0 bytes), so there is no movie in it."},
        {9000, std::string("\x89PNG\r\n\x1a\n\0\0", 10),
         "It is a PNG picture with a movie's name (.mov): rename it to end in .png to use it as a still picture."},
        {9000, "\xFF\xD8\xFF\xE0", "It is a JPEG picture with a movie's name (.mov): rename it to end in .jpg to use it "
                                   "as a still picture."},
        {9000, mp4_head, ""},
        // A movie whose first atom (its data, 1.1 GB) is as long as "BM" reads: a movie all the same.
        {9000, std::string("BM\x10\x00" "mdat", 8), ""},
        {9000, "hello", ""},
    };
    for (const ByContent& c : by_content)
        EXPECT_EQ(unplayable_by_content(c.size, c.head, source), c.reason) << c.head;

    struct ByDescription {
        std::string head;
        std::string text;
        const char* reason;
    };
    // Here the same text can give different reasons. "moov atom not found" means a movie cut short
    // only when the first bytes are those of a movie; otherwise ffmpeg's last error is quoted
    // without the path. A description with sound but no video, with a picture format, or with
    // neither sound nor video has a message of its own, and a real video stream gives no reason.
    const ByDescription by_description[] = {
        {mp4_head,
         "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5600] moov atom not found\n/shows/Tour/media/clip.mov: Invalid data found when "
         "processing input\n",
         "It ends before its movie's index, so it was cut short (a copy or download that did not finish): copy it "
         "again from where it came from."},
        // The same words for a text file: it does not begin as a movie does.
        {"hello this is text\n",
         "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5600] Format mov,mp4,m4a,3gp,3g2,mj2 detected only with low score of 1, "
         "misdetection possible!\n[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5600] moov atom not found\n/shows/Tour/media/clip.mov: "
         "Invalid data found when processing input\n",
         "It is not a movie FFmpeg can read. FFmpeg says: Invalid data found when processing input."},
        {"RIFF",
         "Input #0, wav, from 'clip.mov':\n  Duration: 00:00:01.00, bitrate: 706 kb/s\n  Stream #0:0: Audio: "
         "pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, mono, s16, 705 kb/s\nAt least one output file must be "
         "specified\n",
         "FFmpeg found no video in the file: it holds only sound."},
        {"RIFF",
         "Input #0, webp_pipe, from 'clip.mov':\n  Duration: N/A\n  Stream #0:0: Video: webp, none, 25 fps\n",
         "It is a still picture (FFmpeg reads it as webp_pipe), not a movie: still pictures play from PNG, JPEG, BMP "
         "and TGA files."},
        {"\x1a" "E\xdf\xa3", "Input #0, matroska,webm, from 'clip.mov':\n  Stream #0:0: Subtitle: ass\n",
         "FFmpeg found no video in the file."},
        {mp4_head,
         "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'clip.mov':\n  Duration: 00:00:02.00\n  Stream #0:0[0x1](und): "
         "Video: h264 (High) (avc1 / 0x31637661), yuv420p, 320x240, 25 fps\n",
         ""},
    };
    for (const ByDescription& c : by_description)
        EXPECT_EQ(unplayable_by_description(c.head, c.text, source), c.reason) << c.text;
}

TEST(FfmpegOutput, ArgumentsAndNames) {
    // The arguments go over as a list, so the spaces in both paths need no quoting. The name ends
    // in .part, from which ffmpeg could not tell the container, hence the explicit "-f mov".
    const auto args = ffmpeg_arguments("/m/a b.mp4", "/c/a b-hapq.mov.part", HapKind::hap_q, true, 0, 0);
    const std::vector<std::string> expected = {
        "-hide_banner", "-nostdin", "-y", "-i", "/m/a b.mp4", "-map", "0:v:0", "-map", "0:a", "-vf",
        "pad=ceil(iw/4)*4:ceil(ih/4)*4:(ow-iw)/2:(oh-ih)/2", "-c:v", "hap", "-format", "hap_q", "-chunks", "4",
        "-c:a", "pcm_s24le", "-f", "mov", "-progress", "pipe:1", "-nostats", "/c/a b-hapq.mov.part"};
    EXPECT_EQ(args, expected);
    EXPECT_EQ(args.size(), 25u);
    // Without sound the pairs "-map 0:a" and "-c:a pcm_s24le" are gone, which takes the count from
    // 25 to 21 and puts the filter at index 8 and the format at 12.
    const auto alpha = ffmpeg_arguments("/s.mov", "/o.part", HapKind::hap_alpha, false, 640, 360);
    ASSERT_EQ(alpha.size(), 21u);
    // Order matters in this chain: the picture is scaled first and then padded to multiples of 4,
    // with a margin that is fully transparent so that no black edge shows around a picture with
    // alpha.
    EXPECT_EQ(alpha[8], "scale=640:360:flags=lanczos,pad=ceil(iw/4)*4:ceil(ih/4)*4:(ow-iw)/2:(oh-ih)/2:color=black@0,"
                        "format=rgba");
    EXPECT_EQ(alpha[12], "hap_alpha");
    EXPECT_EQ(converted_file_name("/m/clip.mp4", HapKind::hap_q, 0, 0), "clip-hapq.mov");
    EXPECT_EQ(converted_file_name("/m/clip.mp4", HapKind::hap_alpha, 1920, 1080), "clip-hapalpha-1920x1080.mov");
    // Only the last extension is replaced, so "clip.x" survives, and a width without a height adds
    // no size to the name.
    EXPECT_EQ(converted_file_name("/m/clip.x.mp4", HapKind::hap, 1920, 0), "clip.x-hap.mov");
}

TEST(ConverterProbe, FakeProgramsGiveTheirMessages) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string body;
        std::string message;
    };
    // The first program answers the version but lists no hap, the second ends with an error code,
    // the third prints noise. od turns 20000 bytes into about 80000 characters, more than the 64
    // KiB a Linux pipe holds by default, so the converter must read while the program runs or both
    // would wait for each other.
    const Case cases[] = {
        {"no-hap", "case \"$*\" in *-encoders*) echo ' V....D h264  H.264';; *) echo 'ffmpeg version 6';; esac\n",
         "This FFmpeg has no HAP encoder (it needs Snappy). Most full builds have it."},
        {"failing", "exit 3\n", (dir.path() / "failing").string() + " did not run as FFmpeg."},
        {"noise", "head -c 20000 /dev/urandom | od -An -c\n",
         "This FFmpeg has no HAP encoder (it needs Snappy). Most full builds have it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path program = write_script(dir.path(), c.name, c.body);
        // The spaces and the Windows line end must be trimmed from the path. The file is written
        // before the converter is made, because the check starts without any further call.
        test::put_text(dir.path() / "ffmpeg-path.txt", "  " + program.string() + " \r\n");
        Converter converter(dir.path());
        const FfmpegStatus status = probed(converter);
        EXPECT_FALSE(status.found);
        // chosen says only that the path came from the choice file; it stays true when the program
        // there turns out to be useless.
        EXPECT_TRUE(status.chosen);
        EXPECT_EQ(status.path, program);
        EXPECT_EQ(status.message, c.message);
    }
}

TEST(ConverterProbe, MissingChosenProgramAndTheChoiceFile) {
    test::TempDir dir;
    // Only the first line of the file counts, so the text on the second must not be taken for a
    // path.
    test::put_text(dir.path() / "ffmpeg-path.txt", " \t \nsecond line\n");
    {
        Converter converter(dir.path());
        const FfmpegStatus status = probed(converter);
        EXPECT_FALSE(status.chosen);  // a blank first line is no choice
        converter.set_ffmpeg_path(dir.path() / "no-such-ffmpeg");
        // Setting a path drops the old answer at once. Without that, the wait that follows would
        // return the status of the previous program.
        EXPECT_FALSE(converter.ffmpeg_status().looked);
        const FfmpegStatus missing = probed(converter);
        EXPECT_FALSE(missing.found);
        EXPECT_TRUE(missing.chosen);
        // rfind() with position 0 can match only at the start, so this asks whether the message
        // begins with the text; more may follow it.
        EXPECT_EQ(missing.message.rfind((dir.path() / "no-such-ffmpeg").string() + " did not run as FFmpeg.", 0), 0u)
            << missing.message;
        converter.set_ffmpeg_path({});
    }
    // Clearing the choice leaves an empty line in the file, which reads back as no choice, like
    // the blank line at the start of this test.
    EXPECT_EQ(test::text_of(dir.path() / "ffmpeg-path.txt"), "\n");
}

TEST(ConverterProbe, HungProgramIsStoppedAfterTenSeconds) {
    test::AdoptOrphans adopt;
    test::TempDir dir;
    // It started a helper that holds its output open: the stop must take both, or the
    // probe would wait on the helper's output.
    FakeProcesses fake{dir.path() / "pids"};
    // The helper sleeps for 30 s here, not the usual 300: less than the 40 that probed() allows,
    // so a stop that misses it shows up as a late answer and not as a long hang.
    const fs::path program = write_script(dir.path(), "hung", start_a_helper(fake.file, 30) + "\n");
    test::put_text(dir.path() / "ffmpeg-path.txt", program.string() + "\n");
    const auto start = std::chrono::steady_clock::now();
    Converter converter(dir.path());
    const FfmpegStatus status = probed(converter);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(status.message, "FFmpeg did not answer: " + program.string() +
                                  " was stopped after 10 s without printing its version.");
    // The lower bound shows that the program was given its 10 s. The upper one lies below the
    // helper's 30 s, so a check that waited for the helper to close the pipe fails here.
    EXPECT_GE(took, 9.5);
    EXPECT_LT(took, 20);
    ASSERT_TRUE(fake.read());
    EXPECT_TRUE(test::group_empties(fake.leader));
}

TEST(ConverterProbe, StopEndsAHungProbeAtOnce) {
    test::TempDir dir;
    // With exec the sleep takes the shell's place, so there is a single process to stop.
    const fs::path program = write_script(dir.path(), "hung", "exec sleep 60\n");
    test::put_text(dir.path() / "ffmpeg-path.txt", program.string() + "\n");
    auto converter = std::make_unique<Converter>(dir.path());
    // Gives the check time to start the script, so that the destructor meets a running program.
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    converter.reset();
    // Well before the probe's own 10 s watchdog would end the hung run.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

TEST(ConverterQueue, CancelAndTakeFinishedFollowTheirRules) {
    test::TempDir dir;
    // The description hangs, so the first job stays with the worker until it is cancelled.
    const fs::path program = write_script(dir.path(), "ffmpeg", fake_ffmpeg_body("exec sleep 60"));
    test::put_text(dir.path() / "ffmpeg-path.txt", program.string() + "\n");
    test::put_text(dir.path() / "clip.mp4", "not really a movie");
    Converter converter(dir.path());
    ASSERT_TRUE(probed(converter).found);
    EXPECT_EQ(converter.ffmpeg_status().version, "9.9-fake");
    // Read from "--enable-gpl" in the configuration line that the fake prints with its version.
    EXPECT_TRUE(converter.ffmpeg_status().gpl);
    const auto first = converter.enqueue(dir.path() / "clip.mp4", dir.path() / "out", "k1", false, 0, 0);
    const auto second = converter.enqueue(dir.path() / "clip.mp4", dir.path() / "out", "k2", false, 0, 0);
    EXPECT_EQ(second, first + 1);
    // The list keeps the order of the queue, so the front is the first job. Once it is being
    // probed it holds the worker for up to 60 s, and the second one is certain to be still waiting
    // when it is cancelled.
    ASSERT_TRUE(test::wait_until([&] { return converter.jobs().front().state == ConvertState::probing; }));
    converter.cancel(second);  // queued: cancelled at once, never runs
    converter.cancel(999);     // unknown: nothing
    const auto start = std::chrono::steady_clock::now();
    converter.cancel(first);  // its description run is killed
    const ConvertJob a = finished(converter, first, 30);
    // Well under the 60 s of the script, so the job can't have ended by waiting for it.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
    EXPECT_EQ(a.state, ConvertState::cancelled);
    EXPECT_EQ(a.message, "Cancelled.");
    EXPECT_EQ(a.key, "k1");
    // The second job is gone as well: it was finished from the moment of its cancel, and
    // finished() took it along while looking for the first.
    EXPECT_TRUE(converter.jobs().empty());
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "clip-hapq.mov.part"));
}

TEST(ConverterQueue, StopDuringADescriptionReturnsAtOnce) {
    test::TempDir dir;
    const fs::path program = write_script(dir.path(), "ffmpeg", fake_ffmpeg_body("exec sleep 60"));
    test::put_text(dir.path() / "ffmpeg-path.txt", program.string() + "\n");
    test::put_text(dir.path() / "clip.mp4", "x");
    auto converter = std::make_unique<Converter>(dir.path());
    ASSERT_TRUE(probed(*converter).found);
    converter->enqueue(dir.path() / "clip.mp4", dir.path() / "out", "", false, 0, 0);
    ASSERT_TRUE(test::wait_until([&] { return converter->jobs().front().state == ConvertState::probing; }));
    // The state does not tell whether the script has reached its sleep yet; the pause gives it
    // time to.
    std::this_thread::sleep_for(200ms);
    const auto start = std::chrono::steady_clock::now();
    converter.reset();
    // Far below the hung program's 60 s, with room for a loaded machine.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
}

// Cancelling a job, or closing, while ffmpeg runs with a helper of its own: no process of
// the run is left (its group, which it leads, empties), and the job ends as it should.
TEST(ConverterQueue, CancelAndStopEndEveryProcessFfmpegStarted) {
    // Which of the converter's runs of ffmpeg starts the helper: the check of the program, the
    // description of the source, or the conversion itself.
    enum class Moment { probe, description, conversion };
    struct Case {
        const char* name;
        Moment moment;
        bool cancel;  // else the converter is destroyed, as at the program's close
    };
    // Cancelling needs a job's id, and there is no job during the check of ffmpeg, so that moment
    // is paired only with closing.
    const Case cases[] = {
        {"closing during the check of ffmpeg", Moment::probe, false},
        {"cancelling the description", Moment::description, true},
        {"closing during the description", Moment::description, false},
        {"cancelling the conversion", Moment::conversion, true},
        {"closing during the conversion", Moment::conversion, false},
    };
    test::AdoptOrphans adopt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        FakeProcesses fake{dir.path() / "pids"};
        const std::string helper = start_a_helper(fake.file);
        // A plausible movie, 10 s long with one video stream, so that the job gets past its
        // description and on to the conversion.
        const std::string description =
            "echo '  Duration: 00:00:10.00, start: 0.000000'; "
            "echo '  Stream #0:0: Video: h264 (High), yuv420p, 64x48, 25 fps'";
        std::string body;
        // For the check, every run starts the helper. Otherwise the pattern for .part must come
        // before the last one: a conversion is known by its output name, and whatever is left is a
        // description. The run that is not under test either answers or exits with 1.
        if (c.moment == Moment::probe)
            body = helper + "\n";
        else
            body = "case \"$*\" in\n"
                   "  *-encoders*) echo ' V....D hap                  Vidvox Hap encoder' ;;\n"
                   "  *-version*) echo 'ffmpeg version 9.9-fake Copyright' ;;\n"
                   "  *.part*) " + std::string(c.moment == Moment::conversion ? helper : "exit 1") + " ;;\n"
                   "  *) " + (c.moment == Moment::description ? helper : description) + " ;;\n"
                   "esac\n";
        const fs::path program = write_script(dir.path(), "ffmpeg", body);
        test::put_text(dir.path() / "ffmpeg-path.txt", program.string() + "\n");
        test::put_text(dir.path() / "clip.mp4", "not really a movie");
        auto converter = std::make_unique<Converter>(dir.path());
        std::uint64_t id = 0;
        // While the check hangs no program has been found, so no job is queued; id stays 0 and is
        // not used, as that row does not cancel.
        if (c.moment != Moment::probe) {
            ASSERT_TRUE(probed(*converter).found);
            id = converter->enqueue(dir.path() / "clip.mp4", dir.path() / "out", "k", false, 0, 0);
        }
        // The pids in the file prove that the run in question has begun and that both of its
        // processes exist.
        ASSERT_TRUE(fake.read());
        EXPECT_EQ(::getpgid(fake.helper), fake.leader) << "ffmpeg leads a group of its own, with its helper";
        // The script can write its pids before the job's state reads converting, so the state is
        // waited for separately.
        if (c.moment == Moment::conversion) {
            ASSERT_TRUE(test::wait_until([&] {
                const auto jobs = converter->jobs();
                return !jobs.empty() && jobs.front().state == ConvertState::converting;
            }));
        }
        if (c.cancel) {
            converter->cancel(id);
            const ConvertJob job = finished(*converter, id, 60);
            EXPECT_EQ(job.state, ConvertState::cancelled);
            if (job.state != ConvertState::cancelled) ::kill(fake.helper, SIGKILL);  // fail, not hang
            EXPECT_FALSE(fs::exists(dir.path() / "out" / "clip-hapq.mov.part"));
        } else {
            // Closing waits for the worker, which a helper left holding ffmpeg's output would
            // hold: the helper is killed after a minute, so that the test fails, not hangs.
            auto closed = std::async(std::launch::async, [&converter] { converter.reset(); });
            if (closed.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
                ADD_FAILURE() << "closing waited for what ffmpeg started";
                ::kill(fake.helper, SIGKILL);
            }
            // Waits for the destructor to end, which has to happen before the folder and the
            // pointer it uses go out of scope. It would block for good if the helper still held
            // the pipe, which is why the kill comes first.
            closed.get();
        }
        EXPECT_TRUE(test::group_empties(fake.leader)) << "left: " << test::group_members(fake.leader).size();
        // An empty group alone would not show a helper that had moved to another group, so its pid
        // is looked up as well; -1 stands for no such process.
        EXPECT_EQ(test::process_entry(fake.helper).pid, -1) << "the helper is gone";
    }
}

TEST(ConverterQueue, FailuresBeforeFfmpegRuns) {
    test::TempDir dir;
    test::put_text(dir.path() / "ffmpeg-path.txt", (dir.path() / "missing").string() + "\n");
    Converter converter(dir.path());
    const FfmpegStatus status = probed(converter);
    // The source is never created either. The job must still report the missing program, with the
    // same words as the status.
    const auto id = converter.enqueue(dir.path() / "clip.mp4", dir.path() / "out", "", false, 0, 0);
    const ConvertJob job = finished(converter, id);
    EXPECT_EQ(job.state, ConvertState::failed);
    EXPECT_EQ(job.message, status.message);
}

// Real conversions with Debian's ffmpeg.
class RealConversion : public ::testing::Test {
protected:
    // An empty choice file makes the converter look for ffmpeg by itself. When the test is skipped
    // converter stays null, which does no harm because GoogleTest does not run the body after a
    // skip in SetUp.
    void SetUp() override {
        if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        test::put_text(dir.path() / "ffmpeg-path.txt", "");
        converter = std::make_unique<Converter>(dir.path());
        // ffmpeg runs at a low priority: on a machine busy with other work a check can take
        // longer than its 10 s, which is the machine's matter, not this test's.
        for (int tries = 1; tries < 4 && !probed(*converter).found &&
                            converter->ffmpeg_status().message.find("did not answer") != std::string::npos;
             ++tries)
            converter->set_ffmpeg_path({});
        // The loop repeats only after "did not answer"; any other failure leaves it at once. With
        // tries going from 1 to 3 it can ask for three more checks, and this wait is then for the
        // fourth.
        ASSERT_TRUE(probed(*converter).found) << converter->ffmpeg_status().message;
    }
    // Queues one source and waits for it to end, for up to 120 s. The key is the same for each
    // call, and 0 for width and height keeps the source's size apart from the padding.
    ConvertJob convert(const fs::path& source, bool plain_hap = false, int width = 0, int height = 0) {
        return finished(*converter, converter->enqueue(source, out, "key", plain_hap, width, height));
    }
    // Asks ffprobe rather than the converter, so the result is judged independently. The values
    // come bare and comma-separated, in ffprobe's own field order and not in the order they are
    // asked for.
    std::string ffprobe(const fs::path& file, const std::string& stream, const std::string& entries) {
        return test::output_of("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entries +
                               " -of csv=p=0 " + test::quoted(file));
    }
    // The order of these members matters: out is built from dir, and converter, declared last, is
    // destroyed first, so its worker has ended before the folder goes.
    test::TempDir dir;
    fs::path out = dir.path() / "copies";
    std::unique_ptr<Converter> converter;
};

TEST_F(RealConversion, H264WithSoundBecomesHapQWithPcm) {
    const fs::path source = dir.path() / "clip.mp4";
    // Neither 66 nor 38 is a multiple of 4, so the copy must be padded: 66 / 4 rounds up to 17,
    // giving 68, and 38 / 4 rounds up to 10, giving 40.
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i testsrc2=size=66x38:rate=25:duration=1 -f lavfi -i "
                             "sine=frequency=440:duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " +
                             test::quoted(source)));
    const ConvertJob job = convert(source);
    ASSERT_EQ(job.state, ConvertState::done) << job.message;
    EXPECT_EQ(job.kind, HapKind::hap_q);
    EXPECT_EQ(job.output_file, out / "clip-hapq.mov");
    EXPECT_DOUBLE_EQ(job.progress, 1);
    EXPECT_EQ(job.codec.rfind("h264", 0), 0u) << job.codec;
    EXPECT_NEAR(job.duration, 1.0, 0.1);
    EXPECT_EQ(ffprobe(job.output_file, "v:0", "codec_name,codec_tag_string,width,height"), "hap,HapY,68,40");
    EXPECT_EQ(ffprobe(job.output_file, "a:0", "codec_name"), "pcm_s24le");
    VideoInfo info;
    std::string error;
    // The copy must also be accepted by the media code's own reader, with the padded size and the
    // sound.
    ASSERT_TRUE(probe_video_file(job.output_file.string(), info, error)) << error;
    EXPECT_TRUE(info.playable);
    EXPECT_EQ(info.codec, "HAP Q");
    EXPECT_EQ(info.width, 68);
    EXPECT_EQ(info.height, 40);
    EXPECT_TRUE(info.has_sound);

    // A second job for the same source takes the first one's file.
    const ConvertJob again = convert(source);
    EXPECT_EQ(again.state, ConvertState::done);
    EXPECT_TRUE(again.reused);
    EXPECT_EQ(again.output_file, job.output_file);
}

TEST_F(RealConversion, KindsAndSizes) {
    const fs::path alpha = dir.path() / "alpha.mov";
    const fs::path plain = dir.path() / "plain.mp4";
    const fs::path odd = dir.path() / "odd.mp4";
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=10:duration=0.5,format=rgba -c:v png " +
                             test::quoted(alpha)));
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=10:duration=0.5 -c:v libx264 -pix_fmt yuv420p " +
                             test::quoted(plain)));
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i testsrc2=size=1918x1078:rate=10:duration=0.2 -c:v libx264 -pix_fmt "
                             "yuv420p " + test::quoted(odd)));
    // Plain HAP is asked for, but the source has alpha, and keeping it wins: the kind is
    // hap_alpha. The same request for a source without alpha gives hap.
    const ConvertJob a = convert(alpha, true);
    ASSERT_EQ(a.state, ConvertState::done) << a.message;
    EXPECT_EQ(a.kind, HapKind::hap_alpha);
    EXPECT_EQ(ffprobe(a.output_file, "v:0", "codec_tag_string"), "Hap5");
    const ConvertJob p = convert(plain, true);
    ASSERT_EQ(p.state, ConvertState::done) << p.message;
    EXPECT_EQ(p.kind, HapKind::hap);
    EXPECT_EQ(ffprobe(p.output_file, "v:0", "codec_tag_string"), "Hap1");
    const ConvertJob padded = convert(odd);
    ASSERT_EQ(padded.state, ConvertState::done) << padded.message;
    // 1918 / 4 = 479.5 rounds up to 480 and 1078 / 4 = 269.5 to 270, which makes 1920 by 1080.
    EXPECT_EQ(ffprobe(padded.output_file, "v:0", "width,height"), "1920,1080");
    const ConvertJob scaled = convert(odd, false, 1280, 720);
    ASSERT_EQ(scaled.state, ConvertState::done) << scaled.message;
    // The size is part of the name, so this copy does not collide with the padded one just made
    // from the same source. 1280 and 720 are multiples of 4 already and get no margin.
    EXPECT_EQ(scaled.output_file.filename(), "odd-hapq-1280x720.mov");
    EXPECT_EQ(ffprobe(scaled.output_file, "v:0", "width,height"), "1280,720");
}

TEST_F(RealConversion, CoverArtRawStreamAndNumberedNames) {
    const fs::path song = dir.path() / "song.mp3";
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i sine=duration=1 -f lavfi -i color=red:size=64x64:duration=1 -map 0 -map 1 "
                             "-frames:v 1 -c:v png -disposition:v attached_pic -id3v2_version 3 " +
                             test::quoted(song)));
    // The picture is a video stream to ffmpeg, but one marked as attached, so the job must end as
    // if the file held only sound.
    const ConvertJob s = convert(song);
    EXPECT_EQ(s.state, ConvertState::failed);
    EXPECT_EQ(s.message, "FFmpeg found no video in the file: it holds only sound.");
    EXPECT_TRUE(s.unplayable);

    // A raw stream has no duration: progress stays 0 until the job is done.
    const fs::path raw = dir.path() / "clip.h264";
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v libx264 -f h264 " +
                             test::quoted(raw)));
    fs::create_directories(out);
    const auto id = converter->enqueue(raw, out, "", false, 0, 0);
    bool moved = false;
    ConvertJob done;
    ASSERT_TRUE(test::wait_until([&] {
        // The running jobs are looked at before the finished ones are taken. Final states are left
        // out because a job that is done has progress 1, which would count as movement.
        for (const ConvertJob& job : converter->jobs())
            if (job.id == id && !is_final(job.state) && job.progress != 0) moved = true;
        for (ConvertJob& job : converter->take_finished())
            if (job.id == id) {
                done = job;
                return true;
            }
        return false;
    }));
    EXPECT_FALSE(moved);
    ASSERT_EQ(done.state, ConvertState::done) << done.message;
    EXPECT_DOUBLE_EQ(done.progress, 1);

    // An earlier file of the first name that does not fit is kept; the new one is numbered.
    const fs::path clip = dir.path() / "clip.mp4";
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -c:v libx264 " + test::quoted(clip)));
    // The raw stream clip.h264 was converted to this very name. Its copy is overwritten with text,
    // so that the name is taken by a file that can't serve as a copy of clip.mp4.
    test::put_text(out / "clip-hapq.mov", "an older file");
    const ConvertJob numbered = convert(clip);
    ASSERT_EQ(numbered.state, ConvertState::done) << numbered.message;
    EXPECT_EQ(numbered.output_file, out / "clip-hapq 2.mov");
    EXPECT_EQ(test::text_of(out / "clip-hapq.mov"), "an older file");
}

TEST_F(RealConversion, CancelWhileConvertingLeavesNothing) {
    const fs::path source = dir.path() / "long.mp4";
    // Twenty seconds of 1280x720 make the conversion long enough to be caught in the middle.
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 -c:v libx264 -preset "
                             "ultrafast " + test::quoted(source)));
    const auto id = converter->enqueue(source, out, "", false, 0, 0);
    // Progress above 0 shows that ffmpeg is really at work on the output, so the cancel has a
    // running process and a partial file to deal with.
    ASSERT_TRUE(test::wait_until([&] {
        for (const ConvertJob& job : converter->jobs())
            if (job.id == id) return job.state == ConvertState::converting && job.progress > 0;
        return false;
    }));
    converter->cancel(id);
    const ConvertJob job = finished(*converter, id);
    EXPECT_EQ(job.state, ConvertState::cancelled);
    // Both names are checked: the one a complete copy would have, and the .part name that ffmpeg
    // writes to.
    EXPECT_FALSE(fs::exists(out / "long-hapq.mov"));
    EXPECT_FALSE(fs::exists(out / "long-hapq.mov.part"));
}

}  // namespace
}  // namespace vh::media
