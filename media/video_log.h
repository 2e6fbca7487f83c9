#pragma once
// The video read path's few log lines (category "Video"): the work pool's start line and the
// movie decoder's damaged-frame warning.
#include <cstdint>
#include <functional>
#include <string>

namespace vh {

// level: 0 info, 1 warning, 2 error.
void video_log(uint8_t level, const std::string& message);

// Tests watch the lines through this; an empty function restores the default.
void set_video_log_observer(std::function<void(uint8_t, const std::string&)> observer);

} // namespace vh
