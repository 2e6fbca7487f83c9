#pragma once
// The tracking core's own log, apart from the program log: the core's ranging and tick write
// to it, and the tracking service relays its new entries into the program log.
#include "app/log.h"

namespace tindrel {

// Made on first use (thread-safe) and never destroyed, like the program log: a thread that
// still writes while the process exits never meets a dead object.
vh::Log& core_log();

}  // namespace tindrel
