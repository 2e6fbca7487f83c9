#include "output/pixel_frame_store.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vh {

namespace {

#if defined(__SSE2__)
// n = 4, the renderer's case: one row of cells at a time, 16 pixels a cell in 16-bit lanes
// (at most 16 x 255 per channel), four rows of 16 bytes per cell.
void average_row_of_4(const uint8_t* first_row, size_t stride, int32_t across, bool swap, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    for (int32_t x = 0; x < across; ++x) {
        const uint8_t* p = first_row + static_cast<size_t>(x) * 16;
        __m128i sum = zero;  // lanes 0-3: pixels 0 and 2, lanes 4-7: pixels 1 and 3 (r, g, b, a)
        for (int r = 0; r < 4; ++r) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + static_cast<size_t>(r) * stride));
            sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)));
        }
        sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
        alignas(16) uint16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
        const auto c0 = static_cast<uint8_t>((lanes[0] + 8u) / 16u);
        const auto c1 = static_cast<uint8_t>((lanes[1] + 8u) / 16u);
        const auto c2 = static_cast<uint8_t>((lanes[2] + 8u) / 16u);
        out[x * 3 + 0] = swap ? c2 : c0;
        out[x * 3 + 1] = c1;
        out[x * 3 + 2] = swap ? c0 : c2;
    }
}
#endif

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
#if defined(__SSE2__)
        if (n == 4) {
            average_row_of_4(pixels + static_cast<size_t>(y) * 4 * stride, stride, across, swap_red_blue,
                             cells.data() + static_cast<size_t>(y) * row_cells);
            continue;
        }
#endif
        std::memset(sums.data(), 0, row_cells * sizeof(uint32_t));
        for (int32_t r = 0; r < n; ++r) {
            const uint8_t* row = pixels + (static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(r)) * stride;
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
    // Never destroyed: the engine thread may still write into it while a lost X connection
    // ends the program through exit() and its handlers.
    static PixelFrameStore* store = new PixelFrameStore;
    return *store;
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

bool PixelFrameStore::latest(int32_t output, Frame& out) const { return latest_if_new(output, 0, out); }

bool PixelFrameStore::latest_if_new(int32_t output, uint64_t seen, Frame& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = frames_.find(output);
    if (it == frames_.end() || it->second.count == 0 || it->second.count == seen) return false;
    out.width = it->second.width;
    out.height = it->second.height;
    out.cells = it->second.cells;  // into the caller's storage: no allocation once it is large enough
    out.count = it->second.count;
    out.time = it->second.time;
    copies_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void PixelFrameStore::erase(int32_t output) {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.erase(output);
}

}  // namespace vh
