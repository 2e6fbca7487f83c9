/*
 * Turns a sound file into one peak byte per fiftieth of a second and keeps the result in memory
 * and on disk. peaks() queues a path and wakes the worker thread; run() takes it from the queue,
 * tries the cache file, and otherwise decodes the sound and writes that file. The maps, the queue,
 * current_ and the cache folder are shared under mutex_, which run() releases during file work so
 * that callers do not wait for it.
 */
#include "media/peaks.h"

#include "app/content_hash.h"
#include "app/log.h"
#include "app/service_errors.h"
#include "media/movie_sound.h"
#include "media/sound_decoder.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace vh {

namespace {

constexpr char kMagic[8] = {'C', 'V', 'P', 'E', 'A', 'K', 'S', '1'};
constexpr uint32_t kBlockFrames = 4096;

uint32_t get_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Full scale is 1.0: a peak of 0.5 gives 127.5, which rounds to 128, and peaks above 1.0 stay at
// 255.
uint8_t level_of(float peak) {
    const double v = std::round(double(peak) * 255.0);
    return v <= 0 ? 0 : (v >= 255 ? 255 : uint8_t(v));
}

} // namespace

std::string peaks_cache_key(const std::filesystem::path& sound) {
    std::string key = sound.string() + "|";
    struct stat st {};
    // A file that cannot be examined still gets a key, its path followed by "|0|0".
    if (::stat(sound.c_str(), &st) != 0) return key + "0|0";
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(sound, ec);
    key += ec ? std::string("18446744073709551615") : std::to_string(size);
    // 100 ns ticks since 1 January 1601, as the cache keys have always counted them.
    const int64_t ticks = (int64_t(st.st_mtim.tv_sec) + 11644473600LL) * 10000000LL +
                          int64_t(st.st_mtim.tv_nsec) / 100;
    // A write time 100 ns after the start of 1970 gives 116444736000000001.
    return key + "|" + std::to_string(ticks);
}

std::filesystem::path peaks_cache_path(const std::filesystem::path& cache_folder,
                                       const std::filesystem::path& sound) {
    // The hash covers the key text, not the sound itself, so a new size or write time leads to
    // another cache file.
    const std::string key = peaks_cache_key(sound);
    return cache_folder / "peaks" / (content_hash(key.data(), key.size()).hex() + ".peaks");
}

// Layout: 8 bytes of magic, levels per second at 8, duration at 12, count at 20, levels from 24.
// The numbers at 8 and 20 are little-endian. Bytes after the last level are ignored, and peaks is
// untouched unless the checks pass.
bool parse_peaks(const uint8_t* data, size_t size, Peaks& peaks) {
    if (size < 24 || std::memcmp(data, kMagic, 8) != 0) return false;
    if (get_le32(data + 8) != kPeaksPerSecond) return false;
    const uint32_t count = get_le32(data + 20);
    if (count > kMaxPeaksCount || size - 24 < count) return false;
    std::memcpy(&peaks.duration, data + 12, 8);
    peaks.levels.assign(data + 24, data + 24 + count);
    return true;
}

bool read_peaks_file(const std::filesystem::path& file, Peaks& peaks) {
    std::ifstream f(file, std::ios::binary);
    if (!f) return false;
    uint8_t head[24];
    if (!f.read(reinterpret_cast<char*>(head), 24)) return false;
    if (std::memcmp(head, kMagic, 8) != 0 || get_le32(head + 8) != kPeaksPerSecond) return false;
    const uint32_t count = get_le32(head + 20);
    // Checked before the vector is made, so a damaged count cannot ask for more than 100,000,000
    // bytes.
    if (count > kMaxPeaksCount) return false;
    std::vector<uint8_t> levels(count);
    if (count > 0 && !f.read(reinterpret_cast<char*>(levels.data()), count)) return false;
    std::memcpy(&peaks.duration, head + 12, 8);
    peaks.levels = std::move(levels);
    return true;
}

bool write_peaks_file(const std::filesystem::path& file, const Peaks& peaks) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    const std::filesystem::path part = file.string() + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) return false;
    uint8_t head[24];
    std::memcpy(head, kMagic, 8);
    const uint32_t count = uint32_t(peaks.levels.size());
    for (int i = 0; i < 4; ++i) head[8 + i] = uint8_t(kPeaksPerSecond >> (8 * i));
    std::memcpy(head + 12, &peaks.duration, 8);
    for (int i = 0; i < 4; ++i) head[20 + i] = uint8_t(count >> (8 * i));
    bool ok = std::fwrite(head, 1, 24, f) == 24 &&
              (count == 0 || std::fwrite(peaks.levels.data(), 1, count, f) == count);
    // fclose comes first in the condition so that it runs even after a failed write; it also
    // reports errors from flushing the last bytes.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return false;
    // The rename comes only after a complete write, so a reader finds the old file or the whole
    // new one.
    std::filesystem::rename(part, file, ec);
    return !ec;
}

bool read_sound_peaks(const std::string& path, Peaks& peaks, std::string& reason,
                      const std::atomic<bool>& stop) {
    peaks.levels.clear();
    peaks.duration = 0;
    SoundDecoder decoder;
    MovieSound movie;
    if (is_movie_path(path)) {
        if (!open_movie_sound(movie, path, reason)) return false;
        if (decoder.open(path, 1, &movie, reason, false) != 0) return false;
    } else if (decoder.open(path, 1, nullptr, reason, false) != 0) {
        return false;
    }
    const uint32_t rate = decoder.file_rate() ? decoder.file_rate() : 48000;
    // 48,000 Hz gives 960 frames per level. The minimum of 1 serves rates below 50, where a
    // quotient of 0 would never match counted.
    const uint32_t per_level = std::max<uint32_t>(rate / kPeaksPerSecond, 1);
    std::vector<float> block(kBlockFrames);
    uint64_t total = 0;
    uint32_t counted = 0;
    // peak and counted live across blocks: 4,096 frames make four levels of 960 and leave 256 for
    // the next block.
    float peak = 0;
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) {
            decoder.close();
            reason = "cancelled";
            return false;
        }
        const uint64_t got = decoder.read(block.data(), kBlockFrames);
        if (got == 0) break;
        for (uint64_t i = 0; i < got; ++i) {
            // With peak as the first argument, a NaN frame leaves it unchanged.
            peak = std::max(peak, std::fabs(block[i]));
            if (++counted == per_level) {
                peaks.levels.push_back(level_of(peak));
                peak = 0;
                counted = 0;
            }
        }
        total += got;
        if (got < kBlockFrames) break;
    }
    // The last, shorter stretch gets its own level: 1,000 frames at 48,000 Hz give two levels.
    if (counted > 0) peaks.levels.push_back(level_of(peak));
    decoder.close();
    peaks.duration = double(total) / double(rate);
    return true;
}

// Started in the body, when the other members that run() uses are already constructed.
WaveformReader::WaveformReader() { thread_ = std::thread([this] { run(); }); }

WaveformReader::~WaveformReader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so the worker cannot miss the wake-up between testing its condition
        // and going to sleep.
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void WaveformReader::set_cache_folder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    cache_folder_ = folder;
}

std::shared_ptr<const Peaks> WaveformReader::peaks(const std::filesystem::path& path) {
    const std::string key = path.string();
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = ready_.find(key); it != ready_.end()) return it->second;
    // The file being read has left queue_ but is not yet in ready_, so current_ keeps it from
    // being queued twice.
    if (failed_.count(key) || key == current_) return nullptr;
    for (const auto& q : queue_)
        if (q.string() == key) return nullptr;
    queue_.push_back(path);
    wake_.notify_one();
    return nullptr;
}

std::string WaveformReader::failure(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = failed_.find(path.string());
    return it == failed_.end() ? std::string() : it->second;
}

void WaveformReader::run() {
    ServiceErrors errors("Peaks", "waveform reader");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_.load() || !queue_.empty(); });
        if (stop_) return;
        const std::filesystem::path path = queue_.front();
        queue_.pop_front();
        const std::string key = path.string();
        current_ = key;
        const std::filesystem::path cache = cache_folder_;
        lock.unlock();
        try {
            auto made = std::make_shared<Peaks>();
            std::string reason;
            bool ok = false;
            std::filesystem::path file;
            if (!cache.empty()) {
                file = peaks_cache_path(cache, path);
                ok = read_peaks_file(file, *made);
            }
            if (!ok) {
                ok = read_sound_peaks(key, *made, reason, stop_);
                if (ok && !file.empty() && !write_peaks_file(file, *made)) {
                    Log::get().warn("Peaks", "The waveform of " + path.filename().string() +
                                                 " could not be kept in the media cache.");
                }
            }
            lock.lock();
            current_.clear();
            // A read cancelled by stop_ is not recorded as a failure.
            if (ok) ready_[key] = std::move(made);
            else if (!stop_) failed_[key] = reason;
        } catch (...) {
            errors.report_unknown();
            // An exception can arrive with or without the lock held, and the next wait needs it
            // held.
            if (!lock.owns_lock()) lock.lock();
            current_.clear();
        }
    }
}

} // namespace vh
