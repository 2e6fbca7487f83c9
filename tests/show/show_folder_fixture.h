#pragma once
// What the show-folder tests share: a scratch folder, listings, and shows of any size.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/safe_write.h"
#include "show/show.h"

namespace vh::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "vh-folders-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_plain(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// The names in a folder, sorted; empty when it does not exist.
inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const std::string& n : names_in(folder))
    if (is_safe_write_temporary(n)) out.push_back(n);
  return out;
}

// Runs `body` in a child process and gives back its exit code (-1 when it did not exit).
inline int in_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string test_id(unsigned n) {
  char text[17];
  std::snprintf(text, sizeof text, "%016x", n);
  return text;
}

// A show of `cues` cues, each with two videos of ten keys, two routed sounds with level keys
// and a fade: about 3 KB of show file per cue.
inline Show sample_show(int cues, const std::string& name) {
  unsigned next = 1;
  Show show;
  show.id = test_id(next++);
  show.name = name;
  CueList& list = show.ensure_main_list();
  list.id = test_id(next++);
  for (int i = 0; i < cues; ++i) {
    Cue cue;
    cue.id = test_id(next++);
    cue.number = std::to_string(i + 1);
    cue.name = name + " cue " + std::to_string(i + 1);
    cue.notes = "Notes for cue " + std::to_string(i + 1);
    cue.duration = 10 + i % 7;
    for (int v = 0; v < 2; ++v) {
      Video video;
      video.id = test_id(next++);
      video.file = "media/clip " + std::to_string(i) + "-" + std::to_string(v) + ".mov";
      video.fade_in = 1;
      for (int k = 0; k < 10; ++k) {
        VideoKey key;
        key.t = k * 0.5;
        key.mask = value_opacity | value_scale;
        key.values.opacity = 0.1 * k;
        key.values.scale = 1 + 0.01 * k;
        video.keys.push_back(key);
      }
      cue.videos.push_back(video);
    }
    for (int s = 0; s < 2; ++s) {
      Sound sound;
      sound.id = test_id(next++);
      sound.file = "media/sound " + std::to_string(i) + "-" + std::to_string(s) + ".wav";
      sound.level_db = -6;
      sound.routes = {{0, 0, 0}, {1, 1, -3}};
      for (int k = 0; k < 4; ++k) sound.keys.push_back({k * 1.0, curve_linear, -3.0 * k});
      cue.sounds.push_back(sound);
    }
    FadeAction fade;
    fade.id = test_id(next++);
    fade.at = 5;
    cue.fades.push_back(fade);
    list.cues.push_back(cue);
  }
  return show;
}

}  // namespace vh::testing
