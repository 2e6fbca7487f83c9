// Reads mesh files on a thread of its own, so no interface frame waits on a file.
#pragma once

#include "stage/mesh_files.h"

#include <chrono>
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
        // The other files the mesh is made of (a ".gltf" file's buffers), UTF-8, each with its
        // size and write time as they were before it was read.
        std::vector<std::string> parts;
        std::string part_stamps;
    };

    MeshReadWorker() = default;
    ~MeshReadWorker();
    MeshReadWorker(const MeshReadWorker&) = delete;
    MeshReadWorker& operator=(const MeshReadWorker&) = delete;

    void post(Job job);
    std::vector<Done> take();
    // Jobs waiting or being read, or reads not taken yet.
    bool busy() const;
    // Waits until nothing is waiting or being read, or the time is up; false then.
    bool wait_idle(std::chrono::milliseconds limit);
    // Waits for the read in hand and ends the thread; later posts are dropped.
    void stop();

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    std::vector<Done> done_;
    int reading_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vh
