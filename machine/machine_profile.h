#pragma once
// What one computer can play: its facts, GPUs and displays, and the two measured rates the
// cue costing judges by. A rate of 0 means "not measured", never "slow". The same JSON form is
// this computer's "machine-profile.json", a profile file the operator carries to another
// computer, and the show machine inside a show.

#include <cstdint>
#include <string>
#include <vector>

namespace vh {

struct MachineProfile {
    struct Gpu {
        std::string name;
        std::string vendor;  // as the GPU layer names the PCI vendor id
        std::string type;    // "integrated", "discrete", "virtual", "software (CPU)", "other"
        uint64_t memory_bytes = 0;  // device-local
        bool used = false;          // the one GPU the program draws with
        bool operator==(const Gpu&) const = default;
    };
    struct Display {
        std::string name;
        int32_t width = 0;
        int32_t height = 0;
        int32_t refresh_hz = 0;
        bool operator==(const Display&) const = default;
    };

    std::string name;
    std::string made;  // local "%Y-%m-%d %H:%M"
    std::string os;
    std::string cpu_name;  // empty when unknown
    int32_t cpu_cores = 0;
    uint64_t memory_bytes = 0;
    std::vector<Gpu> gpus;
    std::vector<Display> displays;
    double unpack_bytes_per_s_core = 0;  // HAP unpacking of one core, unpacked bytes per second
    double drive_bytes_per_s = 0;
    uint64_t drive_measured_bytes = 0;
    std::string drive_path;  // '/' separators
    std::string drive_when;  // local "%Y-%m-%d %H:%M"

    // The GPU cues are costed on: the one in use, else the first; null without any.
    const Gpu* costing_gpu() const;

    bool operator==(const MachineProfile&) const = default;
};

// Indent 2, keys sorted, no line feed at the end; every key is written.
std::string write_machine_profile(const MachineProfile& profile);

// True with `profile` replaced by the one read. False with `profile` untouched and `error` set to
// "it is not JSON", "it is not a Cuevane machine profile", or "a value has the wrong type (...)".
// Never throws.
bool read_machine_profile(const std::string& text, MachineProfile& profile, std::string& error);

}  // namespace vh
