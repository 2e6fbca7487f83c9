#pragma once
// This computer's machine probe: it reads the system's facts, measures at start how fast one core
// unpacks HAP frames, measures the media drive's read rate when asked, and keeps this computer's
// profile saved as "machine-profile.json" in the settings folder, so a drive measured in one run
// is known in the next. All measuring and saving happens on the probe's own worker thread; the
// interface only queues requests and takes copies.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/service_errors.h"
#include "machine/machine_profile.h"

namespace vh {

// The unpack test stream: one Snappy block of random literals and short back-copies, like the
// chunks of a HAP frame, made the same on every computer (MT19937 seeded with 7).
struct UnpackTestStream {
    std::vector<uint8_t> bytes;
    size_t unpacked_length = 0;
};

class MachineProbe {
public:
    struct DriveResult {
        bool ok = false;  // a rate was measured
        double bytes_per_s = 0;
        uint64_t bytes = 0;  // bytes read
        bool too_little = false;  // something was read, but too little to time
        std::string message;
    };

    struct DriveStatus {
        bool unpack_measuring = false;
        bool measuring = false;  // a drive measurement is asked for or running
        double progress = 0;     // 0 to 1
        std::string text;        // "Measured: ..." or "Not measured: ..." of the last one; empty before
        bool too_little = false;  // the last one that ended read too little to time
        uint64_t ended = 0;       // measurements ended since the probe was made
    };

    // Older name of a GPU entry, still used by start-up.
    using GpuRow = MachineProfile::Gpu;
    using Progress = std::function<void(double)>;

    static constexpr uint64_t block_bytes = 4u << 20;
    static constexpr uint64_t unpack_stream_bytes = 4u << 20;
    static constexpr double unpack_least_seconds = 0.25;
    static constexpr uint64_t media_most_bytes = 1ull << 30;
    static constexpr uint64_t test_file_bytes = 512ull << 20;
    static constexpr double reading_seconds = 4.0;
    static constexpr uint64_t rough_below_bytes = 64ull << 20;
    // Below one block a read times the opening of files more than the drive: no rate from it.
    static constexpr uint64_t least_timed_bytes = 4ull << 20;
    static constexpr const char* test_file_name = ".cuevane-drive-test.bin";

    // Loads "machine-profile.json" from the settings folder (when there is one and it reads),
    // fills in the facts of this computer, logs them and starts the worker.
    explicit MachineProbe(std::filesystem::path settings_folder);
    // Ends a running drive measurement at its next block and drops a waiting one; waits for the
    // start-up unpack measurement. A change not yet saved is not saved.
    ~MachineProbe();
    MachineProbe(const MachineProbe&) = delete;
    MachineProbe& operator=(const MachineProbe&) = delete;

    MachineProfile profile() const;
    // Rises on every change of the profile; read without the lock.
    int64_t revision() const { return revision_.load(); }
    DriveStatus drive_status() const;

    // Replaces the GPU list (always a change).
    void set_gpus(std::vector<MachineProfile::Gpu> gpus);
    std::vector<MachineProfile::Gpu> gpus() const;
    // Replaces the display list when it differs; called every frame, so an equal list costs
    // one comparison and changes nothing.
    void set_displays(std::vector<MachineProfile::Display> displays);

    // Asks the worker to measure the drive of `folder`: reading `files` in that order, or
    // writing a test file there and reading it back.
    void request_drive_measurement(std::filesystem::path folder, std::vector<std::filesystem::path> files,
                                   bool test_file);
    // Drops a waiting request and stops a running measurement at its next block.
    void cancel_measurement();

    // Unpacked bytes per second of our Snappy decoder on the test stream, on this thread, over at
    // least `least_seconds` and two rounds; 0 when the decoder refuses the stream.
    static double measure_unpacking(double least_seconds);
    // The same over a given stream.
    static double measure_unpacking(const UnpackTestStream& stream, double least_seconds);
    // Reads the files in order past the system's cache, 4 MiB a block, until `most_bytes` were
    // read or `seconds` passed. Less than `least_timed_bytes` read gives no rate.
    static DriveResult measure_drive_reading(const std::vector<std::filesystem::path>& files,
                                             uint64_t most_bytes, double seconds,
                                             const std::atomic<bool>* cancel, const Progress& progress);
    // Writes a test file of about `bytes` in the folder, flushes it to the drive, reads it back
    // with measure_drive_reading and deletes it.
    static DriveResult write_and_read(const std::filesystem::path& folder, uint64_t bytes, double seconds,
                                      const std::atomic<bool>* cancel, const Progress& progress);
    // Removes a test file that a measurement cut short by a crash left in the folder (never
    // following a link). True when there was one.
    static bool remove_stale_test_file(const std::filesystem::path& folder);

private:
    void run();
    void measure_requested(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& files,
                           bool test_file);

    const std::filesystem::path settings_folder_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    MachineProfile profile_;
    bool unpack_measuring_ = false;
    bool running_ = false;  // the worker took a request and measures it
    double progress_ = 0;
    std::string status_text_;
    bool too_little_ = false;
    uint64_t ended_ = 0;
    bool request_pending_ = false;
    std::filesystem::path request_folder_;
    std::vector<std::filesystem::path> request_files_;
    bool request_test_file_ = false;
    bool stopping_ = false;
    std::atomic<bool> cancel_{false};
    std::atomic<int64_t> revision_{1};
    ServiceErrors errors_{"Machine", "machine probe"};
    std::thread worker_;
};

UnpackTestStream make_unpack_test_stream(size_t unpacked_length);

// Fills in name, os, processor, cores, memory and made from this computer.
void machine_facts(MachineProfile& profile);
// The first "model name" of a /proc/cpuinfo text, blanks around it cut; empty when none.
std::string cpu_name_from_cpuinfo(const std::string& cpuinfo);
// The local time now, "%Y-%m-%d %H:%M".
std::string profile_time_text();

}  // namespace vh
