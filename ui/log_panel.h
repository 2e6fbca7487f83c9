// The Log panel: the process-wide log as a table the operator can filter, copy and clear.
#pragma once

#include "app/log.h"
#include "ui/kit/panel.h"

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

    std::vector<LogEntry> entries;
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
