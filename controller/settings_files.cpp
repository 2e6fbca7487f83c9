#include "controller/settings_files.h"

#include <fstream>
#include <sstream>

#include "app/safe_write.h"

namespace vh {

std::optional<std::string> read_settings_file(const std::filesystem::path& settings_folder, std::string_view name) {
    if (settings_folder.empty()) return std::nullopt;
    std::ifstream in(settings_folder / std::filesystem::path(std::string(name)), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

bool write_settings_file(const std::filesystem::path& settings_folder, std::string_view name, std::string_view text) {
    if (settings_folder.empty()) return true;
    return write_file_safely(settings_folder / std::filesystem::path(std::string(name)), text).ok;
}

}  // namespace vh
