// A headless widget-library context for the controller's popups: the default font, a 1280x720
// display, and Enter, keypad Enter and Escape mapped to the codes below. Frames are run by hand,
// with keys held down for a frame and the mouse moved over buttons, so a popup is answered as
// it would be on screen.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

namespace vh::test {

inline constexpr int popup_enter = 1, popup_pad_enter = 2, popup_escape = 3;

class PopupUi {
public:
    // Every frame runs `draw` (the controller's dialogs, say) and notes which of the `watched`
    // popups (ids as the code opens them) are open at its end.
    PopupUi(std::function<void()> draw, std::vector<std::string> watched);
    ~PopupUi();
    PopupUi(const PopupUi&) = delete;
    PopupUi& operator=(const PopupUi&) = delete;

    // One frame with `keys` held down for it; the watched popups open at its end, in the order
    // they were given.
    std::vector<std::string> frame(const std::vector<int>& keys = {});
    // Whether the popup was open at the end of the last frame.
    bool open(const std::string& id) const;
    // Finds the button by hovering over the popup, then presses and releases it there; the
    // mouse leaves the screen afterwards. False when the popup or the button is not there.
    bool click(const char* popup, const char* label);
    // Moves the mouse to `at`, then presses and releases it there, a frame each.
    void click_at(ImVec2 at);
    // One frame in which the text is typed (into the field that has the keyboard).
    void type(const std::string& text);

private:
    void mouse(ImVec2 at, bool down);

    ImGuiContext* context_ = nullptr;
    std::function<void()> draw_;
    std::vector<std::string> watched_;
    std::vector<std::string> open_;
};

}  // namespace vh::test
