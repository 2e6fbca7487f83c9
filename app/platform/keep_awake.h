// Keeps the X11 screen saver (and display blanking) off while the program runs.
#pragma once

#include <string>

namespace vh {

// Suspends the screen saver on the X display (an X11 `Display*`) through the
// MIT-SCREEN-SAVER extension, loaded at run time. False with a reason when it cannot.
bool keep_screen_awake(void* x11_display, std::string& reason);

}  // namespace vh

namespace vh {

// Keeps the computer from sleeping and idling while it lives: a logind "sleep:idle" inhibitor
// taken over D-Bus (libsystemd, loaded at run time), released when the object goes.
class SleepInhibitor {
public:
    SleepInhibitor() = default;
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // False with a reason when there is no system bus or logind, or it refuses.
    bool acquire(std::string& reason);
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The start-up line about staying awake, saying what was obtained: the X screen saver
// suspension and the logind inhibitor, each with the reason it failed. Warning level when
// either failed.
std::string keep_awake_text(bool screen, const std::string& screen_reason, bool sleep, const std::string& sleep_reason);

}  // namespace vh
