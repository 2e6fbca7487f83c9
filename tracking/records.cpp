/*
 * Gives a new motion filter its starting uncertainty and model weights, and empties an anchor
 * calibration's work data.
 */
#include "tracking/records.h"

namespace tindrel {

TrackerFilter::TrackerFilter() {
    for (auto& axis : covariance)
        for (auto& model : axis) {
            model.fill(0.0f);
            // Indexes 0, 4 and 8 are the row-major matrix's diagonal.
            model[0] = model[4] = model[8] = 1000000.0f;
        }
    for (auto& axis : model_probability) axis = {0.8f, 0.15f, 0.05f};
}

void AnchorCalibration::reset() {
    euis.clear();
    distances.clear();
    samples.clear();
    pairs.clear();
    pair_index = 0;
    retries = 0;
    request_time = 0.0;
}

}  // namespace tindrel
