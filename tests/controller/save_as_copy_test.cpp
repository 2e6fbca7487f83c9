// Save As with "Copy media": which files and folders are handed to the copy into the new folder,
// and packaging a show that was never saved.
#include "controller_rig.h"

#include "app/folders.h"
#include "app/log.h"
#include "media/library/media_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vh::test {
namespace save_as_copy_test {

namespace fs = std::filesystem;

// The tests read the log by marks: Log::latest_sequence() is taken just before the action under
// test, and only messages after that mark come back, so lines written during setup can't satisfy
// or spoil a check. Levels are dropped here; the test that needs them calls snapshot_after()
// itself.
std::vector<std::string> log_since(std::uint64_t mark) {
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    std::vector<std::string> lines;
    for (const LogEntry& e : entries) lines.push_back(e.message);
    return lines;
}

// The whole line has to be equal, including paths, counts and the closing full stop, so changing
// the wording of a log message in the controller breaks the tests that look for it.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind(prefix, 0) can match only at position 0, so a line that holds the text further in is not
// counted. The count lets a test demand exactly one line, or none, where has_line() tells only
// that there is at least one.
std::size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

TEST(SaveAsCopy, FilesOutsideTheNewFolderOnceEachAndThePlaybackCopies) {
    ControllerRig rig;
    ShowController& c = rig.c();
    // The show needs a folder of its own before the Save As, because the relative text
    // "media/in.wav" below is meant against this old folder.
    const fs::path old_folder = rig.save_into("Old");
    fs::create_directories(old_folder / "media");
    // The old folder has a playback folder, and the log line expected below therefore says "and
    // the playback copies". The mesh tests create none, and their line goes straight from the file
    // count to the target folder.
    fs::create_directories(old_folder / "playback");
    std::ofstream(old_folder / "media" / "in.wav") << "RIFF";
    std::ofstream(rig.root / "far.mov") << "moov";
    const fs::path fresh = rig.root / "New";
    fs::create_directories(fresh);
    std::ofstream(fresh / "here.wav") << "RIFF";
    const std::string cue = rig.add_cue("1");
    c.history.apply("Layers", [&](Show& show) {
        // front() needs a cue in the main list, which add_cue("1") has supplied. The reference is
        // used only inside this edit.
        Cue& target = show.ensure_main_list().cues.front();
        auto sound = [&](const std::string& id, const std::string& file) {
            Sound s;
            s.id = id;
            s.file = file;
            target.sounds.push_back(s);
        };
        sound("relative", "media/in.wav");                  // inside the old folder: copied
        sound("again", "media/in.wav");                     // the same text: once
        sound("already", (fresh / "here.wav").string());    // inside the new folder: not copied
        sound("nowhere", (rig.root / "gone.wav").string()); // not a file: not copied
        // A sound with no file text must add nothing to the copy's list and raise no "Not done: "
        // line.
        sound("none", "");
        Video v;
        v.id = "video";
        v.file = (rig.root / "far.mov").string();
        target.videos.push_back(v);
    });

    // Taken after the edits and right before save_to(), so the log lines checked below come from
    // the save and the copy.
    const std::uint64_t mark = Log::get().latest_sequence();
    ASSERT_TRUE(c.save_to(fresh, true));
    // save_to() returns before the copy has been taken in; that happens during later update()
    // calls, so the test has to run frames itself. 6000 rounds of 10 ms give it about a minute
    // before the check after the loop fails.
    for (int i = 0; i < 6000 && !c.copy_into_job->taken; ++i) {
        c.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(c.copy_into_job->taken);
    const std::vector<std::string> lines = log_since(mark);
    // Five sounds and one video come down to 2 files: in.wav, named twice but copied once, and
    // far.mov. here.wav is already in the new folder, gone.wav does not exist and the last sound
    // names nothing.
    EXPECT_TRUE(has_line(lines, "Copy media into the new folder: copying 2 file(s) and the playback copies into " +
                                    fresh.string() + "."))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(fs::exists(fresh / "media" / "in.wav")) << "the show's text was rebased to the new folder first";
    EXPECT_TRUE(fs::exists(fresh / "media" / "far.mov"));
    // here.wav lies directly in the new folder, so a copy made by mistake would show up as a
    // second one under media.
    EXPECT_FALSE(fs::exists(fresh / "media" / "here.wav"));
    EXPECT_EQ(c.show_folder(), fresh) << "the show is saved before the copy";
    // The sounds whose files were not copied, the missing and the empty one among them, must stay
    // in the cue with the others.
    EXPECT_EQ(c.history.show().main_list().cues.front().sounds.size(), 5u) << "nothing of the show is lost";
    EXPECT_EQ(count_prefix(lines, "Not done: "), 0u);
}

TEST(SaveAsCopy, NothingOutsideSaysSo) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.save_into("Old");
    rig.add_cue("1");
    const fs::path fresh = rig.root / "New";
    fs::create_directories(fresh);
    const std::uint64_t mark = Log::get().latest_sequence();
    ASSERT_TRUE(c.save_to(fresh, true));
    // The log is read straight after save_to(), with no frames in between: with nothing to copy,
    // the line has to be written during the save itself.
    const std::vector<std::string> lines = log_since(mark);
    EXPECT_TRUE(has_line(lines, "Nothing to copy into the new folder: every file is already inside it."));
    EXPECT_EQ(count_prefix(lines, "Not copied: "), 0u);

    // Into the same folder again: no copy at all.
    const std::uint64_t again = Log::get().latest_sequence();
    ASSERT_TRUE(c.save_to(fresh, true));
    // The second mark matters: the first save has already logged this same line, and reading from
    // the old mark would find it.
    EXPECT_FALSE(has_line(log_since(again), "Nothing to copy into the new folder: every file is already inside it."));
}

// What a show needs from outside its folder: a cue's video, two mesh screens on one OBJ and one
// on a ".gltf" with its buffer beside it.
struct OutsideFiles {
    // The order of these members is the order of the braces in write_outside_files(), which fills
    // them by position. bin must lie beside gltf, because the glTF names it by its bare file name.
    fs::path video, obj, gltf, bin;
};

// Binary mode keeps the bytes as they are, so copies can be compared exactly. A file that can't be
// opened gives an empty string instead of an exception, and a comparison with known text then
// fails.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The name is pasted into the JSON without escaping, so it must hold no quote or backslash.
// gltf_naming("scene.bin") ends in "uri":"scene.bin"}]}. The byteLength of 4 fits the "bin!" that
// the tests write as buffer contents.
std::string gltf_naming(const std::string& buffer) {
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4,"uri":")" + buffer + R"("}]})";
}

// Puts the four files below root/far, beside the show folders that save_into() makes and not
// inside them. Each stream is a temporary that closes at the end of its statement, so the contents
// are on disk before the paths are returned.
OutsideFiles write_outside_files(const fs::path& root) {
    const fs::path far = root / "far";
    fs::create_directories(far / "scene");
    OutsideFiles f{far / "clip.mov", far / "quad.obj", far / "scene" / "scene.gltf", far / "scene" / "scene.bin"};
    std::ofstream(f.video) << "moov";
    std::ofstream(f.obj) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
    std::ofstream(f.gltf) << gltf_naming("scene.bin");
    std::ofstream(f.bin) << "bin!";
    return f;
}

// Each call is a separate edit in the history. The mesh text is stored as given, either an
// absolute path or one relative to the show folder such as "media/inside.obj". The id must be
// unique within a test, because mesh_of() looks the screen up by it.
void add_mesh_screen(ShowController& c, const std::string& id, const std::string& mesh) {
    c.history.apply("Screen", [&](Show& show) {
        Screen screen(ScreenShape::mesh, "Screen " + id);
        screen.id = id;
        screen.mesh_path = mesh;
        show.stage.screens.push_back(screen);
    });
}

// The main list must already have a cue, since front() on an empty list is undefined; the callers
// run rig.add_cue() first. The OBJ is deliberately used by two screens, so the show refers to
// outside files four times (one video, three screens), yet it needs four files: clip.mov,
// quad.obj, scene.gltf and scene.bin.
void use_outside_files(ShowController& c, const OutsideFiles& f) {
    c.history.apply("Video", [&](Show& show) {
        Video v;
        v.id = "video";
        v.file = path_to_utf8(f.video);
        show.ensure_main_list().cues.front().videos.push_back(v);
    });
    add_mesh_screen(c, "quad", path_to_utf8(f.obj));
    add_mesh_screen(c, "quad again", path_to_utf8(f.obj));
    add_mesh_screen(c, "scene", path_to_utf8(f.gltf));
}

// The result of find_screen() is dereferenced unchecked, so the id has to exist. The path is
// returned by value and stays valid through later edits and undo.
std::string mesh_of(ShowController& c, const std::string& id) { return c.history.show().stage.find_screen(id)->mesh_path; }

// Frames until the copy is taken in (at most a minute).
bool copy_taken(ShowController& c) {
    // A copy must have been asked for before, as copy_into_job is dereferenced at once. The flag
    // is tested before each frame, so a job already taken in costs no wait.
    for (int i = 0; i < 6000 && !c.copy_into_job->taken; ++i) {
        c.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // False means the minute ran out; the callers assert on it, since the checks after it read the
    // results of the copy.
    return c.copy_into_job->taken;
}

// Save As with copying and "Copy all into show" both carry the mesh files, a ".gltf" with its
// buffer in a folder of its own, point the screens at the copies and leave the originals.
TEST(MeshFilesCopied, BySaveAsAndByCopyAllIntoShow) {
    // The same expectations run over both ways into the copy, each with a fresh rig, so one way
    // can't lean on files left by the other. Only the target folder, the log label and the last
    // checks differ.
    for (const bool save_as : {true, false}) {
        SCOPED_TRACE(save_as ? "Save As" : "Copy all into show");
        ControllerRig rig;
        ShowController& c = rig.c();
        rig.add_cue("1");
        fs::path folder = rig.save_into("A");
        const OutsideFiles f = write_outside_files(rig.root);
        use_outside_files(c, f);
        EXPECT_EQ(c.count_media_outside_folder(), 4) << "the video, the OBJ once, the glTF and its buffer";
        const std::uint64_t mark = Log::get().latest_sequence();
        if (save_as) {
            // From here folder is the new one, so the checks below look at B after a Save As and
            // at A after "Copy all into show".
            folder = rig.root / "B";
            fs::create_directories(folder);
            ASSERT_TRUE(c.save_to(folder, true));
        } else {
            c.copy_media_into_show();
        }
        ASSERT_TRUE(copy_taken(c));
        const std::vector<std::string> lines = log_since(mark);
        const std::string label = save_as ? "Copy media into the new folder" : "Copy media into show";
        EXPECT_TRUE(has_line(lines, label + ": copying 4 file(s) into " + path_to_utf8(folder) + "."))
            << ::testing::PrintToString(lines);
        EXPECT_TRUE(has_line(lines, label + ": 4 file(s) copied into the show's media folder."));
        EXPECT_EQ(read_text(folder / "media" / "clip.mov"), "moov");
        EXPECT_EQ(read_text(folder / "media" / "quad.obj"), read_text(f.obj));
        // The glTF is copied without changing its text. That works because it names its buffer
        // relative to itself and the two stay side by side in media/scene.
        EXPECT_EQ(read_text(folder / "media" / "scene" / "scene.gltf"), gltf_naming("scene.bin"));
        EXPECT_EQ(read_text(folder / "media" / "scene" / "scene.bin"), "bin!") << "the buffer beside its glTF";
        EXPECT_EQ(mesh_of(c, "quad"), "media/quad.obj");
        EXPECT_EQ(mesh_of(c, "quad again"), "media/quad.obj") << "one copy for both screens";
        EXPECT_EQ(mesh_of(c, "scene"), "media/scene/scene.gltf");
        EXPECT_EQ(c.history.show().main_list().cues.front().videos.front().file, "media/clip.mov");
        EXPECT_EQ(c.count_media_outside_folder(), 0);
        // The files are copied, not moved: other shows may still use the originals, and undoing
        // the repointing needs them at their old paths.
        for (const fs::path& original : {f.video, f.obj, f.gltf, f.bin}) EXPECT_TRUE(fs::exists(original)) << original;
        EXPECT_EQ(read_text(f.bin), "bin!");
        if (save_as) {
            // Pointing the screens at the copies changes the show after save_to() has already
            // written it. Without another save, show.json would still name the old places.
            EXPECT_FALSE(c.is_unsaved()) << "saved again once repointed";
            const std::string json = read_text(folder / "show.json");
            EXPECT_NE(json.find("\"media/quad.obj\""), std::string::npos);
            EXPECT_NE(json.find("\"media/scene/scene.gltf\""), std::string::npos);
            EXPECT_EQ(json.find(path_to_utf8(f.obj)), std::string::npos) << "no absolute mesh path is left";
        } else {
            // One undo step points everything back.
            c.history.undo();
            // A single undo() has to bring back both meshes and the video, so the repointing must
            // reach the history as one edit, not one for each file.
            EXPECT_EQ(mesh_of(c, "quad"), path_to_utf8(f.obj));
            EXPECT_EQ(mesh_of(c, "scene"), path_to_utf8(f.gltf));
            EXPECT_EQ(c.history.show().main_list().cues.front().videos.front().file, path_to_utf8(f.video));
        }
    }
}

// A mesh inside the folder is left; one more outside counts once more. A ".gltf" naming a file
// out of its folder stays where it is, one whose buffer is gone is not pointed at a copy that
// could not find it, and a second "scene.gltf" gets a folder of its own.
TEST(MeshFilesCopied, WhatStaysAndWhy) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.add_cue("1");
    const fs::path folder = rig.save_into("A");
    const OutsideFiles f = write_outside_files(rig.root);
    fs::create_directories(folder / "media");
    // Same contents as the OBJ outside, different place: what decides whether a mesh is copied is
    // where it lies, not what is in it.
    std::ofstream(folder / "media" / "inside.obj") << read_text(f.obj);
    add_mesh_screen(c, "inside", "media/inside.obj");
    // The files below far exist by now but no screen uses them yet, so the count comes from what
    // the show refers to and not from what is on disk.
    EXPECT_EQ(c.count_media_outside_folder(), 0);
    add_mesh_screen(c, "quad", path_to_utf8(f.obj));
    EXPECT_EQ(c.count_media_outside_folder(), 1);

    const fs::path other = rig.root / "other";
    fs::create_directories(other / "climbs");
    // Same file names as in far/scene but other contents ("two!" against "bin!"), so a mix-up of
    // the two scenes would show in the copied buffer.
    std::ofstream(other / "scene.gltf") << gltf_naming("scene.bin");
    std::ofstream(other / "scene.bin") << "two!";
    std::ofstream(other / "climbs" / "up.gltf") << gltf_naming("../shared.bin");
    // The shared buffer does exist, so up.gltf is turned down for the "../" in the name and not
    // for a missing file. lost.bin, named just below, is not written at all.
    std::ofstream(other / "shared.bin") << "share";
    std::ofstream(other / "lost.gltf") << gltf_naming("lost.bin");
    add_mesh_screen(c, "scene", path_to_utf8(f.gltf));
    add_mesh_screen(c, "scene two", path_to_utf8(other / "scene.gltf"));
    add_mesh_screen(c, "climbs", path_to_utf8(other / "climbs" / "up.gltf"));
    add_mesh_screen(c, "lost", path_to_utf8(other / "lost.gltf"));
    const std::uint64_t mark = Log::get().latest_sequence();
    c.copy_media_into_show();
    ASSERT_TRUE(copy_taken(c));
    const std::vector<std::string> lines = log_since(mark);

    EXPECT_EQ(mesh_of(c, "inside"), "media/inside.obj");
    // A numbered name is what a second copy beside the first would get, so its absence shows that
    // inside.obj was not copied onto its own folder.
    EXPECT_FALSE(fs::exists(folder / "media" / "inside 2.obj"));
    EXPECT_EQ(mesh_of(c, "quad"), "media/quad.obj");
    EXPECT_EQ(mesh_of(c, "scene"), "media/scene/scene.gltf");
    // The folder takes the number and the file keeps its name: the first scene.gltf gets
    // media/scene, the next media/scene 2. The buffers, both called scene.bin, can't overwrite
    // each other that way.
    EXPECT_EQ(mesh_of(c, "scene two"), "media/scene 2/scene.gltf");
    EXPECT_EQ(read_text(folder / "media" / "scene 2" / "scene.bin"), "two!");
    EXPECT_EQ(mesh_of(c, "climbs"), path_to_utf8(other / "climbs" / "up.gltf"));
    EXPECT_FALSE(fs::exists(folder / "media" / "up"));
    // The reason goes to the log with the offending name in brackets, so a user can tell which
    // reference keeps the glTF where it is.
    EXPECT_TRUE(has_line(lines, "Copy media into show: up.gltf: it names files outside its own folder (../shared.bin), "
                                "so it stays where it is"))
        << ::testing::PrintToString(lines);
    EXPECT_EQ(mesh_of(c, "lost"), path_to_utf8(other / "lost.gltf")) << "its copy would miss its buffer";
    EXPECT_FALSE(fs::exists(folder / "media" / "lost")) << "nothing of it is left in the media folder";
    EXPECT_EQ(count_prefix(lines, "Copy media into show: lost.bin: could not open " + path_to_utf8(other / "lost.bin")),
              1u);
    // Asserted before back() is used, which would be undefined on an empty list.
    ASSERT_FALSE(c.notices.empty());
    EXPECT_EQ(c.notices.back().text, "3 file(s) could not be copied. The Log says why.")
        << "up.gltf, lost.bin and lost.gltf";
    // One for up.gltf plus two for lost.gltf and lost.bin makes 3. The buffer outside up.gltf's
    // folder is not counted, while the missing lost.bin is.
    EXPECT_EQ(c.count_media_outside_folder(), 3) << "up.gltf alone, lost.gltf with its buffer";
}

// Everything below a folder, sorted: files by their relative path, folders with a '/' after it.
std::vector<std::string> entries_below(const fs::path& folder) {
    // Used to compare a media folder as a whole, so a stray partial file or an empty leftover
    // folder fails the check as well. For one copied scene it gives "scene/", "scene/scene.bin",
    // "scene/scene.gltf".
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code forms keep the walk from throwing: a folder that does not exist gives an
    // empty list.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(path_to_utf8(it->path().lexically_relative(folder)) + (it->is_directory() ? "/" : ""));
    // Directory iteration has no defined order, so without sorting the comparison with a fixed
    // list would depend on the file system.
    std::sort(out.begin(), out.end());
    return out;
}

// write() may take fewer bytes than offered, so the loop moves on by what was taken until nothing
// is left. False means a write failed or took nothing, for example because the pipe's reader has
// gone.
bool write_whole(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A mesh comes into the media folder whole or not at all, through Save As and "Copy all into
// show": what did not come in whole leaves nothing there, is not counted as copied, says why,
// and a second try makes no numbered folder for it.
TEST(MeshFilesCopied, AMeshNotCopiedWholeLeavesNothingOfItself) {
    // One row is one kind of mesh with what must be true after the first try and after a second.
    // Paths are kept relative to far/, because each run has its own rig and with it another root.
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // below far/: path, contents
        const char* folder_bin;  // below far/: a buffer that is a folder (it opens, but does not read)
        const char* fifo_bin;    // below far/: a buffer read through a pipe, cancelled part way
        std::vector<std::pair<std::string, std::string>> screens;  // id, mesh below far/
        // An empty text says that the screen must still hold its original absolute path. Each id
        // here must also occur in screens, where that path is looked up.
        std::vector<std::pair<std::string, std::string>> pointed;  // id, mesh text after; "" stays
        std::vector<std::string> media;                            // below media/ after
        // This includes hit.wav, which each row copies too: a glTF with its buffer gives 1 + 2 =
        // 3, two glTFs with a buffer copy each give 1 + 4 = 5. The cancelled row is not checked
        // against it, because its own log line carries the count.
        int copied;
        std::vector<std::string> lines;  // after the label and ": "; "$" stands for far/
        // Both empty when the copy must raise no notice.
        std::string notice_title, notice;
        // The second "Copy all into show" (after the pipe became a plain file).
        std::vector<std::string> media_again;
    };
    // An ordinary sound that goes along in each row. It shows that a mesh which fails does not
    // hold back the other files, and it gives the cancelled copy one file that was finished before
    // the stop.
    const std::string hit = "hit.wav";
    const std::vector<Row> rows = {
        {"a .gltf and its .bin",
         {{"scene/scene.gltf", gltf_naming("scene.bin")}, {"scene/scene.bin", "bin!"}},
         nullptr,
         nullptr,
         {{"s", "scene/scene.gltf"}},
         {{"s", "media/scene/scene.gltf"}},
         {"hit.wav", "scene/", "scene/scene.bin", "scene/scene.gltf"},
         3,
         {},
         "",
         "",
         {"hit.wav", "scene/", "scene/scene.bin", "scene/scene.gltf"}},
        {"its .bin missing",
         {{"nobin/nobin.gltf", gltf_naming("nobin.bin")}},
         nullptr,
         nullptr,
         {{"s", "nobin/nobin.gltf"}},
         {{"s", ""}},
         {"hit.wav"},
         1,
         {"nobin.bin: could not open $nobin/nobin.bin",
          "nobin.gltf: nobin.bin could not be copied beside it, so it stays where it is"},
         "Some files were not copied",
         "2 file(s) could not be copied. The Log says why.",
         {"hit.wav"}},
        {"its .bin unreadable",
         {{"dir/dir.gltf", gltf_naming("dir.bin")}},
         "dir/dir.bin",
         nullptr,
         {{"s", "dir/dir.gltf"}},
         {{"s", ""}},
         {"hit.wav"},
         1,
         {"dir.bin: a read of $dir/dir.bin failed",
          "dir.gltf: dir.bin could not be copied beside it, so it stays where it is"},
         "Some files were not copied",
         "2 file(s) could not be copied. The Log says why.",
         {"hit.wav"}},
        {"cancelled during its .bin",
         {{"big/big.gltf", gltf_naming("big.bin")}},
         nullptr,
         "big/big.bin",
         {{"s", "big/big.gltf"}},
         {{"s", ""}},
         {"hit.wav"},
         1,
         {"cancelled; 1 file(s) copied before it. big.gltf: big.bin had not come in, so it stays where it is."},
         "Copy cancelled",
         "Cancelled: 1 file(s) came into the show's media folder before the copy stopped.",
         {"big/", "big/big.bin", "big/big.gltf", "hit.wav"}},
        {"a buffer named \"../x.bin\"",
         {{"up/mesh/up.gltf", gltf_naming("../x.bin")}, {"up/x.bin", "bin!"}},
         nullptr,
         nullptr,
         {{"s", "up/mesh/up.gltf"}},
         {{"s", ""}},
         {"hit.wav"},
         1,
         {"up.gltf: it names files outside its own folder (../x.bin), so it stays where it is"},
         "Some files were not copied",
         "1 file(s) could not be copied. The Log says why.",
         {"hit.wav"}},
        {"two .gltf sharing one .bin",
         {{"pair/a.gltf", gltf_naming("shared.bin")}, {"pair/b.gltf", gltf_naming("shared.bin")},
          {"pair/shared.bin", "bin!"}},
         nullptr,
         nullptr,
         {{"a", "pair/a.gltf"}, {"b", "pair/b.gltf"}},
         {{"a", "media/a/a.gltf"}, {"b", "media/b/b.gltf"}},
         {"a/", "a/a.gltf", "a/shared.bin", "b/", "b/b.gltf", "b/shared.bin", "hit.wav"},
         5,
         {},
         "",
         "",
         {"a/", "a/a.gltf", "a/shared.bin", "b/", "b/b.gltf", "b/shared.bin", "hit.wav"}},
    };
    ::signal(SIGPIPE, SIG_IGN);  // a pipe's reader gone says so as a failed write, not a signal
    for (const bool save_as : {true, false}) {
        // Six rows through two ways make twelve runs, each with its own rig, folders and log mark.
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(save_as ? "Save As: " : "Copy all into show: ") + row.what);
            ControllerRig rig;
            ShowController& c = rig.c();
            rig.add_cue("1");
            fs::path folder = rig.save_into("A");
            const fs::path far = rig.root / "far";
            fs::create_directories(far);
            std::ofstream(far / hit) << "RIFF";
            c.history.apply("Sound", [&](Show& show) {
                Sound sound;
                sound.id = "hit";
                sound.file = path_to_utf8(far / hit);
                show.ensure_main_list().cues.front().sounds.push_back(sound);
            });
            for (const auto& [path, text] : row.files) {
                // The parent folders come from the row's paths, so "up/mesh/up.gltf" also creates
                // up, into which "up/x.bin" then goes.
                fs::create_directories((far / path).parent_path());
                std::ofstream(far / path, std::ios::binary) << text;
            }
            if (row.folder_bin) fs::create_directories(far / row.folder_bin);
            std::thread writer;
            if (row.fifo_bin) {
                // The pipe goes into a folder that the loop over row.files has already made. The
                // check comes before the thread starts, so a failure here leaves no running thread
                // behind.
                ASSERT_EQ(::mkfifo((far / row.fifo_bin).c_str(), 0644), 0);
                // All but the last byte of the first chunk, then the cancel, then that byte: the
                // copy stops inside the buffer, whatever the machine's pace.
                writer = std::thread([&c, pipe = far / row.fifo_bin] {
                    // Opening a pipe for writing blocks until someone opens it for reading, so the
                    // writer waits here until the copy has reached the buffer. That way the cancel
                    // can't come before the copy is at this file.
                    const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
                    if (fd < 0) return;
                    const std::string chunk(media_copy_chunk - 1, 'b');
                    write_whole(fd, chunk.data(), chunk.size());
                    // Called from the writer's thread while the test's thread is running frames in
                    // copy_taken(), so cancel_copy_into_media() has to work from another thread.
                    c.cancel_copy_into_media();
                    // The result is ignored on purpose: after the cancel the copy may have closed
                    // its end, and then this write simply fails.
                    write_whole(fd, "b", 1);
                    ::close(fd);
                });
            }
            for (const auto& [id, mesh] : row.screens) add_mesh_screen(c, id, path_to_utf8(far / mesh));
            // Remembered so that the check below can demand exactly one new notice, whatever the
            // setup has already raised.
            const std::size_t notices = c.notices.size();
            const std::uint64_t mark = Log::get().latest_sequence();
            if (save_as) {
                folder = rig.root / "B";
                fs::create_directories(folder);
                ASSERT_TRUE(c.save_to(folder, true));
            } else {
                c.copy_media_into_show();
            }
            ASSERT_TRUE(copy_taken(c));
            // The writer uses c and the pipe, so it must have ended before the pipe is removed and
            // before the rig goes out of scope.
            if (writer.joinable()) writer.join();
            const std::string label = save_as ? "Copy media into the new folder" : "Copy media into show";
            const std::vector<std::string> lines = log_since(mark);

            for (const auto& [id, text] : row.pointed) {
                // Finds the mesh path the screen started with, needed when the row says that the
                // screen must not have been repointed.
                const auto screen = std::find_if(row.screens.begin(), row.screens.end(),
                                                 [&, id = id](const auto& s) { return s.first == id; });
                EXPECT_EQ(mesh_of(c, id), text.empty() ? path_to_utf8(far / screen->second) : text) << id;
            }
            EXPECT_EQ(entries_below(folder / "media"), row.media);
            // A cancel is told in its one line, with the count; failures each as an error.
            const bool cancelled = row.notice_title == "Copy cancelled";
            if (!cancelled) {
                EXPECT_TRUE(has_line(lines, label + ": " + std::to_string(row.copied) +
                                                " file(s) copied into the show's media folder."))
                    << ::testing::PrintToString(lines);
            }
            // Read again as entries because log_since() drops the level, which the error count
            // needs.
            std::vector<LogEntry> entries;
            Log::get().snapshot_after(mark, entries);
            std::size_t errors = 0;
            for (const LogEntry& e : entries) errors += e.level == 2 && e.message.starts_with(label + ": ");
            // Exactly as many errors as the row lists, so an extra one fails too. A missing .bin
            // gives two, one for the buffer and one for the glTF that stays because of it. A
            // cancel is logged at another level and gives none.
            EXPECT_EQ(errors, cancelled ? 0u : row.lines.size()) << ::testing::PrintToString(lines);
            for (std::string line : row.lines) {
                // Turns "$nobin/nobin.bin" into the full path below this run's far folder. The
                // loop takes each line by value, so the row stays unchanged for the second way.
                if (const std::size_t at = line.find('$'); at != std::string::npos)
                    line.replace(at, 1, path_to_utf8(far) + "/");
                EXPECT_TRUE(has_line(lines, label + ": " + line)) << line << "\n" << ::testing::PrintToString(lines);
            }
            if (row.notice.empty()) {
                EXPECT_EQ(c.notices.size(), notices);
            } else {
                ASSERT_EQ(c.notices.size(), notices + 1);
                EXPECT_EQ(c.notices.back().title, row.notice_title);
                EXPECT_EQ(c.notices.back().text, row.notice);
            }

            // Once more; the pipe is a plain buffer file now.
            if (row.fifo_bin) {
                // The pipe has to go first: opening it with a stream would block for want of a
                // reader instead of creating a plain file.
                fs::remove(far / row.fifo_bin);
                std::ofstream(far / row.fifo_bin) << "bin!";
            }
            // Also after a Save As this copies into the same media folder, as the show lives in B
            // by then. Failed rows must again leave just hit.wav, and the cancelled one now comes
            // in as big/, not "big 2/", which shows that the first try left nothing in the way.
            c.copy_media_into_show();
            ASSERT_TRUE(copy_taken(c));
            EXPECT_EQ(entries_below(folder / "media"), row.media_again) << "the second try";
        }
    }
}

// "N files are outside the show folder" counts what "Copy all into show" then copies: each file
// once, a ".gltf" with its buffer; after a Save As without copying the log line says the same.
TEST(MediaOutsideFolder, TheCountIsTheCopysList) {
    // The expected numbers are counted by file, not by reference, and the count, the list, the log
    // line after saving and the copy itself are all held against them.
    struct Row {
        const char* what;
        std::vector<std::string> sounds;                           // one cue each; "in:" inside the show
        std::vector<std::pair<std::string, std::string>> screens;  // id, mesh below far/
        int in_a;      // counted in the show's own folder
        // Higher than in_a by one when the row has a sound inside A, since that file is outside
        // once the show lives in B. The last row counts hit.wav, quad.obj, scene.gltf and
        // scene.bin for 4 in A, and inside.wav makes it 5 in B.
        int in_b;      // after a Save As into another folder, without copying
    };
    const std::vector<Row> rows = {
        {"two screens on one OBJ", {}, {{"q1", "quad.obj"}, {"q2", "quad.obj"}}, 1, 1},
        {"one sound in two cues", {"hit.wav", "hit.wav"}, {}, 1, 1},
        {"a .gltf and its .bin", {}, {{"s", "scene/scene.gltf"}}, 2, 2},
        {"a file inside", {"in:inside.wav"}, {}, 0, 1},
        {"all of them", {"hit.wav", "hit.wav", "in:inside.wav"}, {{"q1", "quad.obj"}, {"q2", "quad.obj"},
                                                                 {"s", "scene/scene.gltf"}}, 4, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ControllerRig rig;
        ShowController& c = rig.c();
        const fs::path a = rig.save_into("A");
        const OutsideFiles f = write_outside_files(rig.root);
        const fs::path far = f.video.parent_path();
        std::ofstream(far / "hit.wav") << "RIFF";
        fs::create_directories(a / "media");
        std::ofstream(a / "media" / "inside.wav") << "RIFF";
        for (std::size_t i = 0; i < row.sounds.size(); ++i) {
            const std::string cue = rig.add_cue(std::to_string(i + 1));
            const std::string& name = row.sounds[i];
            c.history.apply("Sound", [&](Show& show) {
                Sound sound;
                sound.id = "s" + std::to_string(i);
                // "in:inside.wav" becomes "media/inside.wav", relative to the show folder; other
                // names become absolute paths below far. The three characters cut off are the
                // "in:" mark.
                sound.file = name.rfind("in:", 0) == 0 ? "media/" + name.substr(3) : path_to_utf8(far / name);
                // back() is the cue just added in this round, so two rounds naming hit.wav put it
                // into two different cues.
                show.ensure_main_list().cues.back().sounds.push_back(sound);
            });
        }
        for (const auto& [id, mesh] : row.screens) add_mesh_screen(c, id, path_to_utf8(far / mesh));
        EXPECT_EQ(c.count_media_outside_folder(), row.in_a);
        // The number shown to the user and the list of files must agree, or the copy would do
        // something other than what was announced.
        EXPECT_EQ(c.media_outside_folder(a, false).size(), static_cast<std::size_t>(row.in_a));

        // Save As without copying: the question comes when there is something to copy, and the
        // log line counts the same files.
        const fs::path b = rig.root / "B";
        c.save_as_to(b, true);
        EXPECT_EQ(c.copy_media_open, row.in_b > 0);
        // The question is closed by hand, and the save with copying turned off is then made
        // directly through save_to().
        c.copy_media_open = false;
        const std::uint64_t mark = Log::get().latest_sequence();
        ASSERT_TRUE(c.save_to(b, false));
        // After the save the sound inside A must still point at A's file, so it now counts as
        // outside; the others were outside before and stay so.
        EXPECT_EQ(c.count_media_outside_folder(), row.in_b);
        const std::vector<std::string> saved = log_since(mark);
        // Exactly one such line when something is left outside, and none otherwise. Only the start
        // is compared, which is the part holding the count.
        EXPECT_EQ(count_prefix(saved, std::to_string(row.in_b) + " file(s) still point into another folder; "),
                  row.in_b > 0 ? 1u : 0u)
            << ::testing::PrintToString(saved);

        const std::uint64_t copy_mark = Log::get().latest_sequence();
        c.copy_media_into_show();
        ASSERT_TRUE(copy_taken(c));
        // The copy must announce the number that was counted just before, and the next check
        // demands that as many files really came in.
        EXPECT_TRUE(has_line(log_since(copy_mark), "Copy media into show: copying " + std::to_string(row.in_b) +
                                                       " file(s) into " + path_to_utf8(b) + "."))
            << ::testing::PrintToString(log_since(copy_mark));
        EXPECT_TRUE(has_line(log_since(copy_mark), "Copy media into show: " + std::to_string(row.in_b) +
                                                       " file(s) copied into the show's media folder."));
        EXPECT_EQ(c.count_media_outside_folder(), 0);
    }
}

// The count is kept over edits that touch no file, and follows a ".gltf" rewritten on disk,
// a mesh screen repointed and a layer added, at the next edit.
TEST(MediaOutsideFolder, TheCountFollowsTheFilesItCounts) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.add_cue("1");
    rig.save_into("A");
    const OutsideFiles f = write_outside_files(rig.root);
    add_mesh_screen(c, "s", path_to_utf8(f.gltf));
    EXPECT_EQ(c.count_media_outside_folder(), 2) << "the .gltf and its .bin";
    c.set_show_name("Renamed");
    // Renaming the show is an edit that changes no file reference, so the count has to come
    // through it unchanged.
    EXPECT_EQ(c.count_media_outside_folder(), 2);

    const std::string two =
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4,"uri":"scene.bin"},{"byteLength":4,"uri":"more.bin"}]})";
    // Rewritten on disk behind the controller's back; the show's own text stays the same. more.bin
    // is not created, yet it counts, because the glTF names it: one glTF and two buffers make 3.
    std::ofstream(f.gltf, std::ios::trunc) << two;
    // The rename is there only to be an edit: a change on disk alone is not promised to show in
    // the count before the next one.
    c.set_show_name("Renamed again");
    EXPECT_EQ(c.count_media_outside_folder(), 3) << "the .gltf now names two buffers";

    // back() is the one screen added so far. Once it is repointed, the glTF and both its buffers
    // must drop out of the count, leaving the OBJ.
    c.history.apply("Screen", [&](Show& show) { show.stage.screens.back().mesh_path = path_to_utf8(f.obj); });
    EXPECT_EQ(c.count_media_outside_folder(), 1) << "the screen shows the OBJ";
    // Adds the video, two more screens on the OBJ and one on the glTF. The OBJ is then used by
    // three screens and still counts once: 1 + 1 + 1 + 2 = 5.
    use_outside_files(c, f);
    EXPECT_EQ(c.count_media_outside_folder(), 5) << "the movie, the OBJ once, the .gltf and its two buffers";
}

TEST(Packaging, WithoutAFolderItAsksToSaveFirstAndWithOneItPackages) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.add_cue("1");
    const fs::path target = rig.root / "Package";
    // With no show folder there is nothing to package from yet, so the call must only remember the
    // action and its target and open the save question.
    c.package_show_to(target);
    EXPECT_EQ(c.pending_action, ShowController::PendingAction::PackageTo);
    EXPECT_EQ(c.pending_path, target);
    EXPECT_TRUE(c.ask_save_open) << "an unsaved show without a folder asks first";
    // Answered so that the question and the pending action from the first attempt are out of the
    // way before the show is saved and packaged directly.
    c.answer_save_question(ShowController::SaveAnswer::Cancel);

    const fs::path folder = rig.save_into("Show");
    // The sound lies directly in the show folder, not under media; the package must nevertheless
    // hold it as media/a.wav.
    std::ofstream(folder / "a.wav") << "RIFF";
    c.history.apply("Sound", [&](Show& show) {
        Sound s;
        s.id = "s";
        s.file = "a.wav";
        show.ensure_main_list().cues.front().sounds.push_back(s);
    });
    c.package_show_to(target);
    // Unlike the copy into the media folder, this wait runs no frames: the packaging must reach
    // finished without update(). The limit is again about a minute.
    for (int i = 0; i < 6000 && !c.package_status().finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asserted with the result's message, so a failed packaging gives its reason instead of just
    // two missing files.
    ASSERT_TRUE(c.package_status().result.ok) << c.package_status().result.message;
    EXPECT_TRUE(fs::exists(target / "media" / "a.wav"));
    EXPECT_TRUE(fs::exists(target / "show.json"));
}

}  // namespace save_as_copy_test
}  // namespace vh::test
