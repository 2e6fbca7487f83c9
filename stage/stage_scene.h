// What the 3D view draws of the pixel project: the placed canvases' outlines, every Tavik pixel
// as a point in the colour it is sent, labels, and the options the renderer needs. Built every
// interface frame from plain values; nothing here keeps state.
#pragma once

#include "devices/project/project.h"
#include "stage/screen_mesh.h"
#include "stage/stage.h"
#include "stage/stage_settings.h"
#include "stage/stage_view_request.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

// A list filled again each frame over the last frame's elements, so that their texts keep their
// storage: next() gives the next element, which the caller sets whole; finish() drops what a
// longer frame left after the last one given. A reference from next() lasts until the next call.
template <class T>
class Refill {
public:
    explicit Refill(std::vector<T>& list, std::size_t from = 0) : list_(&list), used_(std::min(from, list.size())) {}
    T& next() {
        if (used_ == list_->size()) list_->emplace_back();
        return (*list_)[used_++];
    }
    void finish() { list_->erase(list_->begin() + static_cast<std::ptrdiff_t>(used_), list_->end()); }
    std::size_t size() const { return used_; }

private:
    std::vector<T>* list_;
    std::size_t used_;
};

// The view's markers and labels, filled together.
struct StageListFill {
    Refill<StageItem> items;
    Refill<StageLabel> labels;
    void finish() {
        items.finish();
        labels.finish();
    }
};

// True when `stage_id` is `kind` + `id`.
inline bool is_stage_id(std::string_view stage_id, std::string_view kind, std::string_view id) {
    return stage_id.size() == kind.size() + id.size() && stage_id.starts_with(kind) && stage_id.ends_with(id);
}

struct StageScene {
    std::vector<StageItem> items;
    std::vector<StagePoint> points;
    std::vector<std::int32_t> point_taviks;
    std::vector<std::int32_t> point_pixels;  // each point's place among its Tavik's pixel points
    std::vector<StageLabel> labels;
    std::vector<StageCanvasCount> canvases;
    std::int32_t total_pixels = 0;
    std::uint32_t points_drawn = 0;

    // Dashes of length d with gaps of 0.6 d from `from` to `to`; the last one ends at `to`.
    void add_dashed_line(const StagePoint3& from, const StagePoint3& to, double dash, std::uint32_t colour);
};

// Sets the points' colours again as build_stage_scene would, for a scene it built from the same
// project, stage, points, settings and selection: the places stay, only the colours sent move.
void recolour_stage_scene(const lu::Project& project, const std::string& selected, const TavikPixelColours* colours,
                          StageScene& scene);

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

// Stage ids: the kind, then the thing's own id.
constexpr std::string_view kCanvasStageKind = "lu.canvas:";
constexpr std::string_view kTavikStageKind = "lu.tavik:";
constexpr std::string_view kScreenStageKind = "screen:";

// What the scene needs of one Tavik's points that changes only with them: the middle step
// between neighbours (canvas units, 0 when there is none) and the sums and bounds of the finite
// points (`any` false when there are none).
struct TavikPointFacts {
    double step = 0;
    double sum_x = 0, sum_y = 0, sum_z = 0;
    double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    bool any = false;
};
TavikPointFacts tavik_point_facts(const TavikPoints& points);

StageViewOptions stage_view_options(const StageViewSettings& settings, const Stage& stage);
// The same into `options`, over its storage.
void stage_view_options(const StageViewSettings& settings, const Stage& stage, StageViewOptions& options);
StageScene build_stage_scene(const lu::Project& project, const Stage& stage, const std::vector<TavikPoints>& points,
                             const StageViewSettings& settings, const std::string& selected,
                             const TavikPixelColours* colours, int budget);
// The same into `scene`, whose lists keep their storage from one frame to the next. `facts`,
// when given, holds tavik_point_facts of each of `points`, made when they were.
void build_stage_scene(const lu::Project& project, const Stage& stage, const std::vector<TavikPoints>& points,
                       const StageViewSettings& settings, const std::string& selected,
                       const TavikPixelColours* colours, int budget, StageScene& scene,
                       const std::vector<TavikPointFacts>* facts = nullptr);
std::string tavik_stage_id(const lu::Tavik& tavik);
CanvasPixelFrame canvas_pixel_frame(const lu::Canvas& canvas, const CanvasPlace& place);
// Appends the four corners of every placed, shown canvas (for framing the camera).
void canvas_corners(const lu::Project& project, const Stage& stage, const StageViewSettings& settings,
                    std::vector<StagePoint3>& out);
// The drawn size of a Tavik's points from how closely its pixels are spaced.
float tavik_dot_size(const TavikPoints& points, double metres_per_unit);
// The middle distance between neighbouring points, 0 when no two are apart.
double tavik_median_step(const TavikPoints& points);
// Why a Tavik's pixels are not on the stage, or "".
std::string tavik_stage_problem(const lu::Project& project, const Stage& stage, const lu::Tavik& tavik);

}  // namespace vh
