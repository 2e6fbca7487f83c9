// Mesh screens through the real controller and engine sync: files read on the worker, read
// again when touched, kept while missing, and carried to the engine with the next stage.
#include "controller_rig.h"

#include "app/log.h"
#include "stage/stage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace vh::test {
namespace {

namespace fs = std::filesystem;

const char* kRoomObj =
    "v -1 0 0\nv 1 0 0\nv 1 2 0\nv -1 2 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n";

std::vector<LogEntry> mesh_log_since(std::uint64_t mark) {
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    std::vector<LogEntry> out;
    for (LogEntry& e : entries)
        if (e.category == "Stage") out.push_back(std::move(e));
    return out;
}

// Frames until the worker's reads are taken in (a few seconds at most).
void settle_meshes(ControllerRig& rig) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    rig.c().update();
    while (rig.c().mesh_reads_pending() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        rig.c().update();
    }
    ASSERT_FALSE(rig.c().mesh_reads_pending());
    rig.c().update();
}

const Screen& screen_of(ControllerRig& rig, const std::string& id) { return *rig.c().history.show().stage.find_screen(id); }

TEST(MeshScreens, ChosenFileIsReadLoggedAndSentToTheEngine) {
    ControllerRig rig;
    ShowController& c = rig.c();
    double clock = 100.0;
    c.mesh_clock = [&] { return clock; };
    const fs::path folder = rig.save_into("show");
    std::ofstream(folder / "room.obj") << kRoomObj;
    const std::string plane = c.add_screen(ScreenShape::plane);
    settle_meshes(rig);
    rig.posted.clear();

    std::uint64_t mark = Log::get().latest_sequence();
    c.set_screen_mesh(plane, folder / "room.obj");
    settle_meshes(rig);
    const Screen& s = screen_of(rig, plane);
    EXPECT_EQ(s.shape, ScreenShape::mesh);
    EXPECT_EQ(s.mesh_path, "room.obj") << "stored relative to the show folder";
    EXPECT_EQ(s.width, 4.0) << "size and position stay";
    ASSERT_TRUE(s.loaded_mesh && s.loaded_mesh->ok);
    const auto lines = mesh_log_since(mark);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "Screen 1: now a mesh screen, from room.obj (OBJ; read as Y up, 1.000000 m a unit).");
    EXPECT_EQ(lines[1].message.rfind("Screen 1: room.obj: 2 triangles, 2 x 0 x 2 m, read in ", 0), 0u) << lines[1].message;
    EXPECT_NE(lines[1].message.find(" ms; the file's picture coordinates are used."), std::string::npos);
    EXPECT_EQ(lines[1].level, 0);
    const ShowController::MeshStatus status = c.mesh_status(plane);
    EXPECT_TRUE(status.read);
    EXPECT_TRUE(status.message.empty());
    const auto* stage = rig.last_posted<cmd::SetStage>();
    ASSERT_NE(stage, nullptr);
    ASSERT_EQ(stage->screens.size(), 1u);
    EXPECT_EQ(stage->screens[0].indices.size(), 6u) << "the engine gets the mesh's triangles";

    // Touched: read again within 3 s of the clock, and the next SetStage carries it.
    std::ofstream(folder / "room.obj") << kRoomObj << "v 0 0 5\nf 1 2 5\n";
    rig.posted.clear();
    mark = Log::get().latest_sequence();
    clock += 1.0;
    settle_meshes(rig);
    EXPECT_TRUE(mesh_log_since(mark).empty()) << "no look before 3 s";
    clock += 2.5;
    settle_meshes(rig);
    ASSERT_EQ(mesh_log_since(mark).size(), 1u);
    EXPECT_EQ(mesh_log_since(mark)[0].message.rfind("Screen 1: room.obj: 3 triangles", 0), 0u);
    stage = rig.last_posted<cmd::SetStage>();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->screens[0].indices.size(), 9u);

    // Deleted: one warning, the status says missing, and the last good mesh stays drawn.
    const auto kept = screen_of(rig, plane).loaded_mesh;
    fs::rename(folder / "room.obj", folder / "room.keep");
    mark = Log::get().latest_sequence();
    clock += 3.0;
    settle_meshes(rig);
    clock += 3.0;
    settle_meshes(rig);
    const auto missing = mesh_log_since(mark);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].message, "Screen 1: mesh file missing: room.obj");
    EXPECT_EQ(missing[0].level, 1);
    EXPECT_TRUE(c.mesh_status(plane).missing);
    EXPECT_EQ(c.mesh_status(plane).message, "the file is missing");
    EXPECT_EQ(screen_of(rig, plane).loaded_mesh, kept);

    // Rewritten unreadable: the error is logged, the last good mesh still stays.
    std::ofstream(folder / "room.obj") << "f 1 2 3\n";
    mark = Log::get().latest_sequence();
    clock += 3.0;
    settle_meshes(rig);
    ASSERT_EQ(mesh_log_since(mark).size(), 1u);
    EXPECT_EQ(mesh_log_since(mark)[0].message,
              "Screen 1: room.obj could not be read: an OBJ face points past the file's vertices.");
    EXPECT_EQ(mesh_log_since(mark)[0].level, 2);
    EXPECT_EQ(c.mesh_status(plane).message, "an OBJ face points past the file's vertices");
    EXPECT_EQ(screen_of(rig, plane).loaded_mesh, kept);

    // Restored: read again.
    fs::rename(folder / "room.keep", folder / "room.obj");
    clock += 3.0;
    settle_meshes(rig);
    ASSERT_TRUE(screen_of(rig, plane).loaded_mesh);
    EXPECT_NE(screen_of(rig, plane).loaded_mesh, kept);
    EXPECT_EQ(screen_of(rig, plane).loaded_mesh->indices.size(), 9u);

    // Other units are another mesh at once; Reload reads again even when nothing changed.
    mark = Log::get().latest_sequence();
    c.edit_screen(plane, "Mesh units", [](Screen& x) { x.mesh_units = 0.001; });
    settle_meshes(rig);
    c.reload_mesh(plane);
    settle_meshes(rig);
    const auto reads = mesh_log_since(mark);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_NE(reads[0].message.find("0.002 x 0.005 x 0.002 m"), std::string::npos) << reads[0].message;

    // Undo of "Screen mesh file" gives the plane back and drops the entry.
    while (c.history.undo_label() != "Screen mesh file") c.undo();
    c.undo();
    settle_meshes(rig);
    EXPECT_EQ(screen_of(rig, plane).shape, ScreenShape::plane);
    EXPECT_TRUE(c.mesh_cache.empty());
    c.redo();
    settle_meshes(rig);
    EXPECT_TRUE(screen_of(rig, plane).loaded_mesh);
}

TEST(MeshScreens, NewScreenFromAFileAndSaveAsElsewhere) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const fs::path folder = rig.save_into("first");
    fs::create_directories(folder / "models");
    // An STL: millimetres with Z up, and no picture coordinates (projected from the front).
    std::ofstream(folder / "models" / "wall.stl")
        << "solid w\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 2000 0 0\nvertex 0 0 1000\nendloop\nendfacet\n";
    const std::size_t steps = c.history.undo_steps().size();
    std::uint64_t mark = Log::get().latest_sequence();
    c.set_screen_mesh("", folder / "models" / "wall.stl");
    settle_meshes(rig);
    EXPECT_EQ(c.history.undo_steps().size(), steps + 2) << "the add and the file";
    const std::string id = c.history.show().stage.screens.back().id;
    const auto lines = mesh_log_since(mark);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].message, "Screen 1: mesh file wall.stl (STL; read as Z up, 0.001000 m a unit).");
    EXPECT_EQ(lines[2].message,
              "Screen 1: wall.stl: 1 triangles, 2 x 0 x 1 m, read in " +
                  lines[2].message.substr(lines[2].message.find("read in ") + 8, lines[2].message.find(" ms") - lines[2].message.find("read in ") - 8) +
                  " ms; no picture coordinates in the file: the picture is projected onto it from the front.");
    EXPECT_EQ(lines[2].level, 1);
    EXPECT_EQ(screen_of(rig, id).mesh_path, "models/wall.stl");

    // Save As into a folder beside it: the stored path follows, and the mesh is still found.
    const fs::path second = rig.root / "second";
    fs::create_directories(second);
    ASSERT_TRUE(c.save_to(second, false));
    settle_meshes(rig);
    EXPECT_EQ(screen_of(rig, id).mesh_path.find("models/wall.stl") != std::string::npos, true);
    EXPECT_FALSE(c.mesh_status(id).missing);
    ASSERT_TRUE(screen_of(rig, id).loaded_mesh);
    EXPECT_FALSE(c.history.has_unsaved_changes()) << "a loaded mesh is no change to the show";

    // A mesh screen turned into a plane loses its entry at the next frame.
    c.edit_screen(id, "Shape", [](Screen& x) { x.shape = ScreenShape::plane; });
    settle_meshes(rig);
    EXPECT_TRUE(c.mesh_cache.empty());
}

}  // namespace
}  // namespace vh::test
