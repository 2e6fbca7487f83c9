// Lays the main window out headless, as vanehost does on a window of the given size and scale
// with the given layout file, and prints where things are, for xdotool to click and drag:
//   tab <screen> x y          centre of a screen tab
//   menu File x y             the File menu; menu Quit x y: its Quit item (the last) once it is open
//   splitter <n> x y <x|y>    centre of the current screen's splitters, in tree order
//   node <n> x0 y0 x1 y1      the leaves, in tree order, with their first tab
// Usage: ui_layout_probe WIDTH HEIGHT SCALE [LAYOUT_FILE] [SCREEN]
#include "ui/kit/dock.h"
#include "ui/kit/theme.h"
#include "ui/layout_file.h"
#include "ui/main_window.h"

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
    if (argc > 4 && *argv[4]) vh::load_layout_file(argv[4]);
    if (argc > 5) window->screen = std::atoi(argv[5]);
    for (int i = 0; i < 5; ++i) fx.frame([&] { rig.draw(*window); });

    for (int i = 0; i < 5; ++i) {
        const ImVec2 c = window->tab_rects[i].GetCenter();
        std::printf("tab %s %.0f %.0f\n", vh::interface_screens[i].tab, c.x, c.y);
    }
    const float bar = ImGui::GetFrameHeight();
    const float file_x = ImGui::GetStyle().WindowPadding.x + ImGui::CalcTextSize("File").x * 0.5f;
    std::printf("menu File %.0f %.0f\n", file_x, bar * 0.5f);
    // Quit stands below four items and a separator.
    const float item = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    const float quit_y = bar + ImGui::GetStyle().WindowPadding.y + 4 * item + 1 + ImGui::GetStyle().ItemSpacing.y +
                         ImGui::GetFontSize() * 0.5f;
    std::printf("menu Quit %.0f %.0f\n", file_x + 10 * scale, quit_y);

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
