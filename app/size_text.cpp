#include "app/size_text.h"

#include <cstdio>

namespace vh {

std::string size_text(double bytes) {
    // Wide enough for the digits of the largest double.
    char text[400];
    if (bytes >= 1e9)
        std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    else if (bytes >= 1e6)
        std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
    else
        std::snprintf(text, sizeof text, "%.0f KB", bytes / 1000.0);
    return text;
}

std::string rate_text(double bytes_per_s) { return size_text(bytes_per_s) + "/s"; }

}  // namespace vh
