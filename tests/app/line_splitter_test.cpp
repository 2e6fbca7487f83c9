/*
 * Cuts byte strings into pieces, feeds them to a LineSplitter and checks that the lines do not
 * depend on where the cuts fall. A second test checks when a line becomes available: feed() is
 * followed by next(), which returns false once no whole line is waiting.
 */
#include "app/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vh {
namespace {

using Lines = std::vector<std::string>;

// `piece` must be above zero, or the loop never advances through non-empty bytes.
Lines split(const std::string& bytes, std::size_t max, std::size_t piece) {
    LineSplitter s(max);
    Lines out;
    std::string line;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        s.feed(std::string_view(bytes).substr(at, piece));
        while (s.next(line)) out.push_back(line);
    }
    // An unterminated tail, such as "b" in "a\r\nb", is expected only after the end is announced,
    // hence the second drain.
    s.finish();
    while (s.next(line)) out.push_back(line);
    return out;
}

TEST(LineSplitter, SameLinesHoweverTheBytesArrive) {
    struct Case {
        std::string bytes;
        std::size_t max;
        Lines want;
    };
    const std::vector<Case> cases = {
        {"a\r\nb", 64, {"a", "b"}},
        {"a\rb\r\n", 64, {"a", "b"}},
        {"\r\n\r\n", 64, {"", ""}},
        {"\n", 64, {""}},
        {"", 64, {}},
        {"a\r", 64, {"a"}},
        {"a\n\rb", 64, {"a", "", "b"}},
        {std::string("x\0y\n", 4), 64, {std::string("x\0y", 3)}},
        {"abcdefgh", 3, {"abc", "def", "gh"}},
        {"abc\n", 3, {"abc"}},
        {"abc\r\nd", 3, {"abc", "d"}},
        {"abcd\n", 3, {"abc", "d"}},
        {"abcdef", 3, {"abc", "def"}},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, c.bytes.size() + 1})
            EXPECT_EQ(split(c.bytes, c.max, piece), c.want)
                << "\"" << c.bytes << "\" in pieces of " << piece;
    }
}

TEST(LineSplitter, HandsOutLinesAsSoonAsTheyEnd) {
    LineSplitter s;
    std::string line;
    s.feed("frame=1\r");
    ASSERT_TRUE(s.next(line)) << "a progress line ended by CR comes at once";
    EXPECT_EQ(line, "frame=1");
    // The LF belongs to the CR that already ended "frame=1", so it must not produce an empty line.
    s.feed("\nfra");
    EXPECT_FALSE(s.next(line)) << "no whole line yet";
    s.feed("me=2\n");
    ASSERT_TRUE(s.next(line));
    EXPECT_EQ(line, "frame=2");
    EXPECT_FALSE(s.next(line));
}

}  // namespace
}  // namespace vh
