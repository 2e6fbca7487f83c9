#pragma once
// Process descriptors: a handle on one process that can never reach another process that
// later gets the same id.
#include <sys/types.h>

namespace vh {

// A descriptor (close-on-exec) for a child of ours that has not been reaped; -1 with errno set
// when the kernel has none.
int open_pidfd(pid_t pid);

// Sends sig through the descriptor; false with errno set on failure (ESRCH once it has ended).
bool signal_pidfd(int pidfd, int sig);

}  // namespace vh
