#pragma once
// Turns a service thread's stream of caught errors into a few log lines: the first at once,
// then at most one line per 5 s with the count since the line before.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace vh {

class ServiceErrors {
 public:
  // `category`: log category ("Engine"); `service`: how the sentence names it
  // ("engine's frame loop").
  ServiceErrors(std::string category, std::string service);

  // Counts one error, logs when due, and returns about 1 ms after it was called, so a loop
  // that fails on every pass cannot spin a core.
  void report(std::string_view message);
  // For a catch-everything handler: the text of a std::exception, else "unknown exception".
  // Called with no argument inside the handler, it reports the exception being handled.
  void report_unknown(std::exception_ptr error = std::current_exception());

  // The counting and logging of report at a given steady-clock time, without the pause.
  // Returns true when a line was logged.
  bool record(std::string_view message, int64_t now_ns);

  uint64_t total() const { return total_; }
  uint64_t since_last() const { return since_last_; }

  static constexpr int64_t report_interval_ns = 5'000'000'000;

 private:
  std::string category_;
  std::string service_;
  int64_t last_report_ = 0;
  uint64_t since_last_ = 0;
  uint64_t total_ = 0;
};

// The text of a captured exception: what() of a std::exception, else "unknown exception".
std::string exception_text(std::exception_ptr error);

}  // namespace vh
