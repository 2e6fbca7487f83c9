/*
 * Holds an exclusive flock through an open descriptor, so the kernel drops the lock even when the
 * process dies. The file itself stays on disk, and its presence alone says nothing about a running
 * copy. A lock held elsewhere is reported by the result alone, with error() left empty.
 */
#include "app/platform/instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vh {

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

InstanceLock::Result InstanceLock::acquire(const std::filesystem::path& folder, const std::string& name) {
    error_.clear();
    if (folder.empty()) {
        error_ = "no folder for the lock file";
        return Result::failed;
    }
    path_ = folder / (name + ".lock");
    // O_NOFOLLOW: a planted link must not make us open another file.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return Result::failed;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return Result::held;
    // Saved before close, which may overwrite errno.
    int e = errno;
    ::close(fd_);
    // Without this the destructor would close a number that may by then belong to another file.
    fd_ = -1;
    if (e == EWOULDBLOCK) return Result::other_copy_running;
    error_ = std::strerror(e);
    return Result::failed;
}

std::filesystem::path instance_lock_folder(const std::filesystem::path& settings_folder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        std::filesystem::path p(runtime);
        if (p.is_absolute()) return p;
    }
    return settings_folder;
}

}  // namespace vh
