#pragma once
// The "VH_MEDIA" drag payload: the paths of media files carried by drag and drop inside the
// program, joined by "\n" and ended by one byte 0.
#include <string>
#include <vector>

namespace vh {

inline constexpr const char* media_payload_type = "VH_MEDIA";

// The payload's bytes, byte 0 included (its size is the text's plus 1).
std::string make_media_payload(const std::vector<std::string>& paths);
// The paths of a payload, in order; trailing zero bytes and empty pieces give none.
std::vector<std::string> decode_media_payload(const void* data, int size);

}  // namespace vh
