// The FFmpeg converter the show controller starts: it makes the playback copies (HAP copies of
// other movies) that the media states choose for the engine.
#pragma once

#include "app/subprocess.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vh {

// Path, size and modification time of a file, as one text: it changes when the file is
// replaced under the same name. Empty when the file cannot be seen.
std::string media_file_key(const std::filesystem::path& path);

namespace media {

// The HAP flavour a conversion makes.
enum class HapKind : std::uint8_t { hap = 0, hap_alpha = 1, hap_q = 2 };
// "HAP", "HAP Alpha", "HAP Q"; "?" for any other value.
std::string hap_kind_name(HapKind kind);

enum class ConvertState : std::uint8_t { queued = 0, probing = 1, converting = 2, done = 3, failed = 4, cancelled = 5 };
inline bool is_final(ConvertState state) { return state >= ConvertState::done; }

// One conversion, copied whole between the queue, the worker and the callers.
struct ConvertJob {
    std::uint64_t id = 0;
    std::string key;  // the caller's own tag, carried unchanged
    std::filesystem::path source;
    std::filesystem::path output_folder;
    std::filesystem::path output_file;  // empty until done
    HapKind kind = HapKind::hap_q;
    bool plain_hap = false;
    std::int32_t width = 0;  // below 1 in either keeps the source's size
    std::int32_t height = 0;
    ConvertState state = ConvertState::queued;
    double progress = 0;
    double duration = 0;
    std::string codec;
    bool reused = false;
    std::string message;
    // Failed because the source is no movie at all (empty, cut short, not readable, only sound,
    // a picture): `message` says which, and converting it again cannot help.
    bool unplayable = false;
};

// What is known of the ffmpeg program.
struct FfmpegStatus {
    bool looked = false;  // a probe finished since the start or the last set_ffmpeg_path
    bool found = false;   // it runs and lists the HAP encoder
    std::filesystem::path path;
    bool chosen = false;
    std::string version;
    bool gpl = false;
    std::string message;  // why it is not usable; empty when found
};

// What ffmpeg's description of a source says.
struct FfmpegProbe {
    double duration = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double fps = 0;
    bool has_video = false;
    bool has_audio = false;
    bool has_alpha = false;
    std::string codec;
};

// Runs the operator's own ffmpeg: finds and checks it, and converts queued videos to HAP one
// at a time on its own thread.
class Converter {
public:
    explicit Converter(std::filesystem::path settings_folder);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::uint64_t enqueue(const std::filesystem::path& source, const std::filesystem::path& output_folder,
                          const std::string& key, bool plain_hap, std::int32_t width, std::int32_t height);
    void cancel(std::uint64_t id);
    std::vector<ConvertJob> jobs() const;
    // Removes and returns the finished jobs, except one whose ffmpeg is still being stopped.
    std::vector<ConvertJob> take_finished();
    FfmpegStatus ffmpeg_status() const;
    // Makes the path the chosen program (empty: search again), remembers it in
    // "ffmpeg-path.txt" and has the program checked again.
    void set_ffmpeg_path(const std::filesystem::path& path);

private:
    void stop();
    void run();
    void probe_ffmpeg();
    void convert(ConvertJob& job);
    void update_job(const ConvertJob& job);
    // Registers a running child so that stop (and cancel of job_id) can kill it; false when
    // the converter is stopping or the job was cancelled while its child started (the caller
    // kills it at once).
    bool register_process(Subprocess* process, std::uint64_t job_id);
    bool cancelled(std::uint64_t job_id) const;
    bool cancelled_locked(std::uint64_t job_id) const;  // under mutex_

    std::filesystem::path settings_folder_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<ConvertJob> queue_;
    FfmpegStatus status_;
    bool probe_requested_ = true;
    std::filesystem::path chosen_;
    bool stop_ = false;
    std::uint64_t next_id_ = 1;
    Subprocess* running_ = nullptr;
    std::uint64_t running_id_ = 0;
    std::thread worker_;
};

// Leading spaces and tabs and trailing spaces, tabs, CR and LF removed.
std::string trim_line(std::string_view text);
// The word after "ffmpeg version "; empty when there is none.
std::string parse_ffmpeg_version(std::string_view text);
// Whether "-encoders" output lists the HAP video encoder.
bool has_hap_encoder(std::string_view text);
FfmpegProbe parse_ffmpeg_probe(std::string_view text);
// An "out_time_us=" or "out_time_ms=" line (both in microseconds) as seconds.
bool parse_ffmpeg_progress(std::string_view line, double& seconds);
std::vector<std::string> ffmpeg_arguments(const std::filesystem::path& source, const std::filesystem::path& part,
                                          HapKind kind, bool has_audio, std::int32_t width, std::int32_t height);
// "<stem>-<hap|hapalpha|hapq>[-WxH].mov".
std::string converted_file_name(const std::filesystem::path& source, HapKind kind, std::int32_t width,
                                std::int32_t height);
std::string last_lines(const std::vector<std::string>& lines, std::size_t n);
// Why a source cannot become a movie, in words: from its size and first bytes (empty, a still
// picture with a movie's name), then also from ffmpeg's description of it (cut short, not a
// movie ffmpeg reads, only sound, no video). Empty when nothing says so.
std::string unplayable_by_content(std::uint64_t size, std::string_view head, const std::filesystem::path& source);
std::string unplayable_by_description(std::string_view head, std::string_view description,
                                      const std::filesystem::path& source);

std::filesystem::path env_path(const char* name);
// ffmpeg in the usual install folders that PATH may lack; empty when none.
std::filesystem::path find_ffmpeg();

// Runs a program with a watchdog that kills it after `seconds`. `hook`, when given, is called
// with the process once it runs (false: kill it at once) and with nullptr before it goes.
using ProcessHook = std::function<bool(Subprocess*)>;
bool run_with_timeout(const std::filesystem::path& program, const std::vector<std::string>& args,
                      std::string& output, int& exit_code, std::string& error, double seconds, bool& timed_out,
                      const ProcessHook& hook = {});

}  // namespace media
}  // namespace vh
