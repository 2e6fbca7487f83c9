// Fields that keep what is typed while they are edited and give it once, on the frame they are
// left after an edit (Enter, Tab or a click elsewhere): the panels' names, ids and numbers. At
// most one of a panel's fields is edited at a time, so one state serves them all.
#pragma once

#include <imgui.h>

#include <string>

namespace vh {

class CommittedFields {
public:
    // A single-line text of at most 63 bytes; true with the text in `out` when it was left
    // after an edit.
    bool text(const char* id, const std::string& value, std::string& out, float width);
    // A whole number without step buttons.
    bool integer(const char* id, int value, int& out, float width);
    // A number without step buttons, shown with `format`.
    bool number(const char* id, float value, float& out, float width, const char* format);

private:
    // Starts or ends the edit of the field just drawn; true when it was left after an edit.
    bool track(ImGuiID key);

    ImGuiID editing_ = 0;
    char text_[64] = {};
    int int_ = 0;
    float float_ = 0.0f;
};

}  // namespace vh
