/*
 * Renders one block of a job into a HAP Q Alpha movie, and times the same work on made-up
 * pictures. For each frame the layers are sampled, their source frames loaded through one reader
 * per layer, and the result composed in premultiplied floats by the job's GPU hook or by the CPU
 * rows here. The picture is then turned into straight 8-bit RGBA, encoded and written. The readers
 * keep their last frame, so a source frame shown several times in a row is decoded once.
 */
#include "media/flatten/flatten_render.h"

#include "media/block_decoder.h"
#include "media/block_encoders.h"
#include "media/hap_encoder.h"
#include "media/quicktime_writer.h"
#include "media/work_pool.h"
#include "engine/placement/placement.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace vh {

// Has to succeed before load or load_rgba, which use track without testing it.
bool FlattenLayerReader::open(const std::filesystem::path& file, std::string& error) {
    if (!mov.open(file, error)) return false;
    track = mov.video_track();
    if (!track || track->samples.empty()) {
        error = "no video in " + file.string();
        return false;
    }
    return true;
}

// The index must lie within the track's samples; render_flatten_block clamps it first.
bool FlattenLayerReader::load(int64_t index, std::string& error) {
    if (held == index) return true;
    // Both marks are cleared before the buffers are overwritten. If reading or decoding then
    // fails, the next call tries again instead of taking half-replaced data for a held frame.
    held = -1;
    rgba_held = -1;
    if (!mov.read_sample(track->samples[size_t(index)], bytes)) {
        error = "a frame could not be read";
        return false;
    }
    textures.clear();
    if (!decode_hap_frame(bytes.data(), bytes.size(), track->width, track->height, textures, error, 0))
        return false;
    if (textures.empty()) {
        error = "a frame has no picture";
        return false;
    }
    held = index;
    return true;
}

// A second cache on top of load: the textures may already be held for this index while the RGBA
// picture is not. A second texture, where there is one, supplies the alpha.
bool FlattenLayerReader::load_rgba(int64_t index, std::string& error) {
    if (rgba_held == index) return true;
    if (!load(index, error)) return false;
    const HapTexture* alpha = textures.size() > 1 ? &textures[1] : nullptr;
    if (!decode_texture_rgba8(textures[0], alpha, track->width, track->height, rgba)) {
        error = "this kind of HAP is not drawn on the CPU (HAP R)";
        return false;
    }
    rgba_held = index;
    return true;
}

// Clears one row, then draws the layers over it in list order. It writes to no other row, which is
// what lets compose_flat_picture run rows in parallel without a lock.
void compose_flat_row(const std::vector<FlatCpuLayer>& layers, float* picture, int32_t width,
                      int32_t /*height*/, int32_t row) {
    float* out = picture + size_t(row) * size_t(width) * 4;
    std::fill(out, out + size_t(width) * 4, 0.0f);
    // Pixels are sampled at their centres, hence the half added here and to x.
    const float py = float(row) + 0.5f;
    for (const FlatCpuLayer& layer : layers) {
        if (!layer.rgba || layer.width < 1 || layer.height < 1) continue;
        const float* m = layer.transform;
        const float lw = float(layer.width), lh = float(layer.height);
        const float maxx = lw - 1, maxy = lh - 1;
        const size_t stride = size_t(layer.width) * 4;
        for (int32_t x = 0; x < width; ++x) {
            const float px = float(x) + 0.5f;
            const float u = m[0] * px + m[1] * py + m[2];
            const float v = m[4] * px + m[5] * py + m[6];
            // m[8] to m[11] bound the visible part of the source; a point exactly on the upper
            // bound is outside. Written as a negation so that a NaN coordinate skips the pixel
            // too.
            if (!(u >= m[8] && u < m[10] && v >= m[9] && v < m[11])) continue;
            // Texel centres lie at halves, so half a texel is taken off before blending. In a
            // layer 4 wide, u = 0.5 gives 1.5: texels 1 and 2 weigh the same. Near the border the
            // clamp repeats the edge texel.
            const float sx = std::clamp(u * lw - 0.5f, 0.0f, maxx);
            const float sy = std::clamp(v * lh - 0.5f, 0.0f, maxy);
            const int32_t x0 = int32_t(sx), y0 = int32_t(sy);
            // On the last column or row the neighbour would lie outside the picture, so the edge
            // texel stands in for it.
            const int32_t x1 = std::min(x0 + 1, layer.width - 1), y1 = std::min(y0 + 1, layer.height - 1);
            const float fx = sx - float(x0), fy = sy - float(y0);
            const uint8_t* r0 = layer.rgba + size_t(y0) * stride;
            const uint8_t* r1 = layer.rgba + size_t(y1) * stride;
            const uint8_t* t00 = r0 + size_t(x0) * 4;
            const uint8_t* t10 = r0 + size_t(x1) * 4;
            const uint8_t* t01 = r1 + size_t(x0) * 4;
            const uint8_t* t11 = r1 + size_t(x1) * 4;
            const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
            float s[4];
            for (int c = 0; c < 4; ++c)
                s[c] = (float(t00[c]) * w00 + float(t10[c]) * w10 + float(t01[c]) * w01 + float(t11[c]) * w11) *
                       (1.0f / 255.0f);
            // Source colours are straight, so they are multiplied by alpha here, while the picture
            // already holds premultiplied ones. White at a = 0.5 over opaque black gives colour
            // 0.5 and alpha 0.5 + 1 * 0.5 = 1.
            const float a = s[3] * layer.opacity;
            float* o = out + size_t(x) * 4;
            o[0] = s[0] * a + o[0] * (1 - a);
            o[1] = s[1] * a + o[1] * (1 - a);
            o[2] = s[2] * a + o[2] * (1 - a);
            o[3] = a + o[3] * (1 - a);
        }
    }
}

namespace {

struct ComposeJob {
    const std::vector<FlatCpuLayer>* layers;
    float* picture;
    int32_t width;
    int32_t height;
};

void compose_item(void* context, uint64_t row) {
    const ComposeJob& job = *static_cast<const ComposeJob*>(context);
    compose_flat_row(*job.layers, job.picture, job.width, job.height, int32_t(row));
}

// Rounds to the nearest step and clamps, so 0.5 gives 128 and anything above 1 gives 255.
uint8_t to_byte(float v) {
    const float s = std::round(v * 255.0f);
    return s <= 0 ? 0 : (s >= 255 ? 255 : uint8_t(s));
}

// The alpha section is encoded even when a frame is fully opaque. Whether the whole block is
// opaque is known only after its last frame, and join_flatten_run expects both sections before it
// cuts one away.
bool encode_frame(const std::vector<uint8_t>& rgba, int32_t width, int32_t height, std::vector<uint8_t>& colour,
                  std::vector<uint8_t>& alpha, std::vector<uint8_t>& frame) {
    RgbaImage image{rgba.data(), width, height, uint64_t(width) * 4};
    image.encode_ycocg_dxt5(colour);
    image.encode_alpha_bc4(alpha);
    encode_hap_frame(true, colour, &alpha, 8, frame);
    return true;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void compose_flat_picture(const std::vector<FlatCpuLayer>& layers, float* picture, int32_t width, int32_t height) {
    // The workers read this local through a pointer, so parallel_for must not return before the
    // last row is done.
    ComposeJob job{&layers, picture, width, height};
    WorkPool::instance().parallel_for(uint64_t(height), compose_item, &job, 0);
}

// Returns whether each pixel came out with alpha 255, judged on the rounded byte: 0.999 still
// counts as opaque.
bool flat_picture_to_rgba8(const float* picture, size_t pixels, uint8_t fill, uint8_t* out) {
    bool opaque = true;
    for (size_t i = 0; i < pixels; ++i) {
        const float* p = picture + i * 4;
        uint8_t* o = out + i * 4;
        // Premultiplied colour is already the colour over black, so it is kept as it is and alpha
        // is set to full. This branch never clears opaque.
        if (fill == flatten_fill_black) {
            o[0] = to_byte(p[0]);
            o[1] = to_byte(p[1]);
            o[2] = to_byte(p[2]);
            o[3] = 255;
            continue;
        }
        const float a = p[3];
        // Division undoes the premultiplying: colour 0.25 at alpha 0.5 becomes 0.5. At alpha 0
        // there is nothing to divide by, and the pixel is stored as zeros.
        if (a > 0) {
            o[0] = to_byte(p[0] / a);
            o[1] = to_byte(p[1] / a);
            o[2] = to_byte(p[2] / a);
        } else {
            o[0] = o[1] = o[2] = 0;
        }
        o[3] = to_byte(a);
        if (o[3] != 255) opaque = false;
    }
    return opaque;
}

// The opaque result means something only when this returns true, as it starts out true and is
// cleared by the first frame that has a pixel with alpha below 255. The completion marker is not
// written here.
bool render_flatten_block(const FlattenJob& job, int32_t block, const std::filesystem::path& movie,
                          bool& opaque, std::string& error, const std::atomic<bool>* cancel,
                          const FlattenProgress& progress) {
    opaque = true;
    const int64_t per_block = flatten_frames_per_block(job);
    const int64_t total = flatten_total_frames(job);
    const int64_t first = int64_t(block) * per_block;
    const int64_t count = std::min(total - first, per_block);
    // A block index past the end of the job gives a count below 1 and is refused here, before any
    // file is opened.
    if (block < 0 || count < 1 || job.width < 1 || job.height < 1) {
        error = "nothing to render";
        return false;
    }
    // The vector is created at full size and does not grow, because the GPU layers hold pointers
    // to the textures inside its elements. Opening the sources before the writer means a missing
    // file fails before the movie is started.
    std::vector<FlattenLayerReader> readers(job.layers.size());
    for (size_t i = 0; i < readers.size(); ++i)
        if (!readers[i].open(job.layers[i].file, error)) return false;

    HapMovWriter writer;
    // The same thousandths form that join_flatten_run uses, so blocks and run are given matching
    // rates.
    const double milli = std::clamp(std::round(job.frame_rate * 1000), 1.0, 2147483647.0);
    if (!writer.open(movie, true, job.width, job.height, int32_t(milli), 1000, error)) return false;

    const size_t pixels = size_t(job.width) * size_t(job.height);
    std::vector<float> picture(pixels * 4);
    std::vector<uint8_t> rgba(pixels * 4);
    std::vector<uint8_t> colour, alpha, frame;
    std::vector<FlatCpuLayer> cpu_layers;
    std::vector<media::FlatGpuLayer> gpu_layers;
    for (int64_t n = first; n < first + count; ++n) {
        // Checked once a frame, so a cancel takes effect after the frame in progress at the
        // latest.
        if (cancel && cancel->load()) {
            writer.cancel();
            error = "cancelled";
            return false;
        }
        const double t = flatten_frame_time(job, n);
        cpu_layers.clear();
        gpu_layers.clear();
        for (size_t i = 0; i < job.layers.size(); ++i) {
            const FlatLayerSample s = sample_flat_layer(job.layers[i], t, job.width, job.height);
            if (!s.visible) continue;
            // Each layer has its own reader, even when two layers play the same file: loading one
            // layer must not overwrite pixels that another has already put in the list.
            FlattenLayerReader& reader = readers[i];
            // The sampled frame comes from the layer's record, the sample count from the file just
            // opened; the clamp keeps the index valid if the two differ.
            const int64_t index = std::clamp<int64_t>(s.frame, 0, int64_t(reader.track->samples.size()) - 1);
            if (job.gpu) {
                if (!reader.load(index, error)) {
                    writer.cancel();
                    return false;
                }
                media::FlatGpuLayer g;
                g.slot = int32_t(i);
                g.frame = n == first ? -1 : int32_t(index);
                g.textures = &reader.textures;
                g.width = reader.track->width;
                g.height = reader.track->height;
                std::memcpy(g.transform, s.transform, sizeof g.transform);
                g.opacity = s.opacity;
                gpu_layers.push_back(g);
            } else {
                if (!reader.load_rgba(index, error)) {
                    writer.cancel();
                    return false;
                }
                FlatCpuLayer c;
                c.rgba = reader.rgba.data();
                c.width = reader.track->width;
                c.height = reader.track->height;
                std::memcpy(c.transform, s.transform, sizeof c.transform);
                c.opacity = s.opacity;
                cpu_layers.push_back(c);
            }
        }
        if (job.gpu) {
            if (!job.gpu(job.width, job.height, gpu_layers, picture, error)) {
                writer.cancel();
                return false;
            }
            // A hook may hand back a shorter buffer; the rest is filled with transparent black so
            // that the conversion does not read past its end.
            if (picture.size() < pixels * 4) picture.resize(pixels * 4, 0.0f);
        } else {
            compose_flat_picture(cpu_layers, picture.data(), job.width, job.height);
        }
        if (!flat_picture_to_rgba8(picture.data(), pixels, job.fill, rgba.data())) opaque = false;
        encode_frame(rgba, job.width, job.height, colour, alpha, frame);
        if (!writer.write_frame(frame, error)) {
            writer.cancel();
            return false;
        }
        if (progress) progress(int32_t(n - first + 1), int32_t(count));
    }
    if (!writer.finish(error)) {
        writer.cancel();
        return false;
    }
    return true;
}

// Milliseconds for one composed frame, or -1 for empty sizes or a failing hook. With a hook it
// times the GPU instead of the CPU. Source files are not read, and encoding is not part of the
// figure.
double time_cpu_frame(int32_t width, int32_t height, int32_t layers, const FlattenGpuHook& gpu, std::string& error) {
    if (width < 1 || height < 1 || layers < 1) return -1;
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<uint8_t> grey(pixels * 4, 128);
    HapTexture texture;
    texture.format = 1;  // plain BC3: decoded as it stands
    RgbaImage{grey.data(), width, height, uint64_t(width) * 4}.encode_ycocg_dxt5(texture.bytes);
    std::vector<std::vector<HapTexture>> textures(size_t(layers), std::vector<HapTexture>{texture});
    LayerPlacement place;
    place.fit = 2;
    const UvTransform uv = layer_uv_transform(float(width), float(height), width, height, place);
    std::vector<float> picture(pixels * 4);
    std::vector<std::vector<uint8_t>> rgba(static_cast<size_t>(layers));
    double best = -1;
    for (int run = 0; run < 4; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (gpu) {
            std::vector<media::FlatGpuLayer> list;
            for (int32_t i = 0; i < layers; ++i) {
                media::FlatGpuLayer g;
                g.slot = i;
                // The index changes with each run, so the compositor cannot take the texture for
                // one it already holds, and the upload is timed as well.
                g.frame = run;
                g.textures = &textures[size_t(i)];
                g.width = width;
                g.height = height;
                std::memcpy(g.transform, &uv, sizeof g.transform);
                g.opacity = 0.9f;
                list.push_back(g);
            }
            if (!gpu(width, height, list, picture, error)) return -1;
        } else {
            std::vector<FlatCpuLayer> list;
            for (int32_t i = 0; i < layers; ++i) {
                // Decoding stands inside the timed span because a real frame that changes its
                // source picture pays for it too.
                decode_texture_rgba8(textures[size_t(i)][0], nullptr, width, height, rgba[size_t(i)]);
                FlatCpuLayer c;
                c.rgba = rgba[size_t(i)].data();
                c.width = width;
                c.height = height;
                std::memcpy(c.transform, &uv, sizeof c.transform);
                c.opacity = 0.9f;
                list.push_back(c);
            }
            compose_flat_picture(list, picture.data(), width, height);
        }
        const double ms = ms_since(start);
        // Run 0 only warms up and is not counted; the result is the fastest of the other three.
        if (run > 0 && (best < 0 || ms < best)) best = ms;
    }
    return best;
}

// Milliseconds for encoding the colour and alpha of one picture, the faster of two runs; packing
// them into a HAP frame is not timed.
double time_encoding(int32_t width, int32_t height) {
    if (width < 1 || height < 1) return -1;
    std::vector<uint8_t> noise(size_t(width) * size_t(height) * 4);
    // Fixed noise, the same on each call, so that timings can be compared. The product is meant to
    // wrap at 32 bits and its top byte is used: i = 1 gives 158, i = 2 gives 60.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((uint32_t(i) * 2654435761u) >> 24);
    RgbaImage image{noise.data(), width, height, uint64_t(width) * 4};
    std::vector<uint8_t> colour, alpha;
    double best = -1;
    for (int run = 0; run < 2; ++run) {
        const auto start = std::chrono::steady_clock::now();
        image.encode_ycocg_dxt5(colour);
        image.encode_alpha_bc4(alpha);
        const double ms = ms_since(start);
        if (best < 0 || ms < best) best = ms;
    }
    return best;
}

}  // namespace vh
