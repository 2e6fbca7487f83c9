#include "popup_ui.h"

#include <imgui_internal.h>

#include <algorithm>
#include <utility>

namespace vh::test {

PopupUi::PopupUi(std::function<void()> draw, std::vector<std::string> watched)
    : context_(ImGui::CreateContext()), draw_(std::move(draw)), watched_(std::move(watched)) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    io.KeyMap[ImGuiKey_Enter] = popup_enter;
    io.KeyMap[ImGuiKey_KeyPadEnter] = popup_pad_enter;
    io.KeyMap[ImGuiKey_Escape] = popup_escape;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

PopupUi::~PopupUi() { ImGui::DestroyContext(context_); }

std::vector<std::string> PopupUi::frame(const std::vector<int>& keys) {
    ImGuiIO& io = ImGui::GetIO();
    for (int k : keys) io.KeysDown[k] = true;
    ImGui::NewFrame();
    draw_();
    open_.clear();
    for (const std::string& id : watched_)
        if (ImGui::IsPopupOpen(id.c_str())) open_.push_back(id);
    ImGui::Render();
    for (int k : keys) io.KeysDown[k] = false;
    return open_;
}

bool PopupUi::open(const std::string& id) const { return std::find(open_.begin(), open_.end(), id) != open_.end(); }

void PopupUi::mouse(ImVec2 at, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    io.MouseDown[0] = down;
}

bool PopupUi::click(const char* popup, const char* label) {
    ImGuiWindow* window = ImGui::FindWindowByName(popup);
    if (!window) return false;
    const ImGuiID id = window->GetID(label);
    bool found = false;
    for (float y = window->Pos.y + 2; !found && y < window->Pos.y + window->Size.y; y += 6)
        for (float x = window->Pos.x + 2; !found && x < window->Pos.x + window->Size.x; x += 8) {
            mouse(ImVec2(x, y), false);
            frame();
            if (GImGui->HoveredId != id) continue;
            mouse(ImVec2(x, y), true);
            frame();
            mouse(ImVec2(x, y), false);
            frame();
            found = true;
        }
    mouse(ImVec2(-1, -1), false);
    return found;
}

void PopupUi::click_at(ImVec2 at) {
    mouse(at, false);
    frame();
    mouse(at, true);
    frame();
    mouse(at, false);
    frame();
}

void PopupUi::type(const std::string& text) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frame();
}

}  // namespace vh::test
