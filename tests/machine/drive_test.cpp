// The media drive measurements on real files: direct reads on the build's disk beside dd, the
// test file's safety, and (in a private mount namespace) file systems that refuse direct reads
// or run full.
#include "machine/machine_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/subprocess.h"
#include "machine_test_util.h"

// ThreadSanitizer marks every byte a read() brings in: our reads run at a fraction of the
// drive's pace there while dd, not built with it, does not.
#if defined(__SANITIZE_THREAD__)
#define VH_READS_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VH_READS_UNDER_TSAN 1
#endif
#endif

namespace vh {
namespace {

namespace fs = std::filesystem;
using test::Folder;

using test::MiB;
using test::read_all;

bool direct_reads_work(const fs::path& folder) {
    const fs::path probe = folder / "direct-probe";
    test::write_random_file(probe, 4096);
    const int fd = ::open(probe.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    fs::remove(probe);
    return fd >= 0;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const std::string rough = " (only a little was read, so this is rough)";

TEST(DriveReading, NothingReadableGivesNothingCouldBeRead) {
    Folder f("drive");
    fs::create_directory(f.path / "a folder");
    // A FIFO would block a read for good; it is passed over like a file that does not open.
    ASSERT_EQ(::mkfifo((f.path / "fifo").c_str(), 0600), 0);
    test::write_random_file(f.path / "empty.mov", 0);
    const auto r = MachineProbe::measure_drive_reading(
        {f.path / "missing.mov", f.path / "a folder", f.path / "fifo", f.path / "empty.mov"}, 1 << 30, 4.0, nullptr,
        nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_EQ(r.bytes_per_s, 0.0);
    EXPECT_EQ(r.message, "nothing could be read");
}

TEST(DriveReading, LittleReadIsRoughAndEnoughIsNot) {
    Folder f("drive");
    test::write_random_file(f.path / "small.mov", 40 * MiB);
    test::write_random_file(f.path / "enough.mov", 64 * MiB + 1000);

    std::vector<double> progress;
    const auto small = MachineProbe::measure_drive_reading({f.path / "missing.mov", f.path / "small.mov"}, 1 << 30, 4.0,
                                                           nullptr, [&](double p) { progress.push_back(p); });
    ASSERT_TRUE(small.ok) << small.message;
    EXPECT_EQ(small.bytes, 40 * MiB);
    EXPECT_GT(small.bytes_per_s, 0.0);
    EXPECT_TRUE(ends_with(small.message, rough)) << small.message;
    EXPECT_EQ(small.message.rfind("read 42 MB at ", 0), 0u) << small.message;
    EXPECT_EQ(small.message.find("cache"), std::string::npos) << small.message;
    ASSERT_EQ(progress.size(), 10u);
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_GT(progress[i], 0.0);
        EXPECT_LE(progress[i], 1.0);
        if (i) {
            EXPECT_GE(progress[i], progress[i - 1]);
        }
    }

    // The short last block of a file whose length is no multiple of the sector size counts too.
    const auto enough = MachineProbe::measure_drive_reading({f.path / "enough.mov"}, 1 << 30, 4.0, nullptr, nullptr);
    ASSERT_TRUE(enough.ok) << enough.message;
    EXPECT_EQ(enough.bytes, 64 * MiB + 1000);
    EXPECT_EQ(enough.message.find("rough"), std::string::npos) << enough.message;
}

// A read of less than one block times the opening of files, not the drive: no rate comes of it,
// whether it is one tiny file or many small ones, and one block is enough.
TEST(DriveReading, TooLittleToTimeGivesNoRate) {
    Folder f("drive");
    struct Case {
        const char* what;
        int files;
        uint64_t each;
        const char* message;  // empty: a rate
    };
    const Case cases[] = {
        {"a 38-byte file", 1, 38, "read only 38 bytes, too little to time"},
        {"200 small files, 153 KB", 200, 765, "read only 153 KB, too little to time"},
        // Never rounded up to read as the block itself.
        {"3,915,766 bytes", 1, 3915766, "read only 3.9 MB, too little to time"},
        {"one byte short of a block", 1, 4 * MiB - 1, "read only 4.1 MB, too little to time"},
        {"one block", 1, 4 * MiB, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const fs::path folder = f.path / std::to_string(&k - cases);
        fs::create_directory(folder);
        std::vector<fs::path> files;
        for (int i = 0; i < k.files; ++i) {
            files.push_back(folder / ("still " + std::to_string(i) + ".png"));
            test::write_random_file(files.back(), k.each, static_cast<unsigned>(i + 1));
        }
        const auto r = MachineProbe::measure_drive_reading(files, 1 << 30, 4.0, nullptr, nullptr);
        EXPECT_EQ(r.bytes, k.each * static_cast<uint64_t>(k.files));
        if (*k.message) {
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.too_little);
            EXPECT_EQ(r.bytes_per_s, 0.0);
            EXPECT_EQ(r.message, k.message);
        } else {
            EXPECT_TRUE(r.ok) << r.message;
            EXPECT_FALSE(r.too_little);
            EXPECT_GT(r.bytes_per_s, 0.0);
            EXPECT_EQ(r.message.rfind("read ", 0), 0u) << r.message;
        }
    }
}

TEST(DriveReading, StopsAtTheMostBytesOrTheTimeLimitAlsoInsideAFile) {
    Folder f("drive");
    // Files without data blocks read quickly and take no room.
    test::write_sparse_file(f.path / "long.mov", 1536 * MiB);
    test::write_sparse_file(f.path / "a.mov", 768 * MiB);
    test::write_sparse_file(f.path / "b.mov", 768 * MiB);
    for (const std::vector<fs::path>& files : {std::vector<fs::path>{f.path / "long.mov"},
                                               std::vector<fs::path>{f.path / "a.mov", f.path / "b.mov"}}) {
        const auto start = std::chrono::steady_clock::now();
        const auto r = MachineProbe::measure_drive_reading(files, 1ull << 30, 4.0, nullptr, nullptr);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(r.ok) << r.message;
        if (r.bytes < (1ull << 30)) {
            EXPECT_GE(took, 4.0) << "stopped early at " << r.bytes;
        } else {
            EXPECT_EQ(r.bytes, 1ull << 30);
        }
        EXPECT_LT(took, 30.0);
    }

    // Exact stops: 12 MiB out of two 8 MiB files ends inside the second.
    test::write_random_file(f.path / "c.mov", 8 * MiB);
    test::write_random_file(f.path / "d.mov", 8 * MiB);
    const auto most = MachineProbe::measure_drive_reading({f.path / "c.mov", f.path / "d.mov"}, 12 * MiB, 4.0, nullptr,
                                                          nullptr);
    EXPECT_EQ(most.bytes, 12 * MiB);
    // With no time at all one block is read.
    const auto none = MachineProbe::measure_drive_reading({f.path / "c.mov", f.path / "d.mov"}, 1 << 30, 0.0, nullptr,
                                                          nullptr);
    EXPECT_EQ(none.bytes, 4 * MiB);
}

TEST(DriveReading, CancelEndsItAtTheNextBlock) {
    Folder f("drive");
    test::write_random_file(f.path / "a.mov", 16 * MiB);
    std::atomic<bool> cancel{false};
    int blocks = 0;
    const auto r = MachineProbe::measure_drive_reading({f.path / "a.mov"}, 1 << 30, 4.0, &cancel, [&](double) {
        if (++blocks == 2) cancel = true;
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "cancelled");
    EXPECT_EQ(blocks, 2);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The figure is the drive's: our direct reads agree with dd reading the same file past the cache.
// A shared machine's drive varies a lot from one read to the next (a third either way is common,
// and other tests' saves can halve it for many seconds), so both read the file fifteen times in
// turns, each going first every other time, and the median of the fifteen ratios of a read to the
// other read next to it is judged: a slow stretch slows both of a pair alike. A batch spoilt by
// other work on the machine is measured again, up to three times. A figure from the cache
// (several times the drive's) or from part of the file fails every batch.
TEST(DriveReading, AgreesWithDdReadingDirect) {
#ifdef VH_READS_UNDER_TSAN
    GTEST_SKIP() << "Under ThreadSanitizer our reads are not the drive's pace, and dd's are.";
#endif
    Folder f("drive");
    if (!direct_reads_work(f.path))
        GTEST_SKIP() << "The build's file system refuses O_DIRECT, so there is no drive rate to compare here.";
    const fs::path file = f.path / "big.mov";
    test::write_random_file(file, 256 * MiB);
    double ratio = 0;
    for (int batch = 0; batch < 3; ++batch) {
        std::vector<double> ours, theirs, pairs;
        for (int round = 0; round < 15; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                if ((round + turn) % 2 == 0) {
                    const auto r = MachineProbe::measure_drive_reading({file}, 1 << 30, 4.0, nullptr, nullptr);
                    ASSERT_TRUE(r.ok) << r.message;
                    ASSERT_EQ(r.bytes, 256 * MiB);
                    EXPECT_EQ(r.message.find("cache"), std::string::npos) << r.message;
                    ours.push_back(r.bytes_per_s);
                } else {
                    std::string output;
                    const double dd = test::dd_direct_rate(file, output);
                    ASSERT_GT(dd, 0) << output;
                    theirs.push_back(dd);
                }
            }
            pairs.push_back(ours.back() / theirs.back());
        }
        ratio = median(pairs);
        std::printf("direct reading of 256 MiB, median of %zu: ours %.0f MB/s, dd %.0f MB/s "
                    "(pairs' median ratio %.2f)\n",
                    ours.size(), median(ours) / 1e6, median(theirs) / 1e6, ratio);
        if (ratio > 0.8 && ratio < 1.25) break;
    }
    EXPECT_GT(ratio, 0.8);
    EXPECT_LT(ratio, 1.25);
}

TEST(DriveTestFile, WrittenReadAndDeletedWithProgressInTwoHalves) {
    Folder f("drive");
    std::vector<double> progress;
    const auto r = MachineProbe::write_and_read(f.path, 32 * MiB, 4.0, nullptr, [&](double p) { progress.push_back(p); });
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.bytes, 32 * MiB);
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.path / MachineProbe::test_file_name)));
    EXPECT_TRUE(fs::is_empty(f.path));
    // Eight blocks written (0 to 7/16), then eight read (above 0.5 up to 1).
    ASSERT_EQ(progress.size(), 16u);
    for (size_t i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(progress[i], 0.5 * double(i) / 8.0);
    for (size_t i = 8; i < 16; ++i) {
        EXPECT_GT(progress[i], 0.5);
        EXPECT_LE(progress[i], 1.0);
        EXPECT_GE(progress[i], progress[i - 1]);
    }
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST(DriveTestFile, NeverWritesThroughALinkOfItsName) {
    Folder f("drive");
    fs::create_directory(f.path / "show");
    const fs::path precious = f.path / "precious.txt";
    std::ofstream(precious) << "the operator's notes";
    fs::create_symlink(precious, f.path / "show" / MachineProbe::test_file_name);

    const auto r = MachineProbe::write_and_read(f.path / "show", 8 * MiB, 4.0, nullptr, nullptr);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(read_all(precious), "the operator's notes");
    EXPECT_TRUE(fs::is_empty(f.path / "show"));

    // A link pointing nowhere is no way in either.
    fs::create_symlink(f.path / "new-file", f.path / "show" / MachineProbe::test_file_name);
    ASSERT_TRUE(MachineProbe::write_and_read(f.path / "show", 4 * MiB, 4.0, nullptr, nullptr).ok);
    EXPECT_FALSE(fs::exists(f.path / "new-file"));
    EXPECT_TRUE(fs::is_empty(f.path / "show"));
}

TEST(DriveTestFile, CancelWhileWritingDeletesIt) {
    Folder f("drive");
    std::atomic<bool> cancel{false};
    std::vector<double> progress;
    bool file_was_there = false;
    const auto r = MachineProbe::write_and_read(f.path, 64 * MiB, 4.0, &cancel, [&](double p) {
        progress.push_back(p);
        file_was_there = fs::exists(f.path / MachineProbe::test_file_name);
        if (progress.size() == 3) cancel = true;
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "cancelled");
    EXPECT_TRUE(file_was_there);
    EXPECT_EQ(progress.size(), 3u);
    for (double p : progress) EXPECT_LT(p, 0.5);
    EXPECT_TRUE(fs::is_empty(f.path));
}

TEST(DriveTestFile, FolderThatCannotHoldItIsNamed) {
    Folder f("drive");
    const fs::path missing = f.path / "no such folder";
    const auto r = MachineProbe::write_and_read(missing, 4 * MiB, 4.0, nullptr, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "a test file could not be written in " + missing.string());
}

TEST(DriveTestFile, StaleOneIsRemoved) {
    Folder f("drive");
    EXPECT_FALSE(MachineProbe::remove_stale_test_file(f.path));
    std::ofstream(f.path / MachineProbe::test_file_name) << "left by a crash";
    EXPECT_TRUE(MachineProbe::remove_stale_test_file(f.path));
    EXPECT_TRUE(fs::is_empty(f.path));
    // A folder of that name is not the test file.
    fs::create_directory(f.path / MachineProbe::test_file_name);
    EXPECT_FALSE(MachineProbe::remove_stale_test_file(f.path));
    EXPECT_TRUE(fs::is_directory(f.path / MachineProbe::test_file_name));
}

// Run inside a private mount namespace (see below): a ramfs, which refuses direct reads, and a
// tmpfs too small for the test file.
void namespace_checks(const fs::path& root) {
    const fs::path ram = root / "ram";
    const auto written = MachineProbe::write_and_read(ram, 16 * MiB, 4.0, nullptr, nullptr);
    std::printf("ramfs test file: %d %s\n", written.ok, written.message.c_str());
    test::write_random_file(ram / "clip.mov", 16 * MiB);
    const auto read = MachineProbe::measure_drive_reading({ram / "clip.mov"}, 1 << 30, 4.0, nullptr, nullptr);
    std::printf("ramfs media: %d %s\n", read.ok, read.message.c_str());
    const auto full = MachineProbe::write_and_read(root / "small", 16 * MiB, 4.0, nullptr, nullptr);
    std::printf("full tmpfs: %d %s\n", full.ok, full.message.c_str());
    std::printf("left on the full tmpfs: %d\n", fs::exists(root / "small" / MachineProbe::test_file_name) ? 1 : 0);
}

// The test program started again inside the namespace runs the checks before any test starts.
struct NamespaceRun {
    NamespaceRun() {
        const char* root = std::getenv("VH_MACHINE_NAMESPACE_ROOT");
        if (!root) return;
        namespace_checks(root);
        std::fflush(stdout);
        std::_Exit(0);
    }
} namespace_run;

TEST(DriveTestFile, FileSystemsThatRefuseDirectReadsOrRunFull) {
    Folder f("drive", fs::temp_directory_path());
    fs::create_directory(f.path / "ram");
    fs::create_directory(f.path / "small");
    std::string output, error;
    int code = -1;
    const std::string script =
        "mount -t ramfs ramfs \"$1/ram\" && mount -t tmpfs -o size=6m tmpfs \"$1/small\" && "
        "VH_MACHINE_NAMESPACE_ROOT=\"$1\" exec \"$2\"";
    int probe_code = -1;
    std::string probe_output;
    if (!run_and_capture("/usr/bin/unshare", {"-rm", "true"}, probe_output, probe_code, error) || probe_code != 0)
        GTEST_SKIP() << "No user and mount namespaces here (unshare -rm failed: " << probe_output << error << ").";
    ASSERT_TRUE(run_and_capture("/usr/bin/unshare",
                                {"-rm", "sh", "-c", script, "sh", f.path.string(), fs::read_symlink("/proc/self/exe").string()},
                                output, code, error))
        << error;
    ASSERT_EQ(code, 0) << output;
    std::printf("%s", output.c_str());
    const std::string cache =
        " (this file system does not allow reading past the system's cache, so the figure may include the cache)";
    EXPECT_NE(output.find("ramfs test file: 1 read 17 MB at "), std::string::npos) << output;
    EXPECT_NE(output.find("is rough)" + cache + "\nramfs media: 1 read 17 MB at "), std::string::npos) << output;
    EXPECT_NE(output.find("is rough)" + cache + "\nfull tmpfs"), std::string::npos) << output;
    EXPECT_NE(output.find("full tmpfs: 0 the test file could not be written (is the drive full?)\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("left on the full tmpfs: 0"), std::string::npos) << output;
}

}  // namespace
}  // namespace vh
