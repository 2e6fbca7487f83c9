// The Tracking screen's panel as a person sees it, drawn by the interface renderer on lavapipe:
// three anchors, two trackers, a solved calibration waiting to be kept and two follow target
// rows. The picture is left in the build folder (tests/ui/tracking/screenshots/tracking.png).
#include <gtest/gtest.h>

#include <filesystem>

// Once per unit: another file of this program may have included it with the writer's body.
#ifndef INCLUDE_STB_IMAGE_WRITE_H
#include <stb/stb_image_write.h>
#endif

#include "controller/show_controller.h"
#include "headless_gpu.h"
#include "output/ui_renderer.h"
#include "tracking/service/tracker_directory.h"
#include "tracking/service/tracking_panel.h"
#include "tracking/service/tracking_service_impl.h"
#include "ui_fixture.h"
#include "ui_render_target.h"

namespace vh::test {
namespace {

TEST(TrackingPanelPicture, AnchorsTrackersASolvedCalibrationAndFollowRows) {
    HeadlessGpu gpu;
    std::string why;
    ASSERT_TRUE(gpu.init(why)) << "no Vulkan device: " << why;
    constexpr std::uint32_t width = 1100, height = 1500;
    UiFixture fx(1.0f, ImVec2(width, height));
    MainWindowRig rig;
    ShowController& c = rig.controller();
    TrackingService& service = rig.tracking();
    c.attach_tracking(&service);
    c.update();
    TrackingPanel panel(c, service);

    c.edit_tindrel("picture", [](TrackingService& s) {
        s.set_anchor("0A01", "Downstage left", -4.0f, 0.5f, 3.2f);
        s.set_anchor("0A02", "Downstage right", 4.0f, 0.5f, 3.2f);
        s.set_anchor("0A03", "Upstage centre", 0.0f, 8.0f, 4.1f);
        s.set_tracker("0B01", "Lead", 1);
        s.set_tracker("0B02", "Tracker 2", 2);
    }, "");
    service.change_state([](TrackingService::Impl& m) {
        m.host.state.calibration_stage = 4;
        m.proposals = {{"0A01", "Downstage left", -4.0f, 0.5f, 3.2f, -4.12f, 0.47f, 3.18f},
                       {"0A02", "Downstage right", 4.0f, 0.5f, 3.2f, 3.95f, 0.61f, 3.22f},
                       {"0A03", "Upstage centre", 0.0f, 8.0f, 4.1f, 0.02f, 7.91f, 4.05f}};
        auto& lead = m.host.state.trackers.at("0B01");
        lead.has_position = true;
        lead.position = {1200.0f, 3400.0f, 1700.0f};
        lead.battery = 0.82f;
        m.host.state.device_kinds["0C07"] = "tracker";
    });
    c.edit_follow_targets("picture", [](std::vector<FollowTargetRow>& rows) {
        rows.push_back({3, {TrackerKind::psn, 4, "10.0.0.5"}});
        rows.push_back({4, {}});
    });

    // The glyphs of the panel's texts are in the font: none is drawn as "?".
    for (const ImWchar glyph : {ImWchar(0x203A), ImWchar(0x2026), ImWchar(0x00D7), ImWchar(0x00B0), ImWchar(0x00B7),
                                ImWchar(0x2014), ImWchar(0x2192)})
        EXPECT_NE(ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(glyph), nullptr) << "U+" << std::hex << glyph;

    UiRenderTarget target(gpu, width, height);
    UiRenderer renderer;
    ASSERT_TRUE(target.init_renderer(renderer));
    for (std::uint32_t i = 0; i < 3; ++i) {
        fx.frame_in_window([&] { panel.draw_contents(); }, ImVec2(width, height));
        target.draw(renderer, i % 2);
    }
    EXPECT_EQ(panel.shown["calibration pill"], "Solved \xC2\xB7 not kept yet");
    EXPECT_EQ(panel.follow_section.shown["console"],
              "On the console's follow channel (of 255): 3 \xE2\x86\x92 7; 4 \xE2\x86\x92 10.");
    const std::filesystem::path folder = std::filesystem::path(VH_BINARY_DIR) / "tests/ui/tracking/screenshots";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "tracking.png").string();
    ASSERT_NE(stbi_write_png(file.c_str(), static_cast<int>(width), static_cast<int>(height), 4, target.pixels.data(),
                             static_cast<int>(width * 4)),
              0);
    // The orange of the "Solved" pill is on the picture.
    bool orange = false;
    for (std::uint32_t y = 0; y < height && !orange; y += 2)
        for (std::uint32_t x = 0; x < width / 2 && !orange; ++x) {
            const Rgb px = target.at(static_cast<float>(x), static_cast<float>(y));
            orange = px.r > 230 && px.g > 150 && px.g < 200 && px.b < 90;
        }
    EXPECT_TRUE(orange) << "the orange pill, in " << file;
    vkDeviceWaitIdle(gpu.device);
    renderer.shutdown();
    EXPECT_TRUE(gpu.messages.empty()) << "validation: " << (gpu.messages.empty() ? "" : gpu.messages.front());
    c.attach_tracking(nullptr);
}

}  // namespace
}  // namespace vh::test
