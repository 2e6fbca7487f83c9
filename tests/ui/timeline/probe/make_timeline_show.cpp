// make_timeline_show FOLDER: writes FOLDER/show.json for FOLDER/media/still.png: an unnamed cue 1
// whose still holds on until the next GO (drawn 5 s), then GO cue 2 "Second" with a planned wait of 2 s and the still
// again, for the whole-show timeline's runs under Xvfb.
#include "app/folders.h"
#include "show/cue_edits.h"
#include "show/edit_history.h"
#include "show/new_id.h"
#include "show/show_folder.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    using namespace vh;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_timeline_show FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = path_from_utf8(argv[1]);
    Show show;
    make_new_show(show);
    show.name = "Waits";
    EditHistory history;
    history.reset(show, folder, false);
    history.apply("Add cues", [&](Show& s) {
        CueList& list = s.ensure_main_list();
        for (int i = 0; i < 2; ++i) {
            const std::string id = insert_new_cue(list, static_cast<int>(list.cues.size()) - 1, i == 0 ? "" : "Second");
            for (Cue& cue : list.cues) {
                if (cue.id != id) continue;
                cue.number = std::to_string(i + 1);
                cue.name = i == 0 ? "" : "Second";
                if (i == 1) {
                    cue.has_planned_wait = true;
                    cue.planned_wait = 2.0;
                }
                Video& v = cue.videos.emplace_back();
                v.id = new_id();
                v.file = "media/still.png";
                v.file_length = 5.0;  // held on until the next GO, drawn 5 s
                v.width = 320;
                v.height = 180;
            }
        }
    });
    const WriteResult written = save_show_file(folder, {}, history.show());
    if (!written.ok) {
        std::fprintf(stderr, "make_timeline_show: %s\n", written.error.c_str());
        return 1;
    }
    std::printf("Wrote %s\n", path_to_utf8(folder / "show.json").c_str());
    return 0;
}
