#pragma once
// Keeps a show's file paths naming the same files when the show is saved into another folder.
#include <filesystem>

#include "show/show.h"

namespace vh {

// Screen meshes, sound files, and video files and sources are moved from old_folder to
// new_folder in place: a relative path that also exists under the new folder (or any relative
// path when old_folder is empty) stays; every other path is stored against the new folder,
// relative inside it, absolute outside. The media list and library folders are not touched.
void rebase_show_paths(Show& show, const std::filesystem::path& old_folder,
                       const std::filesystem::path& new_folder);

}  // namespace vh
