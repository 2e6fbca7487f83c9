#pragma once
// A folder that no write reaches, for tests of what is said when saving fails: an empty
// read-only file system mounted in a child process of the test, seen by that child alone. It
// holds for root too, where a folder without write permission would not.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace vh::test {

// Runs `body` in a forked child and gives back its exit code (-1 when it did not exit). The
// child's output goes where the test's does.
inline int in_child_process(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int code = body();
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a child process: mounts an empty read-only file system on `folder` (which must exist),
// in a mount namespace of its own and, when not root, a user namespace. False where the
// system allows neither; the test is then skipped.
inline bool mount_read_only(const std::filesystem::path& folder) {
    const bool root = ::geteuid() == 0;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS | (root ? 0 : CLONE_NEWUSER)) != 0) return false;
    if (!root) {
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
}

// Makes a folder mounted by mount_read_only writable, or read-only again.
inline bool set_read_only(const std::filesystem::path& folder, bool read_only) {
    return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | (read_only ? MS_RDONLY : 0), nullptr) == 0;
}

}  // namespace vh::test
