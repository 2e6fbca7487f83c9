// Path texts and names from show files and from the operator: file names made from them must
// be usable, and a relative text counted as inside the show folder must stay inside it.
#include "fuzz/fuzz_target.h"
#include "app/paths.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vh_fuzz_path_texts {

VH_FUZZ_TARGET(path_texts)(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string name = vh::safe_file_name(text);
    if (name.empty() || name == "." || name == "..") std::abort();
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos)
            std::abort();
    }
    if (name.back() == '.' || name.back() == ' ' || name.front() == ' ') std::abort();

    (void)vh::media_kind_of(text);
    const std::string file = vh::file_name_of(text);
    if (file.find('/') != std::string::npos) std::abort();

    if (!text.empty() && text.front() != '/' && text.find('\0') == std::string_view::npos) {
        const std::filesystem::path base = "/show";
        if (vh::is_inside_folder(text, base)) {
            const std::string joined = (base / std::string(text)).lexically_normal().string();
            if (joined.rfind("/show/", 0) != 0 || joined.size() <= 6) std::abort();
        }
    }
    return 0;
}

}  // namespace vh_fuzz_path_texts
