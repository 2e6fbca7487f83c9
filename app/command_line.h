#pragma once
// The start options of the program.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/output_feed.h"

namespace vh {

struct CommandLine {
  int32_t frames = 0;               // --frames N: quit after N drawn frames (0: no limit)
  int32_t go = 0;                   // --go N: GO presses once the show is ready
  std::string open_folder;          // --open FOLDER
  int32_t test_output_display = 0;  // --test-output DISPLAY (from 1; 0: no test output)
  uint8_t test_pattern = 0;         // 0 grid, 1 bars, 2 id, 3 solid, 4 black
  bool test_shows_show = false;     // --test-output D:show
  std::vector<OutputFeed> test_screens;  // --test-screen, one feed each, in order
  double drop_x = 0;                // --test-drop: point in window coordinates
  double drop_y = 0;
  int32_t drop_frame = 60;          // frames drawn when the drop is made
  std::vector<std::string> drop_paths;
  bool help = false;
  bool bad_argument = false;

  // Argument 0 (the program) is skipped. Each unusable argument is reported once on `errors`
  // (standard error by default) and sets bad_argument; parsing always goes on to the end.
  static CommandLine parse(int argc, const char* const* argv);
  static CommandLine parse(int argc, const char* const* argv, std::ostream& errors);

  // Whether main stops after printing the usage, and with which exit code (2 for a bad
  // argument, else 0).
  bool stops_with_usage() const { return help || bad_argument; }
  int usage_exit_code() const { return bad_argument ? 2 : 0; }
};

// The usage text main prints to standard output for --help or a bad argument.
std::string command_line_usage(const char* program);

}  // namespace vh
