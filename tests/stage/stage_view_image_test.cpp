#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "stage/stage_view_image.h"

namespace vh {
namespace {

// Does what the engine thread does with the hand-off: swaps its own buffer in, then fills the
// buffer it got back. Run as an exit hook, it stands for the engine thread still drawing while
// exit() (the X library's answer to a lost X server) runs the exit handlers.
void hand_in_a_picture_at_exit() {
    StageViewImage& image = StageViewImage::instance();
    std::vector<std::uint8_t> mine(4096, 1);
    {
        std::lock_guard<std::mutex> lock(image.mutex);
        image.pixels.swap(mine);
        ++image.generation;
    }
    mine.assign(4096, 2);
}

// The hook is registered before the hand-off first exists, so it runs after anything the
// hand-off's creation registered: a hand-off torn down by the exit handlers has freed the
// buffer the hook then writes into. The check needs a fresh process, hence the death-test
// style that starts the test program again for this test alone.
TEST(StageViewImageDeathTest, OutlivesTheExitHandlers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(hand_in_a_picture_at_exit);
            StageViewImage::instance().pixels.assign(4096, 0);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vh
