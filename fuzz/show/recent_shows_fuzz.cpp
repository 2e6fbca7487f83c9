// The recent-shows list as read from its file, and backup labels of any file name.
#include "fuzz/fuzz_target.h"
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "show/recent_shows.h"
#include "show/show_folder.h"

namespace vh_fuzz_recent_shows {

VH_FUZZ_TARGET(recent_shows)(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::filesystem::path& folder : vh::recent_shows_from_text(text))
    if (!folder.is_absolute()) std::abort();
  // A file name: up to the first '/' or NUL.
  const std::string name(text.substr(0, text.find_first_of(std::string_view("/\0", 2))));
  const std::string label = vh::backup_label(std::filesystem::path("/shows/backups") / name);
  if (label.size() > name.size() + 16) std::abort();
  return 0;
}

}  // namespace vh_fuzz_recent_shows
