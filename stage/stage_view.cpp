#include "stage/stage_view.h"

#include "controller/show_controller.h"
#include "devices/pixel_dmx_sender.h"
#include "devices/pixel_map.h"
#include "io/dmx_out_service.h"
#include "io/input_service.h"
#include "stage/stage_view_image.h"
#include "tracking/service/tracking_service.h"
#include "ui/images.h"
#include "ui/kit/theme.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vh {
namespace {

constexpr int kPictureWidth = 1920;
constexpr int kPictureHeight = 1080;

ImU32 rgb(std::uint32_t hex, std::uint32_t alpha = 255) {
    return IM_COL32((hex >> 16) & 255u, (hex >> 8) & 255u, hex & 255u, alpha);
}

// The tracking snapshot as the view reads it.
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
        x.has_follow_position = f.follow_has_position;
        x.holding = f.follow_holding;
        x.follow_x = f.follow_x;
        x.follow_y = f.follow_y;
        x.follow_z = f.follow_z;
        t.fixtures.push_back(std::move(x));
    }
    return t;
}

}  // namespace

StageView::StageView(ShowController& controller) : controller_(controller) {}

void StageView::draw() {
    const ImVec2 a = ImGui::GetContentRegionAvail();
    if (a.x < 60 || a.y < 60) return;
    if (controller_.tracking) {
        tracking = view_of(controller_.tracking->snapshot());
        has_tracking = true;
    } else {
        tracking = StageTracking{};
        has_tracking = false;
    }
    refresh_pixel_points();
    draw_view(a.x, a.y);
}

void StageView::refresh_pixel_points() {
    const Show& show = controller_.history.show();
    const auto revision = static_cast<std::int64_t>(controller_.history.revision());
    // Keyed on the show as well: a newly opened show may start at the same revision.
    if (revision == points_revision && show.id == points_show) return;
    points_revision = revision;
    points_show = show.id;
    pixel_points.clear();
    for (const lu::Tavik& t : show.lucimesh.taviks) {
        TavikPoints list;
        for (const PixelPoint& p : tavik_pixel_points(t)) list.push_back({p.x, p.y, p.z});
        pixel_points.push_back(std::move(list));
    }
}

bool StageView::take_picture() {
    StageViewImage& image = StageViewImage::instance();
    bool took = false;
    {
        std::lock_guard<std::mutex> lock(image.mutex);
        not_drawn = image.not_drawn;
        if (image.generation != 0 && image.generation != picture_generation) {
            picture_generation = image.generation;
            const size_t bytes = static_cast<size_t>(std::max(image.width, 0)) *
                                 static_cast<size_t>(std::max(image.height, 0)) * 4;
            // Another view may have taken this picture already: then this one keeps its own.
            if (bytes > 0 && image.pixels.size() >= bytes) {
                taken_width = image.width;
                taken_height = image.height;
                picture_pixels.swap(image.pixels);
                image.pixels.clear();
                took = true;
            }
        }
    }
    return took;
}

void StageView::draw_view(float width, float height) {
    const float s = ui::ui_scale();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImGui::SetItemAllowOverlap();
    ImGui::InvisibleButton("##stageview", ImVec2(width, height),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);

    const Show& show = controller_.history.show();
    const StageViewSettings& settings = controller_.stage_view_settings();
    const std::string selected = controller_.stage_item_selected ? controller_.selected_stage_item : std::string();
    items.clear();
    labels.clear();
    if (has_tracking) build_tracking_items(tracking, settings, selected, items, labels);

    // Tavik colours from what is being sent, through the desk when the sACN output runs.
    bool live = false;
    desk_levels.clear();
    if (PixelDmxSender* sender = controller_.pixel_dmx.get())
        sent_generation = sender->universes_since(sent_generation, &sent_universes);
    if (controller_.dmx_out) {
        const DmxOutService::Status status = controller_.dmx_out->status();
        live = status.on && status.socket_open;
        if (live) {
            for (int u : desk_universes(show.lucimesh)) {
                DmxOutService::Levels levels{};
                if (controller_.dmx_out->console_levels(u, levels)) desk_levels[static_cast<std::uint16_t>(u)] = levels;
            }
        }
    }
    TavikPixelColours previous = std::move(colours);
    colours = tavik_pixel_colours(show.lucimesh, pixel_points, sent_universes, live, &desk_levels, &previous);

    scene = build_stage_scene(show.lucimesh, show.stage, pixel_points, settings, selected, &colours, kStagePointBudget);
    items.insert(items.end(), scene.items.begin(), scene.items.end());
    labels.insert(labels.end(), scene.labels.begin(), scene.labels.end());
    controller_.view_canvas_counts = scene.canvases;
    controller_.view_total_pixels = scene.total_pixels;
    controller_.view_points_drawn = scene.points_drawn;

    if (controller_.inputs) {
        const InputService::Status status = controller_.inputs->status();
        if (status.psn_on && !status.psn_trackers.empty()) {
            const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count();
            std::vector<PsnTrackerView> psn;
            for (const PsnTrackerRow& r : status.psn_trackers)
                if (r.has_position)
                    psn.push_back({r.id, r.name, r.aligned[0], r.aligned[1], r.aligned[2], now - r.last_heard > kPsnStaleNs});
            add_psn_tracker_items(psn, settings, items, labels);
        }
    }

    const ImVec2 fb = ImGui::GetIO().DisplayFramebufferScale;
    const int w = std::clamp(static_cast<int>(width * (fb.x > 0 ? fb.x : 1.0f)), 16, kPictureWidth);
    const int h = std::clamp(static_cast<int>(height * (fb.y > 0 ? fb.y : 1.0f)), 16, kPictureHeight);
    controller_.request_stage_view(w, h, controller_.stage_camera.view_projection(width / height), items, scene.points);

    if (picture_slot < 0) picture_slot = UiImages::instance().create(kPictureWidth, kPictureHeight);
    if (take_picture() && picture_slot >= 0 && taken_width > 0) {
        // Only what the taken buffer holds is uploaded.
        const int rows = static_cast<int>(std::min<size_t>(static_cast<size_t>(taken_height),
                                                           picture_pixels.size() / (static_cast<size_t>(taken_width) * 4)));
        UiImages::instance().update(picture_slot, picture_pixels.data(), taken_width, rows);
        picture_width = taken_width;
        picture_height = rows;
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(o.x + width, o.y + height);
    dl->AddRectFilled(o, end, rgb(0x0A0E18), 10 * s);
    void* texture = picture_slot >= 0 ? UiImages::instance().texture(picture_slot) : nullptr;
    if (texture && picture_width > 0) {
        dl->AddImageRounded(texture, o, end, ImVec2(0, 0),
                            ImVec2(static_cast<float>(picture_width) / kPictureWidth,
                                   static_cast<float>(picture_height) / kPictureHeight),
                            IM_COL32_WHITE, 10 * s);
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
}

}  // namespace vh
