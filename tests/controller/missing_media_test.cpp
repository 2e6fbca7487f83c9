// The missing-media scan on real files: what counts as missing, the sizes it keeps and when its
// generation moves, and when an unforced scan runs.
#include "controller_rig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace vh::test {
namespace missing_media_test {

namespace fs = std::filesystem;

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

    c.sync_engine();
    EXPECT_EQ(c.missing_media, (std::set<std::string>{"none"}));
    const std::uint64_t first = c.media_generation;
    EXPECT_EQ(first, 2u) << "the first sizes are a change";

    // Unchanged files, 3 s later: the scan runs and nothing moves.
    now += 3.5;
    c.sync_engine();
    EXPECT_EQ(c.missing_scan_time, now);
    EXPECT_EQ(c.media_generation, first);

    // A file deleted outside: not seen within 3 s of the last scan, then seen once.
    fs::remove(folder / "a.wav");
    now += 2.0;
    c.sync_engine();
    EXPECT_EQ(c.missing_media.count("a"), 0u) << "no scan yet";
    now += 1.1;
    c.sync_engine();
    EXPECT_EQ(c.missing_media.count("a"), 1u);
    EXPECT_EQ(c.media_generation, first + 1);
    now += 3.1;
    c.sync_engine();
    EXPECT_EQ(c.media_generation, first + 1) << "the same answer raises nothing";

    // The same size again: nothing; another size: one more.
    write_bytes(folder / "b.wav", 7);
    now += 3.1;
    c.sync_engine();
    EXPECT_EQ(c.media_generation, first + 1);
    write_bytes(folder / "b.wav", 70);
    now += 3.1;
    c.sync_engine();
    EXPECT_EQ(c.media_generation, first + 2);
    EXPECT_EQ(c.media_sizes.at("b"), 70u);

    // An edit makes the next frame scan at once, within the 3 s.
    write_bytes(folder / "a.wav", 1);
    now += 0.5;
    c.sync_engine();
    EXPECT_EQ(c.missing_media.count("a"), 1u) << "no edit, no scan";
    c.history.apply("Rename", [](Show& show) { show.name = "Renamed"; });
    c.sync_engine();
    EXPECT_EQ(c.missing_media.count("a"), 0u);
    EXPECT_EQ(c.media_sizes.at("a"), 1u);
    EXPECT_EQ(c.media_generation, first + 3);
}

}  // namespace missing_media_test
}  // namespace vh::test
