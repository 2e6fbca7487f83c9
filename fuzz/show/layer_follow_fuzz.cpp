// Reads any JSON text as a video layer's "follow" object: the reader never throws, gives at most
// one message per key, keeps every number in its range, and what it writes reads back equal
// without a message.
#include "fuzz/fuzz_target.h"
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "show/layer_follow.h"
#include "show/show_json.h"

namespace vh_fuzz_layer_follow {

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool in_range(double v, double limit) { return std::isfinite(v) && v >= -limit && v <= limit; }

}  // namespace

VH_FUZZ_TARGET(layer_follow)(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return 0;
    std::vector<std::string> messages;
    const vh::LayerFollow f = vh::read_layer_follow(value, "Layer", messages);
    if (messages.size() > 5) fail("more than one message per key");
    for (const std::string& m : messages)
        if (m.rfind("Layer: follow", 0) != 0) fail("a message without its place");
    if (!in_range(f.scale_x, vh::follow_scale_limit) || !in_range(f.scale_y, vh::follow_scale_limit) ||
        !in_range(f.offset_x, vh::follow_offset_limit) || !in_range(f.offset_y, vh::follow_offset_limit))
        fail("a pair out of its range");
    const nlohmann::json written = vh::write_layer_follow(f);
    if (!f.follows()) {
        if (!written.is_null()) fail("a follow without a tracker was written");
        return 0;
    }
    std::vector<std::string> again;
    if (vh::read_layer_follow(written, "Layer", again) != f || !again.empty()) fail("the written follow reads back otherwise");
    const vh::FollowPoint o = vh::follow_scale_offset(f, {1, 2, 3});
    if (!std::isfinite(o.x) || !std::isfinite(o.y)) fail("an offset that is not finite");
    return 0;
}

}  // namespace vh_fuzz_layer_follow
