// The show of the media benchmarks: 500 cues of two sounds and two videos each (2,000 layers),
// every 20th naming a file that is not there; the others name small files, half relative to
// the show folder, half absolute.
#pragma once

#include "controller/show_controller.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vh::bench {

constexpr int media_bench_cues = 500;
constexpr int media_bench_layers = media_bench_cues * 4;

// Writes the files under `show_folder`/media, loads the cues into `c` and returns the files'
// paths as the scan resolves them.
inline std::vector<std::filesystem::path> load_media_show(ShowController& c, const std::filesystem::path& show_folder) {
    namespace fs = std::filesystem;
    fs::create_directories(show_folder / "media");
    std::vector<std::string> texts;
    std::vector<fs::path> resolved;
    for (int i = 0; i < media_bench_layers; ++i) {
        const std::string name = "clip-" + std::to_string(i) + (i % 4 < 2 ? ".wav" : ".mov");
        const fs::path file = show_folder / "media" / name;
        if (i % 20 != 0) std::ofstream(file) << std::string(static_cast<std::size_t>(i % 97), 'x');
        texts.push_back(i % 2 ? "media/" + name : file.string());
        resolved.push_back(file);
    }
    c.history.apply("Load", [&](Show& show) {
        CueList& list = show.ensure_main_list();
        list.cues.clear();
        for (int k = 0; k < media_bench_cues; ++k) {
            Cue cue;
            cue.id = "cue-" + std::to_string(k);
            for (int j = 0; j < 4; ++j) {
                const int i = k * 4 + j;
                if (j < 2) {
                    Sound s;
                    s.id = "layer-" + std::to_string(i);
                    s.file = texts[static_cast<std::size_t>(i)];
                    cue.sounds.push_back(s);
                } else {
                    Video v;
                    v.id = "layer-" + std::to_string(i);
                    v.file = texts[static_cast<std::size_t>(i)];
                    cue.videos.push_back(v);
                }
            }
            list.cues.push_back(std::move(cue));
        }
    });
    return resolved;
}

}  // namespace vh::bench
