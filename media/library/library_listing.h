// The media library's listing of a folder, its order and filter, and the table's selection
// gestures; the interface of it is the library view.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

// One media file found in a library folder.
struct LibraryEntry {
    std::string path;    // full path text, '/' separators
    std::string name;    // the file name with its extension
    std::string folder;  // relative to the listed folder; empty for its own files
    std::int32_t kind = 0;  // MediaKind: 1 sound, 2 video, 3 still
    std::uint64_t size = 0;
};

inline constexpr std::size_t library_max_entries = 5000;
inline constexpr int library_max_depth = 3;

// By folder, then by name, each byte by byte.
bool library_entry_before(const LibraryEntry& a, const LibraryEntry& b);

// The media files of a folder and of its folders down to three levels below it, at most 5,000,
// in entry order. Hidden items and folders named "playback" are passed over; what cannot be
// opened lists as nothing. stop, when it turns true, ends the walk early.
std::vector<LibraryEntry> list_library_folder(const std::string& folder, const std::atomic<bool>* stop = nullptr);

// True for an empty filter; else whether it occurs in the text, ASCII letters in any case.
bool contains_ignoring_case(std::string_view text, std::string_view filter);

// A size in units of 1024: "1.0 GB", "977 KB", "1 MB".
std::string binary_size_text(std::uint64_t bytes);

// A click on the row of `path` among the rows shown (their paths, in table order).
void library_click(const std::vector<std::string>& shown, std::set<std::string>& selection, std::string& anchor,
                   const std::string& path, bool ctrl, bool shift);

// What a drag from the row of `path` carries: the selected rows shown, in table order, when the
// row is selected; else the row alone.
std::vector<std::string> library_dragged(const std::vector<std::string>& shown, const std::set<std::string>& selection,
                                         const std::string& path);

}  // namespace vh
