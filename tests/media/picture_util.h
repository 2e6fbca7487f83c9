#pragma once
// Small RGBA pictures, raw picture files and PSNR for the encoder, decoder and still tests.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vh::test {

// A smooth picture with coloured gradients and a soft alpha ramp.
inline std::vector<uint8_t> gradient_picture(int w, int h) {
    std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* o = &p[(size_t(y) * size_t(w) + size_t(x)) * 4];
            o[0] = uint8_t(255 * x / std::max(w - 1, 1));
            o[1] = uint8_t(255 * y / std::max(h - 1, 1));
            o[2] = uint8_t(128 + 100 * std::sin(double(x + y) / 9.0));
            o[3] = uint8_t((x * 7 + y * 3) & 255);
        }
    }
    return p;
}

// The whole file in one read (empty when it cannot be read): byte by byte through stream
// iterators took seconds per picture in the unoptimised sanitizer build.
inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary | std::ios::ate);
    const std::streamoff size = f ? std::streamoff(f.tellg()) : -1;
    if (size < 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(static_cast<size_t>(f.gcount()));
    return bytes;
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// PSNR over the channels selected by mask (bit 0 R ... bit 3 A) of two RGBA pictures.
inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, unsigned mask = 7) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (!(mask & (1u << (i & 3)))) continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    if (n == 0) return 0;
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

inline int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

} // namespace vh::test
