// Helpers of the cue list's runs under Xvfb:
//   cue_list_probe make FOLDER
//       writes FOLDER/show.json for media/clip.mov and media/tone.wav already in FOLDER: cue 1
//       "Clip" plays the movie, cue 2 "Tone" the sound, with the files' facts read from them.
//   cue_list_probe make-names FOLDER
//       writes FOLDER/show.json for media/broken.mov already in FOLDER, a file that is no movie:
//       four cues with names of 16 letters numbered 1, 1001, 101.5 and 12.125, the second playing
//       that file, then cue 13 with a name too long to show whole.
//   cue_list_probe rows WIDTH HEIGHT SCALE FOLDER
//       lays the main window out headless with that show open, as vanehost does on a window of
//       that size, and prints each cue row: "row <index> x0 y0 x1 y1" (window pixels), and the
//       File menu and its Save item: "menu File x y", "menu Save x y".
#include "app/folders.h"
#include "controller/show_controller.h"
#include "media/decoder_factory.h"
#include "media/movie_sound.h"
#include "show/cue_edits.h"
#include "show/edit_history.h"
#include "show/show_folder.h"
#include "ui/cues/cue_list_panel.h"
#include "ui/kit/theme.h"
#include "ui/main_window.h"

#include "ui_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace {

// A new show of that name, the cues `add` puts in its main list, written to FOLDER/show.json.
int write_show(const std::filesystem::path& folder, const char* name, const std::function<void(vh::CueList&)>& add) {
    using namespace vh;
    Show show;
    make_new_show(show);
    show.name = name;
    EditHistory history;
    history.reset(show, folder, false);
    history.apply("Add cues", [&](Show& s) { add(s.ensure_main_list()); });
    const WriteResult written = save_show_file(folder, {}, history.show());
    if (!written.ok) {
        std::fprintf(stderr, "cue_list_probe: %s\n", written.error.c_str());
        return 1;
    }
    return 0;
}

int make_show(const std::filesystem::path& folder) {
    using namespace vh;
    VideoInfo info;
    std::string error;
    if (!probe_video_file(path_to_utf8(folder / "media/clip.mov"), info, error) || !info.playable) {
        std::fprintf(stderr, "cue_list_probe: clip.mov cannot be played: %s\n", error.c_str());
        return 1;
    }
    const SoundProbe heard = probe_sound_file(path_to_utf8(folder / "media/tone.wav"));
    if (!heard.ok) {
        std::fprintf(stderr, "cue_list_probe: tone.wav cannot be played: %s\n", heard.message.c_str());
        return 1;
    }
    return write_show(folder, "Cue list", [&](CueList& list) {
        insert_new_cue(list, -1, "Clip");
        insert_new_cue(list, 0, "Tone");
        Cue& clip = list.cues[0];
        clip.number = "1";
        Video& v = clip.videos.emplace_back();
        v.id = new_id();
        v.file = "media/clip.mov";
        v.file_length = info.length;
        v.width = info.width;
        v.height = info.height;
        v.fps = info.frame_rate;
        v.codec = info.codec;
        v.audio_channels = info.has_sound ? info.sound_channels : 0;
        Cue& tone = list.cues[1];
        tone.number = "2";
        Sound& a = tone.sounds.emplace_back();
        a.id = new_id();
        a.file = "media/tone.wav";
        a.file_length = heard.length;
        a.file_channels = static_cast<std::int32_t>(heard.channels);
    });
}

int make_names_show(const std::filesystem::path& folder) {
    using namespace vh;
    return write_show(folder, "Names", [](CueList& list) {
        const char* const names[5][2] = {{"1", "Opening overture"},
                                         {"1001", "Interval musicAB"},
                                         {"101.5", "Abcdefghijklmnop"},
                                         {"12.125", "Curtain call ABC"},
                                         {"13", "A cue name far too long for any cue list to show it whole"}};
        for (int i = 0; i < 5; ++i) {
            insert_new_cue(list, i - 1, names[i][1]);
            list.cues[static_cast<std::size_t>(i)].number = names[i][0];
        }
        Video& v = list.cues[1].videos.emplace_back();
        v.id = new_id();
        v.file = "media/broken.mov";
    });
}

int print_rows(float w, float h, float scale, const std::filesystem::path& folder) {
    vh::test::UiFixture fx(vh::ui::clamp_ui_scale(scale), ImVec2(w, h));
    vh::test::MainWindowRig rig;
    rig.controller().open_show_at(folder, false);
    auto window = rig.make_window();
    for (int i = 0; i < 6; ++i) fx.frame([&] { rig.draw(*window); });
    // File > Save, the third item of the File menu, for a save without the keyboard.
    const float bar = ImGui::GetFrameHeight();
    const float file_x = ImGui::GetStyle().WindowPadding.x + ImGui::CalcTextSize("File").x * 0.5f;
    const float item = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    std::printf("menu File %.0f %.0f\n", file_x, bar * 0.5f);
    std::printf("menu Save %.0f %.0f\n", file_x + 10 * scale,
                bar + ImGui::GetStyle().WindowPadding.y + 2 * item + ImGui::GetFontSize() * 0.5f);
    const auto& rows = window->cue_list->row_places();
    for (std::size_t i = 0; i < rows.size(); ++i)
        std::printf("row %zu %.0f %.0f %.0f %.0f\n", i, rows[i].min.x, rows[i].min.y, rows[i].max.x, rows[i].max.y);
    return rows.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "make") == 0) return make_show(vh::path_from_utf8(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "make-names") == 0) return make_names_show(vh::path_from_utf8(argv[2]));
    if (argc == 6 && std::strcmp(argv[1], "rows") == 0)
        return print_rows(std::strtof(argv[2], nullptr), std::strtof(argv[3], nullptr), std::strtof(argv[4], nullptr),
                          vh::path_from_utf8(argv[5]));
    std::fprintf(stderr, "usage: %s make FOLDER | make-names FOLDER | rows WIDTH HEIGHT SCALE FOLDER\n", argv[0]);
    return 2;
}
