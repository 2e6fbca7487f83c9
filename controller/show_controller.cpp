#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"
#include "tracking/service/tracking_service.h"

#include <system_error>

namespace vh {

ShowController::ShowController(Engine& engine, OutputHost& host, AudioEngine& audio,
                               std::filesystem::path settings_folder)
    : engine_(engine), host_(host), audio_(audio), settings_folder_(std::move(settings_folder)) {
    // The official list ships in "assets" beside the program; imports stay on this computer
    // only when it has a settings folder.
    const std::filesystem::path exe = exe_folder();
    fixture_library_.load_user(exe.empty() ? std::filesystem::path() : exe / "assets" / "tindrel-fixtures.json",
                               settings_folder_.empty() ? std::filesystem::path()
                                                        : settings_folder_ / "tindrel-fixtures-user.json");
}

ShowController::~ShowController() { shutdown(); }

void ShowController::update() {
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

void ShowController::go() {
    Log::get().info("Cue", "GO (this version has no cues to start).");
}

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

void ShowController::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    (void)engine_;
    (void)host_;
    (void)audio_;
}

}  // namespace vh
