/*
 * Walks a folder tree into a sorted, capped list of media entries, and holds the rules behind the
 * table that shows them: matching, size text, clicks and drags. Nothing here keeps state: the
 * selection, the anchor and the rows on screen come from the caller. The walk can therefore run on
 * a worker thread, with the stop flag as its one link to the thread that started it.
 */
#include "media/library/library_listing.h"

#include "app/folders.h"
#include "app/paths.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace vh {

namespace fs = std::filesystem;

bool library_entry_before(const LibraryEntry& a, const LibraryEntry& b) {
    if (a.folder != b.folder) return a.folder < b.folder;
    return a.name < b.name;
}

std::vector<LibraryEntry> list_library_folder(const std::string& folder, const std::atomic<bool>* stop) {
    std::vector<LibraryEntry> out;
    const fs::path source = path_from_utf8(folder);
    std::error_code ec;
    fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        // A failed step ends the walk but keeps the entries found so far, which are still sorted
        // below.
        if (ec) break;
        if (stop && *stop) break;
        const fs::directory_entry& item = *it;
        const std::string name = path_to_utf8(item.path().filename());
        std::error_code kind_ec;
        const bool is_folder = item.is_directory(kind_ec);
        if (!name.empty() && name[0] == '.') {
            if (is_folder) it.disable_recursion_pending();
            continue;
        }
        // Items directly in the source have depth 0. A folder at depth 2 gives 3 > 3, false, and
        // is entered; one at depth 3 gives 4 > 3 and is not.
        if (is_folder) {
            // Its files lie one level deeper than the folder itself.
            if (name == "playback" || it.depth() + 1 > library_max_depth) it.disable_recursion_pending();
            continue;
        }
        const std::string text = path_to_utf8(item.path());
        const MediaKind kind = media_kind_of(text);
        if (kind == MediaKind::none) continue;
        LibraryEntry entry;
        entry.path = text;
        entry.name = name;
        entry.folder = path_to_utf8(item.path().parent_path().lexically_relative(source));
        // A file directly in the source has "." as its relative folder; the empty text sorts it
        // before the subfolders.
        if (entry.folder == ".") entry.folder.clear();
        entry.kind = static_cast<std::int32_t>(kind);
        std::error_code size_ec;
        const std::uintmax_t size = item.file_size(size_ec);
        entry.size = size_ec ? 0 : size;
        out.push_back(std::move(entry));
        // The cap applies before the sort, so which entries a larger folder keeps depends on the
        // order of the walk.
        if (out.size() >= library_max_entries) break;
    }
    std::sort(out.begin(), out.end(), library_entry_before);
    return out;
}

bool contains_ignoring_case(std::string_view text, std::string_view filter) {
    if (filter.empty()) return true;
    // ASCII letters only, compared in place: the table filters every entry each frame.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), filter.begin(), filter.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// The unit is chosen before rounding: 1,048,575 bytes is under 1 MB and reads "1024 KB".
std::string binary_size_text(std::uint64_t bytes) {
    char text[32];
    const double b = static_cast<double>(bytes);
    if (bytes >= (std::uint64_t{1} << 30))
        std::snprintf(text, sizeof text, "%.1f GB", b / 1073741824.0);
    else if (bytes >= (std::uint64_t{1} << 20))
        std::snprintf(text, sizeof text, "%.0f MB", b / 1048576.0);
    else
        std::snprintf(text, sizeof text, "%.0f KB", b / 1024.0);
    return text;
}

void library_click(const std::vector<std::string>& shown, std::set<std::string>& selection, std::string& anchor,
                   const std::string& path, bool ctrl, bool shift) {
    if (ctrl) {
        if (!selection.erase(path)) selection.insert(path);
        anchor = path;
        return;
    }
    // The anchor stays put, so a further shift-click measures from the same row: anchor on row 5,
    // then row 2, selects rows 2 to 5. An anchor no longer shown leaves the clicked row alone.
    if (shift && !anchor.empty()) {
        const auto from = std::find(shown.begin(), shown.end(), anchor);
        const auto to = std::find(shown.begin(), shown.end(), path);
        selection.clear();
        if (from == shown.end() || to == shown.end()) {
            selection.insert(path);
            return;
        }
        const auto [first, last] = std::minmax(from, to);
        selection.insert(first, last + 1);
        return;
    }
    selection = {path};
    anchor = path;
}

std::vector<std::string> library_dragged(const std::vector<std::string>& shown, const std::set<std::string>& selection,
                                         const std::string& path) {
    if (!selection.count(path)) return {path};
    std::vector<std::string> out;
    // Going through the rows, not the set, gives table order and drops selected files the filter
    // hides.
    for (const std::string& p : shown)
        if (selection.count(p)) out.push_back(p);
    return out;
}

}  // namespace vh
