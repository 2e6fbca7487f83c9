// The layout file ("layout-2.ini" in the settings folder): the widget library never touches
// it itself; it is read into the library's settings at start-up and written whole, through a
// temporary file, whenever the library asks and at shutdown.
#pragma once

#include <filesystem>

namespace vh {

// Reads the file into the current context's settings; a missing file is a first run.
void load_layout_file(const std::filesystem::path& path);
// Writes the settings when the widget library wants them saved, or always with `force`.
void save_layout_file(const std::filesystem::path& path, bool force);

}  // namespace vh
