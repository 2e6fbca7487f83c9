// The Media panel's "In this show" page drawn headless on the real controller: the copy, find,
// import and package sections idle, running, done, failed and refusing.
#include "controller/show_controller.h"
#include "media/library/media_panel.h"
#include "show/show.h"
#include "show/cue_edits.h"
#include "app/folders.h"
#include "ui/cues/cue_list_panel.h"
#include "drawn_text.h"
#include "headless_gpu.h"
#include "output/ui_renderer.h"
#include "ui_fixture.h"
#include "ui_render_target.h"

#ifndef INCLUDE_STB_IMAGE_WRITE_H
#include <stb/stb_image_write.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

namespace vh {
namespace media_panel_test {

// Puts a controller into a known state, draws one frame of the panel, then looks for exact
// sentences in the text ImGui logged during that frame. Most tests skip the background workers:
// they write a job's running or finished fields straight into the controller under that job's
// mutex, or call a worker directly and store its result there. Each draw replaces the captured
// text, so expectations refer to the latest draw and state changes need another draw before they
// can be checked. The HAP test instead runs the controller's own update loop on a clock it steps
// by hand, and the last test also renders through Vulkan to a PNG.
struct PanelRig {
    test::UiFixture fx{1.0f, ImVec2(760, 1200)};
    test::MainWindowRig rig;
    // Declaration order matters here: the reference is taken from the rig, and the panel is then
    // built on that reference, so the rig has to come before both.
    ShowController& c = rig.controller();
    MediaPanel panel{c};
    std::string shown;

    // Page 1 is the one with the copy, find, import and package sections; a test wanting the
    // Library page sets page back to 0.
    PanelRig() { panel.page = 1; }
    // The pointer off the panel, or where it is given.
    void draw(std::optional<ImVec2> pointer = std::nullopt) {
        // The default spot is 5 px inside the display's corner, (755, 1195) on the 760 by 1200
        // display, while the window ends at (740, 1180). Nothing in the panel is hovered then, so
        // no tooltip text mixes into the log.
        fx.move(pointer ? *pointer : ImVec2(fx.io().DisplaySize.x - 5, fx.io().DisplaySize.y - 5));
        fx.frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(fx.io().DisplaySize.x - 20, fx.io().DisplaySize.y - 20));
            ImGui::Begin("media", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
            // Logging has to start after Begin and before the contents. ImGui also logs items that
            // are clipped away, so text below the visible part still counts as shown. Depth 0
            // keeps the log from opening closed tree nodes by itself.
            ImGui::LogToBuffer(0);
            panel.draw_contents();
            // Copied before LogFinish, which clears the buffer.
            shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        });
    }
    bool shows(const std::string& text) const { return shown.find(text) != std::string::npos; }
};

TEST(MediaPanel, IdleWithoutAFolderRefusesTheImportAndOffersThePackage) {
    PanelRig r;
    // The empty second argument is the show's folder, so this is a show that was never saved and
    // has no media folder to import into.
    r.c.history.reset(Show{}, {}, false);
    r.draw();
    EXPECT_TRUE(r.shows("IMPORT A FOLDER")) << r.shown;
    EXPECT_TRUE(r.shows("Save the show first: files are copied into its media folder."));
    EXPECT_TRUE(r.shows("PACKAGE SHOW"));
    EXPECT_TRUE(r.shows("Include playback copies"));
    EXPECT_FALSE(r.shows("Cancel"));

    // The same rig and show on the other page, to prove the package section belongs to page 1 and
    // not to the panel as a whole.
    r.panel.page = 0;
    r.draw();
    EXPECT_FALSE(r.shows("PACKAGE SHOW")) << "the Library page";
}

TEST(MediaPanel, RunningJobsShowTheirProgressAndCancel) {
    PanelRig r;
    r.c.history.reset(Show{}, r.rig.folder, false);
    {
        // No worker is started; the fields alone stand for a running job. Each lock ends with its
        // block because draw() runs on this same thread and would hang if the panel took a mutex
        // still held here.
        std::lock_guard lock(r.c.import_job->mutex);
        r.c.import_job->running = true;
        // Sizes are shown in decimal units: 2000000 of 8000000 bytes reads "2 MB of 8 MB".
        r.c.import_job->done_bytes = 2000000;
        r.c.import_job->total_bytes = 8000000;
        r.c.import_job->current_file = "intro.mov";
    }
    {
        std::lock_guard lock(r.c.package_state->mutex);
        r.c.package_state->running = true;
        r.c.package_state->bytes_done = 3000000;
        r.c.package_state->bytes_total = 9000000;
    }
    {
        std::lock_guard lock(r.c.copy_into_job->mutex);
        r.c.copy_into_job->running = true;
        r.c.copy_into_job->label = "Copy media into show";
        r.c.copy_into_job->current_file = "hit.wav";
        r.c.copy_into_job->bytes_done = 1000000;
        r.c.copy_into_job->bytes_total = 4000000;
    }
    r.draw();
    EXPECT_TRUE(r.shows("Copying intro.mov \u00b7 2 MB of 8 MB")) << r.shown;
    EXPECT_TRUE(r.shows("Don't eject or unplug the drive yet."));
    EXPECT_TRUE(r.shows("Copying \u00b7 3 MB of 9 MB"));
    EXPECT_TRUE(r.shows("Copy media into show: hit.wav \u00b7 1 MB of 4 MB"));
    EXPECT_FALSE(r.shows("Include playback copies")) << "no second package while one runs";
    // No worker exists to clear these flags, so the test does it before the rig is torn down. The
    // locks are declared after the rig and therefore released before it is destroyed.
    std::lock_guard a(r.c.import_job->mutex), b(r.c.package_state->mutex), d(r.c.copy_into_job->mutex);
    r.c.import_job->running = r.c.package_state->running = r.c.copy_into_job->running = false;
}

TEST(MediaPanel, OutcomesDoneAndFailed) {
    PanelRig r;
    r.c.history.reset(Show{}, r.rig.folder, false);
    {
        std::lock_guard lock(r.c.import_job->mutex);
        r.c.import_job->finished = true;
        ImportResult& res = r.c.import_job->result;
        res.ok = true;
        res.destination = "/show/media/Drive";
        // The last field tells whether the file was already at the destination: a.wav was copied,
        // b.wav was found there.
        res.files.push_back({"/d/a.wav", "/show/media/Drive/a.wav", {}, 4, false});
        res.files.push_back({"/d/b.wav", "/show/media/Drive/b.wav", {}, 4, true});
        res.copied_bytes = 4;
        // The import stays ok although one file failed. The problem list is what turns the closing
        // advice from "Safe to eject" into "keep the drive".
        res.problems.push_back("c.wav: the copy did not match the original");
    }
    {
        std::lock_guard lock(r.c.package_state->mutex);
        r.c.package_state->finished = true;
        PackageResult& res = r.c.package_state->result;
        res.ok = false;
        // The message carries no full stop and no heading; the panel puts "Package Show stopped: "
        // before it and the stop after it.
        res.message = "the drive has 3 MB free and the package needs about 90 MB";
        res.missing = {"/far/gone.wav"};
        res.originals = {"old.mov", "older.mov"};
    }
    r.draw();
    EXPECT_TRUE(r.shows("1 file could not be copied: keep the drive.")) << r.shown;
    EXPECT_TRUE(r.shows("c.wav: the copy did not match the original"));
    EXPECT_TRUE(r.shows("Package Show stopped: the drive has 3 MB free and the package needs about 90 MB."));
    EXPECT_TRUE(r.shows("1 file was not found and not packaged:"));
    EXPECT_TRUE(r.shows("/far/gone.wav"));
    EXPECT_TRUE(r.shows("2 originals converted before this version were left where they are (not needed to play)."));

    {
        std::lock_guard lock(r.c.import_job->mutex);
        // The whole result is replaced so that the files and problems of the first outcome do not
        // linger. The finished flag stays set from the first block, so the panel goes on showing
        // an outcome.
        r.c.import_job->result = ImportResult{};
        r.c.import_job->result.message = "no media files in /d";
    }
    {
        std::lock_guard lock(r.c.package_state->mutex);
        r.c.package_state->result = PackageResult{};
        r.c.package_state->result.ok = true;
        r.c.package_state->result.files = 3;
        r.c.package_state->result.bytes = 5000000;
        r.c.package_state->result.folder = "/pkg";
    }
    r.draw();
    EXPECT_TRUE(r.shows("Not imported: no media files in /d.")) << r.shown;
    {
        std::lock_guard lock(r.c.import_job->mutex);
        ImportResult& res = r.c.import_job->result;
        res = ImportResult{};
        res.ok = true;
        res.destination = "/show/media/Drive";
        res.files.push_back({"/d/a.wav", "/show/media/Drive/a.wav", {}, 4, false});
        res.files.push_back({"/d/b.wav", "/show/media/Drive/b.wav", {}, 4, true});
        // The total in the sentence comes from this field, 4000 bytes as "4 KB", not from the 4
        // bytes given for each file. Likewise "1 file" leaves out b.wav, which is told separately
        // as "1 already there".
        res.copied_bytes = 4000;
    }
    r.draw();
    EXPECT_TRUE(r.shows("Done: 1 file (4 KB) copied and checked into /show/media/Drive, 1 already there. Safe to eject "
                        "the drive."))
        << r.shown;
    EXPECT_TRUE(r.shows("Eject or unmount it in the file manager first, then unplug it."));
    // The package result was set before the previous draw and not touched since; a new import
    // outcome must leave it on the page.
    EXPECT_TRUE(r.shows("Packaged 3 files (5 MB) into /pkg."));
}

// A real package of a ".gltf" naming "../shared.bin" (there) and one whose buffer is gone: the
// one left out for where it lies is not said to be not found.
TEST(MediaPanel, PackageSaysWhyAFileWasLeftOut) {
    PanelRig r;
    const std::filesystem::path root = r.rig.folder;
    std::filesystem::create_directories(root / "up" / "mesh");
    std::filesystem::create_directories(root / "lost");
    // From up/mesh the name "../shared.bin" leads to up/shared.bin, a file that exists but lies
    // outside the .gltf's own folder. The temporary stream closes at the end of the statement, so
    // the text is on disk before packaging reads it.
    std::ofstream(root / "up" / "mesh" / "up.gltf") << R"({"buffers":[{"uri":"../shared.bin"}]})";
    std::ofstream(root / "up" / "shared.bin") << "bin";
    // Here the named buffer lies in the right folder but is never written, which makes it the one
    // file truly not found.
    std::ofstream(root / "lost" / "lost.gltf") << R"({"buffers":[{"uri":"lost.bin"}]})";
    Show show;
    for (const char* mesh : {"up/mesh/up.gltf", "lost/lost.gltf"}) {
        Screen screen(ScreenShape::mesh, mesh);
        screen.id = mesh;
        screen.mesh_path = path_to_utf8(root / mesh);
        show.stage.screens.push_back(screen);
    }
    r.c.history.reset(show, root / "Show", false);
    // Called directly on this thread, so the result is complete on return and can be compared
    // without waiting. The package counts as ok even though two buffers stay behind.
    const PackageResult packaged = package_worker(show, root / "Show", root / "Package", nullptr, {}, {}, {});
    ASSERT_TRUE(packaged.ok) << packaged.message;
    {
        std::lock_guard lock(r.c.package_state->mutex);
        r.c.package_state->finished = true;
        r.c.package_state->result = packaged;
    }
    r.draw();
    // The expected path is the resolved one, up/shared.bin and not up/mesh/../shared.bin; the last
    // check of this test makes sure no "/../" reaches the page.
    const std::string outside = path_to_utf8(root / "up" / "shared.bin") + " (named by up.gltf)";
    const std::string lost = path_to_utf8(root / "lost" / "lost.bin") + " (named by lost.gltf)";
    const std::size_t not_found = r.shown.find("1 file was not found and not packaged:");
    const std::size_t left_out =
        r.shown.find("1 file was left out, as its .gltf names it outside its own folder (the .gltf went alone):");
    ASSERT_NE(not_found, std::string::npos) << r.shown;
    ASSERT_NE(left_out, std::string::npos) << r.shown;
    // Each entry under its own heading.
    EXPECT_LT(not_found, r.shown.find(lost)) << r.shown;
    EXPECT_LT(r.shown.find(lost), left_out) << r.shown;
    EXPECT_LT(left_out, r.shown.find(outside)) << r.shown;
    // Guards against both buffers being counted under the first heading, which would make its
    // number 2.
    EXPECT_FALSE(r.shows("2 files were not found")) << r.shown;
    EXPECT_EQ(r.shown.find("/../"), std::string::npos) << "paths as they resolve: " << r.shown;
}

TEST(MediaPanel, TypedFoldersOpenTheirFieldAndAnEmptyTextDoesNothing) {
    PanelRig r;
    r.c.history.reset(Show{}, r.rig.folder, false);
    // Set directly in place of a click: 2 opens the field for the package folder, 3 the one for
    // the import and 1 the one for the search.
    r.panel.folder_box = 2;
    r.draw();
    EXPECT_TRUE(r.shows("Or type the new folder to make (it must not exist yet, or be empty):")) << r.shown;
    r.panel.folder_box = 3;
    r.draw();
    EXPECT_TRUE(r.shows("Or type the folder to import:"));
    r.panel.folder_box = 1;
    r.draw();
    EXPECT_TRUE(r.shows("Or type the folder to look in:"));
    // The fields were drawn with nothing typed in them, and that must not have started a package.
    EXPECT_FALSE(r.c.package_status().running);
}

// A video the show records as HAP whose file is replaced by a text file of the same name reads
// "Can't play" in its row, the reader's reason when its state is hovered, and counts among the
// files that need attention; its cue row says its media file can't play. Replaced before the
// show opens or while it is open (then a GO) alike; a good HAP movie reads Ready.
TEST(MediaPanel, AHapMovieWhoseFileIsNoMovieReadsCantPlayWithTheReadersReason) {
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
        PanelRig r;
        // The controller reads its media time from this variable, so time moves only where the
        // test adds to it, 0.3 per round.
        double now = 0;
        r.c.media_clock = [&now] { return now; };
        const std::filesystem::path folder = r.rig.folder / "Show";
        const std::filesystem::path movie = folder / "media" / "loop.mov";
        std::filesystem::create_directories(movie.parent_path());
        // Half a second at 10 frames per second gives five small frames, enough for a real HAP
        // movie. The path is in single quotes so that the shell keeps any spaces in it. A failing
        // command skips the whole test, as the encoder may not be built into the local ffmpeg.
        if (std::system(("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=64x32:rate=10:duration=0.5 -c:v hap "
                         "-format hap_q '" + movie.string() + "' >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "ffmpeg could not make a HAP movie";
        std::string cue_id;
        r.c.history.apply("Add cue", [&](Show& show) {
            CueList& list = show.ensure_main_list();
            // The index is that of the last cue, so the new one goes after it; on an empty list it
            // is -1. That is why the next line can reach the new cue through back().
            cue_id = insert_new_cue(list, static_cast<int>(list.cues.size()) - 1, "Loop");
            list.cues.back().number = "1";
        });
        // use_video_file is handed only the path, so the cue has to be chosen first. The video
        // then turns up in that cue, where its id is read below.
        r.c.media_cue_id = cue_id;
        r.c.use_video_file(movie);
        // Saved while the real movie is still in place, so the show on disk records a HAP video
        // whatever happens to the file later.
        ASSERT_TRUE(r.c.save_to(folder, false));
        // This id is the key into media_states, and it has to be the same after the show is opened
        // again from disk.
        const std::string layer_id = r.c.history.show().main_list().cues.front().videos.front().id;
        auto replace = [&] {
            // Removing first makes the text a new file under the old name, rather than writing
            // into the movie that something may still have open.
            std::filesystem::remove(movie);
            std::ofstream(movie) << "the running order, in words\n";
        };
        // Runs the controller until the layer reaches the wanted status, passing over other states
        // on the way. The real sleep gives work on other threads time to finish: 3000 rounds of 10
        // ms make at least 30 seconds before it gives up and returns false.
        auto settle = [&](MediaStatus wanted) {
            for (int i = 0; i < 3000; ++i) {
                now += 0.3;
                r.c.update();
                r.draw();
                const auto found = r.c.media_states.find(layer_id);
                if (found != r.c.media_states.end() && found->second.status == wanted) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        };
        if (c.replaced == Replaced::before_open) replace();
        r.c.open_folder(folder);
        ASSERT_EQ(r.c.history.path(), folder);
        if (c.replaced == Replaced::while_open) {
            // Ready has to be reached first; otherwise the swap could come before the good file
            // was looked at, and this case would be the same as the one replaced before opening.
            ASSERT_TRUE(settle(MediaStatus::ready));
            replace();
        }
        const bool bad = c.replaced != Replaced::never;
        // copy_failed is the status behind the words "Can't play", also when it is the file itself
        // that is no movie.
        ASSERT_TRUE(settle(bad ? MediaStatus::copy_failed : MediaStatus::ready));
        if (c.replaced == Replaced::while_open) {
            // GO comes after the failure is already known, so the checks below show that trying to
            // play the cue does not change what the row says. Ten rounds move the clock by 3 and
            // take about 200 ms.
            r.c.go_cue(cue_id);
            for (int i = 0; i < 10; ++i) {
                now += 0.3;
                r.c.update();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        r.draw();
        // The row: the file's name, its cue, what plays, its state.
        const std::size_t row = r.shown.find("loop.mov");
        ASSERT_NE(row, std::string::npos) << r.shown;
        const std::string line = r.shown.substr(row, r.shown.find('\n', row) - row);
        // Comparing the two booleans tests both directions: the words must be there for a bad file
        // and must be absent for a good one.
        EXPECT_EQ(line.find("Can't play") != std::string::npos, bad) << line;
        EXPECT_EQ(line.find("Ready") != std::string::npos, !bad) << line;
        const MediaPanel::Counts counts = r.panel.count_rows(r.panel.file_rows());
        // The show has a single media file, so the counts are 1 and 0 or the reverse.
        EXPECT_EQ(counts.ready, bad ? 0 : 1);
        EXPECT_EQ(counts.attention, bad ? 1 : 0);
        // Hovering the state (its column begins at 6.2 of the 8.2 weights) shows the reason in
        // the row's tooltip. Drawn text is read without its spaces.
        auto unspaced = [](std::string text) {
            std::erase_if(text, [](char ch) { return ch == ' ' || ch == '|'; });
            return text;
        };
        bool told = false;
        // The window is 740 wide, so the state column begins near 560 and this lands near 578, a
        // little inside it.
        const float x = (r.fx.io().DisplaySize.x - 20) * 6.4f / 8.2f;
        // The row's height on the page is not known here, so the pointer goes down in steps of 4
        // px until the reason appears. For the good movie it covers the full height, 300 draws,
        // and must never find it.
        for (float y = 0; y < r.fx.io().DisplaySize.y && !told; y += 4) {
            r.draw(ImVec2(x, y));
            const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
            // ImGui keeps a window it has once made, so finding the tooltip by name is not enough;
            // Active tells whether it was drawn in this frame.
            told = tip && tip->Active &&
                   unspaced(test::drawn_text("##Tooltip_00", ImVec2(-1e6f, -1e6f), ImVec2(1e6f, 1e6f)).text)
                           .find(unspaced(reason)) != std::string::npos;
        }
        EXPECT_EQ(told, bad);
        // The cue row, on the cue list.
        CueListPanel list{r.c};
        for (int i = 0; i < 2; ++i) r.fx.frame_in_window([&] { list.draw_contents(); }, ImVec2(900, 400));
        std::string row_text;  // the list draws its rows in windows of its own
        // ImGui begins a child window's name with its parent's, so this prefix picks up the test
        // window together with the row windows inside it.
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::string_view(w->Name).starts_with("test window"))
                row_text += test::drawn_text(w->Name, ImVec2(0, 0), ImVec2(900, 400)).text + "|";
        EXPECT_EQ(row_text.find("Mediafilecan'tplay") != std::string::npos ||
                      row_text.find("mediafilecan'tplay") != std::string::npos,
                  bad)
            << row_text;
        // The cue row names the video only when it can play; for a bad file the warning is there
        // and this text is not.
        EXPECT_EQ(row_text.find("Video\u00B7loop.mov") != std::string::npos, !bad) << row_text;
        // Ends whatever the GO started before this round's rig is destroyed.
        r.c.stop_all();
    }
}

// The page drawn on lavapipe after a real import (one file failing its check) and a real package
// with a file missing, left as a picture to look at.
TEST(MediaPanel, RenderedImportAndPackageOnLavapipe) {
    test::HeadlessGpu gpu;
    std::string reason;
    ASSERT_TRUE(gpu.init(reason)) << "no Vulkan device: " << reason;
    PanelRig r;
    const std::filesystem::path root = r.rig.folder;
    const std::filesystem::path drive = root / "Designer drive";
    std::filesystem::create_directories(drive / "sound");
    // Plain text is enough here: importing and packaging copy these files by name and content and
    // do not need them to play.
    std::ofstream(drive / "intro.mov") << "intro";
    std::ofstream(drive / "sound" / "hit.wav") << "hit";
    std::ofstream(drive / "sound" / "bell.wav") << "bell";
    Show show;
    Cue cue;
    cue.id = "c";
    Sound a, b;
    a.id = "a";
    a.file = path_to_utf8(drive / "intro.mov");
    b.id = "b";
    // Never created, so the package has exactly one missing file, while the first sound points at
    // a file that exists on the drive.
    b.file = path_to_utf8(root / "gone.wav");
    cue.sounds = {a, b};
    show.ensure_main_list().cues.push_back(cue);
    r.c.history.reset(show, root / "Show", false);
    // The hook runs between copying a file and checking it. Overwriting bell.wav.part there makes
    // the copy differ from its source, so this one file fails its check while the other two go
    // through.
    media_job_seams().before_check = [](const std::filesystem::path& part) {
        if (part.filename() == "bell.wav.part") std::ofstream(part) << "spoiled";
    };
    ImportResult imported = import_folder_worker(drive, root / "Show" / "media", nullptr, {}, nullptr);
    // The hook is global to the process, so it is removed before packaging and before any other
    // test can run into it.
    media_job_seams() = {};
    PackageResult packaged = package_worker(show, root / "Show", root / "Show package", nullptr, {}, {}, {});
    // Both are ok although a file failed in one and was missing in the other; such losses are
    // reported beside a result that otherwise succeeded.
    ASSERT_TRUE(imported.ok && packaged.ok) << imported.message << packaged.message;
    {
        std::lock_guard lock(r.c.import_job->mutex);
        r.c.import_job->finished = true;
        r.c.import_job->result = imported;
    }
    {
        std::lock_guard lock(r.c.package_state->mutex);
        r.c.package_state->finished = true;
        r.c.package_state->result = packaged;
    }
    r.panel.folder_box = 2;
    const auto w = static_cast<std::uint32_t>(r.fx.io().DisplaySize.x);
    const auto h = 620u;
    // The display is made as large as the render target, 760 by 620, so that what is laid out fits
    // the picture.
    r.fx.io().DisplaySize = ImVec2(float(w), float(h));
    test::UiRenderTarget target(gpu, w, h);
    UiRenderer renderer;
    ASSERT_TRUE(target.init_renderer(renderer));
    // Several frames let ImGui settle its layout before the picture is taken. The second argument
    // alternates 0, 1, 0, and the pixels written below are those left by the last frame.
    for (std::uint32_t i = 0; i < 3; ++i) {
        r.draw();
        target.draw(renderer, i % 2);
    }
    EXPECT_TRUE(r.shows("1 file could not be copied: keep the drive.")) << r.shown;
    EXPECT_TRUE(r.shows("1 file was not found and not packaged:"));
    const std::filesystem::path folder = std::filesystem::path(VH_BINARY_DIR) / "tests/ui/screenshots";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "media-panel-jobs.png").string();
    // Four bytes a pixel give rows of 760 * 4 = 3040 bytes. The writer returns 0 on failure.
    ASSERT_NE(stbi_write_png(file.c_str(), int(w), int(h), 4, target.pixels.data(), int(w * 4)), 0);
    // The GPU has to be done with the renderer's resources before shutdown destroys them.
    vkDeviceWaitIdle(gpu.device);
    renderer.shutdown();
    // Read after the shutdown, so messages raised while tearing down the renderer count as well.
    EXPECT_TRUE(gpu.messages.empty()) << "validation: " << (gpu.messages.empty() ? "" : gpu.messages.front());
}

}  // namespace media_panel_test
}  // namespace vh
