/*
 * Forks, sends the child's output into a pipe, and reads it in the parent until all write ends
 * close or time runs out; then it reaps the child and judges its status.
 */
#include "child_process.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vh::testing {

ChildResult run_in_child(const std::function<int()>& body, int timeout_ms) {
  ChildResult result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  // Otherwise the child would inherit text still buffered here, and its own flush would add it to
  // the collected output.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[1]);
    int code = body();
    std::fflush(stdout);
    // Skips the exit hooks and static destructors inherited from the test process.
    _exit(code);
  }
  // While the parent held a write end, read would never report the end.
  close(fds[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool open = true;
  while (open) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int n = poll(&p, 1, int(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char buffer[4096];
    ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got > 0) {
      result.output.append(buffer, size_t(got));
    } else if (got == 0 || errno != EINTR) {
      open = false;  // every writer is gone: the child has ended
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!result.timed_out && WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace vh::testing
