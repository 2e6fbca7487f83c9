// Reads any text as cue clipboard text; cues that were read must carry through the clipboard
// text again unchanged after the first reading.
#include "fuzz/fuzz_target.h"
#include <cstdio>
#include <cstdlib>
#include <string>

#include "show/clipboard.h"

namespace vh_fuzz_clipboard {

VH_FUZZ_TARGET(clipboard)(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string show;
    std::vector<vh::Cue> cues = vh::cues_from_clipboard_text(text, &show);
    if (cues.empty()) return 0;
    const std::string once = vh::cues_to_clipboard_text(cues, show);
    std::string show_again;
    std::vector<vh::Cue> again = vh::cues_from_clipboard_text(once, &show_again);
    const std::string twice = vh::cues_to_clipboard_text(again, show_again);
    if (again.size() != cues.size() || twice != once) {
        std::fprintf(stderr, "--- once\n%s\n--- twice\n%s\n", once.c_str(), twice.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace vh_fuzz_clipboard
