/*
 * Draws the stage's 3D view and handles the mouse on it. In a frame, tracking is copied and the
 * Tavik points are refreshed first, then markers, labels and pixel points are gathered and a
 * picture of them is requested. The picture shown is the last one taken from the shared
 * StageViewImage, so it may be older than the request, while labels and picking use this frame's
 * lists and camera. Hovering tests markers, then Tavik points, then surfaces, as a click does, and
 * selections go to the controller.
 */
#include "stage/stage_view.h"

#include "controller/show_controller.h"
#include "devices/pixel_dmx_sender.h"
#include "devices/pixel_map.h"
#include "io/dmx_out_service.h"
#include "io/input_service.h"
#include "stage/stage_view_image.h"
#include "tracking/service/tracking_service.h"
#include "ui/images.h"
#include "stage/canvas_surface.h"
#include "stage/screen_mesh.h"
#include "stage/stage_pick.h"
#include "output/output_host.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/setup/output_feeds.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vh {
namespace {

// The texture is made once at this size. Requested pictures are limited to it, and the drawn part
// of the texture is worked out from it, so all three uses must keep the same numbers.
constexpr int kPictureWidth = 1920;
constexpr int kPictureHeight = 1080;
// A named string, so that the `selected` references below can bind to it without making a
// temporary or copying the selected id.
const std::string kNoStageItem;

// Takes 0xRRGGBB with the alpha apart, unlike item_colour below, which takes four bytes.
ImU32 rgb(std::uint32_t hex, std::uint32_t alpha = 255) {
    return IM_COL32((hex >> 16) & 255u, (hex >> 8) & 255u, hex & 255u, alpha);
}

}  // namespace

// Copies the service's snapshot field by field into the view's own type, so the rest of the view
// works on values that stay the same for the whole frame.
StageTracking view_of(const TrackingService::Snapshot& s) {
    StageTracking t;
    t.running = s.running;
    t.heading = s.heading_degrees;
    for (const auto& a : s.anchors) t.anchors.push_back({a.name, a.eui, a.online, a.x, a.y, a.z});
    for (const auto& r : s.trackers) {
        StageTracking::Tracker k;
        k.name = r.name;
        k.id = r.eui;
        k.number = r.tracker_id;
        // Numbers above 0 count as real; with 0 or less the tracker is treated as having none.
        k.has_number = r.tracker_id > 0;
        k.x = r.x;
        k.y = r.y;
        k.z = r.z;
        k.has_position = r.located;
        t.trackers.push_back(std::move(k));
    }
    for (const auto& f : s.fixtures) {
        StageTracking::Fixture x;
        x.number = f.index;
        x.name = f.name;
        x.follow_number = f.follow_value;
        x.placed = f.calibrated;
        x.x = f.fixture_x;
        x.y = f.fixture_y;
        x.z = f.fixture_z;
        x.calibrating = f.in_calibration;
        x.calibration_tracker = f.companion_tracker;
        x.aimed = f.driven;
        x.aims_at_point = f.traced;
        x.point_x = f.trace_x;
        x.point_y = f.trace_y;
        x.point_z = f.trace_z;
        x.follow_mode = f.following;
        x.follow_tracker = f.follow_tracker;
        x.follow_tracker_name = f.follow_tracker_label;
        x.has_follow_position = f.follow_has_position;
        x.holding = f.follow_holding;
        x.follow_x = f.follow_x;
        x.follow_y = f.follow_y;
        x.follow_z = f.follow_z;
        t.fixtures.push_back(std::move(x));
    }
    return t;
}

// Overwrites `tip` but keeps its storage from call to call. With two outputs the text reads as the
// name, ": shown by ", the first label, ", " and the second label.
void screen_hover_tip(const OutputHost& host, const Screen& screen, std::string& tip) {
    // The host keeps its outputs in number order, as list_outputs gives them.
    tip = screen.name;
    bool any = false;
    for (const OutputHost::Output& o : host.outputs()) {
        if (!o.shows_screen(screen.id)) continue;
        tip += any ? ", " : ": shown by ";
        append_output_label(tip, o.number, o.pixel_name);
        any = true;
    }
    if (!any) tip += ": no output shows it yet: add one on its card (Shown by)";
}

StageView::StageView(ShowController& controller) : controller_(controller) {}

// Tracking and pixel points are brought up to date before draw_view, which builds its markers and
// scene from them. An area under 60 in either direction draws nothing and refreshes nothing.
void StageView::draw() {
    const ImVec2 a = ImGui::GetContentRegionAvail();
    if (a.x < 60 || a.y < 60) return;
    if (controller_.tracking) {
        tracking = view_of(controller_.tracking->snapshot());
        has_tracking = true;
    } else {
        // Emptied as well as flagged, so that no markers from an earlier service remain.
        tracking = StageTracking{};
        has_tracking = false;
    }
    refresh_pixel_points();
    const float s = ui::ui_scale();
    const float side = std::min(0.3f * a.x, 200 * s);
    draw_screen_list(side, a.y);
    ImGui::SameLine(0, 8 * s);
    draw_view(a.x - side - 8 * s, a.y);
}

// Rebuilds the lists that depend on the show's Taviks, and returns at once while the show and its
// revision are unchanged. Entry i of pixel_points and of point_facts belongs to Tavik i, so the
// three must be filled in the same order.
void StageView::refresh_pixel_points() {
    const Show& show = controller_.history.show();
    const auto revision = static_cast<std::int64_t>(controller_.history.revision());
    // Keyed on the show as well: a newly opened show may start at the same revision.
    if (revision == points_revision && show.id == points_show) return;
    points_revision = revision;
    points_show = show.id;
    pixel_points.clear();
    point_facts.clear();
    for (const lu::Tavik& t : show.lucimesh.taviks) {
        TavikPoints list;
        for (const PixelPoint& p : tavik_pixel_points(t)) list.push_back({p.x, p.y, p.z});
        // Worked out before the list is moved from on the next line.
        point_facts.push_back(tavik_point_facts(list));
        pixel_points.push_back(std::move(list));
    }
    // draw_view looks universes up here with a binary search, which relies on ascending order.
    desk_universe_list = desk_universes(show.lucimesh);
}

// Takes the newest picture from the shared image, and returns true only when this call got new
// pixels. The mutex is held for the whole exchange, which stays short because the buffers are
// swapped and not copied.
bool StageView::take_picture() {
    StageViewImage& image = StageViewImage::instance();
    bool took = false;
    {
        std::lock_guard<std::mutex> lock(image.mutex);
        not_drawn = image.not_drawn;
        if (image.generation != 0 && image.generation != picture_generation) {
            // Noted even when the pixels turn out to be gone, so the same generation is not looked
            // at again in the next frame.
            picture_generation = image.generation;
            const size_t bytes = static_cast<size_t>(std::max(image.width, 0)) *
                                 static_cast<size_t>(std::max(image.height, 0)) * 4;
            // Another view may have taken this picture already: then this one keeps its own, and
            // asks for another when it has none.
            if (bytes > 0 && image.pixels.size() >= bytes) {
                taken_width = image.width;
                taken_height = image.height;
                // After the swap the shared image holds this view's old buffer. Clearing it leaves
                // a size of 0, which fails the size test above and so tells another view that the
                // picture has been taken.
                picture_pixels.swap(image.pixels);
                image.pixels.clear();
                took = true;
            } else if (picture_pixels.empty()) {
                image.wanted = true;
            }
        }
    }
    return took;
}

// Gathers what the stage shows, asks for a picture of it, draws the latest picture taken and puts
// the overlay on top. The order matters: colours come before the scene that uses them, and the
// lists are finished before they are requested and picked from.
void StageView::draw_view(float width, float height) {
    const float s = ui::ui_scale();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##stageview", ImVec2(width, height),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    // The Show and Frame all buttons are drawn over the view.
    ImGui::SetItemAllowOverlap();
    // These three ask about the last item, so they are read before any other widget takes its
    // place.
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    const bool released = ImGui::IsItemDeactivated();
    // Kept for draw_label, click and draw_overlay, which work in coordinates relative to the
    // view's corner.
    view_origin_[0] = o.x;
    view_origin_[1] = o.y;
    view_size_[0] = width;
    view_size_[1] = height;

    const Show& show = controller_.history.show();
    const StageViewSettings& settings = controller_.stage_view_settings();
    const std::string& selected = controller_.stage_item_selected ? controller_.selected_stage_item : kNoStageItem;
    // Filled over the last frame's elements, whose texts keep their storage.
    StageListFill fill{Refill<StageItem>(items), Refill<StageLabel>(labels)};
    // The first of three sources written into the same lists; the scene and the PSN trackers
    // follow. Without tracking, the scene's items start at the front.
    if (has_tracking) build_tracking_items(tracking, settings, selected, fill);

    // Tavik colours from what is being sent, through the desk when the sACN output runs.
    bool live = false;
    if (PixelDmxSender* sender = controller_.pixel_dmx.get())
        sent_generation = sender->universes_since(sent_generation, &sent_universes);
    if (controller_.dmx_out) live = controller_.dmx_out->sending();
    if (live) {
        // Only the universes the console is heard on stay; a map node is made only for one newly
        // heard.
        for (auto it = desk_levels.begin(); it != desk_levels.end();)
            it = std::binary_search(desk_universe_list.begin(), desk_universe_list.end(), it->first)
                     ? std::next(it)
                     : desk_levels.erase(it);
        for (int u : desk_universe_list) {
            // The levels go into a member buffer first, so a universe that is not heard never gets
            // a map entry.
            if (controller_.dmx_out->console_levels(u, heard_levels_))
                desk_levels[static_cast<std::uint16_t>(u)] = heard_levels_;
            else
                desk_levels.erase(static_cast<std::uint16_t>(u));
        }
    } else {
        // Levels from the desk must not go on colouring the pixels once the output has stopped
        // sending.
        desk_levels.clear();
    }
    // Runs every frame, ahead of both branches below, because each reads the colours it fills.
    update_tavik_pixel_colours(show.lucimesh, pixel_points, sent_universes, live, &desk_levels, colours);

    // Places change with an edit, what is hidden or the selection; colours with every frame sent.
    const std::uint64_t revision = controller_.history.revision();
    if (scene_built_ && revision == scene_revision_ && points_revision == scene_points_revision_ &&
        selected == scene_selected_ && settings == scene_settings_) {
        // The short way for a frame in which only colours may have moved: positions, labels and
        // counts stay as built.
        recolour_stage_scene(show.lucimesh, selected, &colours, scene);
    } else {
        // The facts are matched to the points by index, so they are passed on only when both lists
        // have the same length.
        build_stage_scene(show.lucimesh, show.stage, pixel_points, settings, selected, &colours, kStagePointBudget,
                          scene, point_facts.size() == pixel_points.size() ? &point_facts : nullptr);
        scene_built_ = true;
        // Remembers what this scene was built from, for the comparison in the next frame.
        scene_revision_ = revision;
        scene_points_revision_ = points_revision;
        scene_selected_ = selected;
        scene_settings_ = settings;
    }
    // Copied and not moved, because `scene` must stay whole for frames that only recolour it.
    for (const StageItem& item : scene.items) fill.items.next() = item;
    for (const StageLabel& label : scene.labels) fill.labels.next() = label;
    controller_.view_canvas_counts = scene.canvases;
    controller_.view_total_pixels = scene.total_pixels;
    controller_.view_points_drawn = scene.points_drawn;

    if (controller_.inputs) {
        const InputService::Status status = controller_.inputs->status();
        // PSN trackers are added to the view's lists and not to `scene`, so they follow the input
        // even while the scene is reused.
        if (status.psn_on && !status.psn_trackers.empty()) {
            const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count();
            // Clearing keeps the storage, so the list is refilled each frame without starting from
            // nothing.
            psn_views_.clear();
            for (const PsnTrackerRow& r : status.psn_trackers)
                if (r.has_position)
                    psn_views_.push_back(
                        {r.id, r.name, r.aligned[0], r.aligned[1], r.aligned[2], now - r.last_heard > kPsnStaleNs});
            add_psn_tracker_items(psn_views_, settings, fill);
        }
    }
    // Drops what a longer frame left behind: with 12 items last time and 9 now, the last 3 go. It
    // must follow the last next() and come before the request and the picking, which read the
    // lists directly.
    fill.finish();

    const ImVec2 fb = ImGui::GetIO().DisplayFramebufferScale;
    // The view's size in real pixels: 800 by 450 at a framebuffer scale of 2 asks for 1600 by 900,
    // and at 3 it is held to 1920 by 1080. The lower limit keeps a tiny view from asking for an
    // empty picture.
    const int w = std::clamp(static_cast<int>(width * (fb.x > 0 ? fb.x : 1.0f)), 16, kPictureWidth);
    const int h = std::clamp(static_cast<int>(height * (fb.y > 0 ? fb.y : 1.0f)), 16, kPictureHeight);
    // The projection uses the view's own proportions, not w / h. Limiting can change w / h, but
    // the picture is stretched over the whole view, so shapes still come out right: a view of 3000
    // by 1000 asks for 1920 by 1000, drawn with a ratio of 3.
    controller_.request_stage_view(w, h, controller_.stage_camera.view_projection(width / height), items, scene.points);

    // A negative slot means none has been made yet, so creation is tried again in each frame until
    // it succeeds.
    if (picture_slot < 0) picture_slot = UiImages::instance().create(kPictureWidth, kPictureHeight);
    if (take_picture() && picture_slot >= 0 && taken_width > 0) {
        // Only what the taken buffer holds is uploaded.
        const int rows = static_cast<int>(std::min<size_t>(static_cast<size_t>(taken_height),
                                                           picture_pixels.size() / (static_cast<size_t>(taken_width) * 4)));
        // An 800 by 450 picture needs 800 * 4 = 3200 bytes a row. A larger buffer still uploads
        // 450 rows, because the smaller of the two counts is used.
        UiImages::instance().update(picture_slot, picture_pixels.data(), taken_width, rows);
        picture_width = taken_width;
        picture_height = rows;
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(o.x + width, o.y + height);
    dl->AddRectFilled(o, end, rgb(0x0A0E18), 10 * s);
    void* texture = picture_slot >= 0 ? UiImages::instance().texture(picture_slot) : nullptr;
    if (texture && picture_width > 0) {
        // The picture fills only the top-left part of the texture, so the far corner is scaled:
        // 960 by 540 ends at (0.5, 0.5). Using the full texture would show what earlier, larger
        // pictures left there.
        dl->AddImageRounded(texture, o, end, ImVec2(0, 0),
                            ImVec2(static_cast<float>(picture_width) / kPictureWidth,
                                   static_cast<float>(picture_height) / kPictureHeight),
                            IM_COL32_WHITE, 10 * s);
        // An earlier picture stays up when drawing fails, so this note is what tells the user that
        // it is old.
        if (not_drawn) {
            const char* text = "The 3D view could not be drawn: this picture is not live. Trying again…";
            const ImVec2 at(o.x + 14 * s, o.y + 12 * s);
            const ImVec2 size = ImGui::CalcTextSize(text);
            dl->AddRectFilled(ImVec2(at.x - 5 * s, at.y - 2 * s), ImVec2(at.x + size.x + 5 * s, at.y + size.y + 2 * s),
                              rgb(0x0A0E18, 220), 4 * s);
            dl->AddText(at, rgb(0xFFB03A), text);
        }
    } else {
        dl->AddText(ImVec2(o.x + 14 * s, o.y + 12 * s), rgb(0x8C95A6),
                    not_drawn ? "The 3D view could not be drawn. Trying again…" : "Drawing the stage…");
    }

    // Comes last, so that names and buttons lie over the picture, and so that clicks are tested
    // against the lists finished above.
    draw_overlay(hovered, held, released);
}

namespace {

// Takes 0xRRGGBBAA and draws it opaque: 0xFFB03AFF gives 255, 176, 58, and the lowest byte is
// ignored.
ImU32 item_colour(std::uint32_t rgba) {
    return IM_COL32((rgba >> 24) & 255u, (rgba >> 16) & 255u, (rgba >> 8) & 255u, 255);
}

bool finite3(const OrbitCamera::Vec3& p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

}  // namespace

// Types 0 and 1 are the screens and their outlines; either one being shown leaves something to
// click on.
bool StageView::screens_pickable() const {
    const StageViewSettings& settings = controller_.stage_view_settings();
    return settings.type_shown(0) || settings.type_shown(1);
}

// Draws the text centred above a stage point, `lift` pixels clear of it. Text 60 by 16 for a point
// seen at (100, 50) with a lift of 14 starts at (70, 20). A point that is not finite or cannot be
// projected draws nothing.
void StageView::draw_label(const OrbitCamera::Vec3& point, const std::string& text, bool selected, ImU32 colour,
                           float lift) {
    if (!finite3(point)) return;
    const float s = ui::ui_scale();
    const double w = view_size_[0], h = view_size_[1];
    double x = 0, y = 0;
    if (!controller_.stage_camera.project(point, w, h, x, y)) return;
    const ImVec2 t = ImGui::CalcTextSize(text.c_str());
    const float qx = static_cast<float>(x) - t.x / 2, qy = static_cast<float>(y) - t.y - lift;
    // Never clipped: a label that would cross the edge is not drawn.
    if (!(qx >= 0 && qy >= 0 && qx + t.x <= w && qy + t.y <= h)) return;
    const ImVec2 q(view_origin_[0] + qx, view_origin_[1] + qy);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(q.x - 5 * s, q.y - 2 * s), ImVec2(q.x + t.x + 5 * s, q.y + t.y + 2 * s),
                      selected ? rgb(0xFFB03A, 220) : rgb(0x0A0E18, 180), 4 * s);
    // A colour of 0 means no bar. A selected label has none either, since its whole background is
    // already coloured.
    if (!selected && colour != 0)
        dl->AddRectFilled(ImVec2(q.x - 5 * s, q.y - 2 * s), ImVec2(q.x - 2 * s, q.y + t.y + 2 * s), colour, 2 * s);
    dl->AddText(q, selected ? rgb(0x0A0E18) : rgb(0xF4F6FB), text.c_str());
}

// Gives the distance along the ray to a screen, or a value that is not above 0 for a miss. Callers
// refresh screen_boxes_ with the same list of screens first, because the bounds are found by
// index.
double StageView::screen_hit(std::size_t index, const OrbitCamera::Vec3& origin, const OrbitCamera::Vec3& direction) {
    const std::vector<Screen>& screens = controller_.history.show().stage.screens;
    if (index >= screens.size()) return -1;
    // A plane or curved screen is a few dozen triangles (and its bounds are sampled, not exact).
    if (screens[index].shape != ScreenShape::mesh) return ray_hits_screen(screens[index], origin, direction, hit_mesh_);
    StagePoint3 low{}, high{};
    // No bounds: a mesh screen without its mesh, which is never hit.
    if (!screen_boxes_.bounds(index, low, high)) return -1;
    return ray_hits_screen(screens[index], origin, direction, hit_mesh_, low, high);
}

// Finds the nearest shown screen under the mouse, or null. The pointer leads into the show's own
// list, so a caller that needs the screen later should keep its id. Whether screens are shown as a
// type is for the caller to test.
const Screen* StageView::screen_under(double mx, double my) {
    const StageViewSettings& settings = controller_.stage_view_settings();
    OrbitCamera::Vec3 origin{}, direction{};
    controller_.stage_camera.ray(mx, my, view_size_[0], view_size_[1], origin, direction);
    const std::vector<Screen>& screens = controller_.history.show().stage.screens;
    screen_boxes_.refresh(screens);
    const Screen* found = nullptr;
    double best = -1;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (!settings.item_shown(kScreenStageKind, screens[i].id)) continue;
        const double t = screen_hit(i, origin, direction);
        // A miss gives no value above 0 and is passed over. At equal distances the earlier screen
        // stays.
        if (t > 0 && (best < 0 || t < best)) {
            best = t;
            found = &screens[i];
        }
    }
    return found;
}

// Selects what lies under the mouse, in order: a marker, a Tavik's pixel, then the nearest
// surface. The first two are picked by their place on the picture, so they win even when a screen
// stands in front of them.
void StageView::click(double mx, double my) {
    const StageViewSettings& settings = controller_.stage_view_settings();
    const OrbitCamera& camera = controller_.stage_camera;
    const double w = view_size_[0], h = view_size_[1];
    const int item = pick_item(items, camera, w, h, mx, my, 12);
    if (item >= 0) {
        controller_.select_stage_item(items[static_cast<size_t>(item)].id);
        return;
    }
    const int point = pick_point(scene.points, camera, w, h, mx, my, 12);
    const Show& show = controller_.history.show();
    if (point >= 0 && static_cast<size_t>(point) < scene.point_taviks.size()) {
        // point_taviks runs alongside scene.points and gives the Tavik's index in the show. Both
        // indexes are checked before use, and a point without a Tavik falls through to the
        // surfaces.
        const auto tavik = static_cast<size_t>(scene.point_taviks[static_cast<size_t>(point)]);
        if (tavik < show.lucimesh.taviks.size()) {
            controller_.select_stage_item(tavik_stage_id(show.lucimesh.taviks[tavik]));
            return;
        }
    }
    OrbitCamera::Vec3 origin{}, direction{};
    camera.ray(mx, my, w, h, origin, direction);
    // Shared by both loops, so a canvas competes with the screens already tested and not just with
    // other canvases.
    double nearest = -1;
    std::string screen_id, canvas_id;
    if (screens_pickable()) {
        screen_boxes_.refresh(show.stage.screens);
        for (std::size_t i = 0; i < show.stage.screens.size(); ++i) {
            const Screen& screen = show.stage.screens[i];
            if (!settings.item_shown(kScreenStageKind, screen.id)) continue;
            const double t = screen_hit(i, origin, direction);
            if (t > 0 && (nearest < 0 || t < nearest)) {
                nearest = t;
                screen_id = screen.id;
            }
        }
    }
    // Type 8 is the canvas outlines: with them hidden, canvases cannot be clicked either.
    if (settings.type_shown(8)) {
        for (const CanvasPlace& place : show.stage.canvas_places) {
            const lu::Canvas* canvas = show.lucimesh.find_canvas(place.canvas);
            // A place whose canvas is no longer in the project is skipped.
            if (!canvas || !settings.canvas_shown(*canvas)) continue;
            const double t = ray_hits_screen(canvas_shape(*canvas, place), origin, direction, hit_mesh_);
            // Strictly nearer than every hit so far.
            if (t > 0 && (nearest < 0 || t < nearest)) {
                nearest = t;
                canvas_id = canvas->id;
            }
        }
    }
    // The canvas must be tested first. With a screen at 6 and a canvas at 5.9 both ids are set,
    // and the canvas is nearer; with the canvas at 6.2 its id stays empty and the screen is
    // chosen.
    if (!canvas_id.empty()) {
        controller_.select_stage_item("lu.canvas:" + canvas_id);
    } else if (!screen_id.empty()) {
        controller_.select_screen(screen_id);
    } else {
        // A click on nothing clears the selection, calling the controller only for a kind that is
        // selected.
        if (controller_.screen_selected) controller_.select_screen({});
        if (controller_.stage_item_selected) controller_.select_stage_item({});
    }
}

// Fits the camera to what is shown: hidden screens are left out here, and the settings go along
// with the tracking and canvas points so that those can be filtered too.
void StageView::frame_all() {
    const StageViewSettings& settings = controller_.stage_view_settings();
    const Show& show = controller_.history.show();
    std::vector<Screen> screens;
    if (screens_pickable())
        for (const Screen& screen : show.stage.screens)
            if (settings.item_shown(kScreenStageKind, screen.id)) screens.push_back(screen);
    std::vector<StagePoint3> points;
    if (has_tracking) tracking_points(tracking, settings, points);
    canvas_corners(show.lucimesh, show.stage, settings, points);
    frame_camera(controller_.stage_camera, screens, points);
}

// Draws names and labels, then works out hovering, dragging, zoom and clicks, and last places the
// buttons. `held` and `released` describe the view's own button, so a press that began on another
// widget does not turn the camera.
void StageView::draw_overlay(bool hovered, bool held, bool released) {
    const float s = ui::ui_scale();
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 o(view_origin_[0], view_origin_[1]);
    const double w = view_size_[0], h = view_size_[1];
    const double mx = io.MousePos.x - o.x, my = io.MousePos.y - o.y;
    const Show& show = controller_.history.show();
    const StageViewSettings& settings = controller_.stage_view_settings();
    OrbitCamera& camera = controller_.stage_camera;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool pickable = screens_pickable();

    // Screen names, with a badge on those no output shows.
    const std::vector<OutputHost::Output>& outputs = controller_.output_host.outputs();
    if (pickable) {
        screen_boxes_.refresh(show.stage.screens);
        for (std::size_t i = 0; i < show.stage.screens.size(); ++i) {
            const Screen& screen = show.stage.screens[i];
            if (!settings.item_shown(kScreenStageKind, screen.id)) continue;
            OrbitCamera::Vec3 anchor{};
            std::array<double, 3> low{}, high{};
            if (screen.shape == ScreenShape::mesh)
                anchor = screen_boxes_.bounds(i, low, high)
                             ? OrbitCamera::Vec3{(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, high[2]}
                             : OrbitCamera::Vec3{screen.x, screen.y, screen.z};
            else
                anchor = screen_point(screen, 0.5, 0);
            draw_label(anchor, screen.name, controller_.screen_selected && controller_.selected_screen == screen.id, 0,
                       6 * s);
            double x = 0, y = 0;
            const bool shown = std::any_of(outputs.begin(), outputs.end(),
                                           [&](const OutputHost::Output& o) { return o.shows_screen(screen.id); });
            if (shown || !finite3(anchor) || !camera.project(anchor, w, h, x, y)) continue;
            const char* badge = "no output";
            const ImVec2 t = ImGui::CalcTextSize(badge);
            // The badge hangs below the anchor and the name stands above it: at scale 1 and y =
            // 100 the name ends at 94 and the badge starts at 104, so they do not overlap.
            const float px = static_cast<float>(x) - t.x / 2, py = static_cast<float>(y) + 4 * s;
            if (!(px >= 0 && py >= 0 && px + t.x <= w && py + t.y <= h)) continue;
            const ImVec2 p(o.x + px, o.y + py);
            const ImVec2 a(p.x - 5 * s, p.y - 2 * s), b(p.x + t.x + 5 * s, p.y + t.y + 2 * s);
            dl->AddRectFilled(a, b, rgb(0x0A0E18, 200), 4 * s);
            dl->AddRect(a, b, rgb(0xFFB03A), 4 * s, 0, 1.0f);
            dl->AddText(p, rgb(0xFFB03A), badge);
        }
    }

    // What the mouse is over.
    std::string& hovered_id = hovered_id_;
    hovered_id.clear();
    bool item_hovered = false;
    // Nothing counts as hovered while a button is held, so labels do not flicker past during a
    // drag.
    if (hovered && !held) {
        // The same tests in the same order as in click, so the label that appears belongs to the
        // thing a click would select.
        const int item = pick_item(items, camera, w, h, mx, my, 12);
        if (item >= 0) {
            hovered_id = items[static_cast<size_t>(item)].id;
            item_hovered = true;
        } else {
            const int point = pick_point(scene.points, camera, w, h, mx, my, 12);
            if (point >= 0 && static_cast<size_t>(point) < scene.point_taviks.size()) {
                const auto tavik = static_cast<size_t>(scene.point_taviks[static_cast<size_t>(point)]);
                if (tavik < show.lucimesh.taviks.size()) {
                    hovered_id.assign(kTavikStageKind).append(show.lucimesh.taviks[tavik].id);
                    item_hovered = true;
                }
            }
        }
    }
    const std::string& selected = controller_.stage_item_selected ? controller_.selected_stage_item : kNoStageItem;
    for (const StageLabel& label : labels) {
        // Without the empty test, labels that have no id would all look selected whenever nothing
        // is.
        const bool is_selected = !label.id.empty() && label.id == selected;
        const bool is_hovered = label.id == hovered_id && (item_hovered || label.id.empty());
        if (label.always || is_selected || is_hovered)
            draw_label({label.x, label.y, label.z}, label.text, is_selected, item_colour(label.colour), 14 * s);
    }

    if (hovered && !held && !item_hovered && pickable) {
        const bool moved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
        // The ray is cast again only when the mouse has moved or hovering has just begun;
        // otherwise the kept id is used.
        if (moved || hover_valid < 0) {
            const Screen* under = screen_under(mx, my);
            if (under) hovered_screen = under->id;
            else hovered_screen.clear();
            hover_valid = 0;
        }
        // Looked up by id in each frame, so a screen removed in the meantime simply gives no tip.
        if (const Screen* screen = show.stage.find_screen(hovered_screen)) {
            screen_hover_tip(controller_.output_host, *screen, tip_);
            // The text goes through "%s" because a screen's name may itself contain a percent
            // sign.
            ImGui::SetTooltip("%s", tip_.c_str());
        }
    } else {
        hovered_screen.clear();
        hover_valid = -1;
        if (held) {
            for (int button = 0; button < 3; ++button) {
                // Movement under 3 pixels is not yet a drag, so a slightly shaky click still
                // selects.
                if (!io.MouseDown[button] || !ImGui::IsMouseDragging(button, 3.0f)) continue;
                dragged = true;
                // The right and middle buttons pan, and so does the left one with Shift; the left
                // one alone orbits, at 0.3 for each pixel.
                if (io.KeyShift || io.MouseDown[1] || io.MouseDown[2])
                    camera.pan(io.MouseDelta.x, io.MouseDelta.y, h);
                else
                    camera.orbit(-0.3 * io.MouseDelta.x, 0.3 * io.MouseDelta.y);
                // One button is enough: with two held, the same movement would otherwise be
                // applied twice.
                break;
            }
        }
    }

    if (hovered && io.MouseWheel != 0) camera.zoom(io.MouseWheel);

    if (released) {
        // `dragged` lasts from the first movement until the release, so letting go after a drag
        // does not change the selection. It is reset here for the next press.
        if (!dragged) click(mx, my);
        dragged = false;
    }
    if (hovered && ImGui::IsMouseDoubleClicked(0)) frame_all();

    ui::draw_fitted_text(dl, nullptr, 0, ImVec2(o.x + 12 * s, o.y + static_cast<float>(h) - ImGui::GetFontSize() - 8 * s),
                         rgb(0x8C95A6), "Drag: orbit · Right-drag: pan · Wheel: zoom · Click: select",
                         static_cast<float>(w) - 24 * s);

    // The Show menu and Frame all, over the view's top-right corner.
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(o.x + static_cast<float>(w) - 176 * s, o.y + 8 * s));
    const bool show_pressed = ui::button("Show");
    // Must follow its button directly, since it refers to the last item; that is why the press is
    // stored and acted on afterwards.
    ui::place_last_item("view/Show");
    if (show_pressed) ImGui::OpenPopup("##stageshow");
    const bool some_hidden = !settings.hidden_types.empty() || !settings.hidden_items.empty();
    // Read before draw_show_menu, whose own items would become the last item.
    const ImVec2 show_max = ImGui::GetItemRectMax(), show_min = ImGui::GetItemRectMin();
    if (some_hidden) dl->AddCircleFilled(ImVec2(show_max.x - 6 * s, show_min.y + 6 * s), 3.5f * s, rgb(0xFFB03A));
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", some_hidden ? "Some things are hidden in this view (the amber dot). Show all is in here."
                                            : "What the 3D view draws.");
    draw_show_menu();
    ImGui::SameLine();
    const bool frame_pressed = ui::button("Frame all");
    ui::place_last_item("view/Frame all");
    if (frame_pressed) frame_all();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Everything shown, in view. (Double-click the view does the same.)");
    ImGui::SetCursorScreenPos(keep);
}

void StageView::draw_show_menu() {
    // EndPopup may only be called when BeginPopup returned true, so a closed menu leaves here.
    if (!ImGui::BeginPopup("##stageshow")) return;
    const float s = ui::ui_scale();
    const StageViewSettings& settings = controller_.stage_view_settings();
    for (int type = 0; type < kStageElementTypes; ++type) {
        // Separators before 3 and 8 split the types into 0 to 2, 3 to 7, and 8 to 9. Reordering
        // the tables would move these groups.
        if (type == 3 || type == 8) ImGui::Separator();
        const bool shown = settings.type_shown(type);
        const bool chosen = ImGui::MenuItem(stage_element_label(type), nullptr, shown);
        ui::place_last_item(std::string("show/") + stage_element_label(type));
        if (chosen) controller_.set_type_hidden(type, !shown);
    }
    ImGui::Separator();
    const bool some_hidden = !settings.hidden_types.empty() || !settings.hidden_items.empty();
    // Greyed out while nothing is hidden.
    const bool all = ImGui::MenuItem("Show all", nullptr, false, some_hidden);
    ui::place_last_item("show/Show all");
    if (all) controller_.show_all_in_view();
    ImGui::Separator();
    // The slider works on a local copy, and the controller is told only when the value changes.
    int glow = controller_.stage_view_settings().glow;
    ImGui::SetNextItemWidth(200 * s);
    const bool glow_changed = ImGui::SliderInt("Glow", &glow, 0, 100, glow == 0 ? "Off" : "%d %%");
    ui::place_last_item("show/Glow");
    if (glow_changed) controller_.set_stage_glow(glow);
    // Logged once, when the slider is let go.
    if (ImGui::IsItemDeactivatedAfterEdit()) controller_.report_stage_glow();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "A glow round what gives light: a screen showing a picture, a Tavik pixel being sent a "
                                "colour, a fixture's beam.\nNothing else glows (a screen with no picture, a Tavik sent "
                                "nothing). Ctrl+click to type.");
    ui::text_coloured(ui::pal::muted, "Only this view, on this computer.");
    ImGui::EndPopup();
}

}  // namespace vh
