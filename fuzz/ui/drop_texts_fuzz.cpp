// Dropped paths and window names: the texts made from them never hold a separator where a name
// is promised, and panel names never keep an id part or trailing spaces.
#include "fuzz/fuzz_target.h"
#include "ui/main_window.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vh_fuzz_drop_texts {

VH_FUZZ_TARGET(drop_texts)(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::string panel = vh::panel_name_of_window(text);
    if (panel.find('/') != std::string::npos) std::abort();
    if (panel.size() > 1 && panel.find("##") != std::string::npos) std::abort();
    if (!panel.empty() && panel.back() == ' ') std::abort();
    if (panel.size() > text.size()) std::abort();

    const std::string name = vh::file_name_part(text);
    if (name.find_first_of("/\\") != std::string::npos) std::abort();

    // The text split at newlines is a drop of several files.
    std::vector<std::string> paths;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            paths.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    const std::string line = vh::describe_drop(paths, static_cast<double>(size) - 100.5, 1e300);
    if (line.empty() || line.back() != '.') std::abort();
    const std::string warning = vh::unclaimed_drop_message(paths.size(), panel);
    if (warning.rfind("Nothing took ", 0) != 0) std::abort();
    return 0;
}

}  // namespace vh_fuzz_drop_texts
