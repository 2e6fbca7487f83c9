/*
 * Turns the project, the stage and the view settings into a flat scene of dashed canvas outlines,
 * labels and coloured dots. The build lists the shown canvases first, then counts the pixels of
 * every drawable Tavik, and only then places the dots, because the total decides how thinly they
 * are spread to meet the budget. Each dot goes from canvas units to the stage through a frame made
 * from its canvas's placement, and is recorded with its Tavik and pixel number. That record lets a
 * later recolouring change the dots alone, without building the scene again. The remaining
 * functions supply the view options, canvas corners and per-Tavik facts used around a build.
 */
#include "stage/stage_scene.h"

#include "stage/canvas_surface.h"
#include "stage/tavik_colours.h"

#include <algorithm>
#include <cmath>

namespace vh {

// Asks only about this canvas's own entry; the switches for whole types are tested separately by
// the callers.
bool StageViewSettings::canvas_shown(const lu::Canvas& canvas) const {
    return item_shown(kCanvasStageKind, canvas.id);
}

namespace {

constexpr std::uint32_t kSelectedColour = 0xffb03affu;
constexpr std::uint32_t kCanvasColour = 0x60c8baffu;
// The point colours end in 00 while a sent colour gets 255 in that byte, so the last byte tells
// the two apart.
constexpr std::uint32_t kNoColourPoint = 0x464c5800u;
constexpr std::uint32_t kSelectedPoint = 0xffb03a00u;
constexpr std::uint32_t kPlainPoint = 0xe8ecf400u;

StagePoint3 scene_add(const StagePoint3& a, const StagePoint3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
StagePoint3 scene_sub(const StagePoint3& a, const StagePoint3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
StagePoint3 scene_mul(const StagePoint3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }

std::array<float, 3> scene_floats(const StagePoint3& p) {
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

bool scene_finite(const StagePoint3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

StageItem scene_line(const StagePoint3& a, const StagePoint3& b, std::uint32_t colour) {
    StageItem item;
    // pick_item passes over kind 4, so outlines are never picked by the mouse. The id is left
    // unset.
    item.kind = 4;
    item.a = scene_floats(a);
    item.b = scene_floats(b);
    item.size = 0.1f;
    item.colour = colour;
    return item;
}

double scene_metres_per_unit(const lu::Canvas& canvas) {
    // A canvas with 5 mm per unit gives 0.005; one without a usable scale counts each unit as a
    // centimetre.
    return canvas_has_mm_per_unit(canvas) ? canvas.mm_per_unit / 1000.0 : 0.01;
}

// The sums and the across/down bounds of a Tavik's finite points. Kept out of line: inlined into
// the long caller, its sums were kept in memory, not registers. No test per point: a sum that
// comes out finite had only finite terms; otherwise the points are summed again leaving those
// out.
[[gnu::noinline]] void sum_points(const TavikPoints& pts, TavikPointFacts& s) {
    // Cleared first because the second loop below adds straight into these fields, and an empty
    // Tavik must come out with zeros and any false.
    s.sum_x = s.sum_y = s.sum_z = 0;
    s.min_x = s.max_x = s.min_y = s.max_y = 0;
    s.any = false;
    if (pts.empty()) return;
    double sx = 0, sy = 0, sz = 0;
    // Starting from the first point is fine even if it is not finite: the sums then fail the test
    // below and these bounds are dropped.
    double min_x = pts[0][0], max_x = min_x, min_y = pts[0][1], max_y = min_y;
    for (const auto& q : pts) {
        const double px = q[0], py = q[1];
        sx += px;
        sy += py;
        sz += static_cast<double>(q[2]);
        min_x = px < min_x ? px : min_x;
        max_x = px > max_x ? px : max_x;
        min_y = py < min_y ? py : min_y;
        max_y = py > max_y ? py : max_y;
    }
    if (std::isfinite(sx) && std::isfinite(sy) && std::isfinite(sz)) {
        s.sum_x = sx;
        s.sum_y = sy;
        s.sum_z = sz;
        s.min_x = min_x;
        s.max_x = max_x;
        s.min_y = min_y;
        s.max_y = max_y;
        s.any = true;
        return;
    }
    for (const auto& q : pts) {
        const double px = q[0], py = q[1], pz = q[2];
        // One bad coordinate drops the whole point, so the three sums and the bounds cover the
        // same points.
        if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(pz)) continue;
        s.sum_x += px;
        s.sum_y += py;
        s.sum_z += pz;
        if (!s.any || px < s.min_x) s.min_x = px;
        if (!s.any || px > s.max_x) s.max_x = px;
        if (!s.any || py < s.min_y) s.min_y = py;
        if (!s.any || py > s.max_y) s.max_y = py;
        s.any = true;
    }
}

// A drawn point's colour: the one sent, made opaque; plain (or amber when selected) when the view
// reads no colours.
std::uint32_t point_colour(const TavikPixelColours* colours, size_t tavik, size_t pixel, bool selected) {
    // Selection changes a dot's colour only here, without colours. With colours the build draws a
    // rectangle round the selected Tavik instead.
    if (!colours) return selected ? kSelectedPoint : kPlainPoint;
    // A Tavik beyond either list, or marked as having no colours, gets the no-colour dot, so short
    // lists are accepted.
    if (tavik >= colours->has_colours.size() || !colours->has_colours[tavik] || tavik >= colours->colours.size())
        return kNoColourPoint;
    const std::vector<std::uint32_t>& sent = colours->colours[tavik];
    if (pixel >= sent.size() || sent[pixel] == kEmptyPixelColour) return kNoColourPoint;
    // For example, 0x12345678 becomes 0x123456ff.
    return sent[pixel] | 255u;
}

float dot_size_from_step(double step, double metres_per_unit) {
    // Also catches a step that is not a number. A Tavik with fewer than two distinct points has
    // step 0 and gets this middle size.
    if (!(step > 0)) return 0.02f;
    // A dot is half a step wide, which leaves gaps between neighbours: 4 units at 0.01 m give 0.02
    // m. A step of 20 would give 0.1 and is held to 0.06.
    const double size = step * metres_per_unit * 0.5;
    if (!std::isfinite(size)) return 0.06f;
    return static_cast<float>(std::clamp(size, 0.006, 0.06));
}

}  // namespace

void recolour_stage_scene(const lu::Project& project, const std::string& selected, const TavikPixelColours* colours,
                          StageScene& scene) {
    // The three lists run in parallel; the shortest bounds the loop so that none is read past its
    // end.
    const size_t count = std::min({scene.points.size(), scene.point_taviks.size(), scene.point_pixels.size()});
    // Points come Tavik by Tavik: whether one is selected is found once a run.
    std::int32_t run_tavik = -1;
    bool run_selected = false;
    for (size_t k = 0; k < count; ++k) {
        const std::int32_t tavik = scene.point_taviks[k];
        // The id comparison is made once a run, not once a dot. The starting -1 agrees with
        // run_selected being false, since a negative Tavik is never selected.
        if (tavik != run_tavik) {
            run_tavik = tavik;
            run_selected = tavik >= 0 && static_cast<size_t>(tavik) < project.taviks.size() &&
                           is_stage_id(selected, kTavikStageKind, project.taviks[static_cast<size_t>(tavik)].id);
        }
        // A negative Tavik number turns into a huge size_t here, which point_colour treats as
        // beyond its lists.
        scene.points[k].colour = point_colour(colours, static_cast<size_t>(tavik),
                                              static_cast<size_t>(scene.point_pixels[k]), run_selected);
    }
}

StagePoint3 CanvasPixelFrame::map(double px, double py, double pz) const {
    return scene_add(scene_add(scene_add(origin, scene_mul(step_x, px)), scene_mul(step_y, py)), scene_mul(step_z, pz));
}

void StageScene::add_dashed_line(const StagePoint3& from, const StagePoint3& to, double dash, std::uint32_t colour) {
    const StagePoint3 d = scene_sub(to, from);
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A dash of zero or less would keep the loop below from ever ending, and an infinite length
    // would do the same. The negated tests also stop values that are not numbers.
    if (!(length > 0) || !std::isfinite(length) || !(dash > 0)) return;
    // Each dash is followed by a gap of 0.6 dash. A line of length 1 with dash 0.3 starts dashes
    // at 0, 0.48 and 0.96, and the last is cut off at 1.
    for (double s = 0; s < length; s += 1.6 * dash)
        items.push_back(scene_line(scene_add(from, scene_mul(d, s / length)), scene_add(from, scene_mul(d, std::min(s + dash, length) / length)),
                                  colour));
}

StageViewOptions stage_view_options(const StageViewSettings& settings, const Stage& stage) {
    StageViewOptions o;
    stage_view_options(settings, stage, o);
    return o;
}

void stage_view_options(const StageViewSettings& settings, const Stage& stage, StageViewOptions& o) {
    o.floor_grid = settings.type_shown(2);
    o.screens = settings.type_shown(0);
    o.screen_outlines = settings.type_shown(1);
    // Over the list's own texts: an unchanged list of hidden screens allocates nothing.
    size_t n = 0;
    // Lists the screens that are not shown, in stage order, writing over the ids left from the
    // last call before adding any.
    for (const Screen& s : stage.screens) {
        if (settings.item_shown(kScreenStageKind, s.id)) continue;
        if (n < o.hidden_screens.size()) o.hidden_screens[n] = s.id;
        else o.hidden_screens.push_back(s.id);
        ++n;
    }
    // Cuts off ids left over from a longer list; without it, screens shown again would stay
    // hidden.
    o.hidden_screens.resize(n);
    // Brings 0 to 100 down to 0 to 1: 35 gives 0.35, and 150 is held to 1.
    o.glow = static_cast<float>(std::clamp(settings.glow, 0, 100)) / 100.0f;
}

std::string tavik_stage_id(const lu::Tavik& tavik) { return std::string(kTavikStageKind) + tavik.id; }

CanvasPixelFrame canvas_pixel_frame(const lu::Canvas& canvas, const CanvasPlace& place) {
    // Treats the canvas as flat: three corners and the facing at its middle are enough to place
    // any pixel by straight steps.
    const Screen s = canvas_shape(canvas, place);
    CanvasPixelFrame f;
    f.origin = screen_point(s, 0, 0);
    // A missing or impossible size counts as 1, which keeps the division below from giving
    // infinite steps.
    const double w = std::isfinite(canvas.width) && canvas.width > 0 ? canvas.width : 1.0;
    const double h = std::isfinite(canvas.height) && canvas.height > 0 ? canvas.height : 1.0;
    // The whole edge divided by the canvas width: 200 units over an edge of 2 m make a step of
    // 0.01 m per unit.
    f.step_x = scene_mul(scene_sub(screen_point(s, 1, 0), f.origin), 1.0 / w);
    f.step_y = scene_mul(scene_sub(screen_point(s, 0, 1), f.origin), 1.0 / h);
    // Depth has no edge to be measured against, so its scale comes from the canvas's millimetres
    // per unit, even where the placement stretches the other two.
    f.step_z = scene_mul(screen_facing(s, 0.5, 0.5), scene_metres_per_unit(canvas));
    return f;
}

void canvas_corners(const lu::Project& project, const Stage& stage, const StageViewSettings& settings,
                    std::vector<StagePoint3>& out) {
    // Types 8 and 9 are the outlines and the pixels in build_stage_scene; with both off a canvas
    // shows nothing, so its corners are not wanted.
    if (!settings.type_shown(8) && !settings.type_shown(9)) return;
    for (const CanvasPlace& place : stage.canvas_places) {
        const lu::Canvas* k = project.find_canvas(place.canvas);
        if (!k || !settings.canvas_shown(*k)) continue;
        const Screen s = canvas_shape(*k, place);
        // Added after whatever out already holds; the caller clears it if needed. The corners are
        // not in order round the edge, so they do not serve as an outline.
        for (auto [u, v] : {std::pair{0.0, 0.0}, {0.0, 1.0}, {1.0, 0.0}, {1.0, 1.0}}) out.push_back(screen_point(s, u, v));
    }
}

// The typical distance between neighbours in list order. A median keeps a few long jumps, as
// between rows, from enlarging it. Gives 0 when no usable step is left.
double tavik_median_step(const TavikPoints& points) {
    if (points.size() < 2) return 0;
    // Squared steps: their median is the median step squared, and no root is taken per step.
    std::vector<double> steps(points.size() - 1);
    size_t kept = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        const double dx = static_cast<double>(points[i][0]) - points[i - 1][0];
        const double dy = static_cast<double>(points[i][1]) - points[i - 1][1];
        const double dz = static_cast<double>(points[i][2]) - points[i - 1][2];
        const double d2 = dx * dx + dy * dy + dz * dz;
        // Drops repeated points (steps up to a millionth of a unit) and steps to or from points
        // that are not finite.
        if (std::isfinite(d2) && d2 > 1e-12) steps[kept++] = d2;
    }
    if (kept == 0) return 0;
    steps.resize(kept);
    // With an even number of steps this is the upper of the middle two: of 4 steps, the third
    // smallest.
    const size_t rank = steps.size() / 2;
    // Evenly wired pixels mostly repeat one step: when the first step is the median, two counts
    // show it without reordering the steps.
    const double first = steps[0];
    size_t below = 0, equal = 0;
    for (const double d2 : steps) {
        below += d2 < first;
        equal += d2 == first;
    }
    double median = first;
    // The first step is the median exactly when rank falls within its run of equals. Squares 1, 1,
    // 1, 9 give below 0, equal 3 and rank 2, so 1 stands. Squares 9, 1, 1, 1 give below 3, so the
    // steps are reordered and 1 is found.
    if (rank < below || rank >= below + equal) {
        std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(rank), steps.end());
        median = steps[rank];
    }
    return std::sqrt(median);
}

float tavik_dot_size(const TavikPoints& points, double metres_per_unit) {
    return dot_size_from_step(tavik_median_step(points), metres_per_unit);
}

// Depends on the points alone, so the result can be kept while selection, colours or settings
// change, and must be made again when the points change.
TavikPointFacts tavik_point_facts(const TavikPoints& points) {
    TavikPointFacts facts;
    facts.step = tavik_median_step(points);
    sum_points(points, facts);
    return facts;
}

std::string tavik_stage_problem(const lu::Project& project, const Stage& stage, const lu::Tavik& tavik) {
    // The first cause found is the one told, each test needing the one before it. These same three
    // causes make build_stage_scene leave a Tavik out; being hidden or having no points is not
    // reported here.
    if (tavik.canvas_id.empty()) return "It has no default canvas: give it one in Lucimesh.";
    if (!project.find_canvas(tavik.canvas_id)) return "Its default canvas is not in the project.";
    if (!stage.find_canvas_place(tavik.canvas_id)) return "Its canvas is not placed on the stage.";
    return "";
}

StageScene build_stage_scene(const lu::Project& project, const Stage& stage, const std::vector<TavikPoints>& points,
                             const StageViewSettings& settings, const std::string& selected,
                             const TavikPixelColours* colours, int budget) {
    StageScene scene;
    build_stage_scene(project, stage, points, settings, selected, colours, budget, scene);
    return scene;
}

// Element i of points, and of facts when given, must belong to Tavik i of the project. The scene's
// old contents are replaced while its vectors keep their storage.
void build_stage_scene(const lu::Project& project, const Stage& stage, const std::vector<TavikPoints>& points,
                       const StageViewSettings& settings, const std::string& selected,
                       const TavikPixelColours* colours, int budget, StageScene& scene,
                       const std::vector<TavikPointFacts>* facts) {
    const bool outlines = settings.type_shown(8);
    const bool pixels = settings.type_shown(9);
    Refill<StageCanvasCount> canvases(scene.canvases);
    Refill<StageLabel> labels(scene.labels);
    scene.items.clear();  // lines only: nothing of theirs is on the heap
    scene.points.clear();
    scene.point_taviks.clear();
    scene.point_pixels.clear();

    for (const CanvasPlace& place : stage.canvas_places) {
        const lu::Canvas* k = project.find_canvas(place.canvas);
        if (!k || !settings.canvas_shown(*k)) continue;
        // A row is made even with outlines off, because the pixel counts below need one for every
        // shown canvas.
        StageCanvasCount& count = canvases.next();
        count.canvas = k->id;
        count.taviks = count.pixels = count.drawn = 0;
        if (!outlines) continue;
        const Screen f = canvas_shape(*k, place);
        // In order round the edge, so each corner and the next make one side.
        const StagePoint3 c[4] = {screen_point(f, 0, 0), screen_point(f, 1, 0), screen_point(f, 1, 1),
                                  screen_point(f, 0, 1)};
        // A twelfth of the shorter side: 2.4 by 1.2 gives 0.1. The bounds keep a tiny canvas from
        // getting specks and a huge one from getting overlong dashes.
        const double dash = std::clamp(std::min(f.width, f.height) / 12.0, 0.03, 0.3);
        const std::uint32_t colour = is_stage_id(selected, kCanvasStageKind, k->id) ? kSelectedColour : kCanvasColour;
        for (int i = 0; i < 4; ++i) scene.add_dashed_line(c[i], c[(i + 1) % 4], dash, colour);
        const StagePoint3 top = screen_point(f, 0.5, 0);
        StageLabel& label = labels.next();
        label.text = k->name.empty() ? std::string_view("Canvas") : std::string_view(k->name);
        label.x = top[0];
        label.y = top[1];
        label.z = top[2];
        label.colour = colour;
        label.id.assign(kCanvasStageKind).append(k->id);
        label.always = false;
    }
    // Must come before drawable is used, which searches these rows.
    canvases.finish();

    // Whether Tavik i is drawn, with its canvas, placement and row of the counts.
    const auto drawable = [&](size_t i, const lu::Canvas*& k, const CanvasPlace*& place, size_t& row) {
        const lu::Tavik& t = project.taviks[i];
        // Reads both lists unchecked, so i must stay below the shorter one; the count taken for
        // the loops sees to that.
        if (t.canvas_id.empty() || points[i].empty()) return false;
        if (!settings.item_shown(kTavikStageKind, t.id) || !settings.item_shown(kCanvasStageKind, t.canvas_id))
            return false;
        k = project.find_canvas(t.canvas_id);
        place = stage.find_canvas_place(t.canvas_id);
        if (!k || !place) return false;
        // A canvas without a row is not shown, so its Taviks are not drawn. If a canvas has
        // several rows, the first takes the counts.
        for (row = 0; row < scene.canvases.size(); ++row)
            if (scene.canvases[row].canvas == t.canvas_id) return true;
        return false;
    };
    // With pixels off this is 0, and neither loop below runs, so no Tavik labels are made either.
    const size_t taviks = pixels ? std::min(project.taviks.size(), points.size()) : 0;
    std::int64_t total = 0;
    for (size_t i = 0; i < taviks; ++i) {
        const lu::Canvas* k = nullptr;
        const CanvasPlace* place = nullptr;
        size_t row = 0;
        // Both passes use this same test. If they differed, the total would not match the points
        // walked later and the spread would miss the budget.
        if (!drawable(i, k, place, row)) continue;
        // The counts are 32-bit, so longer lists are capped. Points that are not finite are
        // counted here, though they are never drawn.
        const auto n = static_cast<std::int32_t>(std::min<size_t>(points[i].size(), INT32_MAX));
        total += n;
        scene.canvases[row].taviks += 1;
        scene.canvases[row].pixels += n;
    }
    scene.total_pixels = static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));

    const std::int64_t all = std::max<std::int64_t>(total, 0);
    // A negative budget counts as 0.
    const std::int64_t limit = std::max(budget, 0);
    scene.points.reserve(static_cast<size_t>(std::min(limit, all)));
    scene.point_taviks.reserve(static_cast<size_t>(std::min(limit, all)));
    scene.point_pixels.reserve(static_cast<size_t>(std::min(limit, all)));
    // Point k of all is drawn when (limit k) mod all >= all - limit: an even spread, kept as a
    // running remainder so no division is made per point.
    const bool thinned = limit < all;
    // Carried from one Tavik to the next, never reset, so the spread is even over the whole scene
    // and small Taviks are not favoured.
    std::int64_t remainder = 0;
    // Taviks of one canvas share where its pixels land.
    const lu::Canvas* frame_canvas = nullptr;
    CanvasPixelFrame frame;
    for (size_t index = 0; index < taviks; ++index) {
        const lu::Canvas* canvas = nullptr;
        const CanvasPlace* place = nullptr;
        size_t row = 0;
        if (!drawable(index, canvas, place, row)) continue;
        const lu::Tavik& t = project.taviks[index];
        const TavikPoints& pts = points[index];
        const bool is_selected = is_stage_id(selected, kTavikStageKind, t.id);
        const double u = scene_metres_per_unit(*canvas);
        // Facts are worked out here for any Tavik the given list does not reach.
        const TavikPointFacts known =
            facts && index < facts->size() ? (*facts)[index] : tavik_point_facts(pts);
        const float size = dot_size_from_step(known.step, u);
        // Only the last frame is kept, so Taviks in turn on different canvases make it afresh each
        // time.
        if (canvas != frame_canvas) {
            frame = canvas_pixel_frame(*canvas, *place);
            frame_canvas = canvas;
        }
        const double sx = known.sum_x, sy = known.sum_y, sz = known.sum_z;
        const double min_x = known.min_x, max_x = known.max_x, min_y = known.min_y, max_y = known.max_y;
        const auto n = static_cast<std::int64_t>(pts.size());
        // A limit of 0 skips the points, and with them the division by limit below, yet the Tavik
        // still gets its label.
        for (std::int64_t next = 0; next < n && limit > 0;) {
            if (thinned && remainder < all - limit) {
                // Straight to the next point drawn (or past this Tavik's last).
                const std::int64_t skip = std::min((all - limit - remainder + limit - 1) / limit, n - next);
                remainder += skip * limit;
                next += skip;
                continue;
            }
            const auto j = static_cast<size_t>(next++);
            if (thinned) {
                remainder += limit;
                // One subtraction is enough: remainder is below all and limit is too when thinned,
                // so their sum is below twice all.
                if (remainder >= all) remainder -= all;
            }
            const double px = pts[j][0], py = pts[j][1], pz = pts[j][2];
            // A point dropped here has used its turn and no other takes its place, so fewer dots
            // than the budget can be drawn.
            if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(pz)) continue;
            const StagePoint3 at = frame.map(px, py, pz);
            if (!scene_finite(at)) continue;
            scene.points.push_back(StagePoint{static_cast<float>(at[0]), static_cast<float>(at[1]),
                                              static_cast<float>(at[2]), size,
                                              point_colour(colours, index, j, is_selected)});
            // Pushed together with the point, so entry k of all three lists means the same dot;
            // recolour_stage_scene relies on this.
            scene.point_taviks.push_back(static_cast<std::int32_t>(index));
            scene.point_pixels.push_back(static_cast<std::int32_t>(j));
            scene.canvases[row].drawn += 1;
        }
        const double count = static_cast<double>(pts.size());
        if (colours && is_selected && known.any) {
            // The dot size turned back into canvas units, so the rectangle clears the outermost
            // dots: 0.02 m at 0.01 m per unit widens it by 2 units on each side.
            const double widen = size / u;
            const double mz = sz / count;
            const StagePoint3 c[4] = {frame.map(min_x - widen, min_y - widen, mz), frame.map(max_x + widen, min_y - widen, mz),
                                      frame.map(max_x + widen, max_y + widen, mz), frame.map(min_x - widen, max_y + widen, mz)};
            for (int i = 0; i < 4; ++i) scene.items.push_back(scene_line(c[i], c[(i + 1) % 4], kSelectedColour));
        }
        const StagePoint3 mean = frame.map(sx / count, sy / count, sz / count);
        if (scene_finite(mean)) {
            StageLabel& label = labels.next();
            label.text = t.name.empty() ? std::string_view("Tavik") : std::string_view(t.name);
            label.x = mean[0];
            label.y = mean[1];
            label.z = mean[2];
            label.colour = is_selected ? kSelectedColour : kCanvasColour;
            label.id.assign(kTavikStageKind).append(t.id);
            label.always = false;
        }
    }
    // Canvas and Tavik labels share one list, so it is closed only after both have been added.
    labels.finish();
    scene.points_drawn = static_cast<std::uint32_t>(scene.points.size());
}

}  // namespace vh
