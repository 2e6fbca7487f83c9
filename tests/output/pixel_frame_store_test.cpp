// The box filter of pixel outputs and the store the pixel DMX sender reads.
#include "output/pixel_frame_store.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace vh {
namespace {

// The filter written the plain way, one cell at a time.
std::vector<uint8_t> reference_cells(const std::vector<uint8_t>& px, size_t stride, int across, int down, int n,
                                     bool swap) {
    // One byte for red, green and blue per cell, packed without row padding, so 5 x 3 cells take
    // 45 bytes.
    std::vector<uint8_t> out(static_cast<size_t>(across * down * 3));
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x)
            for (int c = 0; c < 3; ++c) {
                // The sum covers one channel of one n x n block. Rows advance by the stride in
                // bytes and pixels by 4 bytes, so row padding and the fourth byte (alpha) stay out
                // of it.
                unsigned s = 0;
                for (int r = 0; r < n; ++r)
                    for (int k = 0; k < n; ++k) s += px[(y * n + r) * stride + (x * n + k) * 4 + c];
                // Swapping exchanges channels 0 and 2 and leaves green in the middle.
                int to = swap ? 2 - c : c;
                // Adding half the divisor before the integer division rounds to nearest, with
                // halves going up. For n = 4 a sum of 8 gives (8 + 8) / 16 = 1, while 7 gives 0;
                // for n = 1 nothing is added and the byte is copied.
                out[(y * across + x) * 3 + to] = static_cast<uint8_t>((s + n * n / 2) / (n * n));
            }
    return out;
}

TEST(AverageCells, RoundsHalvesUpAndIgnoresAlpha) {
    // One 4x4 cell: red 0 eight times and 255 eight times, green 1 once, blue 2 everywhere.
    std::vector<uint8_t> px(4 * 4 * 4, 0);
    for (int i = 0; i < 16; ++i) {
        px[i * 4 + 0] = i < 8 ? 0 : 255;
        px[i * 4 + 1] = i == 0 ? 8 : 0;
        px[i * 4 + 2] = 2;
        // A non-zero alpha would shift a result if the filter mixed it into a colour.
        px[i * 4 + 3] = 77;
    }
    std::vector<uint8_t> cells;
    average_cells(px.data(), 16, 1, 1, 4, false, cells);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], 128);  // (2040 + 8) / 16
    EXPECT_EQ(cells[1], 1);    // (8 + 8) / 16: the half rounds up
    EXPECT_EQ(cells[2], 2);
    // The second call reuses the same vector, so its results must replace the first ones.
    average_cells(px.data(), 16, 1, 1, 4, true, cells);
    EXPECT_EQ(cells[0], 2);
    EXPECT_EQ(cells[2], 128);
}

TEST(AverageCells, MatchesThePlainFilterWithPaddedRowsAndOddSizes) {
    // A fixed seed gives the same bytes in every run, so a mismatch can be reproduced.
    std::mt19937 rng(7);
    struct Case {
        int across, down, n;
        size_t pad;
        bool swap;
    };
    for (const Case& c : {Case{32, 32, 4, 0, false}, Case{5, 3, 4, 12, true}, Case{7, 2, 3, 4, false},
                          Case{3, 4, 1, 8, true}, Case{2, 2, 16, 0, false}}) {
        // Padding widens the stride past the pixels: 5 cells of 4 pixels take 80 bytes, plus 12
        // gives 92.
        const size_t stride = static_cast<size_t>(c.across * c.n * 4) + c.pad;
        std::vector<uint8_t> px(stride * static_cast<size_t>(c.down * c.n));
        // The padding gets random bytes too, so a filter that took the row length for the stride
        // would give different cells.
        for (auto& b : px) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> cells;
        average_cells(px.data(), stride, c.across, c.down, c.n, c.swap, cells);
        EXPECT_EQ(cells, reference_cells(px, stride, c.across, c.down, c.n, c.swap))
            << c.across << "x" << c.down << " n " << c.n;
    }
}

TEST(AverageCells, ShrinksReusesAndReadsNothingWithoutCells) {
    std::vector<uint8_t> px(128 * 128 * 4, 200);
    std::vector<uint8_t> cells;
    average_cells(px.data(), 128 * 4, 32, 32, 4, false, cells);
    EXPECT_EQ(cells.size(), 3072u);
    // The smaller result must fit in the storage already there: 768 bytes after 3072. An unchanged
    // pointer shows that shrinking did not reallocate.
    const uint8_t* storage = cells.data();
    average_cells(px.data(), 128 * 4, 16, 16, 4, false, cells);
    EXPECT_EQ(cells.size(), 768u);
    EXPECT_EQ(cells.data(), storage);
    EXPECT_EQ(cells[767], 200);
    // Nothing is read: a null picture is fine.
    for (auto [across, down, n] : {std::tuple{0, 4, 4}, std::tuple{4, 0, 4}, std::tuple{-3, 4, 4},
                                   std::tuple{4, 4, 0}, std::tuple{4, 4, 5000}}) {
        // Stale bytes go in first, so an empty vector afterwards shows that the call cleared it
        // and did not just return early.
        cells.assign(9, 1);
        average_cells(nullptr, 0, across, down, n, false, cells);
        EXPECT_TRUE(cells.empty());
    }
}

TEST(PixelFrameStore, PutExchangesBuffersAndCountsFrames) {
    PixelFrameStore store;
    PixelFrameStore::Frame frame;
    // A marker value, to show that a failed lookup leaves the caller's frame alone.
    frame.width = 99;
    EXPECT_FALSE(store.latest(3, frame));
    EXPECT_EQ(frame.width, 99);  // untouched

    std::vector<uint8_t> a(12, 1);
    const uint8_t* a_storage = a.data();
    ASSERT_TRUE(store.put(3, 2, 2, a, 1.5));
    EXPECT_TRUE(a.empty());  // the new entry's empty array came back
    std::vector<uint8_t> b(12, 2);
    ASSERT_TRUE(store.put(3, 2, 2, b, 1.75));
    EXPECT_EQ(b.data(), a_storage);  // the second caller gets the first frame's array
    ASSERT_TRUE(store.latest(3, frame));
    EXPECT_EQ(frame.width, 2);
    EXPECT_EQ(frame.height, 2);
    EXPECT_EQ(frame.count, 2u);
    EXPECT_EQ(frame.time, 1.75);
    EXPECT_EQ(frame.cells, std::vector<uint8_t>(12, 2));
    EXPECT_FALSE(store.latest(4, frame));

    store.erase(3);
    // Resetting the frame removes the count of 2 left by the earlier lookup, so the check below
    // sees only what the lookup after the erase did.
    frame = {};
    EXPECT_FALSE(store.latest(3, frame));
    EXPECT_EQ(frame.count, 0u);
    store.erase(3);  // twice is harmless
}

// A reader that polls with the count of the frame it has copies only newer frames.
TEST(PixelFrameStore, ALookUpByCountCopiesOnlyANewFrame) {
    PixelFrameStore store;
    PixelFrameStore::Frame frame;
    EXPECT_FALSE(store.latest_if_new(5, 0, frame)) << "no frame yet";
    std::vector<uint8_t> cells(6, 4);
    ASSERT_TRUE(store.put(5, 2, 1, cells, 0.5));
    ASSERT_TRUE(store.latest_if_new(5, 0, frame));
    EXPECT_EQ(frame.count, 1u);
    EXPECT_EQ(frame.cells, std::vector<uint8_t>(6, 4));
    EXPECT_EQ(store.copies(), 1u);
    frame.width = 99;
    EXPECT_FALSE(store.latest_if_new(5, 1, frame)) << "the frame it has";
    EXPECT_EQ(frame.width, 99) << "untouched";
    EXPECT_EQ(store.copies(), 1u);
    // The first put exchanged the array for the store's, so the cells are filled again to their
    // full 6 bytes before the next put.
    cells.assign(6, 7);
    ASSERT_TRUE(store.put(5, 2, 1, cells, 1.0));
    ASSERT_TRUE(store.latest_if_new(5, 1, frame));
    EXPECT_EQ(frame.count, 2u);
    EXPECT_EQ(frame.width, 2);
    EXPECT_EQ(frame.cells, std::vector<uint8_t>(6, 7));
    // The stored count is 2, yet asking with 7 still copies: the counts are tested for being
    // different, not for being larger.
    EXPECT_TRUE(store.latest_if_new(5, 7, frame)) << "any other count: a frame it does not have";
    EXPECT_EQ(store.copies(), 3u);
    EXPECT_FALSE(store.latest_if_new(6, 0, frame));
}

TEST(PixelFrameStore, APutWhileAReaderHoldsTheStoreIsDroppedNotWaitedFor) {
    PixelFrameStore store;
    std::vector<uint8_t> cells(3, 9);
    ASSERT_TRUE(store.put(1, 1, 1, cells, 0));
    std::vector<uint8_t> next(3, 10);
    // It starts as true, so the value checked below can only have become false through the put.
    bool stored = true;
    {
        // The hold lasts to the end of the block, and the join is inside it. If the put waited for
        // the store, the join would not return and the test would hang.
        auto held = store.hold();
        // Another thread, as the renderer's engine thread is.
        std::thread t([&] { stored = store.put(1, 1, 1, next, 1); });
        t.join();
    }
    EXPECT_FALSE(stored);
    EXPECT_EQ(next, std::vector<uint8_t>(3, 10));  // the caller keeps its cells
    PixelFrameStore::Frame frame;
    ASSERT_TRUE(store.latest(1, frame));
    // A dropped put does not advance the count, so the next one that gets in is frame 2.
    EXPECT_EQ(frame.count, 1u);
    EXPECT_EQ(frame.cells[0], 9);
    EXPECT_TRUE(store.put(1, 1, 1, next, 2));  // the next frame goes in as usual
    ASSERT_TRUE(store.latest(1, frame));
    EXPECT_EQ(frame.count, 2u);
    EXPECT_EQ(frame.cells[0], 10);
}

TEST(PixelFrameStore, OneStorePerProcess) { EXPECT_EQ(&PixelFrameStore::instance(), &PixelFrameStore::instance()); }

}  // namespace
}  // namespace vh
