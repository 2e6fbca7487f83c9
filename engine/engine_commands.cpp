/*
 * Maps the index of an EngineCommand alternative to its name through a constant table parallel to
 * the variant.
 */
#include "engine/engine_commands.h"

#include <array>

namespace vh {

std::string_view engine_command_name(std::size_t index) {
    static constexpr std::array<std::string_view, 27> names = {
        "SetFrameRate", "BlackoutAll",   "AddOutput", "RemoveOutput", "SetTestPattern", "SetTestColour",
        "SetGridSquares", "BlackoutOutput", "IdentifyOutput", "SetCues", "Go", "GoCue", "StandBy", "Back",
        "StopAll", "StopCue", "PauseAll", "Resume", "Panic", "FadeOutAll", "SetShowMode", "Devamp",
        "Preview", "SetStage", "SetStageView", "SetMaster", "SetTestHolds"};
    // Checks the count only; the order must be kept in step by hand, so that index 9 gives
    // "SetCues".
    static_assert(names.size() == std::variant_size_v<EngineCommand>);
    // variant_npos, the largest size_t, also ends up at "?".
    return index < names.size() ? names[index] : std::string_view("?");
}

}  // namespace vh
