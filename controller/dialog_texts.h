// Headings of the controller's popups that depend on how many things they name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vh {

// The running-cue delete question: the labels joined by ", ", then " is running" for one label,
// else " are running".
std::string running_cues_heading(const std::vector<std::string>& labels);
// "Renumber 1 cue", "Renumber 3 cues".
std::string renumber_heading(std::size_t count);

}  // namespace vh
