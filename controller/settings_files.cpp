#include "controller/settings_files.h"

#include "app/safe_write.h"

#include <fstream>
#include <sstream>

namespace vh {

std::optional<std::string> read_settings_file(const std::filesystem::path& settings_folder, std::string_view name) {
    if (settings_folder.empty()) return std::nullopt;
    std::ifstream in(settings_folder / std::filesystem::path(std::string(name)), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

std::string write_settings_file(const std::filesystem::path& settings_folder, std::string_view name,
                                std::string_view text) {
    if (settings_folder.empty()) return {};
    WriteResult written = write_file_safely(settings_folder / std::filesystem::path(std::string(name)), text);
    if (written.ok) return {};
    std::string reason = std::move(written.error);
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return reason.empty() ? std::string("the file could not be written") : reason;
}

}  // namespace vh
