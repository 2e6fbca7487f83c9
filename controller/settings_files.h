// Per-computer settings files in the settings folder: read whole, written safely.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vh {
// The text of a per-computer settings file; nullopt when there is no settings folder
// (empty path) or no such file.
std::optional<std::string> read_settings_file(const std::filesystem::path& settings_folder,
                                              std::string_view name);
// Writes the text through write_file_safely (app/safe_write.h); nothing and true without a
// settings folder; false when the write failed (the caller logs).
bool write_settings_file(const std::filesystem::path& settings_folder, std::string_view name,
                         std::string_view text);
}
