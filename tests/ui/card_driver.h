// Drives an inspector card drawn headless by a body function: finds its items by the places
// they recorded, clicks, hovers, types into and drags them, and reads the texts a frame drew
// (the body captures them with ImGui's log into `shown`).
#pragma once

#include "ui/cues/inspector_rows.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

namespace vh::test {

class CardDriver {
public:
    // `away` is a point off the card where the mouse rests while texts are read (a tooltip's
    // window would end the capture).
    CardDriver(UiFixture& fx, const ui::ItemPlaces& places, const std::string& shown, std::function<void()> body,
               ImVec2 away)
        : fx_(fx), places_(places), shown_(shown), body_(std::move(body)), away_(away) {}

    void draw() { fx_.frame(body_); }
    bool has(const std::string& name) {
        draw();
        return places_.count(name) != 0;
    }
    bool shows(const std::string& text) {
        fx_.move(away_);
        draw();
        return shown_.find(text) != std::string::npos;
    }
    ImVec2 at(const std::string& name) {
        draw();
        const auto it = places_.find(name);
        EXPECT_NE(it, places_.end()) << name << " is not drawn";
        return it == places_.end() ? ImVec2(-100, -100) : it->second.centre();
    }
    void click(const std::string& name) {
        fx_.click(at(name), body_, false);
        draw();
    }
    // A submenu opens on hover.
    void hover(const std::string& name) {
        fx_.move(at(name));
        for (int k = 0; k < 4; ++k) draw();
    }
    // Selects all, types the text and presses Enter; Ctrl+click turns a drag into a text box.
    void type_into(const std::string& name, const char* text, bool ctrl_click = false) {
        const ImVec2 where = at(name);
        fx_.io().KeyCtrl = ctrl_click;
        fx_.click(where, body_, false);
        fx_.io().KeyCtrl = true;
        fx_.press(key_a, body_, false);
        fx_.io().KeyCtrl = false;
        fx_.press(key_backspace, body_, false);
        fx_.type(text, body_, false);
        fx_.press(key_enter, body_, false);
        draw();
    }
    // Drags from the item's centre by dx, a frame every 5 px.
    void drag_by(const std::string& name, float dx) {
        const ImVec2 from = at(name);
        fx_.move(from);
        draw();
        fx_.io().MouseDown[0] = true;
        draw();
        for (float d = 5; d < std::fabs(dx); d += 5) {
            fx_.move(ImVec2(from.x + (dx < 0 ? -d : d), from.y));
            draw();
        }
        fx_.move(ImVec2(from.x + dx, from.y));
        draw();
        fx_.io().MouseDown[0] = false;
        draw();
    }

private:
    UiFixture& fx_;
    const ui::ItemPlaces& places_;
    const std::string& shown_;
    std::function<void()> body_;
    ImVec2 away_;
};

}  // namespace vh::test
