#include "controller/missing_media_scan.h"

#include "engine/cue_spec.h"

#include <system_error>

namespace vh {

MissingScanResult scan_media_files(const MissingScanJob& job) {
    MissingScanResult result;
    result.revision = job.revision;
    result.sequence = job.sequence;
    for (const auto& [id, file] : job.layers) {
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

MissingMediaScanner::~MissingMediaScanner() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void MissingMediaScanner::post(MissingScanJob job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        job_ = std::move(job);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

std::optional<MissingScanResult> MissingMediaScanner::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<MissingScanResult> result = std::move(done_);
    done_.reset();
    return result;
}

bool MissingMediaScanner::busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return job_.has_value() || scanning_ || done_.has_value();
}

void MissingMediaScanner::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || job_.has_value(); });
        if (stopping_) return;
        MissingScanJob job = std::move(*job_);
        job_.reset();
        scanning_ = true;
        lock.unlock();
        if (job.hold) job.hold();
        MissingScanResult result = scan_media_files(job);
        lock.lock();
        scanning_ = false;
        done_ = std::move(result);
    }
}

}  // namespace vh
