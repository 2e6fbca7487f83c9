// This computer's machine probe. This build keeps the GPU rows it is given; measuring and
// saving the profile come later.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vh {

class MachineProbe {
public:
    struct GpuRow {
        std::string name;
        std::string vendor;
        std::string kind;  // "integrated", "discrete", "virtual", "software (CPU)", "other"
        uint64_t memory = 0;
        bool used = false;
    };

    // Takes the GPU list into this computer's profile.
    void set_gpus(std::vector<GpuRow> rows);
    std::vector<GpuRow> gpus() const;

private:
    mutable std::mutex mutex_;
    std::vector<GpuRow> gpus_;
};

}  // namespace vh
