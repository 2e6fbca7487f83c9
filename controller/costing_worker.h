// The thread the cue costing runs on. The interface frame hands it shared, read-only pieces (the
// main list's cues as the edit history holds them, the file sizes and the copies' facts as of
// their last change) with the few values that are cheap to copy; the worker makes the list that
// is costed, costs it and indexes the costs, and the frame takes them at a later frame. The
// costs the frame is done with are handed back to be freed here.
#pragma once

#include "controller/flat_pictures.h"
#include "controller/latest_job_worker.h"
#include "machine/cue_costing.h"
#include "machine/machine_profile.h"
#include "media/library/media_states.h"
#include "show/show.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vh {

// What the costing reads of a video's media state, by layer id.
struct CostingCopyFacts {
    MediaStatus status = MediaStatus::no_file;
    bool from_copy = false;
    std::string codec;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double fps = 0;
    std::int64_t bytes = 0;
};
using CostingCopies = std::map<std::string, CostingCopyFacts>;
using CostingFileSizes = std::map<std::string, std::uint64_t>;

struct CostingJob {
    std::shared_ptr<const Show> rest;  // the show without its cues: the main list's other members
    std::vector<std::shared_ptr<const Cue>> cues;  // the main list's
    // Locked cues whose flattened pictures are ready, by position in `cues`.
    std::vector<std::pair<std::size_t, std::vector<FlatPictureGroup>>> flat;
    std::shared_ptr<const CostingFileSizes> sizes;
    std::shared_ptr<const CostingCopies> copies;
    MachineProfile profile;
    CostInputs inputs;  // without file sizes: `sizes` gives them
    bool on_show_machine = false;
};

struct CostingResult {
    std::vector<CueCost> costs;
    std::map<std::string, std::size_t> index;  // cue id to position; a later duplicate id wins
    std::int32_t over_budget = 0;
    bool on_show_machine = false;
};

// The list as it is costed: the cues with their flattened pictures, and each video that plays
// once converted as the copy it plays or will play (HAP for a cue whose copies are HAP, else
// HAP Q, its size then unknown). `file_bytes` gains the flattened pictures' sizes and the
// ready copies'. Reads the pictures' files for their sizes.
CueList costed_cue_list(const CostingJob& job, std::map<std::string, std::uint64_t>& file_bytes);

CostingResult run_costing_job(CostingJob& job);

class CostingWorker : public LatestJobWorker<CostingJob, CostingResult> {
public:
    // Below the interface and the engine: the last costs stay shown until the new are in.
    CostingWorker() : LatestJobWorker([](CostingJob& job) { return run_costing_job(job); }, true) {}
};

}  // namespace vh
