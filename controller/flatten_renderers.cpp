// The renderer choice of flattening on this computer: the GPU compositor made at start-up on
// the outputs' GPU, the thread that times it against the CPU, and the operator's choice.
#include "controller/flatten_state.h"
#include "controller/show_controller.h"

#include "app/log.h"

#include <system_error>

namespace vh {

// Makes the compositor, records in the settings how that went, and with time_them leaves the
// comparison to c.flatten_timing. The thread keeps a reference to the controller, so it has to be
// joined before the controller goes away; gpu is copied into it.
void start_flatten_renderers(ShowController& c, const FlattenGpu& gpu, bool time_them) {
    FlattenState& f = *c.flatten_state;
    // A thread that has finished stays joinable until it is joined, so a completed timing also
    // stops a second start.
    if (f.compositor || c.flatten_timing.joinable()) return;
    auto compositor = std::make_unique<OfflineCompositor>();
    std::string error;
    bool made;
    std::string name;
    {
        // Held through init, so a reader of the settings waits for the outcome and never sees a
        // half-written one. The name is copied out for the log line below, which runs without the
        // lock.
        std::lock_guard<std::mutex> lock(f.renderer_mutex);
        made = compositor->init(gpu, error);
        if (made) {
            f.settings.gpu_made = true;
            f.settings.gpu_name = name = compositor->device_name();
            f.settings.software_gpu = compositor->is_software();
        } else {
            f.settings.gpu_error = error;
        }
        f.settings.timing = time_them;
        if (!time_them && made) {
            f.settings.gpu_faster = false;
            f.settings.explanation = "The CPU: the renderers are not timed in this run (VH_FLATTEN_TIMING=off).";
        } else if (!time_them) {
            explain_flatten_renderer(f.settings);  // why there is no GPU renderer
        }
    }
    if (made) {
        Log::get().info("Flatten", "GPU renderer ready on " + name +
                                       (time_them ? "; timing it against the CPU." : "; not timed in this run."));
        f.compositor = std::move(compositor);
    } else {
        Log::get().warn("Flatten", error + "; flattened pictures are rendered on the CPU.");
        // The timing below still starts after a failure; it is told through made that there is no
        // GPU renderer.
        compositor.reset();
    }
    if (!time_them) return;
    // std::thread throws std::system_error when no thread can be started. The handler clears the
    // timing flag, which would otherwise stay set with nobody left to clear it.
    try {
        c.flatten_timing = std::thread([&c, gpu, made] {
            FlattenTimes times;
            // Ten quiet seconds first: a program started for a moment never times, and one just
            // started gets its first seconds to itself.
            if (!time_flatten_renderers(gpu, made, c.no_cue_running, c.flatten_timing_stop, standard_flatten_timers(),
                                        times, std::chrono::seconds(10)))
                return;
            std::string explanation;
            {
                FlattenState& state = *c.flatten_state;
                // One lock covers the times and the explanation drawn from them, so a reader gets
                // a matching set. The text is copied so that logging happens after the unlock.
                std::lock_guard<std::mutex> lock(state.renderer_mutex);
                state.settings.cpu_time = times.cpu;
                state.settings.gpu_time = times.gpu;
                state.settings.encode_time = times.encode;
                explain_flatten_renderer(state.settings);
                state.settings.timing = false;
                explanation = state.settings.explanation;
            }
            Log::get().info("Flatten", flatten_timing_line(times, explanation));
        });
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(f.renderer_mutex);
        f.settings.timing = false;
        Log::get().warn("Flatten", "The renderers could not be timed (no thread); the CPU renders.");
    }
}

// Returns a copy with use_gpu worked out afresh from it. The stored use_gpu is not updated here,
// so ask through this function instead of reading that field.
FlattenSettings flatten_settings(const ShowController& c) {
    std::lock_guard<std::mutex> lock(c.flatten_state->renderer_mutex);
    FlattenSettings s = c.flatten_state->settings;
    s.use_gpu = flatten_settings_use_gpu(s);
    return s;
}

bool flatten_uses_gpu(const ShowController& c) { return flatten_settings(c).use_gpu; }

// The file is read between two short locks, not under one. When reading fails, the choice in
// memory stays as it was.
void read_flatten_settings(ShowController& c) {
    uint8_t choice;
    {
        std::lock_guard<std::mutex> lock(c.flatten_state->renderer_mutex);
        choice = c.flatten_state->settings.choice;
    }
    std::string warning;
    if (!read_flatten_choice(c.settings_folder, choice, warning)) {
        Log::get().warn("Flatten", warning);
        return;
    }
    std::lock_guard<std::mutex> lock(c.flatten_state->renderer_mutex);
    c.flatten_state->settings.choice = choice;
}

// flatten_settings takes the renderer mutex itself and a std::mutex cannot be locked twice by one
// thread, so call this without holding it.
void write_flatten_settings(const ShowController& c) {
    std::string warning;
    if (!write_flatten_choice(c.settings_folder, flatten_settings(c).choice, warning)) Log::get().warn("Flatten", warning);
}

// Values above flatten_renderer_cpu are ignored, and choosing the current renderer again writes
// and logs nothing.
void set_flatten_renderer(ShowController& c, uint8_t choice) {
    if (choice > flatten_renderer_cpu) return;
    {
        // This scope must end before write_flatten_settings, which locks the same mutex.
        std::lock_guard<std::mutex> lock(c.flatten_state->renderer_mutex);
        if (c.flatten_state->settings.choice == choice) return;
        c.flatten_state->settings.choice = choice;
    }
    write_flatten_settings(c);
    // Puts the throttle of full passes back to its starting value, as if no pass had run yet.
    c.flatten_state->last_pass = -100;
    Log::get().info("Flatten", std::string("Flattened pictures are rendered by: ") + flatten_renderer_words(choice) +
                                   ". Blocks already rendered by the other are kept and used again if it is chosen "
                                   "again.");
}

}  // namespace vh
