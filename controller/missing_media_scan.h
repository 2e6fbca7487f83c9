// The missing-media scan: which layers' files are not there and the size of each that is. It
// runs on a thread of its own, so a show of thousands of layers costs the interface frame no
// file-system calls.
#pragma once

#include "controller/latest_job_worker.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vh {

struct MissingScanJob {
    std::uint64_t revision = 0;
    std::uint64_t sequence = 0;  // rises with every scan asked for
    std::filesystem::path folder;  // relative file texts resolve against it
    std::vector<std::pair<std::string, std::string>> layers;  // layer id, file text
    std::function<void()> hold;  // tests: runs on the worker before it looks at any file
};

struct MissingScanResult {
    std::uint64_t revision = 0;
    std::uint64_t sequence = 0;
    std::set<std::string> missing;
    std::map<std::string, std::uint64_t> sizes;
};

MissingScanResult scan_media_files(const MissingScanJob& job);

// Runs the scans away from the interface frame; the job's hold runs before any file is looked at.
class MissingMediaScanner : public LatestJobWorker<MissingScanJob, MissingScanResult> {
public:
    MissingMediaScanner()
        : LatestJobWorker([](MissingScanJob& job) {
              if (job.hold) job.hold();
              return scan_media_files(job);
          }) {}
};

}  // namespace vh
