// ui_outputs_show FOLDER: writes FOLDER/show.json for the Outputs tab's run under Xvfb, around
// the movie already at FOLDER/media/bars.mov: a screen "Cyc", a GO cue "1" playing the movie on
// that screen only, a 32 x 32 pixel output "Main wall" showing the screen and following the
// canvas "Main" of the show's Lucimesh project, whose pixels are on at 32 x 32 from 15/1.
#include "app/folders.h"
#include "media/decoder_factory.h"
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
        std::fprintf(stderr, "usage: ui_outputs_show FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = path_from_utf8(argv[1]);
    const std::string movie = "media/bars.mov";
    VideoInfo info;
    std::string error;
    if (!probe_video_file(path_to_utf8(folder / movie), info, error) || !info.playable) {
        std::fprintf(stderr, "ui_outputs_show: %s cannot be played: %s\n", movie.c_str(), error.c_str());
        return 1;
    }

    Show show;
    make_new_show(show);
    show.name = "Outputs";
    EditHistory history;
    history.reset(show, folder, false);
    history.apply("Build", [&](Show& s) {
        Screen cyc;
        cyc.id = "cyc";
        cyc.name = "Cyc";
        cyc.pixels_across = 640;
        cyc.pixels_down = 640;
        cyc.width = 4.0;
        cyc.height = 4.0;
        s.stage.screens.push_back(cyc);

        CueList& list = s.ensure_main_list();
        insert_new_cue(list, -1, "Bars");
        Cue& cue = list.cues.front();
        cue.number = "1";
        Video& v = cue.videos.emplace_back();
        v.id = new_id();
        v.file = movie;
        v.file_length = info.length;
        v.width = info.width;
        v.height = info.height;
        v.fps = info.frame_rate;
        v.codec = info.codec;
        v.audio_channels = 0;
        v.screens = {"cyc"};
        v.on_outputs = false;

        lu::Canvas main;
        main.id = "main";
        main.name = "Main";
        main.passthrough.enabled = true;
        main.passthrough.start_universe = 15;
        main.passthrough.start_address = 1;
        main.passthrough.matrix_w = 32;
        main.passthrough.matrix_h = 32;
        s.lucimesh.canvases.push_back(main);

        OutputConfig pixels;
        pixels.id = 1;
        pixels.is_pixel = true;
        pixels.pixel_width = 32;
        pixels.pixel_height = 32;
        pixels.pixel_name = "Main wall";
        pixels.send = true;
        pixels.universe = 15;
        pixels.address = 1;
        pixels.follows = "canvas:main";
        OutputFeed feed;
        feed.screen = "cyc";
        pixels.feeds = {feed};
        s.outputs = {pixels};
    });
    const WriteResult written = save_show_file(folder, {}, history.show());
    if (!written.ok) {
        std::fprintf(stderr, "ui_outputs_show: %s\n", written.error.c_str());
        return 1;
    }
    std::printf("Wrote %s\n", path_to_utf8(folder / "show.json").c_str());
    return 0;
}
