/*
 * Asks the disk through the error-code overloads, so a file whose size or time cannot be read
 * gives an empty key, not an exception.
 */
#include "media/library/media_services.h"

#include "app/folders.h"

#include <system_error>

namespace vh {

std::string media_file_key(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return {};
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return {};
    return path_to_utf8(path) + "|" + std::to_string(size) + "|" +
           std::to_string(time.time_since_epoch().count());
}

}  // namespace vh
