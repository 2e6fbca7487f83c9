// make_demo_show FOLDER: writes FOLDER/show.json for the demo media already in FOLDER/media
// ("demo.mov" and "demo.wav"): one GO cue "1" named "Demo" playing both, by relative path, with
// the files' facts read from them, so the show opens without warnings.
#include "app/folders.h"
#include "media/decoder_factory.h"
#include "media/movie_sound.h"
#include "show/cue_edits.h"
#include "show/edit_history.h"
#include "show/show_folder.h"

#include <cstdio>
#include <filesystem>
#include <string>

// Exits with 2 for a wrong argument count, 1 when a file cannot be used or the save fails, and 0
// on success. Both media files are probed before the show is built, so a missing one stops the run
// before anything is written.
int main(int argc, char** argv) {
    using namespace vh;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_show FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = path_from_utf8(argv[1]);
    // Relative paths go into the show; the folder is joined on only to open the files for probing.
    const std::string movie = "media/demo.mov";
    const std::string sound = "media/demo.wav";

    VideoInfo info;
    std::string error;
    if (!probe_video_file(path_to_utf8(folder / movie), info, error) || !info.playable) {
        std::fprintf(stderr, "make_demo_show: %s cannot be played: %s\n", movie.c_str(), error.c_str());
        return 1;
    }
    const SoundProbe heard = probe_sound_file(path_to_utf8(folder / sound));
    if (!heard.ok) {
        std::fprintf(stderr, "make_demo_show: %s cannot be played: %s\n", sound.c_str(), heard.message.c_str());
        return 1;
    }

    Show show;
    make_new_show(show);
    show.name = "Demo";
    EditHistory history;
    history.reset(show, folder, false);
    // The edit works on the show that the history hands over, and the save below reads
    // history.show(), not the local `show`.
    history.apply("Add cue", [&](Show& s) {
        CueList& list = s.ensure_main_list();
        insert_new_cue(list, -1, "Demo");
        // This is the cue just inserted as long as the main list was empty before.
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
        // A silent movie stores 0 channels, whatever the probe left in sound_channels.
        v.audio_channels = info.has_sound ? info.sound_channels : 0;
        Sound& a = cue.sounds.emplace_back();
        a.id = new_id();
        a.file = sound;
        a.file_length = heard.length;
        a.file_channels = static_cast<std::int32_t>(heard.channels);
    });
    const WriteResult written = save_show_file(folder, {}, history.show());
    if (!written.ok) {
        std::fprintf(stderr, "make_demo_show: %s\n", written.error.c_str());
        return 1;
    }
    std::printf("Wrote %s\n", path_to_utf8(folder / "show.json").c_str());
    return 0;
}
