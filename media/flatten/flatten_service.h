// Renders the merged video layers of locked cues in the background, one job at a time on a
// worker thread below normal priority, into content-keyed blocks and runs in the show's
// flatten folder.
#pragma once

#include "app/content_hash.h"
#include "media/flatten/flatten_job.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vh::media {

class FlattenService {
public:
    struct Status {
        uint8_t state = 0;  // 0 none, 1 queued, 2 rendering, 3 joining, 4 done, 5 failed
        int32_t blocks = 0;
        int32_t done = 0;
        int32_t current = -1;
        double fraction = 0;
        std::string message;
        std::filesystem::path run;
        bool opaque = false;
        int64_t size = 0;
    };
    enum : uint8_t { none = 0, queued = 1, rendering = 2, joining = 3, done = 4, failed = 5 };

    struct SweepResult {
        int32_t blocks = 0;
        int32_t runs = 0;
        int64_t bytes = 0;
        bool busy = false;
        bool refused = false;  // the folder is a link or lies outside its show: nothing removed
    };

    explicit FlattenService(std::filesystem::path folder);
    ~FlattenService();
    FlattenService(const FlattenService&) = delete;
    FlattenService& operator=(const FlattenService&) = delete;

    Status request(const std::string& name, FlattenJob job);
    Status status(const std::string& name) const;
    static double progress(const Status& status);
    void set_folder(const std::filesystem::path& folder);
    std::filesystem::path folder() const;
    void keep_only(const std::vector<std::string>& names);
    std::vector<std::filesystem::path> finished_runs() const;
    SweepResult sweep();

    static std::filesystem::path block_path(const std::filesystem::path& folder, const ContentHash& key);
    static std::filesystem::path run_path(const std::filesystem::path& folder, const ContentHash& key);

    std::atomic<bool> paused{false};
    std::atomic<uint64_t> job_counter{1};

private:
    struct Queued {
        std::string name;
        FlattenJob job;
        std::vector<ContentHash> keys;
        uint64_t generation = 0;
    };

    void run();
    void drop_queued(const std::string& name);  // mutex held
    bool wait_while_paused() const;             // false when cancelled or stopping

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::filesystem::path folder_;
    std::deque<Queued> queue_;
    std::map<std::string, Status> statuses_;
    std::map<std::string, uint64_t> generations_;
    std::map<std::string, std::string> signatures_;
    std::map<std::string, std::vector<ContentHash>> keys_;
    std::string running_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace vh::media
