#pragma once
// HAP frames: GPU block-compressed textures behind small section headers, optionally compressed
// with Snappy and cut into chunks. Decoding keeps the block form; nothing is turned into RGB.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vh {

// Texture codes: 0 BC1, 1 BC3, 2 scaled YCoCg BC3, 3 BC4, 4 BC7 (pixel format = code + 1).
struct HapTexture {
    uint8_t format = 0;
    std::vector<uint8_t> bytes;
};

struct HapChunkJob {
    const uint8_t* source = nullptr;
    size_t source_length = 0;
    size_t output_offset = 0;
    size_t output_length = 0;
    uint8_t compressor = 0;
    bool ok = false;
};

struct HapSection {
    uint8_t type = 0;
    const uint8_t* contents = nullptr;
    size_t length = 0;     // contents
    size_t whole_size = 0; // header and contents
};

// threads: 1 on this thread; 2 or more over the work pool with at most that many threads;
// 0 or less over the whole pool for textures of 512 KiB and more, else on this thread.
bool decode_hap_frame(const uint8_t* data, size_t length, int32_t width, int32_t height,
                      std::vector<HapTexture>& textures, std::string& error, int32_t threads);
bool decode_hap_texture(uint8_t type, const uint8_t* contents, size_t length, int32_t width,
                        int32_t height, HapTexture& texture, std::string& error, int32_t threads);

uint64_t hap_texture_bytes(uint8_t code, int32_t width, int32_t height);
uint32_t hap_block_bytes(uint8_t code);
bool is_hap_codec(const std::string& fourcc);
std::string hap_codec_name(const std::string& fourcc);
bool read_hap_section(const uint8_t* bytes, size_t length, HapSection& out);

} // namespace vh
