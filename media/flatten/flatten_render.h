// Renders one block of a flatten job into a HAP Q Alpha movie: samples each layer per frame,
// composes them on the CPU (or through the job's GPU hook) and encodes the result.
#pragma once

#include "media/flatten/flatten_job.h"
#include "media/quicktime.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vh {

// One layer's file for the length of a block; keeps the last sample it decoded.
struct FlattenLayerReader {
    MovReader mov;
    const MovReader::Track* track = nullptr;
    int64_t held = -1;  // sample whose textures are held
    std::vector<uint8_t> bytes;
    std::vector<HapTexture> textures;
    std::vector<uint8_t> rgba;  // straight alpha
    int64_t rgba_held = -1;

    bool open(const std::filesystem::path& file, std::string& error);
    // Reads and decodes sample `index` unless its textures are already held.
    bool load(int64_t index, std::string& error);
    // The sample's RGBA picture, decoded from its textures when not already held.
    bool load_rgba(int64_t index, std::string& error);
};

struct FlatCpuLayer {
    const uint8_t* rgba = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    float transform[12] = {};
    float opacity = 1;
};

// Composes row `row` of the premultiplied float picture from the layers, bottom first.
void compose_flat_row(const std::vector<FlatCpuLayer>& layers, float* picture, int32_t width,
                      int32_t height, int32_t row);
// All rows over the work pool (the calling thread works too).
void compose_flat_picture(const std::vector<FlatCpuLayer>& layers, float* picture, int32_t width,
                          int32_t height);
// Premultiplied float picture to 8-bit RGBA by the fill; false when a pixel is not opaque.
bool flat_picture_to_rgba8(const float* picture, size_t pixels, uint8_t fill, uint8_t* out);

using FlattenProgress = std::function<void(int32_t done, int32_t frames)>;

// True when the movie is finished at `movie`; otherwise nothing is left there and error says
// why ("cancelled" when the cancel flag stopped it).
bool render_flatten_block(const FlattenJob& job, int32_t block, const std::filesystem::path& movie,
                          bool& opaque, std::string& error, const std::atomic<bool>* cancel,
                          const FlattenProgress& progress);

// Milliseconds for one frame of that many layers, decode and compose (or the GPU hook); -1 when
// it cannot be timed.
double time_cpu_frame(int32_t width, int32_t height, int32_t layers, const FlattenGpuHook& gpu,
                      std::string& error);
// Milliseconds to encode one picture's colour and alpha textures; -1 for no picture.
double time_encoding(int32_t width, int32_t height);

}  // namespace vh
