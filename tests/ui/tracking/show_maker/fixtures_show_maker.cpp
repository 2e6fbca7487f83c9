// ui_fixtures_show FOLDER: writes FOLDER/show.json for the Fixtures page's run under Xvfb: two
// moving lights of an invented 16-channel "Show Spot" sharing channels in universe 1 ("Key" at
// 1, "Fill" at 9), "Key" calibrated with six points, and a tracker "Lead" (id 1).
#include "app/folders.h"
#include "show/edit_history.h"
#include "show/show_folder.h"
#include "tracking/service/tracking_service.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    using namespace vh;
    using nlohmann::json;
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_fixtures_show FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = path_from_utf8(argv[1]);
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
    show.tindrel = service.setup_json();
    show.tindrel_fixtures = definitions;
    const WriteResult written = save_show_file(folder, {}, show);
    if (!written.ok) {
        std::fprintf(stderr, "ui_fixtures_show: %s\n", written.error.c_str());
        return 1;
    }
    std::printf("Wrote %s\n", path_to_utf8(folder / "show.json").c_str());
    return 0;
}
