// A fuzz target is one function. All of them are linked into one program, fuzz_targets, which
// runs the one named by VH_FUZZ_TARGET or by the name it was called by (fuzz_<name>, a link to
// it): one program builds far faster than fifty, each of which would compile and link alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vh::fuzz {
using Target = int (*)(const std::uint8_t* data, std::size_t size);
bool add_target(const char* name, Target target);
}  // namespace vh::fuzz

// VH_FUZZ_TARGET(name)(const uint8_t* data, size_t size) { ... }, inside a namespace of the
// file's own, stands where LLVMFuzzerTestOneInput would.
#define VH_FUZZ_TARGET(name)                                                                \
    int fuzz_one(const std::uint8_t* data, std::size_t size);                               \
    [[maybe_unused]] const bool fuzz_target_added = ::vh::fuzz::add_target(#name, &fuzz_one); \
    int fuzz_one
