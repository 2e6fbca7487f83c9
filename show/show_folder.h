#pragma once
// A show folder on disk: "show.json", the "autosave.json" written while the operator works, and
// the "backups" folder of earlier versions ("show-YYYYMMDD-HHMMSS.json", "-2", "-3" ... when a
// name is taken). Opening, saving with a backup, autosaving. Nothing here logs: results say
// what happened, and the show controller tells the operator.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/safe_write.h"
#include "show/show_file.h"

namespace vh {

// Most backups kept after a save.
inline constexpr int most_backups = 20;

// The whole file, byte for byte; false with "Could not open <path>." when it cannot be read.
bool read_show_text(const std::filesystem::path& path, std::string& text, std::string& error);

OpenShowResult load_show_file(const std::filesystem::path& path);
OpenShowResult load_show_folder(const std::filesystem::path& folder);  // folder/"show.json"
OpenShowResult load_autosave(const std::filesystem::path& folder);     // folder/"autosave.json"
OpenShowResult load_show_path(const std::filesystem::path& path);      // a backup

// True when folder/"show.json" is a regular file.
bool show_file_exists(const std::filesystem::path& folder);

// The show folder that a picked path names: a folder holding "show.json", or the folder of a
// picked "show.json" (exact letter case); else an empty path.
std::filesystem::path show_folder_of(const std::filesystem::path& chosen);

// True when the autosave should be offered instead of "show.json": there is an autosave and
// either no "show.json" or one last written before it.
bool autosave_is_newer(const std::filesystem::path& folder);

// The backups this program made in folder/"backups", newest first. The order comes from the
// names (stamp, then number read as a number), which saving keeps rising even when the clock
// goes back.
std::vector<std::filesystem::path> list_backups(const std::filesystem::path& folder);

// The newest backup that reads as a show (moved into `result` when given), or an empty path.
// Our own backups are tried newest first, then any other "show-*.json" there.
std::filesystem::path load_newest_backup(const std::filesystem::path& folder, OpenShowResult* result = nullptr);

// "09:30 on 2025-03-14" for a stamped backup (seconds and number not shown); else the file name.
std::string backup_label(const std::filesystem::path& backup);

// Saves the show as folder/"show.json". An existing "show.json" is first copied into
// "backups" under a name stamped with `stamp` ("YYYYMMDD-HHMMSS"; the local time when empty)
// and backups beyond the newest 20 are deleted; files there that this program did not name
// are left alone. A backup that cannot be made does not stop the save but is reported in
// `warning`. After a successful write the autosave is removed. Two copies of the program
// saving one folder take turns (a lock on the folder while saving).
WriteResult save_show_file(const std::filesystem::path& folder, const std::string& stamp, const Show& show);

// How long save_show_file waits for the other copy's save before it gives up (3 s). For tests:
// a loaded machine's disk can hold one save longer than that. Returns the wait it replaces.
std::chrono::milliseconds set_save_lock_wait(std::chrono::milliseconds wait);

// Writes folder/"autosave.json"; "show.json" and the backups are not touched.
WriteResult write_autosave(const std::filesystem::path& folder, const Show& show);

// Deletes folder/"autosave.json"; a missing file or an error is ignored.
void remove_autosave(const std::filesystem::path& folder);

}  // namespace vh
