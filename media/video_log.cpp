#include "media/video_log.h"

#include <cstdio>
#include <mutex>

namespace vh {

namespace {
std::mutex g_mutex;
std::function<void(uint8_t, const std::string&)> g_observer;
} // namespace

void video_log(uint8_t level, const std::string& message) {
    {
        std::lock_guard lock(g_mutex);
        if (g_observer) g_observer(level, message);
    }
    // The program log is not in this build yet: keep the line visible on standard error.
    static const char* const kLevels[] = {"info", "warning", "error"};
    std::fprintf(stderr, "[Video] %s: %s\n", kLevels[level < 3 ? level : 2], message.c_str());
}

void set_video_log_observer(std::function<void(uint8_t, const std::string&)> observer) {
    std::lock_guard lock(g_mutex);
    g_observer = std::move(observer);
}

} // namespace vh
