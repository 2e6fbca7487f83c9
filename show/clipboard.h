#pragma once
// Cues carried through the system clipboard as text ("vanehost-cues").

#include <string>
#include <vector>

#include "show/cue.h"

namespace vh {

// Indent 2, keys sorted, raw UTF-8, no line feed at the end; "show" only when not empty.
std::string cues_to_clipboard_text(const std::vector<Cue>& cues, const std::string& show_id);

// The cues of a clipboard text, or an empty list when the text is not one. Warnings about
// single values are dropped. `show_id` (when given) receives the source show's id.
std::vector<Cue> cues_from_clipboard_text(const std::string& text, std::string* show_id = nullptr);

}  // namespace vh
