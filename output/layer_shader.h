// The video layer shader's CPU side: the 80-byte push block of one layer, what goes into it
// for a video layer or a feed, and the colour blend state of each blend mode. Outputs, screen
// pictures and the GPU flattening compositor all draw their layers through it.
#pragma once

#include "engine/placement/placement.h"
#include "media/video_decoder.h"

#include <volk.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vh {

struct RenderFeed;
struct VideoLayer;

// Texture kinds (LayerPush::mode).
inline constexpr int layer_mode_colour = 0;       // RGBA8, BC1, BC3, BC7 as sampled
inline constexpr int layer_mode_ycocg = 1;        // HAP Q: scaled YCoCg in BC3, opaque
inline constexpr int layer_mode_ycocg_alpha = 2;  // HAP Q Alpha: the same and a BC4 alpha plane
inline constexpr int layer_mode_alpha_only = 3;   // BC4: the alpha of white

// Blend modes (LayerPush::blend, and the index of the pipeline drawn with).
inline constexpr int layer_blend_normal = 0;
inline constexpr int layer_blend_add = 1;
inline constexpr int layer_blend_multiply = 2;
inline constexpr int layer_blend_screen = 3;

// The shader's push constant block "Layer", byte for byte. The first 48 bytes are the
// placement's transform (m0, m1, crop) as the engine computes it.
struct LayerPush {
    UvTransform transform;
    float opacity = 0;
    float mode = 0;
    float uv_scale[2] = {1, 1};
    float blend = 0;
    float zero[3] = {0, 0, 0};
};
static_assert(offsetof(UvTransform, m00) == 0, "m0 at 0");
static_assert(offsetof(UvTransform, m10) == 16, "m1 at 16");
static_assert(offsetof(UvTransform, cl) == 32, "crop at 32");
static_assert(offsetof(LayerPush, transform) == 0);
static_assert(offsetof(LayerPush, opacity) == 48);
static_assert(offsetof(LayerPush, mode) == 52);
static_assert(offsetof(LayerPush, uv_scale) == 56);
static_assert(offsetof(LayerPush, blend) == 64);
static_assert(sizeof(LayerPush) == 80, "the layer pipelines push 80 bytes");

// A layer's picture as it lies on the GPU: its pixel format, whether a second (alpha) plane
// comes with it, the picture's size and the size of the images made for it.
struct LayerPicture {
    PixelFormat format = PixelFormat::RGBA8;
    bool has_alpha = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t alloc_width = 0;  // whole 4x4 blocks for block formats
    uint32_t alloc_height = 0;
};

// The picture of a decoded frame, with its images' size: block formats round each side up
// to a multiple of 4, RGBA8 keeps the picture's size.
LayerPicture layer_picture(PixelFormat format, bool has_alpha, uint32_t width, uint32_t height);

// The shader's texture kind for a picture.
int layer_texture_mode(PixelFormat format, bool has_alpha);
// The pipeline of a layer's blend mode: values above 3 draw as screen.
int layer_blend_index(uint8_t blend);
// master x opacity, kept within 0..1; a value that is not a number hides the layer.
float layer_opacity(float master, float opacity);

// Everything one video layer pushes when drawn on a target of the given drawn size.
LayerPush video_layer_push(float target_width, float target_height, const VideoLayer& layer,
                           const LayerPicture& picture, float master);
// A feed: a region of a screen's picture laid onto a place of an output, opaque and normal.
LayerPush feed_layer_push(float target_width, float target_height, const RenderFeed& feed,
                          int32_t picture_width, int32_t picture_height);

// The colour blend state of each blend mode; every layer pipeline is built from it.
extern const std::array<VkPipelineColorBlendAttachmentState, 4> layer_blend_states;

// SPIR-V of the layer fragment stage (entry point "main"); its vertex stage is the
// full-screen triangle of the test patterns (fullscreen_vertex_spirv).
std::span<const uint32_t> layer_fragment_spirv();

}  // namespace vh
