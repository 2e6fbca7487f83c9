/*
 * Rewrites the path texts of a show's screens, sounds and videos in place, passing each through
 * one helper that settles whether the text stays or is stored anew against the new folder.
 */
#include "show/rebase_paths.h"

#include <system_error>

#include "app/folders.h"
#include "app/paths.h"

namespace fs = std::filesystem;

namespace vh {

namespace {

void rebase(std::string& text, const fs::path& old_folder, const fs::path& new_folder) {
  if (text.empty()) return;
  fs::path p = path_from_utf8(text);
  if (p.is_relative()) {
    std::error_code ec;
    // With the error code, a failed look-up counts as not found, so the path is rebased instead of
    // throwing.
    if (old_folder.empty() || fs::exists(new_folder / p, ec)) return;
    p = old_folder / p;
  }
  text = stored_path_text(p, new_folder);
}

}  // namespace

void rebase_show_paths(Show& show, const fs::path& old_folder, const fs::path& new_folder) {
  for (Screen& screen : show.stage.screens) rebase(screen.mesh_path, old_folder, new_folder);
  for (CueList& list : show.cue_lists)
    for (Cue& cue : list.cues) {
      for (Sound& s : cue.sounds) rebase(s.file, old_folder, new_folder);
      for (Video& v : cue.videos) {
        rebase(v.file, old_folder, new_folder);
        rebase(v.source, old_folder, new_folder);
      }
    }
}

}  // namespace vh
