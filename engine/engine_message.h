// A line for the operator that an engine layer part collects during a frame; the engine logs it
// under the part's category, as a warning when the flag is set.
#pragma once

#include <string>

namespace vh {

struct EngineMessage {
    bool warning = false;
    std::string text;
    bool operator==(const EngineMessage&) const = default;
};

}  // namespace vh
