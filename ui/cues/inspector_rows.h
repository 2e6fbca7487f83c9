// The inspector's warning line and row helpers.
#pragma once

#include <imgui.h>

#include <map>
#include <string>
#include <string_view>

namespace vh::ui {

// One wrapped line in the accent orange: the twin of `hint`.
void warning(std::string_view text);

struct RowWidths {
    float left = 0;
    float right = 0;
    float gap = 0;
};
// Two columns of the available width, 10 px apart; a left width of 0 or less means half.
RowWidths split_row(float left_width);
// The next item on the same line, spacing px further, starting at the same top (the line's text
// baseline offset dropped), so a group placed beside another lines up with it.
void same_line_top(float spacing);

// Where an item of the inspector stood on the last frame, by a name of its own: tests and the
// layout probe find fields and buttons through it.
struct ItemPlace {
    ImVec2 min, max;
    ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};
using ItemPlaces = std::map<std::string, ItemPlace>;
// Records the last item under the name while a PlaceScope is open; nothing otherwise.
void place_last_item(const std::string& name);
// The same for a place a widget of its own reported.
void place_item(const std::string& name, ImVec2 min, ImVec2 max);
class PlaceScope {
public:
    explicit PlaceScope(ItemPlaces& places);
    ~PlaceScope();
    PlaceScope(const PlaceScope&) = delete;
    PlaceScope& operator=(const PlaceScope&) = delete;

private:
    ItemPlaces* previous_;
};

}  // namespace vh::ui
