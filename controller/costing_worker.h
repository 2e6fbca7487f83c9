// The thread the cue costing runs on: the interface frame hands it a copy of the cue list with
// the profile and inputs to cost against, and takes the costs back at a later frame.
#pragma once

#include "controller/latest_job_worker.h"
#include "machine/cue_costing.h"
#include "machine/machine_profile.h"

#include <vector>

namespace vh {

struct CostingJob {
    CueList list;
    MachineProfile profile;
    CostInputs inputs;
    bool on_show_machine = false;
};

struct CostingResult {
    std::vector<CueCost> costs;
    bool on_show_machine = false;
};

class CostingWorker : public LatestJobWorker<CostingJob, CostingResult> {
public:
    CostingWorker()
        : LatestJobWorker([](CostingJob& job) {
              static const CostModel model{};
              return CostingResult{cost_cues(job.list, job.profile, job.inputs, model), job.on_show_machine};
          }) {}
};

}  // namespace vh
