// The 3D view's requests: a drawn view hands over what it wants each interface frame; the
// engine sync posts the latest while a view is drawn, one inactive request when none has been
// for two frames, and nothing after. The camera is framed on the stage once per show.
#include "controller/show_controller.h"

#include "engine/engine.h"
#include "stage/screen_mesh.h"

namespace vh {

void ShowController::request_stage_view(std::int32_t width, std::int32_t height,
                                        const std::array<float, 16>& view_projection,
                                        const std::vector<StageItem>& items, const std::vector<StagePoint>& points) {
    StageViewRequest& r = stage_view_request;
    r.active = true;
    r.width = width;
    r.height = height;
    r.view_projection = view_projection;
    if (screen_selected) r.selected_screen = selected_screen;
    else r.selected_screen.clear();
    r.items = items;
    r.points = points;
    // Filled in place: the hidden screens' list keeps its storage.
    stage_view_options(stage_view_settings(), history.show().stage, r.options);
    stage_view_frame = interface_frame;
}

void ShowController::sync_stage_view() {
    const Show& show = history.show();
    // Each show is framed once on its own stage.
    if (stage_camera_framed && stage_camera_show != show.id) stage_camera_framed = false;
    if (!stage_camera_framed && (!show.stage.screens.empty() || !show.stage.canvas_places.empty())) {
        std::vector<StagePoint3> corners;
        canvas_corners(show.lucimesh, show.stage, stage_view_settings(), corners);
        frame_camera(stage_camera, show.stage.screens, corners);
        stage_camera_framed = true;
        stage_camera_show = show.id;
    }
    if (interface_frame - stage_view_frame <= 1) {
        cmd::SetStageView command;
        static_cast<StageViewRequest&>(command) = stage_view_request;
        post(std::move(command));
        stage_view_posted = true;
    } else if (stage_view_posted) {
        post(cmd::SetStageView{});
        stage_view_posted = false;
    }
    ++interface_frame;
}

}  // namespace vh
