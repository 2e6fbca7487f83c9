#pragma once
// Ids of every record of the show: 16 lower-case hexadecimal digits from one process-wide
// generator. Inline so that the libraries below the show model can make ids too; the function's
// statics are still one per process.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>

namespace vh {

inline std::string new_id() {
  static std::mt19937_64 generator = [] {
    std::random_device device;
    std::uint32_t words[8];
    for (std::uint32_t& w : words) w = device();
    std::seed_seq seed(std::begin(words), std::end(words));
    return std::mt19937_64(seed);
  }();
  static std::mutex mutex;
  std::uint64_t n;
  {
    std::lock_guard<std::mutex> lock(mutex);
    n = generator();
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(n));
  return text;
}

}  // namespace vh
