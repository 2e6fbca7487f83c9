/*
 * Moves ImGui's window and table settings between memory and a file. Loading ends with the
 * save-request flag cleared, and an unforced save does nothing until ImGui raises it again.
 */
#include "ui/layout_file.h"

#include "app/log.h"
#include "app/folders.h"
#include "app/safe_write.h"

#include <imgui.h>

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace vh {

void load_layout_file(const std::filesystem::path& path) {
    if (path.empty()) return;
    // With an error code the existence check cannot throw; a failed check counts as a missing file
    // and returns without a warning.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Log::get().warn("UI", "Could not read the layout file " + path_to_utf8(path) + "; the screens get their default layouts.");
        return;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
    ImGui::GetIO().WantSaveIniSettings = false;
}

void save_layout_file(const std::filesystem::path& path, bool force) {
    ImGuiIO& io = ImGui::GetIO();
    if (!force && !io.WantSaveIniSettings) return;
    // Cleared before the write, so a failed save is not retried until ImGui asks again or a caller
    // forces it.
    io.WantSaveIniSettings = false;
    if (path.empty()) return;
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    const WriteResult r = write_file_safely(path, std::string_view(text, size));
    // One line per kind of failure, not one every few seconds.
    static std::string last_error;
    if (!r.ok && r.error != last_error)
        Log::get().warn("UI", "The layout could not be saved to " + path_to_utf8(path) + ": " + r.error);
    // Success empties this, so failures A, A, success, A log twice: the first and the last.
    last_error = r.ok ? std::string() : r.error;
}

}  // namespace vh
