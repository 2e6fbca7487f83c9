// The inspector's Lucimesh canvas and device cards, headless against the real controller and
// edit history: which ids they answer, the canvas's scale field and its undo steps, the counts
// and the density line, the placement rows, and the device's rows and links.
#include "controller/show_controller.h"
#include "show/show.h"
#include "show/show_file.h"
#include "stage/canvas_surface.h"
#include "stage/stage_scene.h"
#include "ui/cues/inspector_rows.h"
#include "ui/cues/lucimesh_item_card.h"

#include "headless_gpu.h"
#include "output/ui_renderer.h"
#include "card_driver.h"
#include "ui_fixture.h"
#include "ui_render_target.h"

// Another file of this unit may have included it with its implementation.
#ifndef INCLUDE_STB_IMAGE_WRITE_H
#include <stb/stb_image_write.h>
#endif

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>

namespace vh {
namespace lucimesh_item_card_test {

// Checks the card by drawing it in a window without a screen and reading back what it drew. The
// helpers build a small show, and LCard loads it into the edit history, draws the card for one
// stage id and keeps the drawn text and the named positions of its controls. Tests then click,
// type or drag at those positions and compare the show held by the history, its undo steps and the
// redrawn text. The first test calls the text functions without a card, and the last one renders
// both kinds of card to PNG files.
lu::Tavik lc_device(const std::string& id, const std::string& canvas, std::int32_t pixels) {
    lu::Tavik t;
    t.id = id;
    t.name = "Dev " + id;
    t.canvas_id = canvas;
    t.layout.kind = lu::layout_strip;
    t.layout.count = pixels;
    return t;
}

// Builds two canvases of 200 x 100 units that differ where the card's text does: cv1 has a name
// and keeps the default scale, which the card reports as none set, while cv2 has an empty name and
// 10 mm a unit.
Show lc_show() {
    Show show;
    make_new_show(show);
    lu::Canvas wall;
    wall.id = "cv1";
    wall.name = "Wall";
    wall.width = 200;
    wall.height = 100;
    lu::Canvas lone = wall;
    lone.id = "cv2";
    lone.name = "";
    lone.mm_per_unit = 10;
    show.lucimesh.canvases = {wall, lone};
    return show;
}

// Holds one card with all it needs to be drawn. Members are built in the order they are declared,
// so the fixture and the rig exist before the card takes its controller, and the driver comes last
// because it refers to the fixture, the places and the text. The driver's callback captures this
// object's address, so an LCard must stay where it was built.
struct LCard {
    test::UiFixture fx{1.0f, ImVec2(720, 900)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    LucimeshItemCard card{c};
    ui::ItemPlaces places;
    std::string shown;
    std::string stage_id;
    bool answered = false;

    // The show goes in through a history reset, not an edit; tests still compare step counts with
    // a count taken beforehand.
    explicit LCard(const Show& show, std::string id) : stage_id(std::move(id)) {
        c.history.reset(show, rig.folder, false);
    }
    // Draws one frame of the card. Places are cleared first, so a control that is no longer drawn
    // is no longer found, and a name left from an earlier frame cannot satisfy has().
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(520, 880));
        ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        places.clear();
        // ImGui's log collects the text of the widgets as they are drawn. Depth 0 keeps the log
        // from opening closed tree nodes by itself, so the captured text is what the card shows in
        // its present state.
        ImGui::LogToBuffer(0);
        {
            ui::PlaceScope scope(places);
            answered = card.draw(stage_id);
        }
        // The buffer has to be copied before LogFinish, which empties it.
        shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    }
    // The point 710, 890 is inside the 720 x 900 display but outside the 520 x 880 window, so a
    // pointer there hovers nothing on the card.
    test::CardDriver driver{fx, places, shown, [this] { body(); }, ImVec2(710, 890)};
    void draw() { driver.draw(); }
    bool has(const std::string& name) { return driver.has(name); }
    bool shows(const std::string& text) { return driver.shows(text); }
    ImVec2 at(const std::string& name) { return driver.at(name); }
    void click(const std::string& name) { driver.click(name); }
    // The angle fields are drag fields: ImGui opens those for typing on Ctrl+click, which is what
    // the last argument asks for. The scale field takes a plain click.
    void type_into(const std::string& name, const char* text, bool ctrl_click = false) {
        driver.type_into(name, text, ctrl_click);
    }
    // Dereferences the result of the lookup, so the id must be in the show. place() returns the
    // pointer itself, because a missing place is a result the tests look for.
    const lu::Canvas& canvas(const char* id = "cv1") { return *c.history.show().lucimesh.find_canvas(id); }
    const CanvasPlace* place(const char* id = "cv1") { return c.history.show().stage.find_canvas_place(id); }
    std::size_t steps() const { return c.history.undo_steps().size(); }
    std::string last_label() const { return c.history.undo_label(); }
};

TEST(LucimeshCardTexts, CountsLayoutsAndSafeScales) {
    struct Count {
        std::int64_t n;
        const char* text;
    };
    // Groups of three are counted from the right, so 999 gets no comma and 1000 gets one. The
    // smallest 64-bit value has no positive counterpart in its type, so a version that simply
    // negated the number before grouping would overflow on it.
    for (const Count& k : {Count{0, "0"}, Count{999, "999"}, Count{1000, "1,000"}, Count{1200, "1,200"},
                           Count{1234567, "1,234,567"}, Count{-45000, "-45,000"},
                           Count{std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"}})
        EXPECT_EQ(count_with_separators(k.n), k.text);
    EXPECT_EQ(taviks_on_canvas_text(1, 1), "1 Tavik, 1 pixel");
    EXPECT_EQ(taviks_on_canvas_text(2, 1200), "2 Taviks, 1,200 pixels");
    EXPECT_EQ(taviks_on_canvas_text(0, 0), "0 Taviks, 0 pixels");

    struct Layout {
        lu::Layout layout;
        const char* text;
    };
    lu::Layout grid;
    grid.cols = 8;
    grid.rows = 8;
    grid.serpentine = true;
    lu::Layout plain = grid;
    plain.serpentine = false;
    plain.cols = 4;
    lu::Layout strip;
    strip.kind = lu::layout_strip;
    strip.count = 150;
    lu::Layout points;
    points.kind = lu::layout_points;
    points.points.resize(3);
    // Kind 9 is none of the known layouts. It keeps the 8 x 8 size and the serpentine flag of the
    // grid, yet its text must end in a bare "(grid)".
    lu::Layout odd = grid;
    odd.kind = 9;
    for (const Layout& k : {Layout{grid, "64 (grid 8 x 8, serpentine)"}, Layout{plain, "32 (grid 4 x 8)"},
                            Layout{strip, "150 (strip)"}, Layout{points, "3 (points)"}}) {
        lu::Tavik t;
        t.layout = k.layout;
        EXPECT_EQ(tavik_pixels_text(t), k.text);
    }
    lu::Tavik t;
    t.layout = odd;
    // Compares from the first blank on, so the pixel count given for an unknown kind is left open
    // here.
    EXPECT_EQ(tavik_pixels_text(t).substr(tavik_pixels_text(t).find(' ')), " (grid)");

    struct Mm {
        double typed;
        float stored;
    };
    // The stored scale stays within 0 to 10000: 20000 becomes 10000 and -3 becomes 0. Infinity
    // becomes 0 and not the upper limit, and NaN, which fails every ordered comparison and so can
    // slip through a plain clamp, becomes 0 too.
    for (const Mm& k : {Mm{5, 5}, Mm{20000, 10000}, Mm{-3, 0}, Mm{std::numeric_limits<double>::infinity(), 0},
                        Mm{std::numeric_limits<double>::quiet_NaN(), 0}})
        EXPECT_EQ(safe_mm_per_unit(k.typed), k.stored) << k.typed;
}

TEST(LucimeshCardView, AnswersOnlyForItsKindsOfThingsThatExist) {
    Show show = lc_show();
    show.lucimesh.taviks = {lc_device("d1", "cv1", 10)};
    struct Case {
        const char* id;
        bool answers;
    };
    // An id is answered when its prefix, colon included, names a kind the card handles and the
    // rest names an existing thing of that same kind. So "lu.tavikd1" fails for its missing colon,
    // and "lu.tavik:cv1" fails because cv1 is a canvas and not a device.
    const Case cases[] = {
        {"lu.canvas:cv1", true}, {"lu.canvas:", false},  {"lu.canvas:gone", false}, {"lu.tavik:d1", true},
        {"lu.tavik:", false},    {"lu.tavikd1", false},  {"screen:cv1", false},     {"lu.tavik:cv1", false},
        {"", false},
    };
    // One card serves all the cases, with the id changed between draws, so an answer must not
    // linger from the id before.
    LCard card(show, "");
    for (const Case& k : cases) {
        card.stage_id = k.id;
        card.draw();
        EXPECT_EQ(card.answered, k.answers) << k.id;
    }
}

TEST(LucimeshCardView, MillimetresAUnitIsOneStepWhenItChangesAndStoredSafe) {
    LCard card(lc_show(), "lu.canvas:cv1");
    EXPECT_TRUE(card.shows("No millimetres a unit are set for this canvas"));
    EXPECT_TRUE(card.shows("200 x 100 units"));
    // Counted before the first entry. The three entries that follow, 5, 5 and 20000, must add two
    // steps in all.
    const std::size_t before = card.steps();
    card.type_into("lucanvas/mmpu", "5");
    EXPECT_EQ(card.canvas().mm_per_unit, 5.0f);
    EXPECT_EQ(card.steps(), before + 1);
    EXPECT_EQ(card.last_label(), "Canvas millimetres a unit");
    EXPECT_FALSE(card.shows("No millimetres a unit are set for this canvas"));
    card.type_into("lucanvas/mmpu", "5");
    EXPECT_EQ(card.steps(), before + 1) << "the same value is no step";
    // The value is held at the limit before it is stored, and 10000 differs from the 5 already
    // there, so this is a change and gets its step.
    card.type_into("lucanvas/mmpu", "20000");
    EXPECT_EQ(card.canvas().mm_per_unit, 10000.0f);
    EXPECT_EQ(card.steps(), before + 2);
}

TEST(LucimeshCardView, TaviksOnACanvasAreCountedWithPluralsAndSeparators) {
    struct Case {
        std::vector<lu::Tavik> devices;
        const char* text;
    };
    // In the second case d3 sits on cv2, so its 50 pixels stay out of the sum for cv1: 600 + 600 =
    // 1,200 from two devices.
    const Case cases[] = {
        {{lc_device("d1", "cv1", 1)}, "1 Tavik, 1 pixel"},
        {{lc_device("d1", "cv1", 600), lc_device("d2", "cv1", 600), lc_device("d3", "cv2", 50)},
         "2 Taviks, 1,200 pixels"},
        {{}, "0 Taviks, 0 pixels"},
    };
    for (const Case& k : cases) {
        Show show = lc_show();
        show.lucimesh.taviks = k.devices;
        LCard card(show, "lu.canvas:cv1");
        EXPECT_TRUE(card.shows(k.text)) << k.text;
    }
}

TEST(LucimeshCardView, PlaceEditTheRowsAndUnplace) {
    LCard card(lc_show(), "lu.canvas:cv2");
    EXPECT_TRUE(card.shows("Not on the stage"));
    EXPECT_TRUE(card.shows("Canvas"));  // the title of a canvas without a name
    card.click("lucanvas/place");
    // Stops the test here if placing failed, since the lines below dereference the place.
    ASSERT_NE(card.place("cv2"), nullptr);
    EXPECT_TRUE(card.has("lucanvas/x"));
    EXPECT_TRUE(card.has("lucanvas/roll"));

    // Lifted, then stood on the floor: its lower edge at 0.
    card.c.edit_canvas_place("cv2", "lift", [](CanvasPlace& p) { p.z += 3; });
    card.click("lucanvas/floor");
    EXPECT_EQ(card.last_label(), "Canvas on the floor");
    std::array<double, 3> low{}, high{};
    // The bounds are worked out from the canvas size and the place together. low[2] is the lowest
    // height the canvas reaches, which is what has to touch the floor, whatever height its own
    // position has.
    canvas_place_bounds(card.canvas("cv2"), *card.place("cv2"), low, high);
    EXPECT_NEAR(low[2], 0.0, 1e-9);

    // An angle typed past its limit is held at 360; a drag is one step, 0.5 degree a pixel.
    card.type_into("lucanvas/yaw", "500", true);
    // The fields and the stored members have different names: "yaw" writes turn and "pitch" writes
    // tilt, while "roll" writes roll.
    EXPECT_EQ(card.place("cv2")->turn, 360.0);
    EXPECT_EQ(card.last_label(), "Canvas Turn");
    const std::size_t before = card.steps();
    const ImVec2 from = card.at("lucanvas/pitch");
    // The pointer moves 40 pixels in 8 moves, which at 0.5 degree a pixel is 20 degrees at most.
    // ImGui ignores movement until its drag threshold is passed, so the test accepts a range and
    // not one exact angle. The 8 moves must still end up as one undo step.
    card.fx.drag(from, ImVec2(from.x + 40, from.y), 8, [&] { card.body(); }, false);
    card.draw();
    EXPECT_EQ(card.steps(), before + 1);
    EXPECT_GT(card.place("cv2")->tilt, 5.0);
    EXPECT_LE(card.place("cv2")->tilt, 20.0);

    card.click("lucanvas/unplace");
    EXPECT_EQ(card.place("cv2"), nullptr);
    EXPECT_TRUE(card.shows("Not on the stage"));
}

TEST(LucimeshCardView, DensityLineOnlyWhenTheViewDrawsFewerPixels) {
    Show show = lc_show();
    show.stage.canvas_places.push_back(CanvasPlace{});
    show.stage.canvas_places.back().canvas = "cv1";
    LCard card(show, "lu.canvas:cv1");
    // The counts are written straight into the controller, because no 3D view runs here to fill
    // them. With 45,000 pixels and 45,000 drawn nothing is left out, so no density line appears.
    card.c.view_canvas_counts = {StageCanvasCount{"cv1", 2, 45000, 45000}};
    card.c.view_total_pixels = 45000;
    EXPECT_FALSE(card.has("lucanvas/density"));
    // Now 30,000 of 45,000 are drawn, and 45,000 / 30,000 gives the "one in about 1.5" of the
    // text. The stage total of 60,000 is a separate number, larger than this canvas's own count.
    card.c.view_canvas_counts = {StageCanvasCount{"cv1", 2, 45000, 30000}};
    card.c.view_total_pixels = 60000;
    EXPECT_TRUE(card.shows("The 3D view draws 30,000 of its 45,000 pixels (one in about 1.5): the whole stage has "
                           "60,000, and the view draws at most 20,000."));
}

TEST(LucimeshCardView, DeviceRowsLinksAndTextsShownAsTyped) {
    Show show = lc_show();
    lu::Tavik d = lc_device("d1", "cv1", 0);
    // "%s" would be read as a placeholder if the name were passed as a format string, and ImGui
    // hides what follows "##" in a label. The name must come out whole, so it has to be drawn as
    // plain text. The "%n" in the MAC below checks the same.
    d.name = "Bar %s ##3";
    d.layout = lu::Layout{};
    d.layout.cols = 8;
    d.layout.rows = 8;
    d.layout.serpentine = true;
    d.control_universe = 2;
    d.control_address = 7;
    // A universe has 512 channels, so from address 500 there are 13 left: four pixels of three
    // channels fit and the other 60 go into the next universe. That gives the "2 universes"
    // expected below.
    d.pt_universe = 15;
    d.pt_address = 500;
    d.bound = true;
    d.device.mac = "AA:BB:%n:00:11:22";
    d.controller = true;
    show.lucimesh.taviks = {d};
    LCard card(show, "lu.tavik:d1");
    EXPECT_TRUE(card.shows("Bar %s ##3"));
    EXPECT_TRUE(card.shows("64 (grid 8 x 8, serpentine)"));
    EXPECT_TRUE(card.shows("U2.7, 3 channels"));
    EXPECT_TRUE(card.shows("U15.500, 2 universes"));  // 4 of its 64 pixels fit in the first
    EXPECT_TRUE(card.shows("AA:BB:%n:00:11:22"));
    EXPECT_FALSE(card.shows("AA:BB:%n:00:11:22 ("));  // a MAC without an IP
    EXPECT_TRUE(card.shows("Cuevane (saved with the show)"));
    EXPECT_TRUE(card.shows("Not drawn. Its canvas is not placed on the stage."));
    EXPECT_FALSE(card.has("lutavik/canvas")) << "its canvas is not placed";

    // Opening leaves a request in the controller, a flag for the screen and the id of the device.
    // The panel itself is not drawn in this test, so the id is still there to be read.
    card.click("lutavik/open");
    EXPECT_TRUE(card.c.show_lucimesh_screen);
    EXPECT_EQ(card.c.show_lucimesh_device, "d1");

    card.c.place_canvas("cv1");
    // The device is selected first, so that the link's effect shows as a change of the selection
    // to the canvas.
    card.c.select_stage_item("lu.tavik:d1");
    EXPECT_FALSE(card.shows("Not drawn."));
    card.click("lutavik/canvas");
    EXPECT_EQ(card.c.selected_stage_item, "lu.canvas:cv1");

    // Unbound, and with a canvas id the project does not hold.
    Show other = lc_show();
    lu::Tavik lost = lc_device("d2", "gone", 1);
    other.lucimesh.taviks = {lost};
    LCard second(other, "lu.tavik:d2");
    EXPECT_TRUE(second.shows("No Tavik yet"));
    EXPECT_TRUE(second.shows("Not in the project"));
    EXPECT_TRUE(second.shows("Not drawn. Its default canvas is not in the project."));
}

TEST(LucimeshCardView, PlacementSurvivesASaveAndReopen) {
    LCard card(lc_show(), "lu.canvas:cv1");
    card.type_into("lucanvas/mmpu", "5");
    card.click("lucanvas/place");
    card.type_into("lucanvas/roll", "-12.5", true);
    // Goes through the JSON text in memory, so the test needs no saved show and covers what is
    // written and read back, not the handling of files.
    const OpenShowResult reopened = show_from_json_text(show_to_json_text(card.c.history.show()));
    ASSERT_TRUE(reopened.ok) << reopened.error;
    EXPECT_EQ(reopened.show.lucimesh.find_canvas("cv1")->mm_per_unit, 5.0f);
    // Points into the reopened show, which therefore has to outlive it.
    const CanvasPlace* back = reopened.show.stage.find_canvas_place("cv1");
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(back->roll, -12.5, 1e-6);
}

// A placed canvas's card and a device's card drawn on lavapipe, left as pictures to look at; the
// canvas's "On the stage" size is orange without a scale.
TEST(LucimeshCardView, RenderedCardsOnLavapipe) {
    test::HeadlessGpu gpu;
    std::string reason;
    // Without a Vulkan device this test fails; it does not skip itself.
    ASSERT_TRUE(gpu.init(reason)) << "no Vulkan device: " << reason;
    Show show = lc_show();
    show.stage.canvas_places.push_back(CanvasPlace{});
    show.stage.canvas_places.back().canvas = "cv1";
    // A turn of 15 degrees gives the picture an angle other than the default.
    show.stage.canvas_places.back().turn = 15;
    lu::Tavik d = lc_device("d1", "cv1", 0);
    d.name = "Bar";
    d.layout = lu::Layout{};
    d.layout.serpentine = true;
    d.bound = true;
    d.device.mac = "AA:BB:CC:00:11:22";
    d.device.ip = "10.0.0.5";
    d.controller = true;
    show.lucimesh.taviks = {d};
    const std::filesystem::path folder = std::filesystem::path(VH_BINARY_DIR) / "tests/ui/screenshots";
    std::filesystem::create_directories(folder);
    // Each picture gets its own card, target and renderer, so nothing drawn for the canvas carries
    // over to the device.
    for (const char* id : {"lu.canvas:cv1", "lu.tavik:d1"}) {
        LCard card(show, id);
        card.c.view_canvas_counts = {StageCanvasCount{"cv1", 1, 45000, 30000}};
        card.c.view_total_pixels = 45000;
        const ImVec2 size = card.fx.io().DisplaySize;
        const auto w = static_cast<std::uint32_t>(size.x), h = static_cast<std::uint32_t>(size.y);
        test::UiRenderTarget target(gpu, w, h);
        UiRenderer renderer;
        ASSERT_TRUE(target.init_renderer(renderer));
        // Several frames are drawn before the picture is written, because ImGui sizes some things
        // from the frame before. The last argument alternates between 0 and 1.
        for (std::uint32_t i = 0; i < 3; ++i) {
            card.fx.move(ImVec2(710, 890));
            card.draw();
            target.draw(renderer, i % 2);
        }
        const bool canvas = std::string(id) == "lu.canvas:cv1";
        const std::string file = (folder / (canvas ? "lucimesh-canvas-card.png" : "lucimesh-device-card.png")).string();
        // Four bytes a pixel make a row w * 4 bytes long. The writer returns 0 when it could not
        // write the file.
        ASSERT_NE(stbi_write_png(file.c_str(), int(w), int(h), 4, target.pixels.data(), int(w * 4)), 0);
        EXPECT_TRUE(card.answered);
        EXPECT_TRUE(card.places.count(canvas ? "lucanvas/roll" : "lutavik/canvas")) << file;
        // Waits until the GPU has finished with the last frame, because shutdown releases
        // resources that frame may still be using.
        vkDeviceWaitIdle(gpu.device);
        renderer.shutdown();
    }
    // Read after both renderers are shut down, so messages from the teardown count as well as
    // those from drawing.
    EXPECT_TRUE(gpu.messages.empty()) << "validation: " << (gpu.messages.empty() ? "" : gpu.messages.front());
}

}  // namespace lucimesh_item_card_test
}  // namespace vh
