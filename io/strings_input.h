#pragma once
// Lines of text as the inputs service reads them from TCP senders and UDP datagrams, and the
// matching of one line against the built-in commands and the show's string triggers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/sockets.h"
#include "io/fired_action.h"

namespace vh {

struct InputMatcher;

// Longest line kept; a longer one is dropped whole.
inline constexpr std::size_t max_text_line = 1024;

// The line being collected from one stream. A zero byte, LF or CR ends a line; lines are
// trimmed of blanks and tabs and empty ones are dropped.
struct LineBuffer {
  std::string pending;    // the current line so far, at most max_text_line bytes
  bool dropping = false;  // the rest of an over-long line is being discarded

  // Appends the complete lines to `lines`; raises `overflow` when a line was too long.
  void feed(const std::uint8_t* data, std::size_t length, std::vector<std::string>& lines, bool& overflow);
  // The stream ended: what is pending becomes a last line.
  void flush(std::vector<std::string>& lines);
};

// One connected TCP sender: its socket, its dotted IPv4 address and its unfinished line.
struct StringsSender {
  std::unique_ptr<SocketHandle> socket;
  std::string address;
  LineBuffer buffer;
};

// The line has the form of a built-in command (GO, GO n, STOP, ..., BLACKOUT n OFF).
bool is_strings_command(const std::string& line);

// Matches one line from `source` ("TCP 10.0.0.5", "UDP 10.0.0.5"): fired actions join
// `actions`, refusals join `lines` as sentences.
void dispatch_strings(const InputMatcher& matcher, const std::string& line, const std::string& source,
                      std::vector<FiredAction>& actions, std::vector<std::string>& lines);

}  // namespace vh
