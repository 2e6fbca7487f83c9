/*
 * Makes the core's log on the first call and returns that same object afterwards.
 */
#include "tracking/core_log.h"

namespace tindrel {

vh::Log& core_log() {
    static vh::Log* const log = new vh::Log();
    return *log;
}

}  // namespace tindrel
