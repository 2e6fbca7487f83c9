#pragma once
// Closing in named stages, watched by a thread that warns while closing takes long and ends
// the process once the show is safe and one stage has hung for 20 s.

#include <cstdint>
#include <functional>

namespace vh {

// The stages shutdown goes through, in order.
namespace closing_stages {
inline constexpr const char* show_workers = "the show's workers (copies, flattening, timings)";
inline constexpr const char* tracking = "Tindrel tracking";
inline constexpr const char* outputs = "the outputs";
inline constexpr const char* engine = "the engine";
inline constexpr const char* sound = "sound";
inline constexpr const char* renderer = "the renderer";
inline constexpr const char* graphics_device = "the graphics device";
inline constexpr const char* remaining =
    "the remaining parts (media readers, inputs, Lucimesh, the show)";
}  // namespace closing_stages

// Main thread only. `stage` must live as long as the process (a literal). Logs
// "Closing: <stage>." under "App", restarts the stage's count and flushes the log. Returns the
// watchdog ticks the stage before counted, up to the restart itself.
int32_t set_closing_stage(const char* stage);
// The current stage, or null before the first.
const char* closing_stage();
// Watchdog ticks since the current stage began.
int32_t closing_stage_seconds();

// From here on the show has been saved or discarded, and the watchdog may end the process.
void mark_show_handled();
bool show_handled();

// Starts the watchdog on a thread of its own and detaches it; nobody joins it. `exit_code` is
// the code the process ends with should a stage hang.
void start_closing_watchdog(int32_t exit_code);

// The watchdog's body. It ticks once a second; `tick_ns` shortens the tick (tests). It returns
// once the exit hook has run; it never returns when it ends the process itself.
void closing_watchdog(int32_t exit_code, int64_t tick_ns = 1'000'000'000);
// The same, with each tick's wait given: a test hands the watchdog its ticks one by one.
void closing_watchdog(int32_t exit_code, const std::function<void()>& wait_tick);

}  // namespace vh
