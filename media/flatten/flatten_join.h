// Joins the block movies of a flatten job into one run, without decoding a picture: HAP Q
// Alpha frames are copied, or cut down to their colour section for an opaque HAP Q run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vh {

// Finds the colour section (header included) inside a HAP Q Alpha frame; false for anything
// that is not a well-formed one.
bool hapq_alpha_colour_section(const uint8_t* frame, size_t size, size_t& offset, size_t& length);

// True when the run is finished at `run`. On failure nothing is left there; failed_block, when
// given, is set to the index of the block that could not be read (-1 when the fault was not
// a block's).
bool join_flatten_run(const std::vector<std::filesystem::path>& blocks, bool opaque, int32_t width,
                      int32_t height, double frame_rate, const std::filesystem::path& run,
                      std::string& error, int32_t* failed_block = nullptr);

}  // namespace vh
