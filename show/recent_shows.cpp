/*
 * Keeps the recent shows list as a small JSON file. Adding a show reads the stored list, puts the
 * new folder first and writes the whole file again, so folders that reading filtered out are gone
 * from the file after the next successful add. Parsing is kept apart from the disk checks, and
 * text that does not parse gives an empty list.
 */
#include "show/recent_shows.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/folders.h"
#include "app/paths.h"
#include "app/safe_write.h"
#include "show/show_folder.h"

namespace vh {

namespace fs = std::filesystem;

namespace {

constexpr const char* file_name = "recent-shows.json";

}  // namespace

std::vector<fs::path> recent_shows_from_text(std::string_view text) {
    std::vector<fs::path> out;
    // Exceptions are off: broken text gives a discarded value, caught on the next line.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return out;
    const auto shows = doc.find("shows");
    if (shows == doc.end() || !shows->is_array()) return out;
    for (const nlohmann::json& entry : *shows) {
        if (!entry.is_string()) continue;
        const std::string& s = entry.get_ref<const std::string&>();
        fs::path folder = path_from_utf8(s);
        // Only absolute folders are ever written; anything else would be read against
        // whatever the current folder happens to be.
        if (!folder.is_absolute()) continue;
        out.push_back(std::move(folder));
    }
    return out;
}

std::vector<fs::path> read_recent_shows(const fs::path& settings_folder) {
    std::vector<fs::path> out;
    if (settings_folder.empty()) return out;
    std::string text;
    if (!read_file_text(settings_folder / file_name, text)) return out;
    for (fs::path& folder : recent_shows_from_text(text))
        if (show_file_exists(folder)) out.push_back(std::move(folder));
    return out;
}

void add_recent_show(const fs::path& settings_folder, const fs::path& show_folder) {
    if (settings_folder.empty() || show_folder.empty()) return;
    std::error_code ec;
    fs::path folder = fs::absolute(show_folder, ec);
    if (ec) return;
    folder = folder.lexically_normal();
    // After a trailing separator the path has no file name: "/shows/a/" becomes "/shows/a", so
    // both spellings match in the erase below. A bare root has no relative path and stays.
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();

    std::vector<fs::path> list = read_recent_shows(settings_folder);
    list.erase(std::remove(list.begin(), list.end(), folder), list.end());
    list.insert(list.begin(), folder);
    // A new folder ahead of ten old ones makes eleven; the oldest goes.
    if (list.size() > most_recent_shows) list.resize(most_recent_shows);

    nlohmann::json shows = nlohmann::json::array();
    for (const fs::path& p : list) shows.push_back(path_to_utf8(p));
    const nlohmann::json doc = {{"shows", std::move(shows)}};
    // Bytes that are not valid UTF-8 are replaced, where the default handler would throw.
    std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    write_file_safely(settings_folder / file_name, text);  // a failure keeps the old list
}

}  // namespace vh
