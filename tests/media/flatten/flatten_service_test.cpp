// The flatten service's real worker on real movies made by ffmpeg; ffmpeg and ffprobe check
// the runs it makes.
#include "media/flatten/flatten_service.h"

#include "app/log.h"
#include "media/flatten/flatten_keys.h"
#include "media/flatten/flatten_render.h"
#include "media/quicktime.h"

#include "../mov_builder.h"
#include "../picture_util.h"
#include "../video_corpus.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace vh {
namespace {

using media::FlattenService;
using Clock = std::chrono::steady_clock;

// Two 4 s HAP Q movies of 640x360 at 25 fps, made once for the whole program.
struct FlattenSources {
    // Lives in the same object as the two paths, so the folder the movies are in stays with them
    // for as long as the static in flatten_sources() does.
    test::TempDir dir;
    std::filesystem::path a, b;
    bool ok = false;
    FlattenSources() {
        // Without ffmpeg, or when either movie can't be made, ok stays false and NEED_SOURCES()
        // skips the test instead of failing it.
        if (!test::have_ffmpeg()) return;
        a = dir / "a.mov";
        b = dir / "b.mov";
        ok = test::ffmpeg("-f lavfi -i testsrc2=size=640x360:rate=25 -t 4 -c:v hap -format hap_q " + test::quoted(a)) &&
             test::ffmpeg("-f lavfi -i testsrc2=size=640x360:rate=25 -t 4 -vf negate -c:v hap -format hap_q " +
                          test::quoted(b));
    }
};

// The static is built on the first call, so a run whose tests don't need the movies doesn't spend
// time encoding them. The tests share one set, so treat the files as read-only: damaging one would
// break the tests that come after.
const FlattenSources& flatten_sources() {
    static FlattenSources s;
    return s;
}

// Describes a movie as a layer from the movie's own track: size and frame times. If the file can't
// be opened or has no video track, the layer comes back with only its names set, and the caller is
// not told.
FlattenLayer layer_of(const std::filesystem::path& file, const std::string& id) {
    FlattenLayer l;
    l.id = id;
    l.file = file;
    l.file_id = file.filename().string();
    MovReader mov;
    std::string error;
    if (mov.open(file, error) && mov.video_track()) {
        const MovReader::Track& t = *mov.video_track();
        l.width = t.width;
        l.height = t.height;
        // Frame times are in seconds. The cast comes before the division, so fractions survive
        // even with whole-number times: at 25 fps a frame 37 steps after zero lands on 1.48.
        for (const MovReader::Sample& s : t.samples) l.frame_times.push_back(double(s.time) / t.timescale);
        l.play_length = 4;
    }
    return l;
}

// The base job that tests cut down. 4 s at 25 fps is 100 frames, which the service splits into 2
// blocks of 50. Layers are listed bottom first, so b lies over a at half opacity.
FlattenJob two_layer_job() {
    FlattenJob job;
    job.width = 640;
    job.height = 360;
    job.frame_rate = 25;
    job.length = 4;
    job.layers = {layer_of(flatten_sources().a, "a"), layer_of(flatten_sources().b, "b")};
    job.layers[1].opacity = 0.5;
    return job;
}

// Polls until the job is done, failed or unknown to the service. On timeout it returns the last
// status seen, which may still be queued or rendering, so callers have to check the state
// themselves. A name the service has forgotten reads as none and returns at once.
FlattenService::Status wait_settled(FlattenService& service, const std::string& name, double seconds = 240) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    FlattenService::Status s = service.status(name);
    while (Clock::now() < end && s.state != FlattenService::done && s.state != FlattenService::failed &&
           s.state != FlattenService::none) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s = service.status(name);
    }
    return s;
}

std::filesystem::path flatten_folder_in(const test::TempDir& dir) { return dir.path() / "playback" / "flatten"; }

// Runs a filter over the inputs and returns the first frame that comes out as raw bytes. Whether
// ffmpeg succeeded is not reported here. Callers find out by asserting the byte count, for example
// 640 x 360 x 3 for rgb24.
std::vector<uint8_t> ffmpeg_frame(const std::string& inputs, const std::string& filter, const std::filesystem::path& out,
                                  const char* format) {
    test::ffmpeg(inputs + " -filter_complex \"" + filter + "\" -frames:v 1 -f rawvideo -pix_fmt " + format + " " +
                 test::quoted(out));
    return test::read_bytes(out);
}

// Looks only at entries logged after mark, so a message from an earlier step or test can't satisfy
// a check or spoil one that expects a text to be absent. Take the mark with latest_log_sequence()
// before the request. Matching is by substring, which lets callers leave out the measured times.
bool log_has_since(uint64_t mark, const std::string& text) {
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    for (const LogEntry& e : entries)
        if (e.message.find(text) != std::string::npos) return true;
    return false;
}

// A macro because GTEST_SKIP returns from the function it stands in. Inside a helper it would
// leave only the helper, and the test body would carry on without its movies.
#define NEED_SOURCES()                                                                         \
    if (!flatten_sources().ok) GTEST_SKIP() << "ffmpeg could not make the HAP Q sources"

// Two layers, the top at half opacity: two blocks and a HAP Q run that ffmpeg reads and
// that matches ffmpeg's own overlay.
TEST(FlattenService, TwoLayersMatchFfmpegOverlay) {
    NEED_SOURCES();
    test::TempDir show;
    FlattenService service(flatten_folder_in(show));
    FlattenJob job = two_layer_job();
    job.title = "cue 4 (Intro) at 640x360";
    const uint64_t first = latest_log_sequence();
    FlattenService::Status s = service.request("cue1", job);
    EXPECT_EQ(s.state, FlattenService::queued);
    // 100 frames at 50 a block. The number is known from the job itself, before the worker has
    // made anything.
    EXPECT_EQ(s.blocks, 2);
    s = wait_settled(service, "cue1");
    // The log names the cue as the operator knows it, and counts what it rendered.
    EXPECT_TRUE(log_has_since(first, "Flattened cue 4 (Intro) at 640x360: 2 blocks rendered in "));
    ASSERT_EQ(s.state, FlattenService::done) << s.message;
    EXPECT_EQ(s.done, 2);
    EXPECT_TRUE(s.opaque);
    EXPECT_GT(s.size, 0);
    EXPECT_EQ(FlattenService::progress(s), 1);
    EXPECT_EQ(service.finished_runs(), std::vector<std::filesystem::path>{s.run});
    EXPECT_EQ(s.run.parent_path(), flatten_folder_in(show) / "runs");

    // -count_frames makes ffprobe decode the whole stream, so the count covers frames that can
    // really be read and not only what the header says.
    const std::string probe = test::output_of("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                              "stream=codec_tag_string,nb_read_frames,width,height -of csv=p=0 " +
                                              test::quoted(s.run));
    // ffprobe prints the fields in its own order, not the order asked for: tag, width, height,
    // then frames. HapY is the tag of HAP Q, and 100 is 4 s at 25 fps.
    EXPECT_EQ(probe, "HapY,640,360,100");
    // Set this variable to a path to keep a copy of the run for looking at, since the original
    // sits in the test's temporary folder.
    if (const char* keep = std::getenv("VH_FLATTEN_KEEP_RUN")) std::filesystem::copy_file(s.run, keep,
        std::filesystem::copy_options::overwrite_existing);

    // n counts from zero, so this is the picture at 37 / 25 = 1.48 s, inside the first block. The
    // comma is escaped because a bare one would end the filter in ffmpeg's filter syntax.
    const std::vector<uint8_t> ours = ffmpeg_frame("-i " + test::quoted(s.run), "[0:v]select=eq(n\\,37)", show / "ours.rgb", "rgb24");
    // The reference picture: b's alpha is multiplied by 0.5, the same as its layer's opacity, and
    // laid over a. Both sides start from the same HAP files, so the loss from encoding the sources
    // is common to them.
    const std::vector<uint8_t> theirs = ffmpeg_frame(
        "-i " + test::quoted(flatten_sources().a) + " -i " + test::quoted(flatten_sources().b),
        "[0:v]format=rgba[b];[1:v]format=rgba,colorchannelmixer=aa=0.5[t];[b][t]overlay=format=auto,select=eq(n\\,37)",
        show / "theirs.rgb", "rgb24");
    ASSERT_EQ(ours.size(), size_t(640 * 360 * 3));
    // Has to be an assert and not an expect: the loop below indexes both buffers by the size of
    // the first.
    ASSERT_EQ(theirs.size(), ours.size());
    double sum = 0;
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const int d = std::abs(int(ours[i]) - int(theirs[i]));
        sum += d;
        worst = std::max(worst, d);
    }
    const double mean = sum / double(ours.size());
    std::printf("frame 37 against ffmpeg's overlay: mean difference %.2f, largest %d\n", mean, worst);
    // Equality can't be asked for, because HAP is lossy and the run has been compressed once more
    // than the reference. The low mean catches a wrong opacity or a wrong frame over the whole
    // picture, while the loose limit on the largest difference leaves room for single pixels at
    // hard edges.
    EXPECT_LT(mean, 4.0);
    EXPECT_LT(worst, 100);

    // The run deleted: the blocks are all there, so the worker only joins.
    std::filesystem::remove(s.run);
    // An empty list makes the service forget its stored statuses but leaves the files alone.
    // Without this the next request for the same job could be answered from memory, and the look
    // at the disk would go untested.
    service.keep_only({});
    EXPECT_EQ(service.status("cue1").state, FlattenService::none);
    const uint64_t mark = latest_log_sequence();
    s = service.request("cue1", job);
    EXPECT_EQ(s.state, FlattenService::queued);
    // Both blocks count as done in the answer to the request itself, before the worker has joined
    // anything.
    EXPECT_EQ(s.done, 2);
    s = wait_settled(service, "cue1");
    ASSERT_EQ(s.state, FlattenService::done) << s.message;
    EXPECT_TRUE(log_has_since(mark, "Flattened cue 4 (Intro) at 640x360: all 2 blocks were already made, joined in "));
    EXPECT_TRUE(log_has_since(mark, " s; HAP Q (every frame opaque)."));
    EXPECT_FALSE(log_has_since(mark, "rendered")) << "nothing was rendered this time";

    // Everything there: done at once, without the worker.
    service.keep_only({});
    // The counter moves when the worker is given a job. If it is unchanged at the end of this
    // step, the requests were answered from the finished run on disk.
    const uint64_t counter = service.job_counter.load();
    s = service.request("cue1", job);
    EXPECT_EQ(s.state, FlattenService::done);
    EXPECT_EQ(s.done, 2);
    // ... even when a block is gone
    std::filesystem::remove(FlattenService::block_path(flatten_folder_in(show), flatten_block_key(job, 1)));
    // Forgets the status again, so that the next answer has to come from the files. The run alone
    // is enough; its blocks matter only when it has to be joined again.
    service.keep_only({});
    EXPECT_EQ(service.request("cue1", job).state, FlattenService::done);
    EXPECT_EQ(service.job_counter.load(), counter);

    // sweep keeps what known jobs use and removes the rest, counting movies only
    test::write_file(flatten_folder_in(show) / "blocks" / "stray.mov", {1, 2, 3, 4});
    test::write_file(flatten_folder_in(show) / "blocks" / "stray.json", {1});
    test::write_file(flatten_folder_in(show) / "runs" / "old.mov", {1, 2});
    // The request just above made cue1 known again after keep_only({}), and that is what protects
    // its run and remaining block here. Sweeping straight after keep_only({}) would leave no known
    // job to keep them for.
    const FlattenService::SweepResult swept = service.sweep();
    EXPECT_FALSE(swept.busy);
    EXPECT_FALSE(swept.refused);
    EXPECT_EQ(swept.blocks, 1);
    EXPECT_EQ(swept.runs, 1);
    // 4 bytes of stray.mov, 1 of stray.json and 2 of old.mov. The marker adds to the bytes
    // although it is not counted as a block.
    EXPECT_EQ(swept.bytes, 7);
    EXPECT_TRUE(std::filesystem::exists(s.run));
    EXPECT_TRUE(std::filesystem::exists(FlattenService::block_path(flatten_folder_in(show), flatten_block_key(job, 0))));
}

// A layer that leaves part of the picture uncovered gives HAP Q Alpha, transparent there.
TEST(FlattenService, UncoveredPictureIsHapAlpha) {
    NEED_SOURCES();
    test::TempDir show;
    FlattenService service(flatten_folder_in(show));
    FlattenJob job = two_layer_job();
    job.layers.resize(1);
    // At half scale the layer covers 320x180 in the middle of the 640x360 picture, so the corners
    // have nothing under them. The length of 0.2 s is 5 frames, a single short block.
    job.layers[0].scale = 0.5;
    job.length = 0.2;
    service.request("small", job);
    const FlattenService::Status s = wait_settled(service, "small");
    ASSERT_EQ(s.state, FlattenService::done) << s.message;
    EXPECT_FALSE(s.opaque);
    EXPECT_EQ(test::output_of("ffprobe -v error -show_entries stream=codec_tag_string -of csv=p=0 " + test::quoted(s.run)),
              "HapM");
    const std::vector<uint8_t> rgba = ffmpeg_frame("-i " + test::quoted(s.run), "[0:v]null", show / "f.rgba", "rgba");
    ASSERT_EQ(rgba.size(), size_t(640 * 360 * 4));
    // Bytes run R, G, B, A, so index 3 is the alpha of the top left pixel. The next check takes
    // row 180, column 320: (180 * 640 + 320) * 4 + 3 = 462083.
    EXPECT_EQ(rgba[3], 0);                                          // corner: nothing there
    EXPECT_EQ(rgba[(size_t(180) * 640 + 320) * 4 + 3], 255);        // centre: the layer
}

// A run the other renderer made of the same pictures (a package from a computer that renders
// the other way) stands in when the renderer is this computer's own pick; chosen outright, it
// does not, and the job is rendered by the renderer chosen.
TEST(FlattenService, TheOtherRenderersRunStandsInWhenTheRendererIsLeftToChoose) {
    NEED_SOURCES();
    test::TempDir show;
    FlattenService service(flatten_folder_in(show));
    FlattenJob cpu = two_layer_job();
    cpu.layers.resize(1);
    cpu.length = 0.2;
    service.request("cue", cpu);
    const FlattenService::Status made = wait_settled(service, "cue");
    ASSERT_EQ(made.state, FlattenService::done) << made.message;

    FlattenJob gpu = cpu;
    // Stands for a GPU renderer without needing one. Any call to it is recorded as a test failure,
    // so it also proves that no block was rendered through it.
    gpu.gpu = [](int32_t, int32_t, const std::vector<media::FlatGpuLayer>&, std::vector<float>&, std::string&) {
        ADD_FAILURE() << "nothing is rendered";
        return false;
    };
    // The test rests on this: with equal keys the CPU run would be found as the job's own, and
    // either_renderer would make no difference.
    ASSERT_NE(flatten_block_keys(gpu), flatten_block_keys(cpu));
    gpu.either_renderer = true;
    service.keep_only({});
    const uint64_t counter = service.job_counter.load();
    const FlattenService::Status stood_in = service.request("cue", gpu);
    EXPECT_EQ(stood_in.state, FlattenService::done);
    EXPECT_EQ(stood_in.run, made.run);
    EXPECT_EQ(stood_in.done, stood_in.blocks);
    EXPECT_EQ(service.job_counter.load(), counter) << "the worker never saw it";

    gpu.either_renderer = false;
    // The order matters. The worker is paused before the job is queued, and the job is dropped by
    // keep_only({}) before the pause ends. Otherwise the worker could go on to call the gpu
    // function, which fails the test.
    service.paused.store(true);
    service.keep_only({});
    EXPECT_EQ(service.request("cue", gpu).state, FlattenService::queued);
    service.keep_only({});
    service.paused.store(false);
}

// Blocks that come into the folder while the worker waits (a Save As copying the show's
// flattened pictures in, while it is held paused) are not rendered again, nor is the run joined
// again when it came too.
TEST(FlattenService, PicturesCopiedInWhileItWaitsAreNotRenderedAgain) {
    NEED_SOURCES();
    test::TempDir made, copied;
    FlattenJob job = two_layer_job();
    job.layers.resize(1);
    job.frame_rate = 5;
    job.length = 2.4;  // two blocks of ten frames and two
    {
        // A service of its own in an inner scope, so it is destroyed before its folder is copied
        // further down.
        FlattenService first(flatten_folder_in(made));
        first.request("cue", job);
        ASSERT_EQ(wait_settled(first, "cue").state, FlattenService::done);
    }
    FlattenService service(flatten_folder_in(copied));
    // Paused before the request, or the worker might render the first block before the copied
    // files arrive.
    service.paused.store(true);
    ASSERT_EQ(service.request("cue", job).state, FlattenService::queued);
    const auto end = Clock::now() + std::chrono::seconds(60);
    auto waiting = [&] {
        const FlattenService::Status st = service.status("cue");
        // Rendering with current still 0 means that the worker has taken the job and is held
        // before its first block. Copying earlier would test a different case, where the files are
        // there before the worker looks.
        return st.state == FlattenService::rendering && st.current == 0;
    };
    while (Clock::now() < end && !waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(waiting()) << "it waits before the first block";
    std::filesystem::copy(flatten_folder_in(made), flatten_folder_in(copied),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    const uint64_t mark = latest_log_sequence();
    service.paused.store(false);
    const FlattenService::Status s = wait_settled(service, "cue");
    ASSERT_EQ(s.state, FlattenService::done) << s.message;
    EXPECT_EQ(s.done, 2);
    // This job has no title, so the log falls back on the name it was requested under.
    EXPECT_TRUE(log_has_since(mark, "Flattened cue: all 2 blocks were already made, joined in ")) << "nothing rendered";
}

TEST(FlattenService, RequestsWithoutFolderAndRepeats) {
    NEED_SOURCES();
    test::TempDir show;
    // No folder, as for a show that has not been saved. The request is then refused in its own
    // answer, with a message meant for the operator.
    FlattenService service({});
    FlattenJob job = two_layer_job();
    job.length = 0.4;
    FlattenService::Status s = service.request("c", job);
    EXPECT_EQ(s.state, FlattenService::failed);
    EXPECT_EQ(s.message, "Save the show first: flattened cues are kept in its folder.");
    // Paused before the folder is set and the job requested, so the worker can't get past the hold
    // that the checks below look at.
    service.paused.store(true);
    service.set_folder(flatten_folder_in(show));
    // Setting a folder drops the earlier failure. Were it kept, the same job could go on being
    // answered with it although there is now somewhere to write.
    EXPECT_EQ(service.status("c").state, FlattenService::none);
    s = service.request("c", job);
    EXPECT_EQ(s.state, FlattenService::queued);
    // the same job again is not queued again: the answer is the stored status
    const FlattenService::Status again = service.request("c", job);
    EXPECT_TRUE(again.state == FlattenService::queued || again.state == FlattenService::rendering);
    // paused: the worker holds before the first block
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until && service.status("c").state != FlattenService::rendering)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Time for a worker that ignored the pause to show some progress. The zero fraction below
    // would mean little if it were read the moment the state changed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    s = service.status("c");
    EXPECT_EQ(s.state, FlattenService::rendering);
    EXPECT_EQ(s.current, 0);
    EXPECT_EQ(s.fraction, 0);
    // sweep while a job is worked on removes nothing
    EXPECT_TRUE(service.sweep().busy);
    service.paused.store(false);
    s = wait_settled(service, "c");
    EXPECT_EQ(s.state, FlattenService::done) << s.message;
    EXPECT_GE(service.job_counter.load(), 2u);
}

TEST(FlattenService, NewerRequestCancelsTheWorkersJob) {
    NEED_SOURCES();
    test::TempDir show;
    FlattenService service(flatten_folder_in(show));
    FlattenJob job = two_layer_job();
    service.request("c", job);
    // wait until the worker is inside the first block
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end && service.status("c").fraction <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    job.length = 0.2;
    FlattenService::Status s = service.request("c", job);
    // 0.2 s at 25 fps is 5 frames, so one block where the replaced job had two. This tells the new
    // job's status from the old one's.
    EXPECT_EQ(s.blocks, 1);
    s = wait_settled(service, "c");
    ASSERT_EQ(s.state, FlattenService::done) << s.message;
    EXPECT_EQ(s.blocks, 1);
    // the cancelled block left no movie and no marker
    for (const auto& e : std::filesystem::directory_iterator(flatten_folder_in(show) / "blocks"))
        EXPECT_TRUE(e.path().extension() == ".mov" || e.path().extension() == ".json") << e.path();
    // Exactly the new block's movie and its marker. A part file from the cancelled block would
    // raise the count as well as fail the extension check above.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(flatten_folder_in(show) / "blocks"),
                            std::filesystem::directory_iterator()), 2);
}

// Needs no ffmpeg, because the source is missing on purpose; so it also runs where the other tests
// are skipped.
TEST(FlattenService, FailedJobStaysFailedUntilItChanges) {
    test::TempDir show;
    FlattenService service(flatten_folder_in(show));
    FlattenJob job;
    job.width = 64;
    job.height = 36;
    job.length = 0.2;
    FlattenLayer l;
    l.file = show / "missing.mov";
    l.file_id = "missing";
    l.width = 64;
    l.height = 36;
    job.layers = {l};
    const uint64_t mark = latest_log_sequence();
    service.request("bad", job);
    FlattenService::Status s = wait_settled(service, "bad");
    ASSERT_EQ(s.state, FlattenService::failed);
    EXPECT_FALSE(s.message.empty());
    EXPECT_TRUE(log_has_since(mark, "Flattening bad failed: "));
    EXPECT_TRUE(log_has_since(mark, ". Its layers play live."));
    const uint64_t counter = service.job_counter.load();
    // Asking again for an unchanged job returns the stored failure. The pause that follows gives
    // the worker time to pick the job up if it had been queued after all, which the counter would
    // show.
    EXPECT_EQ(service.request("bad", job).state, FlattenService::failed);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(service.job_counter.load(), counter);
    // An empty status has zero blocks and must still give 0, not a division by zero. Likewise,
    // done gives 1 below whatever the block counts say.
    EXPECT_EQ(FlattenService::progress(FlattenService::Status{}), 0);
    FlattenService::Status d;
    d.state = FlattenService::done;
    EXPECT_EQ(FlattenService::progress(d), 1);
    d = {};
    d.blocks = 4;
    d.done = 1;
    d.current = 1;
    d.fraction = 0.5;
    // One finished block plus half of the current one, out of four: (1 + 0.5) / 4 = 0.375.
    EXPECT_DOUBLE_EQ(FlattenService::progress(d), 0.375);
}

// A block movie damaged behind its marker (a power cut before the data reached the disk): the
// join fails, the marker goes, and the next request renders the block again.
TEST(FlattenService, DamagedBlockIsRenderedAgain) {
    NEED_SOURCES();
    test::TempDir show;
    const std::filesystem::path folder = flatten_folder_in(show);
    FlattenService service(folder);
    FlattenJob job = two_layer_job();
    job.length = 0.4;
    service.request("c", job);
    FlattenService::Status s = wait_settled(service, "c");
    ASSERT_EQ(s.state, FlattenService::done) << s.message;
    const ContentHash key = flatten_block_key(job, 0);
    // Cuts the movie to 100 bytes and leaves its marker, so the block still looks finished. The
    // run goes too, since a finished run would answer the request without its blocks being read.
    std::filesystem::resize_file(FlattenService::block_path(folder, key), 100);
    std::filesystem::remove(s.run);
    service.keep_only({});
    s = service.request("c", job);
    // The request goes by the marker and counts the block as made. The damage shows only when the
    // worker reads the movie to join it.
    EXPECT_EQ(s.done, 1);
    s = wait_settled(service, "c");
    ASSERT_EQ(s.state, FlattenService::failed);
    bool opaque = false;
    // With the marker gone the block counts as missing. If it stayed, each new request would try
    // the same join and fail again.
    EXPECT_FALSE(read_block_marker(folder, key, opaque));
    s = service.request("c", job);
    // Unlike a job whose source is missing, this one is queued again without any change to it and
    // without keep_only.
    EXPECT_EQ(s.state, FlattenService::queued);
    s = wait_settled(service, "c");
    EXPECT_EQ(s.state, FlattenService::done) << s.message;
    EXPECT_TRUE(read_block_marker(folder, key, opaque));
}

// The sweep never works through a link: a show unpacked from elsewhere could aim it anywhere.
TEST(FlattenService, SweepRefusesLinkedFolders) {
    test::TempDir show;
    test::TempDir elsewhere;
    test::write_file(elsewhere / "precious.mov", {1});
    std::filesystem::create_directories(show / "playback");
    // First case: the flatten folder is itself a link, so everything below it lies elsewhere and
    // nothing may be removed.
    std::filesystem::create_directory_symlink(elsewhere.path(), show / "playback" / "flatten");
    {
        FlattenService service(flatten_folder_in(show));
        const FlattenService::SweepResult r = service.sweep();
        EXPECT_TRUE(r.refused);
        EXPECT_EQ(r.blocks + r.runs, 0);
    }
    // Removes the link and not the folder it points to, so precious.mov is still there for the
    // second case.
    std::filesystem::remove(show / "playback" / "flatten");
    std::filesystem::create_directories(flatten_folder_in(show));
    // Second case: only blocks is a link. The sweep reports it as refused but still cleans the
    // real runs folder, where stray.mov is counted and link.mov is not.
    std::filesystem::create_directory_symlink(elsewhere.path(), flatten_folder_in(show) / "blocks");
    std::filesystem::create_directories(flatten_folder_in(show) / "runs");
    std::filesystem::create_symlink(elsewhere / "precious.mov", flatten_folder_in(show) / "runs" / "link.mov");
    test::write_file(flatten_folder_in(show) / "runs" / "stray.mov", {1, 2});
    {
        FlattenService service(flatten_folder_in(show));
        const FlattenService::SweepResult r = service.sweep();
        EXPECT_TRUE(r.refused);
        EXPECT_EQ(r.runs, 1);
    }
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "precious.mov"));
    EXPECT_FALSE(std::filesystem::exists(flatten_folder_in(show) / "runs" / "stray.mov"));
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

using media::FlattenService;

// Parent and child both build the job here, so they agree on its block keys, and the parent can go
// on with what a killed child left. Frame times are written out to match the 100 frames at 25 fps
// of the source. 6 s at 5 fps is 30 frames, which makes three full blocks with no short one at the
// end.
FlattenJob crash_job(const std::filesystem::path& source) {
    FlattenJob job;
    job.width = 160;
    job.height = 96;
    job.frame_rate = 5;  // 10 frames a block
    job.length = 6;      // 3 blocks
    FlattenLayer l;
    l.file = source;
    l.file_id = "crash-source";
    l.width = 640;
    l.height = 360;
    for (int i = 0; i < 100; ++i) l.frame_times.push_back(i / 25.0);
    job.layers = {l};
    return job;
}

// A complete block or run: it opens and every frame can be read.
bool movie_complete(const std::filesystem::path& movie, size_t frames) {
    MovReader r;
    std::string error;
    if (!r.open(movie, error) || !r.video_track()) return false;
    std::vector<uint8_t> bytes;
    for (const MovReader::Sample& s : r.video_track()->samples)
        if (!r.read_sample(s, bytes) || bytes.empty()) return false;
    // Passing 0 for frames accepts any number of them.
    return frames == 0 || r.video_track()->samples.size() == frames;
}

// The child's side: renders and joins the same job again and again until it is killed.
TEST(FlattenCrashChild, RendersUntilKilled) {
    const char* folder = std::getenv("VH_FLATTEN_CRASH_FOLDER");
    const char* source = std::getenv("VH_FLATTEN_CRASH_SOURCE");
    // In an ordinary run of the program these variables are not set and the test skips. Without
    // that, its endless loop would hang the whole run.
    if (!folder || !source) GTEST_SKIP() << "run by FlattenService.SurvivesKillAtAnyMoment";
    FlattenService service(folder);
    const FlattenJob job = crash_job(source);
    for (;;) {
        service.request("crash", job);
        wait_settled(service, "crash", 60);
        // Clear the way for another round: markers before their movies, as a sweep would.
        for (const ContentHash& key : flatten_block_keys(job)) forget_block(folder, key);
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(folder) / "runs", ec);
        // The movies go after their markers, so a kill between the two steps leaves at worst a
        // movie without a marker. The other order could leave a marker without its movie, which is
        // exactly what the parent checks for. The error code keeps a file that is already gone
        // from throwing.
        for (const ContentHash& key : flatten_block_keys(job)) std::filesystem::remove(FlattenService::block_path(folder, key), ec);
        service.keep_only({});
    }
}

TEST(FlattenService, SurvivesKillAtAnyMoment) {
    NEED_SOURCES();
    test::TempDir show;
    const std::filesystem::path folder = flatten_folder_in(show);
    // Seeded from the process id, so the moments of the kills differ from one run to the next.
    std::srand(unsigned(::getpid()));
    for (int round = 0; round < 8; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child starts the test program afresh, because after a fork only the calling thread
        // exists in it. The variables are set here, on the child's side, so the parent's
        // environment is unchanged. If exec fails, the exit code 127 is caught by the check after
        // waitpid.
        if (child == 0) {
            ::setenv("VH_FLATTEN_CRASH_FOLDER", folder.c_str(), 1);
            ::setenv("VH_FLATTEN_CRASH_SOURCE", flatten_sources().a.c_str(), 1);
            ::execl("/proc/self/exe", "test_media_flatten", "--gtest_filter=FlattenCrashChild.RendersUntilKilled",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Between 300 and 1799 ms, so that kills can land in rendering, joining or clearing up.
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + std::rand() % 1500));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
        // A kill may come before the folders exist. With an error code the iterator is then simply
        // empty and the round has nothing to check.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder / "blocks", ec)) {
            if (e.path().extension() != ".json") continue;
            const std::filesystem::path movie = std::filesystem::path(e.path()).replace_extension(".mov");
            // The rule under test: a marker appears only once its movie is whole. Each block of
            // this job has 10 frames, so one count fits all three.
            EXPECT_TRUE(movie_complete(movie, 10)) << "round " << round << ": a marker without its complete movie";
        }
        for (const auto& e : std::filesystem::directory_iterator(folder / "runs", ec)) {
            if (e.path().extension() == ".mov") {
                // A run has no marker to vouch for it, so any .mov here must already hold all 30
                // frames. Files with other extensions may be left half written.
                EXPECT_TRUE(movie_complete(e.path(), 30)) << e.path();
            }
        }
    }
    // Whatever the kills left, the job finishes, rendering what is missing.
    FlattenService service(folder);
    service.request("crash", crash_job(flatten_sources().a));
    const FlattenService::Status s = wait_settled(service, "crash");
    ASSERT_EQ(s.state, FlattenService::done) << s.message;
    EXPECT_TRUE(movie_complete(s.run, 30));
    // The sweep takes the part files a kill left behind.
    service.sweep();
    for (const auto& e : std::filesystem::directory_iterator(folder / "blocks"))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
}

}  // namespace
}  // namespace vh
