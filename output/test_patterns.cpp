/*
 * Turns an output's status into the parameter block from which a pattern is drawn.
 * pack_pattern_params is the entry for each frame: it copies the numbers, picks the pattern and
 * flags, has pattern_text compose up to two lines and stores those through pack_text_line. The
 * font table is packed by a call of its own. Nothing here keeps state between calls, so a caller
 * can compare two filled blocks with same_pattern_picture.
 */
#include "output/test_patterns.h"

#include "output/font8x8.h"
#include "output/output_sink.h"
#include "output/shaders/fullscreen_vert.h"
#include "output/shaders/pattern_frag.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vh {

namespace {

constexpr int32_t kGrid = 0, kId = 2, kSolid = 3, kBlack = 4;

// Byte 5 lands in word 1, shifted left by 8 bits. The OR can only add bits, so the words must be
// zero beforehand, which is why both callers clear them first.
void put_byte(uint32_t words[], int index, uint8_t byte) {
    words[index / 4] |= uint32_t{byte} << (8 * (index % 4));
}

}  // namespace

void pack_font_table(uint32_t words[256]) {
    std::memset(words, 0, 256 * sizeof(uint32_t));
    for (int c = 0; c < 128; ++c)
        for (int r = 0; r < 8; ++r) put_byte(words, c * 8 + r, font8x8[c][r]);
}

int pack_text_line(std::string_view text, uint32_t words[16]) {
    std::memset(words, 0, 16 * sizeof(uint32_t));
    // i counts bytes read and j characters written, so they drift apart: the bytes 41 C3 A9 42
    // give "A?B", three characters from four bytes.
    int j = 0;
    size_t i = 0;
    while (i < text.size() && j < pattern_text_max) {
        const auto byte = static_cast<uint8_t>(text[i++]);
        if (byte < 0x80) {
            put_byte(words, j++, byte);
            continue;
        }
        // One multi-byte character, one "?": the font has only 7-bit codes.
        put_byte(words, j++, '?');
        while (i < text.size() && (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return j;
}

int colour_byte(float x) {
    if (std::isnan(x)) return 0;  // a stored colour is never range-checked
    // 0.5 gives 127.5 and so 128. The clamp would pass a NaN through to the rounding, so the test
    // above has to come first.
    return static_cast<int>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f));
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

PatternText pattern_text(const OutputStatus& status, uint32_t width, uint32_t height, FrameRate rate,
                         std::string_view label) {
    const std::string rate_text = ascii_upper(frame_rate_text(rate));
    char size[96];
    std::snprintf(size, sizeof size, "%ux%u  %s", width, height, rate_text.c_str());
    const std::string number = std::to_string(status.number);

    PatternText text;
    // Identify wins over the chosen pattern. Output 3 with the label "Left" at 1920x1080 gives "3"
    // and "OUTPUT 3  LEFT  1920x1080  " plus the rate; as the label stands before the size, a long
    // one pushes the size and rate past the cut at 64 characters.
    if (status.identify || status.pattern == kId) {
        text.line1 = number;
        text.line2 = "OUTPUT " + number;
        if (!label.empty()) text.line2 += "  " + ascii_upper(label);
        text.line2 += "  ";
        text.line2 += size;
    } else if (status.pattern == kGrid) {
        text.line1 = "OUTPUT " + number + "  " + size;
    } else if (status.pattern == kSolid) {
        char solid[64];
        std::snprintf(solid, sizeof solid, "SOLID  R%d G%d B%d", colour_byte(status.solid[0]),
                      colour_byte(status.solid[1]), colour_byte(status.solid[2]));
        text.line1 = solid;
    }
    // Bars, black and unknown kinds (the shader draws black for those) carry no text.
    return text;
}

void pack_pattern_params(PatternParams& params, const OutputStatus& status, uint32_t width,
                         uint32_t height, FrameRate rate, bool blackout_all, double time,
                         std::string_view label, bool panic) {
    params.solid[0] = status.solid[0];
    params.solid[1] = status.solid[1];
    params.solid[2] = status.solid[2];
    params.solid[3] = 1.0f;
    params.resolution[0] = static_cast<float>(width);
    params.resolution[1] = static_cast<float>(height);
    params.time = static_cast<float>(time);
    params.pattern = status.shows_show ? kBlack : status.pattern;
    params.grid_div = status.grid_divisions;
    params.output_number = status.number;
    // An output that carries the show goes black by its own blackout or the common one; an output
    // showing a pattern ignores both and obeys only panic.
    const bool black = status.shows_show ? (status.blackout || blackout_all) : panic;
    params.flags = (status.identify ? pattern_flag_identify : 0) | (black ? pattern_flag_black : 0);
    const PatternText text = pattern_text(status, width, height, rate, label);
    params.text1_len = pack_text_line(text.line1, params.text1);
    params.text2_len = pack_text_line(text.line2, params.text2);
    params.pad0 = params.pad1 = params.pad2 = 0;
}

bool same_pattern_picture(const PatternParams& a, const PatternParams& b) {
    // Compares bytes, not values, so a NaN equals an identical NaN. The text arrays can be
    // compared whole because packing zeroes the words after the last character.
    auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return same(a.solid, b.solid) && same(a.resolution, b.resolution) && a.pattern == b.pattern &&
           a.grid_div == b.grid_div && a.flags == b.flags && a.text1_len == b.text1_len &&
           a.text2_len == b.text2_len && same(a.text1, b.text1) && same(a.text2, b.text2);
}

std::span<const uint32_t> fullscreen_vertex_spirv() { return fullscreen_vert_spv; }
std::span<const uint32_t> pattern_fragment_spirv() { return pattern_frag_spv; }

}  // namespace vh
