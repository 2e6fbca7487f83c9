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

// How a save went: saved (also when there is no settings folder: nothing is written then),
// the text could not be written, or the written file could not be moved over the old one.
struct SettingsSave {
    enum class Result { saved, not_written, not_moved };
    Result result = Result::saved;
    std::string reason;  // not moved: the system's text for the error, when it gave one
};

// Writes the text through write_file_safely (app/safe_write.h).
SettingsSave write_settings_file(const std::filesystem::path& settings_folder, std::string_view name,
                                 std::string_view text);

// The warning line for a save that failed, from its plain sentence ("The units could not be
// saved."): that sentence when the text could not be written, the same with " (" + the
// system's text + ")." before its full stop when the file could not be moved; empty when saved.
std::string settings_save_warning(const SettingsSave& save, std::string_view plain_sentence);
}  // namespace vh
