// make_shell_show FOLDER: writes FOLDER/show.json for media already in FOLDER/media ("clip.mov",
// a HAP Q movie, and "tone.wav"): cue 1 "Opening" plays both, cue 2 "Tone" the tone, cue 3
// "Close" the movie, each by relative path with the files' facts read from them.
#include "app/folders.h"
#include "media/decoder_factory.h"
#include "media/movie_sound.h"
#include "show/cue_edits.h"
#include "show/edit_history.h"
#include "show/new_id.h"
#include "show/show_folder.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

// Exits with 2 on a wrong argument count, 1 when a media file fails its probe or the save fails,
// and 0 once show.json is written. Both probes run before a show is built, so a bad media file
// leaves nothing written.
int main(int argc, char** argv) {
    using namespace vh;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_shell_show FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = path_from_utf8(argv[1]);
    const std::string movie = "media/clip.mov", sound = "media/tone.wav";
    VideoInfo info;
    std::string error;
    if (!probe_video_file(path_to_utf8(folder / movie), info, error) || !info.playable) {
        std::fprintf(stderr, "make_shell_show: %s cannot be played: %s\n", movie.c_str(), error.c_str());
        return 1;
    }
    const SoundProbe heard = probe_sound_file(path_to_utf8(folder / sound));
    if (!heard.ok) {
        std::fprintf(stderr, "make_shell_show: %s cannot be played: %s\n", sound.c_str(), heard.message.c_str());
        return 1;
    }
    // Each call draws a new id, so cues 1 and 3 hold two separate videos that share one file and
    // one set of probed facts.
    auto add_video = [&](Cue& cue) {
        Video& v = cue.videos.emplace_back();
        v.id = new_id();
        v.file = movie;
        v.file_length = info.length;
        v.width = info.width;
        v.height = info.height;
        v.fps = info.frame_rate;
        v.codec = info.codec;
        v.audio_channels = info.has_sound ? info.sound_channels : 0;
    };
    auto add_sound = [&](Cue& cue) {
        Sound& a = cue.sounds.emplace_back();
        a.id = new_id();
        a.file = sound;
        a.file_length = heard.length;
        a.file_channels = static_cast<std::int32_t>(heard.channels);
    };
    Show show;
    make_new_show(show);
    show.name = "Keys";
    EditHistory history;
    // The local show is only the starting point: the cues go into the show that apply hands to the
    // edit, so the save below reads history.show().
    history.reset(show, folder, false);
    history.apply("Add cues", [&](Show& s) {
        CueList& list = s.ensure_main_list();
        const char* names[] = {"Opening", "Tone", "Close"};
        for (int i = 0; i < 3; ++i) {
            // The size is cast to int before the subtraction, so an empty list gives -1 instead of
            // wrapping round as an unsigned number.
            const std::string id = insert_new_cue(list, static_cast<int>(list.cues.size()) - 1, names[i]);
            // The insert returns an id, not the cue, so the cue is looked up afresh after each
            // insertion and its pointer is used only until the next one.
            Cue* made = nullptr;
            for (Cue& c : list.cues)
                if (c.id == id) made = &c;
            if (!made) throw std::runtime_error("no cue made");
            Cue& cue = *made;
            cue.number = std::to_string(i + 1);
            // The two tests give i = 0 both files, i = 1 only the tone and i = 2 only the movie.
            if (i != 1) add_video(cue);
            if (i != 2) add_sound(cue);
        }
    });
    const WriteResult written = save_show_file(folder, {}, history.show());
    if (!written.ok) {
        std::fprintf(stderr, "make_shell_show: %s\n", written.error.c_str());
        return 1;
    }
    std::printf("Wrote %s\n", path_to_utf8(folder / "show.json").c_str());
    return 0;
}
