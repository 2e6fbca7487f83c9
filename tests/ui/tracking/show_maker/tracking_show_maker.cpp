// ui_tracking_show FOLDER: writes FOLDER/show.json for the Tracking screen's calibration run
// under Xvfb: the anchors 0C01, 0C02 and 0C03 surveyed a little off where the simulated anchors
// of tests/tracking/uwb_anchors.py stand, the one tracker 0B09 "Lead" (id 1) that lies at the
// origin while they calibrate, and two follow targets: value 5 on the PSN tracker 127.0.0.1 › 4
// and value 6 on Tindrel's tracker 1.
#include "app/folders.h"
#include "show/edit_history.h"
#include "show/show_folder.h"
#include "tracking/service/tracking_service.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    using namespace vh;
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_tracking_show FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = path_from_utf8(argv[1]);
    TrackingService service;
    // The simulated anchors stand at (0.5, -0.3, 3.0), (6.0, 0.2, 3.4) and (0.3, 5.0, 2.8) m.
    service.set_anchor("0C01", "Anchor 1", 0.4f, -0.2f, 3.0f);
    service.set_anchor("0C02", "Anchor 2", 5.8f, 0.0f, 3.2f);
    service.set_anchor("0C03", "Anchor 3", 0.0f, 5.2f, 3.0f);
    service.set_tracker("0B09", "Lead", 1);

    Show show;
    make_new_show(show);
    show.name = "Tracking";
    show.tindrel = service.setup_json();
    show.tindrel_follow_targets = {{5, {TrackerKind::psn, 4, "127.0.0.1"}}, {6, {TrackerKind::tindrel, 1, {}}}};
    const WriteResult written = save_show_file(folder, {}, show);
    if (!written.ok) {
        std::fprintf(stderr, "ui_tracking_show: %s\n", written.error.c_str());
        return 1;
    }
    std::printf("Wrote %s\n", path_to_utf8(folder / "show.json").c_str());
    return 0;
}
