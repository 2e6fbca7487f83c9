// The commands other threads post to the engine (Engine::post). The engine applies them on its
// own thread, in posting order, at the top of its next frame. A record owns its texts and lists;
// posting moves it into the queue.
//
// Include this header to post; it does not pull in the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/frame_rate.h"
#include "devices/project/test_hold.h"
#include "engine/fixture_key.h"
#include "output/output_sink.h"
#include "show/cue.h"
#include "stage/stage_view_request.h"

namespace vh {

struct CueSpec;
// The same type engine/cue_spec.h names: the compiled, immutable cue list.
using CueSpecList = std::shared_ptr<const std::vector<CueSpec>>;

inline constexpr std::uint8_t test_pattern_grid = 0;
inline constexpr std::uint8_t test_pattern_bars = 1;
inline constexpr std::uint8_t test_pattern_id = 2;
inline constexpr std::uint8_t test_pattern_solid = 3;
inline constexpr std::uint8_t test_pattern_black = 4;

namespace cmd {

struct SetFrameRate {
    FrameRate rate;
};
// Every output drawn black; the cues keep running and sounding. Off also ends a panic.
struct BlackoutAll {
    bool on = false;
};
struct AddOutput {
    std::int32_t number = 0;
};
struct RemoveOutput {
    std::int32_t number = 0;
};
struct SetTestPattern {
    std::int32_t number = 0;
    std::uint8_t pattern = test_pattern_grid;
};
struct SetTestColour {
    std::int32_t number = 0;
    float red = 0.5f, green = 0.5f, blue = 0.5f;
};
struct SetGridSquares {
    std::int32_t number = 0;
    std::int32_t squares = 10;  // kept within 2..64
};
struct BlackoutOutput {
    std::int32_t number = 0;
    bool on = false;
};
struct IdentifyOutput {
    std::int32_t number = 0;
    double seconds = 5.0;
};
struct SetCues {
    CueSpecList cues;
    bool new_show = false;
    bool jump_tracking = true;        // jumps bring the tracked state
    bool pause_keeps_fading = false;  // fades go on while their cue is paused
    bool go_ends_previous = true;
    // Which list this is: the sender's count, one more for each list (runs tell it back).
    std::uint64_t serial = 0;
    // The desk fixtures of the show's Lucimesh project by patch (the controller always gives
    // them): fixtures reached before and no longer among them stop resting on their slots.
    std::optional<std::vector<FixtureKey>> fixtures = std::nullopt;
};
struct Go {};
struct GoCue {
    std::string cue_id;
};
struct StandBy {
    std::string cue_id;
};
struct Back {
    bool undo_go = false;  // false: Back; true: Undo GO
};
struct StopAll {};
struct StopCue {
    std::string cue_id;
};
struct PauseAll {};
struct Resume {};
struct Panic {};
struct FadeOutAll {};
struct SetShowMode {
    std::int32_t number = 0;
    bool shows_show = true;  // false: the test pattern
};
struct Devamp {
    std::string cue_id;  // empty: the vamping cue that started last
    std::string source;  // who asked, for the log; may be empty
    std::string layer;   // empty: every layer of the cue
};

// An earlier cue whose video layers are carried into the previewed cue.
struct PreviewCarried {
    std::string cue;
    double time = 0;  // the time in that cue that matches the previewed time
    std::vector<std::string> layers;  // its video layers carried in, in the order met
    bool operator==(const PreviewCarried&) const = default;
};
// Values that replace a layer's own at the previewed time.
struct PreviewValues {
    std::string layer;
    LayerValues values;
    bool operator==(const PreviewValues&) const = default;
};
// The editing playhead shown on the outputs while no cue runs. The engine does not read the
// lists; it hands the record to its video part.
struct Preview {
    bool only_when_idle = false;  // set: show while no cue runs; clear: end the preview
    std::string cue;
    double time = 0;  // seconds from the cue's content start
    std::vector<PreviewCarried> carried;
    std::vector<PreviewValues> values;
    bool operator==(const Preview&) const = default;
};

struct SetStage {
    std::vector<RenderScreen> screens;
    std::vector<RenderFeed> feeds;
};
// The block the engine keeps and points every frame record at; the default is the inactive
// request.
struct SetStageView : StageViewRequest {};
struct SetMaster {
    float level = 1.0f;  // 0..1
    std::string source;  // the input that set it; may be empty
};
struct SetTestHolds {
    std::vector<lu::TestHold> holds;
};

}  // namespace cmd

// The alternatives keep this index order: posters and stored records rely on it.
using EngineCommand =
    std::variant<cmd::SetFrameRate, cmd::BlackoutAll, cmd::AddOutput, cmd::RemoveOutput,
                 cmd::SetTestPattern, cmd::SetTestColour, cmd::SetGridSquares, cmd::BlackoutOutput,
                 cmd::IdentifyOutput, cmd::SetCues, cmd::Go, cmd::GoCue, cmd::StandBy, cmd::Back,
                 cmd::StopAll, cmd::StopCue, cmd::PauseAll, cmd::Resume, cmd::Panic,
                 cmd::FadeOutAll, cmd::SetShowMode, cmd::Devamp, cmd::Preview, cmd::SetStage,
                 cmd::SetStageView, cmd::SetMaster, cmd::SetTestHolds>;

namespace detail {
template <std::size_t I, class T>
inline constexpr bool command_at = std::is_same_v<std::variant_alternative_t<I, EngineCommand>, T>;
}  // namespace detail

static_assert(std::variant_size_v<EngineCommand> == 27);
static_assert(detail::command_at<0, cmd::SetFrameRate> && detail::command_at<1, cmd::BlackoutAll> &&
              detail::command_at<2, cmd::AddOutput> && detail::command_at<3, cmd::RemoveOutput> &&
              detail::command_at<4, cmd::SetTestPattern> && detail::command_at<5, cmd::SetTestColour> &&
              detail::command_at<6, cmd::SetGridSquares> && detail::command_at<7, cmd::BlackoutOutput> &&
              detail::command_at<8, cmd::IdentifyOutput> && detail::command_at<9, cmd::SetCues> &&
              detail::command_at<10, cmd::Go> && detail::command_at<11, cmd::GoCue> &&
              detail::command_at<12, cmd::StandBy> && detail::command_at<13, cmd::Back> &&
              detail::command_at<14, cmd::StopAll> && detail::command_at<15, cmd::StopCue> &&
              detail::command_at<16, cmd::PauseAll> && detail::command_at<17, cmd::Resume> &&
              detail::command_at<18, cmd::Panic> && detail::command_at<19, cmd::FadeOutAll> &&
              detail::command_at<20, cmd::SetShowMode> && detail::command_at<21, cmd::Devamp> &&
              detail::command_at<22, cmd::Preview> && detail::command_at<23, cmd::SetStage> &&
              detail::command_at<24, cmd::SetStageView> && detail::command_at<25, cmd::SetMaster> &&
              detail::command_at<26, cmd::SetTestHolds>,
              "the command alternatives are out of their index order");

// The record's name ("SetCues"), for messages; "?" for an index out of range.
std::string_view engine_command_name(std::size_t index);

}  // namespace vh
