// The media jobs against the system's own tools on the same files, side by side in one run:
// - copying into the show (copy_file_checked, each file on the drive before its rename, one
//   flush at the end) and packaging a show against
//   `cp` of the same files (goal: at least 0.9 of its rate);
// - importing a folder (copy with fingerprint, sync, read-back) against `cp` then `cmp`
//   (goal: at least 0.9);
// - the name index of find_missing_in over 20,000 files against `find` on the same tree, in
//   ms, beside the 16.7 ms of an interface frame.
#include "app/folders.h"
#include "bench/bench_util.h"
#include "media/library/media_jobs.h"
#include "show/show.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace {
namespace fs = std::filesystem;
using vh::bench::Clock;
using vh::bench::seconds_since;

int run(const std::string& command) { return std::system(command.c_str()); }

double timed(const std::string& command) {
    const auto t0 = Clock::now();
    if (run(command) != 0) std::printf("failed: %s\n", command.c_str());
    return seconds_since(t0);
}

}  // namespace

int main() {
    const fs::path root = vh::bench::make_temp_folder("vh_media_jobs_bench_");
    if (root.empty()) return 1;
    const fs::path src = root / "src";
    fs::create_directories(src);
    constexpr int files = 8;
    constexpr std::size_t file_bytes = 64u << 20;
    std::mt19937_64 random(7);
    std::string block(file_bytes, '\0');
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
        const std::uint64_t v = random();
        std::memcpy(&block[i], &v, 8);
    }
    vh::Show show;
    vh::Cue cue;
    cue.id = "c";
    for (int i = 0; i < files; ++i) {
        const fs::path file = src / ("clip" + std::to_string(i) + ".mov");
        block[0] = static_cast<char>(i);
        std::ofstream(file, std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
        vh::Video v;
        v.id = "v" + std::to_string(i);
        v.file = file.string();
        cue.videos.push_back(v);
    }
    show.ensure_main_list().cues.push_back(cue);
    const double mb = static_cast<double>(files) * static_cast<double>(file_bytes) / 1e6;
    // Both sides read from the page cache, and neither waits for the sources' own write-back.
    run("sync; cat '" + src.string() + "'/* > /dev/null");

    // Copying in: every file through copy_file_checked, against cp of the folder.
    // Twice, the second time timed: the first write into a fresh folder of a just-written tree
    // pays for the drive settling and is not the copy's own cost.
    auto t0 = Clock::now();
    double ours = 0;
    std::uint64_t done = 0;
    std::string error;
    for (int pass = 0; pass < 2; ++pass) {
        const fs::path into = root / ("copy_ours" + std::to_string(pass));
        fs::create_directories(into);
        run("sync");
        t0 = Clock::now();
        for (int i = 0; i < files; ++i) {
            const std::string name = "clip" + std::to_string(i) + ".mov";
            if (!vh::copy_file_checked(src / name, into / name, nullptr, done, 0, {}, error))
                std::printf("copy failed: %s\n", error.c_str());
        }
        vh::sync_file_system(into);  // as the copy job ends
        ours = seconds_since(t0);
        if (pass == 0) std::printf("copy into the show, first pass: %.0f MB/s\n", mb / ours);
    }
    run("sync");
    const double cp = timed("cp -r '" + src.string() + "' '" + (root / "copy_cp").string() + "'");
    run("sync");
    const double cp_sync = timed("cp -r '" + src.string() + "' '" + (root / "copy_cp2").string() + "' && sync");
    run("sync");
    std::printf("copy into the show, %.0f MB: ours %.0f MB/s (each written to the drive, one flush); cp %.0f MB/s; ratio %.2f (goal 0.9); cp with "
                "sync %.0f MB/s, ratio %.2f\n",
                mb, mb / ours, mb / cp, cp / ours, mb / cp_sync, cp_sync / ours);

    // Packaging the same files.
    t0 = Clock::now();
    const vh::PackageResult package = vh::package_worker(show, root / "show", root / "pkg", nullptr, {}, {}, {});
    const double pack = seconds_since(t0);
    if (!package.ok) std::printf("package failed: %s\n", package.message.c_str());
    const double cp2 = timed("cp -r '" + src.string() + "' '" + (root / "copy_cp3").string() + "' && sync");
    std::printf("package, %.0f MB: ours %.0f MB/s (synced); cp with sync %.0f MB/s; ratio %.2f (goal 0.9)\n", mb,
                mb / pack, mb / cp2, cp2 / pack);

    // Import: copy with fingerprint, sync and read-back, against cp then cmp of every file.
    run("sync");
    t0 = Clock::now();
    const vh::ImportResult imported = vh::import_folder_worker(src, root / "media", nullptr, {}, nullptr);
    const double import = seconds_since(t0);
    if (!imported.ok) std::printf("import failed: %s\n", imported.message.c_str());
    std::string compare = "cp -r '" + src.string() + "' '" + (root / "copy_cmp").string() + "'";
    for (int i = 0; i < files; ++i) {
        const std::string name = "/clip" + std::to_string(i) + ".mov";
        compare += " && cmp '" + src.string() + name + "' '" + (root / "copy_cmp").string() + name + "'";
    }
    const double cp_cmp = timed(compare);
    std::printf("import, %.0f MB: ours %.0f MB/s (hashed, synced, read back from the disk); cp then cmp %.0f MB/s; "
                "ratio %.2f (goal 0.9)\n",
                mb, mb / import, mb / cp_cmp, cp_cmp / import);

    // The name index over 20,000 files, four levels deep, against find.
    const fs::path tree = root / "tree";
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 10; ++b) {
            const fs::path folder = tree / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / "c";
            fs::create_directories(folder);
            for (int f = 0; f < 100; ++f) std::ofstream(folder / ("f" + std::to_string(f) + ".wav"));
        }
    std::vector<double> index_ms, find_ms;
    for (int i = 0; i < 5; ++i) {
        t0 = Clock::now();
        const auto names = vh::media_name_index(tree, 4, 20000);
        index_ms.push_back(vh::bench::ms_since(t0));
        if (names.empty()) std::printf("no names\n");
        t0 = Clock::now();
        run("find '" + tree.string() + "' -maxdepth 5 -type f -name '*.wav' > /dev/null");
        find_ms.push_back(vh::bench::ms_since(t0));
    }
    std::printf("find_missing_in's name index over 20,000 files: %.1f ms median; find on the same tree %.1f ms; "
                "an interface frame is 16.7 ms\n",
                vh::bench::median(index_ms), vh::bench::median(find_ms));
    fs::remove_all(root);
    return 0;
}
