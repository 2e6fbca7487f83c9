#include "machine/machine_probe.h"

namespace vh {

void MachineProbe::set_gpus(std::vector<GpuRow> rows) {
    std::lock_guard<std::mutex> lock(mutex_);
    gpus_ = std::move(rows);
}

std::vector<MachineProbe::GpuRow> MachineProbe::gpus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gpus_;
}

}  // namespace vh
