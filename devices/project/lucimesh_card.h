// What the Lucimesh panel's cards share with each other and with the inspector's Lucimesh cards:
// the short status texts of a project device and of the pixel outputs that follow it, the lookups
// from the project into the device service's snapshot and the output host, and the small fields,
// rows and tags the cards are drawn with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devices/project/project.h"
#include "devices/tavik_service.h"

namespace vh {

class OutputHost;

// A project device's state in a few words, with its kind: 0 neutral, 1 good, 2 busy, 3 bad.
struct StateText {
    std::string text;
    std::int32_t kind = 0;
};

// One pixel output that follows a canvas or a device.
struct FollowingOutput {
    std::int32_t number = 0;
    std::string name;  // its own name, else "Output " and its number
    std::int32_t width = 0, height = 0;
    bool sending = false;
    std::int32_t universe = 1, address = 1;
};

// `found` is the snapshot's device bound to the project device, or null.
StateText tavik_state_text(bool bound, bool finding, const TavikService::Tavik* found, bool controlled);
std::string tavik_unreached_text(const TavikService::Tavik& found, bool controlled);
std::string pixels_unsent_text(const std::vector<FollowingOutput>& outputs, bool straight_to_strand);
std::string following_output_text(const FollowingOutput& output);
std::string following_output_send_text(const FollowingOutput& output);
std::string following_outputs_summary(const std::vector<FollowingOutput>& outputs, bool& any_not_sending);

// A state kind as a pill or tag kind (ui::PillKind): good green, busy orange, bad red, else plain.
int pill_kind_of_state(std::int32_t kind);
// "1/85".
std::string dmx_address_text(std::int32_t universe, std::int32_t address);
// The snapshot's device a project device is bound to, by MAC in any notation; null when the
// device is not bound, its MAC is empty, or no device found has that MAC.
const TavikService::Tavik* status_device_of(const TavikService::Status& status, const lu::Tavik& tavik);
// Every pixel output whose follow key is exactly `key`, in output order.
std::vector<FollowingOutput> outputs_following(const OutputHost& host, const std::string& key);

// A text with its colour (packed 0xAABBGGRR; 0: the default colour).
struct ColouredText {
    std::string text;
    std::uint32_t colour = 0;
};
// Whether the project device's configuration is what was last pushed: 0 never pushed from this
// show, 1 pushed and unchanged since, 2 changed since.
int push_state_of(const lu::Tavik& tavik, const std::string& fingerprint);
// The device card's State summary: binding, firmware, push state, faults and patch problems.
ColouredText tavik_state_summary(const lu::Tavik& tavik, const TavikService::Tavik* found, int push_state,
                                 std::size_t patch_errors, std::size_t patch_warnings);
// The device card's push line under State; empty when it is neither pushing nor bound.
ColouredText tavik_push_line(const lu::Tavik& tavik, int push_state, bool pushing);

// The patch check's line for one device: "name: count (u, u, ...)", at most 255 bytes, cut
// between characters.
std::string universes_line(const std::string& name, const std::vector<std::int32_t>& universes);

// --- widgets (interface thread, inside a window) ----------------------------------------------
// Each field returns true only in the frame its edit ends (left, or Enter) with the typed value,
// in `out`, when it differs from `value`; Esc ends the edit with nothing (ui::typed_text and its
// kin). Widths are at UI scale 1.
bool int_field(const char* label, const char* id, std::int32_t value, std::int32_t& out, std::int32_t min,
               std::int32_t max, float width);
bool float_field(const char* label, const char* id, float value, float& out, float width);
// A one-line text of at most `capacity - 1` bytes (cut at a character boundary).
bool name_field(const char* id, const std::string& text, std::string& out, const char* hint, float width,
                std::size_t capacity = 96);
// A full-width row; true when clicked.
bool list_row(const char* id, bool selected, float height);
// A tag ending at right_x, centred on centre_y. Kinds as pills: 1 green, 2 orange, 4 red, else grey.
void draw_row_tag(float right_x, float centre_y, std::string_view text, int kind);
float row_tag_width(std::string_view text);

}  // namespace vh
