#pragma once
// Sizes and rates as the interface writes them: decimal units (1 MB is 1,000,000 bytes).

#include <string>

namespace vh {

// "1.2 GB" from 1e9 up, "350 MB" from 1e6 up, else "12 KB" (999 bytes read "1 KB", 0 "0 KB").
std::string size_text(double bytes);
// The size text of a rate with "/s" after it: "1.4 GB/s".
std::string rate_text(double bytes_per_s);
// The size text of an amount below `limit`, given decimals (cut, never rounded up) where the
// plain text would read as the limit's own: 3,915,766 bytes below 4 MiB read "3.9 MB", not
// "4 MB". An amount not below the limit reads as size_text has it.
std::string size_below_text(double bytes, double limit);

}  // namespace vh
