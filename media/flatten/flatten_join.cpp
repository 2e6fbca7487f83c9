/*
 * Copies the frames of finished block movies, in list order, into one new movie. join_flatten_run
 * opens a reader for each block in turn and feeds a single writer; for an opaque run each frame
 * first goes through hapq_alpha_colour_section, which walks the section headers and leaves the
 * compressed data alone. Once the writer is open, a run is either finished or cancelled, so each
 * error path has to call cancel.
 */
#include "media/flatten/flatten_join.h"

#include "media/quicktime.h"
#include "media/quicktime_writer.h"

#include <algorithm>
#include <cmath>

namespace vh {

namespace {

uint32_t le24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
uint32_t le32(const uint8_t* p) { return le24(p) | uint32_t(p[3]) << 24; }

}  // namespace

bool hapq_alpha_colour_section(const uint8_t* frame, size_t size, size_t& offset, size_t& length) {
    if (size < 4) return false;
    uint64_t outer_size = le24(frame);
    uint64_t outer_header = 4;
    // A zero 24-bit length means the real one stands in the next four bytes, which makes the
    // header 8 bytes long instead of 4. The sizes are 64-bit so that adding a header to a 32-bit
    // length cannot wrap.
    if (outer_size == 0) {
        if (size < 8) return false;
        outer_size = le32(frame + 4);
        outer_header = 8;
    }
    if (outer_header + outer_size > size || frame[3] != 0x0D || size < outer_header + 4) return false;
    const uint8_t* inner = frame + outer_header;
    uint64_t inner_size = le24(inner);
    uint64_t inner_header = 4;
    if (inner_size == 0) {
        if (size < outer_header + 8) return false;
        inner_size = le32(inner + 4);
        inner_header = 8;
    }
    if (outer_header + inner_header + inner_size > size) return false;
    // With short headers and 100 bytes of colour data this gives offset 4 and length 104: the
    // outer header is dropped, the inner one kept.
    offset = size_t(outer_header);
    length = size_t(inner_header + inner_size);
    return true;
}

bool join_flatten_run(const std::vector<std::filesystem::path>& blocks, bool opaque, int32_t width,
                      int32_t height, double frame_rate, const std::filesystem::path& run,
                      std::string& error, int32_t* failed_block) {
    if (failed_block) *failed_block = -1;
    HapMovWriter writer;
    // The rate is passed as thousandths over 1000, so 29.97 becomes 29970/1000; a rate that is not
    // finite becomes 1/1000.
    const double milli = std::isfinite(frame_rate) ? std::clamp(std::round(frame_rate * 1000), 1.0, 2147483647.0) : 1.0;
    if (!writer.open(run, !opaque, width, height, int32_t(milli), 1000, error)) return false;
    auto fail = [&](size_t block, std::string text) {
        writer.cancel();
        error = std::move(text);
        if (failed_block) *failed_block = int32_t(block);
        return false;
    };
    std::vector<uint8_t> sample, cut;
    for (size_t b = 0; b < blocks.size(); ++b) {
        MovReader reader;
        std::string read_error;
        if (!reader.open(blocks[b], read_error)) return fail(b, read_error);
        const MovReader::Track* track = reader.video_track();
        if (!track || track->width != width || track->height != height)
            return fail(b, "a block is not the run's size");
        for (const MovReader::Sample& s : track->samples) {
            if (!reader.read_sample(s, sample)) return fail(b, "a block's frame could not be read");
            const std::vector<uint8_t>* out = &sample;
            if (opaque) {
                size_t offset = 0, length = 0;
                if (!hapq_alpha_colour_section(sample.data(), sample.size(), offset, length))
                    return fail(b, "a block's frame is not HAP Q Alpha");
                cut.assign(sample.begin() + ptrdiff_t(offset), sample.begin() + ptrdiff_t(offset + length));
                out = &cut;
            }
            // A write error is not a block's fault, so it bypasses fail and failed_block stays -1.
            if (!writer.write_frame(*out, error)) {
                writer.cancel();
                return false;
            }
        }
    }
    if (!writer.finish(error)) {
        writer.cancel();
        return false;
    }
    return true;
}

}  // namespace vh
