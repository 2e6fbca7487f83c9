#pragma once
// The program's name and version as the log, the usage text and the interface show them.

namespace vh {

inline constexpr const char* product_name = "Cuevane";
inline constexpr const char* product_version = "0.1.8";

}  // namespace vh
