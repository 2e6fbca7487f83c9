// The pattern block from an output's stored settings (kind, colour, grid, flags, size and rate
// as they come, unchecked) and its name: 48 bytes of settings, then the name's bytes.
#include "fuzz/fuzz_target.h"
#include "output/output_sink.h"
#include "output/test_patterns.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vh_fuzz_pattern_params {

namespace {

// Takes the next value off the front of the input, moving data and size past it. When fewer bytes
// are left than T needs, the rest of value stays zero, so short input still fills the settings:
// with 2 bytes left, an int32_t gets those two and two zero bytes.
template <typename T>
T take(const uint8_t*& data, size_t& size) {
    T value{};
    const size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

// Characters lie four to a word, lowest byte first: character 5 is bits 8 to 15 of words[1]. Those
// before count must be ASCII, and the rest of the 64 must be zero, so no stale text follows the
// line.
void check_line(const uint32_t words[16], int count) {
    if (count < 0 || count > vh::pattern_text_max) std::abort();
    for (int i = 0; i < 64; ++i) {
        const uint32_t byte = (words[i / 4] >> (8 * (i % 4))) & 0xFF;
        if (i < count ? byte >= 0x80 : byte != 0) std::abort();
    }
}

}  // namespace

VH_FUZZ_TARGET(pattern_params)(const uint8_t* data, size_t size) {
    vh::OutputStatus status;
    status.number = take<int32_t>(data, size);
    const auto width = take<uint32_t>(data, size);
    const auto height = take<uint32_t>(data, size);
    status.pattern = take<uint8_t>(data, size);
    const auto bits = take<uint8_t>(data, size);
    status.shows_show = bits & 1;
    status.blackout = bits & 2;
    status.identify = bits & 4;
    status.grid_divisions = take<int32_t>(data, size);
    for (float& c : status.solid) c = take<float>(data, size);
    vh::FrameRate rate;
    rate.num = take<int64_t>(data, size);
    rate.den = take<int64_t>(data, size);
    // Read and dropped: the fields above use 46 bytes, and these two bring the name to its start
    // at byte 48.
    take<uint16_t>(data, size);
    const std::string_view label(reinterpret_cast<const char*>(data), size);

    vh::PatternParams params;
    vh::pack_pattern_params(params, status, width, height, rate, bits & 8, 1.0, label, bits & 16);
    check_line(params.text1, params.text1_len);
    check_line(params.text2, params.text2_len);
    if (params.flags < 0 || params.flags > 3) std::abort();
    // While the show is on, the packed pattern must be 4. Otherwise the stored number passes
    // through as it is, even one like 200.
    if (status.shows_show && params.pattern != 4) std::abort();
    if (!status.shows_show && params.pattern != status.pattern) std::abort();
    // The floats are raw input bits, so NaN and infinities reach colour_byte too.
    for (float c : status.solid) {
        const int byte = vh::colour_byte(c);
        if (byte < 0 || byte > 255) std::abort();
    }
    return 0;
}

}  // namespace vh_fuzz_pattern_params
