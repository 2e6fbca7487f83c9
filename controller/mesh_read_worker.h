// Reads mesh files on a thread of its own, so no interface frame waits on a file.
#pragma once

#include "stage/mesh_files.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vh {

class MeshReadWorker {
public:
    struct Job {
        std::string screen_id;
        std::string key;
        std::string path;  // UTF-8
        MeshOptions options;
    };
    struct Done {
        std::string screen_id;
        std::string key;
        LoadedMesh mesh;
        double read_ms = 0.0;
    };

    MeshReadWorker() = default;
    ~MeshReadWorker();
    MeshReadWorker(const MeshReadWorker&) = delete;
    MeshReadWorker& operator=(const MeshReadWorker&) = delete;

    void post(Job job);
    std::vector<Done> take();
    // Jobs waiting or being read, or reads not taken yet.
    bool busy() const;
    // Waits for the read in hand and ends the thread; later posts are dropped.
    void stop();

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<Done> done_;
    int reading_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vh
