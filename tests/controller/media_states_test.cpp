// The media states of video layers against the real fingerprint index and the real converter,
// on small clips ffmpeg makes at test time: a HAP movie and a still play at once, a clip that
// is not HAP is read, queued, converted and then plays its copy; two layers share one job; a
// vanished source plays its copy; failures and cancellations stay until retried; a missing
// FFmpeg is said; the first save moves the copies into the show, also across file systems.
#include "controller_rig.h"

#include "app/folders.h"
#include "app/log.h"
#include "media/library/media_services.h"
#include "show/cue_edits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>

namespace vh::test {
namespace media_states_test {

namespace fs = std::filesystem;

bool make_clip(const fs::path& path, const std::string& size = "64x36", const std::string& codec = "libx264") {
    const std::string command = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=" + size +
                                ":rate=10:duration=0.5 -c:v " + codec + " -pix_fmt yuv420p '" + path.string() +
                                "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool make_hap(const fs::path& path) {
    return std::system(("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=64x32:rate=10:duration=0.5 -c:v hap "
                        "-format hap_q '" + path.string() + "' >/dev/null 2>&1")
                           .c_str()) == 0;
}

bool make_still(const fs::path& path) {
    return std::system(("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=32x32 -frames:v 1 '" + path.string() +
                        "' >/dev/null 2>&1")
                           .c_str()) == 0;
}

std::string log_after(std::uint64_t mark) {
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    std::string out;
    for (const LogEntry& e : entries) out += "[" + e.category + "] " + e.message + "\n";
    return out;
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The controller of a rig, driven frame by frame with a media clock that moves 0.3 s a frame.
struct MediaRig {
    ControllerRig rig;
    ShowController& c;
    double t = 0;
    std::string cue;

    // With a settings folder of its own (another file system), the rig's controller is made
    // again on it.
    explicit MediaRig(const fs::path& settings = {}) : c(controller_on(settings)) {
        c.media_clock = [this] { return t; };
        cue = rig.add_cue("1");
    }
    ShowController& controller_on(const fs::path& settings) {
        if (!settings.empty()) {
            rig.controller = std::make_unique<ShowController>(rig.held.engine, *rig.host, *rig.audio, settings);
            rig.controller->on_post = [this](const EngineCommand& command) { rig.posted.push_back(command); };
        }
        return rig.c();
    }
    void frame() {
        t += 0.3;
        c.update();
    }
    template <class F>
    bool frames_until(F done, double seconds = 90) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // GO of the cue, stood by first, with the engine's frames that start it.
    void go(const std::string& cue_id) {
        c.stand_by(cue_id);
        frame();
        c.go();
        rig.held.step();
        rig.held.step();
        frame();
        frame();
    }
    // Puts the file on cue 1 as a new video; its layer id.
    std::string add(const fs::path& file) {
        c.media_cue_id = cue;
        c.media_layer_id.clear();
        c.use_video_file(file);
        return c.history.show().main_list().cues.front().videos.back().id;
    }
    const Video& video(const std::string& id) const {
        for (const Video& v : c.history.show().main_list().cues.front().videos)
            if (v.id == id) return v;
        throw std::runtime_error("no layer " + id);
    }
    const Video& video_in(const std::string& cue_id, const std::string& id) const {
        for (const Cue& listed : c.history.show().main_list().cues)
            if (listed.id == cue_id)
                for (const Video& v : listed.videos)
                    if (v.id == id) return v;
        throw std::runtime_error("no layer " + id);
    }
    const MediaState* state(const std::string& id) const {
        auto it = c.media_states.find(id);
        return it == c.media_states.end() ? nullptr : &it->second;
    }
    MediaStatus status(const std::string& id) const {
        const MediaState* s = state(id);
        return s ? s->status : static_cast<MediaStatus>(99);
    }
};

// A show saved into "Show" by the rig's controller, its cue holding media/loop.mov (made by
// `make`) recorded as HAP; an empty id when that failed.
struct SavedHapShow {
    fs::path folder;
    fs::path movie;
    std::string id;
};
SavedHapShow save_hap_show(MediaRig& maker, const std::function<bool(const fs::path&)>& make) {
    SavedHapShow saved;
    saved.folder = maker.rig.save_into("Show");
    saved.movie = saved.folder / "media" / "loop.mov";
    fs::create_directories(saved.movie.parent_path());
    if (!make(saved.movie)) {
        ADD_FAILURE() << "the HAP movie could not be made";
        return saved;
    }
    const std::string id = maker.add(saved.movie);
    if (maker.video(id).codec.rfind("HAP", 0) != 0) {
        ADD_FAILURE() << "not recorded as HAP: " << maker.video(id).codec;
        return saved;
    }
    if (!maker.c.save_to(saved.folder, false)) {
        ADD_FAILURE() << "not saved";
        return saved;
    }
    saved.id = id;
    return saved;
}

// Whether the converter found a usable ffmpeg; on a machine so busy that its check timed out
// the conversion tests say so and stop.
bool ffmpeg_usable(MediaRig& m) {
    m.frames_until([&] { return m.c.converter->ffmpeg_status().looked; }, 60);
    return m.c.converter->ffmpeg_status().found;
}

#define NEED_FFMPEG(m) \
    if (!ffmpeg_usable(m)) GTEST_SKIP() << "ffmpeg not usable: " << (m).c.converter->ffmpeg_status().message

TEST(MediaStates, AClipIsReadQueuedConvertedAndPlaysItsCopyBesideHapStillsAndMissingFiles) {
    MediaRig m;
    NEED_FFMPEG(m);
    const fs::path clip = m.rig.root / "clip.mp4";
    const fs::path hap = m.rig.root / "hap.mov";
    const fs::path still = m.rig.root / "card.png";
    ASSERT_TRUE(make_clip(clip) && make_hap(hap) && make_still(still)) << "ffmpeg could not make the clips";
    const std::uint64_t mark = Log::get().latest_sequence();

    // A HAP movie and a still are ready from their own files before their fingerprints.
    const std::string hap_id = m.add(hap);
    const std::string still_id = m.add(still);
    ASSERT_TRUE(m.frames_until([&] { return m.state(hap_id) && m.state(still_id); }));
    ASSERT_EQ(m.status(hap_id), MediaStatus::ready);
    EXPECT_EQ(m.state(hap_id)->play_path, hap);
    EXPECT_FALSE(m.state(hap_id)->from_copy);
    EXPECT_EQ(m.c.playable_path(m.video(hap_id)), hap);
    ASSERT_EQ(m.status(still_id), MediaStatus::ready);
    EXPECT_EQ(m.c.playable_path(m.video(still_id)), still);

    // Two layers of one clip share one key and one conversion; neither plays meanwhile.
    const std::string a = m.add(clip);
    const std::string b = m.add(clip);
    const std::string codec = m.video(a).codec;
    EXPECT_FALSE(codec.empty());
    EXPECT_TRUE(m.c.playable_path(m.video(a)).empty());
    bool shared = false;
    ASSERT_TRUE(m.frames_until([&] {
        if (!m.c.copy_jobs.empty()) {
            EXPECT_EQ(m.c.copy_jobs.size(), 1u);
            const MediaState* sa = m.state(a);
            const MediaState* sb = m.state(b);
            if (sa && sb && (sa->status == MediaStatus::copy_queued || sa->status == MediaStatus::making_copy)) {
                EXPECT_EQ(sa->copy_key, sb->copy_key);
                EXPECT_TRUE(m.c.playable_path(m.video(a)).empty());
                shared = true;
            }
        }
        return m.status(a) == MediaStatus::ready && m.status(b) == MediaStatus::ready;
    })) << "status " << media_state_name(m.status(a)) << ": " << (m.state(a) ? m.state(a)->message : "");
    EXPECT_TRUE(shared) << "the two layers were never seen waiting for one job";

    const MediaState sa = *m.state(a);
    EXPECT_TRUE(sa.from_copy);
    EXPECT_FALSE(sa.interim);
    EXPECT_EQ(sa.copy_key, sa.fingerprint + ":hapq");
    EXPECT_EQ(sa.codec.rfind("HAP", 0), 0u) << sa.codec;
    EXPECT_EQ(sa.play_path.parent_path(), m.rig.settings / "media-cache" / sa.fingerprint);
    EXPECT_EQ(m.c.playable_path(m.video(a)), sa.play_path);
    EXPECT_EQ(m.c.playable_path(m.video(b)), sa.play_path);
    EXPECT_EQ(m.video(a).fingerprint, sa.fingerprint) << "learned into the show";
    EXPECT_EQ(m.c.copy_list.size(), 1u);
    const std::string log = log_after(mark);
    EXPECT_EQ(count_of(log, "[Media] Making a HAP Q playback copy of clip.mp4 (" + codec + ")."), 1) << log;
    EXPECT_EQ(count_of(log, "[Media] clip.mp4: playback copy ready (HAP"), 1) << log;
    EXPECT_NE(log.find("). It plays from the next GO of its cue."), std::string::npos) << log;

    // A GO on its way to the engine (not yet in the status the controller holds) counts as a cue
    // that runs: the copy it would open is not thrown away.
    const std::uint64_t before_go = Log::get().latest_sequence();
    m.c.go_cue(m.cue);
    m.c.remake_playback_copy(m.video(a));
    EXPECT_NE(log_after(before_go).find("A copy is not thrown away while cues run; stop them first."), std::string::npos);
    EXPECT_TRUE(fs::exists(sa.play_path));
    m.rig.held.step();  // the GO lands; then nothing runs again
    m.c.stop_all();
    m.rig.held.step();
    m.frame();
    ASSERT_FALSE(m.c.start_in_flight());
    ASSERT_TRUE(m.c.status.playback.running.empty());

    // A file that is not there, with no copy to stand in, is missing; an empty file text has
    // no file.
    m.c.history.apply("Add", [&](Show& show) {
        Video gone;
        gone.id = "gone";
        gone.file = (m.rig.root / "nowhere.mp4").string();
        gone.codec = "H.264";
        Video empty;
        empty.id = "empty";
        show.ensure_main_list().cues.front().videos.push_back(gone);
        show.ensure_main_list().cues.front().videos.push_back(empty);
    });
    ASSERT_TRUE(m.frames_until([&] { return m.state("gone") && m.state("empty"); }));
    EXPECT_EQ(m.status("gone"), MediaStatus::missing);
    EXPECT_EQ(m.status("empty"), MediaStatus::no_file);
    EXPECT_TRUE(m.c.playable_path(m.video("empty")).empty());

    // The source goes: the copy found by its fingerprint plays on (seen within the 2 s of an
    // unchanged show).
    fs::remove(clip);
    m.t += 2;
    ASSERT_TRUE(m.frames_until([&] { return m.state(a)->source_missing; }, 10));
    ASSERT_EQ(m.status(a), MediaStatus::ready);
    EXPECT_EQ(m.c.playable_path(m.video(a)), sa.play_path);
    // ... and a copy is not thrown away when it could not be made again.
    const std::uint64_t before_remake = Log::get().latest_sequence();
    m.c.remake_playback_copy(m.video(a));
    EXPECT_NE(log_after(before_remake).find("Its source is not found, so its copy is kept"), std::string::npos);
    EXPECT_TRUE(fs::exists(sa.play_path));
}

TEST(MediaStates, LearningAFingerprintLeavesASavedShowSavedAndAnUnsavedOneUnsaved) {
    MediaRig m;
    const fs::path folder = m.rig.save_into("show");
    const fs::path clip = folder / "clip.mp4";
    ASSERT_TRUE(make_clip(clip));
    // Made by hand, as a show file written elsewhere would hold it: no fingerprint yet.
    m.c.history.apply("Add", [&](Show& show) {
        Video v;
        v.id = "v";
        v.file = "clip.mp4";
        v.codec = "H.264";
        show.ensure_main_list().cues.front().videos.push_back(v);
    });
    ASSERT_TRUE(m.c.save_to(folder, false));
    ASSERT_FALSE(m.c.is_unsaved());
    ASSERT_TRUE(m.frames_until([&] { return !m.video("v").fingerprint.empty(); }));
    EXPECT_FALSE(m.c.is_unsaved()) << "learning a fingerprint is no change of the show";

    m.c.history.apply_to_all([](Show& show) {  // every undo step too, some without the layer
        for (Cue& cue : show.ensure_main_list().cues)
            for (Video& v : cue.videos) v.fingerprint.clear();
    });
    m.c.history.apply("Rename", [](Show& show) { show.ensure_main_list().cues.front().name = "Renamed"; });
    ASSERT_TRUE(m.c.is_unsaved());
    ASSERT_TRUE(m.frames_until([&] { return !m.video("v").fingerprint.empty(); }));
    EXPECT_TRUE(m.c.is_unsaved()) << "an unsaved show stays unsaved";
    EXPECT_EQ(m.c.history.undo_label(), "Rename") << "no undo step for what was learned";
}

TEST(MediaStates, FailuresAndCancellationsStayUntilRetriedAndAMissingFfmpegIsSaid) {
    MediaRig m;
    NEED_FFMPEG(m);
    // Not a movie at all: the fingerprint reads, the conversion fails.
    const fs::path bad = m.rig.root / "bad.mp4";
    std::ofstream(bad) << std::string(4096, 'x');
    const std::string bad_id = m.add(bad);
    ASSERT_TRUE(m.frames_until([&] { return m.status(bad_id) == MediaStatus::copy_failed; }))
        << media_state_name(m.status(bad_id));
    const std::string message = m.state(bad_id)->message;
    EXPECT_FALSE(message.empty());
    for (int i = 0; i < 10; ++i) m.frame();
    EXPECT_EQ(m.status(bad_id), MediaStatus::copy_failed) << "not queued again";
    EXPECT_TRUE(m.c.copy_jobs.empty());
    const Cue cue = m.c.history.show().main_list().cues.front();
    const std::uint64_t before_retry = Log::get().latest_sequence();
    m.c.retry_playback_copy(cue, m.video(bad_id));
    ASSERT_TRUE(m.frames_until([&] { return count_of(log_after(before_retry), "playback copy of bad.mp4") == 1; }))
        << "Try again queues it again";
    ASSERT_TRUE(m.frames_until([&] { return m.status(bad_id) == MediaStatus::copy_failed; }));

    // A cancelled copy says so, stays, and is queued again on retry.
    const fs::path clip = m.rig.root / "clip.mp4";
    ASSERT_TRUE(make_clip(clip, "320x180"));
    const std::string id = m.add(clip);
    ASSERT_TRUE(m.frames_until([&] { return !m.c.copy_jobs.empty(); }));
    m.c.cancel_playback_copy(m.video(id));
    ASSERT_TRUE(m.frames_until([&] { return m.status(id) != MediaStatus::copy_queued &&
                                            m.status(id) != MediaStatus::making_copy; }));
    if (m.status(id) == MediaStatus::copy_failed) {  // the conversion may have ended first
        EXPECT_EQ(m.state(id)->message, "Making its copy was cancelled.");
        for (int i = 0; i < 10; ++i) m.frame();
        EXPECT_EQ(m.status(id), MediaStatus::copy_failed);
        const std::uint64_t before = Log::get().latest_sequence();
        m.c.retry_playback_copy(cue, m.video(id));
        ASSERT_TRUE(m.frames_until([&] { return count_of(log_after(before), "playback copy of clip.mp4") == 1; }));
        ASSERT_TRUE(m.frames_until([&] { return m.status(id) == MediaStatus::ready; }));
    } else {
        EXPECT_EQ(m.status(id), MediaStatus::ready);
    }

    // FFmpeg looked for and not found: a clip without a copy waits for it, with the reason.
    m.c.converter->set_ffmpeg_path(m.rig.root / "no-ffmpeg-here");
    ASSERT_TRUE(m.frames_until([&] { return m.c.converter->ffmpeg_status().looked; }));
    const fs::path other = m.rig.root / "other.mp4";
    ASSERT_TRUE(make_clip(other, "32x16"));
    const std::string other_id = m.add(other);
    ASSERT_TRUE(m.frames_until([&] { return m.status(other_id) == MediaStatus::needs_ffmpeg; }))
        << media_state_name(m.status(other_id));
    EXPECT_EQ(m.state(other_id)->message, m.c.converter->ffmpeg_status().message);
    EXPECT_FALSE(m.state(other_id)->message.empty());
}

// A folder on another file system than the rig's (tmpfs against the disk), removed at the end.
struct OtherDrive {
    fs::path folder;
    OtherDrive() {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        folder = base / ("vh_media_states_" + std::to_string(::getpid()) + "_" + std::to_string(std::rand()));
        fs::create_directories(folder / "settings");
    }
    ~OtherDrive() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    bool other_device(const fs::path& than) const {
        struct stat a {}, b {};
        return ::stat(folder.c_str(), &a) == 0 && ::stat(than.c_str(), &b) == 0 && a.st_dev != b.st_dev;
    }
};

// Runs until the clip on cue 1 plays from a copy; its layer id.
std::string converted(MediaRig& m, const fs::path& clip) {
    const std::string id = m.add(clip);
    EXPECT_TRUE(m.frames_until([&] { return m.status(id) == MediaStatus::ready; })) << media_state_name(m.status(id));
    return id;
}

TEST(MediaCopiesMove, TheFirstSaveMovesTheCopiesIntoTheShow) {
    MediaRig m;
    NEED_FFMPEG(m);
    const fs::path clip = m.rig.root / "clip.mp4";
    ASSERT_TRUE(make_clip(clip));
    const std::string id = converted(m, clip);
    const std::string fingerprint = m.state(id)->fingerprint;
    const fs::path old_folder = m.rig.settings / "media-cache" / fingerprint;
    ASSERT_TRUE(fs::is_directory(old_folder));

    const std::uint64_t mark = Log::get().latest_sequence();
    const fs::path show = m.rig.save_into("show");
    ASSERT_TRUE(m.frames_until([&] { return m.state(id)->play_path.parent_path() == show / "playback" / fingerprint; }, 10));
    const std::string log = log_after(mark);
    EXPECT_NE(log.find("[Media] Playback copies for this show: " + path_to_utf8(show / "playback") +
                       " (1 there, 1 moved in from before it was saved)."),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(old_folder));
    ASSERT_EQ(m.status(id), MediaStatus::ready);
    EXPECT_EQ(m.state(id)->play_path.parent_path(), show / "playback" / fingerprint);
    EXPECT_TRUE(fs::exists(show / "playback" / "README.txt"));
    EXPECT_EQ(m.c.copy_folder, show / "playback");
    EXPECT_EQ(count_of(log, "Making a"), 0) << "nothing is made again: " << log;
}

TEST(MediaCopiesMove, AcrossFileSystemsTheFolderIsCopiedAndAFailedCopyLeavesTheOldOne) {
    OtherDrive drive;
    MediaRig m(drive.folder / "settings");
    NEED_FFMPEG(m);
    if (!drive.other_device(m.rig.root)) GTEST_SKIP() << "no second file system here";
    const fs::path clip = m.rig.root / "clip.mp4";
    const fs::path other = m.rig.root / "other.mp4";
    ASSERT_TRUE(make_clip(clip) && make_clip(other, "32x32"));
    const std::string id = converted(m, clip);
    const std::string other_id = converted(m, other);
    const std::string fingerprint = m.state(id)->fingerprint;
    const std::string other_fingerprint = m.state(other_id)->fingerprint;
    const fs::path cache = drive.folder / "settings" / "media-cache";
    // Something no copy can take along sits in the second clip's folder.
    ASSERT_EQ(::mkfifo((cache / other_fingerprint / "pipe").c_str(), 0600), 0);

    const std::uint64_t mark = Log::get().latest_sequence();
    const fs::path show = m.rig.save_into("show");
    ASSERT_TRUE(m.frames_until([&] { return m.state(id)->play_path.parent_path() == show / "playback" / fingerprint; }, 10));
    const std::string log = log_after(mark);
    EXPECT_NE(log.find("(1 there, 1 moved in from before it was saved)."), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(cache / fingerprint)) << "copied, then removed";
    ASSERT_EQ(m.status(id), MediaStatus::ready);
    EXPECT_EQ(m.state(id)->play_path.parent_path(), show / "playback" / fingerprint);
    EXPECT_TRUE(fs::is_regular_file(m.state(id)->play_path));

    EXPECT_NE(log.find("[Media] Playback copy " + other_fingerprint + " could not move into the show ("),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("); it is made again there, and the old one stays in " + path_to_utf8(cache) + "."),
              std::string::npos)
        << log;
    EXPECT_TRUE(fs::is_directory(cache / other_fingerprint)) << "the old folder stays";
    EXPECT_FALSE(fs::exists(show / "playback" / other_fingerprint / "pipe")) << "the partial copy is removed";
    EXPECT_TRUE(m.frames_until([&] { return m.status(other_id) == MediaStatus::ready; }));
    EXPECT_EQ(m.state(other_id)->play_path.parent_path(), show / "playback" / other_fingerprint)
        << "made again in the show's folder";
}

// A conversion still writing into a fingerprint folder when the show is first saved: the folder
// stays where it is until the converter hands the cancelled job back, and its copy is made
// again in the show's folder. Nothing of the cancelled job lands in the show.
TEST(MediaCopiesMove, AFolderAConversionStillWritesIntoStaysBehind) {
    MediaRig m;
    NEED_FFMPEG(m);
    const fs::path clip = m.rig.root / "clip.mp4";
    ASSERT_TRUE(make_clip(clip, "640x360"));
    const std::string id = converted(m, clip);  // the full-size copy
    const std::string fingerprint = m.state(id)->fingerprint;
    const fs::path old_folder = m.rig.settings / "media-cache" / fingerprint;

    // Now ffmpeg converts slowly once (it writes its part file and waits), and fails after that.
    const fs::path slow = m.rig.root / "slow-ffmpeg";
    const fs::path once = m.rig.root / "slow-once";
    std::ofstream(once) << "1";
    std::ofstream(slow) << "#!/bin/sh\n"
                           "case \"$*\" in\n"
                           "  *-c:v*) for last; do :; done\n"
                           "    if [ -f '" << once.string() << "' ]; then rm -f '" << once.string() << "'\n"
                           "      echo partial > \"$last\"; exec sleep 60; fi\n"
                           "    exit 1 ;;\n"
                           "  *) exec ffmpeg \"$@\" ;;\n"
                           "esac\n";
    fs::permissions(slow, fs::perms::owner_all);
    m.c.converter->set_ffmpeg_path(slow);
    ASSERT_TRUE(m.frames_until([&] { return m.c.converter->ffmpeg_status().looked; }));
    ASSERT_TRUE(m.c.converter->ffmpeg_status().found) << m.c.converter->ffmpeg_status().message;

    // A 32x32 pixel output shows it at 128x72: the reduced copy is made beside the full one,
    // which plays meanwhile.
    m.c.output_host.add_pixel_output(32, 32, "", 0);
    m.t += 2;
    ASSERT_TRUE(m.frames_until([&] {
        const MediaState* s = m.state(id);
        return s && s->interim && s->copy_width == 128 && !fs::exists(once);
    }));
    const MediaState& s = *m.state(id);
    EXPECT_EQ(s.copy_height, 72);
    EXPECT_EQ(s.status, MediaStatus::ready);
    ASSERT_TRUE(m.frames_until([&] {
        for (const auto& entry : fs::directory_iterator(old_folder))
            if (entry.path().extension() == ".part") return true;
        return false;
    })) << "the slow conversion writes into the folder";

    const std::uint64_t mark = Log::get().latest_sequence();
    const fs::path show = m.rig.save_into("show");
    m.frame();
    const std::string log = log_after(mark);
    EXPECT_NE(log.find("[Media] Playback copies for this show: " + path_to_utf8(show / "playback") + " (0 there)."),
              std::string::npos)
        << log;
    EXPECT_TRUE(fs::is_directory(old_folder)) << "left where the cancelled conversion writes";
    // The cancelled job comes back and its part file goes; nothing of it reached the show.
    ASSERT_TRUE(m.frames_until([&] {
        for (const auto& entry : fs::directory_iterator(old_folder))
            if (entry.path().extension() == ".part") return false;
        return m.c.converter->jobs().empty();
    }));
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(show / "playback", ec); !ec && it != fs::end(it); it.increment(ec))
        EXPECT_NE(it->path().extension(), ".part") << it->path();
    EXPECT_TRUE(fs::is_regular_file(old_folder / m.state(id)->play_path.filename()) || m.status(id) != MediaStatus::ready)
        << "the full-size copy stays in the old folder";
}

// Each video that cannot play says which it is once ffmpeg has answered: in its state, in the
// query its cue's row asks, and in one warning at the GO of its cue, which runs without it; a
// real H.264 movie beside them plays its copy.
TEST(BadMedia, EachVideoThatCannotPlaySaysWhyInItsStateItsRowAndAtItsGo) {
    MediaRig m;
    NEED_FFMPEG(m);
    const fs::path& root = m.rig.root;
    auto ff = [](const std::string& args) {
        return std::system(("ffmpeg -v error -nostdin -y " + args + " >/dev/null 2>&1").c_str()) == 0;
    };
    // A movie long enough that its first 100 kB end before its index (ffmpeg writes it last).
    const fs::path whole = root / "whole.mp4";
    ASSERT_TRUE(ff("-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 -crf 0 '" + whole.string() + "'"));
    ASSERT_GT(fs::file_size(whole), 100000u);
    struct Bad {
        std::string name;
        std::function<bool(const fs::path&)> make;
        std::string reason;
    };
    const std::vector<Bad> bad = {
        {"empty.mov", [](const fs::path& p) { return bool(std::ofstream(p)); },
         "The file is empty (0 bytes), so there is no movie in it."},
        {"cut.mp4",
         [&](const fs::path& p) {
             std::ifstream in(whole, std::ios::binary);
             std::string head(100000, '\0');
             in.read(head.data(), 100000);
             return bool(std::ofstream(p, std::ios::binary) << head);
         },
         "It ends before its movie's index, so it was cut short (a copy or download that did not finish): copy it "
         "again from where it came from."},
        {"notes.mov", [](const fs::path& p) { return bool(std::ofstream(p) << "the running order, in words\n"); },
         "It is not a movie FFmpeg can read. FFmpeg says: Invalid data found when processing input."},
        {"card.mp4",
         [&](const fs::path& p) {
             const fs::path png = p.parent_path() / "card.png";
             return make_still(png) && (fs::rename(png, p), true);
         },
         "It is a PNG picture with a movie's name (.mp4): rename it to end in .png to use it as a still picture."},
        {"tone.mov",
         [&](const fs::path& p) { return ff("-f lavfi -i sine=duration=1 -f wav '" + p.string() + "'"); },
         "FFmpeg found no video in the file: it holds only sound."},
    };
    std::vector<std::string> cues, ids;
    auto put = [&](const fs::path& file) {
        cues.push_back(m.rig.add_cue(std::to_string(cues.size() + 2)));
        m.c.media_cue_id = cues.back();
        m.c.media_layer_id.clear();
        m.c.use_video_file(file);
        ids.push_back(m.c.history.show().main_list().cues.back().videos.back().id);
    };
    for (const Bad& b : bad) {
        ASSERT_TRUE(b.make(root / b.name)) << b.name;
        put(root / b.name);
    }
    const fs::path good = root / "good.mp4";
    ASSERT_TRUE(make_clip(good));
    put(good);
    const std::string good_id = ids.back();
    ASSERT_TRUE(m.frames_until([&] {
        for (std::size_t i = 0; i < bad.size(); ++i)
            if (m.status(ids[i]) != MediaStatus::copy_failed) return false;
        return m.status(good_id) == MediaStatus::ready;
    }, 180));
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(bad[i].name);
        const MediaState& st = *m.state(ids[i]);
        EXPECT_TRUE(st.unplayable);
        EXPECT_EQ(st.message, bad[i].reason);
        EXPECT_TRUE(m.c.layer_file_unplayable(ids[i])) << "its row warns";
        EXPECT_TRUE(m.c.playable_path(m.video_in(cues[i], ids[i])).empty());
    }
    EXPECT_FALSE(m.c.layer_file_unplayable(good_id));
    for (int i = 0; i < 10; ++i) m.frame();
    EXPECT_TRUE(m.c.copy_jobs.empty()) << "a file that is no movie is not tried again by itself";

    // GO of each: one warning for each bad video, naming it and why; the good one plays.
    const std::uint64_t mark = Log::get().latest_sequence();
    for (std::size_t i = 0; i < cues.size(); ++i) {
        m.go(cues[i]);
    }
    const std::string log = log_after(mark);
    for (std::size_t i = 0; i < bad.size(); ++i) {
        std::string clause = bad[i].reason;
        if (clause[1] >= 'a') clause[0] = char(clause[0] - 'A' + 'a');
        const std::string number = std::to_string(i + 2);
        EXPECT_EQ(count_of(log, "[Media] Cue " + number + " (Cue " + number + ") plays without " + bad[i].name + ": " +
                                    clause + "\n"),
                  1)
            << log;
    }
    EXPECT_EQ(count_of(log, "plays without"), int(bad.size())) << log;
    EXPECT_NE(m.c.video_status(cues.back(), good_id), nullptr) << "the good movie runs with its cue";
    const auto* set = m.rig.last_posted<cmd::SetCues>();
    ASSERT_NE(set, nullptr);
    const CueSpec& good_spec = set->cues->back();
    ASSERT_EQ(good_spec.videos.size(), 1u);
    EXPECT_EQ(good_spec.videos[0].path, path_to_utf8(m.state(good_id)->play_path));
    for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_TRUE((*set->cues)[i + 1].videos.empty()) << bad[i].name;
}

// A video the show records as HAP whose file is replaced by a text file of the same name: from
// the first read of the file (when the show opens, or after it changed while the show is open)
// it cannot play, with the reader's reason, the engine is not handed it and its GO says why. A
// good HAP movie plays its own file.
TEST(BadMedia, AHapMovieReplacedByATextFileCannotPlayFromItsFirstRead) {
    const std::string reason = "The file is not a movie: it does not begin as a QuickTime or MP4 movie does.";
    enum class Replaced { before_open, while_open, never };
    const struct Case {
        const char* what;
        Replaced replaced;
    } cases[] = {
        {"replaced before the show opens", Replaced::before_open},
        {"replaced while the show is open, then a GO", Replaced::while_open},
        {"a good HAP movie", Replaced::never},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One controller makes and saves the show; another opens it, as the next day's would.
        MediaRig maker;
        const SavedHapShow saved = save_hap_show(maker, make_hap);
        ASSERT_FALSE(saved.id.empty());
        const fs::path& folder = saved.folder;
        const fs::path& movie = saved.movie;
        const std::string& id = saved.id;
        auto replace = [&] {
            fs::remove(movie);
            std::ofstream(movie) << "the running order, in words\n";
        };
        if (c.replaced == Replaced::before_open) replace();

        MediaRig m;
        m.c.open_show_at(folder, false);
        ASSERT_EQ(m.c.history.path(), folder);
        const std::string cue = m.c.history.show().main_list().cues.front().id;
        ASSERT_TRUE(m.frames_until([&] { return m.state(id) != nullptr; }));
        // The check when the show opens reads the file: it is never called ready.
        if (c.replaced == Replaced::before_open) {
            EXPECT_EQ(m.status(id), MediaStatus::copy_failed);
        }
        if (c.replaced == Replaced::while_open) {
            ASSERT_TRUE(m.frames_until([&] { return m.status(id) == MediaStatus::ready; }));
            replace();
        }
        const bool bad = c.replaced != Replaced::never;
        // The state follows the file within a few refreshes of its change.
        m.frames_until([&] { return m.status(id) == (bad ? MediaStatus::copy_failed : MediaStatus::ready); }, 30);
        const MediaState& st = *m.state(id);
        EXPECT_EQ(st.status, bad ? MediaStatus::copy_failed : MediaStatus::ready) << media_state_name(st.status);
        EXPECT_EQ(st.unplayable, bad);
        EXPECT_EQ(st.message, bad ? reason : "");
        EXPECT_EQ(m.c.layer_file_unplayable(id), bad) << "its cue row warns";
        EXPECT_EQ(m.c.playable_path(m.video_in(cue, id)), bad ? fs::path() : movie);

        const std::uint64_t mark = Log::get().latest_sequence();
        m.go(cue);
        const auto* set = m.rig.last_posted<cmd::SetCues>();
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->cues->size(), 1u);
        EXPECT_EQ(set->cues->front().videos.empty(), bad) << "the engine is handed only a file that plays";
        const std::string log = log_after(mark);
        EXPECT_EQ(count_of(log, "[Media] Cue 1 (Cue 1) plays without loop.mov: the file is not a movie: it does not "
                                "begin as a QuickTime or MP4 movie does.\n"),
                  bad ? 1 : 0)
            << log;
        EXPECT_EQ(count_of(log, "plays without"), bad ? 1 : 0) << log;
    }
}

// A video the show records as HAP whose file is replaced, while the show is open, by an H.264
// movie of the same name gets its playback copy as that movie added anew would: it is read,
// its copy is made (the log names the codec the file has now), it is never called unplayable,
// and the next GO plays the copy.
TEST(BadMedia, AHapMovieReplacedByAnotherMovieGetsItsPlaybackCopyAndPlaysIt) {
    MediaRig m;
    NEED_FFMPEG(m);
    // Ten seconds long, so that the cue still runs when the engine's status first lists it.
    auto ff = [](const std::string& codec, const fs::path& out) {
        return std::system(("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=64x32:rate=10:duration=10 " + codec +
                            " '" + out.string() + "' >/dev/null 2>&1")
                               .c_str()) == 0;
    };
    const fs::path folder = m.rig.save_into("Show");
    const fs::path movie = folder / "media" / "loop.mov";
    fs::create_directories(movie.parent_path());
    ASSERT_TRUE(ff("-c:v hap -format hap_q", movie));
    const std::string id = m.add(movie);
    ASSERT_EQ(m.video(id).codec.rfind("HAP", 0), 0u) << "recorded as HAP: " << m.video(id).codec;
    ASSERT_TRUE(m.c.save_to(folder, false));
    ASSERT_TRUE(m.frames_until([&] { return m.status(id) == MediaStatus::ready; }));
    ASSERT_EQ(m.c.playable_path(m.video(id)), movie) << "plays its own file";

    // Made beside it and moved over it, so that no look at the file finds it half written.
    const std::uint64_t mark = Log::get().latest_sequence();
    const fs::path made = m.rig.root / "h264.mov";
    ASSERT_TRUE(ff("-c:v libx264 -pix_fmt yuv420p", made));
    fs::rename(made, movie);
    std::set<MediaStatus> seen;
    ASSERT_TRUE(m.frames_until([&] {
        seen.insert(m.status(id));
        const MediaState* s = m.state(id);
        return s && s->status == MediaStatus::ready && s->from_copy;
    })) << media_state_name(m.status(id)) << ": " << (m.state(id) ? m.state(id)->message : "");
    EXPECT_FALSE(seen.count(MediaStatus::copy_failed)) << "never Can't play";
    EXPECT_TRUE(seen.count(MediaStatus::copy_queued) || seen.count(MediaStatus::making_copy));
    const MediaState st = *m.state(id);
    EXPECT_FALSE(st.unplayable);
    EXPECT_EQ(st.codec.rfind("HAP", 0), 0u) << st.codec;
    EXPECT_EQ(st.play_path.parent_path(), folder / "playback" / st.fingerprint);
    EXPECT_EQ(m.video(id).fingerprint, st.fingerprint) << "the new file's fingerprint is learned";
    EXPECT_EQ(m.c.playable_path(m.video(id)), st.play_path);
    EXPECT_FALSE(m.c.layer_file_unplayable(id));
    const std::string log = log_after(mark);
    EXPECT_EQ(count_of(log, "[Media] Making a HAP Q playback copy of loop.mov (H.264).\n"), 1) << log;
    EXPECT_EQ(count_of(log, "[Media] loop.mov: playback copy ready (HAP"), 1) << log;

    const std::uint64_t go = Log::get().latest_sequence();
    m.go(m.cue);
    const auto* set = m.rig.last_posted<cmd::SetCues>();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->cues->size(), 1u);
    ASSERT_EQ(set->cues->front().videos.size(), 1u) << "the engine is handed the copy";
    EXPECT_EQ(set->cues->front().videos[0].path, path_to_utf8(st.play_path));
    // The engine's frames, one at a time, until its status lists the layer: the copy is opened
    // on the engine's own reader, which a busy machine can keep for many frames.
    EXPECT_TRUE(m.frames_until([&] {
        m.rig.held.step();
        return m.c.video_status(m.cue, id) != nullptr;
    })) << "the video runs with its cue";
    EXPECT_EQ(count_of(log_after(go), "plays without"), 0) << log_after(go);
}

// A video the show records as HAP whose file is an H.264 movie when the show opens (or becomes
// one while it is open): the engine is handed the file before it is read, and its failure to
// open it is not told as "convert it to HAP", since the show makes the copy itself; once the
// copy is ready, GO plays it. Before, the engine said "can't play loop.mov (H.264 does not play
// directly: convert it to HAP)" beside the line that its copy was being made.
TEST(BadMedia, AHapMovieThatIsNowH264IsNotToldToBeConvertedWhileItsCopyIsMade) {
    auto ff = [](const std::string& codec, const fs::path& out) {
        return std::system(("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=64x32:rate=10:duration=10 " + codec +
                            " '" + out.string() + "' >/dev/null 2>&1")
                               .c_str()) == 0;
    };
    const struct Case {
        const char* what;
        bool before_open;
    } cases[] = {{"replaced before the show opens", true}, {"replaced while the show is open", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One controller makes and saves the show; another opens it.
        MediaRig maker;
        const SavedHapShow saved =
            save_hap_show(maker, [&](const fs::path& out) { return ff("-c:v hap -format hap_q", out); });
        ASSERT_FALSE(saved.id.empty());
        const fs::path& folder = saved.folder;
        const fs::path& movie = saved.movie;
        const std::string& id = saved.id;
        // Made beside it and moved over it, so that no look at the file finds it half written.
        const fs::path made = maker.rig.root / "h264.mov";
        ASSERT_TRUE(ff("-c:v libx264 -pix_fmt yuv420p", made));
        if (c.before_open) fs::rename(made, movie);

        MediaRig m;
        NEED_FFMPEG(m);
        // An engine frame beside each of the controller's.
        auto engine_frame = [&] {
            m.rig.held.step();
            return false;
        };
        auto layer_state = [&](const std::string& cue_id) {
            const VideoLayerStatus* v = m.c.video_status(cue_id, id);
            return v ? int(v->state) : -1;
        };
        const std::uint64_t mark = Log::get().latest_sequence();
        // Before the file is read, GO: the engine plays what the show records, the file as it is.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        if (c.before_open) m.c.media_checks->hold = [released] { released.wait(); };
        m.c.open_show_at(folder, false);
        const std::string cue = m.c.history.show().main_list().cues.front().id;
        if (c.before_open) {
            m.frame();
            m.go(cue);
            EXPECT_TRUE(m.frames_until([&] { return engine_frame() || layer_state(cue) == 5; }))
                << "its entry fails to open the file: " << layer_state(cue);
            EXPECT_EQ(m.state(id), nullptr) << "not read yet";
            release.set_value();
            m.c.stop_all();
        } else {
            m.c.stand_by(cue);
            ASSERT_TRUE(m.frames_until([&] { return engine_frame() || m.status(id) == MediaStatus::ready; }));
            fs::rename(made, movie);
        }
        ASSERT_TRUE(m.frames_until([&] {
            engine_frame();
            const MediaState* s = m.state(id);
            return s && s->status == MediaStatus::ready && s->from_copy;
        })) << media_state_name(m.status(id)) << ": " << (m.state(id) ? m.state(id)->message : "");
        const std::string log = log_after(mark);
        EXPECT_EQ(count_of(log, "[Media] Making a HAP Q playback copy of loop.mov (H.264).\n"), 1) << log;
        EXPECT_EQ(count_of(log, "convert it to HAP"), 0) << log;
        EXPECT_EQ(count_of(log, "can't play"), 0) << log;
        EXPECT_EQ(count_of(log, "plays without loop.mov (H.264, not HAP): it plays from its playback copy"),
                  c.before_open ? 1 : 0)
            << "the GO before the file was read says what it goes without: " << log;

        const std::uint64_t go = Log::get().latest_sequence();
        m.c.stop_all();
        m.rig.held.step();
        m.frame();
        m.go(cue);
        const auto* set = m.rig.last_posted<cmd::SetCues>();
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->cues->front().videos.size(), 1u) << "the engine is handed the copy";
        EXPECT_EQ(set->cues->front().videos[0].path, path_to_utf8(m.state(id)->play_path));
        EXPECT_TRUE(m.frames_until([&] { return engine_frame() || layer_state(cue) == 2; }))
            << "the video plays with its cue: " << layer_state(cue);
        EXPECT_EQ(count_of(log_after(go), "plays without"), 0) << log_after(go);
        EXPECT_EQ(count_of(log_after(go), "can't play"), 0) << log_after(go);
    }
}

// GO while a movie's copy is being made (a stand-in ffmpeg holds it at 10 %): the cue runs
// without it and the log says once how far its copy is; after the copy is ready, the next GO
// plays it.
TEST(BadMedia, GoWhileItsCopyIsMadeSaysHowFarAndTheNextGoPlaysIt) {
    MediaRig m;
    NEED_FFMPEG(m);
    const fs::path hap = m.rig.root / "made.mov";
    ASSERT_TRUE(make_hap(hap));
    const fs::path release = m.rig.root / "release";
    const fs::path fake = m.rig.root / "held-ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\n"
                           "case \"$*\" in\n"
                           "  *-encoders*) echo ' V....D hap                  Vidvox Hap encoder' ;;\n"
                           "  *-version*) echo 'ffmpeg version 9.9-held' ;;\n"
                           "  *-progress*) for last; do :; done\n"
                           "    echo out_time_us=1000000\n"
                           "    while [ ! -e '" << release.string() << "' ]; do sleep 0.05; done\n"
                           "    cp '" << hap.string() << "' \"$last\" ;;\n"
                           "  *) echo 'Input #0, mov,mp4,m4a,3gp,3g2,mj2, from x:'\n"
                           "    echo '  Duration: 00:00:10.00, start: 0.000000, bitrate: 1 kb/s'\n"
                           "    echo '  Stream #0:0: Video: h264 (High), yuv420p, 64x32, 10 fps' ;;\n"
                           "esac\n";
    fs::permissions(fake, fs::perms::owner_all);
    m.c.converter->set_ffmpeg_path(fake);
    ASSERT_TRUE(m.frames_until([&] { return m.c.converter->ffmpeg_status().looked; }));
    ASSERT_TRUE(m.c.converter->ffmpeg_status().found) << m.c.converter->ffmpeg_status().message;

    const fs::path movie = m.rig.root / "movie2.mp4";
    std::ofstream(movie) << std::string(2048, 'm');
    const std::string id = m.add(movie);
    ASSERT_TRUE(m.frames_until([&] {
        const MediaState* s = m.state(id);
        return s && s->status == MediaStatus::making_copy && s->progress > 0.09;
    })) << media_state_name(m.status(id));

    const std::uint64_t mark = Log::get().latest_sequence();
    m.c.go();
    m.rig.held.step();
    m.rig.held.step();
    for (int i = 0; i < 5; ++i) m.frame();
    const std::string line =
        "[Media] Cue 1 (Cue 1) plays without movie2.mp4: its HAP Q playback copy is 10 % made; it plays from the "
        "next GO once ready.\n";
    EXPECT_EQ(count_of(log_after(mark), line), 1) << log_after(mark);
    EXPECT_EQ(m.c.video_status(m.cue, id), nullptr) << "the cue runs without it";

    std::ofstream(release) << "go";
    ASSERT_TRUE(m.frames_until([&] { return m.status(id) == MediaStatus::ready; })) << media_state_name(m.status(id));
    const std::uint64_t again = Log::get().latest_sequence();
    m.c.stop_all();
    m.rig.held.step();
    m.frame();
    m.c.go_cue(m.cue);
    m.rig.held.step();
    m.rig.held.step();
    m.frame();
    m.frame();
    EXPECT_EQ(count_of(log_after(again), "plays without"), 0) << log_after(again);
    EXPECT_NE(m.c.video_status(m.cue, id), nullptr) << "the next GO plays its copy";
    EXPECT_EQ(count_of(log_after(mark), line), 1);
}

}  // namespace media_states_test
}  // namespace vh::test
