#pragma once
// The program's two folders, and the text form in which paths are held in files.

#include <filesystem>
#include <string>
#include <string_view>

namespace vh {

// The folder of the running executable; empty when it cannot be found.
std::filesystem::path exe_folder();

// The per-user settings folder, $XDG_CONFIG_HOME/Brackenfold/vanehost or else
// $HOME/.config/Brackenfold/vanehost, created when missing. Empty (with a warning logged
// under "App") when there is no user folder or it cannot be made: then no per-computer file
// is read or written. One that cannot be made also says that the log file is not written
// (log_file_not_made).
std::filesystem::path settings_folder();

// A path text (UTF-8, up to its first NUL byte) as a path.
std::filesystem::path path_from_utf8(std::string_view text);
// A path as path text. Separators stay as they are: on Linux a '\' is part of a name, and
// only paths read out of show files made on Windows have theirs turned into '/'.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace vh
