// The show controller's commands for Tindrel's fixtures: patching a library fixture into the
// tracking setup, and importing GDTF files into this computer's fixture library.
#include "controller/show_controller.h"

#include <cstdlib>

#include "app/log.h"
#include "tracking/gdtf.h"
#include "tracking/service/tracking_service.h"

namespace vh {

void ShowController::add_tindrel_fixture(const std::string& definition, const std::string& mode,
                                         const std::string& name, std::int32_t universe, std::int32_t address) {
    const std::string text = fixtures.definition_json(definition);
    if (text.empty()) {
        Log::get().warn("Tindrel", "Fixture \"" + definition + "\" is not in the library.");
        return;
    }
    std::int32_t index = 0;
    edit_tindrel("Add fixture " + name, [&](TrackingService& service) {
        index = service.add_fixture(definition, mode, name, universe, address, text);
    });
    // Without a tracking service nothing was patched, so there is no fixture to tell of.
    if (index <= 0) return;
    Log::get().info("Tindrel", "Fixture " + std::to_string(index) + ": " + name + " (" + definition + ", " + mode + ").");
}

void ShowController::import_gdtf_files(const std::vector<std::string>& files) {
    std::string definitions;
    std::vector<std::string> report;
    const int count = vh::import_gdtf_files(files, definitions, report);
    for (const std::string& line : report) Log::get().info("Tindrel", "GDTF " + line);
    if (count <= 0) {
        Log::get().warn("Tindrel", "No fixtures were imported.");
        return;
    }
    std::string error;
    const std::int32_t added = fixtures.save_user(definitions, error);
    if (added < 0) {
        Log::get().warn("Tindrel", "Imported fixtures could not be added: " + error);
        return;
    }
    Log::get().info("Tindrel", std::to_string(added) + (added == 1 ? " fixture" : " fixtures") +
                                   " imported into this computer's library.");
}

bool ShowController::pick_gdtf_files() {
    if (dialogs && dialogs->any_open()) return true;
    PickerRequest request;
    request.kind = PickerRequest::Kind::OpenFiles;
    request.title = "Import GDTF fixture files";
    request.filters = {{"GDTF files", "*.gdtf"}};
    // The user's folder ($HOME on this system), ending in '/' so that the picker opens inside it
    // rather than selecting it as a file.
    const char* home = std::getenv("HOME");
    request.start = home && *home ? std::string(home) + "/" : std::string();
    open_picker(5, request);
    return true;
}

}  // namespace vh
