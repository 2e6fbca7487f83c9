#pragma once
// The program log: one process-wide ring of the newest 500 entries, added to from any thread
// and printed by flush_log to standard output and to "logs/vanehost.log" in the settings folder.
// Every entry also waits in a print queue until a flush takes it, so a burst of any size between
// two flushes reaches standard output and the file whole, while the ring keeps the newest 500
// for the Log panel and the other readers.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

struct LogEntry {
  uint64_t sequence = 0;  // 1 for the first entry of the process
  uint8_t level = 0;      // 0 info, 1 warning, 2 error
  char time[9] = {'0', '0', ':', '0', '0', ':', '0', '0', '\0'};  // local "HH:MM:SS"
  std::string category;
  std::string message;
};

class Log {
 public:
  static constexpr size_t capacity = 500;
  // Lines the print queue holds between two flushes at most; later ones are counted as lost
  // and the next flush says how many. Only a main thread that stops flushing comes near it.
  static constexpr size_t max_unprinted = 100000;

  // An entry in its printed form, waiting for a flush.
  struct Unprinted {
    uint64_t sequence = 0;
    std::string line;
  };

  // The process-wide log. It is made on first use and deliberately never destroyed, so a
  // thread that still logs while the process exits never touches a dead object.
  static Log& get();

  // A log of its own, without a print queue (tests); the program uses get().
  Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void add(uint8_t level, std::string_view category, std::string_view message);
  void info(std::string_view category, std::string_view message) { add(0, category, message); }
  void warn(std::string_view category, std::string_view message) { add(1, category, message); }
  void error(std::string_view category, std::string_view message) { add(2, category, message); }

  // Fills `out` with copies of the held entries, oldest first.
  void snapshot(std::vector<LogEntry>& out) const;
  // The same, holding only entries with a sequence above `after`.
  void snapshot_after(uint64_t after, std::vector<LogEntry>& out) const;
  // Sequence number of the newest held entry, 0 when empty.
  uint64_t latest_sequence() const;
  size_t count() const;
  // Forgets the held entries up to and including `sequence`; newer ones stay. Sequence
  // numbers go on from where they were.
  void drop_up_to(uint64_t sequence);
  // Empties `out`, then moves every queued line into it in sequence order; returns how many
  // lines were lost since the last take because the queue was full.
  uint64_t take_unprinted(std::vector<Unprinted>& out);

 private:
  struct Printed {};
  explicit Log(Printed);

  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
  size_t next_index_ = 0;
  size_t count_ = 0;
  uint64_t next_sequence_ = 1;
  bool printed_ = false;
  std::vector<Unprinted> unprinted_;
  uint64_t unprinted_lost_ = 0;
};

// Sequence number of the newest entry of the process-wide log, 0 when it is empty.
uint64_t latest_log_sequence();

// One entry in its printed form: "HH:MM:SS LEVEL [Category] message\n".
std::string log_line(const LogEntry& entry);
void append_log_line(std::string& out, const LogEntry& entry);
// "info ", "WARN " or "ERROR"; any level but 1 and 2 is "info ".
const char* log_level_word(uint8_t level);

// Prints every entry newer than the process-wide printed mark to standard output and every
// entry not yet in the log file to the file, then flushes both. Once the exit hook has run
// it returns at once and prints nothing.
void flush_log();

// The log panel's Clear: prints and writes every entry not yet printed or in the file, then
// empties the ring of exactly those, so no line is lost from the file. Returns the sequence of
// the newest entry it took away (0: none).
uint64_t flush_and_clear_log();

// Opens "vanehost.log" in the "logs" folder of the settings folder (the earlier file becomes
// "vanehost.log.old") and writes the entries held so far into it; later flushes write only
// newer ones. Returns the file's path, or an empty path when there is no settings folder or
// the file did not open (the log then runs without a file and says once why, as a warning).
std::filesystem::path open_log_file(const std::filesystem::path& settings_folder);
// For a settings folder that could not be made: says, as open_log_file does for a folder that
// gives no file, that this run's log file is not written there, and why.
void log_file_not_made(const std::filesystem::path& settings_folder, const std::string& reason);
// The log file's path, empty while there is none.
std::filesystem::path log_file_path();
// Why the settings folder gave no log file, as that warning says it; empty when it opened or
// none was asked for.
std::string log_file_problem();

// Exit hook (register with atexit): marks the process as exiting and stops all printing for
// good. Flushes that come later return without printing; none of them blocks.
void on_process_exit();
// True once on_process_exit has run.
bool process_exiting();

}  // namespace vh
