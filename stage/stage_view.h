// The 3D view widget: each frame it builds the scene and the tracking items, asks the show
// controller for a picture of them at its size, and shows the latest picture the output
// renderer has finished. Both Stage panels hold one.
#pragma once

#include "app/lengths.h"
#include "stage/orbit_camera.h"
#include "stage/screen_mesh.h"
#include "stage/stage_scene.h"
#include "stage/tavik_colours.h"
#include "stage/tracking_items.h"
#include "tracking/service/tracking_service.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vh {

class OutputHost;
class ShowController;
struct Screen;
namespace lu {
struct Tavik;
struct Canvas;
}

// One row of the side lists: 0 nothing, 1 the row was clicked, 2 its eye was clicked.
int draw_stage_list_row(const std::string& id, const std::string& name, bool selected, bool shown, unsigned dot,
                        bool* hovered, bool greyed);
bool draw_eye_toggle(const char* id, bool shown);
// The side lists' tooltips, lengths in the operator's units: "Plane, 4.00 m x 2.25 m, 1920 x
// 1080 pixels"; a canvas's size, or how to place it.
std::string screen_list_tip(const Screen& screen, LengthUnits units);
std::string canvas_list_tip(const lu::Canvas& canvas, bool placed, LengthUnits units);
// A fixture row's tooltip; empty for a placed fixture that follows nothing.
std::string fixture_list_tip(const StageTracking& tracking, const StageTracking::Fixture& fixture);
// The tracking snapshot as the view and its side lists read it.
StageTracking view_of(const TrackingService::Snapshot& snapshot);
// The view's tooltip over a screen, into `tip` (its storage kept): "Screen 2: shown by Output 1,
// Output 3 (Left)", or how to have it shown when no output shows it.
void screen_hover_tip(const OutputHost& host, const Screen& screen, std::string& tip);

struct ImVecLike {
    float x = 0, y = 0;
};

class StageView {
public:
    explicit StageView(ShowController& controller);
    // Fills the available region of the current window.
    void draw();
    void draw_view(float width, float height);
    void refresh_pixel_points();
    // Frames the camera on what is shown.
    void frame_all();
    // A name over a stage point, drawn only when it fits wholly inside the view.
    void draw_label(const OrbitCamera::Vec3& point, const std::string& text, bool selected, unsigned colour,
                    float lift);
    // The side column: screens, tracking objects, canvases and Taviks.
    void draw_screen_list(float width, float height);
    void draw_tracking_list();
    void draw_lucimesh_list();

    // What the widget holds between frames; read by tests.
    int picture_slot = -1;
    std::uint64_t picture_generation = 0;
    std::int32_t taken_width = 0, taken_height = 0;
    std::vector<std::uint8_t> picture_pixels;
    std::int32_t picture_width = 0, picture_height = 0;
    bool not_drawn = false;
    StageTracking tracking;
    bool has_tracking = false;
    std::vector<StageItem> items;
    std::vector<StageLabel> labels;
    std::vector<TavikPoints> pixel_points;
    std::vector<TavikPointFacts> point_facts;  // one per entry of pixel_points, made with it
    std::vector<int> desk_universe_list;       // desk_universes of the project, made with them
    std::int64_t points_revision = -1;
    std::string points_show;
    StageScene scene;
    DmxUniverses sent_universes;
    std::uint64_t sent_generation = static_cast<std::uint64_t>(-1);
    TavikPixelColours colours;
    DmxUniverses desk_levels;
    bool dragged = false;
    std::string hovered_screen;
    int hover_valid = -1;

    // The view's top-left corner (screen pixels) and size, as last drawn.
    ImVecLike view_origin() const { return {view_origin_[0], view_origin_[1]}; }
    ImVecLike view_size() const { return {view_size_[0], view_size_[1]}; }
    // Takes a new picture from the renderer's hand-off, when there is one; true when it did.
    bool take_picture();

private:
    // Kept from frame to frame so that a frame allocates nothing once warm.
    std::vector<PsnTrackerView> psn_views_;
    std::array<std::int16_t, 512> heard_levels_{};
    ScreenMesh hit_mesh_;
    // The stage's screens' bounds, for their names' places and to test the mouse's ray against
    // before a screen's triangles.
    ScreenBoundsCache screen_boxes_;
    // The ray from the mouse against the screen at `index` of the stage: its distance, or -1.
    double screen_hit(std::size_t index, const OrbitCamera::Vec3& origin, const OrbitCamera::Vec3& direction);
    // What the scene's places were built for; while it holds, a frame sets only their colours.
    bool scene_built_ = false;
    std::uint64_t scene_revision_ = 0;
    std::int64_t scene_points_revision_ = -1;
    StageViewSettings scene_settings_;
    std::string scene_selected_;
    std::string hovered_id_;
    std::string tip_;

    bool screens_pickable() const;
    // The nearest shown screen the ray through the mouse meets, or null.
    const Screen* screen_under(double mouse_x, double mouse_y);
    void click(double mouse_x, double mouse_y);
    void draw_overlay(bool hovered, bool held, bool released);
    void draw_show_menu();
    void draw_tavik_row(const lu::Tavik& tavik, bool greyed, const std::string& problem);

    ShowController& controller_;
    float view_origin_[2] = {0, 0};
    float view_size_[2] = {1, 1};
};

}  // namespace vh
