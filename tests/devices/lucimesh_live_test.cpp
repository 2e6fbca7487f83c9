// The Lucimesh panel over the real controller, the device service and the fake Tavik in this
// program's private network: found, added, controlled and pushed through the panel's own buttons,
// then the push state following a patch edit and its undo.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <thread>

#include "controller/show_controller.h"
#include "device_peers.h"
#include "devices/project/lucimesh_panel.h"
#include "devices/tavik_service.h"
#include "ui/kit/theme.h"
#include "ui_fixture.h"

namespace {

// 16 s of real time at most for each wait: a sanitizer build on a busy machine starts peers slowly.
constexpr double live_wait = 16;

struct LiveLucimesh {
    vh::test::UiFixture fx{1.0f, ImVec2(1600, 1000)};
    vh::test::MainWindowRig rig;
    vh::LucimeshPanel panel{rig.controller()};
    vh::ShowController& c() { return rig.controller(); }
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1300, 980));
        ImGui::Begin("lucimesh live", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        panel.draw_contents();
        ImGui::End();
    }
    // One program frame: the controller's update (it hands the service the controlled set and
    // collects push results), then the panel.
    void frame() {
        c().update();
        fx.frame([this] { draw(); });
    }
    void click(const std::string& name) {
        frame();
        ASSERT_TRUE(panel.centres.count(name)) << name;
        fx.click(panel.centres.at(name), [this] { draw(); }, false);
        frame();
    }
    // Frames (about 100 a second) until `done`; false after live_wait seconds.
    bool frames_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(live_wait);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Whether the State summary begins with `head` (patch warnings and faults may follow).
    bool summary_starts(const std::string& head) const { return panel.state_summary.text.rfind(head, 0) == 0; }
    bool summary_warns() const {
        const std::string& text = panel.state_summary.text;
        return text.find("patch") != std::string::npos || text.find("fault") != std::string::npos;
    }
};

}  // namespace

TEST(LucimeshLive, AddControlPushThenEditAndUndoThroughThePanel) {
    std::string why;
    ASSERT_TRUE(vh::devtest::private_network(why)) << why;
    ASSERT_TRUE(vh::devtest::npm_peers_installed(why)) << why;
    vh::devtest::Peer fake;
    ASSERT_TRUE(fake.start({"node", (vh::devtest::peers_dir() / "fake_tavik.js").string(), R"({"port":8082})"},
                           vh::devtest::scratch_dir("lucimesh_live") / "fake.log", why))
        << why;
    ASSERT_TRUE(fake.wait_for_text("listening", live_wait)) << fake.output();

    LiveLucimesh l;
    vh::TavikService& service = l.rig.devices();
    l.c().devices = &service;
    l.c().devices_applied = std::string(1, '\x01');

    l.click("Look for Taviks");
    ASSERT_TRUE(l.frames_until([&] { return service.status().finding; }));
    service.add_address("127.0.0.1", 8082);
    const std::string key = "127.0.0.1:8082";
    ASSERT_TRUE(l.frames_until([&] { return l.panel.centres.count("add:" + key) > 0; }))
        << "the fake never listed as found\n" << fake.output();

    l.click("add:" + key);
    ASSERT_EQ(l.c().history.show().lucimesh.taviks.size(), 1u);
    const std::string id = l.c().history.show().lucimesh.taviks[0].id;
    EXPECT_EQ(l.panel.selection, "tavik:" + id);
    EXPECT_TRUE(l.c().history.show().lucimesh.taviks[0].bound);

    // Patched as the operator would before a push (off the shared default, straight to the
    // strand): no patch warning colours the summary, so its colour is the push state's own.
    l.c().edit_lucimesh("Patch", [](vh::lu::Project& p) {
        p.taviks[0].pt_universe = 20;
        p.taviks[0].pt_target = vh::lu::target_strand;
    });
    l.frame();

    l.click("tavik/control");
    EXPECT_TRUE(l.c().history.show().lucimesh.taviks[0].controller);
    ASSERT_TRUE(l.frames_until([&] {
        const vh::TavikService::Status s = service.status();
        return !s.taviks.empty() && s.taviks[0].controller;
    })) << fake.output();

    EXPECT_EQ(l.panel.push_line.text, "Never pushed from this show.");
    l.click("tavik/push");
    ASSERT_TRUE(l.frames_until([&] { return !l.c().is_pushing(id); })) << fake.output();
    ASSERT_TRUE(l.frames_until([&] { return l.panel.push_line.text != "Never pushed from this show."; }));
    EXPECT_EQ(l.panel.push_line.text, "On the Tavik: nothing changed since the last push.")
        << l.panel.state_summary.text;
    EXPECT_EQ(l.c().history.show().lucimesh.taviks[0].pushed.size(), 16u);
    EXPECT_TRUE(l.summary_starts("Bound \u00b7 A-040 \u00b7 pushed")) << l.panel.state_summary.text;
    const uint32_t pushed_colour = l.panel.state_summary.colour;
    EXPECT_FALSE(l.summary_warns()) << l.panel.state_summary.text;
    EXPECT_NE(pushed_colour, vh::ui::pal::accent) << l.panel.state_summary.text;

    // A patch edit: the Tavik no longer holds what the show says, in orange.
    const int32_t address = l.c().history.show().lucimesh.taviks[0].control_address;
    l.c().edit_lucimesh("Move", [&](vh::lu::Project& p) { p.taviks[0].control_address = address + 3; });
    l.frame();
    EXPECT_EQ(l.panel.push_line.text, "Changes not pushed yet.");
    EXPECT_TRUE(l.summary_starts("Bound \u00b7 A-040 \u00b7 changes not pushed")) << l.panel.state_summary.text;
    EXPECT_EQ(l.panel.state_summary.colour, vh::ui::pal::accent) << "orange";
    EXPECT_EQ(l.panel.push_line.colour, vh::ui::pal::accent);

    // Undo: back to what was pushed.
    l.c().undo();
    l.frame();
    EXPECT_EQ(l.panel.push_line.text, "On the Tavik: nothing changed since the last push.");
    EXPECT_TRUE(l.summary_starts("Bound \u00b7 A-040 \u00b7 pushed")) << l.panel.state_summary.text;
    EXPECT_EQ(l.panel.state_summary.colour, pushed_colour);

    l.c().shutdown();
    l.c().devices = nullptr;
}
