// Linked into every benchmark of the sanitizer build: such a build only keeps the benchmarks
// linking, and its figures would mislead.
#include <cstdio>

namespace {
struct SanitizedNote {
    SanitizedNote() {
        std::fputs("note: this benchmark is built with the sanitizers (the test build keeps every benchmark linking);\n"
                   "      its figures mean nothing here: run the one in build/release.\n",
                   stderr);
    }
} const sanitized_note;
}  // namespace
