// The sound card of the one-cue inspector: header, then the Media, Level, Timing and fades,
// Loop and vamps, and Outputs folds of one sound layer.
#pragma once

#include "ui/cues/fields.h"
#include "ui/cues/vamp_table.h"
#include "ui/kit/fields.h"

#include <string>

namespace vh {

class ShowController;
struct Cue;
struct Sound;

// "0:04 · 2 channels", or "Length not known" while the file is not read.
std::string sound_facts_text(const Sound& sound);
// The file channels the routes offer: the file's count, 2 while it is not known, at most 8.
int route_channels(const Sound& sound);
// How many entries a route's output list has for a device of that many outputs (0: not
// reported) and the route's own output; entry k's text.
int route_output_entries(int device_outputs, int to);
std::string route_output_text(int k, int device_outputs);

class SoundSection {
public:
    explicit SoundSection(ShowController& controller);
    // The card of one sound; index is its place in the cue's sounds (0 first).
    void draw(const Cue& cue, const Sound& sound, int index);

    FoldMap folds;
    ui::InheritTimeState own_times;  // In point, Out point, Plays for, Loop crossfade
    ui::InheritTimeState times;      // the shared layer rows and "On Fade out all"
    ui::VampTableState vamps;

private:
    void draw_sound(const Cue& cue, const Sound& sound, int index);
    void draw_routes(const Cue& cue, const Sound& sound);
    void time_field(const Cue& cue, const Sound& sound, const std::string& name, const std::string& label,
                    double value, const std::string& fallback, float width, void (*setter)(Sound&, double));
    ShowController& controller_;
};

}  // namespace vh
