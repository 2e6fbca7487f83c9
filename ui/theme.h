// The interface's style and colours.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace vh::ui {

// Sets the widget style and colours, scaled by the monitor's content scale.
void apply_theme(float scale);

// A packed colour 0xAABBGGRR as four floats red, green, blue, alpha from 0 to 1.
ImVec4 colour(uint32_t packed);

}  // namespace vh::ui
