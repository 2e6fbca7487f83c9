// Lays the main window out headless, as vanehost does on a window of the given size and scale
// with the given layout file, and prints where things are, for xdotool to click and drag:
//   tab <screen> x y          centre of a screen tab
//   menu File x y             the File menu; menu Quit x y: its Quit item once it is open;
//   menu Help x y, menu About x y: the same for Help > About
//   splitter <n> x y <x|y>    centre of the current screen's splitters, in tree order
//   node <n> x0 y0 x1 y1      the leaves, in tree order, with their first tab
//   field <name> x y          with a show folder and a cue number: the inspector's named fields
//                             and buttons while that cue is selected
// Usage: ui_layout_probe WIDTH HEIGHT SCALE [LAYOUT_FILE] [SCREEN] [SHOW_FOLDER CUE_NUMBER]
//        ui_layout_probe write-show FOLDER   writes the inspector's test show (media/bed.wav
//                                            must be there): cue 1 holds a sound that plays
//                                            until cue 3; cues 2 and 3 hold nothing
#include "app/folders.h"
#include "controller/show_controller.h"
#include "show/show_file.h"
#include "ui/cues/inspector_panel.h"
#include "ui/kit/dock.h"
#include "ui/kit/theme.h"
#include "ui/layout_file.h"
#include "ui/log_panel.h"
#include "ui/main_window.h"
#include "update/updater.h"

#include "ui_fixture.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "write-show") return write_show(argv[2]);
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
    if (argc > 7) {
        // The show as vanehost opened it, with one cue selected.
        vh::ShowController& c = rig.controller();
        std::ifstream in(vh::path_from_utf8(argv[6]) / "show.json", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        vh::OpenShowResult opened = vh::show_from_json_text(text.str());
        if (!opened.ok) {
            std::fprintf(stderr, "cannot read the show: %s\n", opened.error.c_str());
            return 1;
        }
        c.history.reset(std::move(opened.show), vh::path_from_utf8(argv[6]), false);
        for (const vh::Cue& cue : c.history.show().main_list().cues)
            if (cue.number == argv[7]) c.select_cue(cue.id);
    }
    for (int i = 0; i < 5; ++i) fx.frame([&] { rig.draw(*window); });

    for (int i = 0; i < 5; ++i) {
        const ImVec2 c = window->tab_rects[i].GetCenter();
        std::printf("tab %s %.0f %.0f\n", vh::interface_screens[i].tab, c.x, c.y);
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
    if (argc > 7)
        for (const auto& [name, place] : window->inspector->placed)
            std::printf("field %s %.0f %.0f\n", name.c_str(), place.centre().x, place.centre().y);
    return 0;
}
