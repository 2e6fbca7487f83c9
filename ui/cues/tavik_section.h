// The Tavik item card of the one-cue inspector: the item's name, lock and remove, then what it
// sets (a device's or a canvas's desk fixture), its timing and fades, its channels and its keys.
// Every change is one labelled edit through the show controller.
#pragma once

#include "ui/cues/fields.h"
#include "ui/kit/fields.h"

#include <cstdint>
#include <string>

namespace vh {

class ShowController;
struct Cue;
struct TavikItem;
namespace lu {
struct Project;
}
namespace tavikfix {
struct Channel;
}

// A channel's name as the card shows it: a device's three by their short names, a fixture
// channel by its name ("Layer n " before a canvas layer's), any other number "Channel n".
std::string tavik_channel_label(bool is_canvas, const tavikfix::Channel* channel, std::int32_t number);
// "Name · fixture u/a" for a device, "Name canvas · fixture u/a" for a canvas; empty when the
// item aims at nothing of the project.
std::string tavik_target_text(const lu::Project& project, const TavikItem& item);
// The Channels fold's summary: "2 channels" ("0 channels" too) once it aims at a fixture, else
// "none yet". The Keys fold's: "none", "1 key", "3 keys".
std::string tavik_channels_summary(const TavikItem& item);
std::string tavik_keys_summary(const TavikItem& item);
// The 8-bit value of a percent: 255 x percent / 100, halves away from zero, within 0..255.
std::int32_t tavik_percent_value(double percent);

class TavikSection {
public:
    explicit TavikSection(ShowController& controller);
    // The card of one item, under the item's id; index is its place in the cue's items.
    void draw(const Cue& cue, const TavikItem& item, int index);

    FoldMap folds;
    ui::InheritTimeState time_state;

private:
    void draw_item(const Cue& cue, const TavikItem& item);
    void draw_timing(const Cue& cue, const TavikItem& item, float width);
    void draw_channels(const Cue& cue, const TavikItem& item, float width);
    void draw_keys(const Cue& cue, const TavikItem& item, float width);
    void draw_add_channel(const Cue& cue, const TavikItem& item);

    ShowController& controller_;
};

}  // namespace vh
