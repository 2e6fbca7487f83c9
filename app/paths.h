#pragma once
// Path helpers shared by the whole program: the stored form of paths in show files, names the
// program makes for its own files, and the kind of a media file. No state, no exceptions, no
// logging: a failure gives an empty result or false.
#include <filesystem>
#include <string>
#include <string_view>

namespace vh {

// Decided by a file's extension alone.
enum class MediaKind : int { none = 0, sound = 1, video = 2, still = 3 };

// Last component of a path text; empty for an empty text and for one ending in '/'.
std::string file_name_of(std::string_view text);
// The part of a path text after its last '/' or '\\' (the whole text when it has neither), for
// naming a file in messages whichever system wrote the path.
std::string file_name_part(std::string_view text);

// The path relative to base when it lies strictly inside base (both resolved through existing
// symbolic links); empty otherwise, also for the base itself and on any error.
std::filesystem::path relative_inside(const std::filesystem::path& path,
                                      const std::filesystem::path& base);

// What a show file stores for a file: relative to base when inside it, else absolute.
std::string stored_path_text(const std::filesystem::path& path, const std::filesystem::path& base);

// True for a relative text that stays below the folder (a text that climbs out with ".." does
// not) and for an absolute one inside base; false when either is empty.
bool is_inside_folder(std::string_view text, const std::filesystem::path& base);

// A name usable as a file or folder name, made from a show's name.
std::string safe_file_name(std::string_view name);

// A path in the show's "media" folder that nothing occupies yet ('clip.mov', 'clip 2.mov', ...).
// Reserves nothing. Empty when the source has no file name or every numbered name is taken.
std::filesystem::path unique_media_path(const std::filesystem::path& show_folder,
                                        const std::filesystem::path& source);

MediaKind media_kind_of(std::string_view text);

// The whole of a regular file, byte for byte. False (and out untouched) when the file cannot be
// opened, is not a regular file, or a read fails.
bool read_file_text(const std::filesystem::path& path, std::string& out);

}  // namespace vh
