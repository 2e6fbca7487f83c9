// Reads any text as a show file; a show that was read must write back to a text that reads
// into a show which writes the same text again (reading normalises once, then nothing moves).
#include "fuzz/fuzz_target.h"
#include <cstdio>
#include <cstdlib>
#include <string>

#include "show/show_file.h"

namespace vh_fuzz_show_file {

VH_FUZZ_TARGET(show_file)(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    vh::OpenShowResult first = vh::show_from_json_text(text);
    if (!first.ok) return 0;
    const std::string once = vh::show_to_json_text(first.show);
    vh::OpenShowResult second = vh::show_from_json_text(once);
    if (!second.ok) {
        std::fprintf(stderr, "written show does not read: %s\n", second.error.c_str());
        std::abort();
    }
    const std::string twice = vh::show_to_json_text(second.show);
    if (twice != once) {
        std::fprintf(stderr, "--- once\n%s\n--- twice\n%s\n", once.c_str(), twice.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace vh_fuzz_show_file
