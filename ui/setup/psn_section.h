// The PosiStageNet part of the Inputs panel: the switch, the sources heard and kept with their
// line-ups on the stage, and the trackers heard.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "io/input_service.h"
#include "io/inputs_config.h"
#include "ui/kit/length_field.h"

namespace vh {

class ShowController;

// A tracker with no position yet, or none new for more than 2 s.
bool psn_tracker_stale(const PsnTrackerRow& tracker, std::int64_t now_ns);

class PsnSection {
public:
    explicit PsnSection(ShowController& controller);
    void draw(const InputService::Status& status, const InputsConfig& settings);

private:
    void draw_sources(const InputService::Status& status, const InputsConfig& settings);
    void draw_trackers(const InputService::Status& status, const InputsConfig& settings);
    // One line-up edit under "PSN source " + word, merged by key; one log line per drag.
    void edit_source(const InputsConfig& settings, const std::string& address, const std::string& name,
                     const std::string& word, const std::string& merge_key,
                     const std::function<void(PsnSource&)>& change);

    ShowController& controller_;
    ui::LengthFieldState length_typing_;
    std::string last_log_key_;
    std::int64_t last_log_time_ = 0;
};

}  // namespace vh
