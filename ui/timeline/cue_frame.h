// The geometry and the cue of one frame of the per-cue editor, shared by its drawing files.
#pragma once

#include <imgui.h>

#include <string>

#include "ui/timeline/timeline_panel.h"

namespace vh {

struct RunningCue;

struct TimelinePanel::Frame {
    std::string cue_id;
    const CueList* list = nullptr;
    int index = -1;
    const Cue* cue = nullptr;
    ImDrawList* dl = nullptr;
    float s = 1.0f;
    ImFont* regular = nullptr;
    ImFont* semibold = nullptr;
    ImFont* condensed = nullptr;
    float font13 = 13.0f;
    ImVec2 origin;
    ImVec2 win_pos;
    float win_w = 0.0f;
    float label_w = 0.0f;
    float track_left = 0.0f;
    float fit_w = 0.0f;
    float W = 0.0f;
    float track_right = 0.0f;
    double view_start = 0.0;
    double T = 10.0;
    double view_end = 10.0;
    float pps = 1.0f;
    float R = 0.0f;
    float y0 = 0.0f;
    float y = 0.0f;  // the running lane top
    float B = 0.0f;  // the content bottom
    double L = 0.0;
    double E = 0.0;
    double P = 0.0;
    bool runs_on = false;
    const RunningCue* run = nullptr;
    float x(double t) const { return track_left + static_cast<float>((t - view_start) / T) * W; }
    double t(float px) const { return (px - track_left) / W * T + view_start; }
};

}  // namespace vh
