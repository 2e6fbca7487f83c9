// A folder to unpack into for the archive targets, and the check that nothing appeared
// beside it.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vh::fuzzing {

class UnpackSandbox {
public:
    UnpackSandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vh-fuzz-unpack-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        base_ = pattern;
        target_ = base_ / "target";
    }
    ~UnpackSandbox() {
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }
    UnpackSandbox(const UnpackSandbox&) = delete;
    UnpackSandbox& operator=(const UnpackSandbox&) = delete;
    const std::filesystem::path& target() const { return target_; }

    // Empties the target for the next input; aborts when anything but the target is in the
    // base folder.
    void check_and_clear() const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(base_, ec))
            if (entry.path() != target_) std::abort();
        std::filesystem::remove_all(target_, ec);
        std::filesystem::create_directories(target_, ec);
    }

private:
    std::filesystem::path base_;
    std::filesystem::path target_;
};

}  // namespace vh::fuzzing
