#pragma once
// The show document "show.json" (also "autosave.json" and the backups): reading never throws
// for bad content; it refuses a text only when it is not JSON or not a show file.

#include <string>
#include <vector>

#include "show/show.h"

namespace vh {

struct OpenShowResult {
    bool ok = false;
    Show show;                          // a default Show when not ok
    std::string error;                  // one sentence when not ok
    std::vector<std::string> warnings;  // one line per replaced value, in reading order
};

// The document text: indent 2, keys sorted, raw UTF-8, one line feed at the end.
std::string show_to_json_text(const Show& show);
OpenShowResult show_from_json_text(const std::string& text);

// Lowest format version (1 to 3) that carries these cues.
int show_format_version(const std::vector<Cue>& cues);

}  // namespace vh
