#include <gtest/gtest.h>

#include "app/texts.h"

namespace vh {
namespace {

TEST(Texts, LowerCaseTouchesOnlyAsciiLetters) {
    EXPECT_EQ(to_lower("MAC Aura 2 [User]"), "mac aura 2 [user]");
    EXPECT_EQ(to_lower("\xC3\x89T\xC3\x89 @Z["), "\xC3\x89t\xC3\x89 @z[") << "UTF-8 bytes unchanged";
    EXPECT_EQ(to_lower(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(Texts, InvalidUtf8BecomesReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"\xF0\x9F\x8E\xAD mask", "\xF0\x9F\x8E\xAD mask"},
        {"sp\xE9t", "sp" + r + "t"},
        {"\x80", r},
        {"\xC0\xAF", r + r},                  // overlong '/'
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xE2\x82", r + r},                  // cut short
        {"a\xE2\x82\xACz", "a\xE2\x82\xACz"},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.in), c.out) << c.in;
}

// Lines printed into a fixed buffer keep whole characters: a name of two-byte letters that runs
// past the end loses the letter that does not fit whole, never half of it.
TEST(Texts, FormattedLinesAreCutAtACharacterBoundary) {
    const std::string e = "\xC3\xA9";  // one character, two bytes
    const struct {
        std::size_t buffer;
        std::string value;
        std::string out;
    } cases[] = {
        {20, "ab", "[ab]"},
        {6, "abcd", "[abcd"},           // 5 bytes fit
        {6, e + e, "[" + e + e},        // 5 bytes: both letters whole
        {6, "a" + e + e, "[a" + e},     // the second letter would be cut: it goes
        {2, e, "["},
        {0, "abcdef", "[abcdef]"},      // no buffer: nothing cut
    };
    for (const auto& c : cases) EXPECT_EQ(format_line(c.buffer, "[%s]", c.value.c_str()), c.out) << c.buffer << " " << c.value;
    EXPECT_EQ(format_line(320, "%d cue%s may ask too much", 3, "s"), "3 cues may ask too much");
}

}  // namespace
}  // namespace vh
