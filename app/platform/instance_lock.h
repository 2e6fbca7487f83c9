// One lock per user that tells a second running copy of the program that another one runs.
#pragma once

#include <filesystem>
#include <string>

namespace vh {

class InstanceLock {
public:
    enum class Result { held, other_copy_running, failed };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Opens "<name>.lock" in the folder and takes it without waiting; kept until destroyed.
    Result acquire(const std::filesystem::path& folder, const std::string& name);
    const std::filesystem::path& path() const { return path_; }
    // Why the lock failed (the system's words), empty otherwise.
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::filesystem::path path_;
    std::string error_;
};

// Where the lock lives: $XDG_RUNTIME_DIR when set and absolute, else the settings folder
// (empty when neither is known).
std::filesystem::path instance_lock_folder(const std::filesystem::path& settings_folder);

}  // namespace vh
