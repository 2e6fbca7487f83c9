// The hand-off of pixel outputs: the box filter that turns a read-back picture into cells,
// and the process-wide store of every pixel output's latest cells. The renderer puts without
// waiting; the pixel DMX sender and the outputs panel read copies.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace vh {

// Averages each n x n block of a 4-byte-per-pixel picture into one cell of three bytes (bytes
// 0, 1, 2 of the pixels; byte 3 is ignored), rounding halves up. The picture holds at least
// (across x n) by (down x n) pixels, `stride` bytes a row. `cells` is resized to
// across x down x 3 and its storage reused. With swap_red_blue the three bytes go out in the
// order 2, 1, 0 (a picture stored blue first). No cells, or a cell size outside
// 1..4096, read nothing and leave no cells.
void average_cells(const uint8_t* pixels, size_t stride, int32_t across, int32_t down, int32_t n,
                   bool swap_red_blue, std::vector<uint8_t>& cells);

class PixelFrameStore {
public:
    // One output's latest frame: cells row by row from the top, red, green, blue each.
    struct Frame {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> cells;
        uint64_t count = 0;  // frames stored since the entry was made
        double time = 0;     // engine seconds of the frame the cells were drawn for
    };

    // The process's store, made on first use.
    static PixelFrameStore& instance();

    PixelFrameStore() = default;
    PixelFrameStore(const PixelFrameStore&) = delete;
    PixelFrameStore& operator=(const PixelFrameStore&) = delete;

    // Stores the cells without waiting: false (nothing changed) when a reader holds the
    // store. On success the caller's vector is exchanged with the previous frame's, so the
    // renderer refills the same two buffers frame after frame.
    bool put(int32_t output, int32_t width, int32_t height, std::vector<uint8_t>& cells, double time);

    // Copies the output's latest frame; false (out untouched) when it has none.
    bool latest(int32_t output, Frame& out) const;
    // The same, but only when its frame count differs from `seen` (the count of the frame the
    // caller has; 0 for none): false, copying nothing, when it has no frame or none newer. A reader that
    // polls pays for a copy only when a new frame came.
    bool latest_if_new(int32_t output, uint64_t seen, Frame& out) const;
    // Frames copied out so far by latest and latest_if_new.
    uint64_t copies() const { return copies_.load(std::memory_order_relaxed); }

    // Forgets the output (its pixel output was released).
    void erase(int32_t output);

    // Holds the store as a reader copying a large frame does; a put meanwhile is dropped.
    std::unique_lock<std::mutex> hold() const { return std::unique_lock<std::mutex>(mutex_); }

private:
    mutable std::mutex mutex_;
    std::map<int32_t, Frame> frames_;
    mutable std::atomic<uint64_t> copies_{0};
};

}  // namespace vh
