// The vamps of one sound or video layer in the inspector: a table of rows (from, to, passes,
// devamp, crossfade, remove) with the reason a vamp does not play, and the texts other parts
// of the inspector show about vamps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "show/cue.h"

namespace vh {

// Empty when vamps[index] plays, else why not. A row is judged by its own place: of several
// identical vamps only the first plays, so the others say so.
std::string check_vamp(const std::vector<Vamp>& vamps, std::size_t index, const std::vector<Vamp>& plays, double in,
                       double span);
// "until devamp", or the pass count and "×".
std::string vamp_count_text(std::int32_t times);
// "vamp 0:02–0:04 · 2×" for one vamp that plays, else "3 vamps · 1 not valid"; empty for none.
std::string vamps_summary(const std::vector<Vamp>& vamps, const std::vector<Vamp>& plays);
// A typed pass count: blanks and "x" skipped, capped at 1000; none for no digit, 0 or other text.
std::optional<std::int32_t> vamp_times_entry(std::string_view text);
// A typed crossfade: empty or "none" is 0, else a time, at most 60 s; none when it does not read.
std::optional<double> vamp_crossfade_entry(std::string_view text);
// What "+ Vamp" adds after the last vamp (or the in point): twice over up to 4 s, within the
// span when it is known; none when less than 0.05 s is left.
std::optional<Vamp> next_vamp(const std::vector<Vamp>& vamps, double in, double span);

namespace ui {

// The edit state of the table's fields, shared by every layer a section draws (ids hold the
// layer id).
struct VampTableState {
    std::string editing;  // id of the field being edited; empty when none
    char text[32] = {};   // its text, copied every frame while it is active
    std::string failed;   // id of the field whose last entry did not read
    // A field left by clicking straight into another field of the table: its text waits here.
    std::string left;
    char left_text[32] = {};
};

// One change of a layer's vamp list under an undo label; the caller makes it one edit and sorts.
using VampEdit = std::function<void(const std::string& label, const std::function<void(std::vector<Vamp>&)>& change)>;

// One text field of the table; commit gets the text it was left with and says whether it read.
void vamp_text_field(VampTableState& state, const std::string& id, std::string_view shown, float width,
                     bool default_mark, std::string_view tooltip, const std::function<bool(std::string_view)>& commit,
                     int input_flags = 0);

void vamp_table(const std::string& layer_id, const std::vector<Vamp>& vamps, const std::vector<Vamp>& plays,
                double in, double span, VampTableState& state, const VampEdit& edit);

}  // namespace ui
}  // namespace vh
