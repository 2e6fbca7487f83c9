// The whole show laid out on one line: sections (a GO cue and the cues that follow on from it),
// the waits between them on a compressed axis where every wait has the same width, one bar per
// layer in lanes by where it plays; and the edits made on that line, as functions of a cue list
// and its timing table so that they can be tried on a copy first. Pure, no I/O; the view builds a
// fresh layout every time it draws.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "show/cue_times.h"
#include "show/references.h"

namespace vh {

struct ShowTimelineLayout : CueTimes {
    struct Bar {
        std::int32_t cue = 0;
        std::string layer_id;
        bool is_video = false;
        bool is_item = false;
        std::string file;  // an item's fixture reference, "tavik:" when it has none
        double start = 0.0;
        double end = 0.0;  // never before start; the layout's end for an open bar
        bool open = false;
        double runs_out = -1.0;  // its media ends here though it tracks on; -1: it does not
        double fade_in = 0.0;
        double fade_out = 0.0;
        std::uint8_t end_check = 0;
        std::int32_t lane = 0;
        std::int32_t row = 0;
        // Its key times, start plus each key's time in key order, are `key_count` entries of the
        // layout's `key_times` from `keys_from` (read them with ShowTimelineLayout::keys): one array
        // for all bars spares an allocation per bar on every draw.
        std::uint32_t keys_from = 0;
        std::uint32_t key_count = 0;
        bool crosses = false;  // runs across the start of a later section
    };
    struct Lane {
        std::string name;
        std::int32_t rows = 0;
    };

    std::vector<Bar> bars;  // cue by cue; videos, sounds, items
    std::vector<Lane> lanes;
    std::vector<std::int32_t> tracking_in;  // per section: bars of earlier sections still running
    double end = 5.0;                       // where open bars end
    std::vector<double> key_times;          // the bars' key times, bar after bar

    std::span<const double> keys(const Bar& bar) const {
        return std::span<const double>(key_times).subspan(bar.keys_from, bar.key_count);
    }

    static ShowTimelineLayout build(const CueList& list, bool go_ends_previous);

    std::vector<double> snap_points() const;
    static double snap(const std::vector<double>& points, double value, double tolerance);
};

// Axis and lookups; they read only the timing table, so a bare CueTimes will do.
double time_to_x(const CueTimes& times, double t, double wait_width, bool prefer_section_end);
double section_time_to_x(const CueTimes& times, int section, double t, double wait_width);
double x_to_time(const CueTimes& times, double x, double wait_width);
std::int32_t section_at(const CueTimes& times, double t, bool* in_wait = nullptr);
std::int32_t cue_at(const CueTimes& times, int section, double t);

// 0 "Every output", 1 any other lane, 2 "Sound", 3 "Lucimesh".
int lane_rank(std::string_view name);

// The end rule a drag of the end of a bar of cue i to show time t gives, and the out point
// that goes with it (0: it stays).
LayerEnd preview_move(const CueList& list, const ShowTimelineLayout& layout, int i, const std::string& layer_id,
                      double t, double* out_point = nullptr);

// Where dropped files go.
struct DropTarget {
    std::string cue_id;
    double time = 0.0;  // in the cue, from its content start
    bool new_cue = false;
};
DropTarget timeline_drop_files(CueList& list, const CueTimes& times, double t);

// The id of the cue the layer is in afterwards; empty when nothing moved.
std::string timeline_move_layer(CueList& list, const CueTimes& times, const std::string& cue_id,
                                const std::string& layer_id, double t);
// False, changing nothing, for section 0, an index out of range or a wait that is not finite.
bool timeline_set_wait(CueList& list, const CueTimes& times, int section, double seconds);
// The new cue's id, or empty when the section's last cue already follows on.
std::string timeline_add_cue_here(CueList& list, const CueTimes& times, int section, double t);
// The new cue's id, or empty where a GO cue cannot go.
std::string timeline_add_go_cue(CueList& list, const CueTimes& times, int section);

// The shared values of one split.
struct SplitValues {
    double cut = 0.0;          // d: the playhead in the split cue's time
    double old_length = 0.0;   // L
    bool open = false;         // the split cue was open-ended
    bool held = false;         // held open by its media or items
    std::string next_cue;      // the cue after the new one; empty: none
    std::string new_cue;
    std::string new_label;
    std::string cue_label;     // the split cue's
    int moved = 0;
    int tracking = 0;
    EditMessages* messages = nullptr;
};
// The new cue's id, or empty when the playhead is not strictly inside the section's last cue.
std::string timeline_split_cue(CueList& list, const CueTimes& times, int section, double t,
                               EditMessages* messages);
void split_videos(SplitValues& split, std::vector<Video>& from, std::vector<Video>& to);
void split_sounds(SplitValues& split, std::vector<Sound>& from, std::vector<Sound>& to);

// By the file name's extension: .wav .wave .aif .aiff .aifc .flac .mp3 .ogg .m4a .caf.
bool is_sound_file(std::string_view path);

}  // namespace vh
