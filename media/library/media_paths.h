// The media files a show uses, as the copy and packaging jobs and Save As see them.
#pragma once

#include <filesystem>
#include <vector>

namespace vh {

struct Show;

// The distinct files the show's sound and video layers name, relative texts joined to the
// folder, normalised, in path order. Empty texts are left out; nothing is looked up on disk.
std::vector<std::filesystem::path> media_paths_in_show(const Show& show, const std::filesystem::path& folder);

}  // namespace vh
