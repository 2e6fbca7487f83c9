// Lays the main window out headless, as vanehost does on a window of the given size and scale
// with the given layout file, and prints where things are, for xdotool to click and drag:
//   tab <screen> x y          centre of a screen tab
//   menu File x y             the File menu; menu Quit x y, menu Save x y: its items once it is open;
//   menu Help x y, menu About x y: the same for Help > About; menu Check-for-Updates x y
//                             the item above About
//   splitter <n> x y <x|y>    centre of the current screen's splitters, in tree order
//   node <n> x0 y0 x1 y1      the leaves, in tree order, with their first tab
//   check Send-from-the-virtual-console x y   on the Console screen (SCREEN 3): its send switch;
//                             fader <channel> x y: the middle of each fader shown
//   tab Setup x y, page Taviks x y, check Look-for-Taviks x y
//                             on the Show screen: the Setup group's tab, its Taviks page in
//                             the page list, and that page's "Look for Taviks" switch
//   lucimesh <name> x y       on the Lucimesh screen (SCREEN 2) of an empty show, as the fake
//                             Tavik "Foyer" is met: "Look-for-Taviks" while finding is off,
//                             "Add-to-show" once Foyer is found, "Take-control" once it is in
//                             the show and watched, "Push" once Cuevane controls it
//   page Fixtures x y, fixtures <place> x y   its Fixtures page, and that page's controls
//                             (search, import, hit_0, name, add...) with a fixture chosen
//   tracking <place> x y      on the Tracking screen (SCREEN 1): the panel's controls (eui,
//                             +_Tracker_typed, add...); tracking-after <place> x y: the same
//                             once the tracker 0A1B is in the setup
//   field <name> x y          with a show folder and a cue number: the inspector's named fields
//                             and buttons while that cue is selected
//   timeline <name> x y       the Timeline's tab ("tab"), its "Show" and "Edit" switch, then in its Edit view its
//                             buttons ("Snap", "Unfold all", "Fold all") and "bar:<layer id>"
//                             of the cue shown (with a show folder and a cue number)
//   key <name> x y            the transport's keys ("go", "pause", "stop", …)
//   stage <place> x y         on the Stage screen (SCREEN 4): the side lists' rows and eyes
//                             ("row:Screen_2", "eye:Screen_2"), "+_Plane", "+_Curved" and
//                             "+_Mesh..."; then, with the show's last screen selected, its card's
//                             buttons ("card:screen/remove", "card:screen/floor"...); the
//                             selection is cleared again afterwards; then "view/Show" and, with
//                             its menu open, the menu's entries ("show/Screens", "show/Glow"...)
//   fold <name> x y           with steps (below): a point a quarter down a fold header a step
//                             clicked (a line more or less above it still leaves it inside)
//   media page <label> x y    with the step library:FOLDER, on the Show screen with the Media tab
//                             chosen: its page switch ("Library", "In_this_show"); library
//                             add-folder x y: the "+ Add folder…" button; then, with FOLDER added
//                             to the show's library and chosen: library source <label> x y (the
//                             source rows, blanks as "_"), library add-folder-after x y and
//                             library row <name> x y (the rows of the table on screen); and
//                             cue <number> x y: the middle of each cue row of the cue list
// Usage: ui_layout_probe WIDTH HEIGHT SCALE [LAYOUT_FILE] [SCREEN] [SHOW_FOLDER CUE_NUMBER
//                        [LAYER_ID [STEP...]]]
//        LAYER_ID selects that layer of the cue, so its card is drawn; STEP is one of
//          playing          the engine's status says the cue's layers play: its videos show (with
//                           late frames), its sounds play, in their first vamp (so the cards
//                           draw their pills)
//          measured-drive   costs the show as the program does once it has read the show's
//                           media drive (it does at start, while nothing plays): this
//                           computer's profile holds a drive rate, so the cost block has no
//                           "not measured" note
//          wheel:N          turns the mouse wheel N notches down over the inspector (printed as
//                           "wheel X Y"), so the places below are those of the scrolled inspector
//          fold:FROM:PLACE  clicks down from below the place FROM (or, with FROM "-", from
//                           below the last fold header found) until the place PLACE comes or
//                           goes: that click hit a fold header, which is printed as "fold PLACE"
//          library:FOLDER   the Media panel's places with FOLDER as a library folder (above)
//          follow:ID:NAME   the video's "Follow a tracker" fold opened, the PSN tracker ID NAME
//                           from 127.0.0.1 picked and "Through a screen" chosen, printing the
//                           places of each step ("follow header", "follow pick"...: see
//                           print_follow_places)
//        With SCREEN 4 and a show with a Tindrel setup, also "card row:<fixture> x y" and "card
//        open x y" (see print_tracking_card_places)
//        ui_layout_probe write-show FOLDER   writes the inspector's test show (media/bed.wav
//                                            must be there): cue 1 holds a sound that plays
//                                            until cue 3; cues 2 and 3 hold nothing
//        ui_layout_probe write-cards-show FOLDER   the layer cards' show (media/clip.mov and
//                                            media/tones.wav must be there): cue 1 plays both
//        ui_layout_probe write-timeline-show FOLDER   the same without the vamp
//        ui_layout_probe write-console-show FOLDER    the virtual console's show: a canvas and
//                                            a controlled Tavik bound to the fake's MAC, sACN on
//        ui_layout_probe write-empty-show FOLDER      a new show with nothing in it
//        ui_layout_probe write-lucimesh-rig-show FOLDER   two canvases and two Taviks, one
//                                            with a patch error; on SCREEN 2 with this show
//                                            (CUE_NUMBER "-") the probe prints "lucimesh
//                                            Canvas-row", "Pixels-section", "Patch-check" and
//                                            "Pixel-output-section"; with that section open,
//                                            "Make-output"; with Pixels open too,
//                                            "Pixel-universe"
//        ui_layout_probe write-gestures-show FOLDER   the Timeline gestures' show, with a
//                                            timeline_view.json that opens the clip's lanes
//        ui_layout_probe write-flatten-show FOLDER   cue 1 "Three layers" plays media/a.mov,
//                                            b.mov and c.mov over each other (HAP movies)
//        ui_layout_probe write-numbered-show FOLDER N [running]   N empty cues numbered 1 to
//                                            N, named "Cue N", but cue 3, which has no name; with
//                                            "running", each runs until stopped and the show has
//                                            one OSC trigger ("/trigger")
//        ui_layout_probe key-order WIDTH HEIGHT SCALE SHOW_FOLDER   the places of the key order
//                                            runs on that show: cue-gap and cue-name <number> x y
//                                            (as first-steps), show-clock x y (inside the menu
//                                            bar's clock); with cue 3 selected (a click on its row),
//                                            inspector-wheel-prewait x y n (the wheel there brings
//                                            its Pre-wait into view) and inspector-prewait x y (that
//                                            field near its right end); then tab Setup x y, page
//                                            Inputs x y (its entry in the page list), inputs-wheel x
//                                            y n and inputs-address x y (the first trigger's
//                                            address, past its text)
//        ui_layout_probe first-steps WIDTH HEIGHT SCALE FILES [SHOW_FOLDER]   a newcomer's first
//                                            steps (default layout; a new show, or the given one):
//          menu <Title> x y, menu-inside <Title> x y   the six menu titles, a point inside each
//                                            open menu; menu Add-Output x y
//          keyrect <key> x0 y0 x1 y1, transport-clip x0 y0 x1 y1   the transport's keys ("go",
//                                            "panic"...) and what of its panel can be seen
//          cue-gap <number> x y, cue-name <number> x y   (with SHOW_FOLDER) each row's empty
//                                            GO TYPE room (a double click stands it by) and its
//                                            name cell; then, the third cue selected:
//                                            inspector-wheel x y n (the wheel there brings the
//                                            inspector's "Number and name" header into view),
//                                            inspector-naming x y (that header: a click opens
//                                            it), inspector-wheel-name x y n (its name field into
//                                            view), inspector-name-end x y (that field near its
//                                            right end, past its text)
//          mesh-button x y, then picker-mesh <place> x y   (a new show) "+ Mesh..." on the Stage screen and
//                                            the interface's own picker it opens once the folder
//                                            FILES is typed into its path field ("path",
//                                            "filter", "row:NAME", "open")
//          field +video x y, picker-video <place> x y, and the same for +sound   the inspector's
//                                            buttons on the (new) selected cue, then their pickers
//                                            with FILES typed, before ("filter") and after
//                                            ("filter:1", rows) choosing "All files"
//        ui_layout_probe cell-places WIDTH HEIGHT SCALE SHOW_FOLDER   the show as the program
//                                            opens it (default layout):
//          cue-cell <row> <column> x y       each cell of each row in view (rows from 1;
//                                            columns 0 number, 1 name, 2 pre-wait, 3 length, 4
//                                            and 5 crossfades, those shown)
//          tab Setup x y, inputs osc-port x y, inputs wheel x y n, inputs strings-port x y,
//          inputs strings-away x y           the Setup group's tab, then on its Inputs page the
//                                            OSC port; then, n notches of the wheel there down,
//                                            the Strings port and a point beside it on no item
#include <algorithm>
#include <chrono>

#include "app/folders.h"
#include "controller/interface_picker.h"
#include "controller/show_controller.h"
#include "engine/cue_spec.h"
#include "media/decoder_factory.h"
#include "media/library/media_panel.h"
#include "media/movie_sound.h"
#include "show/show_file.h"
#include "devices/project/lucimesh_panel.h"
#include "devices/project/taviks_panel.h"
#include "devices/project/virtual_console_panel.h"
#include "machine/machine_panel.h"
#include "tracking/service/tindrel_fixtures_panel.h"
#include "tracking/service/tracker_directory.h"
#include "tracking/service/tracking_panel.h"
#include "tracking/service/tracking_service.h"
#include "stage/stage_screen_panel.h"
#include "ui/setup/inputs_panel.h"
#include "ui/cues/cue_list_panel.h"
#include "ui/cues/cue_list_cells.h"
#include "ui/cues/inspector_panel.h"
#include "ui/kit/panel.h"
#include "ui/kit/dock.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/layout_file.h"
#include "ui/log_panel.h"
#include "ui/main_window.h"
#include "ui/timeline/timeline_panel.h"
#include "ui/setup/inputs_panel.h"
#include "ui/transport_panel.h"
#include "update/updater.h"

#include "ui_fixture.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

int write_show(const char* folder) {
    vh::Show show;
    vh::make_new_show(show);
    show.name = "Inspector under Xvfb";
    vh::CueList& list = show.ensure_main_list();
    for (int k = 1; k <= 3; ++k) {
        vh::Cue cue;
        cue.id = "cue" + std::to_string(k);
        cue.number = std::to_string(k);
        cue.name = k == 1 ? "Bed" : k == 2 ? "Words" : "Lights down";
        list.cues.push_back(cue);
    }
    vh::Sound bed;
    bed.id = "bed";
    bed.file = "media/bed.wav";
    bed.end.kind = vh::end_at_cue;
    bed.end.cue = "cue3";
    list.cues[0].sounds.push_back(bed);
    std::ofstream out(vh::path_from_utf8(folder) / "show.json", std::ios::binary);
    out << vh::show_to_json_text(show);
    return out ? 0 : 1;
}

// The Lucimesh console's show: a canvas "Wall" at 1/1 and the Tavik "Foyer" bound to the fake
// Tavik's MAC and controlled, with the sACN output on.
int write_console_show(const char* folder) {
    vh::Show show;
    vh::make_new_show(show);
    show.name = "Console under Xvfb";
    show.dmx_out.on = true;
    show.lucimesh.name = show.name;
    show.lucimesh.show_id = show.id;
    show.lucimesh.canvases.push_back(vh::lu::new_canvas("Wall"));
    vh::lu::Tavik foyer = vh::lu::new_tavik("Foyer");
    foyer.bound = true;
    foyer.device.mac = "aa-bb-cc-00-00-01";
    foyer.device.ip = "127.0.0.1";
    foyer.controller = true;
    foyer.control_address = 100;
    show.lucimesh.taviks.push_back(foyer);
    std::ofstream out(vh::path_from_utf8(folder) / "show.json", std::ios::binary);
    out << vh::show_to_json_text(show);
    return out ? 0 : 1;
}

// A rig for the Lucimesh screen's pictures: the canvas "Wall" with its pixels on, placed on the
// stage, and the Tavik "Foyer" whose default canvas is gone (a patch error).
int write_lucimesh_rig_show(const char* folder) {
    vh::Show show;
    vh::make_new_show(show);
    show.name = "Lucimesh rig";
    show.lucimesh.name = show.name;
    show.lucimesh.show_id = show.id;
    vh::lu::Canvas wall = vh::lu::new_canvas("Wall");
    wall.layers = {"Sky", "Sea", "Sand", "Sun"};
    wall.passthrough.enabled = true;
    wall.passthrough.matrix_w = 64;
    wall.passthrough.matrix_h = 16;
    show.lucimesh.canvases.push_back(wall);
    show.lucimesh.canvases.push_back(vh::lu::new_canvas("Floor"));
    vh::CanvasPlace place;
    place.canvas = wall.id;
    show.stage.canvas_places.push_back(place);
    vh::lu::Tavik foyer = vh::lu::new_tavik("Foyer");
    foyer.canvas_id = "gone";
    foyer.control_address = 85;
    show.lucimesh.taviks.push_back(foyer);
    vh::lu::Tavik bar = vh::lu::new_tavik("Bar");
    bar.canvas_id = wall.id;
    bar.canvas_ids = {wall.id};
    bar.control_address = 88;
    bar.pt_universe = 16;
    show.lucimesh.taviks.push_back(bar);
    std::ofstream out(vh::path_from_utf8(folder) / "show.json", std::ios::binary);
    out << vh::show_to_json_text(show);
    return out ? 0 : 1;
}

// --- Tracking screen: the panel's controls, before and after the tracker 0A1B is added ---

// "tracking <place> x y" as the screen is first drawn, then "tracking-after <place> x y" with the
// tracker 0A1B in the setup (the follow targets' "+ Follow target" lies lower then); spaces in
// the places' names become '_'. A show given to the probe has its Tindrel setup in the service,
// as the program's controller puts it there. The setup is left as it was.
void print_tracking_places(vh::test::UiFixture& fx, vh::test::MainWindowRig& rig, vh::MainWindow& window) {
    const std::string& setup = rig.controller().history.show().tindrel;
    std::string error;
    if (!setup.empty() && !rig.tracking().load_setup(setup, error))
        std::fprintf(stderr, "the show's Tindrel setup is not read: %s\n", error.c_str());
    auto print = [&](const char* word) {
        for (int i = 0; i < 3; ++i) fx.frame([&] { rig.draw(window); });
        for (const auto* places : {&window.tracking_panel->places, &window.tracking_panel->follow_section.places})
            for (const auto& [name, at] : *places) {
                std::string shown = name;
                std::replace(shown.begin(), shown.end(), ' ', '_');
                std::printf("%s %s %.0f %.0f\n", word, shown.c_str(), at.x, at.y);
            }
    };
    print("tracking");
    rig.tracking().set_tracker("0A1B", "Tracker 1", 1);
    print("tracking-after");
    rig.tracking().remove_tracker("0A1B");
}

// --- Lucimesh screen: an empty show and the places an operator clicks to meet the fake Tavik ---
int write_empty_show(const char* folder) {
    vh::Show show;
    vh::make_new_show(show);
    show.name = "Lucimesh under Xvfb";
    std::ofstream out(vh::path_from_utf8(folder) / "show.json", std::ios::binary);
    out << vh::show_to_json_text(show);
    return out ? 0 : 1;
}

// A video layer's facts as the program records them when the file is put on a cue; false (and
// why, on stderr) when the file cannot be read.
bool record_video_facts(vh::Video& v, const std::filesystem::path& file, vh::VideoInfo* read = nullptr) {
    vh::VideoInfo info;
    std::string error;
    if (!vh::probe_video_file(vh::path_to_utf8(file), info, error)) {
        std::fprintf(stderr, "%s cannot be read: %s\n", vh::path_to_utf8(file).c_str(), error.c_str());
        return false;
    }
    v.file_length = info.still ? 0 : info.length;
    v.width = info.width;
    v.height = info.height;
    v.fps = info.frame_rate;
    v.codec = info.codec;
    v.audio_channels = info.has_sound ? info.sound_channels : 0;
    if (read) *read = info;
    return true;
}

// The Media panel's show: cue 1 "Pictures" plays media/loop.mov (HAP Q) and media/clip.mp4
// (H.264, copied), cue 2 "Empty" waits for a drop, cue 3 "From the drive" uses LIBRARY/still.png
// and LIBRARY/tone.wav.
int write_library_show(const char* folder, const char* library) {
    vh::Show show;
    vh::make_new_show(show);
    show.name = "Media library under Xvfb";
    vh::CueList& list = show.ensure_main_list();
    const char* names[] = {"Pictures", "Empty", "From the drive"};
    for (int k = 1; k <= 3; ++k) {
        vh::Cue cue;
        cue.id = "cue" + std::to_string(k);
        cue.number = std::to_string(k);
        cue.name = names[k - 1];
        list.cues.push_back(cue);
    }
    auto video = [](const std::string& id, const std::string& file) {
        vh::Video v;
        v.id = id;
        v.file = file;
        return v;
    };
    list.cues[0].videos = {video("loop", "media/loop.mov"), video("clip", "media/clip.mp4")};
    list.cues[2].videos = {video("still", std::string(library) + "/still.png")};
    // With the facts a real add records, so the HAP Q movie and the still play as they are.
    for (vh::Cue& cue : list.cues)
        for (vh::Video& v : cue.videos)
            if (!record_video_facts(v, vh::resolve_path(v.file, vh::path_from_utf8(folder)))) return 1;
    vh::Sound tone;
    tone.id = "tone";
    tone.file = std::string(library) + "/tone.wav";
    list.cues[2].sounds = {tone};
    std::ofstream out(vh::path_from_utf8(folder) / "show.json", std::ios::binary);
    out << vh::show_to_json_text(show);
    return out ? 0 : 1;
}

// The Lucimesh panel as the fake Tavik "Foyer" (peers/fake_tavik.js on port 8081) is found,
// added, watched and controlled, with the places of the switch and buttons at each step.
void print_lucimesh_places(vh::test::UiFixture& fx, vh::test::MainWindowRig& rig, vh::MainWindow& window) {
    vh::LucimeshPanel* panel = window.lucimesh;
    if (!panel) return;
    vh::ShowController& c = rig.controller();
    auto draw = [&] { rig.draw(window); };
    // As in the program, the panel reaches a device service (the finding line's height).
    c.devices = &rig.devices();
    const vh::lu::Project& project = c.history.show().lucimesh;
    if (!project.empty()) {
        // A show with a rig: its first canvas's row, that canvas card's Pixels header, and the
        // patch check's row.
        if (!project.canvases.empty()) {
            const std::string key = "canvas:" + project.canvases.front().id;
            panel->selection = key;
            for (int i = 0; i < 3; ++i) fx.frame(draw);
            const auto print = [&](const char* name, const std::string& place) {
                const auto it = panel->centres.find(place);
                if (it != panel->centres.end())
                    std::printf("lucimesh %s %.0f %.0f\n", name, it->second.x, it->second.y);
            };
            for (const auto& [name, place] : {std::pair<const char*, std::string>{"Canvas-row", "row:" + key},
                                              {"Pixels-section", "section:canvas/Pixels"},
                                              {"Patch-check", "row:check"}})
                print(name, place);
            // The Pixel output header, and once it is open its button for a pixel output; then,
            // the Pixels section above it open too, the pixels' universe.
            print("Pixel-output-section", "section:canvas/Pixel output");
            panel->open_sections["canvas/Pixel output"] = true;
            for (int i = 0; i < 3; ++i) fx.frame(draw);
            print("Make-output", "canvas/make output");
            panel->open_sections["canvas/Pixels"] = true;
            for (int i = 0; i < 3; ++i) fx.frame(draw);
            print("Pixel-universe", "canvas/##pu");
            panel->open_sections["canvas/Pixels"] = panel->open_sections["canvas/Pixel output"] = false;
            panel->selection.clear();
        }
        c.devices = nullptr;
        return;
    }
    c.devices = &rig.devices();
    vh::TavikService::Status status;
    vh::TavikService::Tavik foyer;
    foyer.key = "127.0.0.1:8081";
    foyer.address = "127.0.0.1";
    foyer.port = 8081;
    foyer.advertised = true;
    foyer.instance = "Foyer";
    foyer.name = "Foyer";
    foyer.mac = "aa-bb-cc-00-00-01";
    foyer.outputs = 1;
    foyer.link = vh::TavikService::connected;
    panel->status_source = [&] { return status; };
    auto print = [&](const char* name, const std::string& place) {
        for (int i = 0; i < 3; ++i) fx.frame(draw);
        const auto it = panel->centres.find(place);
        if (it != panel->centres.end()) std::printf("lucimesh %s %.0f %.0f\n", name, it->second.x, it->second.y);
    };
    print("Look-for-Taviks", "Look for Taviks");
    status.finding = status.listening = true;
    status.taviks = {foyer};
    print("Add-to-show", "add:" + foyer.key);
    const std::string id = c.add_found_tavik(foyer);
    panel->selection = "tavik:" + id;
    print("Take-control", "tavik/control");
    c.edit_lucimesh("Control", [&](vh::lu::Project& p) { p.find_tavik(id)->controller = true; });
    status.taviks[0].controller = true;
    print("Push", "tavik/push");
    panel->status_source = nullptr;
    c.devices = nullptr;
}

// Cue 1 "Clip and tones" plays media/clip.mov (layer "clip") and media/tones.wav (layer
// "tones", whose second second is a vamp until devamped), with the facts read from the files.
// Without the vamp (the Timeline's show) the cue simply lasts as long as its longer file.
int write_cards_show(const char* folder_text, bool vamp = true) {
    const std::filesystem::path folder = vh::path_from_utf8(folder_text);
    vh::Video clip;
    clip.id = "clip";
    clip.file = "media/clip.mov";
    vh::VideoInfo info;
    if (!record_video_facts(clip, folder / "media/clip.mov", &info)) return 1;
    if (!info.playable) {
        std::fprintf(stderr, "media/clip.mov cannot be played as it is\n");
        return 1;
    }
    const vh::SoundProbe heard = vh::probe_sound_file(vh::path_to_utf8(folder / "media/tones.wav"));
    if (!heard.ok) {
        std::fprintf(stderr, "media/tones.wav cannot be played: %s\n", heard.message.c_str());
        return 1;
    }
    vh::Show show;
    vh::make_new_show(show);
    show.name = "Cards under Xvfb";
    vh::Cue cue;
    cue.id = "cue1";
    cue.number = "1";
    cue.name = "Clip and tones";
    cue.videos.push_back(clip);
    vh::Sound& a = cue.sounds.emplace_back();
    a.id = "tones";
    a.file = "media/tones.wav";
    a.file_length = heard.length;
    a.file_channels = static_cast<std::int32_t>(heard.channels);
    if (vamp) a.vamps = {{1.0, 2.0, 0, 0.0}};
    else cue.name = "Clip and tones on the Timeline";
    show.ensure_main_list().cues.push_back(cue);
    std::ofstream out(folder / "show.json", std::ios::binary);
    out << vh::show_to_json_text(show);
    return out ? 0 : 1;
}

// The Timeline gestures' show: cue 1 holds the clip from its in point 1 s, keyed on opacity and
// scale, and the tones with a vamp of three passes, a second vamp inside the first and an end
// at Stop; timeline_view.json beside it opens the clip's lanes.
int write_gestures_show(const char* folder_text) {
    if (write_cards_show(folder_text, false) != 0) return 1;
    const std::filesystem::path folder = vh::path_from_utf8(folder_text);
    std::ifstream in(folder / "show.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    vh::OpenShowResult opened = vh::show_from_json_text(text.str());
    if (!opened.ok) return 1;
    vh::Show show = std::move(opened.show);
    show.id = "gestures-show";
    show.name = "Timeline gestures under Xvfb";
    vh::Cue& cue = show.ensure_main_list().cues.front();
    cue.name = "Gestures";
    vh::Video& v = cue.videos.front();
    v.in = 1;
    for (const double t : {1.0, 4.0}) {
        vh::VideoKey key;
        key.t = t;
        key.mask = vh::value_opacity | vh::value_scale;
        key.values.opacity = t < 2 ? 1.0 : 0.4;
        key.values.scale = t < 2 ? 1.0 : 1.5;
        v.keys.push_back(key);
    }
    vh::Sound& a = cue.sounds.front();
    a.vamps = {{1.0, 7.0, 3, 0.0}, {2.0, 4.0, 1, 0.0}};
    a.end.kind = vh::end_until_stopped;
    a.level_db = -30;
    a.fade_in = 1;
    std::ofstream out(folder / "show.json", std::ios::binary);
    out << vh::show_to_json_text(show);
    std::ofstream lanes(folder / "timeline_view.json", std::ios::binary);
    lanes << "{\n  \"shows\": {\n    \"gestures-show\": {\n      \"open\": {\n        \"cue1\": [\n          \"clip\"\n"
             "        ]\n      }\n    }\n  }\n}\n";
    return out && lanes ? 0 : 1;
}

// Cue 1 "Three layers": media/a.mov filling the output, b.mov at 0.6 opacity and c.mov at
// half size to the right, with the facts read from the files.
int write_flatten_show(const char* folder_text) {
    const std::filesystem::path folder = vh::path_from_utf8(folder_text);
    vh::Show show;
    vh::make_new_show(show);
    show.name = "Flatten under Xvfb";
    vh::Cue cue;
    cue.id = "cue1";
    cue.number = "1";
    cue.name = "Three layers";
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        const std::string file = std::string("media/") + names[i] + ".mov";
        vh::VideoInfo info;
        std::string error;
        if (!vh::probe_video_file(vh::path_to_utf8(folder / file), info, error) || !info.playable) {
            std::fprintf(stderr, "%s cannot be played: %s\n", file.c_str(), error.c_str());
            return 1;
        }
        vh::Video& v = cue.videos.emplace_back();
        v.id = names[i];
        v.file = file;
        v.file_length = info.length;
        v.width = info.width;
        v.height = info.height;
        v.fps = info.frame_rate;
        v.codec = info.codec;
        v.audio_channels = 0;
        v.fit = vh::fit_stretch;
        if (i == 1) v.opacity = 0.6;
        if (i == 2) {
            v.scale = 0.5;
            v.x = 0.25;
        }
    }
    show.ensure_main_list().cues.push_back(cue);
    std::ofstream out(folder / "show.json", std::ios::binary);
    out << vh::show_to_json_text(show);
    return out ? 0 : 1;
}

// The Stage screen's list rows and eyes, then the last screen's card with it selected.
void print_stage_places(vh::test::UiFixture& fx, vh::test::MainWindowRig& rig, vh::MainWindow& window) {
    auto draw = [&] { rig.draw(window); };
    auto print = [](const char* prefix, const vh::ui::ItemPlaces& places) {
        for (const auto& [name, place] : places) {
            std::string shown = name;
            std::replace(shown.begin(), shown.end(), ' ', '_');
            std::printf("stage %s%s %.0f %.0f\n", prefix, shown.c_str(), place.centre().x, place.centre().y);
        }
    };
    vh::ShowController& c = rig.controller();
    const bool had = c.screen_selected;
    const std::string was = c.selected_screen;
    c.select_screen({});
    for (int i = 0; i < 3; ++i) fx.frame(draw);
    print("", window.stage_screen->placed);
    const auto& screens = c.history.show().stage.screens;
    if (!screens.empty()) {
        c.select_screen(screens.back().id);
        for (int i = 0; i < 3; ++i) fx.frame(draw);
        vh::ui::ItemPlaces card;
        for (const auto& [name, place] : window.stage_screen->placed)
            if (name.rfind("screen/", 0) == 0) card[name] = place;
        print("card:", card);
    }
    if (had) c.select_screen(was); else c.select_screen({});
    for (int i = 0; i < 3; ++i) fx.frame(draw);
    // The view's Show menu, open: its entries ("show/Screens", "show/Glow"...).
    const auto show = window.stage_screen->placed.find("view/Show");
    if (show == window.stage_screen->placed.end()) return;
    fx.click(show->second.centre(), draw, false);
    fx.frame(draw);
    vh::ui::ItemPlaces menu;
    for (const auto& [name, place] : window.stage_screen->placed)
        if (name.rfind("show/", 0) == 0) menu[name] = place;
    print("", menu);
    fx.press(vh::test::key_escape, draw, false);
    for (int i = 0; i < 3; ++i) fx.frame(draw);
}

// --- Follow a tracker and the tracking item card: the places the follow run clicks ---

// "follow:ID:NAME", a step with a cue's video selected: the PSN tracker ID called NAME is put in
// the tracker directory as a sender on this computer is heard (source 127.0.0.1), then
//   follow wheel x y n          n notches of the wheel there scroll the inspector to its end
//   follow header x y           then the video card's closed "Follow a tracker" fold
//   follow <place> x y          its places once it is open ("picker")
//   follow pick x y             the tracker's row in the open picker (the first after None)
//   follow-picked wheel x y n   once it is picked: n notches of the wheel there scroll the
//                               inspector to its end, where the section has grown
//   follow-picked <place> x y   then its places ("how"...), and "follow-picked through x y",
//                               the segment "Through a screen"
//   follow-through <place> x y  with that segment chosen
// The clicks and turns are made here as the program takes them; the directory is emptied
// afterwards.
bool print_follow_places(vh::test::UiFixture& fx, vh::test::MainWindowRig& rig, vh::MainWindow& window,
                         const std::string& layer_id, const std::string& step) {
    const std::size_t a = step.find(':'), b = step.find(':', a + 1);
    if (b == std::string::npos) {
        std::fprintf(stderr, "usage: follow:ID:NAME\n");
        return false;
    }
    vh::KnownTracker tracker;
    tracker.ref.kind = vh::TrackerKind::psn;
    tracker.ref.id = std::atoi(step.substr(a + 1, b - a - 1).c_str());
    tracker.ref.source = "127.0.0.1";
    tracker.name = step.substr(b + 1);
    tracker.live = true;
    // Published before every frame: the controller's input service publishes its empty list.
    const auto draw = [&] {
        tracker.last_heard_ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        vh::TrackerDirectory::instance().replace(true, {tracker});
        rig.draw(window);
    };
    const vh::ui::ItemPlaces& placed = window.inspector->placed;
    const auto frames = [&] {
        for (int i = 0; i < 3; ++i) fx.frame(draw);
    };
    const auto print = [&](const char* word) {
        for (const auto& [name, place] : placed)
            if (name.rfind("follow/", 0) == 0)
                std::printf("%s %s %.0f %.0f\n", word, name.c_str() + 7, place.centre().x, place.centre().y);
    };
    const auto video = [&]() -> const vh::Video* {
        vh::ShowController& c = rig.controller();
        for (const vh::Cue& cue : c.history.show().main_list().cues)
            for (const vh::Video& v : cue.videos)
                if (v.id == layer_id) return &v;
        return nullptr;
    };
    // The inspector's places are made again every frame: looked up after each. The wheel is
    // turned over the inspector until the named place stops moving.
    const auto place_of = [&](const char* name, vh::ui::ItemPlace& out) {
        const auto it = placed.find(name);
        if (it == placed.end()) return false;
        out = it->second;
        return true;
    };
    const auto drawn = [&](const char* name, vh::ui::ItemPlace& out) {
        if (place_of(name, out)) return true;
        std::fprintf(stderr, "%s is not drawn\n", name);
        return false;
    };
    ImVec2 turn;
    const auto to_the_end = [&](const char* name, vh::ui::ItemPlace& out) {
        if (!drawn(name, out)) return -1;
        turn = ImVec2(out.min.x, ImGui::GetIO().DisplaySize.y - 60 * vh::ui::ui_scale());
        int notches = 0;
        for (float last = out.min.y; notches < 40; ++notches) {
            fx.wheel(turn, -1, 0, draw, false);
            fx.frame(draw);
            if (!place_of(name, out) || out.min.y == last) break;
            last = out.min.y;
        }
        return notches;
    };
    frames();
    vh::ui::ItemPlace header;
    const int notches = to_the_end("video/follow", header);
    if (notches < 0) return false;
    std::printf("follow wheel %.0f %.0f %d\n", turn.x, turn.y, notches);
    std::printf("follow header %.0f %.0f\n", header.centre().x, header.centre().y);
    fx.click(header.centre(), draw, false);
    frames();
    vh::ui::ItemPlace picker;
    if (!drawn("follow/picker", picker)) return false;
    print("follow");
    fx.click(picker.centre(), draw, false);
    frames();
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    if (!popup || !popup->Active) {
        std::fprintf(stderr, "the tracker picker did not open\n");
        return false;
    }
    // Rows of one line each, "None" first.
    const float line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 pick(popup->DC.CursorStartPos.x + 40, popup->DC.CursorStartPos.y + line + ImGui::GetFontSize() * 0.5f);
    std::printf("follow pick %.0f %.0f\n", pick.x, pick.y);
    fx.click(pick, draw, false);
    frames();
    const vh::Video* v = video();
    if (!v || !(v->follow.tracker == tracker.ref)) {
        std::fprintf(stderr, "the picker's row did not pick the tracker\n");
        return false;
    }
    vh::ui::ItemPlace segments;
    const int picked_notches = to_the_end("follow/how", segments);
    if (picked_notches < 0) return false;
    std::printf("follow-picked wheel %.0f %.0f %d\n", turn.x, turn.y, picked_notches);
    print("follow-picked");
    // Two segments of about the same width: the second's middle is three quarters across.
    const ImVec2 through(segments.min.x + (segments.max.x - segments.min.x) * 0.75f, segments.centre().y);
    std::printf("follow-picked through %.0f %.0f\n", through.x, through.y);
    fx.click(through, draw, false);
    frames();
    v = video();
    if (!v || v->follow.how != vh::follow_how_through_screen) {
        std::fprintf(stderr, "\"Through a screen\" was not chosen (is the video on a stage screen?)\n");
        return false;
    }
    print("follow-through");
    vh::TrackerDirectory::instance().replace(true, {});
    return true;
}

// With SCREEN 4 and a show that holds a Tindrel setup, its tracking service attached as the
// program attaches it: "card row:<name> x y" for each Tindrel fixture's row in the Stage
// screen's lists, then, with the first fitted fixture selected, "card open x y", the card's
// "Open in Tracking". The selection and the service are left as they were.
void print_tracking_card_places(vh::test::UiFixture& fx, vh::test::MainWindowRig& rig, vh::MainWindow& window) {
    vh::ShowController& c = rig.controller();
    if (c.history.show().tindrel.empty() || c.tracking) return;
    c.attach_tracking(&rig.tracking());
    c.update();
    const auto draw = [&] { rig.draw(window); };
    for (int i = 0; i < 3; ++i) fx.frame(draw);
    const vh::ui::ItemPlaces& placed = window.stage_screen->placed;
    const vh::TrackingService::Snapshot snapshot = rig.tracking().snapshot();
    std::string fitted;
    for (const auto& f : snapshot.fixtures) {
        const std::string name = f.name.empty() ? "Fixture " + std::to_string(f.index) : f.name;
        const auto row = placed.find("row:" + name);
        if (row == placed.end()) continue;
        std::string shown = name;
        std::replace(shown.begin(), shown.end(), ' ', '_');
        std::printf("card row:%s %.0f %.0f\n", shown.c_str(), row->second.centre().x, row->second.centre().y);
        if (fitted.empty() && f.calibrated) fitted = "tindrel.fixture:" + std::to_string(f.index);
    }
    if (!fitted.empty()) {
        const bool had = c.stage_item_selected;
        const std::string was = c.selected_stage_item;
        c.select_stage_item(fitted);
        for (int i = 0; i < 3; ++i) fx.frame(draw);
        const auto open = placed.find("tracking/open");
        if (open != placed.end())
            std::printf("card open %.0f %.0f\n", open->second.centre().x, open->second.centre().y);
        c.select_stage_item(had ? was : std::string());
    }
    c.attach_tracking(nullptr);
    for (int i = 0; i < 3; ++i) fx.frame(draw);
}

}  // namespace

// The Media panel's places (see the usage above): its page switch, found by clicking along it;
// "+ Add folder…" before and after `folder` joins the library; the added folder's rows once it
// is chosen and listed; and the cue list's rows, onto which library rows are dragged.
void print_media_places(vh::test::UiFixture& fx, vh::test::MainWindowRig& rig, vh::MainWindow& window,
                        const char* folder) {
    vh::MediaPanel* panel = window.media;
    ImGuiWindow* media = ImGui::FindWindowByName("Media###media");
    if (!panel || !media) return;
    auto draw = [&] { rig.draw(window); };
    auto blanks = [](std::string text) {
        std::replace(text.begin(), text.end(), ' ', '_');
        return text;
    };
    // The switch is the panel's first line: clicked along it until each page comes.
    const float y = media->DC.CursorStartPos.y + (ImGui::GetFrameHeight() + 4 * vh::ui::ui_scale()) * 0.5f;
    for (const auto& [page, label] : {std::pair<int, const char*>{1, "In_this_show"}, {0, "Library"}}) {
        for (float x = media->DC.CursorStartPos.x + 4; x < media->Pos.x + media->Size.x && panel->page != page; x += 6) {
            fx.click(ImVec2(x, y), draw, false);
            if (panel->page == page) std::printf("media page %s %.0f %.0f\n", label, x, y);
        }
    }
    for (int i = 0; i < 3; ++i) fx.frame(draw);
    vh::LibraryView& library = panel->library;
    auto print_place = [&](const char* as, const std::string& name) {
        const auto it = library.places.find(name);
        if (it != library.places.end()) std::printf("library %s %.0f %.0f\n", as, it->second.x, it->second.y);
    };
    print_place("add-folder", "add folder");
    vh::ShowController& c = rig.controller();
    c.add_library_folder(folder);
    library.source = vh::path_to_utf8(vh::resolve_path(c.history.show().library_folders.back(), c.show_folder()));
    for (int i = 0; i < 2000 && (library.listed_folder != library.source || library.listing_pending()); ++i) {
        fx.frame(draw);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < 3; ++i) fx.frame(draw);
    print_place("add-folder-after", "add folder");
    for (const auto& [name, at] : library.places) {
        if (name.rfind("source ", 0) == 0)
            std::printf("library source %s %.0f %.0f\n", blanks(name.substr(7)).c_str(), at.x, at.y);
        if (name.rfind("row ", 0) == 0)
            std::printf("library row %s %.0f %.0f\n", blanks(name.substr(4)).c_str(), at.x, at.y);
    }
    if (window.cue_list) {
        const vh::CueList& list = c.history.show().main_list();
        const auto& rows = window.cue_list->row_places();
        for (std::size_t i = 0; i < rows.size() && i < list.cues.size(); ++i)
            std::printf("cue %s %.0f %.0f\n", blanks(list.cues[i].number).c_str(), (rows[i].min.x + rows[i].max.x) * 0.5f,
                        (rows[i].min.y + rows[i].max.y) * 0.5f);
    }
    // As the probe found it: no library folder, the Library page.
    c.remove_library_folder(c.history.show().library_folders.back());
    for (int i = 0; i < 3; ++i) fx.frame(draw);
}

// The show of a folder in the controller, as vanehost --open reads it; false (and why, on
// stderr) when it does not read.
bool open_show_as_the_program_does(vh::ShowController& c, const char* folder) {
    std::ifstream in(vh::path_from_utf8(folder) / "show.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    vh::OpenShowResult opened = vh::show_from_json_text(text.str());
    if (!opened.ok) {
        std::fprintf(stderr, "cannot read the show: %s\n", opened.error.c_str());
        return false;
    }
    c.history.reset(std::move(opened.show), vh::path_from_utf8(folder), false);
    return true;
}

int write_numbered_show(const char* folder, int count, bool running) {
    vh::Show show;
    vh::make_new_show(show);
    show.name = "Numbered cues";
    vh::CueList& list = show.ensure_main_list();
    for (int k = 1; k <= count; ++k) {
        vh::Cue cue;
        cue.id = "cue" + std::to_string(k);
        cue.number = std::to_string(k);
        if (k != 3) cue.name = "Cue " + std::to_string(k);
        cue.until_stopped = running;
        list.cues.push_back(cue);
    }
    if (running) {
        vh::InputBinding trigger;
        trigger.id = "osc1";
        trigger.kind = vh::input_kind_osc;
        trigger.address = "/trigger";
        show.inputs.bindings.push_back(trigger);
    }
    std::ofstream out(vh::path_from_utf8(folder) / "show.json", std::ios::binary);
    out << vh::show_to_json_text(show);
    return out ? 0 : 1;
}

// See the usage above.
int print_key_order_places(char** argv) {
    const float w = std::strtof(argv[2], nullptr), h = std::strtof(argv[3], nullptr);
    const float scale = vh::ui::clamp_ui_scale(std::strtof(argv[4], nullptr));
    vh::test::UiFixture fx(scale, ImVec2(w, h));
    vh::test::MainWindowRig rig;
    auto window = rig.make_window();
    vh::ShowController& c = rig.controller();
    if (!open_show_as_the_program_does(c, argv[5])) return 1;
    auto draw = [&] { rig.draw(*window); };
    auto frames = [&](int n = 3) {
        for (int i = 0; i < n; ++i) fx.frame(draw);
    };
    frames(6);
    const vh::CueList& list = c.history.show().main_list();
    const auto& rows = window->cue_list->row_places();
    for (std::size_t i = 0; i < rows.size() && i < list.cues.size(); ++i) {
        const float y = (rows[i].min.y + rows[i].max.y) * 0.5f;
        std::printf("cue-gap %s %.0f %.0f\n", list.cues[i].number.c_str(), rows[i].chip_max.x + 10 * scale, y);
        std::printf("cue-name %s %.0f %.0f\n", list.cues[i].number.c_str(), rows[i].card_left + 170 * scale,
                    rows[i].min.y + 20 * scale);
    }
    // The clock's pill ends 14 before the bar's right end; its digits are at its right.
    if (ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar"))
        std::printf("show-clock %.0f %.0f\n", bar->Pos.x + bar->Size.x - 40 * scale, bar->Pos.y + bar->Size.y * 0.5f);
    if (list.cues.size() < 3) return 1;
    c.select_cue(list.cues[2].id);
    frames(4);
    ImGuiWindow* inspector = ImGui::FindWindowByName(window->inspector->window_name());
    if (!inspector) return 1;
    const vh::ui::ItemPlaces& placed = window->inspector->placed;
    const ImVec2 over = inspector->InnerClipRect.GetCenter();
    int notches = 0;
    auto in_view = [](const ImGuiWindow* win, float y0, float y1) {
        return y0 > win->InnerClipRect.Min.y && y1 < win->InnerClipRect.Max.y - 4;
    };
    for (; notches < 60; ++notches) {
        const auto it = placed.find("prewait");
        if (it != placed.end() && in_view(inspector, it->second.min.y, it->second.max.y)) break;
        fx.wheel(over, -1, 0, draw, false);
        fx.frame(draw);
    }
    frames();
    if (!placed.count("prewait")) {
        std::fprintf(stderr, "the Pre-wait field is not drawn\n");
        return 1;
    }
    std::printf("inspector-wheel-prewait %.0f %.0f %d\n", over.x, over.y, notches);
    const vh::ui::ItemPlace& prewait = placed.at("prewait");
    std::printf("inspector-prewait %.0f %.0f\n", prewait.max.x - 6 * scale, prewait.centre().y);

    // The Setup group's tab, its Inputs page, and the first trigger's address brought into view.
    window->dock().make_active("MainDockSpace");
    window->dock().select_tab("setup");
    frames();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int b = 0; b < g.TabBars.GetMapSize(); ++b)
        if (ImGuiTabBar* tabs = g.TabBars.TryGetMapData(b))
            for (const ImGuiTabItem& tab : tabs->Tabs)
                if (std::string_view(tabs->GetTabName(&tab)).rfind("Setup", 0) == 0)
                    std::printf("tab Setup %.0f %.0f\n",
                                tabs->BarRect.Min.x + tab.Offset + tab.Width * 0.5f - tabs->ScrollingAnim,
                                tabs->BarRect.GetCenter().y);
    int inputs_page = -1;
    for (std::size_t i = 0; i < window->setup->pages.size(); ++i)
        if (window->setup->pages[i].get() == static_cast<vh::Panel*>(window->inputs)) inputs_page = static_cast<int>(i);
    ImGuiWindow* setup = ImGui::FindWindowByName(window->setup->window_name());
    if (!setup || inputs_page < 0) return 1;
    if (window->setup->selected == inputs_page) {
        // Shown first: another page, so that the click on its entry is seen to choose it.
        window->setup->selected = inputs_page == 0 ? 1 : 0;
        frames();
    }
    const float x = setup->Pos.x + 30 * scale;
    for (float y = setup->Pos.y + 4; y < setup->Pos.y + setup->Size.y && window->setup->selected != inputs_page;
         y += 6) {
        fx.click(ImVec2(x, y), draw, false);
        if (window->setup->selected == inputs_page) std::printf("page Inputs %.0f %.0f\n", x, y);
    }
    if (window->setup->selected != inputs_page) {
        std::fprintf(stderr, "no entry of the page list shows Inputs\n");
        return 1;
    }
    frames();
    // The page is a window of its own inside the group: the wheel over the group's right part.
    const ImVec2 wheel_at(setup->Pos.x + setup->Size.x * 0.6f, setup->Pos.y + setup->Size.y * 0.5f);
    notches = 0;
    for (; notches < 120; ++notches) {
        const auto it = window->inputs->places.find("trigger 1");
        if (it != window->inputs->places.end() && it->second.y > setup->Pos.y + 30 * scale &&
            it->second.y < setup->Pos.y + setup->Size.y - 30 * scale)
            break;
        fx.wheel(wheel_at, -1, 0, draw, false);
        fx.frame(draw);
    }
    frames();
    const auto address = window->inputs->places.find("trigger 1");
    if (address == window->inputs->places.end()) {
        std::fprintf(stderr, "the trigger's address is not drawn\n");
        return 1;
    }
    std::printf("inputs-wheel %.0f %.0f %d\n", wheel_at.x, wheel_at.y, notches);
    std::printf("inputs-address %.0f %.0f\n", address->second.x, address->second.y);
    return 0;
}

// See the usage above.
int print_first_steps(int argc, char** argv) {
    const float w = std::strtof(argv[2], nullptr), h = std::strtof(argv[3], nullptr);
    const float scale = vh::ui::clamp_ui_scale(std::strtof(argv[4], nullptr));
    const std::string files = argv[5];
    vh::test::UiFixture fx(scale, ImVec2(w, h));
    vh::test::MainWindowRig rig;
    auto window = rig.make_window();
    vh::update::Updater updater;
    window->updates_window.updater = &updater;
    vh::ShowController& c = rig.controller();
    c.dialogs->open = [](const vh::PickerRequest& r) -> std::unique_ptr<vh::FileDialog> {
        return std::make_unique<vh::InterfacePicker>(r);
    };
    if (argc > 6) {
        if (!open_show_as_the_program_does(c, argv[6])) return 1;
    }
    auto draw = [&] { rig.draw(*window); };
    auto frames = [&](int n = 3) {
        for (int i = 0; i < n; ++i) fx.frame(draw);
    };
    auto centre = [](float x0, float y0, float x1, float y1) { return ImVec2((x0 + x1) * 0.5f, (y0 + y1) * 0.5f); };
    frames(6);

    for (const char* title : {"File", "Edit", "Cue", "View", "Output", "Help"}) {
        const ImVec2 t = window->item_rects[title].GetCenter();
        std::printf("menu %s %.0f %.0f\n", title, t.x, t.y);
        fx.click(t, draw, false);
        fx.frame(draw);
        ImGuiWindow* menu = nullptr;
        for (ImGuiWindow* each : GImGui->Windows)
            if (each->Active && (each->Flags & ImGuiWindowFlags_Popup) && std::string(each->Name).rfind("##Menu_", 0) == 0)
                menu = each;
        if (!menu || window->open_menu != title) {
            std::fprintf(stderr, "the %s menu did not open\n", title);
            return 1;
        }
        std::printf("menu-inside %s %.0f %.0f\n", title, menu->Pos.x + menu->Size.x * 0.5f, menu->Pos.y + menu->Size.y * 0.5f);
        if (std::string(title) == "Output") {
            const ImVec2 add = window->item_rects["Add Output"].GetCenter();
            std::printf("menu Add-Output %.0f %.0f\n", add.x, add.y);
        }
        fx.click(ImVec2(w - 5, h * 0.5f), draw, false);
        frames(2);
    }

    for (const auto& [id, rect] : window->transport->key_rects) {
        const std::string name = id.rfind("##", 0) == 0 ? id.substr(2) : id;
        std::printf("keyrect %s %.0f %.0f %.0f %.0f\n", name.c_str(), rect.first.x, rect.first.y, rect.second.x,
                    rect.second.y);
    }
    if (ImGuiWindow* t = ImGui::FindWindowByName(window->transport->window_name()))
        std::printf("transport-clip %.0f %.0f %.0f %.0f\n", t->InnerClipRect.Min.x, t->InnerClipRect.Min.y,
                    t->InnerClipRect.Max.x, t->InnerClipRect.Max.y);

    if (window->cue_list) {
        const vh::CueList& list = c.history.show().main_list();
        const auto& rows = window->cue_list->row_places();
        for (std::size_t i = 0; i < rows.size() && i < list.cues.size(); ++i) {
            const float y = (rows[i].min.y + rows[i].max.y) * 0.5f;
            const float gap = rows[i].chip_max.x + 10 * scale;
            std::printf("cue-gap %s %.0f %.0f\n", list.cues[i].number.c_str(), gap, y);
            // The name starts 148 into the card.
            std::printf("cue-name %s %.0f %.0f\n", list.cues[i].number.c_str(), rows[i].card_left + 170 * scale,
                        rows[i].min.y + 20 * scale);
        }
    }

    if (argc > 6) {
        // Cue 3 selected (as a double click on its name leaves it), its "Number and name" opened
        // and its name field brought into view in the inspector, each as an operator does it.
        const vh::CueList& list = c.history.show().main_list();
        ImGuiWindow* inspector = ImGui::FindWindowByName(window->inspector->window_name());
        if (list.cues.size() < 3 || !inspector) return 0;
        c.select_cue(list.cues[2].id);
        frames(4);
        const vh::ui::ItemPlaces& placed = window->inspector->placed;
        const ImRect clip = inspector->InnerClipRect;
        const ImVec2 over = clip.GetCenter();
        const float header = ImGui::GetFrameHeight() + 18 * scale;
        // The wheel over the inspector until `fits` holds, printed as "NAME x y notches".
        auto wheel_until = [&](const char* name, const std::function<bool()>& fits) {
            int notches = 0;
            for (; notches < 60 && !fits(); ++notches) {
                fx.wheel(over, -1, 0, draw, false);
                fx.frame(draw);
            }
            frames();
            std::printf("%s %.0f %.0f %d\n", name, over.x, over.y, notches);
        };
        // The fold header below the Layers section (the last of it is "+ Sound…").
        wheel_until("inspector-wheel", [&] {
            const auto it = placed.find("+sound");
            return it != placed.end() && it->second.max.y + 2 * header < clip.Max.y;
        });
        if (!placed.count("+sound")) {
            std::fprintf(stderr, "+ Sound... is not drawn\n");
            return 1;
        }
        const float from = placed.at("+sound").max.y + 1, x = clip.Min.x + 60 * scale;
        bool found = false;
        for (float at = from; at < from + 3 * header && !found; at += 2) {
            fx.click(ImVec2(x, at), draw, false);
            fx.frame(draw);
            if (placed.count("name")) {
                found = true;
                std::printf("inspector-naming %.0f %.0f\n", x, at + header * 0.25f);
            }
        }
        if (!found) {
            std::fprintf(stderr, "no \"Number and name\" header below + Sound\n");
            return 1;
        }
        wheel_until("inspector-wheel-name", [&] {
            const auto it = placed.find("name");
            return it != placed.end() && it->second.max.y < clip.Max.y - 4 && it->second.min.y > clip.Min.y;
        });
        const vh::ui::ItemPlace& name = placed.at("name");
        std::printf("inspector-name-end %.0f %.0f\n", name.max.x - 8 * scale, name.centre().y);
        return 0;  // the pickers are for a new show
    }

    // A picker as the interface draws it, once FILES is typed into its path field.
    auto picker_places = [&](const char* word, bool all_files) -> bool {
        vh::InterfacePicker* picker = nullptr;
        for (auto& slot : c.dialogs->slots)
            if (auto* p = dynamic_cast<vh::InterfacePicker*>(slot.get())) picker = p;
        if (!picker) {
            std::fprintf(stderr, "no %s picker opened\n", word);
            return false;
        }
        frames();
        picker->type_path(files);
        frames();
        auto print = [&](const std::string& name) {
            const auto it = picker->places.find(name);
            if (it == picker->places.end()) return ImVec2(-1, -1);
            const ImVec2 at = centre(it->second.x0, it->second.y0, it->second.x1, it->second.y1);
            std::printf("%s %s %.0f %.0f\n", word, name.c_str(), at.x, at.y);
            return at;
        };
        print("path");
        const ImVec2 filter = print("filter");
        if (all_files && filter.x >= 0) {
            fx.click(filter, draw, false);
            frames();
            const ImVec2 all = print("filter:1");
            fx.click(all, draw, false);
            frames();
        }
        for (const auto& [name, place] : picker->places)
            if (name.rfind("row:", 0) == 0) print(name);
        print("open");
        for (auto& slot : c.dialogs->slots) slot.reset();
        frames();
        return true;
    };

    window->screen = 4;
    frames();
    const auto mesh = window->stage_screen->placed.find("+ Mesh...");
    if (mesh == window->stage_screen->placed.end()) {
        std::fprintf(stderr, "+ Mesh... is not drawn\n");
        return 1;
    }
    std::printf("mesh-button %.0f %.0f\n", mesh->second.centre().x, mesh->second.centre().y);
    c.choose_mesh_file({});
    if (!picker_places("picker-mesh", false)) return 1;

    window->screen = 0;
    frames();
    if (c.history.show().main_list().cues.empty()) c.add_cue();  // as Ctrl+N in a new show
    frames(6);
    // "+ Video…" may lie below the inspector's bottom: the wheel over the inspector brings it
    // up, printed as "inspector-wheel x y notches".
    if (ImGuiWindow* inspector = ImGui::FindWindowByName(window->inspector->window_name())) {
        const ImVec2 at(inspector->InnerClipRect.GetCenter());
        int notches = 0;
        for (; notches < 60; ++notches) {
            const auto it = window->inspector->placed.find("+video");
            if (it != window->inspector->placed.end() && it->second.max.y < inspector->InnerClipRect.Max.y - 4 &&
                it->second.min.y > inspector->InnerClipRect.Min.y)
                break;
            fx.wheel(at, -1, 0, draw, false);
            fx.frame(draw);
        }
        frames();
        std::printf("inspector-wheel %.0f %.0f %d\n", at.x, at.y, notches);
    }
    for (const auto& [field, kind] : {std::pair<const char*, const char*>{"+video", "picker-video"}, {"+sound", "picker-sound"}}) {
        const auto it = window->inspector->placed.find(field);
        if (it == window->inspector->placed.end()) {
            std::fprintf(stderr, "%s is not drawn\n", field);
            return 1;
        }
        std::printf("field %s %.0f %.0f\n", field, it->second.centre().x, it->second.centre().y);
        const std::string cue = *c.selection.begin();
        if (std::string(field) == "+video")
            c.choose_video_to_add(cue);
        else
            c.choose_sound_to_add(cue);
        if (!picker_places(kind, true)) return 1;
    }
    return 0;
}

// See the usage above.
int print_cell_places(char** argv) {
    const float w = std::strtof(argv[2], nullptr), h = std::strtof(argv[3], nullptr);
    const float scale = vh::ui::clamp_ui_scale(std::strtof(argv[4], nullptr));
    vh::test::UiFixture fx(scale, ImVec2(w, h));
    vh::test::MainWindowRig rig;
    auto window = rig.make_window();
    vh::update::Updater updater;
    window->updates_window.updater = &updater;
    vh::ShowController& c = rig.controller();
    if (!open_show_as_the_program_does(c, argv[5])) return 1;
    auto draw = [&] { rig.draw(*window); };
    auto frames = [&](int n = 3) {
        for (int i = 0; i < n; ++i) fx.frame(draw);
    };
    frames(6);

    ImGuiWindow* list_window = window->cue_list ? ImGui::FindWindowByName(window->cue_list->window_name()) : nullptr;
    if (!list_window) {
        std::fprintf(stderr, "no cue list\n");
        return 1;
    }
    const auto& rows = window->cue_list->row_places();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const vh::CueListPanel::RowPlace& row = rows[i];
        if (!list_window->InnerClipRect.Contains(ImRect(row.min, row.max))) continue;
        const vh::CueListColumns cols = vh::CueListColumns::make(row.max.x - row.card_left, scale);
        for (int column = 0; column < 6; ++column) {
            if ((column == 2 && !cols.prewait_shown) || (column >= 4 && !cols.wide)) continue;
            ImVec2 at;
            if (column == 1) {
                at = ImVec2(row.card_left + 170 * scale, row.min.y + 20 * scale);
            } else {
                const auto span = cols.cell_span(column);
                // The number is in the middle of the card's height; a value cell's box, 20 high,
                // is 21 below its top on a row of one line.
                at = ImVec2(row.card_left + (span.first + span.second) * 0.5f,
                            column == 0 ? (row.min.y + row.max.y) * 0.5f : row.min.y + 31 * scale);
            }
            std::printf("cue-cell %zu %d %.0f %.0f\n", i + 1, column, at.x, at.y);
        }
    }

    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int b = 0; b < g.TabBars.GetMapSize(); ++b)
        if (ImGuiTabBar* bar = g.TabBars.TryGetMapData(b))
            for (const ImGuiTabItem& tab : bar->Tabs)
                if (std::string_view(bar->GetTabName(&tab)).rfind("Setup", 0) == 0)
                    std::printf("tab Setup %.0f %.0f\n", bar->BarRect.Min.x + tab.Offset + tab.Width * 0.5f - bar->ScrollingAnim,
                                bar->BarRect.GetCenter().y);
    window->dock().make_active("MainDockSpace");
    window->dock().select_tab("setup");
    frames();
    const auto& pages = window->setup->pages;
    if (pages.empty() || pages[static_cast<std::size_t>(window->setup->selected)].get() != static_cast<vh::Panel*>(window->inputs)) {
        std::fprintf(stderr, "the Setup group does not show its Inputs page\n");
        return 1;
    }
    const auto& placed = window->inputs->places;
    ImGuiWindow* setup = ImGui::FindWindowByName("Setup###setup");
    if (!placed.count("osc port") || !placed.count("strings port") || !setup) {
        std::fprintf(stderr, "the Inputs page's port fields are not drawn\n");
        return 1;
    }
    // The OSC port as the page opens; then the wheel over the page until the Strings port is in
    // view: "inputs wheel x y notches", and the Strings port with a point beside it on no item.
    const ImRect clip = setup->InnerClipRect;
    const ImVec2 osc = placed.at("osc port");
    if (!clip.Contains(osc)) {
        std::fprintf(stderr, "the OSC port is not in view\n");
        return 1;
    }
    std::printf("inputs osc-port %.0f %.0f\n", osc.x, osc.y);
    const ImVec2 over(clip.GetCenter());
    int notches = 0;
    for (; notches < 20 && !clip.Contains(placed.at("strings port")); ++notches) {
        fx.wheel(over, -1, 0, draw, false);
        frames(2);
    }
    const ImVec2 strings = placed.at("strings port");
    if (!clip.Contains(strings)) {
        std::fprintf(stderr, "the Strings port never came into view\n");
        return 1;
    }
    std::printf("inputs wheel %.0f %.0f %d\n", over.x, over.y, notches);
    std::printf("inputs strings-port %.0f %.0f\n", strings.x, strings.y);
    std::printf("inputs strings-away %.0f %.0f\n", setup->Pos.x + setup->Size.x - 40 * scale, strings.y);
    return 0;
}

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "write-numbered-show")
        return write_numbered_show(argv[2], std::atoi(argv[3]), argc == 5 && std::string(argv[4]) == "running");
    if (argc == 6 && std::string(argv[1]) == "key-order") return print_key_order_places(argv);
    if (argc >= 6 && std::string(argv[1]) == "first-steps") return print_first_steps(argc, argv);
    if (argc == 6 && std::string(argv[1]) == "cell-places") return print_cell_places(argv);
    if (argc == 3 && std::string(argv[1]) == "write-gestures-show") return write_gestures_show(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "write-flatten-show") return write_flatten_show(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "write-show") return write_show(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "write-cards-show") return write_cards_show(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "write-timeline-show") return write_cards_show(argv[2], false);
    if (argc == 3 && std::string(argv[1]) == "write-console-show") return write_console_show(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "write-empty-show") return write_empty_show(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "write-library-show") return write_library_show(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "write-lucimesh-rig-show") return write_lucimesh_rig_show(argv[2]);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT SCALE [LAYOUT_FILE] [SCREEN]\n", argv[0]);
        return 2;
    }
    const float w = std::strtof(argv[1], nullptr), h = std::strtof(argv[2], nullptr);
    const float scale = vh::ui::clamp_ui_scale(std::strtof(argv[3], nullptr));
    vh::test::UiFixture fx(scale, ImVec2(w, h));
    vh::test::MainWindowRig rig;
    auto window = rig.make_window();
    // As in the program: the Help menu holds the updates window's item.
    vh::update::Updater updater;
    window->updates_window.updater = &updater;
    if (argc > 4 && *argv[4]) vh::load_layout_file(argv[4]);
    if (argc > 5) window->screen = std::atoi(argv[5]);
    // The show costed as the program costs it once its media checks know the files' sizes.
    const auto cost_with_file_sizes = [&rig] {
        vh::ShowController& costed = rig.controller();
        for (const vh::Cue& cue : costed.history.show().main_list().cues) {
            std::error_code size_error;
            for (const vh::Video& v : cue.videos) {
                const auto size = std::filesystem::file_size(costed.history.path() / vh::path_from_utf8(v.file), size_error);
                if (!size_error) costed.media_sizes[v.id] = size;
            }
            for (const vh::Sound& snd : cue.sounds) {
                const auto size = std::filesystem::file_size(costed.history.path() / vh::path_from_utf8(snd.file), size_error);
                if (!size_error) costed.media_sizes[snd.id] = size;
            }
        }
        ++costed.media_generation;
        costed.update_costing();
        costed.finish_costing();
    };
    if (argc > 7) {
        // The show as vanehost opened it, with one cue selected.
        vh::ShowController& c = rig.controller();
        if (!open_show_as_the_program_does(c, argv[6])) return 1;
        // Open lanes kept beside the show stand for the settings folder's file, as the program reads it.
        std::error_code ec;
        std::filesystem::copy_file(vh::path_from_utf8(argv[6]) / "timeline_view.json", rig.folder / "timeline_view.json",
                                   std::filesystem::copy_options::overwrite_existing, ec);
        for (const vh::Cue& cue : c.history.show().main_list().cues)
            if (cue.number == argv[7]) {
                c.select_cue(cue.id);
                if (argc > 8 && *argv[8]) c.select_layer(cue.id, argv[8], false);
            }
        // Costed before any wheel step, so the inspector scrolls over its cost block as the program's does.
        cost_with_file_sizes();
    }
    for (int i = 0; i < 5; ++i) fx.frame([&] { rig.draw(*window); });
    std::vector<std::string> fold_lines;
    if (argc > 9) {
        vh::ShowController& c = rig.controller();
        float last_header = -1;
        for (int k = 9; k < argc; ++k) {
            const std::string step = argv[k];
            if (step.rfind("library:", 0) == 0) continue;  // printed with the Media panel's places
            if (step == "playing") {
                for (const vh::Cue& each : c.history.show().main_list().cues)
                    if (c.selection.count(each.id)) {
                        const vh::Cue* cue = &each;
                        for (const vh::Video& v : cue->videos) {
                            vh::VideoLayerStatus st;
                            st.cue_id = cue->id;
                            st.layer_id = v.id;
                            st.state = 2;
                            st.layer_time = 1;
                            st.length = v.file_length;
                            st.opacity = 1;
                            // Late frames add a line under the pill; a card that has none is one line
                            // higher, so headers below it are clicked near their top (see below).
                            st.frames_late = 1;
                            c.status.video_layers.push_back(st);
                        }
                        for (const vh::Sound& snd : cue->sounds) {
                            vh::VoiceStatus st;
                            st.cue_id = cue->id;
                            st.layer_id = snd.id;
                            st.state = 3;
                            st.position = 1;
                            st.length = snd.file_length;
                            st.vamp.has_vamps = !snd.vamps.empty();
                            st.vamp.vamp_count = static_cast<std::int32_t>(snd.vamps.size());
                            st.vamp.passes = 1;
                            c.status.sound_layers.push_back(st);
                        }
                    }
                for (int i = 0; i < 3; ++i) fx.frame([&] { rig.draw(*window); });
                continue;
            }
            if (step == "measured-drive") {
                // The rig waited for the probe's start-up measurement: no profile of the probe's
                // replaces the one set here.
                c.drive_request = [](const std::filesystem::path&, const std::vector<std::filesystem::path>&, bool) {};
                c.update_costing();
                c.this_machine.drive_bytes_per_s = 500e6;
                c.this_machine.drive_path = vh::path_to_utf8(c.drive_to_measure());
                c.costing_key.clear();  // costed again with it
                c.update_costing();
                c.finish_costing();
                for (int i = 0; i < 3; ++i) fx.frame([&] { rig.draw(*window); });
                continue;
            }
            // wheel:N: N notches of the mouse wheel down over the inspector, printed as
            // "wheel X Y" (the places printed afterwards are where they lie then).
            if (step.rfind("wheel:", 0) == 0) {
                const auto go = window->inspector->placed.find("go_cue");
                if (go == window->inspector->placed.end()) {
                    std::fprintf(stderr, "the inspector is not drawn\n");
                    return 1;
                }
                const ImVec2 at(go->second.min.x + 20 * scale, h - 60 * scale);
                std::printf("wheel %.0f %.0f\n", at.x, at.y);
                for (int n = std::atoi(step.c_str() + 6); n > 0; --n) {
                    fx.wheel(at, -1, 0, [&] { rig.draw(*window); }, false);
                    fx.frame([&] { rig.draw(*window); });
                }
                continue;
            }
            if (step.rfind("follow:", 0) == 0) {
                if (!print_follow_places(fx, rig, *window, argv[8], step)) return 1;
                continue;
            }
            // fold:FROM:PLACE
            const std::size_t a = step.find(':'), b = step.rfind(':');
            if (step.rfind("fold:", 0) != 0 || a == b) {
                std::fprintf(stderr, "unknown step %s\n", step.c_str());
                return 2;
            }
            const std::string from = step.substr(a + 1, b - a - 1), want = step.substr(b + 1);
            const auto& placed = window->inspector->placed;
            const float header = ImGui::GetFrameHeight() + 18 * scale;
            float x = 0, y = 0;
            if (from == "-") {
                if (last_header < 0) {
                    std::fprintf(stderr, "no fold header found before %s\n", step.c_str());
                    return 1;
                }
                x = std::atof(fold_lines.back().substr(fold_lines.back().find(' ', 5) + 1).c_str());
                y = last_header + header + 1;
            } else {
                auto it = placed.find(from);
                if (it == placed.end()) {
                    std::fprintf(stderr, "%s is not drawn\n", from.c_str());
                    return 1;
                }
                x = it->second.min.x + 20 * scale;
                y = it->second.max.y + 1;
            }
            const bool had = placed.count(want) != 0;
            bool found = false;
            for (float at = y; at < y + 4 * header && !found; at += 2) {
                fx.click(ImVec2(x, at), [&] { rig.draw(*window); }, false);
                fx.frame([&] { rig.draw(*window); });
                if ((placed.count(want) != 0) != had) {
                    found = true;
                    last_header = at;
                    char line[160];
                    std::snprintf(line, sizeof line, "fold %s %.0f %.0f", want.c_str(), x, at + header * 0.25f);
                    fold_lines.push_back(line);
                }
            }
            if (!found) {
                std::fprintf(stderr, "no fold header below %s turns %s %s\n", from.c_str(), want.c_str(),
                             had ? "off" : "on");
                return 1;
            }
        }
        fx.move(ImVec2(w - 5, h - 5));
        for (int i = 0; i < 3; ++i) fx.frame([&] { rig.draw(*window); });
    }

    for (int i = 0; i < 5; ++i) {
        const ImVec2 c = window->tab_rects[i].GetCenter();
        std::printf("tab %s %.0f %.0f\n", vh::interface_screens[i].tab, c.x, c.y);
    }
    if (window->screen == 2) print_lucimesh_places(fx, rig, *window);
    if (window->screen == 1 && window->tracking_panel) print_tracking_places(fx, rig, *window);
    if (window->screen == 4 && window->stage_screen) print_stage_places(fx, rig, *window);
    if (window->screen == 4 && window->stage_screen) print_tracking_card_places(fx, rig, *window);
    // On the Console screen: the virtual console's send switch.
    if (window->screen == 3 && window->virtual_console) {
        std::printf("check Send-from-the-virtual-console %.0f %.0f\n", window->virtual_console->send_switch_centre.x,
                    window->virtual_console->send_switch_centre.y);
        for (const auto& [channel, at] : window->virtual_console->fader_centres)
            std::printf("fader %d %.0f %.0f\n", channel, at.x, at.y);
    }
    // The menus as drawn: a title, then its item once the menu is open.
    auto centre = [&](const char* name) { return window->item_rects[name].GetCenter(); };
    auto draw = [&] { rig.draw(*window); };
    for (const auto& [title, item] : {std::pair<const char*, const char*>{"File", "Quit"}, {"Help", "About"}}) {
        const ImVec2 t = centre(title);
        std::printf("menu %s %.0f %.0f\n", title, t.x, t.y);
        fx.click(t, draw, false);
        fx.frame(draw);
        const ImVec2 i = centre(item);
        std::printf("menu %s %.0f %.0f\n", item, i.x, i.y);
        if (std::string(title) == "File") {
            const ImVec2 save = centre("Save");
            std::printf("menu Save %.0f %.0f\n", save.x, save.y);
        }
        if (std::string(title) == "Help") {
            const ImVec2 u = centre("Check for Updates");
            std::printf("menu Check-for-Updates %.0f %.0f\n", u.x, u.y);
        }
        fx.click(ImVec2(w - 5, h * 0.5f), draw, false);  // closes the menu
    }

    // The Log's Clear and Copy buttons, with the Status group's tab chosen.
    if (window->screen == 0) {
        window->dock().make_active("MainDockSpace");
        window->dock().select_tab("status");
        for (int i = 0; i < 3; ++i) fx.frame(draw);
        std::printf("button Clear %.0f %.0f\n", window->log->clear_x, window->log->clear_y);
        std::printf("button Copy %.0f %.0f\n", window->log->copy_x, window->log->copy_y);
        window->dock().select_tab("timeline");
        for (int i = 0; i < 3; ++i) fx.frame(draw);
        // The Timeline's tab in its dock leaf, its view switch, then its Edit view's buttons and the
        // selected cue's bars.
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (int n = 0; n < g.TabBars.GetMapSize(); ++n)
            if (ImGuiTabBar* bar = g.TabBars.TryGetMapData(n))
                for (const ImGuiTabItem& tab : bar->Tabs)
                    if (std::string(bar->GetTabName(&tab)).rfind("Timeline", 0) == 0)
                        std::printf("timeline tab %.0f %.0f\n", bar->BarRect.Min.x + tab.Offset + tab.Width / 2,
                                    bar->BarRect.GetCenter().y);
        vh::TimelinePanel& timeline = *window->timeline;
        for (const char* name : {"Show", "Edit"})
            if (timeline.placed.count(name))
                std::printf("timeline %s %.0f %.0f\n", name, timeline.placed[name].x, timeline.placed[name].y);
        const int view = timeline.edit_view;
        timeline.edit_view = 1;
        timeline.placed.clear();
        for (int i = 0; i < 3; ++i) fx.frame(draw);
        for (const auto& [name, at] : timeline.placed)
            if (name != "Show" && name != "Edit") {
                std::string shown = name;
                std::replace(shown.begin(), shown.end(), ' ', '_');
                std::printf("timeline %s %.0f %.0f\n", shown.c_str(), at.x, at.y);
            }
        timeline.edit_view = view;

        // The Setup group's tab, its Taviks page in the page list, and that page's "Look for
        // Taviks" switch: tab Setup x y, page Taviks x y, check Look-for-Taviks x y.
        for (int b = 0; b < g.TabBars.GetMapSize(); ++b) {
            ImGuiTabBar* bar = g.TabBars.TryGetMapData(b);
            if (!bar) continue;
            for (const ImGuiTabItem& tab : bar->Tabs)
                if (std::string_view(bar->GetTabName(&tab)).rfind("Setup", 0) == 0)
                    std::printf("tab Setup %.0f %.0f\n", bar->BarRect.Min.x + tab.Offset + tab.Width * 0.5f - bar->ScrollingAnim,
                                bar->BarRect.GetCenter().y);
        }
        // The Media panel's tab and, once it is shown, its window: tab Media x y, window Media x y w h.
        for (int b = 0; b < g.TabBars.GetMapSize(); ++b)
            if (ImGuiTabBar* bar = g.TabBars.TryGetMapData(b))
                for (const ImGuiTabItem& tab : bar->Tabs)
                    if (std::string_view(bar->GetTabName(&tab)).rfind("Media", 0) == 0)
                        std::printf("tab Media %.0f %.0f\n", bar->BarRect.Min.x + tab.Offset + tab.Width * 0.5f - bar->ScrollingAnim,
                                    bar->BarRect.GetCenter().y);
        window->dock().select_tab("media");
        for (int i = 0; i < 3; ++i) fx.frame(draw);
        if (ImGuiWindow* media = ImGui::FindWindowByName("Media###media"))
            std::printf("window Media %.0f %.0f %.0f %.0f\n", media->Pos.x, media->Pos.y, media->Size.x, media->Size.y);
        for (int k = 9; k < argc; ++k)
            if (std::string_view(argv[k]).rfind("library:", 0) == 0) print_media_places(fx, rig, *window, argv[k] + 8);
        window->dock().make_active("MainDockSpace");
        window->dock().select_tab("setup");
        for (int i = 0; i < 3; ++i) fx.frame(draw);
        int taviks_page = -1;
        for (std::size_t i = 0; i < window->setup->pages.size(); ++i)
            if (window->setup->pages[i].get() == static_cast<vh::Panel*>(window->taviks)) taviks_page = static_cast<int>(i);
        const int first_page = window->setup->selected;
        if (ImGuiWindow* setup = ImGui::FindWindowByName("Setup###setup")) {
            const float x = setup->Pos.x + 30 * scale;
            for (float y = setup->Pos.y + 4; y < setup->Pos.y + setup->Size.y && window->setup->selected != taviks_page; y += 6) {
                fx.click(ImVec2(x, y), draw, false);
                if (window->setup->selected == taviks_page) std::printf("page Taviks %.0f %.0f\n", x, y);
            }
        }
        for (int i = 0; i < 3; ++i) fx.frame(draw);
        std::printf("check Look-for-Taviks %.0f %.0f\n", window->taviks->switch_centre.x, window->taviks->switch_centre.y);
        // The Setup group's Fixtures page and its controls with a library fixture chosen (the
        // search typed as "spot"): page Fixtures x y, fixtures <place> x y.
        {
            int fixtures_page = -1;
            for (std::size_t i = 0; i < window->setup->pages.size(); ++i)
                if (window->setup->pages[i].get() == static_cast<vh::Panel*>(window->tindrel_fixtures))
                    fixtures_page = static_cast<int>(i);
            if (ImGuiWindow* setup = ImGui::FindWindowByName("Setup###setup")) {
                const float x = setup->Pos.x + 30 * scale;
                for (float y = setup->Pos.y + 4; y < setup->Pos.y + setup->Size.y && window->setup->selected != fixtures_page;
                     y += 6) {
                    fx.click(ImVec2(x, y), draw, false);
                    if (window->setup->selected == fixtures_page) std::printf("page Fixtures %.0f %.0f\n", x, y);
                }
            }
            vh::TindrelFixturesPanel& fixtures = *window->tindrel_fixtures;
            std::string error;
            rig.controller().fixture_library().save_user(
                R"({"fixtures": [{"name": "Spot [User]", "modes": [{"name": "Mode 1", "channel_span": 4, "functions": [)"
                R"({"attribute": "Pan", "channel": 1}, {"attribute": "Tilt", "channel": 3}]}]}]})",
                error);
            std::snprintf(fixtures.search_text, sizeof fixtures.search_text, "spot");
            fixtures.chosen_fixture = "Spot [User]";
            std::snprintf(fixtures.name_text, sizeof fixtures.name_text, "Spot [User] 1");
            for (int i = 0; i < 3; ++i) fx.frame(draw);
            for (const auto& [name, at] : fixtures.places) {
                std::string shown = name;
                std::replace(shown.begin(), shown.end(), ' ', '_');
                std::printf("fixtures %s %.0f %.0f\n", shown.c_str(), at.x, at.y);
            }
            fixtures.search_text[0] = '\0';
            fixtures.chosen_fixture.clear();
            fixtures.name_text[0] = '\0';
        }
        window->setup->selected = first_page;
        window->dock().select_tab("timeline");
        for (int i = 0; i < 3; ++i) fx.frame(draw);
    }

    // The Status group's tab, its Machine page in the page list, and the Machine panel's buttons:
    // tab Status x y, page Machine x y, machine <label> x y (blanks as "_").
    if (window->screen == 0 && window->status && window->machine) {
        // Costed as the program costs once its media checks know the files' sizes, and this
        // computer with the one GPU and one display it lists under Xvfb on lavapipe, so the
        // Machine panel and the inspector's cost block have their lines.
        vh::ShowController& costed = rig.controller();
        cost_with_file_sizes();
        if (costed.this_machine.gpus.empty()) costed.this_machine.gpus.push_back({"llvmpipe", "Mesa", "software (CPU)", 0, true});
        if (costed.this_machine.displays.empty()) costed.this_machine.displays.push_back({"Xvfb", 0, 0, 0});
        window->dock().make_active("MainDockSpace");
        window->dock().select_tab("status");
        for (int i = 0; i < 3; ++i) fx.frame(draw);
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (int n = 0; n < g.TabBars.GetMapSize(); ++n)
            if (ImGuiTabBar* bar = g.TabBars.TryGetMapData(n))
                for (const ImGuiTabItem& tab : bar->Tabs)
                    if (std::string_view(bar->GetTabName(&tab)).rfind("Status", 0) == 0)
                        std::printf("tab Status %.0f %.0f\n", bar->BarRect.Min.x + tab.Offset + tab.Width * 0.5f - bar->ScrollingAnim,
                                    bar->BarRect.GetCenter().y);
        int machine_page = -1;
        for (std::size_t i = 0; i < window->status->pages.size(); ++i)
            if (window->status->pages[i].get() == static_cast<vh::Panel*>(window->machine)) machine_page = static_cast<int>(i);
        const int first_status_page = window->status->selected;
        if (ImGuiWindow* status = ImGui::FindWindowByName(window->status->window_name())) {
            const float x = status->Pos.x + 30 * scale;
            for (float y = status->Pos.y + 4; y < status->Pos.y + status->Size.y && window->status->selected != machine_page;
                 y += 6) {
                fx.click(ImVec2(x, y), draw, false);
                if (window->status->selected == machine_page) std::printf("page Machine %.0f %.0f\n", x, y);
            }
        }
        for (int i = 0; i < 3; ++i) fx.frame(draw);
        for (const auto& [name, at] : window->machine->centres) {
            std::string shown = name;
            std::replace(shown.begin(), shown.end(), ' ', '_');
            std::printf("machine %s %.0f %.0f\n", shown.c_str(), at.x, at.y);
        }
        // "Stop" shows only while a measurement runs: after the test-file button, its bar of 120.
        if (const auto found = window->machine->centres.find("Measure with a test file");
            found != window->machine->centres.end()) {
            const ImVec2 test_file = found->second;  // the frame below draws the panel again
            float x = 0;
            fx.frame([&] {
                draw();
                const float gap = ImGui::GetStyle().ItemSpacing.x;
                x = test_file.x + vh::ui::button_width("Measure with a test file") * 0.5f + gap + 120 * scale + gap +
                    vh::ui::button_width("Stop") * 0.5f;
            });
            std::printf("machine Stop %.0f %.0f\n", x, test_file.y);
        }
        window->status->selected = first_status_page;
        window->dock().select_tab("timeline");
        for (int i = 0; i < 3; ++i) fx.frame(draw);
    }

    vh::ui::DockScreen* s = window->dock().screen(vh::interface_screens[window->screen].dock_space);
    int splitters = 0, leaves = 0;
    std::function<void(vh::ui::DockNode*)> walk = [&](vh::ui::DockNode* n) {
        if (!n) return;
        if (n->split) {
            const ImRect a = n->child[0]->rect;
            const float gap = vh::ui::docking_separator_size * scale;
            const ImVec2 c = n->axis == 0 ? ImVec2(a.Max.x + gap * 0.5f, n->rect.GetCenter().y)
                                          : ImVec2(n->rect.GetCenter().x, a.Max.y + gap * 0.5f);
            std::printf("splitter %d %.0f %.0f %c\n", splitters++, c.x, c.y, n->axis == 0 ? 'x' : 'y');
            walk(n->child[0].get());
            walk(n->child[1].get());
            return;
        }
        std::printf("node %d %.0f %.0f %.0f %.0f %s\n", leaves++, n->rect.Min.x, n->rect.Min.y, n->rect.Max.x,
                    n->rect.Max.y, n->tabs.empty() ? "-" : n->tabs.front().c_str());
    };
    if (s) walk(s->root.get());
    for (const std::string& line : fold_lines) std::printf("%s\n", line.c_str());
    if (window->transport)
        for (const auto& [id, rect] : window->transport->key_rects)
            if (id.rfind("##", 0) == 0)
                std::printf("key %s %.0f %.0f\n", id.c_str() + 2, (rect.first.x + rect.second.x) * 0.5f,
                            (rect.first.y + rect.second.y) * 0.5f);
    if (argc > 7)
        for (const auto& [name, place] : window->inspector->placed)
            std::printf("field %s %.0f %.0f\n", name.c_str(), place.centre().x, place.centre().y);
    return 0;
}
