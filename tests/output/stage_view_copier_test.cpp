// The 3D view's pictures copied to the interface off the engine thread: a posted picture arrives
// in the hand-off whole; its source counts as read until it has; a failure marks the hand-off not
// live; a stopped copier takes nothing more.
#include "output/stage_view_copier.h"
#include "stage/stage_view_image.h"

#include "../media/library/library_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vh {
namespace {

std::uint64_t copier_generation() {
    StageViewImage& image = StageViewImage::instance();
    std::lock_guard<std::mutex> lock(image.mutex);
    return image.generation;
}

bool wait_for_generation(std::uint64_t after) {
    return test::wait_until([after] { return copier_generation() > after; });
}

TEST(StageViewCopier, PicturesArriveWholeAndFailuresShow) {
    StageViewCopier copier;
    std::vector<std::uint8_t> source(64 * 32 * 4);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7);

    const std::uint64_t before = copier_generation();
    copier.failed();
    {
        StageViewImage& image = StageViewImage::instance();
        std::lock_guard<std::mutex> lock(image.mutex);
        EXPECT_TRUE(image.not_drawn);
    }
    copier.post(source.data(), 64, 32);
    ASSERT_TRUE(wait_for_generation(before)) << "a picture posted after the failure is delivered";
    EXPECT_TRUE(test::wait_until([&] { return !copier.reading(source.data()); })) << "free once copied";
    {
        StageViewImage& image = StageViewImage::instance();
        std::lock_guard<std::mutex> lock(image.mutex);
        EXPECT_FALSE(image.not_drawn) << "live again";
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.height, 32);
        EXPECT_EQ(image.pixels, source);
        image.pixels.clear();  // taken, as a view does
    }

    // Two posted at once: whether the first is copied or replaced while it waits, the picture
    // left in the hand-off is the later one, and neither source is read afterwards.
    std::vector<std::uint8_t> large(1920u * 1080 * 4, 1);
    copier.post(large.data(), 1920, 1080);
    copier.post(source.data(), 64, 32);
    EXPECT_TRUE(test::wait_until([&] { return !copier.reading(source.data()) && !copier.reading(large.data()); }));
    EXPECT_FALSE(copier.reading(large.data()));
    EXPECT_FALSE(copier.reading(source.data()));
    {
        StageViewImage& image = StageViewImage::instance();
        std::lock_guard<std::mutex> lock(image.mutex);
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.pixels, source);
    }

    // Stopped: nothing more is taken, and nothing is read.
    copier.stop();
    const std::uint64_t stopped = copier_generation();
    copier.post(source.data(), 64, 32);
    EXPECT_FALSE(copier.reading(source.data()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(copier_generation(), stopped);
}

}  // namespace
}  // namespace vh
