#include "app/log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

namespace vh {

namespace {

// Printing state, apart from the ring. Lock order: print_mutex, then the log's own mutex.
struct Printer {
  std::mutex mutex;
  std::FILE* file = nullptr;
  std::filesystem::path file_path;
  uint64_t file_written_up_to = 0;
  uint64_t printed_up_to = 0;
  bool stopped = false;  // set by the exit hook; checked under the mutex
  // The lines of the flush in progress; kept, so the queue reuses its room.
  std::vector<Log::Unprinted> lines;
};

Printer& printer() {
  // Never destroyed: flushes may come from detached threads while statics are torn down.
  static Printer* p = new Printer;
  return *p;
}

std::atomic<bool> g_process_exiting{false};

// Why the last try gave no log file (empty when it opened), behind a lock of its own: the Log
// panel reads it every frame and never waits for a flush.
struct FileProblem {
  std::mutex mutex;
  std::string text;
};

FileProblem& file_problem() {
  static FileProblem* p = new FileProblem;
  return *p;
}

void set_file_problem(std::string text) {
  FileProblem& p = file_problem();
  std::lock_guard lock(p.mutex);
  p.text = std::move(text);
}

// Said once, where the operator looks: in the log (standard output and the Log panel) and
// above the Log panel's lines.
void tell_no_log_file(const std::filesystem::path& file, const std::string& reason) {
  const std::string problem = "The log file " + file.string() + " could not be opened (" + reason +
                              "): this run's log is only on standard output and in the Log panel.";
  set_file_problem(problem);
  Log::get().warn("App", problem);
}

void write_entry(std::FILE* f, const LogEntry& e) {
  std::string line = log_line(e);
  std::fwrite(line.data(), 1, line.size(), f);
}

}  // namespace

Log::Log() : entries_(capacity) {}

Log::Log(Printed) : entries_(capacity), printed_(true) {}

Log& Log::get() {
  static Log* log = new Log(Printed{});
  return *log;
}

namespace {

// Local "HH:MM:SS" of now. localtime_r takes a process-wide lock, so each thread keeps the
// text of the last second it formatted.
void local_time_text(char (&out)[9]) {
  thread_local std::time_t cached_second = -1;
  thread_local char cached[9] = "00:00:00";
  std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    std::tm local{};
    if (localtime_r(&now, &local)) {
      char text[40];
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min,
                    local.tm_sec);
      std::memcpy(cached, text, sizeof cached - 1);
      cached_second = now;
    }
  }
  std::memcpy(out, cached, sizeof out);
}

}  // namespace

void Log::add(uint8_t level, std::string_view category, std::string_view message) {
  LogEntry e;
  e.level = level;
  e.category.assign(category);
  e.message.assign(message);
  local_time_text(e.time);
  // The printed form is made here, outside the lock; a flush only writes it out.
  std::string line;
  if (printed_) line = log_line(e);
  {
    std::lock_guard lock(mutex_);
    e.sequence = next_sequence_++;
    if (printed_) {
      if (unprinted_.size() < max_unprinted)
        unprinted_.push_back({e.sequence, std::move(line)});
      else
        ++unprinted_lost_;
    }
    std::swap(entries_[next_index_], e);
    next_index_ = (next_index_ + 1) % capacity;
    if (count_ < capacity) ++count_;
  }
  // `e` now holds the overwritten entry; its texts are freed here, outside the lock.
}

void Log::snapshot(std::vector<LogEntry>& out) const { snapshot_after(0, out); }

void Log::snapshot_after(uint64_t after, std::vector<LogEntry>& out) const {
  std::lock_guard lock(mutex_);
  out.clear();
  // Held entries carry consecutive sequences ending at next_sequence_ - 1.
  uint64_t newer = next_sequence_ - 1 > after ? next_sequence_ - 1 - after : 0;
  size_t n = newer < count_ ? size_t(newer) : count_;
  out.reserve(n);
  size_t i = (next_index_ + capacity - n) % capacity;
  for (size_t k = 0; k < n; ++k) {
    out.push_back(entries_[i]);
    i = (i + 1) % capacity;
  }
}

uint64_t Log::latest_sequence() const {
  std::lock_guard lock(mutex_);
  return count_ == 0 ? 0 : next_sequence_ - 1;
}

size_t Log::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void Log::drop_up_to(uint64_t sequence) {
  std::lock_guard lock(mutex_);
  const uint64_t oldest = next_sequence_ - count_;  // sequence of the oldest held entry
  if (count_ == 0 || sequence < oldest) return;
  const uint64_t n = sequence - oldest + 1;
  const size_t drop = n < count_ ? size_t(n) : count_;
  // The oldest entries sit just after the newest ones in the ring; free their texts.
  size_t i = (next_index_ + capacity - count_) % capacity;
  for (size_t k = 0; k < drop; ++k) {
    entries_[i] = LogEntry{};
    i = (i + 1) % capacity;
  }
  count_ -= drop;
}

uint64_t Log::take_unprinted(std::vector<Unprinted>& out) {
  out.clear();
  std::lock_guard lock(mutex_);
  // The emptied vector becomes the queue, so neither side allocates once both have grown.
  std::swap(out, unprinted_);
  const uint64_t lost = unprinted_lost_;
  unprinted_lost_ = 0;
  return lost;
}

uint64_t latest_log_sequence() { return Log::get().latest_sequence(); }

const char* log_level_word(uint8_t level) {
  switch (level) {
    case 1: return "WARN ";
    case 2: return "ERROR";
    default: return "info ";
  }
}

void append_log_line(std::string& out, const LogEntry& e) {
  out.append(e.time);
  out.push_back(' ');
  out.append(log_level_word(e.level));
  out.append(" [");
  out.append(e.category);
  out.append("] ");
  out.append(e.message);
  out.push_back('\n');
}

std::string log_line(const LogEntry& e) {
  std::string line;
  line.reserve(20 + e.category.size() + e.message.size());
  append_log_line(line, e);
  return line;
}

namespace {

// Prints and writes every queued line, in sequence order.
void flush_locked(Printer& p) {
  std::string console, file;
  for (int round = 0; round < 2; ++round) {
    const uint64_t lost = Log::get().take_unprinted(p.lines);
    for (const Log::Unprinted& u : p.lines) {
      if (u.sequence > p.printed_up_to) {
        console += u.line;
        p.printed_up_to = u.sequence;
      }
      // Checked on its own: an entry added while the file was being opened may already be
      // in the file from the ring's backlog.
      if (p.file && u.sequence > p.file_written_up_to) {
        file += u.line;
        p.file_written_up_to = u.sequence;
      }
    }
    if (lost == 0) break;
    // Said where the gap is, and printed in the second round.
    Log::get().warn("App", std::to_string(lost) + " log lines were lost: more than " +
                               std::to_string(Log::max_unprinted) + " came between two prints.");
  }
  // The lines' texts are freed now; the vector's room stays for the next flush.
  p.lines.clear();
  if (!console.empty()) std::fwrite(console.data(), 1, console.size(), stdout);
  std::fflush(stdout);
  if (p.file) {
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), p.file);
    std::fflush(p.file);
  }
}

}  // namespace

void flush_log() {
  Printer& p = printer();
  std::lock_guard lock(p.mutex);
  if (p.stopped) return;
  flush_locked(p);
}

uint64_t flush_and_clear_log() {
  Printer& p = printer();
  std::lock_guard lock(p.mutex);
  if (p.stopped) {
    const uint64_t newest = Log::get().latest_sequence();
    Log::get().drop_up_to(newest);
    return newest;
  }
  flush_locked(p);
  // Only what is now on standard output and in the file goes; entries added since stay in
  // the ring for the next flush.
  uint64_t done = p.printed_up_to;
  if (p.file) done = std::min(done, p.file_written_up_to);
  Log::get().drop_up_to(done);
  return done;
}

std::filesystem::path open_log_file(const std::filesystem::path& settings_folder) {
  namespace fs = std::filesystem;
  if (settings_folder.empty()) return {};
  Printer& p = printer();
  std::lock_guard lock(p.mutex);
  if (p.stopped) return {};
  std::error_code ec;
  fs::path folder = settings_folder / "logs";
  fs::create_directories(folder, ec);
  // A folder that could not be made says more than the file that then does not open.
  const std::error_code folder_error = ec;
  fs::path file = folder / "vanehost.log";
  if (fs::exists(fs::symlink_status(file, ec))) {
    fs::rename(file, folder / "vanehost.log.old", ec);
  }
  std::FILE* f = std::fopen(file.c_str(), "we");
  if (!f) {
    tell_no_log_file(file, folder_error ? folder_error.message() : std::generic_category().message(errno));
    return {};
  }
  set_file_problem({});
  if (p.file) std::fclose(p.file);
  p.file = f;
  p.file_path = file;
  std::vector<LogEntry> entries;
  Log::get().snapshot(entries);
  for (const LogEntry& e : entries) write_entry(f, e);
  // The mark comes from what was written, not from a later look at the log, so an entry
  // added in between still reaches the file on the next flush.
  p.file_written_up_to = entries.empty() ? 0 : entries.back().sequence;
  std::fflush(f);
  return file;
}

void log_file_not_made(const std::filesystem::path& settings_folder, const std::string& reason) {
  tell_no_log_file(settings_folder / "logs" / "vanehost.log", reason);
}

std::string log_file_problem() {
  FileProblem& p = file_problem();
  std::lock_guard lock(p.mutex);
  return p.text;
}

std::filesystem::path log_file_path() {
  Printer& p = printer();
  std::lock_guard lock(p.mutex);
  return p.file_path;
}

void on_process_exit() {
  g_process_exiting.store(true);
  Printer& p = printer();
  // Waits for a flush in progress, then stops printing for good. The lock is released again:
  // holding it forever would hang any later flush (a static destructor, another exit hook,
  // the watchdog) for the rest of the process's life.
  std::lock_guard lock(p.mutex);
  p.stopped = true;
}

bool process_exiting() { return g_process_exiting.load(); }

}  // namespace vh
