// make_machine_show FOLDER CLIP...: writes FOLDER/show.json with one cue per clip (each a movie
// in FOLDER/media given by its file name), numbered from 1 and named after the clip, each
// playing its clip by relative path with the facts read from the file.
#include "app/folders.h"
#include "media/decoder_factory.h"
#include "show/cue_edits.h"
#include "show/edit_history.h"
#include "show/new_id.h"
#include "show/show_folder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Every clip is probed before the show is built, so one bad clip ends the run before anything is
// saved. Exit codes: 2 for too few arguments, 1 for an unplayable clip or a failed save, 0 once
// show.json is written.
int main(int argc, char** argv) {
    using namespace vh;
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_machine_show FOLDER CLIP...\n");
        return 2;
    }
    const std::filesystem::path folder = path_from_utf8(argv[1]);
    std::vector<Video> videos;
    for (int a = 2; a < argc; ++a) {
        // This relative text goes into the show as it stands; the folder is joined on only for the
        // probe.
        const std::string file = std::string("media/") + argv[a];
        VideoInfo info;
        std::string error;
        if (!probe_video_file(path_to_utf8(folder / file), info, error) || !info.playable) {
            std::fprintf(stderr, "make_machine_show: %s cannot be played: %s\n", file.c_str(), error.c_str());
            return 1;
        }
        Video v;
        v.id = new_id();
        v.file = file;
        v.file_length = info.length;
        v.width = info.width;
        v.height = info.height;
        v.fps = info.frame_rate;
        v.codec = info.codec;
        v.audio_channels = info.has_sound ? info.sound_channels : 0;
        videos.push_back(v);
    }
    Show show;
    make_new_show(show);
    show.name = "Machine";
    EditHistory history;
    // The edit goes through the history, and the save below reads history.show(), not the local
    // show.
    history.reset(show, folder, false);
    history.apply("Add cues", [&](Show& s) {
        CueList& list = s.ensure_main_list();
        for (std::size_t i = 0; i < videos.size(); ++i) {
            // The position passed is the index of the current last cue; casting before subtracting
            // makes it -1 for an empty list, not a wrapped unsigned number.
            const std::string id = insert_new_cue(list, static_cast<int>(list.cues.size()) - 1,
                                                  path_to_utf8(path_from_utf8(videos[i].file).stem()));
            // The insert hands back an id, so the new cue is found by it before it gets its number
            // and clip.
            for (Cue& c : list.cues)
                if (c.id == id) {
                    c.number = std::to_string(i + 1);
                    c.videos.push_back(videos[i]);
                }
        }
    });
    const WriteResult written = save_show_file(folder, {}, history.show());
    if (!written.ok) {
        std::fprintf(stderr, "make_machine_show: %s\n", written.error.c_str());
        return 1;
    }
    std::printf("Wrote %s\n", path_to_utf8(folder / "show.json").c_str());
    return 0;
}
