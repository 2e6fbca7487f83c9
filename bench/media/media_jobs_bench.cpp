// The media jobs against the system's own tools on the same files, side by side in one run:
// - copying into the show (checked copies, each file on the drive before its rename, one flush at
//   the end) and packaging a show, each against `cp && sync` of the same files (goal: at least
//   0.9 of its rate);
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
    constexpr int files = 16;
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

    // Each round times the peer and ours on the same files, alternating which goes first so a
    // drive that speeds up or slows down through the run favours neither; the ratios of the
    // rounds are given with their median. Each output is removed before the next is written.
    auto gone = [&](const fs::path& p) {
        fs::remove_all(p);
        run("sync");
    };
    auto copy_in = [&](const fs::path& into) {
        fs::create_directories(into);
        std::uint64_t done = 0;
        vh::CheckedCopies copies(nullptr, done, 0, {}, [](const fs::path& to, const std::string& why) {
            if (!why.empty()) std::printf("copy of %s failed: %s\n", to.c_str(), why.c_str());
        });
        for (int i = 0; i < files; ++i) {
            const std::string name = "clip" + std::to_string(i) + ".mov";
            copies.copy(src / name, into / name);
        }
        copies.finish();
        vh::sync_file_system(into);  // as the copy job ends
    };
    auto cp_sync = [&](const fs::path& into) {
        return timed("cp -r '" + src.string() + "' '" + into.string() + "' && sync");
    };
    auto cp_cmp = [&](const fs::path& into) {
        std::string command = "cp -r '" + src.string() + "' '" + into.string() + "'";
        for (int i = 0; i < files; ++i) {
            const std::string name = "/clip" + std::to_string(i) + ".mov";
            command += " && cmp '" + src.string() + name + "' '" + into.string() + name + "'";
        }
        return timed(command);
    };
    // The first write into a fresh folder of a just-written tree pays for the drive settling.
    cp_sync(root / "warm");
    gone(root / "warm");

    constexpr int rounds = 5;
    std::vector<double> copy_ratio, package_ratio, import_ratio, copy_rate, package_rate, import_rate, peer_rate,
        cmp_rate;
    for (int round = 0; round < rounds; ++round) {
        const bool peer_first = round % 2 == 0;
        double peer = 0, ours = 0;
        auto time_ours_copy = [&] {
            const auto t0 = Clock::now();
            copy_in(root / "copy_ours");
            ours = seconds_since(t0);
            gone(root / "copy_ours");
        };
        auto time_peer = [&] {
            peer = cp_sync(root / "copy_cp");
            gone(root / "copy_cp");
        };
        if (peer_first) time_peer();
        time_ours_copy();
        if (!peer_first) time_peer();
        copy_ratio.push_back(peer / ours);
        copy_rate.push_back(mb / ours);
        peer_rate.push_back(mb / peer);

        double pack = 0;
        auto time_package = [&] {
            const auto t0 = Clock::now();
            const vh::PackageResult package = vh::package_worker(show, root / "show", root / "pkg", nullptr, {}, {}, {});
            pack = seconds_since(t0);
            if (!package.ok) std::printf("package failed: %s\n", package.message.c_str());
            gone(root / "pkg");
        };
        if (peer_first) {
            time_package();
            time_peer();
        } else {
            time_peer();
            time_package();
        }
        package_ratio.push_back(peer / pack);
        package_rate.push_back(mb / pack);

        // Import: copy with fingerprint, sync and read-back, against cp then cmp of every file.
        double import = 0, compare = 0;
        auto time_import = [&] {
            const auto t0 = Clock::now();
            const vh::ImportResult imported = vh::import_folder_worker(src, root / "media", nullptr, {}, nullptr);
            import = seconds_since(t0);
            if (!imported.ok) std::printf("import failed: %s\n", imported.message.c_str());
            gone(root / "media");
        };
        auto time_compare = [&] {
            compare = cp_cmp(root / "copy_cmp");
            gone(root / "copy_cmp");
        };
        if (peer_first) time_compare();
        time_import();
        if (!peer_first) time_compare();
        import_ratio.push_back(compare / import);
        import_rate.push_back(mb / import);
        cmp_rate.push_back(mb / compare);
        std::printf("round %d (%s first): cp && sync %.0f MB/s; copy in %.0f MB/s, ratio %.2f; package %.0f MB/s, "
                    "ratio %.2f; import %.0f MB/s against cp then cmp %.0f MB/s, ratio %.2f\n",
                    round + 1, peer_first ? "peer" : "ours", peer_rate.back(), copy_rate.back(), copy_ratio.back(),
                    package_rate.back(), package_ratio.back(), import_rate.back(), cmp_rate.back(),
                    import_ratio.back());
    }
    auto listed = [](const std::vector<double>& v) {
        std::string text;
        for (double x : v) text += (text.empty() ? "" : ", ") + std::to_string(x).substr(0, 4);
        return text;
    };
    std::printf("copy into the show, %.0f MB in %d files, each on the drive before its name, one flush: against "
                "cp && sync, ratio %.2f median (%s; goal 0.9)\n",
                mb, files, vh::bench::median(copy_ratio), listed(copy_ratio).c_str());
    std::printf("package, the same files: against cp && sync, ratio %.2f median (%s; goal 0.9)\n",
                vh::bench::median(package_ratio), listed(package_ratio).c_str());
    std::printf("import, the same files, hashed, synced and read back from the disk: against cp then cmp, ratio "
                "%.2f median (%s; goal 0.9)\n",
                vh::bench::median(import_ratio), listed(import_ratio).c_str());

    // The name index over 20,000 files, four levels deep, against find.
    const fs::path tree = root / "tree";
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 10; ++b) {
            const fs::path folder = tree / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / "c";
            fs::create_directories(folder);
            for (int f = 0; f < 100; ++f) std::ofstream(folder / ("f" + std::to_string(f) + ".wav"));
        }
    std::vector<double> index_ms, find_ms;
    auto t0 = Clock::now();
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
