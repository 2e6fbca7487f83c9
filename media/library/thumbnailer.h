// Small pictures of the media library's videos and stills, made on one worker of their own:
// stills and HAP movies decoded directly, other movies through a still from the user's ffmpeg
// kept in the thumbs folder. Newest request first; held back while cues run.
#pragma once

#include "media/quicktime.h"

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

class Subprocess;
struct HapTexture;

struct Thumbnail {
    static constexpr int width = 96;
    static constexpr int height = 54;
    static constexpr std::size_t bytes = std::size_t{width} * height * 4;
    // Empty when no picture could be made; else width x height RGBA, top row first, alpha 255.
    std::vector<std::uint8_t> pixels;
};

// A track's length in seconds: its duration over its time scale; 0 when the scale is 0.
double track_seconds(const MovReader::Track& track);

class Thumbnailer {
public:
    static constexpr double watchdog_seconds = 20.0;

    Thumbnailer();
    // Kills a running ffmpeg, stops the worker and joins it.
    ~Thumbnailer();
    Thumbnailer(const Thumbnailer&) = delete;
    Thumbnailer& operator=(const Thumbnailer&) = delete;

    // A new, non-empty ffmpeg program lets the videos that waited for one be made again.
    void set_paths(const std::filesystem::path& thumbs_folder, const std::filesystem::path& ffmpeg);
    // The finished thumbnail (shared, possibly empty), or null: then the path is queued once.
    std::shared_ptr<const Thumbnail> get(const std::string& path);
    void set_paused(bool paused);

    // The worker's routines; none touches a thumbnailer.
    static std::vector<std::uint8_t> direct_picture(const std::string& path);
    // The movie's kept still, else one made by ffmpeg at a quarter of its length, then at 0.
    // stop, when it turns true, keeps a further attempt from starting; each run is killed after
    // `limit` seconds.
    static std::vector<std::uint8_t> ffmpeg_still(const std::string& path, const std::filesystem::path& ffmpeg,
                                                  const std::filesystem::path& thumbs_folder,
                                                  std::string* error = nullptr, Subprocess* process = nullptr,
                                                  const std::atomic<bool>* stop = nullptr,
                                                  double limit = watchdog_seconds);
    static std::vector<std::uint8_t> read_picture_file(const std::filesystem::path& path);
    static std::vector<std::uint8_t> fit_picture(const std::uint8_t* rgba, std::size_t size, int width, int height);
    // fit_picture of the texture as decode_texture_rgba8 decodes it (the alpha texture over its
    // alpha when there is one), decoding only the blocks the fitting reads; empty when the
    // texture cannot be decoded.
    static std::vector<std::uint8_t> fit_texture(const HapTexture& texture, const HapTexture* alpha, int width,
                                                 int height);
    // The kept still's name for a file: the hash of its path, size and write time, ".png".
    static std::string still_name(const std::string& path);
    // The 19 arguments of one ffmpeg run.
    static std::vector<std::string> still_arguments(const std::string& path, double seconds,
                                                    const std::filesystem::path& part);
    // Kills the process when `done` is still false 20 s (by default) after it starts.
    static void watchdog(const std::atomic<bool>& done, Subprocess& process, double seconds = watchdog_seconds);

    // For tests: paths in the order the worker took them.
    std::vector<std::string> taken() const;
    // For tests: the watchdog's limit for the worker's runs.
    void set_watchdog_seconds(double seconds);

private:
    void run();

    std::filesystem::path thumbs_folder_;
    std::filesystem::path ffmpeg_;
    bool paused_ = false;
    Subprocess* child_ = nullptr;
    std::vector<std::string> awaiting_ffmpeg_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    std::map<std::string, std::shared_ptr<const Thumbnail>> cache_;
    std::map<std::string, bool> requested_;
    bool stopping_ = false;
    std::atomic<bool> stop_{false};
    std::vector<std::string> taken_;
    double watchdog_seconds_ = watchdog_seconds;
    std::thread worker_;
};

}  // namespace vh
