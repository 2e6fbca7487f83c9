// "flatten.json" as anything may have left it: read from a scratch settings folder. The choice
// is always one of the three, and a file that cannot be read leaves it as it was.
#include "fuzz/fuzz_target.h"
#include "media/flatten/flatten_renderers.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace vh_fuzz_flatten_settings {

const std::filesystem::path& settings_folder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path f =
            std::filesystem::temp_directory_path() / ("vh-fuzz-flatten-settings-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

VH_FUZZ_TARGET(flatten_settings)(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen((settings_folder() / "flatten.json").c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    uint8_t choice = 7;  // no choice at all: a failed read must leave it
    std::string warning;
    const bool read = vh::read_flatten_choice(settings_folder(), choice, warning);
    if (read && choice > vh::flatten_renderer_cpu) __builtin_trap();
    if (!read && (choice != 7 || warning.empty())) __builtin_trap();
    return 0;
}

}  // namespace vh_fuzz_flatten_settings
