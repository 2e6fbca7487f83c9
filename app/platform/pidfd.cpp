#include "app/platform/pidfd.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vh {

int open_pidfd(pid_t pid) {
    // Process descriptors are close-on-exec from birth.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}

bool signal_pidfd(int pidfd, int sig) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0u) == 0;
}

}  // namespace vh
