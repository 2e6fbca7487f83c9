// The missing-media scan: which layers' files are not there and the size of each that is. It
// runs on a thread of its own, so a show of thousands of layers costs the interface frame no
// file-system calls.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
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

// One job at a time; a job posted while another waits replaces it, and only the latest result
// is kept. Nothing the main thread calls waits on a scan.
class MissingMediaScanner {
public:
    MissingMediaScanner() = default;
    ~MissingMediaScanner();
    MissingMediaScanner(const MissingMediaScanner&) = delete;
    MissingMediaScanner& operator=(const MissingMediaScanner&) = delete;

    void post(MissingScanJob job);
    std::optional<MissingScanResult> take();
    // A job waiting or being scanned, or a result not taken yet.
    bool busy() const;

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<MissingScanJob> job_;
    std::optional<MissingScanResult> done_;
    bool scanning_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vh
