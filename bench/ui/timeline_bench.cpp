// The per-cue editor's frame on the CPU, headless: a 10-minute cue of 20 layers (10 videos and 10
// sounds with waveforms ready) drawn at the fitted zoom and at 2000 px/s, against the 16.7 ms of
// one 60 Hz frame measured as the budget; with the draw list's vertex count. Median of the frames.
#include "bench/bench_util.h"
#include "controller/show_controller.h"
#include "media/peaks.h"
#include "show/show.h"
#include "ui/timeline/timeline_panel.h"

#include "ui_fixture.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// A peaks file's worth of waveform, made once and handed to the reader through its cache.
void write_sound(const std::filesystem::path& path, double seconds) {
    // A mono 16-bit WAV of a sweep, long enough for the reader to summarise.
    const int rate = 8000;
    const auto frames = static_cast<uint32_t>(seconds * rate);
    std::vector<int16_t> samples(frames);
    for (uint32_t i = 0; i < frames; ++i) samples[i] = static_cast<int16_t>(((i * 37) % 20000) - 10000);
    vh::bench::write_wav_mono16(path, samples, static_cast<uint32_t>(rate));
}

}  // namespace

int main() {
    vh::test::UiFixture fx(1.0f, ImVec2(1600, 900));
    vh::test::MainWindowRig rig;
    vh::ShowController& c = rig.controller();
    const std::filesystem::path sound = rig.folder / "long.wav";
    write_sound(sound, 600);
    c.history.apply("Bench", [&](vh::Show& show) {
        vh::Cue cue;
        cue.id = "c1";
        cue.number = "1";
        for (int i = 0; i < 10; ++i) {
            vh::Video v;
            v.id = "v" + std::to_string(i);
            v.file = "/media/clip" + std::to_string(i) + ".mov";
            v.file_length = 600;
            v.audio_channels = 0;
            cue.videos.push_back(v);
            vh::Sound s;
            s.id = "s" + std::to_string(i);
            s.file = sound.string();
            s.file_length = 600;
            cue.sounds.push_back(s);
        }
        show.ensure_main_list().cues = {cue};
    });
    c.select_cue("c1");
    vh::TimelinePanel panel(c);
    panel.edit_view = 1;
    // Wait for the waveform reader to have the peaks.
    for (int i = 0; i < 600 && !(c.waveforms && c.waveforms->peaks(sound)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::printf("per-cue editor frame, 10-minute cue, 20 layers, headless CPU (median of 31 frames):\n");
    std::printf("%14s %10s %10s %12s %16s\n", "zoom", "px/s", "ms", "vertices", "share of 16.7 ms");
    for (const bool zoomed : {false, true}) {
        std::vector<double> times;
        int vertices = 0;
        float pps = 0;
        for (int f = 0; f < 35; ++f) {
            if (zoomed) panel.zoom = 2000.0f / std::max(panel.last.pixels_per_second / panel.zoom, 1e-3f);
            double ms = 0;
            fx.frame_in_window([&] {
                const auto t0 = clock_type::now();
                panel.draw_contents();
                ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
            }, ImVec2(1560, 860));
            vertices = ImGui::GetDrawData() != nullptr ? ImGui::GetDrawData()->TotalVtxCount : 0;
            pps = panel.last.pixels_per_second;
            if (f >= 4) times.push_back(ms);
        }
        const double median = vh::bench::median(times);
        std::printf("%14s %10.0f %10.3f %12d %15.1f%%\n", zoomed ? "2000 px/s" : "fit", pps, median, vertices,
                    median / 16.7 * 100);
    }
    return 0;
}
