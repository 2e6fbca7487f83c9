#include "output/pixel_frame_store.h"

#include <cstring>

namespace vh {

namespace {

// Sums one picture row into the running sums of its cells; n = 4 (the renderer's case)
// gets a loop the compiler can unroll.
template <int N>
void add_row_fixed(const uint8_t* row, int32_t across, uint32_t* sums) {
    for (int32_t x = 0; x < across; ++x) {
        const uint8_t* p = row + static_cast<size_t>(x) * N * 4;
        uint32_t r = 0, g = 0, b = 0;
        for (int k = 0; k < N; ++k) {
            r += p[k * 4 + 0];
            g += p[k * 4 + 1];
            b += p[k * 4 + 2];
        }
        sums[x * 3 + 0] += r;
        sums[x * 3 + 1] += g;
        sums[x * 3 + 2] += b;
    }
}

void add_row(const uint8_t* row, int32_t across, int32_t n, uint32_t* sums) {
    for (int32_t x = 0; x < across; ++x) {
        const uint8_t* p = row + static_cast<size_t>(x) * static_cast<size_t>(n) * 4;
        uint32_t r = 0, g = 0, b = 0;
        for (int32_t k = 0; k < n; ++k) {
            r += p[k * 4 + 0];
            g += p[k * 4 + 1];
            b += p[k * 4 + 2];
        }
        sums[x * 3 + 0] += r;
        sums[x * 3 + 1] += g;
        sums[x * 3 + 2] += b;
    }
}

}  // namespace

void average_cells(const uint8_t* pixels, size_t stride, int32_t across, int32_t down, int32_t n,
                   bool swap_red_blue, std::vector<uint8_t>& cells) {
    if (across <= 0 || down <= 0 || n <= 0 || n > 4096 || !pixels) {
        cells.clear();
        return;
    }
    const size_t row_cells = static_cast<size_t>(across) * 3;
    cells.resize(row_cells * static_cast<size_t>(down));
    // Sums of one row of cells; a cell of at most 4096 x 4096 pixels of 255 fits in 32 bits.
    thread_local std::vector<uint32_t> sums;
    sums.resize(row_cells);
    const uint32_t area = static_cast<uint32_t>(n) * static_cast<uint32_t>(n);
    const uint32_t half = area / 2;
    for (int32_t y = 0; y < down; ++y) {
        std::memset(sums.data(), 0, row_cells * sizeof(uint32_t));
        for (int32_t r = 0; r < n; ++r) {
            const uint8_t* row = pixels + (static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(r)) * stride;
            if (n == 4)
                add_row_fixed<4>(row, across, sums.data());
            else
                add_row(row, across, n, sums.data());
        }
        uint8_t* out = cells.data() + static_cast<size_t>(y) * row_cells;
        for (size_t x = 0; x < row_cells; x += 3) {
            const auto c0 = static_cast<uint8_t>((sums[x + 0] + half) / area);
            const auto c1 = static_cast<uint8_t>((sums[x + 1] + half) / area);
            const auto c2 = static_cast<uint8_t>((sums[x + 2] + half) / area);
            out[x + 0] = swap_red_blue ? c2 : c0;
            out[x + 1] = c1;
            out[x + 2] = swap_red_blue ? c0 : c2;
        }
    }
}

PixelFrameStore& PixelFrameStore::instance() {
    static PixelFrameStore store;
    return store;
}

bool PixelFrameStore::put(int32_t output, int32_t width, int32_t height, std::vector<uint8_t>& cells, double time) {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;  // never stall the renderer behind a reader
    Frame& f = frames_[output];
    f.width = width;
    f.height = height;
    f.cells.swap(cells);
    f.time = time;
    ++f.count;
    return true;
}

bool PixelFrameStore::latest(int32_t output, Frame& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = frames_.find(output);
    if (it == frames_.end() || it->second.count == 0) return false;
    out.width = it->second.width;
    out.height = it->second.height;
    out.cells = it->second.cells;
    out.count = it->second.count;
    out.time = it->second.time;
    return true;
}

void PixelFrameStore::erase(int32_t output) {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.erase(output);
}

}  // namespace vh
