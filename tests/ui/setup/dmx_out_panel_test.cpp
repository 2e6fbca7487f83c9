// The DMX Out panel in the headless interface: its edits through the controller, what it shows
// of the sACN output, and a picture of it drawn on lavapipe with universes being sent.
#include "controller/show_controller.h"
#include "io/dmx_out_service.h"
#include "output/ui_renderer.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/setup/dmx_out_panel.h"

#include "dmx_test_util.h"
#include "headless_gpu.h"
#include "net_test_util.h"
#include "ui_fixture.h"
#include "ui_render_target.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace vh {
namespace {

using Status = DmxOutService::Status;
using Row = DmxOutService::UniverseRow;

// Checks the functions that turn settings and status into texts and colours, with hand-made values
// and no panel, service or network.
TEST(DmxOutTexts, PillInterfaceAndRows) {
    DmxOutConfig config;
    Status status;
    EXPECT_EQ(dmx_out_pill(config, status).text, "Off");
    EXPECT_EQ(dmx_out_pill(config, status).kind, ui::pill_plain);
    config.on = true;
    EXPECT_EQ(dmx_out_pill(config, status).text, "On \u00b7 nothing to send yet");
    EXPECT_EQ(dmx_out_pill(config, status).kind, ui::pill_orange);
    Row sending, waiting;
    sending.sending = true;
    // Being switched on is not enough for green: at least one universe has to be sending. With
    // none listed, or two listed and both waiting, the pill stays orange.
    status.universes = {sending, waiting};
    status.packets = 1234;
    EXPECT_EQ(dmx_out_pill(config, status).text, "On \u00b7 sending 1 of 2 universes \u00b7 1234 packets");
    EXPECT_EQ(dmx_out_pill(config, status).kind, ui::pill_green);
    status.universes = {waiting, waiting};
    EXPECT_EQ(dmx_out_pill(config, status).text, "On \u00b7 sending 0 of 2 universes \u00b7 1234 packets");
    EXPECT_EQ(dmx_out_pill(config, status).kind, ui::pill_orange);

    const std::vector<NetworkInterface> here = {{"eth0", "10.1.2.3"}, {"wlan0", "192.0.2.9"}};
    EXPECT_EQ(dmx_out_interface_text(DmxOutConfig{}, here), "Any");
    config.iface = "192.0.2.9";
    EXPECT_EQ(dmx_out_interface_text(config, here), "wlan0  192.0.2.9");
    EXPECT_FALSE(dmx_out_interface_missing(config, Status{}, here));
    // Either source is enough to call the interface missing: the service's flag, or the address
    // being absent from the list. An empty setting means any interface and overrides both.
    Status missing;
    missing.iface_missing = true;
    EXPECT_TRUE(dmx_out_interface_missing(config, missing, here)) << "the service says so";
    config.iface = "198.51.100.7";
    EXPECT_EQ(dmx_out_interface_text(config, here), "198.51.100.7");
    EXPECT_TRUE(dmx_out_interface_missing(config, Status{}, here)) << "the list lacks it";
    EXPECT_FALSE(dmx_out_interface_missing(DmxOutConfig{}, missing, here)) << "any is never missing";

    Row r;
    r.universe = 12;
    // The mode picks the words after the producers' names: 0 is "over console", 1 "own" and 2
    // "over console, else alone". Only mode 0 warns when no console is heard, because the other
    // two can send without one.
    r.mode = 0;
    r.producers = {"Test", "Tindrel"};
    r.state = "Waiting for the console";
    DmxUniverseCells c = dmx_universe_cells(r);
    EXPECT_EQ(c.universe, "12");
    EXPECT_EQ(c.from, "Test, Tindrel (over console)");
    EXPECT_EQ(c.console, "Not heard");
    EXPECT_EQ(c.console_colour, ui::pal::accent) << "a mode-0 universe cannot send without it";
    EXPECT_EQ(c.state, "Waiting for the console");
    EXPECT_EQ(c.state_colour, ui::pal::muted);
    r.mode = 2;
    r.producers = {"Tavik cues"};
    EXPECT_EQ(dmx_universe_cells(r).from, "Tavik cues (over console, else alone)");
    EXPECT_EQ(dmx_universe_cells(r).console_colour, ui::pal::muted);
    r.mode = 1;
    r.sending = true;
    r.state = "Sending";
    r.console_heard = true;
    // The name comes from another machine, so control bytes must show as visible codes: the line
    // feed becomes \x0A and the escape byte \x1B, and neither can break the row.
    r.console_name = "Desk\n\x1b[2J";  // network text
    r.console_priority = 100;
    c = dmx_universe_cells(r);
    EXPECT_EQ(c.from, "Tavik cues (own)");
    EXPECT_EQ(c.console, "Desk\\x0A\\x1B[2J, priority 100");
    EXPECT_EQ(c.console_colour, ui::pal::text);
    EXPECT_EQ(c.state_colour, ui::pal::green);
    // The row is still marked as sending, but this flag takes precedence: the state's text is
    // replaced, and both the console and the state take the accent colour.
    r.console_not_below = true;
    c = dmx_universe_cells(r);
    EXPECT_EQ(c.console_colour, ui::pal::accent);
    EXPECT_EQ(c.state, "The console is not below our priority");
    EXPECT_EQ(c.state_colour, ui::pal::accent);
}

// The panel in a window of the fixture, with the controller of a main window's services.
struct PanelRig {
    // The order of these members matters. The fixture comes first, and the panel takes its
    // controller from the rig, so the rig has to be built before it; they are destroyed in
    // reverse.
    test::UiFixture fx{1.0f, ImVec2(1000, 900)};
    test::MainWindowRig rig;
    DmxOutPanel panel{rig.controller()};
    ImVec2 size{760, 860};

    PanelRig() {
        // A fixed list in place of the machine's own, so the labels the tests look for are the
        // same wherever they run.
        panel.list_interfaces = [] { return std::vector<NetworkInterface>{{"eth9", "10.9.9.9"}}; };
    }
    ShowController& controller() { return rig.controller(); }
    const DmxOutConfig& config() { return controller().history.show().dmx_out; }
    void draw() { panel.draw_contents(); }
    // Every frame, clicks and keys too, in a window of the rig's size, so wrapped texts keep the
    // items where locate found them.
    void windowed() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("test window", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        draw();
        ImGui::End();
    }
    void frame() { fx.frame([this] { windowed(); }); }

    // Where an item of the window is: the mouse goes over the window until the item is hovered.
    // `pushed`: the int id the item is drawn under (PushID), when it is.
    ImVec2 locate(const char* label, const char* window = "test window", std::optional<int> pushed = {}) {
        // The window is found by name below, so it has to have been drawn at least once.
        frame();
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        EXPECT_NE(w, nullptr) << window;
        if (!w) return {};
        ImGuiID id = w->GetID(label);
        // ImGui hashes an item's id from its label and the ids it is nested in. For an item under
        // PushID, the pushed int is hashed with the window's id first and the label on top of
        // that; the window's plain GetID would give another id, and the search would never end in
        // a hit.
        if (pushed) id = ImHashStr(label, 0, ImHashData(&*pushed, sizeof(int), w->ID));
        // Sweeps column by column, 40 px across and 5 px down. An item narrower or lower than a
        // step can fall between the points and be missed. The result is the first point that hit,
        // near the item's edge and not its centre.
        for (float x = w->Pos.x + 24; x < w->Pos.x + w->Size.x; x += 40)
            for (float y = w->Pos.y + 4; y < w->Pos.y + w->Size.y; y += 5) {
                fx.move(ImVec2(x, y));
                // ImGui works out what is hovered while the items are drawn, so each move needs a
                // frame before HoveredId can be read.
                frame();
                if (GImGui->HoveredId == id) return ImVec2(x, y);
            }
        // Marks the test as failed but does not stop it: the caller goes on with the point 0, 0.
        ADD_FAILURE() << "never found " << label;
        return {};
    }
    void click(ImVec2 at) { fx.click(at, [this] { windowed(); }, false); }
    // Replaces a field's whole text as a person would: click, select all, delete, type, Enter.
    // Ctrl is down for the A only, because ImGui ignores typed characters while it is held.
    // Callers read the result right after this returns.
    void type_into(const char* label, const char* text) {
        click(locate(label));
        fx.io().KeyCtrl = true;
        fx.press(test::key_a, [this] { windowed(); }, false);
        fx.io().KeyCtrl = false;
        fx.press(test::key_backspace, [this] { windowed(); }, false);
        fx.type(text, [this] { windowed(); }, false);
        fx.press(test::key_enter, [this] { windowed(); }, false);
        frame();
    }
    // The number of undo steps, compared before and after an action to tell whether it made an
    // edit.
    std::size_t steps() { return controller().history.undo_steps().size(); }
};

TEST(DmxOutPanel, PriorityIsKeptInRangeAndTheSameValueMakesNoEdit) {
    PanelRig p;
    p.frame();
    // Priorities are held to 1 to 200: typing 0 stores 1, 500 stores 200, and 120 is kept as it
    // is.
    p.type_into("##prio", "0");
    EXPECT_EQ(p.config().priority, 1);
    EXPECT_EQ(p.controller().history.undo_label(), "DMX out priority");
    p.type_into("##prio", "500");
    EXPECT_EQ(p.config().priority, 200);
    // The field already stands at 200 from the clamped 500, so typing 200 is a real entry that
    // changes nothing.
    const std::size_t before = p.steps();
    p.type_into("##prio", "200");
    EXPECT_EQ(p.steps(), before) << "typing the current value again makes no edit";
    p.type_into("##prio", "120");
    EXPECT_EQ(p.config().priority, 120);
}

TEST(DmxOutPanel, TheSwitchAndTheInterfaceAreUndoableEdits) {
    PanelRig p;
    p.click(p.locate("Send sACN to fixtures"));
    EXPECT_TRUE(p.config().on);
    EXPECT_EQ(p.controller().history.undo_label(), "DMX out on");

    // A show whose interface is not here: the list says so; "Any" clears it.
    p.controller().edit_dmx_out("test", [](DmxOutConfig& c) { c.iface = "198.51.100.7"; });
    p.click(p.locate("##iface"));
    // ImGui names a combo's popup by its depth and not by its label, so the first level is
    // "##Combo_00" whichever combo opened it.
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr) << "the list opened";
    p.click(p.locate("Any (the system's choice)", "##Combo_00"));
    EXPECT_EQ(p.config().iface, "");
    EXPECT_EQ(p.controller().history.undo_label(), "Network interface: any");

    p.click(p.locate("##iface"));
    // The rows of the interface list are drawn under their index, so the first one needs the
    // pushed id 0. The "Any" row above it is found by its label alone.
    p.click(p.locate("eth9  10.9.9.9", "##Combo_00", 0));
    EXPECT_EQ(p.config().iface, "10.9.9.9");
    EXPECT_EQ(p.controller().history.undo_label(), "Network interface 10.9.9.9");
    // The step before this choice was "any", so one undo gives the empty setting and not the
    // address set at the start.
    p.controller().history.undo();
    EXPECT_EQ(p.config().iface, "");
}

TEST(DmxOutPanel, TheInterfaceListIsReadWhenItOpens) {
    PanelRig p;
    int listed = 0;
    p.panel.list_interfaces = [&] {
        ++listed;
        return std::vector<NetworkInterface>{{"eth9", "10.9.9.9"}};
    };
    p.frame();
    p.frame();
    EXPECT_EQ(listed, 1) << "once on the first draw";
    const ImVec2 at = p.locate("##iface");
    // Finding the combo draws many frames, so the count is taken again after the search; the
    // difference then belongs to the click and the two frames that follow.
    const int before = listed;
    p.click(at);
    p.frame();
    p.frame();
    EXPECT_EQ(listed, before + 1) << "again when it opens, and only then";
}

TEST(DmxOutPanel, TheTestChannelIsClampedByTheController) {
    PanelRig p;
    p.type_into("Universe##tu", "70000");
    // 63999 is the highest universe sACN allows for data. The clamped value is read from the
    // controller, not from the field's text.
    EXPECT_EQ(p.controller().test_channel.universe, 63999);
    p.type_into("Channel##tc", "0");
    EXPECT_EQ(p.controller().test_channel.channel, 1);
    // Marks the log before the click, so only lines written from here on can satisfy the check.
    const std::uint64_t mark = test::log_mark();
    p.click(p.locate("Send##tsend"));
    EXPECT_TRUE(p.controller().test_channel.on);
    EXPECT_NE(test::log_since(mark).find("Test channel on: universe 63999 channel 1 at 255, merged over the console."),
              std::string::npos);
    EXPECT_EQ(p.steps(), 0u) << "the test channel is not a show edit";
}

// The page with universes being sent, drawn by the interface renderer on lavapipe; the picture
// is left in the build folder for a person to look at.
TEST(DmxOutPanel, APictureWithASendingRow) {
    std::string why;
    // Has to succeed before the output is switched on: if it fails, the test ends here and no
    // packet has been sent.
    ASSERT_TRUE(test::private_network(why)) << why;
    test::HeadlessGpu gpu;
    ASSERT_TRUE(gpu.init(why)) << "no Vulkan device: " << why;
    constexpr uint32_t width = 760, height = 720;
    PanelRig p;
    // The window gets exactly the size of the render target, so the panel fills the picture.
    p.size = ImVec2(width, height);
    ShowController& c = p.controller();
    c.edit_dmx_out("DMX out on", [](DmxOutConfig& d) { d.on = true; });
    c.update();  // the service takes the show's settings
    DmxOutService& service = *c.dmx_out_service();
    DmxOutService::Levels pixels;
    // Only the first 48 channels get a level. The rest keep -1, which lies outside the DMX range
    // of 0 to 255 and so differs from a level of 0.
    pixels.fill(-1);
    for (int i = 0; i < 48; ++i) pixels[static_cast<std::size_t>(i)] = 200;
    service.set_levels("Lucimesh", 2, 1, pixels);
    // Universe 1 now has the test channel and, from the loop below, a console to merge with;
    // universe 2 has the Lucimesh levels and no console. That gives the two different state texts
    // expected further down.
    c.set_test_channel(true, 1, 5, 200);
    // Twenty packets 25 ms apart, about half a second of a console's steady stream.
    for (int i = 0; i < 20; ++i) {
        test::console_send(1, 100, test::cid_of(0xC1), "Console A", std::vector<std::uint8_t>(24, 40));
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(test::wait_until(
        [&] {
            const Status s = service.status();
            // The size is tested first, so the two rows are read only when they exist.
            return s.universes.size() == 2 && s.universes[0].sending && s.universes[1].sending;
        },
        5));
    const Status status = service.status();
    EXPECT_EQ(status.universes[0].state, "Sending, merged over the console");
    EXPECT_EQ(status.universes[0].console_name, "Console A");
    EXPECT_EQ(status.universes[1].state, "Sending");

    test::UiRenderTarget target(gpu, width, height);
    UiRenderer renderer;
    ASSERT_TRUE(target.init_renderer(renderer));
    test::UiFixture& fx = p.fx;
    fx.io().DisplaySize = ImVec2(width, height);
    // The frames alternate between slots 0 and 1, and each goes through both the interface and the
    // renderer. The file and the colour search below use the pixels of the last one.
    for (uint32_t i = 0; i < 3; ++i) {
        p.frame();
        target.draw(renderer, i % 2);
    }
    const std::filesystem::path folder = std::filesystem::path(VH_BINARY_DIR) / "tests/ui/setup/screenshots";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "dmx_out.png").string();
    // The target's pixels are four bytes each with no padding between rows, hence a stride of
    // width * 4. stb returns 0 when the file could not be written.
    ASSERT_NE(stbi_write_png(file.c_str(), static_cast<int>(width), static_cast<int>(height), 4, target.pixels.data(),
                             static_cast<int>(width * 4)),
              0);
    // The state column of a sending row is green somewhere on the picture.
    bool green = false;
    // Searches only the right half and stops at the first match. The bounds leave room for
    // softened glyph edges: 61, 214, 140 passes, while white fails on red and a pure green fails
    // on blue.
    for (uint32_t y = 0; y < height && !green; ++y)
        for (uint32_t x = width / 2; x < width && !green; ++x) {
            const test::Rgb px = target.at(static_cast<float>(x), static_cast<float>(y));
            green = px.g > 180 && px.r < 110 && px.b > 100 && px.b < 170;
        }
    EXPECT_TRUE(green) << "a sending row's green state text, in " << file;
    // The device must be idle before the renderer frees what its last frame used. The validation
    // messages are read after the shutdown, so anything reported during it counts as well.
    vkDeviceWaitIdle(gpu.device);
    renderer.shutdown();
    EXPECT_TRUE(gpu.messages.empty()) << "validation: " << (gpu.messages.empty() ? "" : gpu.messages.front());
}

}  // namespace
}  // namespace vh
