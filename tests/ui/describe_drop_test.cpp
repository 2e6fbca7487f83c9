/*
 * Checks the whole sentence describe_drop returns for zero, one, three and five dropped paths.
 */
#include "ui/main_window.h"

#include <gtest/gtest.h>

namespace vh {
namespace {

TEST(DescribeDrop, CountsNamesTheFirstThreeFilesAndRoundsThePoint) {
    struct Case {
        std::vector<std::string> paths;
        // An exact half need not go up: 120.5 is expected as 120, where std::round would give 121.
        double x, y;
        const char* text;
    };
    // Three files are all named with no tail; five leave 5 - 3 = "2 more".
    const Case cases[] = {
        {{}, 10.4, 20.6, "0 files dropped at 10, 21."},
        {{"/shows/intro.mov"}, 120.5, 300, "1 file dropped at 120, 300 (intro.mov)."},
        {{"/a/x.wav", "b.png", "/c/d/y.mov"}, 0, 0, "3 files dropped at 0, 0 (x.wav, b.png, y.mov)."},
        {{"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}, -3, 7,
         "5 files dropped at -3, 7 (1.wav, 2.wav, 3.wav and 2 more)."},
    };
    for (const Case& c : cases) EXPECT_EQ(describe_drop(c.paths, c.x, c.y), c.text);
}

}  // namespace
}  // namespace vh
