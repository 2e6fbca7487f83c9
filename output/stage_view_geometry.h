// The 3D view's geometry on the processor: batches of lines and triangles, lines clipped to
// the camera's view, shaded marker triangles and the Tavik point shape. No GPU here, so the
// rules are testable on their own.
#pragma once

#include "output/output_sink.h"
#include "stage/screen_vertex.h"
#include "stage/stage_view_request.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vh {

// One draw call: 0 lines, 1 flat triangles, 2 triangles showing a screen's picture.
struct StageBatch {
    int kind = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::array<float, 4> colour{};  // red, green, blue, glow
    std::string screen;
};

// The scratch lists of one draw; kept with their capacity from draw to draw.
struct StageGeometry {
    std::vector<StageBatch> batches;
    // This draw's own vertices; they follow `base` vertices in the vertex buffer (the screens'
    // triangles when those were made once for many draws, else none).
    std::vector<ScreenVertex> vertices;
    std::uint32_t base = 0;
    std::vector<ScreenVertex> triangles;        // three corners each
    std::vector<std::uint32_t> triangle_colours;  // one per triangle
    std::vector<std::uint32_t> order;
    std::vector<std::uint64_t> keys;
    void clear();
    void begin_batch(int kind, const std::array<float, 4>& colour, const std::string& screen = {});
    // Closes the open batch's vertex count.
    void end_batch();
};

// The screens' triangles as the 3D view draws them, made once per list of screens: each screen's
// triangles expanded in index order, one screen after another, with the bounds of what is drawn.
// A draw points at them and leaves out the screens the camera does not see.
struct StageScreenGeometry {
    struct Screen {
        std::string id;
        std::uint32_t first = 0, count = 0;  // its vertices
        std::array<float, 3> low{}, high{};
        bool in_view = true;  // as `look` last found
    };
    std::vector<ScreenVertex> vertices;
    std::vector<Screen> screens;  // one per screen of the list, in its order
    std::uint64_t revision = 0;   // of the list they were made from
    std::uint64_t made = 0;       // counts the makings; never 0 once made
    // Makes them from the list, unless they were made from this revision already; a revision of
    // 0 is not known, so they are made again.
    void make(const std::vector<RenderScreen>* list, std::uint64_t list_revision);
    // Sets each screen's `in_view` for the camera.
    void look(const std::array<float, 16>& view_proj);
};

// Whether any of the box can be in the view volume of the matrix: false only when all eight
// corners lie outside one of its planes (a box that is not a number counts as in view).
bool stage_box_in_view(const std::array<float, 16>& view_proj, const std::array<float, 3>& low,
                       const std::array<float, 3>& high);

// Appends the part of the line inside the view volume (both ends), or nothing.
void add_clipped_line(std::vector<ScreenVertex>& out, const std::array<float, 16>& view_proj, const ScreenVertex& a,
                      const ScreenVertex& b);
void add_shaded_triangle(std::vector<ScreenVertex>& triangles, std::vector<std::uint32_t>& colours,
                         std::uint32_t colour, const ScreenVertex& p0, const ScreenVertex& p1, const ScreenVertex& p2);
void add_box_triangles(std::vector<ScreenVertex>& triangles, std::vector<std::uint32_t>& colours, std::uint32_t colour,
                       const std::array<float, 3>& low, const std::array<float, 3>& high);
// Kinds 0 to 3 add triangles; other kinds nothing.
void add_item_triangles(const StageItem& item, std::vector<ScreenVertex>& triangles, std::vector<std::uint32_t>& colours);
bool stage_screen_hidden(const StageViewRequest& request, const std::string& screen_id);
// The unit octahedron of a Tavik point: 24 corners of x, y, z and face brightness.
const std::array<std::array<float, 4>, 24>& stage_dot_shape();

// Builds every batch of one draw from the request and the stage's screens; `has_picture` says
// whether a screen's picture can be sampled. With `made` (made from the same screens), the
// screens' batches point at its triangles, which lie before this draw's vertices, and a screen
// out of view has none; without it, every screen's triangles are copied into this draw's.
template <class HasPicture>
void build_stage_batches(StageGeometry& g, const StageViewRequest& request, const std::vector<RenderScreen>* screens,
                         HasPicture&& has_picture, const StageScreenGeometry* made = nullptr);
void build_stage_grid(StageGeometry& g, const StageViewRequest& request);
void build_stage_outlines(StageGeometry& g, const StageViewRequest& request, const std::vector<RenderScreen>& screens);
void build_stage_markers(StageGeometry& g, const StageViewRequest& request);
void build_stage_lines(StageGeometry& g, const StageViewRequest& request);

template <class HasPicture>
void build_stage_batches(StageGeometry& g, const StageViewRequest& request, const std::vector<RenderScreen>* screens,
                         HasPicture&& has_picture, const StageScreenGeometry* made) {
    g.clear();
    if (made) g.base = static_cast<std::uint32_t>(made->vertices.size());
    if (request.options.floor_grid) build_stage_grid(g, request);
    if (made && screens && request.options.screens) {
        for (const StageScreenGeometry::Screen& s : made->screens) {
            if (s.count == 0 || !s.in_view || stage_screen_hidden(request, s.id)) continue;
            StageBatch b;
            const bool picture = has_picture(s.id);
            b.kind = picture ? 2 : 1;
            b.colour = picture ? std::array<float, 4>{1, 1, 1, 1} : std::array<float, 4>{0.18f, 0.2f, 0.24f, 0};
            b.first = s.first;
            b.count = s.count;
            b.screen = s.id;
            g.batches.push_back(std::move(b));
        }
    } else if (screens && request.options.screens) {
        for (const RenderScreen& s : *screens) {
            if (s.vertices.empty() || stage_screen_hidden(request, s.id)) continue;
            if (has_picture(s.id))
                g.begin_batch(2, {1, 1, 1, 1}, s.id);
            else
                g.begin_batch(1, {0.18f, 0.2f, 0.24f, 0}, s.id);
            for (std::uint32_t i : s.indices)
                if (i < s.vertices.size()) g.vertices.push_back(s.vertices[i]);
            g.end_batch();
        }
    }
    if (screens && request.options.screen_outlines) build_stage_outlines(g, request, *screens);
    build_stage_markers(g, request);
    build_stage_lines(g, request);
}

}  // namespace vh
