#pragma once
// Starting a child program the way the program's external tools need it: one pipe carrying
// standard output and standard error, standard input from /dev/null, no inherited descriptors
// beyond those three, and a lower priority so that it does not disturb playback.
#include <string>
#include <sys/types.h>
#include <vector>

namespace vh {

struct ChildProcess {
    pid_t pid = -1;
    int pidfd = -1;   // -1 where the kernel has no process descriptors
    int output = -1;  // read end of the merged output pipe (close-on-exec)
};

// Runs program (a full path, never searched) with argv[0] = program and then args. Returns
// false with a sentence in error when the pipe cannot be made or the program cannot be
// started (exec failure is reported back from the child); nothing is left open then. A child
// runs in a process group of its own, at a lower priority unless `lower_priority` is false (a short check that a watchdog
// times: starved behind busy programs it would be stopped though it works).
bool spawn_piped(const std::string& program, const std::vector<std::string>& args,
                 ChildProcess& child, std::string& error, bool lower_priority = true);

// Kills the child and every process in its group (spawn_piped gives each child a group of its
// own, so this is whatever it started, unless one of them left the group on purpose). Only
// for a child that has not been reaped yet. True when the child was reached.
bool kill_child_and_group(pid_t pid, int pidfd);

// Blocks until the child has ended without reaping it, so its id stays reserved.
void wait_until_ended(pid_t pid);

// Reaps the child and returns its raw wait status; -1 when it cannot be reaped.
int reap_child(pid_t pid);

}  // namespace vh
