// Test patterns: the grid, bars, identification screen, solid colour and black that an output
// shows instead of the show, and the black base under the show's layers. One fragment shader
// draws them all from PatternParams; the CPU side fills that block once per drawn frame.
#pragma once

#include "app/frame_rate.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vh {

struct OutputStatus;

// Bits of PatternParams::flags.
inline constexpr int32_t pattern_flag_black = 1;
inline constexpr int32_t pattern_flag_identify = 2;

inline constexpr int pattern_text_max = 64;  // characters in one text line

// The shader's std140 block "Params" (set 0, binding 0), byte for byte.
struct PatternParams {
    float solid[4] = {0, 0, 0, 1};  // red, green, blue 0..1 and 1
    float resolution[2] = {0, 0};    // target pixels
    float time = 0;                  // engine seconds (the shader does not read it)
    int32_t pattern = 0;             // 0 grid, 1 bars, 2 ID, 3 solid, 4 black (under the show)
    int32_t grid_div = 0;            // grid squares across
    int32_t output_number = 0;       // (the shader does not read it)
    int32_t flags = 0;               // pattern_flag_*
    int32_t text1_len = 0;
    int32_t text2_len = 0;
    int32_t pad0 = 0, pad1 = 0, pad2 = 0;
    uint32_t font[256] = {};  // 128 glyphs of 8 row bytes, four bytes a word, low byte first
    uint32_t text1[16] = {};  // 64 character bytes, packed like the font
    uint32_t text2[16] = {};
};
static_assert(offsetof(PatternParams, solid) == 0);
static_assert(offsetof(PatternParams, resolution) == 16);
static_assert(offsetof(PatternParams, time) == 24);
static_assert(offsetof(PatternParams, pattern) == 28);
static_assert(offsetof(PatternParams, grid_div) == 32);
static_assert(offsetof(PatternParams, output_number) == 36);
static_assert(offsetof(PatternParams, flags) == 40);
static_assert(offsetof(PatternParams, text1_len) == 44);
static_assert(offsetof(PatternParams, text2_len) == 48);
static_assert(offsetof(PatternParams, pad0) == 52);
static_assert(offsetof(PatternParams, font) == 64);
static_assert(offsetof(PatternParams, text1) == 1088);
static_assert(offsetof(PatternParams, text2) == 1152);
static_assert(sizeof(PatternParams) == 1216, "the shader's block is 1216 bytes");

// Zeroes the 256 words and packs the font into them: byte c*8+r is row r of code c.
void pack_font_table(uint32_t words[256]);

// The two text lines of a pattern (UTF-8; packing cuts them to 64 characters).
struct PatternText {
    std::string line1;
    std::string line2;
};

// The lines an output's pattern shows at the given drawn size, rate and label (the target's
// name). Kinds without text, and kinds above 4, give two empty lines.
PatternText pattern_text(const OutputStatus& status, uint32_t width, uint32_t height, FrameRate rate,
                         std::string_view label);

// Fills every member of the block but the font, once per drawn frame. Width and height are
// the target's drawn size; rate, blackout_all, time and panic come from the frame.
void pack_pattern_params(PatternParams& params, const OutputStatus& status, uint32_t width,
                         uint32_t height, FrameRate rate, bool blackout_all, double time,
                         std::string_view label, bool panic);

// Whether two blocks draw the same picture: every member the shader reads is equal. The time
// and the output number are not read, so a block that differs only in those draws the same
// picture; the font is the same table in every block and is not compared.
bool same_pattern_picture(const PatternParams& a, const PatternParams& b);

// Packs at most 64 characters of 7-bit codes into 16 words (zeroed first); any byte from 0x80
// on becomes one "?" together with the continuation bytes after it. Returns the characters.
int pack_text_line(std::string_view text, uint32_t words[16]);

// round(clamp(x, 0, 1) * 255), halves away from zero; a value that is not a number gives 0.
int colour_byte(float x);

// Upper-cases the bytes below 0x80 and leaves every other byte as it is.
std::string ascii_upper(std::string_view text);

// SPIR-V of the full-screen triangle (shared by the pattern and layer pipelines) and of the
// pattern fragment stage; entry point "main".
std::span<const uint32_t> fullscreen_vertex_spirv();
std::span<const uint32_t> pattern_fragment_spirv();

}  // namespace vh
