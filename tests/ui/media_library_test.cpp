// The Media panel's file rows and playback copies, and its Library page, drawn headless on the
// real controller: states and counts, the library's listing, "in use" marks, where a
// double-click lands, the texture limit and library folders added from the picker's answer.
#include "app/folders.h"
#include "controller/mesh_read_worker.h"
#include "controller/show_controller.h"
#include "media/library/library_view.h"
#include "media/library/media_panel.h"
#include "media/library/media_payload.h"
#include "show/show.h"
#include "ui/kit/theme.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

namespace vh {
namespace media_library_test {

namespace fs = std::filesystem;

// Draws the Media panel alone on a real controller and keeps the text it showed. The members
// depend on each other in order: the controller reference is bound to the rig, and the panel to
// that reference, so neither may move above what it uses.
struct LibraryRig {
    test::UiFixture fx{1.0f, ImVec2(1000, 1600)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    MediaPanel panel{c};
    std::string shown;
    // A drop target over the panel's lower right corner (when placed), with what it was given.
    ImVec2 target_at{-1, -1};
    std::vector<std::string> dropped;

    void draw() {
        fx.frame([this] { body(); });
    }
    // Kept apart from draw() because the fixture's click and drag helpers run frames of their own
    // and need the same contents in each. The window may not be moved, otherwise dragging a row
    // could drag the window along.
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(fx.io().DisplaySize.x - 20, fx.io().DisplaySize.y - 20));
        ImGui::Begin("media", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBringToFrontOnFocus);
        // ImGui's text log collects what the panel writes, and depth 0 keeps it from opening
        // closed tree nodes for that. The text must be copied before LogFinish, which empties the
        // buffer.
        ImGui::LogToBuffer(0);
        panel.draw_contents();
        shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        // A negative x means that no drop window is wanted, which is how most tests leave it.
        if (target_at.x < 0) return;
        ImGui::SetNextWindowPos(target_at);
        ImGui::SetNextWindowSize(ImVec2(120, 120));
        ImGui::Begin("drop here", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::InvisibleButton("##target", ImVec2(100, 100));
        if (ImGui::BeginDragDropTarget()) {
            // The payload is given only in the frame in which the button is let go over the
            // target, so merely hovering leaves `dropped` unchanged.
            if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(media_payload_type))
                dropped = decode_media_payload(p->Data, p->DataSize);
            ImGui::EndDragDropTarget();
        }
        ImGui::End();
    }
    ImVec2 row(const std::string& name) {
        // Gives (-1, -1) for a row that was not drawn. Tests check that y is not negative before
        // they click, since a click at that point would hit nothing.
        auto it = panel.library.places.find("row " + name);
        return it == panel.library.places.end() ? ImVec2(-1, -1) : it->second;
    }
    bool shows(const std::string& text) const { return shown.find(text) != std::string::npos; }
    // Frames until the library lists its source.
    bool listed() {
        // Listing goes on beside the frames, so this draws and waits by turns, up to 400 times 5
        // ms, at least two seconds. All three conditions are needed: with a source just changed,
        // the list shown may still be that of the old folder.
        for (int i = 0; i < 400; ++i) {
            draw();
            if (!panel.library.source.empty() && panel.library.listed_folder == panel.library.source &&
                !panel.library.listing_pending())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

Cue media_cue(const std::string& id, const std::string& number, std::vector<Video> videos, std::vector<Sound> sounds) {
    Cue cue;
    cue.id = id;
    cue.number = number;
    cue.videos = std::move(videos);
    cue.sounds = std::move(sounds);
    return cue;
}

// The default codec is not HAP, so a layer without a state of its own shows as one that is still
// to get a copy.
Video video_layer(const std::string& id, const std::string& file, const std::string& codec = "H.264") {
    Video v;
    v.id = id;
    v.file = file;
    v.codec = codec;
    return v;
}

Sound sound_layer(const std::string& id, const std::string& file) {
    Sound s;
    s.id = id;
    s.file = file;
    return s;
}

TEST(MediaLibrary, FileRowsStatesAndCounts) {
    // States and missing files are keyed by layer id, not by file name, while rows are made per
    // file and kind. The cases cover that step: several layers feeding one row, and one file
    // giving two.
    struct Case {
        const char* what;
        std::vector<Cue> cues;
        std::map<std::string, MediaState> states;
        std::set<std::string> missing;
        std::vector<std::string> expect;
        std::vector<std::string> absent;
        std::size_t rows;
        MediaPanel::Counts counts;  // ready, on the way, need attention, not found
    };
    // The source is gone but its copy still plays. Though its status is ready, such a row counts
    // as needing attention and as not found, and not as ready.
    MediaState ready_copy;
    ready_copy.status = MediaStatus::ready;
    ready_copy.source_missing = true;
    ready_copy.from_copy = true;
    ready_copy.codec = "HAP Q";
    ready_copy.bytes = 2048;
    MediaState making;
    making.status = MediaStatus::making_copy;
    making.progress = 0.42;
    MediaState ready;
    ready.status = MediaStatus::ready;
    ready.codec = "HAP";
    ready.bytes = 5000000;
    const std::vector<Case> cases = {
        {"no cues", {}, {}, {}, {"No files yet. Videos and sounds added to cues are listed here."}, {"File"}, 0, {}},
        {"one row for two cues, one cue listed once",
         {media_cue("c1", "1", {video_layer("v1", "a.mov"), video_layer("v2", "a.mov")}, {}),
          media_cue("c2", "2", {video_layer("v3", "a.mov")}, {})},
         {{"v1", ready}},
         {},
         {"1, 2", "HAP, 5 MB", "Ready"},
         {"1, 1"},
         1,
         {1, 0, 0, 0}},
        {"a file used as sound and video",
         {media_cue("c1", "", {video_layer("v1", "both.mov")}, {sound_layer("s1", "both.mov")})},
         {},
         {},
         {"(unnumbered)", "Sound, as it is", "Reading", "H.264 \u2192 HAP"},
         {},
         2,
         {1, 0, 0, 0}},
        {"a missing source whose copy plays, a copy being made and a lost sound",
         {media_cue("c1", "4", {video_layer("v1", "gone.mov"), video_layer("v2", "long.mov")},
                    {sound_layer("s1", "lost.wav")})},
         {{"v1", ready_copy}, {"v2", making}},
         {"s1"},
         {"File missing; copy plays", "HAP Q copy, 2 KB", "Making copy 42%", "2 files are not found where the show says.",
          "Missing"},
         {},
         3,
         {0, 1, 2, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        LibraryRig r;
        Show show;
        for (const Cue& cue : k.cues) show.ensure_main_list().cues.push_back(cue);
        r.c.history.reset(show, r.rig.folder, false);
        r.c.media_states = k.states;
        r.c.missing_media = k.missing;
        // Page 1 holds the file rows and the playback copies. Tests that leave the page alone get
        // the Library.
        r.panel.page = 1;
        r.draw();
        const auto rows = r.panel.file_rows();
        EXPECT_EQ(rows.size(), k.rows);
        // In the last case the missing video and the lost sound both count under attention and
        // under not found, and the copy being made is the one on its way: 0, 1, 2, 2. In the case
        // before it the sound is ready, while the video without a state counts nowhere.
        const MediaPanel::Counts n = r.panel.count_rows(rows);
        EXPECT_EQ(n.ready, k.counts.ready);
        EXPECT_EQ(n.on_the_way, k.counts.on_the_way);
        EXPECT_EQ(n.attention, k.counts.attention);
        EXPECT_EQ(n.missing, k.counts.missing);
        for (const std::string& text : k.expect) EXPECT_TRUE(r.shows(text)) << text << "\n" << r.shown;
        for (const std::string& text : k.absent) EXPECT_FALSE(r.shows(text)) << text;
        EXPECT_TRUE(r.shows("FFmpeg")) << "the FFmpeg line";
    }
}

// "Plays here" names what a video plays, or the file's codec "→ HAP" while its HAP copy is
// being made or waits to be; a video that plays nothing and gets no copy says "Nothing". The
// codec is the one its file has now when that is not the one the show records.
TEST(MediaLibrary, PlaysHereSaysHapIsComingOnlyWhileACopyIsOnItsWay) {
    // Progress is 0.5 for every state, so a percentage in a text that should have none, such as
    // "Copy queued", would show up.
    auto state_of = [](MediaStatus status, const std::string& message = "", bool unplayable = false) {
        MediaState s;
        s.status = status;
        s.message = message;
        s.unplayable = unplayable;
        s.progress = 0.5;
        return s;
    };
    // The show records HAP Q but the file now holds H.264. The row must go by the file, otherwise
    // it would claim that the video plays as it is.
    MediaState now_h264 = state_of(MediaStatus::making_copy);
    now_h264.source_codec = "H.264";
    // A failed copy reads "Can't play" when the file itself is unplayable and "Copy failed" when
    // only the conversion went wrong. Without a state the recorded codec decides: HAP Q plays as
    // it is, H.264 waits for its copy.
    const struct Case {
        const char* file;
        const char* codec;  // as the show records it
        std::optional<MediaState> state;
        const char* plays;  // the "Plays here" cell
        const char* state_text;
    } cases[] = {
        {"cant.mov", "HAP Q", state_of(MediaStatus::copy_failed, "The file is not a movie.", true), "Nothing",
         "Can't play"},
        {"now264.mov", "HAP Q", now_h264, "H.264 \u2192 HAP", "Making copy 50%"},
        {"queued.mp4", "H.264", state_of(MediaStatus::copy_queued), "H.264 \u2192 HAP", "Copy queued"},
        {"reading.mp4", "H.264", state_of(MediaStatus::reading), "H.264 \u2192 HAP", "Reading 50%"},
        {"noffmpeg.mp4", "ProRes 422", state_of(MediaStatus::needs_ffmpeg, "No FFmpeg."), "ProRes 422 \u2192 HAP",
         "Needs FFmpeg"},
        {"failed.mp4", "H.264", state_of(MediaStatus::copy_failed, "FFmpeg stopped with an error."), "Nothing",
         "Copy failed"},
        {"gone.mov", "HAP Q", state_of(MediaStatus::missing), "Nothing", "Missing"},
        {"fresh.mov", "HAP Q", std::nullopt, "HAP Q", "Reading"},
        {"fresh.mp4", "H.264", std::nullopt, "H.264 \u2192 HAP", "Reading"},
    };
    LibraryRig r;
    Show show;
    std::map<std::string, MediaState> states;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = std::to_string(i + 1);
        show.ensure_main_list().cues.push_back(
            media_cue("c" + n, n, {video_layer("v" + n, cases[i].file, cases[i].codec)}, {}));
        // Left out of the map when there is none, since a layer with no entry is a case of its own
        // and not the same as one with a default state.
        if (cases[i].state) states["v" + n] = *cases[i].state;
    }
    r.c.history.reset(show, r.rig.folder, false);
    r.c.media_states = states;
    r.panel.page = 1;
    r.draw();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.file);
        // The row as drawn: its name, its cue, what plays, its state.
        const std::size_t at = r.shown.find(k.file);
        ASSERT_NE(at, std::string::npos) << r.shown;
        // A row's text runs to the next file's name, which works because the rows are drawn in the
        // order of the cues. The last row runs to the end of the text.
        const std::size_t end = i + 1 < std::size(cases) ? r.shown.find(cases[i + 1].file) : r.shown.size();
        const std::string row = r.shown.substr(at, end - at);
        // The search starts behind the file name, because names hold digits too: cue 2 would
        // otherwise be found inside "now264.mov" and cue 4 inside "reading.mp4".
        const std::size_t cue = row.find(std::to_string(i + 1), std::strlen(k.file));
        ASSERT_NE(cue, std::string::npos) << row;
        // Skips spaces, line breaks and column bars to the start of the next cell. Each cell is
        // then compared from its first character, so text in the wrong column fails.
        const std::size_t plays = row.find_first_not_of(" \n|", cue + std::to_string(i + 1).size());
        EXPECT_EQ(row.compare(plays, std::strlen(k.plays), k.plays), 0) << row;
        const std::size_t state = row.find_first_not_of(" \n|", plays + std::strlen(k.plays));
        EXPECT_EQ(row.compare(state, std::strlen(k.state_text), k.state_text), 0) << row;
        // The arrow must be there exactly when it is expected; this catches one left over in a row
        // that plays nothing.
        EXPECT_EQ(row.find("\u2192") != std::string::npos, std::string(k.plays).find("\u2192") != std::string::npos)
            << row;
    }
}

// Mesh screens' files are rows of their own, kind "Mesh", with the screens that show them and
// the state of their read; one outside the folder is counted once with the files to copy in,
// however many screens show it.
TEST(MediaLibrary, MeshFilesAreRowsAndCountAsOutside) {
    LibraryRig r;
    const fs::path far = r.rig.folder / "far";
    Show show;
    show.ensure_main_list().cues.push_back(media_cue("c1", "1", {video_layer("v1", path_to_utf8(far / "a.mov"))}, {}));
    auto screen = [&](const std::string& id, const std::string& mesh) {
        Screen s(ScreenShape::mesh, "Screen " + id);
        s.id = id;
        s.mesh_path = mesh;
        show.stage.screens.push_back(s);
    };
    screen("A", path_to_utf8(far / "room.obj"));
    screen("B", path_to_utf8(far / "room.obj"));
    screen("C", "media/broken.gltf");
    screen("D", "media/gone.stl");
    screen("E", "media/big.glb");
    Screen flat(ScreenShape::plane, "Flat");
    flat.id = "F";
    show.stage.screens.push_back(flat);
    r.c.history.reset(show, r.rig.folder / "Show", false);
    // Reads are kept per screen. Only screen A has a finished one here, and the row it shares with
    // B still counts as ready. Screen E gets no entry at all, which stands for a mesh still being
    // read.
    r.c.mesh_cache["A"].read = true;
    r.c.mesh_cache["C"].message = "the glTF file holds no triangles";
    r.c.mesh_cache["D"].missing = true;
    r.c.mesh_cache["D"].message = "the file is missing";
    r.panel.page = 1;
    r.draw();

    const auto rows = r.panel.file_rows();
    // a.mov, room.obj once for two screens, broken.gltf, gone.stl and big.glb. The flat screen
    // adds nothing.
    ASSERT_EQ(rows.size(), 5u) << "the video, then one row per mesh file";
    EXPECT_TRUE(rows[1].is_mesh);
    EXPECT_EQ(rows[1].cues, (std::vector<std::string>{"Screen A", "Screen B"}));
    const MediaPanel::Counts n = r.panel.count_rows(rows);
    EXPECT_EQ(n.ready, 1) << "the read mesh";
    EXPECT_EQ(n.on_the_way, 1) << "the mesh being read (the video without a state counts nowhere)";
    EXPECT_EQ(n.attention, 2) << "the mesh that does not read and the missing one";
    EXPECT_EQ(n.missing, 0) << "the search for missing files looks for media only";
    // The two outside files are a.mov and room.obj. The "media/" paths are relative to the show
    // folder and so count as inside.
    for (const char* text : {"room.obj", "Screen A, Screen B", "Mesh", "Can't read", "Missing", "big.glb",
                             "2 files are outside the show folder"})
        EXPECT_TRUE(r.shows(text)) << text << "\n" << r.shown;
    EXPECT_FALSE(r.shows("Flat")) << "a flat screen has no file";
}

// A mesh row's state comes from the read of its file: Ready only after a read that worked, the
// reader's reason with "Can't read" when it did not, and the counts to match.
TEST(MediaLibrary, MeshRowStatesFollowTheirReads) {
    LibraryRig r;
    const fs::path folder = r.rig.folder / "Show";
    // Each file makes its read end in a different way: room.obj holds a whole triangle, nobin.gltf
    // names a buffer that is not written, and words.gltf is no glTF at all. gone.obj is
    // deliberately not created.
    fs::create_directories(folder);
    std::ofstream(folder / "room.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
    std::ofstream(folder / "nobin.gltf") << R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4,"uri":"nobin.bin"}]})";
    std::ofstream(folder / "words.gltf") << "not a glTF file at all";
    std::ofstream(folder / "late.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
    struct Case {
        const char* file;
        MediaStatus code;
        const char* state;   // as the State column writes it
        const char* reason;  // the tooltip; empty for none
    };
    const Case cases[] = {
        {"room.obj", MediaStatus::ready, "Ready", ""},
        {"gone.obj", MediaStatus::missing, "Missing", "the file is missing"},
        {"nobin.gltf", MediaStatus::copy_failed, "Can't read",
         "the glTF file's buffers could not be read (a missing .bin beside it?)"},
        {"words.gltf", MediaStatus::copy_failed, "Can't read", "the file could not be read as glTF"},
        {"late.obj", MediaStatus::reading, "Reading", ""},
    };
    Show show;
    r.c.history.reset(show, folder, false);
    // Goes through an edit of the show and not a reset, so the screens are added one by one and
    // the reads already taken in stay valid for late.obj's turn.
    auto add_screen = [&](const std::string& id, const std::string& file) {
        r.c.history.apply("Screen", [&](Show& s) {
            Screen screen(ScreenShape::mesh, "Screen " + id);
            screen.id = id;
            screen.mesh_path = file;
            s.stage.screens.push_back(screen);
        });
    };
    // Every read but the last is taken in; the last is asked for and not yet taken.
    for (const Case& k : cases)
        if (k.code != MediaStatus::reading) add_screen(k.file, k.file);
    // This call asks for the reads; the later calls in the loop take in what has finished. The
    // loop gives up after 20 seconds, and the check behind it then fails instead of letting the
    // test hang.
    r.c.load_screen_meshes(true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (r.c.mesh_reads_pending() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        r.c.load_screen_meshes(false);
    }
    ASSERT_FALSE(r.c.mesh_reads_pending());
    add_screen("late.obj", "late.obj");
    // Asked for, but no further call takes the result in before the panel is drawn. The row
    // therefore reads "Reading" however fast the file was read.
    r.c.load_screen_meshes(true);
    r.panel.page = 1;
    r.draw();

    const auto rows = r.panel.file_rows();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.file);
        EXPECT_EQ(rows[i].file, k.file);
        std::string reason;
        // Status and reason come from one call. The reason must be empty for rows that are ready
        // or being read, since it is what the tooltip shows.
        EXPECT_EQ(r.panel.mesh_row_state(rows[i], &reason), k.code);
        EXPECT_EQ(reason, k.reason);
        // The row as drawn: its name, then "Mesh", then its state.
        const std::size_t at = r.shown.find(k.file);
        ASSERT_NE(at, std::string::npos) << r.shown;
        const std::size_t state = r.shown.find("Mesh", at);
        ASSERT_NE(state, std::string::npos) << r.shown;
        // Four is the length of "Mesh". The first place the state is found must also be the first
        // character after the separators, so the text has to open the very next cell and not just
        // appear further on.
        EXPECT_EQ(r.shown.find(k.state, state), r.shown.find_first_not_of(" \n|", state + 4)) << r.shown;
    }
    const MediaPanel::Counts n = r.panel.count_rows(rows);
    EXPECT_EQ(n.ready, 1);
    EXPECT_EQ(n.on_the_way, 1);
    EXPECT_EQ(n.attention, 3) << "the missing file and the two that do not read";
    EXPECT_EQ(n.missing, 0);
}

// A mesh is read again at the next look (every 3 s of the clock) when any file it is made of
// appears, changes or goes: the .gltf or a buffer it names. Its Media row follows each read,
// and so does the count of files outside the show folder, with no edit of the show between.
TEST(MediaLibrary, AMeshIsReadAgainWhenAFileItIsMadeOfAppearsChangesOrGoes) {
    LibraryRig r;
    // The controller's clock is replaced by this number, so the looks that come due every 3 s can
    // be brought on without waiting.
    double clock = 50.0;
    r.c.mesh_clock = [&] { return clock; };
    const fs::path folder = r.rig.folder / "Show";
    const fs::path far = r.rig.folder / "far";
    fs::create_directories(folder);
    fs::create_directories(far);
    // One triangle of three float positions, scaled by `size`.
    auto write_bin = [&](const fs::path& file, float size) {
        // Nine floats make 36 bytes, the byteLength that the .gltf declares. The triangle runs
        // from x = 0 to x = size, so its width on the screen tells which version of the file was
        // read.
        const float positions[9] = {0, 0, 0, size, 0, 0, size, size, 0};
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(positions), sizeof positions);
    };
    auto write_gltf = [&](const std::vector<std::string>& buffers) {
        // Only the first buffer is used by the geometry. A second one can make the read fail by
        // being absent, but it can never change the shape.
        std::string list;
        for (const std::string& b : buffers)
            list += std::string(list.empty() ? "" : ",") + R"({"byteLength":36,"uri":")" + b + "\"}";
        std::ofstream(far / "nobin.gltf")
            << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
            << R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
            << R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
            << R"("bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[)" << list << "]}";
    };
    write_gltf({"nobin.bin"});
    Show show;
    r.c.history.reset(show, folder, false);
    r.c.history.apply("Screen", [&](Show& s) {
        Screen screen(ScreenShape::mesh, "Cyc mesh");
        screen.id = "cyc";
        screen.mesh_path = path_to_utf8(far / "nobin.gltf");
        s.stage.screens.push_back(screen);
    });
    r.panel.page = 1;
    // A look at the files (when one is due) and every read it asks for taken in; then the panel.
    auto look = [&] {
        // The first call looks at the files when the clock says so and asks for reads, the wait
        // lets them finish, and the second call takes the results in. There is no worker until a
        // read has been asked for, hence the check.
        r.c.load_screen_meshes(false);
        if (r.c.mesh_worker) {
            ASSERT_TRUE(r.c.mesh_worker->wait_idle(std::chrono::seconds(30)));
        }
        r.c.load_screen_meshes(false);
        // A fatal check inside a lambda leaves only the lambda, so the step's own checks still run
        // afterwards and show what the panel had.
        ASSERT_FALSE(r.c.mesh_reads_pending());
        r.draw();
    };
    // The row's state as drawn after "Mesh", and its reason.
    auto row_state = [&](std::string* reason) {
        const auto rows = r.panel.file_rows();
        EXPECT_EQ(rows.size(), 1u);
        if (rows.empty()) return std::string();
        r.panel.mesh_row_state(rows[0], reason);
        const std::size_t at = r.shown.find("Mesh", r.shown.find("nobin.gltf"));
        if (at == std::string::npos) return std::string();
        const std::size_t from = r.shown.find_first_not_of(" \n|", at + 4);
        // Cuts the cell out at the next line break or column bar; the spaces that pad it are then
        // dropped, so that it can be compared whole.
        std::string cell = r.shown.substr(from, r.shown.find_first_of("\n|", from) - from);
        while (!cell.empty() && cell.back() == ' ') cell.pop_back();
        return cell;
    };
    const std::string no_buffers = "the glTF file's buffers could not be read (a missing .bin beside it?)";
    // A named buffer counts as outside even while it is missing, so the count is 2 with one buffer
    // and 3 with two. The width follows good reads only: it goes 0, 1, 2 and then stays 2, also
    // when more.bin arrives with size 5, because the geometry does not use that buffer.
    const struct Step {
        const char* what;
        std::function<void()> change;
        const char* state;
        std::string reason;
        int outside;  // files "Copy all into show" would copy: the .gltf and each buffer it names
        double across;  // the mesh on the screen, in metres; 0 for none read yet
    } steps[] = {
        {"the .bin missing", [] {}, "Can't read", no_buffers, 2, 0},
        {"the .bin put back", [&] { write_bin(far / "nobin.bin", 1); }, "Ready", "", 2, 1},
        {"the .bin changed", [&] { write_bin(far / "nobin.bin", 2); }, "Ready", "", 2, 2},
        {"the .gltf names a second buffer that is not there", [&] { write_gltf({"nobin.bin", "more.bin"}); },
         "Can't read", no_buffers, 3, 2},
        {"the second buffer appears", [&] { write_bin(far / "more.bin", 5); }, "Ready", "", 3, 2},
        {"the second buffer goes", [&] { fs::remove(far / "more.bin"); }, "Can't read", no_buffers, 3, 2},
        {"the .gltf names one buffer again", [&] { write_gltf({"nobin.bin"}); }, "Ready", "", 2, 2},
        {"the .bin removed", [&] { fs::remove(far / "nobin.bin"); }, "Can't read", no_buffers, 2, 2},
    };
    // Asks for the first read, which the first step's look then takes in. That step changes no
    // file and tests the state with the .bin missing from the start.
    r.c.load_screen_meshes(true);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Noted before the step, to show that reading a mesh again is not an edit: it must add no
        // undo step and not mark the show as changed.
        const std::uint64_t revision = r.c.history.revision();
        step.change();
        // Exactly the interval between two looks. The file is changed first, so the look that now
        // comes due finds the change.
        clock += 3.0;
        look();
        EXPECT_EQ(r.c.history.revision(), revision) << "no edit of the show";
        std::string reason;
        EXPECT_EQ(row_state(&reason), step.state) << r.shown;
        EXPECT_EQ(reason, step.reason);
        EXPECT_EQ(r.c.count_media_outside_folder(), step.outside);
        const std::string line = std::to_string(step.outside) + " files are outside the show folder";
        EXPECT_NE(r.shown.find(line), std::string::npos) << line << "\n" << r.shown;
        const Screen& screen = r.c.history.show().stage.screens.front();
        // A screen whose mesh was never read has none, which stands for width 0 in the first step.
        const double across = screen.loaded_mesh ? screen.loaded_mesh->max[0] - screen.loaded_mesh->min[0] : 0.0;
        EXPECT_DOUBLE_EQ(across, step.across) << "a failed read keeps the last good mesh";
    }
}

TEST(MediaLibrary, PlaybackCopiesSectionAndItsRemoveButtons) {
    LibraryRig r;
    r.c.history.reset(Show{}, r.rig.folder, false);
    r.panel.page = 1;
    r.draw();
    EXPECT_TRUE(r.shows("PLAYBACK COPIES")) << r.shown;
    EXPECT_TRUE(r.shows("0 copies, 0 KB, in the show's playback folder (")) << r.shown;
    // The label is built from the controller's present list, not from what was last drawn, so the
    // checks below need no new frame after the list changes.
    EXPECT_EQ(MediaPanel::remove_copies_label(r.panel.unused_copies()), "Remove 0 copies no longer used (0 KB)");
    // One copy no layer uses: the button counts it and asks before removing.
    media::CacheEntry entry;
    // Any key will do, as long as no layer's state names it. The list and its total size are set
    // separately here and must be kept in step by hand.
    entry.key.first = 1;
    entry.bytes = 3000;
    r.c.copy_list = {entry};
    r.c.copy_list_bytes = 3000;
    EXPECT_EQ(MediaPanel::remove_copies_label(r.panel.unused_copies()), "Remove 1 copy no longer used (3 KB)");
    // A copy a layer's state names is in use.
    Show used;
    used.ensure_main_list().cues.push_back(media_cue("c1", "1", {video_layer("v1", "a.mov")}, {}));
    r.c.history.reset(used, r.rig.folder, false);
    MediaState named;
    named.status = MediaStatus::ready;
    // A copy counts as used when a layer's state carries its key as hexadecimal text. The file
    // name plays no part, so naming the same file without this would leave the copy unused.
    named.fingerprint = entry.key.hex();
    r.c.media_states = {{"v1", named}};
    EXPECT_EQ(r.panel.unused_copies().count, 0);
    r.c.media_states.clear();
    // An empty folder stands for a show that has never been saved, whose copies have no show
    // folder to live in yet.
    r.c.history.reset(Show{}, {}, false);
    r.draw();
    EXPECT_TRUE(r.shows("kept on this computer until the show is saved; then they move into its folder.")) << r.shown;
}

TEST(MediaLibrary, LibraryListsTheShowMediaWithInUseMarks) {
    LibraryRig r;
    const fs::path show_folder = r.rig.folder / "Show";
    // Three files are written but two are expected in the count: notes.txt is no media, while
    // b.wav counts although it lies one folder further down. The 2048 bytes of intro.mov give the
    // "2 KB" checked below.
    fs::create_directories(show_folder / "media" / "Clips");
    std::ofstream(show_folder / "media" / "intro.mov") << std::string(2048, 'x');
    std::ofstream(show_folder / "media" / "Clips" / "b.wav") << "RIFF";
    std::ofstream(show_folder / "media" / "notes.txt") << "not media";
    Show show;
    // The layer names its file relative to the show folder, while the library lists full paths.
    // The "in use" mark shows that the two are brought together.
    show.ensure_main_list().cues.push_back(media_cue("c1", "1", {video_layer("v1", "media/intro.mov")}, {}));
    show.ensure_main_list().cues.push_back(media_cue("c2", "2", {}, {}));
    r.c.history.reset(show, show_folder, false);
    ASSERT_TRUE(r.listed());
    r.draw();
    EXPECT_EQ(r.panel.library.source, path_to_utf8(show_folder / "media"));
    EXPECT_TRUE(r.shows("2 files. Drag onto a cue or the Timeline; double-click adds to the selected cue.")) << r.shown;
    EXPECT_TRUE(r.shows("in use"));
    EXPECT_TRUE(r.shows("2 KB"));
    EXPECT_TRUE(r.shows("Clips"));
    // The filter keeps the status count of all entries.
    std::snprintf(r.panel.library.filter, sizeof r.panel.library.filter, "%s", "CLIP");
    r.draw();
    // The filter takes no notice of case: "CLIP" keeps the row that shows "Clips".
    EXPECT_TRUE(r.shows("Clips"));
    EXPECT_FALSE(r.shows("in use")) << "intro.mov is filtered out";
    EXPECT_TRUE(r.shows("2 files."));

    // A double-click on the first row with cue 2 selected puts the file on it as one step.
    r.panel.library.filter[0] = '\0';
    r.c.select_cue("c2");
    // Draws once with the filter cleared, so the rows' places are those of the full list again
    // before one is clicked.
    r.draw();
    ASSERT_GE(r.row("intro.mov").y, 0);
    r.fx.double_click(r.row("intro.mov"), [&] { r.body(); }, false);
    const CueList& after = r.c.history.show().main_list();
    ASSERT_EQ(after.cues[1].videos.size(), 1u) << r.shown;
    // The label belongs to the latest step, so adding the file went in as a step of its own that
    // one undo takes back.
    EXPECT_EQ(r.c.history.undo_label(), "Add video");
}

TEST(MediaLibrary, DoubleClickLandsOnTheSelectedCueOrANewOne) {
    // Only a single selected cue receives the file. Otherwise a new cue is made: behind the later
    // of c1 and c2 that is index 2, in front of c3, and with nothing selected it is index 3, at
    // the end.
    struct Case {
        const char* what;
        std::vector<std::string> selected;
        std::string onto;     // the cue that gets the file, or empty for a new one
        int new_cue_index;    // where the new cue lands
    };
    const std::vector<Case> cases = {
        {"one selected", {"c2"}, "c2", -1},
        {"two selected: after the later", {"c1", "c2"}, "", 2},
        {"none selected: after the last", {}, "", 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        LibraryRig r;
        Show show;
        for (const char* id : {"c1", "c2", "c3"}) show.ensure_main_list().cues.push_back(media_cue(id, id, {}, {}));
        r.c.history.reset(show, r.rig.folder, false);
        // Starts from no selection, because the ids are toggled: a cue that was already selected
        // would be taken out.
        r.c.clear_selection();
        for (const std::string& id : k.selected) r.c.toggle_selected(id);
        // x.mov is never written, so the test covers only where the layer lands and not the
        // reading of a file.
        r.panel.library.add_to_selected_cue({path_to_utf8(r.rig.folder / "x.mov")});
        const CueList& list = r.c.history.show().main_list();
        if (!k.onto.empty()) {
            ASSERT_EQ(list.cues.size(), 3u);
            EXPECT_EQ(list.cues[static_cast<std::size_t>(list.index_of(k.onto))].videos.size(), 1u);
        } else {
            ASSERT_EQ(list.cues.size(), 4u);
            EXPECT_EQ(list.cues[static_cast<std::size_t>(k.new_cue_index)].videos.size(), 1u);
        }
    }
}

// Clicks on the real table, with the modifiers held as an operator holds them: a click, a
// Shift range, a Ctrl toggle; then drags of a selected row (every selected row, in table order)
// and of a row outside the selection (that file alone) onto a drop target.
TEST(MediaLibrary, TableSelectionAndDragsThroughTheMouse) {
    LibraryRig r;
    const fs::path show_folder = r.rig.folder / "Show";
    fs::create_directories(show_folder / "media");
    std::vector<std::string> paths;
    for (int i = 1; i <= 8; ++i) {
        const fs::path file = show_folder / "media" / ("shot" + std::to_string(i) + ".png");
        // The contents do not matter, because the library lists files by their names; a picture
        // that cannot be read still gets its row.
        std::ofstream(file) << "not a picture";
        paths.push_back(path_to_utf8(file));
    }
    r.c.history.reset(Show{}, show_folder, false);
    ASSERT_TRUE(r.listed());
    r.draw();
    // All eight rows must be in view, since a row that is not drawn has no place to click.
    for (int i = 1; i <= 8; ++i) ASSERT_GE(r.row("shot" + std::to_string(i) + ".png").y, 0) << i;
    // The table's clipper works out which rows to draw from a fixed height. If the drawn rows
    // differed from it, the list would jump or leave gaps while scrolling.
    EXPECT_FLOAT_EQ(r.row("shot2.png").y - r.row("shot1.png").y, 44.5f) << "rows as high as the clipper counts them";
    auto body = [&] { r.body(); };
    // The modifier keys go down before the click and up after it. The extra frame lets ImGui see
    // them released, so they do not reach into the next click.
    auto click = [&](int n, bool ctrl, bool shift) {
        r.fx.hold(ctrl, shift);
        r.fx.click(r.row("shot" + std::to_string(n) + ".png"), body, false);
        r.fx.hold(false, false);
        r.fx.frame(body);
    };
    auto selected = [&](std::vector<int> rows) {
        std::set<std::string> out;
        for (int n : rows) out.insert(paths[static_cast<std::size_t>(n - 1)]);
        return out;
    };
    LibraryView& view = r.panel.library;
    click(5, false, true);
    EXPECT_EQ(view.selection, selected({5})) << "a Shift-click before any plain click acts as one";
    click(3, false, false);
    EXPECT_EQ(view.selection, selected({3}));
    // The range runs from the row clicked last, shot3, to shot7 and takes in both ends.
    click(7, false, true);
    EXPECT_EQ(view.selection, selected({3, 4, 5, 6, 7}));
    click(5, true, false);
    EXPECT_EQ(view.selection, selected({3, 4, 6, 7})) << "Ctrl takes a selected row out";
    // paths counts from 0, so paths[4] is shot5. The anchor can thus be a row that is not itself
    // selected.
    EXPECT_EQ(view.anchor, paths[4]) << "and makes it the anchor";
    click(1, true, false);
    EXPECT_EQ(view.selection, selected({1, 3, 4, 6, 7}));

    // Puts the drop window over the panel's lower right corner, away from the rows. The point
    // dropped on is its centre, well inside the 100 px button, and one frame is drawn first so the
    // window exists when the drag begins.
    r.target_at = ImVec2(820, 1420);
    r.draw();
    const ImVec2 onto(880, 1480);
    r.fx.drag(r.row("shot6.png"), onto, 6, body, false);
    r.fx.frame(body);
    // shot1 was selected last but comes first, so the order is the table's and not that of the
    // clicks.
    EXPECT_EQ(r.dropped, (std::vector<std::string>{paths[0], paths[2], paths[3], paths[5], paths[6]}))
        << "every selected row, in table order";
    // Emptied so that the next check cannot be met by what the first drag left.
    r.dropped.clear();
    r.fx.drag(r.row("shot2.png"), onto, 6, body, false);
    r.fx.frame(body);
    EXPECT_EQ(r.dropped, (std::vector<std::string>{paths[1]})) << "a row outside the selection goes alone";
    EXPECT_EQ(view.selection, selected({1, 3, 4, 6, 7})) << "dragging changes no selection";
}

TEST(MediaLibrary, TheThousandAndNinthThumbnailKeepsItsKindWord) {
    ThumbnailAtlas atlas;
    const std::vector<std::uint8_t> pixels(Thumbnail::bytes, 200);
    // Cells are handed out in order from 0, which the loop checks up to the last one. After that
    // the atlas is full, and nothing is pushed out to make room.
    for (int i = 0; i < ThumbnailAtlas::max_cells; ++i) ASSERT_EQ(atlas.place("f" + std::to_string(i), pixels), i);
    EXPECT_EQ(atlas.place("f7", pixels), 7) << "a path keeps its cell";
    EXPECT_EQ(atlas.place("late", pixels), -1);
    // -1 is a path that asked and found the atlas full; -2 is one that never asked. The difference
    // lets a caller stop making a thumbnail that has nowhere to go, while still making one that is
    // merely new.
    EXPECT_EQ(atlas.cell_of("late"), -1) << "and keeps having none";
    EXPECT_EQ(atlas.cell_of("never"), -2);
    ImVec2 uv0, uv1;
    // No texture for a cell of -1, which leaves the row with its kind word instead of some other
    // file's picture.
    EXPECT_EQ(atlas.texture(-1, uv0, uv1), nullptr);
    EXPECT_EQ(atlas.used(), ThumbnailAtlas::max_cells);
}

TEST(MediaLibrary, LibraryFoldersAddedOnceAndRemovedFromTheSourceList) {
    LibraryRig r;
    const fs::path show_folder = r.rig.folder / "Show";
    fs::create_directories(show_folder / "media");
    fs::create_directories(show_folder / "Design");
    fs::create_directories(r.rig.folder / "Drive");
    r.c.history.reset(Show{}, show_folder, false);
    const auto mark = test::log_mark();
    // A folder given to this call is added to the library's list, not copied. Design lies inside
    // the show folder and is kept relative to it; Drive lies outside and keeps its full path.
    // Drive is given twice in one call and is still listed once.
    r.c.copy_dropped_into_media({path_to_utf8(show_folder / "Design")});
    r.c.copy_dropped_into_media({path_to_utf8(r.rig.folder / "Drive"), path_to_utf8(r.rig.folder / "Drive")});
    EXPECT_EQ(r.c.history.show().library_folders,
              (std::vector<std::string>{"Design", path_to_utf8(r.rig.folder / "Drive")}));
    EXPECT_NE(test::log_since(mark).find("Library: added " + path_to_utf8(r.rig.folder / "Drive") + "."),
              std::string::npos);
    r.draw();
    // The show's own media folder always leads while there is a show folder, and the added ones
    // follow in the order they came, as full paths again.
    EXPECT_EQ(r.panel.library.sources(),
              (std::vector<std::string>{path_to_utf8(show_folder / "media"), path_to_utf8(show_folder / "Design"),
                                        path_to_utf8(r.rig.folder / "Drive")}));
    // Chooses the source as the list box would. Drive holds no files, so listing it has to finish
    // with the message for an empty folder.
    r.panel.library.source = path_to_utf8(r.rig.folder / "Drive");
    ASSERT_TRUE(r.listed());
    EXPECT_TRUE(r.shows("empty, or not found here")) << r.shown;
    // The folder leaves the show: the first source is chosen again.
    r.c.remove_library_folder(path_to_utf8(r.rig.folder / "Drive"));
    // The source chosen is no longer in the list, and this frame has to notice it. Otherwise the
    // page would go on showing a folder that the show has dropped.
    r.draw();
    EXPECT_EQ(r.panel.library.source, path_to_utf8(show_folder / "media"));
    // No show folder and no folders: nothing to list.
    r.c.history.reset(Show{}, {}, false);
    r.draw();
    EXPECT_TRUE(r.shows("Add a folder to list its media.")) << r.shown;
    EXPECT_TRUE(r.shows("Save the show to list its own media folder here."));
}

// A 3 s sound (150 peaks) in its 72 px box: the waveform spans the 68 px between the box's 2 px
// margins.
TEST(MediaLibrary, ASoundsWaveformFillsItsBox) {
    if (std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    LibraryRig r;
    const fs::path show_folder = r.rig.folder / "Show";
    fs::create_directories(show_folder / "media");
    const fs::path wav = show_folder / "media" / "three.wav";
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i sine=frequency=220:duration=3 '" +
                           wav.string() + "'")
                              .c_str()),
              0);
    r.c.history.reset(Show{}, show_folder, false);
    ASSERT_TRUE(r.listed());
    // The waveform is recognised by its colour among all the points drawn, so this value must
    // match the one the library draws it with.
    const ImU32 wave = ui::rgba(0x3DD68C, 200);
    // Starting with low above high marks "nothing found yet" and keeps the loop going, at most 600
    // frames of 5 ms or more. A frame's points are all taken in before that is tested again, so
    // the width is that of a whole waveform.
    float low = 1e9f, high = -1e9f;
    for (int i = 0; i < 600 && high < low; ++i) {
        r.draw();
        // The table scrolls in a child window with a draw list of its own, so the panel's window
        // would not hold these points. The child is found by a part of its name, since ImGui adds
        // the parent's name and an id to it.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string(w->Name).find("##libfiles") != std::string::npos)
                for (const ImDrawVert& v : w->DrawList->VtxBuffer)
                    if (v.col == wave) {
                        low = std::min(low, v.pos.x);
                        high = std::max(high, v.pos.x);
                    }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_LT(low, high) << "no waveform drawn";
    // 68 columns; each column's line reaches one pixel past its middle on either side.
    EXPECT_NEAR(high - low, 68.0f + 2.0f, 1.0f);
}

}  // namespace media_library_test
}  // namespace vh
