// The CPU side of the test patterns: font and text packing, the texts, and the block's flags.
#include "output/test_patterns.h"

#include "output/font8x8.h"
#include "output/output_sink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace vh {
namespace {

// The characters of a packed line, read back by the shader's rule.
std::string unpack(const uint32_t words[16], int count) {
    // Characters sit four to a word with the lowest byte first: in "ABCDE" the "E" is i = 4, so it
    // is read from words[1] with no shift. The count must not exceed 64, the bytes that 16 words
    // hold.
    std::string out;
    for (int i = 0; i < count; ++i) out += static_cast<char>((words[i / 4] >> (8 * (i % 4))) & 0xFF);
    return out;
}

// The table is 128 glyphs of 8 rows, one byte a row, so 1024 bytes fill the 256 words exactly. The
// 0xAB fill beforehand makes a word that the packing leaves alone stand out in the comparisons
// below.
TEST(PatternFont, PacksEveryGlyphRowAsOneByte) {
    uint32_t words[256];
    std::memset(words, 0xAB, sizeof words);
    pack_font_table(words);
    for (int c = 0; c < 128; ++c)
        for (int r = 0; r < 8; ++r) {
            // Row 2 of "A" (code 65) is byte 65 * 8 + 2 = 522, which is word 130, shifted right by
            // 16.
            const int k = c * 8 + r;
            ASSERT_EQ((words[k / 4] >> (8 * (k % 4))) & 0xFF, font8x8[c][r]) << c << "," << r;
        }
    // On this little-endian machine the words are the table's bytes as they stand.
    EXPECT_EQ(std::memcmp(words, font8x8, sizeof words), 0);

    for (int c = 0; c < 128; ++c) {
        int ink = 0;
        // This counts rows that have any ink, not pixels, so a blank glyph gives 0 and the most a
        // glyph can reach is 8.
        for (int r = 0; r < 8; ++r) ink += font8x8[c][r] != 0;
        if (c < 33 || c == 127)
            EXPECT_EQ(ink, 0) << "code " << c << " is blank";
        else
            EXPECT_GT(ink, 0) << "code " << c << " has a shape";
    }
    // The leftmost pixel is bit 0: "1" has no ink in its leftmost column.
    int left_column = 0;
    // Bit 0 of all eight rows is joined with OR, so one inked pixel anywhere in the column is
    // enough to fail the check. A font table with its bits mirrored would be caught here and by
    // the two "L" checks.
    for (int r = 0; r < 8; ++r) left_column |= font8x8[int{'1'}][r] & 1;
    EXPECT_EQ(left_column, 0);
    EXPECT_NE(font8x8[int{'L'}][0] & 0x0F, 0);  // "L"'s stem stands on the left
    EXPECT_EQ(font8x8[int{'L'}][0] & 0xF0, 0);
}

TEST(PatternText, PacksLines) {
    struct Case {
        const char* name;
        std::string text;
        int count;
        std::string packed;
    };
    const std::string seventy(70, 'x');
    // The count is of characters after packing, not of bytes: "Scène Ést" is 11 bytes long but
    // packs to 9, as each accented letter becomes one "?". A run of stray continuation bytes also
    // gives a single "?". The euro literal is split before the "5" because a hex escape would
    // otherwise take that digit in. The case with a NUL passes its length of 4, since the string
    // would end at the NUL without it.
    const Case cases[] = {
        {"plain", "ABC", 3, "ABC"},
        {"empty", "", 0, ""},
        {"two-byte letters", "Sc\xC3\xA8ne \xC3\x89st", 9, "Sc?ne ?st"},
        {"three and four bytes", "\xE2\x82\xAC" "5 \xF0\x9F\x8E\xAC", 4, "?5 ?"},
        {"stray continuation bytes", "a\x80\x80z", 3, "a?z"},
        {"a lead byte at the end", "ab\xC3", 3, "ab?"},
        {"cut after 64", seventy, 64, std::string(64, 'x')},
        {"a letter as the 65th character", std::string(64, 'y') + "\xC3\xA9", 64, std::string(64, 'y')},
        {"control and NUL bytes kept", std::string("a\0b\x7F", 4), 4, std::string("a\0b\x7F", 4)},
    };
    for (const Case& c : cases) {
        uint32_t words[16];
        // The words start out dirty, so the zero bytes expected after the text must have been
        // written by pack_text_line and were not there by luck.
        std::memset(words, 0xCD, sizeof words);
        EXPECT_EQ(pack_text_line(c.text, words), c.count) << c.name;
        EXPECT_EQ(unpack(words, c.count), c.packed) << c.name;
        // The whole line of 64 bytes is checked, not just the text: "ABC" must leave bytes 3 to 63
        // at zero, and the empty text must clear all 64.
        for (int i = c.count; i < 64; ++i)
            EXPECT_EQ((words[i / 4] >> (8 * (i % 4))) & 0xFF, 0u) << c.name << ": byte " << i << " after the text";
    }
    uint32_t words[16];
    pack_text_line("ABCDE", words);
    // "A" is 0x41 and takes the lowest byte, so the first word reads "DCBA" from its high end. "E"
    // is alone in the second word, with zeros above it.
    EXPECT_EQ(words[0], 0x44434241u);
    EXPECT_EQ(words[1], 0x45u);
}

TEST(PatternText, ColourBytesAndUpperCase) {
    // Values outside 0 to 1 are held to the ends, infinities included. NaN has its own row because
    // it compares false with both limits, and converting it to an integer is undefined in C++; it
    // has to come out as 0.
    const std::pair<float, int> bytes[] = {
        {0.0f, 0},   {1.0f, 255}, {0.5f, 128},  // 127.5 rounds away from zero
        {0.2f, 51},  {-1.0f, 0},  {2.0f, 255},  {std::numeric_limits<float>::infinity(), 255},
        {-std::numeric_limits<float>::infinity(), 0}, {std::nanf(""), 0},
    };
    for (const auto& [x, want] : bytes) EXPECT_EQ(colour_byte(x), want) << x;

    EXPECT_EQ(ascii_upper("Side Wall 2"), "SIDE WALL 2");
    EXPECT_EQ(ascii_upper("sc\xC3\xA8ne"), "SC\xC3\xA8NE");  // only 7-bit letters change
    EXPECT_EQ(ascii_upper(""), "");
}

// Starts from a default OutputStatus and turns shows_show off, so the output counts as showing a
// pattern. Tests that need the show or a blackout set those members afterwards.
OutputStatus status_of(int32_t number, uint8_t pattern, bool identify = false) {
    OutputStatus s;
    s.number = number;
    s.pattern = pattern;
    s.identify = identify;
    s.shows_show = false;
    return s;
}

TEST(PatternText, LinesOfEachKind) {
    struct Case {
        const char* name;
        OutputStatus status;
        uint32_t width, height;
        FrameRate rate;
        std::string label;
        std::string line1, line2;
    };
    // All three are solid colours (pattern 3). In the odd one, -0.5, 1.5 and NaN must read as R0
    // G255 B0, the same limits that colour_byte keeps.
    OutputStatus white = status_of(1, 3), dark = status_of(1, 3), odd = status_of(1, 3);
    for (float& c : white.solid) c = 1.0f;
    for (float& c : dark.solid) c = 0.2f;
    odd.solid[0] = -0.5f;
    odd.solid[1] = 1.5f;
    odd.solid[2] = std::nanf("");
    // The identify flag wins over the pattern: bars alone have no text, but bars with identify get
    // both identification lines. The label appears only in identification, in upper case, and an
    // empty one goes together with its separating spaces. A whole rate prints without decimals,
    // while 60000/1001 prints as 59.94.
    const Case cases[] = {
        {"grid", status_of(1, 0), 1920, 1080, {60, 1}, "Main", "OUTPUT 1  1920x1080  60 HZ", ""},
        {"grid at 59.94", status_of(4, 0), 1280, 720, {60000, 1001}, "", "OUTPUT 4  1280x720  59.94 HZ", ""},
        {"bars", status_of(1, 1), 1920, 1080, {60, 1}, "Main", "", ""},
        {"black", status_of(1, 4), 1920, 1080, {60, 1}, "Main", "", ""},
        {"kind 5", status_of(1, 5), 1920, 1080, {60, 1}, "Main", "", ""},
        {"kind 255", status_of(1, 255), 1920, 1080, {60, 1}, "Main", "", ""},
        {"identification", status_of(2, 2), 1920, 1080, {50, 1}, "Side Wall", "2",
         "OUTPUT 2  SIDE WALL  1920x1080  50 HZ"},
        {"identification without a label", status_of(3, 2), 1280, 720, {25, 1}, "", "3", "OUTPUT 3  1280x720  25 HZ"},
        {"identify over bars", status_of(7, 1, true), 64, 32, {24, 1}, "led", "7", "OUTPUT 7  LED  64x32  24 HZ"},
        {"identify over kind 9", status_of(7, 9, true), 64, 32, {24, 1}, "", "7", "OUTPUT 7  64x32  24 HZ"},
        {"solid white", white, 1920, 1080, {60, 1}, "", "SOLID  R255 G255 B255", ""},
        {"solid dark", dark, 1920, 1080, {60, 1}, "", "SOLID  R51 G51 B51", ""},
        {"solid out of range", odd, 1920, 1080, {60, 1}, "", "SOLID  R0 G255 B0", ""},
    };
    for (const Case& c : cases) {
        const PatternText t = pattern_text(c.status, c.width, c.height, c.rate, c.label);
        EXPECT_EQ(t.line1, c.line1) << c.name;
        EXPECT_EQ(t.line2, c.line2) << c.name;
    }
}

// The label comes last here, after panic, whereas pack_pattern_params takes it before panic.
PatternParams pack(const OutputStatus& s, bool blackout_all = false, bool panic = false, std::string_view label = {}) {
    PatternParams p;
    std::memset(static_cast<void*>(&p), 0x5A, sizeof p);  // every member but the font must be written
    // The time 12.25 is exact in a float, so the tests can compare it with plain equality.
    pack_pattern_params(p, s, 1920, 1080, {60, 1}, blackout_all, 12.25, label, panic);
    return p;
}

TEST(PatternParamsBlock, FillsEveryMemberButTheFont) {
    OutputStatus s = status_of(5, 3);
    s.solid[0] = 0.25f;
    s.solid[1] = 0.5f;
    s.solid[2] = 2.0f;  // stored as it is; only the text clamps
    s.grid_divisions = 12;
    const PatternParams p = pack(s);
    EXPECT_EQ(p.solid[0], 0.25f);
    EXPECT_EQ(p.solid[1], 0.5f);
    EXPECT_EQ(p.solid[2], 2.0f);
    EXPECT_EQ(p.solid[3], 1.0f);
    EXPECT_EQ(p.resolution[0], 1920.0f);
    EXPECT_EQ(p.resolution[1], 1080.0f);
    EXPECT_EQ(p.time, 12.25f);
    EXPECT_EQ(p.pattern, 3);
    EXPECT_EQ(p.grid_div, 12);
    EXPECT_EQ(p.output_number, 5);
    EXPECT_EQ(p.flags, 0);
    EXPECT_EQ(p.pad0, 0);
    EXPECT_EQ(p.pad1, 0);
    EXPECT_EQ(p.pad2, 0);
    // "SOLID  R64 G128 B255" is 20 characters. The 64 comes from 0.25 * 255 = 63.75 rounded, and
    // the 2.0 stored in solid[2] is shown as 255.
    EXPECT_EQ(p.text1_len, 20);
    EXPECT_EQ(unpack(p.text1, p.text1_len), "SOLID  R64 G128 B255");
    EXPECT_EQ(p.text2_len, 0);
    // A length of 0 is not enough: the words of the unused line must be cleared too, or the 0x5A
    // fill would show here.
    for (uint32_t w : p.text2) EXPECT_EQ(w, 0u);
    EXPECT_EQ(p.font[0], 0x5A5A5A5Au);  // the renderer writes the font once, when it makes the buffer
}

TEST(PatternParamsBlock, FlagsOfTheEdgeList) {
    struct Case {
        const char* name;
        bool shows_show, blackout, blackout_all, identify, panic;
        uint8_t pattern;
        int32_t want_pattern, want_flags;
    };
    // In the flags, 1 stands for blackout and 2 for identify, so both together give 3. An output
    // on the show gets pattern 4 whatever its own pattern is, and either its own blackout or the
    // one for all sets the 1. An output on a pattern keeps its kind, even an unknown 9, and
    // ignores both blackouts by themselves; the 1 appears in the rows where blackout all comes
    // with panic.
    const Case cases[] = {
        {"the show: a black base", true, false, false, false, false, 0, 4, 0},
        {"the show, blacked out", true, true, false, false, false, 0, 4, 1},
        {"the show, blackout all", true, false, true, false, false, 1, 4, 1},
        {"the show, identified", true, false, false, true, false, 3, 4, 2},
        {"the show, blacked out and identified", true, true, false, true, false, 0, 4, 3},
        {"the show in panic without blackout all", true, false, false, false, true, 0, 4, 0},
        {"a pattern", false, false, false, false, false, 1, 1, 0},
        {"a pattern, blackout all", false, false, true, false, false, 1, 1, 0},
        {"a pattern, blacked out", false, true, false, false, false, 0, 0, 0},
        {"a pattern in panic", false, false, true, false, true, 0, 0, 1},
        {"a pattern, identified", false, false, false, true, false, 3, 3, 2},
        {"a pattern in panic, identified", false, false, true, true, true, 2, 2, 3},
        {"an unknown kind", false, false, false, false, false, 9, 9, 0},
    };
    for (const Case& c : cases) {
        OutputStatus s = status_of(1, c.pattern, c.identify);
        s.shows_show = c.shows_show;
        s.blackout = c.blackout;
        const PatternParams p = pack(s, c.blackout_all, c.panic);
        EXPECT_EQ(p.pattern, c.want_pattern) << c.name;
        EXPECT_EQ(p.flags, c.want_flags) << c.name;
    }
}

TEST(PatternParamsBlock, LongAndAccentedLabels) {
    OutputStatus s = status_of(12, 2);
    // ascii_upper leaves the two bytes of an accented letter alone and packing then turns them
    // into one "?", so "Côté" ends up as "C?T?".
    const PatternParams accented = pack(s, false, false, "Sc\xC3\xA8ne C\xC3\xB4t\xC3\xA9 Jardin");
    EXPECT_EQ(unpack(accented.text1, accented.text1_len), "12");
    EXPECT_EQ(unpack(accented.text2, accented.text2_len), "OUTPUT 12  SC?NE C?T? JARDIN  1920x1080  60 HZ");

    const PatternParams long_label = pack(s, false, false, std::string(80, 'w'));
    // "OUTPUT 12  " takes 11 of the 64 characters, which leaves 53 for the label; the size and
    // rate that would follow it are cut off.
    EXPECT_EQ(long_label.text2_len, 64);
    EXPECT_EQ(unpack(long_label.text2, 64), "OUTPUT 12  " + std::string(53, 'W'));
}

}  // namespace
}  // namespace vh
