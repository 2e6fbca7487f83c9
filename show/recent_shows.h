#pragma once
// The show folders last opened or saved on this computer, newest first, kept in
// "recent-shows.json" in the settings folder.

#include <filesystem>
#include <string_view>
#include <vector>

namespace vh {

// Most folders the list keeps.
inline constexpr std::size_t most_recent_shows = 10;

// The list, newest first, holding only folders that still hold a "show.json". Empty when there
// is no settings folder or the file is missing, unreadable or not a list of shows. Never
// changes the file.
std::vector<std::filesystem::path> read_recent_shows(const std::filesystem::path& settings_folder);

// The folders named by a "recent-shows.json" text, before any is checked on disk: the absolute
// paths among the strings of the top-level object's "shows" list, in order; empty for any
// other text.
std::vector<std::filesystem::path> recent_shows_from_text(std::string_view text);

// Puts the folder (made absolute and normal) at the front of the list, drops it from further
// down and drops folders that no longer hold a show, keeps the newest ten and rewrites the
// file. Nothing happens without a settings folder; a failed write leaves the old list.
void add_recent_show(const std::filesystem::path& settings_folder, const std::filesystem::path& show_folder);

}  // namespace vh
