// A desk fixture of the show's Lucimesh project (a canvas's or a device's) by its patch.
#pragma once

#include <compare>
#include <cstdint>

namespace vh {

// Devices come before canvases at the same address.
struct FixtureKey {
    std::int32_t universe = 0;
    std::int32_t address = 0;  // DMX start address from 1
    bool is_canvas = false;
    auto operator<=>(const FixtureKey&) const = default;
};

}  // namespace vh
