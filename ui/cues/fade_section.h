// The one-cue inspector's timed fades: at a set time of the cue, a running cue's sound level and
// video opacity are taken to new values over a time, and that cue can be stopped when done.
#pragma once

#include "ui/kit/fields.h"

#include <functional>
#include <string>

namespace vh {

class ShowController;
struct Cue;
struct CueList;
struct FadeAction;

// What a fade of cue i reaches: sound, video, and the first reason it can do nothing (empty
// when it can act).
struct FadeReach {
    bool sound = false;
    bool video = false;
    std::string warning;
};
FadeReach fade_reach(const CueList& list, int i, const FadeAction& fade);
// The level slider's text: "−inf dB" at -60 or less, "−%.1f dB" below -0.05, else "%.1f dB"
// (with the typographic minus).
std::string fade_level_text(double level_db);
// The level a slider value stores: -120 (silent) at -59.95 or less, else rounded to 0.1 dB.
double fade_level_from_slider(double value);
// The target a new fade of cue i takes: the nearest earlier cue with sound or video; none.
std::string new_fade_target(const CueList& list, int i);

class FadeSection {
public:
    explicit FadeSection(ShowController& controller);
    void draw(const Cue& cue);

    ui::InheritTimeState times;

private:
    void edit(const Cue& cue, const std::string& fade_id, const std::string& label,
              const std::function<void(FadeAction&)>& change, const std::string& merge_key = {});
    ShowController& controller_;
};

}  // namespace vh
