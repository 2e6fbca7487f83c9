// A child program's output: lines must not depend on how the bytes arrive, and nothing but
// line ends may be lost.
#include "fuzz/fuzz_target.h"
#include "app/line_splitter.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vh_fuzz_line_splitter {

namespace {

// Drains the splitter after each feed and again after finish, which releases a last line that has
// no line end. A piece of 0 would never advance through non-empty input.
std::vector<std::string> split(std::string_view bytes, std::size_t max, std::size_t piece) {
    vh::LineSplitter s(max);
    std::vector<std::string> out;
    std::string line;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        s.feed(bytes.substr(at, piece));
        while (s.next(line)) out.push_back(line);
    }
    s.finish();
    while (s.next(line)) out.push_back(line);
    return out;
}

}  // namespace

VH_FUZZ_TARGET(line_splitter)(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Adding 1 keeps both sizes above zero: max is 1 to 64 and piece 1 to 16.
    const std::size_t max = 1 + data[0] % 64;
    const std::size_t piece = 1 + data[1] % 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    // A piece longer than the input hands it over in a single feed; empty input goes straight to
    // finish.
    const auto whole = split(bytes, max, bytes.size() + 1);
    if (split(bytes, max, piece) != whole) std::abort();

    std::size_t kept = 0;
    for (const auto& line : whole) {
        if (line.size() > max) std::abort();
        if (line.find_first_of("\r\n") != std::string::npos) std::abort();
        kept += line.size();
    }
    std::size_t content = 0;
    for (char c : bytes) content += (c != '\r' && c != '\n');
    // An overlong line must be broken up, not cut short: with max 2, "abcde" has to come out as
    // lines totalling 5 bytes.
    if (kept != content) std::abort();
    return 0;
}

}  // namespace vh_fuzz_line_splitter
