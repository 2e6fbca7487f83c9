/*
 * Decides whether flattened pictures are drawn by the CPU or the GPU, and keeps the user's choice
 * in flatten.json. The timing run measures one CPU frame, one GPU frame and one encode while no
 * cue runs; the explanation step turns such times into a verdict with its sentence, and the
 * use-GPU test combines that verdict with the choice. A time of zero or less means "not known"
 * throughout. Reading and writing the choice report trouble through a warning and a false result.
 */
#include "media/flatten/flatten_renderers.h"

#include "app/safe_write.h"
#include "media/flatten/flatten_render.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace vh {

void explain_flatten_renderer(FlattenSettings& s) {
    if (!s.gpu_made) {
        s.gpu_faster = false;
        s.explanation = "The CPU: no GPU renderer could be made here";
        s.explanation += s.gpu_error.empty() ? "." : " (" + s.gpu_error + ").";
        return;
    }
    // A missing time settles it without a comparison: the GPU is taken if it alone was timed, and
    // the CPU is taken when neither was.
    if (s.cpu_time <= 0 || s.gpu_time <= 0) {
        s.gpu_faster = s.gpu_time > 0;
        s.explanation = s.gpu_faster ? "The GPU: the CPU could not be timed." : "The CPU: the GPU could not be timed.";
        return;
    }
    // The GPU may be up to a tenth slower and still win: against a CPU time of 100 ms, 108 ms
    // picks the GPU and 115 ms the CPU.
    s.gpu_faster = s.gpu_time <= 1.1 * s.cpu_time;
    char text[300];
    if (s.gpu_faster)
        std::snprintf(text, sizeof text,
                      "The GPU: it drew a test frame in %.0f ms against the CPU's %.0f ms, with the same shader the "
                      "outputs use%s.",
                      s.gpu_time, s.cpu_time, s.software_gpu ? " (it is a software GPU, which runs on the CPU too)" : "");
    else
        std::snprintf(text, sizeof text, "The CPU: it drew a test frame in %.0f ms against the GPU's %.0f ms%s.",
                      s.cpu_time, s.gpu_time, s.software_gpu ? " (the GPU here is a software one)" : "");
    s.explanation = text;
}

bool flatten_settings_use_gpu(const FlattenSettings& s) {
    // An explicit GPU choice does not wait for the timings. An automatic one counts as the CPU
    // until timing is over, so a verdict still being measured is not acted on.
    return s.gpu_made && (s.choice == flatten_renderer_gpu ||
                          (s.choice == flatten_renderer_auto && !s.timing && s.gpu_faster));
}

const char* flatten_renderer_words(uint8_t choice) {
    return choice == flatten_renderer_gpu ? "the GPU" : choice == flatten_renderer_cpu ? "the CPU" : "automatic";
}

std::string flatten_choice_text(uint8_t choice) {
    const char* word = choice == flatten_renderer_gpu ? "gpu" : choice == flatten_renderer_cpu ? "cpu" : "auto";
    return nlohmann::json{{"renderer", word}}.dump(2) + "\n";
}

bool read_flatten_choice(const std::filesystem::path& folder, uint8_t& choice, std::string& warning) {
    warning.clear();
    if (folder.empty()) return true;
    std::ifstream in(folder / "flatten.json", std::ios::binary);
    if (!in) return true;
    std::stringstream text;
    text << in.rdbuf();
    try {
        const nlohmann::json j = nlohmann::json::parse(text.str());
        // A missing "renderer" and an unknown word both give automatic. A value that is not text
        // throws here, before choice is assigned, so the caller's value survives the failure.
        const std::string renderer = j.value("renderer", std::string("auto"));
        choice = renderer == "gpu" ? flatten_renderer_gpu : renderer == "cpu" ? flatten_renderer_cpu : flatten_renderer_auto;
        return true;
    } catch (const std::exception& e) {
        warning = std::string("flatten.json could not be read (") + e.what() + "); the renderer is automatic.";
        return false;
    }
}

bool write_flatten_choice(const std::filesystem::path& folder, uint8_t choice, std::string& warning) {
    warning.clear();
    if (folder.empty()) return true;
    const WriteResult r = write_file_safely(folder / "flatten.json", flatten_choice_text(choice));
    if (r.ok) return true;
    warning = "The renderer choice could not be saved (" + r.error + ").";
    return false;
}

FlattenTimers standard_flatten_timers() {
    FlattenTimers t;
    t.cpu = [] {
        std::string error;
        return time_cpu_frame(1920, 1080, 3, FlattenGpuHook(), error);
    };
    // The compositor lives only for this call, so its hook must not be kept past the return. A
    // failed init gives -1, which the timing run treats as no result.
    t.gpu = [](const FlattenGpu& gpu) {
        OfflineCompositor compositor;
        std::string error;
        if (!compositor.init(gpu, error)) return -1.0;
        return time_cpu_frame(1920, 1080, 3, compositor.hook(), error);
    };
    t.encode = [] { return time_encoding(1920, 1080); };
    return t;
}

bool time_flatten_renderers(const FlattenGpu& gpu, bool gpu_made, const std::atomic<bool>& idle,
                            const std::atomic<bool>& stop, const FlattenTimers& timers, FlattenTimes& times,
                            std::chrono::milliseconds settle) {
    const auto clock = [&timers] { return timers.now ? timers.now() : std::chrono::steady_clock::now(); };
    const auto pause = [&timers](std::chrono::milliseconds step) {
        if (timers.pause)
            timers.pause(step);
        else
            std::this_thread::sleep_for(step);
    };
    // Each continue below comes back here, so a cue seen running after a measurement discards the
    // round and the full wait for quiet begins again.
    for (;;) {
        // A timing takes the cores for a while: it waits until no cue has run for `settle`.
        auto quiet_since = clock();
        while (!stop.load()) {
            const auto now = clock();
            // Every busy look moves the start of the quiet period. With a settle of 1000 ms and
            // the last busy look at 400 ms, timing starts at about 1400 ms; with a settle of 0 the
            // first idle look is enough.
            if (!idle.load()) quiet_since = now;
            else if (now - quiet_since >= settle) break;
            pause(std::chrono::milliseconds(200));
        }
        if (stop.load()) return false;
        times.cpu = timers.cpu ? timers.cpu() : -1;
        if (stop.load()) return false;
        if (!idle.load()) continue;
        if (gpu_made && timers.gpu) {
            const double ms = timers.gpu(gpu);
            if (ms > 0) times.gpu = ms;  // an earlier attempt's time stands when this one fails
        }
        if (stop.load()) return false;
        if (!idle.load()) continue;
        times.encode = timers.encode ? timers.encode() : -1;
        if (stop.load()) return false;
        if (!idle.load()) continue;
        return true;
    }
}

std::string flatten_timing_line(const FlattenTimes& t, const std::string& explanation) {
    char text[200];
    // The size and layer count are fixed words here, so they have to be changed together with the
    // numbers in standard_flatten_timers.
    std::snprintf(text, sizeof text, "Timed a 1080p frame of 3 layers: CPU %.0f ms, GPU %.0f ms; encoding %.0f ms. ",
                  t.cpu, t.gpu, t.encode);
    return text + explanation;
}

}  // namespace vh
