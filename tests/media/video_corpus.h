#pragma once
// Test movies made at test time with Debian's ffmpeg, in a temporary folder.
#include "mov_builder.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vh::test {

inline bool have_ffmpeg() {
    static const bool found = std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0 &&
                              std::system("ffprobe -hide_banner -version >/dev/null 2>&1") == 0;
    return found;
}

// Runs ffmpeg quietly with the given arguments (after -y); true when it succeeded.
inline bool ffmpeg(const std::string& args) {
    return std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y " + args).c_str()) == 0;
}

// The first line of a command's output.
inline std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

} // namespace vh::test
