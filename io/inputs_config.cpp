/*
 * Looks up and edits a list of source line-ups keyed by address, and applies one to a position.
 * Setting an all-zero line-up removes its entry, because a missing entry leaves positions
 * unchanged just the same. The edits work in place on the caller's vector, so a pointer from a
 * lookup must not be kept across an insertion or removal.
 */
#include "io/inputs_config.h"

#include <cmath>
#include <utility>

namespace vh {

bool PsnSource::has_alignment() const {
  // Written as "not equal" so that NaN counts as an alignment.
  return !(offset_x == 0) || !(offset_y == 0) || !(offset_z == 0) || !(turn == 0);
}

const PsnSource* find_psn_source(const std::vector<PsnSource>& sources, const std::string& address) {
  for (const PsnSource& s : sources)
    if (s.address == address) return &s;
  return nullptr;
}

PsnSource* find_psn_source(std::vector<PsnSource>& sources, const std::string& address) {
  // Casting const away is allowed here because the caller's list is not const.
  return const_cast<PsnSource*>(find_psn_source(std::as_const(sources), address));
}

bool set_psn_source(std::vector<PsnSource>& sources, const PsnSource& source) {
  if (source.address.empty()) return false;
  // A name alone does not keep an entry: without an alignment it is removed.
  if (!source.has_alignment()) {
    for (auto it = sources.begin(); it != sources.end(); ++it) {
      if (it->address == source.address) {
        sources.erase(it);
        return true;
      }
    }
    return false;
  }
  if (PsnSource* existing = find_psn_source(sources, source.address)) {
    // Compared bit for bit in effect: a NaN offset always counts as a change.
    const bool same = existing->name == source.name && existing->offset_x == source.offset_x &&
                      existing->offset_y == source.offset_y && existing->offset_z == source.offset_z &&
                      existing->turn == source.turn;
    *existing = source;
    // The comparison had to come before the assignment, which makes both sides equal.
    return !same;
  }
  sources.push_back(source);
  return true;
}

bool rename_psn_source(std::vector<PsnSource>& sources, const std::string& old_address,
                       const std::string& new_address, const std::string& new_name) {
  if (new_address.empty() || new_address == old_address) return false;
  // Keeps addresses unique; lookups return the first match, so a second entry with the same
  // address could not be reached.
  if (find_psn_source(sources, new_address)) return false;
  PsnSource* source = find_psn_source(sources, old_address);
  if (!source) return false;
  source->address = new_address;
  if (!new_name.empty()) source->name = new_name;
  return true;
}

PsnPosition apply_psn_alignment(PsnPosition p, const std::vector<PsnSource>& sources,
                                const std::string& address) {
  const PsnSource* s = find_psn_source(sources, address);
  if (!s) return p;
  // A positive turn takes +x towards +y. With turn 90 and offset_x 2, the point (1, 0, 0) turns to
  // (0, 1, 0) and ends at (2, 1, 0).
  const double a = s->turn * M_PI / 180.0;
  const double c = std::cos(a), sn = std::sin(a);
  return {p.x * c - p.y * sn + s->offset_x, p.x * sn + p.y * c + s->offset_y, p.z + s->offset_z};
}

std::string trim_blanks(const std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // The range is half open. For text of blanks alone `begin` reaches `end`, and the result is
  // empty.
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace vh
