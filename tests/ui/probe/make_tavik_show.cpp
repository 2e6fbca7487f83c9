// make_tavik_show FOLDER: writes FOLDER/show.json for the Tavik item and Lucimesh card runs: the
// canvas "Wall" patched at 3/10 (10 mm a unit, placed on the stage), the device "Bar" on it (a
// serpentine 8 x 8 grid, bound to a MAC without an IP), and cue 1 with a Tavik item that sets the
// canvas's master intensity to 50 % and layer 1's 16-bit playhead; the sACN output is on.
#include "app/folders.h"
#include "show/cue_edits.h"
#include "show/show_folder.h"
#include "stage/canvas_surface.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    using namespace vh;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tavik_show FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = path_from_utf8(argv[1]);
    Show show;
    make_new_show(show);
    show.name = "Taviks";
    show.dmx_out.on = true;
    lu::Canvas wall;
    wall.id = "wall";
    wall.name = "Wall";
    wall.width = 320;
    wall.height = 180;
    wall.mm_per_unit = 10;
    wall.control_universe = 3;
    wall.control_address = 10;
    show.lucimesh.canvases.push_back(wall);
    lu::Tavik bar;
    bar.id = "bar";
    bar.name = "Bar";
    bar.canvas_id = "wall";
    bar.control_universe = 5;
    bar.control_address = 1;
    bar.layout.cols = 8;
    bar.layout.rows = 8;
    bar.layout.serpentine = true;
    bar.bound = true;
    bar.device.mac = "AA:BB:CC:00:11:22";
    show.lucimesh.taviks.push_back(bar);
    CanvasPlace place = default_canvas_place(wall, show.stage, show.lucimesh);
    show.stage.canvas_places.push_back(place);
    show.stage.canvas_places.back().turn = 15;

    CueList& list = show.ensure_main_list();
    const std::string id = insert_new_cue(list, static_cast<int>(list.cues.size()) - 1, "Wash");
    for (Cue& cue : list.cues) {
        if (cue.id != id) continue;
        cue.number = "1";
        TavikItem& item = cue.taviks.emplace_back();
        item.id = "wash1";
        item.name = "Wall wash";
        item.fixture = "canvas:wall";
        item.set_level(2, 1000);  // layer 1's playhead, a 16-bit pair
        item.set_level(73, 128);  // 50 %
    }
    const WriteResult written = save_show_file(folder, {}, show);
    if (!written.ok) {
        std::fprintf(stderr, "make_tavik_show: %s\n", written.error.c_str());
        return 1;
    }
    std::printf("Wrote %s\n", path_to_utf8(folder / "show.json").c_str());
    return 0;
}
