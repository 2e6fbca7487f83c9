/*
 * Turns a video layer or a feed into the push block that the layer fragment shader reads, and
 * holds the fixed blend state that goes with each blend mode. For a video layer, layer_picture
 * first works out the image size to allocate; video_layer_push then combines that record with the
 * layer's placement, opacity and blend mode. A feed skips the picture record and passes its
 * rectangles straight to map_rect. Nothing here keeps mutable state or calls Vulkan, so the
 * functions depend only on their arguments.
 */
#include "output/layer_shader.h"

#include "output/output_sink.h"
#include "output/shaders/layer_frag.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vh {

namespace {

// Values above INT32_MAX stop there, since a plain cast would turn them into negative sizes.
int32_t as_int(uint32_t v) {
    return static_cast<int32_t>(std::min<uint32_t>(v, std::numeric_limits<int32_t>::max()));
}

// The part of an image's side that holds picture: 1918 pixels in a 1920 wide image give about
// 0.999. A zero allocation gives 1 and avoids the division.
float size_ratio(uint32_t picture, uint32_t alloc) {
    return alloc > 0 ? static_cast<float>(picture) / static_cast<float>(alloc) : 1.0f;
}

constexpr VkColorComponentFlags kAllChannels = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                               VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

constexpr VkPipelineColorBlendAttachmentState blend_state(VkBlendFactor src_colour, VkBlendFactor dst_colour,
                                                          VkBlendFactor src_alpha, VkBlendFactor dst_alpha) {
    return {VK_TRUE,   src_colour,        dst_colour, VK_BLEND_OP_ADD,
            src_alpha, dst_alpha,         VK_BLEND_OP_ADD, kAllChannels};
}

}  // namespace

// The order must follow the layer_blend_* constants, because layer_blend_index picks by position.
// Worked for normal: c = 1, a = 0.25 over dst = 0.2 gives 0.25 + 0.15 = 0.4.
const std::array<VkPipelineColorBlendAttachmentState, 4> layer_blend_states = {
    // normal: rgb = c a + dst (1 - a); alpha = a + dst.a (1 - a)
    blend_state(VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE,
                VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA),
    // add: rgb = c a + dst; alpha kept
    blend_state(VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE),
    // multiply: rgb = dst mix(1, c, a), the shader having mixed towards white; alpha kept
    blend_state(VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE),
    // screen: rgb = c a + dst (1 - c a), the shader having premultiplied; alpha kept
    blend_state(VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_ZERO,
                VK_BLEND_FACTOR_ONE),
};

LayerPicture layer_picture(PixelFormat format, bool has_alpha, uint32_t width, uint32_t height) {
    LayerPicture p;
    p.format = format;
    p.has_alpha = has_alpha;
    p.width = width;
    p.height = height;
    const bool blocks = is_block_format(format);
    // Integer division rounds up to whole blocks: 1918 becomes 1921 / 4 * 4 = 1920, while 1920
    // stays as it is.
    p.alloc_width = blocks ? (width + 3) / 4 * 4 : width;
    p.alloc_height = blocks ? (height + 3) / 4 * 4 : height;
    return p;
}

// has_alpha matters for BC3_YCoCg alone; the other formats map to one mode each.
int layer_texture_mode(PixelFormat format, bool has_alpha) {
    switch (format) {
        case PixelFormat::BC3_YCoCg:
            return has_alpha ? layer_mode_ycocg_alpha : layer_mode_ycocg;
        case PixelFormat::BC4:
            return layer_mode_alpha_only;
        default:
            return layer_mode_colour;
    }
}

// Capping at 3 keeps the index inside layer_blend_states; a stored 7 gives 3.
int layer_blend_index(uint8_t blend) { return std::min<int>(blend, layer_blend_screen); }

float layer_opacity(float master, float opacity) {
    const float a = master * opacity;
    if (std::isnan(a)) return 0.0f;  // the GPU would blend a NaN into the picture
    // The NaN test has to come first, because clamp's comparisons are false for NaN and would pass
    // it through.
    return std::clamp(a, 0.0f, 1.0f);
}

LayerPush video_layer_push(float target_width, float target_height, const VideoLayer& layer,
                           const LayerPicture& picture, float master) {
    LayerPush push;
    // Placed by the file's recorded size when known: a reduced copy, whose sides were rounded
    // to multiples of 4, covers exactly the area its source would.
    const bool recorded = layer.source_width > 0 && layer.source_height > 0;
    // Both recorded sides must be positive, otherwise both come from the picture, so the two
    // sources never mix in one aspect ratio.
    push.transform = layer_uv_transform(target_width, target_height,
                                        recorded ? layer.source_width : as_int(picture.width),
                                        recorded ? layer.source_height : as_int(picture.height), layer.placement);
    push.opacity = layer_opacity(master, layer.opacity);
    push.mode = static_cast<float>(layer_texture_mode(picture.format, picture.has_alpha));
    // Taken from the picture even when a recorded size placed the layer, since it describes the
    // padding in the images actually sampled.
    push.uv_scale[0] = size_ratio(picture.width, picture.alloc_width);
    push.uv_scale[1] = size_ratio(picture.height, picture.alloc_height);
    push.blend = static_cast<float>(layer_blend_index(layer.blend));
    return push;
}

LayerPush feed_layer_push(float target_width, float target_height, const RenderFeed& feed,
                          int32_t picture_width, int32_t picture_height) {
    LayerPush push;
    push.transform = map_rect(target_width, target_height, picture_width, picture_height, feed.region_x,
                              feed.region_y, feed.region_width, feed.region_height, feed.place_x, feed.place_y,
                              feed.place_width, feed.place_height);
    // Must be set, as the block's default opacity of 0 would leave the feed invisible. uv_scale
    // keeps its default of 1, so the whole image counts as picture.
    push.opacity = 1.0f;
    push.mode = static_cast<float>(layer_mode_colour);
    push.blend = static_cast<float>(layer_blend_normal);
    return push;
}

std::span<const uint32_t> layer_fragment_spirv() { return layer_frag_spv; }

}  // namespace vh
