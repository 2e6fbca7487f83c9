// The Virtual console (Lucimesh): faders for the desk fixtures of the show's Lucimesh project,
// one DMX value each. The values and the send switch live in the show controller.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "devices/project/fixtures.h"
#include "devices/project/project.h"
#include "ui/kit/panel.h"

#include <imgui.h>

namespace vh {

class ShowController;

// "Canvas · name (u/a)" or "Tavik · name (u/a)" for a "canvas:"/"tavik:" key of the project;
// empty for any other key or an object the project lacks.
std::string console_fixture_title(const lu::Project& project, const std::string& key);

// Where a console row's first channel goes out for a fixture patched at universe/address:
// "u/a", with "–+1" after a 16-bit row and " reserved" after a reserved one.
std::string console_dmx_text(std::int32_t universe, std::int32_t address, const lu::FixtureRow& row);

class VirtualConsolePanel : public Panel {
public:
    explicit VirtualConsolePanel(ShowController& controller);
    const char* window_name() const override { return "Virtual console###luconsole"; }
    const char* title() const override { return "Virtual console (Lucimesh)"; }
    void draw_contents() override;

    ShowController& controller;
    std::string fixture_key;    // the fixture shown: "canvas:" or "tavik:" and an id
    std::int32_t section = 0;   // a canvas's group: 0..3 a layer, 4 its canvas-wide channels
    // Where the send switch was last drawn (for tools that click it).
    ImVec2 send_switch_centre{0, 0};
    // The faders drawn last frame, by first channel (for tests and tools that drive them).
    std::map<std::int32_t, ImVec2> fader_centres;
};

}  // namespace vh
