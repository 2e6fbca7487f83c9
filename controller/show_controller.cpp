#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"
#include "devices/pixel_dmx_sender.h"
#include "engine/engine.h"
#include "io/dmx_out_service.h"
#include "io/sacn_cid.h"
#include "tracking/service/tracking_service.h"

#include <algorithm>
#include <system_error>

namespace vh {

ShowController::ShowController(Engine& engine, OutputHost& host, AudioEngine& audio,
                               std::filesystem::path settings_folder)
    : engine_(engine),
      host_(host),
      audio_(audio),
      settings_folder_(std::move(settings_folder)),
      machine_probe_(settings_folder_) {
    dmx_out_ = std::make_unique<DmxOutService>(load_sacn_cid(settings_folder_));
    // Its targets come from the output host's pixel outputs, which this build does not have yet.
    pixel_dmx_ = std::make_unique<PixelDmxSender>(*dmx_out_);
    // The official list ships in "assets" beside the program; imports stay on this computer
    // only when it has a settings folder.
    const std::filesystem::path exe = exe_folder();
    fixture_library_.load_user(exe.empty() ? std::filesystem::path() : exe / "assets" / "tindrel-fixtures.json",
                               settings_folder_.empty() ? std::filesystem::path()
                                                        : settings_folder_ / "tindrel-fixtures-user.json");
}

ShowController::~ShowController() { shutdown(); }

void ShowController::update() {
    if (dmx_out_) {
        const DmxOutConfig& config = history.show().dmx_out;
        if (!dmx_out_configured_ || !(config == dmx_out_applied_)) {
            dmx_out_->configure(DmxOutService::settings_from(config));
            dmx_out_applied_ = config;
            dmx_out_configured_ = true;
        }
    }
    if (!queued_folder_.empty()) {
        Log::get().warn("Show", "Opening " + queued_folder_.generic_string() +
                                    " is not possible yet: this version cannot read show files.");
        queued_folder_.clear();
    }
}

void ShowController::request_quit() {
    if (shut_down_) return;
    may_quit_ = true;
}

std::string ShowController::window_title() const {
    return name_ + (unsaved_ ? " \u2022" : "") + " \u2014 Cuevane";
}

void ShowController::go() { engine_.post(cmd::Go{}); }

void ShowController::open_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(folder / "show.json", ec)) {
        Log::get().warn("Show", "There is no show in " + folder.generic_string() +
                                    " (no show.json); the program starts with an empty show.");
        return;
    }
    queued_folder_ = folder;
}

void ShowController::rescue_unsaved_changes(const std::string& reason) {
    if (!unsaved_) return;
    Log::get().warn("Show", "Closing without saving (" + reason + "): this version cannot write an autosave, so the "
                            "unsaved changes to \"" + name_ + "\" are lost.");
}

void ShowController::ask_delete(const std::string& what, std::function<void()> action, bool, const std::string&) {
    if (!action) return;
    static bool told = false;
    if (told) return;
    told = true;
    Log::get().warn("Show", "Not deleted: " + what + ". This version cannot ask before deleting, so it keeps it.");
}

void ShowController::draw_dialogs() {}

void ShowController::take_dropped_files(std::vector<std::string> paths) { dropped_files = std::move(paths); }

void ShowController::attach_tracking(TrackingService* service) {
    if (tracking && !service) tracking->set_dmx_out(nullptr);
    tracking = service;
    for (std::string& t : tracking_applied) t = std::string(1, '\x01');
    tracking_applied_flag = false;
    if (service) service->set_dmx_out(dmx_out_service());
}

void ShowController::set_test_channel(bool on, int32_t universe, int32_t channel, int32_t value) {
    universe = std::clamp(universe, 1, 63999);
    channel = std::clamp(channel, 1, 512);
    value = std::clamp(value, 0, 255);
    const TestChannel before = test_channel_;
    if (dmx_out_ && before.on && (!on || universe != before.universe)) dmx_out_->release("Test", before.universe);
    test_channel_ = TestChannel{on, universe, channel, value};
    if (on && dmx_out_) {
        DmxOutService::Levels levels;
        levels.fill(-1);
        levels[static_cast<size_t>(channel - 1)] = static_cast<int16_t>(value);
        dmx_out_->set_levels("Test", universe, 0, levels);
    }
    if (on != before.on)
        Log::get().info("DMX out", on ? "Test channel on: universe " + std::to_string(universe) + " channel " +
                                            std::to_string(channel) + " at " + std::to_string(value) +
                                            ", merged over the console."
                                      : std::string("Test channel off."));
}

void ShowController::edit_dmx_out(const std::string& label, const std::function<void(DmxOutConfig&)>& change) {
    history.apply(label, [&](Show& show) { change(show.dmx_out); });
}

void ShowController::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    // Producers let go of the output before it ends each universe with Stream Terminated.
    if (tracking) tracking->set_dmx_out(nullptr);
    if (pixel_dmx_) pixel_dmx_->stop();
    pixel_dmx_.reset();
    dmx_out_.reset();
    (void)engine_;
    (void)host_;
    (void)audio_;
}

}  // namespace vh
