#pragma once
// Where the running executable lives, as the kernel sees it.

#include <string>

namespace vh {

// The full file name of the running executable (readlink of /proc/self/exe); empty when it
// cannot be read or does not fit in 32768 bytes.
std::string read_exe_path();

}  // namespace vh
