#pragma once
// Runs a piece of test code in a forked child and collects its exit and its output, for
// behaviour that ends or freezes a process (exit hooks, the closing watchdog).

#include <functional>
#include <string>

namespace vh::testing {

struct ChildResult {
  bool exited = false;     // ended by itself (exit or _exit)
  int exit_code = -1;      // when exited
  bool timed_out = false;  // still running at the time limit; it was killed
  std::string output;      // standard output and standard error together
};

// Forks; the child runs `body` with stdout and stderr going into a pipe and ends with
// _exit(body's result) unless body ends the process itself. The parent kills the child
// when it runs longer than `timeout_ms`.
ChildResult run_in_child(const std::function<int()>& body, int timeout_ms);

}  // namespace vh::testing
