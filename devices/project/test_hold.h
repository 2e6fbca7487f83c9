// A desk fixture held at fixed channel values while a pixel output that feeds it shows a test
// pattern. The controller makes the list; the engine keeps it for the Tavik cues, which leave
// the held channels alone.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vh::lu {

struct TestHold {
    int32_t universe = 0;  // the fixture's control universe
    int32_t address = 0;   // and control address
    bool canvas = false;   // a canvas's fixture, else a device's
    std::vector<std::pair<int32_t, int32_t>> values;  // (channel within the fixture from 1, value)
    std::string name;   // the canvas's or device's name
    std::string label;  // the output that asks for the hold

    bool operator==(const TestHold&) const = default;
};

}  // namespace vh::lu
