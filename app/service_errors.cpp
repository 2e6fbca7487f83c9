#include "app/service_errors.h"

#include <stdexcept>
#include <utility>

#include "app/log.h"
#include "app/platform/clock.h"

namespace vh {

ServiceErrors::ServiceErrors(std::string category, std::string service)
    : category_(std::move(category)), service_(std::move(service)) {}

bool ServiceErrors::record(std::string_view message, int64_t now_ns) {
  ++since_last_;
  ++total_;
  if (total_ != 1 && now_ns - last_report_ < report_interval_ns) return false;
  std::string line = "The " + service_ + " hit an error and carried on: ";
  line.append(message);
  if (since_last_ > 1) {
    line += " (" + std::to_string(since_last_) + " times in the last 5 s)";
  }
  line += ".";
  Log::get().error(category_, line);
  last_report_ = now_ns;
  since_last_ = 0;
  return true;
}

void ServiceErrors::report(std::string_view message) {
  int64_t now = steady_now_ns();
  record(message, now);
  sleep_until_ns(now + 1'000'000);
}

void ServiceErrors::report_unknown(std::exception_ptr error) { report(exception_text(error)); }

std::string exception_text(std::exception_ptr error) {
  if (!error) return "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace vh
