// The Log panel: the process-wide log as a table the operator can filter, copy and clear.
#pragma once

#include "app/log.h"
#include "ui/kit/panel.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

// Whether an entry passes the level switches and the text filter (found in its category or
// its message, ASCII case ignored).
bool log_entry_shown(const LogEntry& entry, bool info, bool warnings, bool errors, std::string_view filter);
// Copy's text: every entry, one line each: time, level word, category, message.
std::string log_copy_text(const std::vector<LogEntry>& entries);

class LogPanel : public Panel {
public:
    LogPanel();
    const char* window_name() const override { return "Log###log"; }
    const char* title() const override { return "Log"; }
    void draw_contents() override;
    // Copies the log's ring into `entries` and sets `missed` to the lines logged after
    // `counted_from` that the copy does not hold: left the ring before this panel read them, or
    // shown in an earlier frame and pushed out of its 500 since.
    void read_log();
    // "N earlier lines are not shown here…" while `missed` is above 0, else empty.
    std::string missed_text() const;

    std::vector<LogEntry> entries;
    std::uint64_t counted_from = 0;  // lines after this sequence count (0: the process's first on)
    std::uint64_t read_up_to = 0;    // the newest entry read so far
    std::uint64_t missed = 0;        // lines since counted_from not in `entries`
    char filter[128] = {};
    bool show_info = true;
    bool show_warnings = true;
    bool show_errors = true;
    bool auto_scroll = true;
    // Where Clear and Copy were drawn last (for the layout probe that drives tests).
    float clear_x = 0, clear_y = 0;
    float copy_x = 0, copy_y = 0;
};

}  // namespace vh
