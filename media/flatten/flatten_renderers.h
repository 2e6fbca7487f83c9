// How flattened pictures are rendered on this computer: the renderer choice kept in
// "flatten.json", the timing of the CPU against the GPU compositor, and its verdict.
#pragma once

#include "media/flatten/offline_compositor.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace vh {

inline constexpr uint8_t flatten_renderer_auto = 0;
inline constexpr uint8_t flatten_renderer_gpu = 1;
inline constexpr uint8_t flatten_renderer_cpu = 2;

struct FlattenSettings {
    uint8_t choice = flatten_renderer_auto;
    bool timing = false;
    bool gpu_made = false;
    bool software_gpu = false;
    std::string gpu_name;
    std::string gpu_error;
    double cpu_time = -1;
    double gpu_time = -1;
    double encode_time = -1;
    bool gpu_faster = false;
    std::string explanation;
    bool use_gpu = false;  // filled in by copies only
};

// Sets gpu_faster and explanation from the timings.
void explain_flatten_renderer(FlattenSettings& settings);
// gpu_made and (the GPU is chosen, or the choice is automatic, timing is over and the GPU won).
bool flatten_settings_use_gpu(const FlattenSettings& settings);
// "automatic", "the GPU", "the CPU".
const char* flatten_renderer_words(uint8_t choice);

// "flatten.json" in the settings folder. Reading: a missing file leaves choice alone and says
// nothing; a file that does not parse, or whose "renderer" is not text, leaves choice alone and
// sets warning. Writing: false with warning set when it could not be saved.
bool read_flatten_choice(const std::filesystem::path& settings_folder, uint8_t& choice, std::string& warning);
bool write_flatten_choice(const std::filesystem::path& settings_folder, uint8_t choice, std::string& warning);
std::string flatten_choice_text(uint8_t choice);

// What one timing run measures; tests put their own in.
struct FlattenTimers {
    std::function<double()> cpu;                         // one CPU frame, ms
    std::function<double(const FlattenGpu&)> gpu;        // one GPU frame on a compositor of its own, ms
    std::function<double()> encode;                      // encoding one frame, ms
    // The clock the wait for quiet reads and its pause between looks; the steady clock and a
    // real sleep when empty (a test gives its own, so a busy machine cannot stretch the wait).
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> pause;
};
// The real measurements: a 1080p frame of 3 layers and its encoding.
FlattenTimers standard_flatten_timers();

struct FlattenTimes {
    double cpu = -1;
    double gpu = -1;
    double encode = -1;
};

// The timing thread's body: waits (200 ms steps) until `idle` has held for `settle`, measures,
// and starts over when a cue has started by the end of a measurement. False when `stop` ended it
// first; `stop` is also seen between the three measurements, so closing waits for one at most.
bool time_flatten_renderers(const FlattenGpu& gpu, bool gpu_made, const std::atomic<bool>& idle,
                            const std::atomic<bool>& stop, const FlattenTimers& timers, FlattenTimes& times,
                            std::chrono::milliseconds settle = std::chrono::milliseconds(0));

// "Timed a 1080p frame of 3 layers: …" followed by the explanation.
std::string flatten_timing_line(const FlattenTimes& times, const std::string& explanation);

}  // namespace vh
