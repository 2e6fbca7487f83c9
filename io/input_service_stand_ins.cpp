// Inputs this build listens to but does not read yet. Each keeps its final name and place in
// the loop; each says once, when its input is first switched on, that nothing of it fires.
#include "app/log.h"
#include "io/input_service_impl.h"

namespace vh {

namespace {
void say_unread(bool& noted, const char* text) {
  if (noted) return;
  noted = true;
  Log::get().warn("Input", text);
}
}  // namespace

void InputService::Impl::note_unread_inputs(const InputsConfig& settings) {
  if (settings.psn_on)
    say_unread(unread_noted_psn, "PosiStageNet input is not read yet in this build: no trackers are heard.");
}

// PosiStageNet sources, trackers and their publishing come with the PSN input.
void InputService::Impl::on_psn(const std::uint8_t*, std::size_t, const std::string&) {}
void InputService::Impl::expire_psn() {}
void InputService::Impl::publish_psn() {}

}  // namespace vh
