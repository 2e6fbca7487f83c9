// The missing-media scan on real files: what counts as missing, the sizes it keeps and when its
// generation moves, and when an unforced scan runs.
#include "controller_rig.h"

#include "controller/media_checks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace vh::test {
namespace missing_media_test {

namespace fs = std::filesystem;

// Runs frames until the scan worker's answer is taken (or 10 s pass).
void settle(ShowController& c) {
    c.sync_engine();
    for (int i = 0; i < 2000 && c.missing_scan_pending(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.sync_engine();
    }
    ASSERT_FALSE(c.missing_scan_pending()) << "the scan worker never answered";
}

// A seam for the scan worker: each scan waits at the gate until let through, and says it came.
struct ScanGate {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int let_through = 0;
    std::function<void()> hold() {
        return [this] {
            std::unique_lock<std::mutex> lock(mutex);
            const int mine = ++arrived;
            changed.notify_all();
            changed.wait(lock, [&] { return let_through >= mine; });
        };
    }
    bool wait_arrived(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= count; });
    }
    void open(int count) {
        std::lock_guard<std::mutex> lock(mutex);
        let_through = count;
        changed.notify_all();
    }
};

// Lets every scan through when the test ends, early or not, so the worker can be joined.
struct GateOpener {
    ScanGate& gate;
    ~GateOpener() { gate.open(1 << 30); }
};

void write_bytes(const fs::path& path, std::size_t count) { std::ofstream(path, std::ios::binary) << std::string(count, 'x'); }

// Puts one sound per file text on a cue of its own (and a video for texts marked with "v:").
void put_layers(ShowController& c, const std::vector<std::pair<std::string, std::string>>& layers) {
    c.history.apply("Layers", [&](Show& show) {
        CueList& list = show.ensure_main_list();
        for (const auto& [id, file] : layers) {
            Cue cue;
            cue.id = "cue-" + id;
            if (file.rfind("v:", 0) == 0) {
                Video video;
                video.id = id;
                video.file = file.substr(2);
                cue.videos.push_back(video);
            } else {
                Sound sound;
                sound.id = id;
                sound.file = file;
                cue.sounds.push_back(sound);
            }
            list.cues.push_back(cue);
        }
    });
}

TEST(MissingMedia, EachKindOfPathAsTheFileSystemSeesIt) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const fs::path folder = rig.save_into("Show");
    fs::create_directories(folder / "media");
    write_bytes(folder / "media" / "in.wav", 10);
    write_bytes(rig.root / "out.mov", 33);
    fs::create_symlink(rig.root / "out.mov", rig.root / "link.mov");
    fs::create_symlink(rig.root / "loop-a", rig.root / "loop-b");
    fs::create_symlink(rig.root / "loop-b", rig.root / "loop-a");
    fs::create_symlink(rig.root / "gone.wav", rig.root / "dangling.wav");
    ASSERT_EQ(mkfifo((rig.root / "pipe.wav").c_str(), 0600), 0);
    fs::create_directories(rig.root / "a folder.wav");

    struct Case {
        const char* id;
        std::string file;
        bool missing;
        std::uint64_t size;
    };
    const std::vector<Case> cases = {
        {"empty", "", true, 0},
        {"relative", "media/in.wav", false, 10},
        {"absolute", (rig.root / "out.mov").string(), false, 33},
        {"same file, other layer", "v:" + (rig.root / "out.mov").string(), false, 33},
        {"link followed", "v:" + (rig.root / "link.mov").string(), false, 33},
        {"not there", "media/none.wav", true, 0},
        {"link loop", (rig.root / "loop-a").string(), true, 0},
        {"dangling link", (rig.root / "dangling.wav").string(), true, 0},
        {"fifo", (rig.root / "pipe.wav").string(), true, 0},
        {"folder", (rig.root / "a folder.wav").string(), true, 0},
        {"climbs out", "../out.mov", false, 33},
    };
    std::vector<std::pair<std::string, std::string>> layers;
    for (const Case& k : cases) layers.emplace_back(k.id, k.file);
    put_layers(c, layers);

    c.scan_missing_media_now();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        EXPECT_EQ(c.missing_media.count(k.id), k.missing ? 1u : 0u);
        if (k.missing) {
            EXPECT_EQ(c.media_sizes.count(k.id), 0u) << "a missing file has no size";
        } else {
            ASSERT_EQ(c.media_sizes.count(k.id), 1u);
            EXPECT_EQ(c.media_sizes.at(k.id), k.size);
        }
    }
    EXPECT_EQ(c.media_sizes.size() + c.missing_media.size(), cases.size());
}

TEST(MissingMedia, ItRunsAfterAnEditAtOnceElseEveryThreeSecondsAndCountsChanges) {
    ControllerRig rig;
    ShowController& c = rig.c();
    double now = 100.0;
    c.missing_scan_clock = [&] { return now; };
    const fs::path folder = rig.save_into("Show");
    write_bytes(folder / "a.wav", 5);
    write_bytes(folder / "b.wav", 7);
    put_layers(c, {{"a", "a.wav"}, {"b", "b.wav"}, {"none", ""}});

    settle(c);
    EXPECT_EQ(c.missing_media, (std::set<std::string>{"none"}));
    const std::uint64_t first = c.media_generation;
    EXPECT_EQ(first, 2u) << "the first sizes are a change";

    // Unchanged files, 3 s later: the scan runs and nothing moves.
    now += 3.5;
    settle(c);
    EXPECT_EQ(c.missing_scan_time, now);
    EXPECT_EQ(c.media_generation, first);

    // A file deleted outside: not seen within 3 s of the last scan, then seen once.
    fs::remove(folder / "a.wav");
    now += 2.0;
    settle(c);
    EXPECT_EQ(c.missing_media.count("a"), 0u) << "no scan yet";
    now += 1.1;
    settle(c);
    EXPECT_EQ(c.missing_media.count("a"), 1u);
    EXPECT_EQ(c.media_generation, first + 1);
    now += 3.1;
    settle(c);
    EXPECT_EQ(c.media_generation, first + 1) << "the same answer raises nothing";

    // The same size again: nothing; another size: one more.
    write_bytes(folder / "b.wav", 7);
    now += 3.1;
    settle(c);
    EXPECT_EQ(c.media_generation, first + 1);
    write_bytes(folder / "b.wav", 70);
    now += 3.1;
    settle(c);
    EXPECT_EQ(c.media_generation, first + 2);
    EXPECT_EQ(c.media_sizes.at("b"), 70u);

    // An edit makes the next frame scan at once, within the 3 s.
    write_bytes(folder / "a.wav", 1);
    now += 0.5;
    settle(c);
    EXPECT_EQ(c.missing_media.count("a"), 1u) << "no edit, no scan";
    c.history.apply("Rename", [](Show& show) { show.name = "Renamed"; });
    settle(c);
    EXPECT_EQ(c.missing_media.count("a"), 0u);
    EXPECT_EQ(c.media_sizes.at("a"), 1u);
    EXPECT_EQ(c.media_generation, first + 3);
}

// The worker has the show of the frame that asked; its answer is dropped once the show changed,
// so a file added with the edit is not shown missing for a frame.
TEST(MissingMedia, AnAnswerAboutAnOlderShowIsDropped) {
    ScanGate gate;
    ControllerRig rig;
    const GateOpener opener{gate};
    ShowController& c = rig.c();
    c.missing_scan_hold = gate.hold();
    const fs::path folder = rig.save_into("Show");
    put_layers(c, {{"a", "a.wav"}});
    c.sync_engine();
    ASSERT_TRUE(gate.wait_arrived(1));
    // The file comes with an edit while the worker still looks at the old show.
    write_bytes(folder / "a.wav", 4);
    c.history.apply("Rename", [](Show& show) { show.name = "Renamed"; });
    c.sync_engine();
    gate.open(1);
    ASSERT_TRUE(gate.wait_arrived(2)) << "the edit asks for a scan of its own";
    // The first answer (a.wav missing) is ready now, and about the show before the edit.
    c.sync_engine();
    EXPECT_EQ(c.missing_scans_dropped, 1u);
    EXPECT_EQ(c.missing_media.count("a"), 0u);
    gate.open(2);
    settle(c);
    EXPECT_EQ(c.missing_scans_dropped, 1u);
    EXPECT_TRUE(c.missing_media.empty());
    ASSERT_EQ(c.media_sizes.count("a"), 1u);
    EXPECT_EQ(c.media_sizes.at("a"), 4u);
}

// A scan that never ends (a hung network share) leaves every frame free: edits, frames and
// periods go on, the last answer stays, and the newest show is scanned once the worker is back.
TEST(MissingMedia, AHeldWorkerNeverStallsTheFrames) {
    ScanGate gate;
    ControllerRig rig;
    const GateOpener opener{gate};
    ShowController& c = rig.c();
    double now = 100.0;
    c.missing_scan_clock = [&] { return now; };
    const fs::path folder = rig.save_into("Show");
    write_bytes(folder / "a.wav", 2);
    put_layers(c, {{"a", "a.wav"}, {"b", "b.wav"}});
    settle(c);
    EXPECT_EQ(c.missing_media, (std::set<std::string>{"b"}));

    c.missing_scan_hold = gate.hold();
    now += 3.1;
    c.sync_engine();
    ASSERT_TRUE(gate.wait_arrived(1));
    write_bytes(folder / "b.wav", 3);
    for (int frame = 0; frame < 200; ++frame) {
        if (frame % 20 == 0) c.history.apply("Rename", [&](Show& show) { show.name = "Name " + std::to_string(frame); });
        now += 0.05;
        c.sync_engine();
    }
    EXPECT_TRUE(c.missing_scan_pending());
    EXPECT_EQ(c.missing_media, (std::set<std::string>{"b"})) << "the last answer stands meanwhile";
    gate.open(1 << 30);
    settle(c);
    EXPECT_TRUE(c.missing_media.empty());
    EXPECT_EQ(c.media_sizes.at("b"), 3u);
}

// The media states' file checks run on a worker of their own. Held there, frames, edits and a
// forced refresh go on and a still falls back to its own file; the answer about the copies
// before the forced refresh is dropped, and the newest show is checked once the worker is back.
TEST(MissingMedia, AHeldMediaCheckNeverStallsTheFramesAndAnAnswerFromBeforeAForcedRefreshIsDropped) {
    ScanGate gate;
    ControllerRig rig;
    const GateOpener opener{gate};
    ShowController& c = rig.c();
    double now = 100.0;
    c.media_clock = [&] { return now; };
    const fs::path folder = rig.save_into("Show");
    write_bytes(folder / "card.png", 10);
    c.media_checks->hold = gate.hold();
    put_layers(c, {{"v", "v:card.png"}});
    c.sync_engine();
    ASSERT_TRUE(gate.wait_arrived(1));
    const Video card = c.history.show().main_list().cues.back().videos.at(0);
    for (int frame = 0; frame < 200; ++frame) {
        if (frame % 20 == 0) c.history.apply("Rename", [&](Show& show) { show.name = "Name " + std::to_string(frame); });
        if (frame == 100) c.retry_playback_copy(c.history.show().main_list().cues.back(), card);
        now += 0.05;
        c.sync_engine();
    }
    EXPECT_TRUE(c.media_states.empty()) << "no answer yet";
    EXPECT_EQ(c.playable_path(card), folder / "card.png") << "a still plays its own file meanwhile";

    gate.open(1);
    ASSERT_TRUE(gate.wait_arrived(2)) << "the newest show is checked next";
    for (int i = 0; i < 2000 && c.media_checks->dropped == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.sync_engine();
    }
    EXPECT_EQ(c.media_checks->dropped, 1u);
    EXPECT_TRUE(c.media_states.empty());

    gate.open(1 << 30);
    for (int i = 0; i < 2000 && !c.media_state(card); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now += 0.05;
        c.sync_engine();
    }
    ASSERT_NE(c.media_state(card), nullptr);
    EXPECT_EQ(c.media_state(card)->status, MediaStatus::ready);
    EXPECT_EQ(c.media_state(card)->bytes, 10);
    EXPECT_EQ(c.media_checks->dropped, 1u);
}

// An answer that found what the frame holds comes without its lists. A forced scan on the frame
// is never taken for one the worker made: after it the next answer comes whole, even when it
// found what the worker's answer before the forced scan did.
TEST(MissingMedia, AnUnchangedAnswerComesWithoutItsListsAndAForcedScanIsNotMistakenForOne) {
    ControllerRig rig;
    ShowController& c = rig.c();
    double now = 100.0;
    c.missing_scan_clock = [&] { return now; };
    const fs::path folder = rig.save_into("Show");
    write_bytes(folder / "a.wav", 5);
    put_layers(c, {{"a", "a.wav"}, {"gone", "gone.wav"}});
    settle(c);
    EXPECT_EQ(c.missing_media, (std::set<std::string>{"gone"}));
    const std::uint64_t generation = c.media_generation;

    now += 3.1;
    settle(c);
    EXPECT_EQ(c.missing_scans_unchanged, 1u);
    EXPECT_EQ(c.missing_media, (std::set<std::string>{"gone"})) << "what the frame held stays";
    EXPECT_EQ(c.media_sizes.at("a"), 5u);
    EXPECT_EQ(c.media_generation, generation);

    // Gone while the frame scans on its own, then back as it was.
    fs::remove(folder / "a.wav");
    c.scan_missing_media_now();
    EXPECT_EQ(c.missing_media, (std::set<std::string>{"a", "gone"}));
    write_bytes(folder / "a.wav", 5);
    now += 3.1;
    settle(c);
    EXPECT_EQ(c.missing_scans_unchanged, 1u) << "the worker's answer is whole";
    EXPECT_EQ(c.missing_media, (std::set<std::string>{"gone"}));
    EXPECT_EQ(c.media_sizes.at("a"), 5u);
    EXPECT_EQ(c.missing_scans_dropped, 0u);
}

// A worker's answer that a forced scan overtook is dropped, and the worker is not taken to have
// seen what the forced scan found: the next answer comes whole, even when it found what the
// dropped one did.
TEST(MissingMedia, AnAnswerAForcedScanOvertookLeavesTheNextOneWhole) {
    ScanGate gate;
    ControllerRig rig;
    const GateOpener opener{gate};
    ShowController& c = rig.c();
    double now = 100.0;
    c.missing_scan_clock = [&] { return now; };
    const fs::path folder = rig.save_into("Show");
    write_bytes(folder / "a.wav", 5);
    put_layers(c, {{"a", "a.wav"}, {"gone", "gone.wav"}});
    settle(c);
    ASSERT_EQ(c.missing_media, (std::set<std::string>{"gone"}));

    // The worker is held before it looks, while the frame finds a.wav gone on its own.
    c.missing_scan_hold = gate.hold();
    now += 3.1;
    c.sync_engine();
    ASSERT_TRUE(gate.wait_arrived(1));
    fs::remove(folder / "a.wav");
    c.scan_missing_media_now();
    ASSERT_EQ(c.missing_media, (std::set<std::string>{"a", "gone"}));
    // Back before the held scan looks: it finds what the worker found before.
    write_bytes(folder / "a.wav", 5);
    gate.open(1 << 30);
    settle(c);
    EXPECT_EQ(c.missing_scans_dropped, 1u) << "older than the forced scan";
    now += 3.1;
    settle(c);
    EXPECT_EQ(c.missing_media, (std::set<std::string>{"gone"})) << "the next answer comes whole";
    EXPECT_EQ(c.media_sizes.at("a"), 5u);
}

// Runs frames until the media checks' worker has answered `count` more times (or 10 s pass).
bool media_answers(ShowController& c, double& now, std::uint64_t count) {
    const std::uint64_t until = c.media_checks->applied + count;
    for (int i = 0; i < 2000 && c.media_checks->applied < until; ++i) {
        now += 0.1;
        c.sync_engine();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return c.media_checks->applied >= until;
}

// A show whose files do not change is answered with the facts of the answer before, and the
// states are not worked out again; while a copy is being made every answer is worked out, but a
// layer whose facts did not change keeps its state; a changed file is seen either way.
TEST(MissingMedia, AnUnchangedMediaCheckIsTakenWithoutWorkingTheStatesOutAgain) {
    ControllerRig rig;
    ShowController& c = rig.c();
    double now = 100.0;
    c.media_clock = [&] { return now; };
    const fs::path folder = rig.save_into("Show");
    write_bytes(folder / "card.png", 10);
    put_layers(c, {{"v", "v:card.png"}});
    // Until the still's fingerprint is read and learned into the show: until then each answer
    // finds something new.
    auto card = [&]() -> const Video& { return c.history.show().main_list().cues.back().videos.at(0); };
    for (int i = 0; i < 20 && card().fingerprint.empty(); ++i) ASSERT_TRUE(media_answers(c, now, 1));
    ASSERT_FALSE(card().fingerprint.empty());
    ASSERT_NE(c.media_state(card()), nullptr);
    ASSERT_EQ(c.media_state(card())->bytes, 10);

    const std::uint64_t skipped = c.media_checks->skipped;
    ASSERT_TRUE(media_answers(c, now, 4));
    EXPECT_GE(c.media_checks->skipped, skipped + 2) << "answers that found the same";
    EXPECT_EQ(c.media_state(card())->status, MediaStatus::ready);
    EXPECT_EQ(c.media_state(card())->bytes, 10);

    auto until_bytes = [&](std::int64_t bytes) {
        for (int i = 0; i < 2000 && c.media_state(card())->bytes != bytes; ++i) {
            now += 0.1;
            c.sync_engine();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return c.media_state(card())->bytes == bytes;
    };
    const std::string fingerprint = card().fingerprint;
    write_bytes(folder / "card.png", 20);
    EXPECT_TRUE(until_bytes(20)) << "a changed file is seen";
    for (int i = 0; i < 20 && card().fingerprint == fingerprint; ++i) ASSERT_TRUE(media_answers(c, now, 1));
    ASSERT_NE(card().fingerprint, fingerprint) << "the new contents' fingerprint is learned";

    // A conversion under way (the converter's job id 0 is never one of its own).
    c.copy_jobs["00000000000000000000000000000000:hapq"] = 0;
    const std::uint64_t before = c.media_checks->skipped;
    const std::uint64_t kept = c.media_checks->kept;
    ASSERT_TRUE(media_answers(c, now, 4));
    EXPECT_EQ(c.media_checks->skipped, before);
    EXPECT_GE(c.media_checks->kept, kept + 2) << "the still's facts did not change";
    write_bytes(folder / "card.png", 30);
    EXPECT_TRUE(until_bytes(30)) << "a changed file is seen while a copy is made";
    c.copy_jobs.clear();
}

}  // namespace missing_media_test
}  // namespace vh::test
