/*
 * Resolves a follow key to the size, patch and label of the canvas or Tavik it names.
 * describe_follow strips the prefix, looks up the id, copies the values and only then brings them
 * into range, so the label shows the values as the project holds them. follow_choices runs the
 * same path for each object to get its label.
 */
#include "devices/project/follow.h"

#include <algorithm>

#include "app/texts.h"

namespace vh::lu {

namespace {

constexpr std::size_t kLabelBytes = 255;  // labels were made in a 256-byte buffer
constexpr const char* kTimes = "\u00D7";

// The label becomes a pixel output's saved name, so it is cut at a whole character.
std::string label_text(const std::string& name, const char* what, std::int32_t w, std::int32_t h,
                       std::int32_t universe, std::int32_t address) {
  std::string s = name + what + " (" + std::to_string(w) + " " + kTimes + " " + std::to_string(h) + " from " +
                  std::to_string(universe) + "/" + std::to_string(address) + ")";
  // The multiplication sign and many names take several bytes per character, so a plain cut at 255
  // could leave half a character.
  s.resize(vh::utf8_prefix(s, kLabelBytes));
  return s;
}

// Writes rest only on a match: "tavik:7" with prefix "tavik:" leaves "7". A string shorter than
// the prefix compares as different, so substr is not reached.
bool starts_with(const std::string& s, const char* prefix, std::string& rest) {
  const std::string p = prefix;
  if (s.compare(0, p.size(), p) != 0) return false;
  rest = s.substr(p.size());
  return true;
}

}  // namespace

FollowInfo describe_follow(const Project& project, const std::string& key) {
  FollowInfo info;
  std::string id;
  if (starts_with(key, "canvas:", id)) {
    const Canvas* c = project.find_canvas(id);
    if (!c) {
      // Returns with ok still false and the size at 0; the note is all the caller gets.
      info.note = "The Lucimesh canvas it followed is no longer in the show; it keeps its last size and patch.";
      return info;
    }
    const Passthrough& pt = c->passthrough;
    info.ok = true;
    info.width = pt.matrix_w;
    info.height = pt.matrix_h;
    info.universe = pt.start_universe;
    info.address = pt.start_address;
    info.label = label_text(c->name, "'s pixels", info.width, info.height, info.universe, info.address);
    // Only a warning: ok stays true and the size and patch remain usable.
    if (!pt.enabled)
      info.note = "Pixels are off on canvas \"" + c->name +
                  "\", so its Taviks do not read these cells. Turn them on in the Lucimesh panel.";
  } else if (starts_with(key, "tavik:", id)) {
    const Tavik* t = project.find_tavik(id);
    if (!t) {
      info.note = "The Tavik it followed is no longer in the show; it keeps its last size and patch.";
      return info;
    }
    const LayoutMatrix m = t->layout.matrix();
    info.ok = true;
    info.width = m.width;
    info.height = m.height;
    info.universe = t->pt_universe;
    info.address = t->pt_address;
    info.label = label_text(t->name, "'s own pixels", info.width, info.height, info.universe, info.address);
    if (m.serpentine && t->pt_target == target_strand)
      info.note = "This Tavik is serpentine and sends its pixels straight to the strand, so every other row is "
                  "shown backwards.";
  } else {
    // A key with neither prefix, such as an empty one, gives ok false without a note.
    return info;
  }

  // This note replaces a warning set above. A size of 600 by 0 is reported as it is and then
  // becomes 512 by 1.
  if (info.width <= 0 || info.height <= 0 || info.width > 512 || info.height > 512) {
    info.note = "Its size (" + std::to_string(info.width) + " " + kTimes + " " + std::to_string(info.height) +
                ") is outside 1 to 512 cells each way, so the canvas is limited to that.";
    info.width = std::clamp(info.width, 1, 512);
    info.height = std::clamp(info.height, 1, 512);
  }
  info.universe = std::clamp(info.universe, 1, 63999);
  info.address = std::clamp(info.address, 1, 510);  // the last address where one RGB pixel fits
  return info;
}

std::vector<FollowChoice> follow_choices(const Project& project) {
  std::vector<FollowChoice> choices;
  choices.reserve(project.canvases.size() + project.taviks.size());
  for (const Canvas& c : project.canvases) {
    std::string key = "canvas:" + c.id;
    std::string label = describe_follow(project, key).label;
    // The label has to be made before this line, since the key is moved away here.
    choices.push_back({std::move(key), std::move(label)});
  }
  for (const Tavik& t : project.taviks) {
    std::string key = "tavik:" + t.id;
    std::string label = describe_follow(project, key).label;
    choices.push_back({std::move(key), std::move(label)});
  }
  return choices;
}

}  // namespace vh::lu
