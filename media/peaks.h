#pragma once
// Waveform summaries of sound files: one byte of peak level per fiftieth of a second, made on a
// thread of their own, kept for the run and as small "CVPEAKS1" files in the media cache.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vh {

struct Peaks {
    double duration = 0;          // seconds of sound
    std::vector<uint8_t> levels;  // one per rate / 50 frames; 0 silence, 255 full scale
};

inline constexpr uint32_t kPeaksPerSecond = 50;
inline constexpr uint32_t kMaxPeaksCount = 100000000;

// The cache file of a sound file: "<cache>/peaks/<hash of path, size and write time>.peaks".
std::filesystem::path peaks_cache_path(const std::filesystem::path& cache_folder,
                                       const std::filesystem::path& sound);
// The key that names it: path + "|" + size + "|" + write time in 100 ns ticks since 1601.
std::string peaks_cache_key(const std::filesystem::path& sound);

// False (and peaks left unspecified) for anything but a whole, well-formed peaks file.
bool read_peaks_file(const std::filesystem::path& file, Peaks& peaks);
// Parses a peaks file held in memory.
bool parse_peaks(const uint8_t* data, size_t size, Peaks& peaks);
// Writes through "<file>.part" and a rename.
bool write_peaks_file(const std::filesystem::path& file, const Peaks& peaks);

// Decodes the whole sound (or a movie's PCM sound) mono at its own rate. stop, when it turns
// true, cancels the read with reason "cancelled".
bool read_sound_peaks(const std::string& path, Peaks& peaks, std::string& reason,
                      const std::atomic<bool>& stop);

class WaveformReader {
public:
    // Starts the thread; throws std::system_error when it cannot.
    WaveformReader();
    // Stops (a read in progress gives up within 4,096 frames) and joins the thread.
    ~WaveformReader();
    WaveformReader(const WaveformReader&) = delete;
    WaveformReader& operator=(const WaveformReader&) = delete;

    // An empty folder keeps no peaks files.
    void set_cache_folder(const std::filesystem::path& folder);

    // The summary when it is ready; otherwise queues the file (once) and returns null.
    // Never waits for a read. A file that failed is not tried again.
    std::shared_ptr<const Peaks> peaks(const std::filesystem::path& path);

    // Why a file failed; empty when it did not (or not yet).
    std::string failure(const std::filesystem::path& path);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, std::shared_ptr<const Peaks>> ready_;
    std::map<std::string, std::string> failed_;
    std::deque<std::filesystem::path> queue_;
    std::string current_;
    std::filesystem::path cache_folder_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace vh
