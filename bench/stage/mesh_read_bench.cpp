// MB/s of our mesh readers on binary STL, text STL, OBJ and GLB files of about a million
// triangles, against `assimp info` (Debian's assimp-utils, an independent reader) on the same
// files in the same run; then the longest gap between 60 Hz "interface frames" while the mesh
// worker reads the largest file, against the same frames with no read.
#include "bench/bench_util.h"
#include "controller/mesh_read_worker.h"
#include "stage/mesh_files.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using vh::bench::Clock;

// Writes a wavy grid as OBJ, has assimp convert it to the other formats, and reads each file with
// both readers, keeping the best time of three rounds. A second part runs a simulated frame loop
// twice, first idle and then while a worker thread reads the text STL, so the two longest gaps can
// be compared. Both parts share one temporary folder, which has to last until the worker's file is
// no longer wanted.
double read_seconds(const fs::path& file, std::size_t& triangles) {
    const auto t0 = Clock::now();
    const vh::LoadedMesh mesh = vh::read_mesh_file(file.string(), {1.0, false});
    const double s = vh::bench::seconds_since(t0);
    // Three indices make one triangle. A failed read reports 0 triangles but still returns its
    // time.
    triangles = mesh.ok ? mesh.indices.size() / 3 : 0;
    return s;
}

// The time covers starting the shell and the assimp process as well as the reading. A non-zero
// exit gives -1, which the caller must keep out of its minimum.
double assimp_seconds(const fs::path& file) {
    const auto t0 = Clock::now();
    const std::string command = "assimp info '" + file.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    return vh::bench::seconds_since(t0);
}

// Longest gap between frames of a 60 Hz loop over `seconds`; `each_frame` runs once a frame.
double longest_gap_ms(double seconds, const std::function<void()>& each_frame) {
    double longest = 0;
    auto last = Clock::now();
    const auto end = last + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        each_frame();
        // The sleep comes on top of each_frame's own time, so an idle loop already shows gaps of
        // 16 ms or a little more. What counts is how far a loaded run rises above that.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        const auto now = Clock::now();
        longest = std::max(longest, vh::bench::ms(now - last));
        last = now;
    }
    return longest;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::system("command -v assimp >/dev/null 2>&1") != 0) {
        std::printf("assimp (assimp-utils) is not installed: no peer to compare with.\n");
        return 1;
    }
    const int side = argc > 1 ? std::max(10, std::atoi(argv[1])) : 708;  // 2 * 708^2 ~ 1M triangles
    const fs::path dir = vh::bench::make_temp_folder("vh_mesh_bench");
    {
        // The enclosing block closes this stream, which flushes the file before assimp is asked to
        // read it.
        std::ofstream obj(dir / "grid.obj");
        char line[192];
        // Both bounds are inclusive: a grid of side cells needs side + 1 points each way, so 708
        // gives 709 x 709 = 502,681 vertices.
        for (int j = 0; j <= side; ++j)
            for (int i = 0; i <= side; ++i) {
                const double u = static_cast<double>(i) / side, v = static_cast<double>(j) / side;
                std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\nvt %.6f %.6f\n", 8 * u - 4,
                              0.3 * std::sin(6 * u) * std::cos(5 * v), 4 * v, u, v);
                obj << line;
            }
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                // OBJ counts vertices from 1, and a row holds side + 1 of them. With side 10 the
                // first cell has a = 1, b = 2, c = 13 and d = 12, split along the diagonal from a
                // to c.
                const int a = j * (side + 1) + i + 1, b = a + 1, c = a + side + 2, d = a + side + 1;
                // Position and texture coordinate share one index because the loop above writes
                // them in pairs.
                std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, a, a,
                              c, c, d, d);
                obj << line;
            }
    }
    struct File {
        const char* name;
        // Null marks the file written above, which needs no export.
        const char* format;
    } files[] = {{"grid.stl", "stlb"}, {"grid_text.stl", "stl"}, {"grid.obj", nullptr}, {"grid.glb", "glb2"}};
    for (const File& f : files)
        if (f.format) {
            const std::string command = "cd '" + dir.string() + "' && assimp export grid.obj " + f.name + " -f" +
                                        f.format + " >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) std::printf("assimp could not export %s\n", f.name);
        }
    std::printf("%-14s %10s %12s %10s %12s %8s\n", "file", "MB", "triangles", "ours MB/s", "assimp MB/s", "ratio");
    for (const File& f : files) {
        const fs::path path = dir / f.name;
        // A format that assimp could not export has no file and gets no row.
        if (!fs::exists(path)) continue;
        const double mb = static_cast<double>(fs::file_size(path)) / 1e6;
        double ours = 1e9, theirs = 1e9;
        std::size_t triangles = 0;
        // The two readers take turns within each round, so a slow spell on the machine is less
        // likely to hit just one of them.
        for (int round = 0; round < 3; ++round) {
            ours = std::min(ours, read_seconds(path, triangles));
            const double a = assimp_seconds(path);
            if (a > 0) theirs = std::min(theirs, a);
        }
        // The ratio is assimp's time over ours, so above 1 means ours is faster. For 100 MB in 0.5
        // s against 2 s it prints 200 and 50 MB/s and 4.00.
        std::printf("%-14s %10.1f %12zu %10.1f %12.1f %8.2f\n", f.name, mb, triangles, mb / ours, mb / theirs,
                    theirs / ours);
    }

    // Measured before the worker exists, so the baseline holds nothing but the loop itself.
    const double quiet = longest_gap_ms(1.0, [] {});
    vh::MeshReadWorker worker;
    worker.post({"s", "k", (dir / "grid_text.stl").string(), {0.001, false}});
    bool taken = false;
    const double reading = longest_gap_ms(3.0, [&] {
        // Any delivered result counts as finished, a failed read included. After that the worker
        // is no longer polled, but the loop still runs out its three seconds.
        if (!taken)
            for (auto& done : worker.take()) taken = done.mesh.ok || !done.mesh.ok;
    });
    std::printf("longest interface-frame gap at 60 Hz: %.1f ms while the worker reads grid_text.stl (%s), %.1f ms "
                "with no read\n",
                reading, taken ? "read finished" : "read still going", quiet);
    std::error_code ec;
    // With an error code passed in, a failed removal does not throw, and the program still ends
    // normally.
    fs::remove_all(dir, ec);
    return 0;
}
