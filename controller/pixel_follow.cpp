// What a pixel output follows in the Lucimesh project.
#include "controller/show_controller.h"

#include "app/log.h"
#include "output/output_host.h"

namespace vh {

void ShowController::set_output_follows(std::int32_t number, const std::string& key) {
    output_host.set_pixel_follows(number, key);
    if (key.empty()) Log::get().info("Lucimesh", "Output " + std::to_string(number) + ": size and patch set by hand.");
}

}  // namespace vh
