/*
 * Sorts layer ids by whether a size can be read for their file: failures go to the missing set,
 * the others to the size map. The second form runs the same scan, then compares it with the
 * worker's memory and sends a short reference when the frame already holds the same finding.
 */
#include "controller/missing_media_scan.h"

#include "engine/cue_spec.h"

#include <system_error>

namespace vh {

MissingScanResult scan_media_files(const MissingScanJob& job) {
    MissingScanResult result;
    result.revision = job.revision;
    result.sequence = job.sequence;
    // Without a list the answer is empty but still carries its revision and sequence.
    if (!job.layers) return result;
    for (const auto& [id, file] : *job.layers) {
        if (file.empty()) {
            result.missing.insert(id);
            continue;
        }
        // stat() follows links and never opens the file: a FIFO or a link loop fails at once.
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(resolve_path(file, job.folder), ec);
        if (ec)
            result.missing.insert(id);
        else
            result.sizes[id] = static_cast<std::uint64_t>(size);
    }
    return result;
}

MissingScanResult scan_media_files(const MissingScanJob& job, MissingScanMemory& memory) {
    MissingScanResult result = scan_media_files(job);
    const bool same = memory.sequence != 0 && memory.missing == result.missing && memory.sizes == result.sizes;
    if (!same) {
        memory.first = result.sequence;
        memory.missing = result.missing;
        memory.sizes = result.sizes;
    } else if (job.applied != 0 && job.applied >= memory.first) {
        // If answers 4, 5 and 6 agree, first stays 4: a job with applied 5 gets a reference, one
        // with applied 3 the full sets.
        result.unchanged = true;
        result.same_as = job.applied;
        result.missing.clear();
        result.sizes.clear();
    }
    memory.sequence = result.sequence;
    return result;
}

}  // namespace vh
