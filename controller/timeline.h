// The whole show laid out on one line: sections (a GO cue and the cues that follow on from it),
// the waits between them on a compressed axis where every wait has the same width, one bar per
// layer in lanes by where it plays; and the edits made on that line, as functions of a cue list
// and its timing table so that they can be tried on a copy first. Pure, no I/O; the view builds a
// fresh layout every time it draws.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "show/cue_times.h"
#include "show/references.h"

namespace vh {

struct ShowTimelineLayout : CueTimes {
    struct Bar {
        Bar() = default;
        // Its key times are taken from `keys_memory`.
        explicit Bar(std::pmr::memory_resource* keys_memory) : keys(keys_memory) {}

        std::int32_t cue = 0;
        std::string layer_id;
        bool is_video = false;
        bool is_item = false;
        std::string file;  // an item's fixture reference, "tavik:" when it has none
        double start = 0.0;
        double end = 0.0;  // never before start; the layout's end for an open bar
        bool open = false;
        double runs_out = -1.0;  // its media ends here though it tracks on; -1: it does not
        PlayedFadeIn fade_in;  // where it plays, from `start`
        double fade_out = 0.0;
        std::uint8_t end_check = 0;
        std::int32_t lane = 0;
        std::int32_t row = 0;
        // Start plus each key's time, in key order. In a built layout they sit in the layout's
        // `key_memory` (one block for all bars, not an allocation per bar on every draw); a copy of
        // a bar or of a layout takes its own memory, so copy a bar, rather than move it, to keep
        // it after its layout is gone.
        std::pmr::vector<double> keys;
        bool crosses = false;  // runs across the start of a later section
    };
    struct Lane {
        std::string name;
        std::int32_t rows = 0;
    };

    ShowTimelineLayout() = default;
    ShowTimelineLayout(const ShowTimelineLayout&) = default;
    ShowTimelineLayout(ShowTimelineLayout&&) noexcept = default;
    // Assigned by swapping with a copy: the bars held before go together with the memory their
    // keys sit in (member-wise assignment would release that memory while they still use it).
    ShowTimelineLayout& operator=(const ShowTimelineLayout& other) {
        ShowTimelineLayout copy(other);
        swap(copy);
        return *this;
    }
    ShowTimelineLayout& operator=(ShowTimelineLayout&& other) noexcept {
        ShowTimelineLayout taken(std::move(other));
        swap(taken);
        return *this;
    }
    void swap(ShowTimelineLayout& other) noexcept {  // every member
        std::swap(static_cast<CueTimes&>(*this), static_cast<CueTimes&>(other));
        key_memory.swap(other.key_memory);
        bars.swap(other.bars);
        lanes.swap(other.lanes);
        tracking_in.swap(other.tracking_in);
        std::swap(end, other.end);
    }

    // Where the bars' key times sit; before the bars, so that it outlives them. Moving the layout
    // moves the block with them.
    std::shared_ptr<std::pmr::monotonic_buffer_resource> key_memory;
    std::vector<Bar> bars;  // cue by cue; videos, sounds, items
    std::vector<Lane> lanes;
    std::vector<std::int32_t> tracking_in;  // per section: bars of earlier sections still running
    double end = 5.0;                       // where open bars end

    // show_crossfade: the show's crossfade, which untyped fade-ins follow.
    static ShowTimelineLayout build(const CueList& list, bool go_ends_previous, double show_crossfade);

    std::vector<double> snap_points() const;
    static double snap(const std::vector<double>& points, double value, double tolerance);
};

// The compressed axis of one wait width, worked out once for many lookups (the view maps every
// bar and tick of a frame): the same answers as the functions below, each in logarithmic time.
class TimelineAxis {
public:
    TimelineAxis(const CueTimes& times, double wait_width);
    double time_to_x(double t, bool prefer_section_end) const;
    double section_time_to_x(int section, double t) const;
    double x_to_time(double x) const;
    // The x of each section's start.
    const std::vector<double>& lefts() const { return lefts_; }

private:
    const CueTimes& times_;
    double w_;
    std::vector<double> lefts_;
    bool ends_in_order_ = true;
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
