// Per-computer settings files in the settings folder (units.json, stage_view.json,
// timeline_view.json): one reader and one writer for all of them.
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
// Writes the text through write_file_safely (app/safe_write.h). Returns why the write failed,
// without its closing full stop, for the caller's "… could not be saved (reason)." line; empty
// when written, and without a settings folder (nothing is written then).
std::string write_settings_file(const std::filesystem::path& settings_folder, std::string_view name,
                                std::string_view text);
}  // namespace vh
