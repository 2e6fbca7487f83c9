// The missing-media scan: which layers' files are not there and the size of each that is. It
// runs on a thread of its own, so a show of thousands of layers costs the interface frame no
// file-system calls.
#pragma once

#include "controller/latest_job_worker.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vh {

struct MissingScanJob {
    std::uint64_t revision = 0;
    std::uint64_t sequence = 0;  // rises with every scan asked for
    std::filesystem::path folder;  // relative file texts resolve against it
    // Layer id and file text; one list is handed over again while the show is not edited.
    std::shared_ptr<const std::vector<std::pair<std::string, std::string>>> layers;
    std::uint64_t applied = 0;  // the last answer the frame took from the worker; 0 after a forced scan
    std::function<void()> hold;  // tests: runs on the worker before it looks at any file
};

struct MissingScanResult {
    std::uint64_t revision = 0;
    std::uint64_t sequence = 0;
    // It found what the answer the frame last took did (same_as): missing and sizes are left out.
    bool unchanged = false;
    std::uint64_t same_as = 0;
    std::set<std::string> missing;
    std::map<std::string, std::uint64_t> sizes;
};

MissingScanResult scan_media_files(const MissingScanJob& job);

// The worker's last answer, held between its jobs, with the sequence of the first of the
// answers before it that found the same.
struct MissingScanMemory {
    std::uint64_t sequence = 0;
    std::uint64_t first = 0;
    std::set<std::string> missing;
    std::map<std::string, std::uint64_t> sizes;
};

// Scans, and leaves out what the frame already holds.
MissingScanResult scan_media_files(const MissingScanJob& job, MissingScanMemory& memory);

// Runs the scans away from the interface frame; the job's hold runs before any file is looked at.
class MissingMediaScanner : public LatestJobWorker<MissingScanJob, MissingScanResult> {
public:
    // The memory is held by the work itself, which outlives the worker's thread.
    MissingMediaScanner()
        : LatestJobWorker([memory = std::make_shared<MissingScanMemory>()](MissingScanJob& job) {
              if (job.hold) job.hold();
              return scan_media_files(job, *memory);
          }) {}
};

}  // namespace vh
