/*
 * Checks the lock that lets one copy of the program run and the helpers that keep the computer
 * awake. The lock is a file named by the caller, with .lock added, in the runtime folder or else
 * the settings folder, and destroying its InstanceLock lets it go. The keep-awake calls answer
 * false with a reason when they get nothing, and keep_awake_text puts such reasons into the
 * start-up line.
 */
#include "app/platform/instance_lock.h"
#include "app/platform/keep_awake.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "temp_dir.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

TEST(InstanceLock, ASecondCopyIsToldUntilTheFirstLetsGo) {
    test::TempDir dir("vh-lock");
    // On the heap so that reset() can destroy it in the middle of the test, while second is still
    // alive.
    auto first = std::make_unique<InstanceLock>();
    ASSERT_EQ(first->acquire(dir.path, "Brackenfold.vanehost.app"), InstanceLock::Result::held);
    EXPECT_EQ(first->path(), dir.path / "Brackenfold.vanehost.app.lock");

    InstanceLock second;  // its own open file, as a second process would have
    EXPECT_EQ(second.acquire(dir.path, "Brackenfold.vanehost.app"), InstanceLock::Result::other_copy_running);

    first.reset();
    InstanceLock third;
    EXPECT_EQ(third.acquire(dir.path, "Brackenfold.vanehost.app"), InstanceLock::Result::held);
}

TEST(InstanceLock, FailsWithAReasonAndNeverFollowsALink) {
    InstanceLock none;
    EXPECT_EQ(none.acquire({}, "x"), InstanceLock::Result::failed);
    EXPECT_FALSE(none.error().empty());

    test::TempDir dir("vh-lock");
    // The link points at a file that does not exist, so an open that followed it would create
    // elsewhere; the check below shows that this did not happen.
    fs::create_symlink(dir.path / "elsewhere", dir.path / "x.lock");
    InstanceLock linked;
    EXPECT_EQ(linked.acquire(dir.path, "x"), InstanceLock::Result::failed);
    EXPECT_FALSE(fs::exists(dir.path / "elsewhere"));
}

TEST(InstanceLock, LivesInTheRuntimeFolderWhenThereIsOne) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because setenv may invalidate getenv's pointer; from here on, saved only tells
    // whether the variable was set.
    std::string keep = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    EXPECT_EQ(instance_lock_folder("/home/a/.config/Brackenfold/vanehost"), fs::path("/run/user/1000"));
    setenv("XDG_RUNTIME_DIR", "relative", 1);
    EXPECT_EQ(instance_lock_folder("/settings"), fs::path("/settings"));
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(instance_lock_folder("/settings"), fs::path("/settings"));
    // With neither folder the answer is an empty path, which acquire refuses with a reason.
    EXPECT_EQ(instance_lock_folder({}), fs::path());
    if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

TEST(KeepAwake, SaysWhyWithoutAnX11Display) {
    std::string reason;
    EXPECT_FALSE(keep_screen_awake(nullptr, reason));
    EXPECT_EQ(reason, "the window is not on an X11 display");
}

// The start-up line claims only what was obtained.
TEST(KeepAwake, TheLineSaysWhatWasObtained) {
    struct Case {
        bool screen, sleep;
        const char* text;
    };
    const Case cases[] = {
        {true, true,
         "While Cuevane runs, the X screen saver is suspended; the computer is kept from sleeping and idling "
         "(logind inhibitor)."},
        {true, false,
         "While Cuevane runs, the X screen saver is suspended; the computer may sleep or idle (no logind "
         "inhibitor: there is no system D-Bus)."},
        {false, false,
         "While Cuevane runs, the displays may blank (the X screen saver could not be suspended: no X); the "
         "computer may sleep or idle (no logind inhibitor: there is no system D-Bus)."},
    };
    // Both reasons are passed in every case, but one may appear in the line only where its flag is
    // false.
    for (const Case& c : cases)
        EXPECT_EQ(keep_awake_text(c.screen, "no X", c.sleep, "there is no system D-Bus"), c.text);
}

TEST(KeepAwake, WithoutASystemBusTheInhibitorSaysWhyAndHoldsNothing) {
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string keep = old ? old : "";
    // Names a socket that does not exist, so connecting fails even on a machine with a running
    // system bus.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vh-no-bus", 1);
    SleepInhibitor inhibitor;
    std::string reason;
    EXPECT_FALSE(inhibitor.acquire(reason));
    EXPECT_FALSE(inhibitor.held());
    EXPECT_FALSE(reason.empty());
    if (old) setenv("DBUS_SYSTEM_BUS_ADDRESS", keep.c_str(), 1); else unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace vh
