/*
 * Reads and writes small settings files whole, and turns a failed write into a warning line. An
 * empty settings folder is a normal case: reading gives nothing and writing counts as saved.
 */
#include "controller/settings_files.h"

#include "app/safe_write.h"

#include <fstream>
#include <sstream>

namespace vh {

std::optional<std::string> read_settings_file(const std::filesystem::path& settings_folder, std::string_view name) {
    if (settings_folder.empty()) return std::nullopt;
    // Binary mode keeps line ends as they are in the file.
    std::ifstream in(settings_folder / std::filesystem::path(std::string(name)), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

SettingsSave write_settings_file(const std::filesystem::path& settings_folder, std::string_view name,
                                 std::string_view text) {
    SettingsSave save;
    if (settings_folder.empty()) return save;
    WriteResult written = write_file_safely(settings_folder / std::filesystem::path(std::string(name)), text);
    if (written.ok) return save;
    // Only a failed replace passes on the system's reason; a failure in an earlier step gives
    // `not_written` without one.
    if (written.failed_step == WriteResult::Step::replace) {
        save.result = SettingsSave::Result::not_moved;
        save.reason = std::move(written.reason);
    } else {
        save.result = SettingsSave::Result::not_written;
    }
    return save;
}

std::string settings_save_warning(const SettingsSave& save, std::string_view plain_sentence) {
    if (save.result == SettingsSave::Result::saved) return {};
    std::string line(plain_sentence);
    if (save.result == SettingsSave::Result::not_moved && !save.reason.empty()) {
        // With the reason "Access denied", "Not saved." becomes "Not saved (Access denied)."
        if (!line.empty() && line.back() == '.') line.pop_back();
        line += " (" + save.reason + ").";
    }
    return line;
}

}  // namespace vh
