#pragma once
// The show document: everything one show folder's show.json holds, as a plain value. The edit
// history keeps whole copies of it, so every record copies deeply and compares member by member.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/frame_rate.h"
#include "app/output_feed.h"
#include "devices/project/project.h"
#include "io/dmx_out_config.h"
#include "io/inputs_config.h"
#include "show/cue.h"
#include "show/new_id.h"
#include "stage/stage.h"
#include "tracking/service/tracker_ref.h"

namespace vh {

struct CueGroup {
  std::string id;
  std::string name;
  bool operator==(const CueGroup&) const = default;
};

struct CueList {
  std::string id;
  std::string name = "Main";
  std::vector<Cue> cues;  // in play order
  std::vector<CueGroup> groups;

  // Index of the first cue with exactly that id, or -1.
  int index_of(const std::string& cue_id) const;
  // First and last index of the cues whose group is that id; (-1, -1) for none or an empty id.
  std::pair<int, int> group_range(const std::string& group_id) const;
  bool operator==(const CueList&) const = default;
};

// Test patterns (OutputConfig::pattern).
inline constexpr std::uint8_t pattern_grid = 0;
inline constexpr std::uint8_t pattern_bars = 1;
inline constexpr std::uint8_t pattern_id = 2;
inline constexpr std::uint8_t pattern_solid = 3;
inline constexpr std::uint8_t pattern_black = 4;

// The saved form of one output; the output host owns the live outputs.
struct OutputConfig {
  std::int32_t id = 0;  // the output's number
  std::string display_key;
  std::string display_name;
  bool shows_show = true;  // false: it shows its test pattern
  std::uint8_t pattern = pattern_grid;
  std::int32_t grid_divisions = 10;
  std::array<float, 3> solid{0.5f, 0.5f, 0.5f};  // red, green, blue, 0..1
  bool is_pixel = false;  // a pixel output rather than a display output
  std::int32_t pixel_width = 32;
  std::int32_t pixel_height = 32;
  std::string pixel_name;
  bool send = false;  // send its DMX to Lucimesh devices
  std::int32_t universe = 1;
  std::int32_t address = 1;
  std::string follows;  // "tavik:" or "canvas:" and an id; empty: none
  std::vector<OutputFeed> feeds;
  bool operator==(const OutputConfig&) const = default;
};

struct Show {
  std::string id;
  std::string name = "Untitled show";
  FrameRate frame_rate{60, 1};
  std::vector<OutputConfig> outputs;
  std::string audio_device;
  double audio_buffer_ms = 10.0;
  double fade_out_all = 3.0;
  InputsConfig inputs;
  DmxOutConfig dmx_out;
  std::string tindrel;           // tracking setup as JSON text; empty: none
  std::string tindrel_fixtures;  // fixture definitions as JSON text; empty: none
  std::vector<FollowTargetRow> tindrel_follow_targets;
  std::string machine_profile;  // JSON text; empty: no show machine
  bool machine_cost_against = true;
  lu::Project lucimesh;
  bool jump_tracking = true;
  bool go_ends_previous = true;
  std::vector<std::string> library_folders;
  std::vector<std::string> media;
  Stage stage;
  bool pause_keeps_fading = false;
  double crossfade = 0.0;  // a new show: 1.0
  std::vector<CueList> cue_lists;  // only the first is used

  // The first cue list, made first when there is none. Edits go through this.
  CueList& ensure_main_list();
  // The first cue list, or a shared empty "Main" list when there is none; never changes the show.
  const CueList& main_list() const;
  bool operator==(const Show&) const = default;
};

// A new show: a fresh id, crossfade 1.0 and one empty list "Main".
void make_new_show(Show& show);

}  // namespace vh
