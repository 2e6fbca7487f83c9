// The Media panel's Library page headless with a folder of 5,000 media files listed, against the
// interface frame's budget of 16.7 ms (the goal: well under 1 ms), beside the same window drawn
// empty.
#include "app/folders.h"
#include "controller/show_controller.h"
#include "media/library/library_view.h"
#include "show/show.h"
#include "ui_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    vh::test::UiFixture fx(1.0f, ImVec2(1600, 900));
    vh::test::MainWindowRig rig;
    vh::ShowController& c = rig.controller();
    const fs::path show = rig.folder / "Show";
    fs::create_directories(show / "media");
    for (int i = 0; i < 5000; ++i) {
        const char* ext = i % 3 == 0 ? ".wav" : i % 3 == 1 ? ".mov" : ".png";
        std::FILE* f = std::fopen((show / "media" / ("clip " + std::to_string(i) + ext)).c_str(), "w");
        if (f) std::fclose(f);
    }
    vh::Show s;
    vh::Cue cue;
    cue.id = "c1";
    for (int i = 0; i < 20; ++i) {
        vh::Video v;
        v.id = "v" + std::to_string(i);
        v.file = "media/clip " + std::to_string(i * 3 + 1) + ".mov";
        cue.videos.push_back(v);
    }
    s.ensure_main_list().cues.push_back(cue);
    c.history.reset(s, show, false);
    vh::LibraryView view(c);
    auto frame = [&](bool library) {
        double ms = 0;
        fx.frame_in_window(
            [&] {
                const auto t0 = clock_type::now();
                if (library) view.draw();
                ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
            },
            ImVec2(1200, 800));
        return ms;
    };
    for (int i = 0; i < 2000 && !(view.listed_folder == view.source && !view.source.empty()); ++i) {
        frame(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("listed: %zu entries\n", view.entries.size());
    std::vector<double> lib, empty, filtered;
    for (int f = 0; f < 101; ++f) lib.push_back(frame(true));
    std::snprintf(view.filter, sizeof view.filter, "%s", "CLIP 4");
    for (int f = 0; f < 101; ++f) filtered.push_back(frame(true));
    for (int f = 0; f < 101; ++f) empty.push_back(frame(false));
    std::printf("library page frame, 5,000 entries: %.3f ms (filtered: %.3f ms); empty window %.3f ms; "
                "budget 16.7 ms: %.1f%% of it\n",
                median(lib), median(filtered), median(empty), 100.0 * median(lib) / 16.7);
    return 0;
}
