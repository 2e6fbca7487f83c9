#pragma once
// What a pixel output can follow: a canvas's shared pixel matrix ("canvas:" + id) or one device's
// own pixels ("tavik:" + id), with the size and DMX patch it then takes.
#include <cstdint>
#include <string>
#include <vector>

#include "devices/project/project.h"

namespace vh::lu {

struct FollowInfo {
  bool ok = false;  // the key names an object of the project
  std::int32_t width = 0, height = 0;  // cells across and down, 1..512 when ok
  std::int32_t universe = 1, address = 1;  // where the RGB pixels start
  std::string label;  // what the output follows, at most 255 bytes of whole characters
  std::string note;   // a warning about it, or why it is not usable
  bool operator==(const FollowInfo&) const = default;
};

struct FollowChoice {
  std::string key;
  std::string label;
  bool operator==(const FollowChoice&) const = default;
};

FollowInfo describe_follow(const Project& project, const std::string& key);
// Every canvas, then every device, in project order; those with a note are listed too.
std::vector<FollowChoice> follow_choices(const Project& project);

}  // namespace vh::lu
