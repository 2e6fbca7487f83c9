// The argument vector: the input split at NUL bytes into arguments.
#include "fuzz/fuzz_target.h"
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace vh_fuzz_command_line {

VH_FUZZ_TARGET(command_line)(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"vanehost"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(char(data[i]));
    }
  }
  args.push_back(current);
  std::vector<const char*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  std::ostringstream errors;
  vh::CommandLine cl = vh::CommandLine::parse(int(args.size()), argv.data(), errors);
  // A message is written exactly when an argument was bad, one line each.
  if (cl.bad_argument == errors.str().empty()) std::abort();
  if (!errors.str().empty() && errors.str().back() != '\n') std::abort();
  if (cl.test_output_display < 0 || cl.test_pattern > 4) std::abort();
  for (const std::string& p : cl.drop_paths) {
    if (p.empty()) std::abort();
  }
  if (cl.drop_x != cl.drop_x || cl.drop_y != cl.drop_y) std::abort();  // never NaN
  (void)vh::command_line_usage(argv[0]);
  return 0;
}

}  // namespace vh_fuzz_command_line
