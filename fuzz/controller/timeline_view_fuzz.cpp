// timeline_view.json as read from the settings folder: any text reads without throwing, and what
// is written over it reads back to the same open lanes.
#include "controller/timeline_view.h"

#include "fuzz/fuzz_target.h"

#include <cstdlib>
#include <string>

namespace timeline_view_fuzz {

VH_FUZZ_TARGET(timeline_view)(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    vh::OpenLanes lanes;
    std::string reason;
    const bool read = vh::read_open_lanes(text, "show-a", lanes, reason);
    if (!read && reason.empty()) std::abort();
    if (!read) lanes = {{"cue", {"layer"}}};
    const std::string written = vh::write_open_lanes(text, "show-a", lanes);
    vh::OpenLanes again;
    if (!vh::read_open_lanes(written, "show-a", again, reason) || again != lanes) std::abort();
    return 0;
}

}  // namespace timeline_view_fuzz
