#include "media/flatten/flatten_renderers.h"

#include "app/log.h"

namespace vh {

void start_flatten_renderers(ShowController&, const FlattenGpu&) {
    Log::get().info("Flatten", "Flattened pictures are rendered on the CPU (the GPU renderer is not built yet).");
}

}  // namespace vh
