#pragma once
// The show's sACN output settings.
#include <cstdint>
#include <string>

namespace vh {

struct DmxOutConfig {
  bool on = false;
  std::int32_t priority = 150;  // 1..200
  std::string iface;            // IPv4 address text; empty: the system's choice
  bool operator==(const DmxOutConfig&) const = default;
};

}  // namespace vh
