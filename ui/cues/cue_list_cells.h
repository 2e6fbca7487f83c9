// The cue list's pure parts: where each column of a row lies, the texts of the value cells, how
// a typed cell text reads, and the status line under a cue's name. Nothing here draws, so each
// piece is checked without a widget frame.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vh {

struct Cue;
struct CueList;
struct Sound;
struct Video;
struct RunningCue;
struct TavikItem;
struct CueCost;
struct PlaybackStatus;

// The horizontal layout of one row for a content width W; positions from the row's left.
struct CueListColumns {
    float strip_end = 14;
    float number_start = 18;
    float gotype_start = 64;
    float name_start = 148;
    bool wide = false;             // crossfade columns shown
    bool prewait_shown = false;    // PRE-WAIT column shown
    float end = 0;
    float crossfade_start = 0;
    float length_start = 0;
    float prewait_start = 0;
    float bin_start = 0;
    float crossfade_width = 76;
    float scale = 1;

    // Positions and thresholds are sizes at UI scale 1 times `scale`.
    static CueListColumns make(float width, float scale = 1.0f);
    // Left and right edge of a cell's box (columns 0, 2 to 5); (0, 0) for any other.
    std::pair<float, float> cell_span(int column) const;
    // The column under x: 0 number, 1 name, 2 pre-wait, 3 length, 4/5 crossfade in/out; -1 none.
    int column_at(float x) const;
    // The next column Tab goes to from `column` (the one before it for Shift+Tab, `step` -1),
    // round the row, skipping the columns not shown.
    int next_column(int column, int step = 1) const;
};

// The content of one value cell.
struct CueCellText {
    std::string text;
    bool is_default = false;  // not typed in this cue: drawn teal and dashed
    std::string tooltip;
    std::string hint;
};

CueCellText prewait_cell(const Cue& cue);
CueCellText crossfade_in_cell(const CueList& list, int index, double show_crossfade);
CueCellText crossfade_out_cell(const CueList& list, int index, double show_crossfade);
// The LENGTH text; *follows is set when the shown length follows the cue's files.
std::string cue_length_text(const Cue& cue, bool* follows);
// What the LENGTH says of a cue whose files hold it up until the next GO (a still, a video
// holding its last frame, a loop, a Tavik item): "Loops until GO" or "Until GO"; empty for
// any other cue.
std::string held_length_text(const Cue& cue);

// -1 for a default word (or nothing typed), the seconds of a readable time, else nothing.
std::optional<double> parse_time_or_default(std::string_view text);

// What a typed time may be, so that a saved show reads back what the cell stored.
inline constexpr double longest_typed_time = 86400.0;     // pre-wait and length: one day
inline constexpr double longest_typed_crossfade = 600.0;  // as the inspector allows

// A cue that must wait for a devamp before it ends: a vamp until devamp, its length follows its
// files and it is not until stopped.
bool held_by_vamp(const Cue& cue);
// Layers of a run that still play (state playing or fading out).
int count_playing_layers(const RunningCue& run);
// The layer's name, else its file's name.
std::string layer_shown_name(const Sound& sound);
std::string layer_shown_name(const Video& video);
// The number text of a cue, or "—" without one.
std::string cue_list_label(const Cue& cue);

// The LENGTH note comparing a typed length with what the cue's layers play; empty for none.
std::string length_note(const Cue& cue);

// The line under a cue's name.
struct CueStatusLine {
    std::string text;
    unsigned colour = 0;            // packed colour
    // A media warning that follows the state words ("… · media file can't play"): a line too
    // long for its room cuts the words before it first, so it reads whole.
    std::string kept;
    std::optional<float> waiting;   // progress of an After cue waiting for the cue before
};

struct CueStatusInputs {
    const CueList* list = nullptr;
    const PlaybackStatus* playback = nullptr;
    int standing_by = -1;
    const std::set<std::string>* duplicates = nullptr;
    std::function<bool(const std::string& layer_id)> file_missing;
    // A video layer whose file is there but cannot play.
    std::function<bool(const std::string& layer_id)> file_unplayable;
    // The name a Tavik item is shown under; its own name, else "Tavik item", when not given.
    std::function<std::string(const TavikItem& item)> tavik_name;
    // The layer ends and keys part of the line (and whether either warns), when the caller keeps
    // them: they only change with the show, and they look across the cues before this one.
    std::function<const std::pair<std::string, bool>&(int index)> details;
    // The cue's cost, or null when it is not costed.
    std::function<const CueCost*(const Cue& cue)> cost;
};

CueStatusLine cue_status_line(const CueStatusInputs& in, int index);
// The layer ends and keys of a row ("Tracks 2 on · Keys 1 from cue 4"), and whether they warn.
std::pair<std::string, bool> row_details(const CueList& list, int index);

// The right-hand text of a now-playing row.
std::string now_playing_time_text(const Cue& cue, const RunningCue& run);

}  // namespace vh
