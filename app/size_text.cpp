#include "app/size_text.h"

#include <cmath>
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

std::string size_below_text(double bytes, double limit) {
    if (!(bytes >= 0 && bytes < limit)) return size_text(bytes);
    // The unit and decimals size_text gives the amount.
    const double unit = bytes >= 1e9 ? 1e9 : bytes >= 1e6 ? 1e6 : 1000.0;
    const char* name = bytes >= 1e9 ? "GB" : bytes >= 1e6 ? "MB" : "KB";
    const int plain = bytes >= 1e9 ? 1 : 0;
    double scale = std::pow(10.0, plain);
    if (std::nearbyint(bytes / unit * scale) < std::nearbyint(limit / unit * scale)) return size_text(bytes);
    // One decimal more at a time, until the figure cut there is below the limit's at that precision.
    char text[64];
    for (int decimals = plain + 1; decimals <= plain + 3; ++decimals) {
        scale *= 10.0;
        const double cut = std::floor(bytes / unit * scale);
        if (cut < std::nearbyint(limit / unit * scale) || decimals == plain + 3) {
            std::snprintf(text, sizeof text, "%.*f %s", decimals, cut / scale, name);
            return text;
        }
    }
    return size_text(bytes);
}

}  // namespace vh
