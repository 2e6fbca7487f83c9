// ui_fixtures_show FOLDER: writes FOLDER/show.json for the Fixtures page's run under Xvfb: two
// moving lights of an invented 16-channel "Show Spot" sharing channels in universe 1 ("Key" at
// 1, "Fill" at 9), "Key" calibrated with six points, and a tracker "Lead" (id 1).
// ui_fixtures_show --follow FOLDER: the demo show already in FOLDER (tools/make-demo-show.sh)
// with the same rig, a plane screen "Cyc" that cue 1's video is shown on (looped), and PSN on in
// Inputs, for the follow run; prints "x y z", the stage metres 1 m in front of the Cyc at 25 % across
// and half way up, where the run's PSN tracker stands.
#include "app/folders.h"
#include "show/edit_history.h"
#include "show/show_folder.h"
#include "stage/screen_mesh.h"
#include "tracking/service/tracking_service.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    using namespace vh;
    using nlohmann::json;
    const bool follow = argc == 3 && std::string(argv[1]) == "--follow";
    if (argc != 2 && !follow) {
        std::fprintf(stderr, "usage: ui_fixtures_show [--follow] FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = path_from_utf8(argv[argc - 1]);
    const json definition = json::parse(R"({"name": "Show Spot", "manufacturer": "Invented", "modes": [
        {"name": "Extended", "channel_span": 16, "functions": [{"attribute": "Dimmer", "channel": 1},
         {"attribute": "Pan", "channel": 2, "data_type": "16Bit"}, {"attribute": "Tilt", "channel": 4, "data_type": "16Bit"}]}]})");
    const std::string definitions = json({{"fixtures", json::array({definition})}}).dump();

    TrackingService service;
    service.set_show_fixtures(definitions);
    service.add_fixture("Show Spot", "Extended", "Key", 1, 1, "");
    service.add_fixture("Show Spot", "Extended", "Fill", 1, 9, "");
    service.set_tracker("T1", "Lead", 1);
    json setup = json::parse(service.setup_json());
    json points = json::array();
    const double places[6][2] = {{-3000, 2000}, {3000, 2500}, {0, 4000}, {-1500, 5000}, {2000, 6000}, {500, 3000}};
    for (const auto& p : places) {
        const double pan = std::atan2(-p[0], p[1]) * 10000.0 + 32768.0;
        const double tilt = std::asin(6000.0 / std::sqrt(p[0] * p[0] + p[1] * p[1] + 36e6)) * 20000.0 + 20000.0;
        points.push_back({{"pan_dmx", static_cast<int>(pan)},
                          {"tilt_dmx", static_cast<int>(tilt)},
                          {"uwb_x", p[0]},
                          {"uwb_y", p[1]},
                          {"uwb_z", 0.0}});
    }
    for (json& f : setup["fixtures"])
        if (f["index"] == 1) f["calibration_points"] = points;
    std::string error;
    if (!service.load_setup(setup.dump(), error)) {
        std::fprintf(stderr, "ui_fixtures_show: %s\n", error.c_str());
        return 1;
    }

    Show show;
    make_new_show(show);
    show.name = "Fixtures";
    if (follow) {
        OpenShowResult opened = load_show_folder(folder);
        if (!opened.ok || opened.show.main_list().cues.empty() || opened.show.main_list().cues.front().videos.empty()) {
            std::fprintf(stderr, "ui_fixtures_show: no demo show with a video in cue 1 in %s: %s\n", argv[2],
                         opened.error.c_str());
            return 1;
        }
        show = std::move(opened.show);
        Screen cyc(ScreenShape::plane, "Cyc");
        cyc.id = new_id();
        show.stage.screens.push_back(cyc);
        Video& video = show.ensure_main_list().cues.front().videos.front();
        video.screens = {cyc.id};
        video.on_outputs = false;
        // Looped, so the cue plays until it is stopped however slowly the run's steps go.
        video.at_end = at_end_loop;
        show.inputs.psn_on = true;
        const StagePoint3 on = screen_point(cyc, 0.25, 0.5), out = screen_facing(cyc, 0.25, 0.5);
        std::printf("%.3f %.3f %.3f\n", on[0] + out[0], on[1] + out[1], on[2] + out[2]);
    }
    show.tindrel = service.setup_json();
    show.tindrel_fixtures = definitions;
    const WriteResult written = save_show_file(folder, {}, show);
    if (!written.ok) {
        std::fprintf(stderr, "ui_fixtures_show: %s\n", written.error.c_str());
        return 1;
    }
    if (!follow) std::printf("Wrote %s\n", path_to_utf8(folder / "show.json").c_str());
    return 0;
}
