// The updater. Updates are installed through the launcher's install slots, which this
// system does not have, so the updater is unavailable here and its worker never runs.
#pragma once

#include <filesystem>
#include <string>

namespace vh::update {

class Updater {
public:
    // 0 unavailable, 1 idle.
    int state() const { return state_; }

    void init(const std::filesystem::path& program_folder, const std::string& version,
              const std::filesystem::path& settings_folder);
    void check_at_startup();
    void tick(double seconds_since_start);

private:
    int state_ = 1;
    std::string version_;
};

}  // namespace vh::update
