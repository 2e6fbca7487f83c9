// What the 3D view draws of the pixel project: the placed canvases' outlines, every Tavik pixel
// as a point in the colour it is sent, labels, and the options the renderer needs. Built every
// interface frame from plain values; nothing here keeps state.
#pragma once

#include "devices/project/project.h"
#include "stage/screen_mesh.h"
#include "stage/stage.h"
#include "stage/stage_settings.h"
#include "stage/stage_view_request.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vh {

struct TavikPixelColours;

// A Tavik's pixel positions in canvas units (x right, y down, z towards the audience).
using TavikPoints = std::vector<std::array<float, 3>>;

struct StageLabel {
    std::string text;
    double x = 0, y = 0, z = 0;
    std::uint32_t colour = 0;
    std::string id;
    bool always = false;
    bool operator==(const StageLabel&) const = default;
};

struct StageCanvasCount {
    std::string canvas;
    std::int32_t taviks = 0;
    std::int32_t pixels = 0;
    std::int32_t drawn = 0;
    bool operator==(const StageCanvasCount&) const = default;
};

struct StageScene {
    std::vector<StageItem> items;
    std::vector<StagePoint> points;
    std::vector<std::int32_t> point_taviks;
    std::vector<StageLabel> labels;
    std::vector<StageCanvasCount> canvases;
    std::int32_t total_pixels = 0;
    std::uint32_t points_drawn = 0;

    // Dashes of length d with gaps of 0.6 d from `from` to `to`; the last one ends at `to`.
    void add_dashed_line(const StagePoint3& from, const StagePoint3& to, double dash, std::uint32_t colour);
};

// Where a canvas's pixels land: a pixel (px, py, pz) in canvas units lies at
// origin + px step_x + py step_y + pz step_z.
struct CanvasPixelFrame {
    StagePoint3 origin{};
    StagePoint3 step_x{};
    StagePoint3 step_y{};
    StagePoint3 step_z{};
    StagePoint3 map(double px, double py, double pz) const;
};

constexpr int kStagePointBudget = 20000;

StageViewOptions stage_view_options(const StageViewSettings& settings, const Stage& stage);
StageScene build_stage_scene(const lu::Project& project, const Stage& stage, const std::vector<TavikPoints>& points,
                             const StageViewSettings& settings, const std::string& selected,
                             const TavikPixelColours* colours, int budget);
std::string tavik_stage_id(const lu::Tavik& tavik);
CanvasPixelFrame canvas_pixel_frame(const lu::Canvas& canvas, const CanvasPlace& place);
// Appends the four corners of every placed, shown canvas (for framing the camera).
void canvas_corners(const lu::Project& project, const Stage& stage, const StageViewSettings& settings,
                    std::vector<StagePoint3>& out);
// The drawn size of a Tavik's points from how closely its pixels are spaced.
float tavik_dot_size(const TavikPoints& points, double metres_per_unit);
// Why a Tavik's pixels are not on the stage, or "".
std::string tavik_stage_problem(const lu::Project& project, const Stage& stage, const lu::Tavik& tavik);

}  // namespace vh
