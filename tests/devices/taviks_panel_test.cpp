// The Taviks panel headless: its lines for snapshots made by hand, and the panel over the real
// device service and a fake Tavik in the test's private network.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>

#include "app/log.h"
#include "device_peers.h"
#include "devices/project/taviks_panel.h"
#include "devices/tavik_service.h"
#include "devices/utf8_text.h"
#include "ui/kit/widgets.h"
#include "ui_fixture.h"

namespace {

using vh::TavikService;

// What the panel's text items say in one frame (pills are drawn shapes: see the pill table).
struct PanelView {
    // The area is larger than the 1100 by 400 window placed at its corner, so a point such as
    // (1190, 890) lies outside the window; tests park the mouse there.
    vh::test::UiFixture fx{1.0f, ImVec2(1200, 900)};
    // The text of the latest frame. windowed() overwrites it, so a test must look at it before
    // drawing again.
    std::string shown;
    float scroll_y = 0;

    // Draws one frame's contents in a window whose place and size are the same in each frame, so
    // that a point found by locate() still fits for a later click. The text capture is open just
    // around the body, which keeps the text of other windows out of it.
    void windowed(const std::function<void()>& body) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 400));
        ImGui::Begin("taviks view", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        // Depth 0 keeps ImGui from opening closed tree nodes for the log, so the capture holds
        // what is really on show.
        ImGui::LogToBuffer(0);
        body();
        // Copied before LogFinish, which empties ImGui's log buffer.
        shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        // Read between Begin and End, because GetScrollY answers for the current window.
        scroll_y = ImGui::GetScrollY();
        ImGui::End();
    }
    void draw(const std::function<void()>& body) {
        fx.frame([&] { windowed(body); });
    }
    // Typing goes through the same windowed body, so the focused field is submitted in those
    // frames too; ImGui drops the focus of a field that is not.
    void type(const char* text, const std::function<void()>& body) {
        fx.type(text, [&] { windowed(body); }, false);
    }
    // Null until the window has been drawn for the first time, so a test draws a frame before it
    // asks for the ID or the place of anything.
    ImGuiWindow* window() { return ImGui::FindWindowByName("taviks view"); }
    // Where an item of the window is, found by hovering; (-1, -1) when nowhere.
    ImVec2 locate(ImGuiID id, const std::function<void()>& body) {
        // Needs an earlier draw(), as the window's place is read through the pointer. The probes
        // go row by row, 20 pixels apart across and 6 apart down, so an item smaller than that
        // could slip between them.
        ImGuiWindow* w = window();
        for (float y = w->Pos.y + 4; y < w->Pos.y + w->Size.y; y += 6)
            for (float x = w->Pos.x + 8; x < w->Pos.x + w->Size.x; x += 20) {
                fx.move(ImVec2(x, y));
                draw(body);
                if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id) return ImVec2(x, y);
            }
        return ImVec2(-1, -1);
    }
    // The mouse first rests on the spot for a frame, so the item is hovered before the press.
    // Press and release then get two frames apiece: ImGui finds both by comparing the button with
    // the frame before, and an ordinary button acts on the release.
    void click(ImVec2 at, const std::function<void()>& body) {
        fx.move(at);
        draw(body);
        ImGui::GetIO().MouseDown[0] = true;
        draw(body);
        draw(body);
        ImGui::GetIO().MouseDown[0] = false;
        draw(body);
        draw(body);
    }
};

TavikService::Tavik device(const std::string& key, int32_t link) {
    TavikService::Tavik t;
    t.key = key;
    t.address = key.substr(0, key.find(':'));
    t.port = 8080;
    t.link = link;
    return t;
}

}  // namespace

TEST(TaviksPanel, FindingPillTable) {
    // The three counts build the snapshot: the first `connected` devices are linked, the others
    // pending, and the last `faulty` ones carry a fault.
    struct Case {
        const char* name;
        bool finding, listening;
        int devices, connected, faulty;
        const char* text;
        int kind;
        bool clickable;
    };
    const Case cases[] = {
        {"off", false, false, 0, 0, 0, "Off", vh::ui::pill_plain, false},
        {"off with devices", false, true, 2, 2, 1, "Off", vh::ui::pill_plain, false},
        {"looking", true, true, 0, 0, 0, "Looking… none found yet", vh::ui::pill_orange, false},
        {"not listening", true, false, 0, 0, 0, "Not listening", vh::ui::pill_red, false},
        {"one watched", true, true, 1, 1, 0, "1 Tavik · watching 1", vh::ui::pill_green, false},
        {"three, two faulty", true, true, 3, 1, 2, "3 Taviks · watching 1 · 2 with faults", vh::ui::pill_red, true},
    };
    for (const Case& c : cases) {
        // A new snapshot for each case, so no device or fault is carried over from the case
        // before.
        TavikService::Status s;
        s.finding = c.finding;
        s.listening = c.listening;
        for (int i = 0; i < c.devices; ++i) {
            TavikService::Tavik t = device("10.0.0." + std::to_string(i + 1) + ":8080",
                                           i < c.connected ? TavikService::connected : TavikService::pending);
            // The faulty ones are counted from the end. With 3 devices and 2 faulty, i = 1 and 2
            // get a fault, while i = 0 is the connected one; so connected and faulty do not
            // overlap there. With 2 devices, both connected and 1 faulty, i = 1 is both.
            if (i >= c.devices - c.faulty) t.faults.push_back({"link_down", "Link down", ""});
            s.taviks.push_back(t);
        }
        const vh::TavikFindingPill pill = vh::tavik_finding_pill(s);
        EXPECT_EQ(pill.text, c.text) << c.name;
        EXPECT_EQ(pill.kind, c.kind) << c.name;
        EXPECT_EQ(pill.clickable, c.clickable) << c.name;
    }
}

TEST(TaviksPanel, DeviceLinesTable) {
    TavikService service(5353);  // finding stays off: it opens no socket
    PanelView view;
    struct Case {
        const char* name;
        std::function<void(TavikService::Tavik&)> set;
        std::vector<std::string> shows;
        std::vector<std::string> not_shown;
    };
    // 260 bytes: the x's fill bytes 1 to 254, the two-byte é takes 255 and 256, and "tail"
    // follows. A cut after 255 bytes would leave half a character.
    const std::string long_name = std::string(254, 'x') + "\xC3\xA9" + "tail";
    const Case cases[] = {
        {"listed under its key", [](TavikService::Tavik&) {}, {"10.0.0.1:8080 · ? · firmware ? · 0 outputs"}, {}},
        {"instance name",
         [](TavikService::Tavik& t) { t.instance = "foyer py"; },
         {"foyer py"},
         {}},
        {"connected, hours of uptime",
         [](TavikService::Tavik& t) {
           t.link = TavikService::connected;
           // Once a name is set it is looked for as well as the key, which moves to the line of
           // details.
           t.name = "Foyer";
           t.tier = "pro";
           t.firmware = "A-040";
           // One output and one canvas test the singular words; the first case has "0 outputs" and
           // the next one "2 canvases".
           t.outputs = 1;
           t.added_by_address = true;
           // Milliseconds: 5,400,000 / 60,000 = 90 minutes, shown as 1 h 30 min.
           t.uptime = 5400000;
           t.canvases = 1;
         },
         {"Foyer", "10.0.0.1:8080 · pro · firmware A-040 · 1 output · added by address", "Watching as an observer.",
          "Show (none) · configuration 0 · pixels from universe 0.0 · control 0.0 · 1 canvas · up 1 h 30 min"},
         {"Connecting…"}},
        {"minutes of uptime and telemetry",
         [](TavikService::Tavik& t) {
           t.link = TavikService::connected;
           // This flag decides between the controller line here and "Watching as an observer." in
           // the case above.
           t.controller = true;
           // One millisecond short of an hour. It must show as 59 min, so the minutes are rounded
           // down and the hours are left out.
           t.uptime = 3599999;
           t.telemetry_valid = true;
           // Shown with one decimal: 9.04 becomes 9.0.
           t.worst_frame = 9.04;
           t.fixture_level = 128;
           t.fixture_mode = "normal";
           t.canvases = 2;
         },
         {"Cuevane is its controller (Lucimesh panel).", "2 canvases · up 59 min",
          "Frame 9.0 of 22 ms · mode normal · level 50% · canvas ? · pixels: 0 own, 0 canvas, 0 dark, 0 starved"},
         {}},
        {"unreachable with a refusal and faults",
         [](TavikService::Tavik& t) {
           t.link = TavikService::unreachable;
           // The problem and the refusal are separate texts, and a device that has both shows both
           // lines.
           t.problem = "no answer on port 8080";
           t.refusal = "controller slot held by 10.0.0.9";
           // A fault with a detail reads "Link down: cable out"; the second has an empty detail,
           // and its title must still appear.
           t.faults = {{"link_down", "Link down", "cable out"}, {"no_source", "No source", ""}};
         },
         {"Not reached: no answer on port 8080. Trying again every 5 s.",
          "Control refused: controller slot held by 10.0.0.9 Cuevane stays an observer.", "Link down: cable out",
          "No source"},
         {"Watching as an observer."}},
        {"refused", [](TavikService::Tavik& t) { t.link = TavikService::refused; t.problem = "busy"; }, {"Refused: busy"}, {}},
        {"pending", [](TavikService::Tavik&) {}, {"Connecting…"}, {}},
    };
    for (const Case& c : cases) {
        TavikService::Status s;
        TavikService::Tavik t = device("10.0.0.1:8080", TavikService::pending);
        c.set(t);
        s.taviks.push_back(t);
        // Passed as a variable because the rows can change it; the pill test below relies on them
        // clearing it.
        bool scroll = false;
        view.draw([&] { vh::draw_tavik_rows(service, s, scroll); });
        // These are substring searches over the whole capture, so a text may be part of a longer
        // line. The capture is printed on a miss.
        for (const std::string& text : c.shows) EXPECT_NE(view.shown.find(text), std::string::npos) << c.name << "\n" << view.shown;
        for (const std::string& text : c.not_shown) EXPECT_EQ(view.shown.find(text), std::string::npos) << c.name;
    }

    // A name too long for its line is cut on a character boundary, within 256 bytes.
    TavikService::Status s;
    TavikService::Tavik t = device("10.0.0.1:8080", TavikService::pending);
    t.name = long_name;
    s.taviks.push_back(t);
    bool scroll = false;
    view.draw([&] { vh::draw_tavik_rows(service, s, scroll); });
    // No other text of this frame has four x's in a row, so this is where the name starts. It
    // holds no blank, so it ends at the next space or line break.
    const std::size_t at = view.shown.find("xxxx");
    ASSERT_NE(at, std::string::npos);
    const std::string drawn = view.shown.substr(at, view.shown.find_first_of(" \n", at) - at);
    EXPECT_EQ(drawn, std::string(254, 'x')) << "the two-byte character at byte 255 does not fit whole";
    // valid_utf8 giving the text back unchanged shows that no broken character is left anywhere in
    // the capture, not just in the name.
    EXPECT_EQ(vh::valid_utf8(view.shown), view.shown);
}

TEST(TaviksPanel, FaultsPillScrollsToTheFirstFaultyDevice) {
    TavikService service(5353);
    PanelView view;
    TavikService::Status s;
    s.finding = true;
    s.listening = true;
    // Twelve connected devices, Tavik 10 to Tavik 21, make the list taller than the window. The
    // last three have faults, so the first faulty one, Tavik 19 at i = 9, starts out of sight.
    for (int i = 0; i < 12; ++i) {
        TavikService::Tavik t = device("10.0.0." + std::to_string(10 + i) + ":8080", TavikService::connected);
        t.name = "Tavik " + std::to_string(10 + i);
        if (i >= 9) t.faults.push_back({"link_down", "Link down", "cable " + std::to_string(i)});
        s.taviks.push_back(t);
    }
    // The typed address lives here, outside the body, so it lasts from one frame to the next.
    char buffer[64] = {};
    bool scroll = false;
    // The pill is drawn before the rows, so a click on it sets the flag in time for the rows of
    // the same frame. The flag outlives the frame, and the rows have to clear it, or the list
    // would be scrolled again in later frames.
    auto body = [&] {
        if (vh::draw_tavik_finding(service, s, buffer, sizeof buffer)) scroll = true;
        vh::draw_tavik_rows(service, s, scroll);
    };
    view.draw(body);
    EXPECT_EQ(view.scroll_y, 0.0f);
    // ImGui makes an ID by hashing a label with its parent's ID as the seed, so these lines must
    // follow the panel's own nesting: window, "tavik_finding", then the item. A change of scope
    // there makes locate() return (-1, -1).
    const ImGuiID scope = ImHashStr("tavik_finding", 0, view.window()->ID);
    // The pill's text is part of its ID, so it is worked out from the same snapshot that is drawn;
    // other counts would give another ID.
    const std::string pill_text = vh::tavik_finding_pill(s).text;
    const ImGuiID pill = ImHashStr("##pill", 0, ImHashStr(pill_text.c_str(), 0, scope));
    const ImVec2 at = view.locate(pill, body);
    ASSERT_GE(at.x, 0) << "no faults pill";
    view.click(at, body);
    // ImGui applies a requested scroll when the window next begins, so further frames are drawn
    // before the position is read.
    view.fx.move(ImVec2(1190, 890));
    view.draw(body);
    view.draw(body);
    EXPECT_GT(view.scroll_y, 0.0f) << "scrolled down to Tavik 19";
    EXPECT_FALSE(scroll) << "only the first faulty device is scrolled to";
}

TEST(TaviksPanel, LookForTaviksAndAddByAddressOverTheService) {
    std::string why;
    if (!vh::devtest::private_network(why)) GTEST_FAIL() << why;
    if (!vh::devtest::npm_peers_installed(why)) GTEST_FAIL() << why;
    vh::devtest::Peer fake;
    ASSERT_TRUE(fake.start({"node", (vh::devtest::peers_dir() / "fake_tavik.js").string(), R"({"port":8080})"},
                           vh::devtest::scratch_dir("panel_fake") / "fake.log", why))
        << why;
    ASSERT_TRUE(fake.wait_for_text("listening", 20)) << fake.output();

    TavikService service(5353);
    vh::TaviksPanel panel(service);
    PanelView view;
    // The log is shared by the whole process. Reading on from this mark keeps out messages of
    // earlier tests.
    const uint64_t mark = vh::Log::get().latest_sequence();
    auto body = [&] { panel.draw_contents(); };
    // This first frame creates the window whose ID seeds the hashes below.
    view.draw(body);
    const ImGuiID scope = ImHashStr("tavik_finding", 0, view.window()->ID);
    const ImGuiID check = ImHashStr("Look for Taviks", 0, scope);
    const ImGuiID field = ImHashStr("##addr", 0, scope);
    const ImGuiID add = ImHashStr("Add", 0, scope);

    // Finding off: "Add" stays disabled with an address typed.
    const ImVec2 field_at = view.locate(field, body);
    ASSERT_GE(field_at.x, 0);
    view.click(field_at, body);
    // The blank inside the address is deliberate: the device must still end up listed as
    // 127.0.0.1.
    view.type("127.0.0. 1", body);
    // ImGui records a disabled item as hovered too, so it can be found this way.
    const ImVec2 disabled_add = view.locate(add, body);
    ASSERT_GE(disabled_add.x, 0);
    view.click(disabled_add, body);
    // That nothing happens cannot be waited for, so an add set off by mistake gets a fixed time to
    // show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(service.status().taviks.empty()) << "a disabled Add adds nothing";

    const ImVec2 check_at = view.locate(check, body);
    ASSERT_GE(check_at.x, 0);
    view.click(check_at, body);
    // One deadline serves both waits: finding must be on within 20 s, and the device connected
    // within 30 s of this same moment.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!service.status().finding && std::chrono::steady_clock::now() < end) view.draw(body);
    ASSERT_TRUE(service.status().finding);
    // Looked up again, as the contents may have moved once finding is on. The address typed
    // earlier is still in the field.
    const ImVec2 add_at = view.locate(add, body);
    ASSERT_GE(add_at.x, 0) << "Add is enabled once finding is on";
    view.click(add_at, body);

    // One snapshot answers the three questions, so they are about the same moment. The name is
    // waited for as well as the link, since the lines checked below need the device's details.
    auto connected = [&] {
        const TavikService::Status s = service.status();
        return s.taviks.size() == 1 && s.taviks[0].link == TavikService::connected && s.taviks[0].name == "Foyer";
    };
    while (!connected() && std::chrono::steady_clock::now() < end + std::chrono::seconds(10)) {
        view.draw(body);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(connected());
    view.fx.move(ImVec2(1190, 890));  // no tooltip: its window would end the text capture
    view.draw(body);
    view.draw(body);
    EXPECT_NE(view.shown.find("127.0.0.1:8080 · pro · firmware A-040 · 4 outputs · added by address"), std::string::npos)
        << view.shown << "\nblanks are refused as they are typed";
    EXPECT_NE(view.shown.find("up 1 h 30 min"), std::string::npos) << view.shown;
    // Asked of the function directly, because a drawn pill leaves no text in the capture.
    EXPECT_EQ(vh::tavik_finding_pill(service.status()).text, "1 Tavik · watching 1");
    std::vector<vh::LogEntry> entries;
    vh::Log::get().snapshot_after(mark, entries);
    bool watching = false;
    for (const vh::LogEntry& e : entries) watching |= e.message == "Watching 127.0.0.1:8080 (added by address).";
    EXPECT_TRUE(watching);
}
