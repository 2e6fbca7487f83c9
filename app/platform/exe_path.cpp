#include "app/platform/exe_path.h"

#include <vector>

#include <unistd.h>

namespace vh {

std::string read_exe_path() {
  constexpr size_t size = 32768;
  std::vector<char> buffer(size);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), size);
  // A result that fills the buffer may have been cut short.
  if (n <= 0 || size_t(n) >= size) return {};
  return std::string(buffer.data(), size_t(n));
}

}  // namespace vh
