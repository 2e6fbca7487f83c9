// The one-cue inspector's timed devamps: at a set time of the cue, a vamping cue (this one or an
// earlier one still running) is let play on past its vamps.
#pragma once

#include "ui/kit/fields.h"

#include <functional>
#include <string>

namespace vh {

class ShowController;
struct Cue;
struct CueList;
struct DevampAction;

// The number (or "(no number)"), then " · " and the name when it has one.
std::string cue_picker_label(const Cue& cue);
// The first reason the devamp can do nothing, for the devamp of cue i; empty when it can act.
std::string devamp_warning(const CueList& list, int i, const DevampAction& devamp);
// The target a new devamp of cue i takes: none (this cue) when it vamps, else the nearest
// earlier cue that vamps, else none.
std::string new_devamp_target(const CueList& list, int i);

class DevampSection {
public:
    explicit DevampSection(ShowController& controller);
    void draw(const Cue& cue);

    ui::InheritTimeState times;

private:
    // One undoable edit of the devamp with that id in the cue; nothing when it is gone.
    void edit(const Cue& cue, const std::string& devamp_id, const std::string& label,
              const std::function<void(DevampAction&)>& change);
    ShowController& controller_;
};

}  // namespace vh
