// Per-computer choices about how the stage is shown: the lengths unit (units.json) and what the
// 3D view hides and how strongly it glows, one entry per show (stage_view.json). The texts are
// read and written here; the controller keeps the files.
#pragma once

#include "app/lengths.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vh {

namespace lu {
struct Canvas;
}

struct StageViewSettings {
    // Looked up by views of text too, so that no key is built to ask.
    std::set<std::string, std::less<>> hidden_types;  // element type keys
    std::set<std::string, std::less<>> hidden_items;  // stage ids
    int glow = 40;                                    // percent, 0..100

    bool type_shown(int element_type) const;
    bool item_shown(std::string_view stage_id) const { return !hidden_items.count(stage_id); }
    // The same for the stage id `kind` + `id` ("screen:" and a screen id), without making it.
    bool item_shown(std::string_view kind, std::string_view id) const;
    // The canvas's stage id is not hidden.
    bool canvas_shown(const lu::Canvas& canvas) const;
    void set_type_shown(int element_type, bool shown);
    void set_item_shown(const std::string& stage_id, bool shown);
    bool is_default() const { return hidden_types.empty() && hidden_items.empty() && glow == 40; }
    bool operator==(const StageViewSettings&) const = default;
};

constexpr int kStageElementTypes = 10;
// The key kept in "hidden_types" and the label of the view's "Show" menu; "" for other numbers.
const char* stage_element_key(int element_type);
const char* stage_element_label(int element_type);

// units.json's text. Sets `units` for a known word; otherwise leaves it and gives the warning to
// log (under "UI").
void parse_units_text(std::string_view text, LengthUnits& units, std::string& warning);
std::string units_text(LengthUnits units);

// One show's entry of stage_view.json; the defaults and a warning (under "Stage") when the text
// or the entry is damaged.
StageViewSettings parse_stage_view_text(std::string_view text, const std::string& show_id, std::string& warning);
// The file's new text: `previous` (may be damaged or empty) with this show's entry set, or removed
// when the settings are all defaults; the other shows' entries are carried over.
std::string stage_view_text(std::string_view previous, const std::string& show_id, const StageViewSettings& settings);

}  // namespace vh
