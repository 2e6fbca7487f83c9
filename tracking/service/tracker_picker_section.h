// The tracker picker: a combo of every tracker the process knows (heard first), shared by the
// follow targets table and a video layer's follow section. It reads the tracker directory
// through one process-wide copy that is refreshed at most once per interface frame, and keeps
// every name it has seen so that a tracker that dropped out still shows by its name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tracking/service/tracker_directory.h"
#include "tracking/service/tracker_ref.h"

namespace vh {

// Kind, then source byte by byte, then id.
struct TrackerRefOrder {
    bool operator()(const TrackerRef& a, const TrackerRef& b) const;
};

struct TrackerPickerCache {
    KnownTrackers copy;
    std::map<TrackerRef, std::string, TrackerRefOrder> names;  // the last non-empty name of each
    int frame = -1;  // the interface frame of the last refresh check
};

// The process's cache, refreshed first when this interface frame has not refreshed it yet.
TrackerPickerCache& tracker_picker_cache();
// The steady clock's nanoseconds, by which the picker and the follow lines judge "heard"; a
// test gives its own clock (interface thread only), an empty one gives the steady clock back.
std::int64_t tracker_picker_now_ns();
void set_tracker_picker_clock(std::function<std::int64_t()> clock);
// Known now, live and heard less than 2 s ago.
bool picker_tracker_heard(const TrackerRef& ref);
// Its name in the directory, else the name last seen for it, else empty.
std::string picker_tracker_name(const TrackerRef& ref);
// A combo of the known trackers; `out` is written on any pick, and true only when the pick
// differs from `current`.
bool draw_tracker_picker(const char* id, const TrackerRef& current, float width, TrackerRef& out,
                         bool allow_none);

// One row of the open picker, as drawn.
struct TrackerPickerRow {
    TrackerRef ref;
    std::string text;
    bool muted = false;
    bool selected = false;
    bool operator==(const TrackerPickerRow&) const = default;
};
// The rows the open picker draws at `now_ns` (steady clock), "None" first when allowed; reads
// the cache as it stands.
std::vector<TrackerPickerRow> tracker_picker_rows(const TrackerRef& current, bool allow_none, std::int64_t now_ns);
// The closed picker's text; `muted` tells whether it is drawn in the muted colour.
std::string tracker_picker_preview(const TrackerRef& current, bool& muted);

}  // namespace vh
