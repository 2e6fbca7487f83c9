// Lays the main window out headless, as vanehost does on a window of the given size and scale
// with the given layout file, and prints where things are, for xdotool to click and drag:
//   tab <screen> x y          centre of a screen tab
//   menu File x y             the File menu; menu Quit x y: its Quit item once it is open;
//   menu Help x y, menu About x y: the same for Help > About
//   splitter <n> x y <x|y>    centre of the current screen's splitters, in tree order
//   node <n> x0 y0 x1 y1      the leaves, in tree order, with their first tab
// Usage: ui_layout_probe WIDTH HEIGHT SCALE [LAYOUT_FILE] [SCREEN]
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
#include <functional>

int main(int argc, char** argv) {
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

    // The Log's Copy button, with the Status group's tab chosen.
    if (window->screen == 0) {
        window->dock().make_active("MainDockSpace");
        window->dock().select_tab("status");
        for (int i = 0; i < 3; ++i) fx.frame(draw);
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
    return 0;
}
