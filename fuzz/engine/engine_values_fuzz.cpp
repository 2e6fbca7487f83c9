// Arbitrary placements, feed rectangles and action times, as read from bytes.
#include "fuzz/fuzz_target.h"
#include "engine/placement/placement.h"
#include "engine/timed_actions.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vh_fuzz_engine_values {

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    template <typename T>
    T take() {
        T v{};
        const size_t n = size < sizeof(T) ? size : sizeof(T);
        std::memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
};

void check(bool ok) {
    if (!ok) std::abort();
}

bool finite(const vh::UvTransform& t) {
    // Reads twelve floats in a row from m00, so the transform must keep them together and in front
    // of any field of another type.
    const float* f = &t.m00;
    for (int i = 0; i < 12; ++i)
        if (!std::isfinite(f[i])) return false;
    return true;
}

}  // namespace

VH_FUZZ_TARGET(engine_values)(const uint8_t* data, size_t size) {
    Reader r{data, size};
    vh::LayerPlacement p;
    p.fit = r.take<uint8_t>();
    p.x = r.take<double>();
    p.y = r.take<double>();
    p.scale = r.take<double>();
    p.rotation = r.take<double>();
    p.crop_left = r.take<double>();
    p.crop_right = r.take<double>();
    p.crop_top = r.take<double>();
    p.crop_bottom = r.take<double>();
    // The picture's size is any 32-bit number, zero and negative included.
    const int32_t pw = r.take<int32_t>(), ph = r.take<int32_t>();
    // Targets are the renderer's drawn sizes: whole pixels up to 16384.
    const float tw = float(1 + r.take<uint16_t>() % 16384), th = float(1 + r.take<uint16_t>() % 16384);

    const vh::UvTransform t = vh::layer_uv_transform(tw, th, pw, ph, p);
    check(finite(t));
    // Cropping must leave edges in order within 0 to 1, even where the crops overlap or are not
    // numbers.
    check(t.cl >= 0 && t.cl <= t.cr && t.cr <= 1 && t.ct >= 0 && t.ct <= t.cb && t.cb <= 1);

    int32_t rect[8];
    for (int32_t& v : rect) v = r.take<int32_t>();
    const vh::UvTransform m = vh::map_rect(tw, th, pw, ph, rect[0], rect[1], rect[2], rect[3], rect[4], rect[5],
                                           rect[6], rect[7]);
    check(finite(m));
    // Unlike for a layer, the edges need not be in order here.
    check(m.cl >= 0 && m.cl <= 1 && m.cr >= 0 && m.cr <= 1 && m.ct >= 0 && m.cb <= 1);

    vh::CueSpec spec;
    spec.number = "12";
    const std::string text = vh::describe_action_time(spec, r.take<double>());
    // The length limit rules out writing a huge time in full: 1e308 alone has 309 digits.
    check(text.rfind("cue 12 at ", 0) == 0 && text.size() < 64);
    return 0;
}

}  // namespace vh_fuzz_engine_values
