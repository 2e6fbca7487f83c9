// The Media panel's "In this show" page drawn headless on the real controller: the copy, find,
// import and package sections idle, running, done, failed and refusing.
#include "controller/show_controller.h"
#include "media/library/media_panel.h"
#include "show/show.h"
#include "app/folders.h"
#include "headless_gpu.h"
#include "output/ui_renderer.h"
#include "ui_fixture.h"
#include "ui_render_target.h"

#ifndef INCLUDE_STB_IMAGE_WRITE_H
#include <stb/stb_image_write.h>
#endif

#include <gtest/gtest.h>

#include <fstream>

#include <imgui.h>
#include <imgui_internal.h>

namespace vh {
namespace media_panel_test {

struct PanelRig {
    test::UiFixture fx{1.0f, ImVec2(760, 1200)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    MediaPanel panel{c};
    std::string shown;

    PanelRig() { panel.page = 1; }
    void draw() {
        fx.move(ImVec2(fx.io().DisplaySize.x - 5, fx.io().DisplaySize.y - 5));
        fx.frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(fx.io().DisplaySize.x - 20, fx.io().DisplaySize.y - 20));
            ImGui::Begin("media", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
            ImGui::LogToBuffer(0);
            panel.draw_contents();
            shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        });
    }
    bool shows(const std::string& text) const { return shown.find(text) != std::string::npos; }
};

TEST(MediaPanel, IdleWithoutAFolderRefusesTheImportAndOffersThePackage) {
    PanelRig r;
    r.c.history.reset(Show{}, {}, false);
    r.draw();
    EXPECT_TRUE(r.shows("IMPORT A FOLDER")) << r.shown;
    EXPECT_TRUE(r.shows("Save the show first: files are copied into its media folder."));
    EXPECT_TRUE(r.shows("PACKAGE SHOW"));
    EXPECT_TRUE(r.shows("Include playback copies"));
    EXPECT_FALSE(r.shows("Cancel"));

    r.panel.page = 0;
    r.draw();
    EXPECT_FALSE(r.shows("PACKAGE SHOW")) << "the Library page";
}

TEST(MediaPanel, RunningJobsShowTheirProgressAndCancel) {
    PanelRig r;
    r.c.history.reset(Show{}, r.rig.folder, false);
    {
        std::lock_guard lock(r.c.import_job->mutex);
        r.c.import_job->running = true;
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
        res.files.push_back({"/d/a.wav", "/show/media/Drive/a.wav", {}, 4, false});
        res.files.push_back({"/d/b.wav", "/show/media/Drive/b.wav", {}, 4, true});
        res.copied_bytes = 4;
        res.problems.push_back("c.wav: the copy did not match the original");
    }
    {
        std::lock_guard lock(r.c.package_state->mutex);
        r.c.package_state->finished = true;
        PackageResult& res = r.c.package_state->result;
        res.ok = false;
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
        res.copied_bytes = 4000;
    }
    r.draw();
    EXPECT_TRUE(r.shows("Done: 1 file (4 KB) copied and checked into /show/media/Drive, 1 already there. Safe to eject "
                        "the drive."))
        << r.shown;
    EXPECT_TRUE(r.shows("Eject or unmount it in the file manager first, then unplug it."));
    EXPECT_TRUE(r.shows("Packaged 3 files (5 MB) into /pkg."));
}

// A real package of a ".gltf" naming "../shared.bin" (there) and one whose buffer is gone: the
// one left out for where it lies is not said to be not found.
TEST(MediaPanel, PackageSaysWhyAFileWasLeftOut) {
    PanelRig r;
    const std::filesystem::path root = r.rig.folder;
    std::filesystem::create_directories(root / "up" / "mesh");
    std::filesystem::create_directories(root / "lost");
    std::ofstream(root / "up" / "mesh" / "up.gltf") << R"({"buffers":[{"uri":"../shared.bin"}]})";
    std::ofstream(root / "up" / "shared.bin") << "bin";
    std::ofstream(root / "lost" / "lost.gltf") << R"({"buffers":[{"uri":"lost.bin"}]})";
    Show show;
    for (const char* mesh : {"up/mesh/up.gltf", "lost/lost.gltf"}) {
        Screen screen(ScreenShape::mesh, mesh);
        screen.id = mesh;
        screen.mesh_path = path_to_utf8(root / mesh);
        show.stage.screens.push_back(screen);
    }
    r.c.history.reset(show, root / "Show", false);
    const PackageResult packaged = package_worker(show, root / "Show", root / "Package", nullptr, {}, {}, {});
    ASSERT_TRUE(packaged.ok) << packaged.message;
    {
        std::lock_guard lock(r.c.package_state->mutex);
        r.c.package_state->finished = true;
        r.c.package_state->result = packaged;
    }
    r.draw();
    const std::string outside = path_to_utf8(root / "up" / "mesh" / ".." / "shared.bin") + " (named by up.gltf)";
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
    EXPECT_FALSE(r.shows("2 files were not found")) << r.shown;
}

TEST(MediaPanel, TypedFoldersOpenTheirFieldAndAnEmptyTextDoesNothing) {
    PanelRig r;
    r.c.history.reset(Show{}, r.rig.folder, false);
    r.panel.folder_box = 2;
    r.draw();
    EXPECT_TRUE(r.shows("Or type the new folder to make (it must not exist yet, or be empty):")) << r.shown;
    r.panel.folder_box = 3;
    r.draw();
    EXPECT_TRUE(r.shows("Or type the folder to import:"));
    r.panel.folder_box = 1;
    r.draw();
    EXPECT_TRUE(r.shows("Or type the folder to look in:"));
    EXPECT_FALSE(r.c.package_status().running);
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
    b.file = path_to_utf8(root / "gone.wav");
    cue.sounds = {a, b};
    show.ensure_main_list().cues.push_back(cue);
    r.c.history.reset(show, root / "Show", false);
    media_job_seams().before_check = [](const std::filesystem::path& part) {
        if (part.filename() == "bell.wav.part") std::ofstream(part) << "spoiled";
    };
    ImportResult imported = import_folder_worker(drive, root / "Show" / "media", nullptr, {}, nullptr);
    media_job_seams() = {};
    PackageResult packaged = package_worker(show, root / "Show", root / "Show package", nullptr, {}, {}, {});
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
    r.fx.io().DisplaySize = ImVec2(float(w), float(h));
    test::UiRenderTarget target(gpu, w, h);
    UiRenderer renderer;
    ASSERT_TRUE(target.init_renderer(renderer));
    for (std::uint32_t i = 0; i < 3; ++i) {
        r.draw();
        target.draw(renderer, i % 2);
    }
    EXPECT_TRUE(r.shows("1 file could not be copied: keep the drive.")) << r.shown;
    EXPECT_TRUE(r.shows("1 file was not found and not packaged:"));
    const std::filesystem::path folder = std::filesystem::path(VH_BINARY_DIR) / "tests/ui/screenshots";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "media-panel-jobs.png").string();
    ASSERT_NE(stbi_write_png(file.c_str(), int(w), int(h), 4, target.pixels.data(), int(w * 4)), 0);
    vkDeviceWaitIdle(gpu.device);
    renderer.shutdown();
    EXPECT_TRUE(gpu.messages.empty()) << "validation: " << (gpu.messages.empty() ? "" : gpu.messages.front());
}

}  // namespace media_panel_test
}  // namespace vh
