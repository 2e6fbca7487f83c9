// Reads any text as a machine profile. A failed read leaves the profile as it was; a profile that
// was read writes a text that reads back into a profile writing the same text again.
#include "fuzz/fuzz_target.h"
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/machine_profile.h"

namespace vh_fuzz_machine_profile {

VH_FUZZ_TARGET(machine_profile)(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    vh::MachineProfile profile;
    profile.name = "untouched";
    profile.gpus.push_back({"g", "v", "discrete", 1, true});
    const vh::MachineProfile before = profile;
    std::string error;
    if (!vh::read_machine_profile(text, profile, error)) {
        if (!(profile == before) || error.empty()) {
            std::fprintf(stderr, "a failed read changed the profile or gave no reason (%s)\n", error.c_str());
            std::abort();
        }
        return 0;
    }
    const std::string once = vh::write_machine_profile(profile);
    vh::MachineProfile again;
    if (!vh::read_machine_profile(once, again, error)) {
        std::fprintf(stderr, "written profile does not read: %s\n%s\n", error.c_str(), once.c_str());
        std::abort();
    }
    const std::string twice = vh::write_machine_profile(again);
    if (twice != once) {
        std::fprintf(stderr, "--- once\n%s\n--- twice\n%s\n", once.c_str(), twice.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace vh_fuzz_machine_profile
