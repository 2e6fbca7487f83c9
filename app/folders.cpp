/*
 * Finds the executable's folder, finds or makes the user's settings folder, and converts paths to
 * and from text. Failures come back as an empty path, not as an error, so callers must test for
 * that before joining a file name to it.
 */
#include "app/folders.h"

#include <cstdlib>
#include <system_error>

#include "app/log.h"
#include "app/platform/exe_path.h"

namespace vh {

namespace fs = std::filesystem;

fs::path exe_folder() {
  std::string exe = read_exe_path();
  if (exe.empty()) return {};
  return fs::path(exe).parent_path();
}

fs::path settings_folder() {
  fs::path base;
  // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is passed over.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    // HOME needs only to be non-empty, whereas XDG_CONFIG_HOME must start with '/'.
    base = fs::path(home) / ".config";
  } else {
    Log::get().warn("App",
                    "No user settings folder (XDG_CONFIG_HOME/HOME not set); settings will "
                    "not be saved.");
    return {};
  }
  fs::path folder = base / "Brackenfold" / "vanehost";
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::error_code kind_ec;
  if (ec || !fs::is_directory(folder, kind_ec)) {
    // If creation reported no error but the path is no directory, an error is filled in so that
    // both messages below carry a reason.
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    Log::get().warn("App", "Could not create settings folder " + path_to_utf8(folder) + ": " +
                               ec.message() + "; settings will not be saved.");
    // The log file would have been there too.
    log_file_not_made(folder, ec.message());
    return {};
  }
  return folder;
}

fs::path path_from_utf8(std::string_view text) {
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  return fs::path(std::string(text));
}

std::string path_to_utf8(const fs::path& path) { return path.string(); }

}  // namespace vh
