// state.json as the launcher (or anything else) may have left it, read, written back and used
// to record a good run; and the same bytes as a slot's slot_info.json.
#include "fuzz/fuzz_target.h"
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "unpack_sandbox.h"
#include "update/install_slots.h"

namespace vh_fuzz_update_slot_state {

VH_FUZZ_TARGET(update_slot_state)(const uint8_t* data, size_t size) {
    using namespace vh::update;
    static const vh::fuzzing::UnpackSandbox sandbox;
    sandbox.check_and_clear();
    const std::filesystem::path root = sandbox.target();
    {
        std::ofstream out(root / "state.json", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The same bytes as a slot's "slot_info.json", which the launcher reads before it starts a
    // pending slot: a version only when the file says the slot is complete.
    {
        std::filesystem::create_directories(slot_folder(root, "b"));
        std::ofstream out(slot_info_path(root, "b"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)complete_slot_version(root, "b");
    const SlotState s = read_slot_state(root);
    if (s.valid && s.active_slot != "a" && s.active_slot != "b") std::abort();
    if (s.valid) {
        // Written back, it reads the same.
        std::string error;
        if (!save_slot_state(root, s, error)) std::abort();
        const SlotState again = read_slot_state(root);
        if (!again.valid || slot_state_json(again) != slot_state_json(s)) std::abort();
    }
    std::string note, error;
    if (!record_good_run(root, "b", note, error)) std::abort();
    const SlotState after = read_slot_state(root);
    if (!after.valid || after.pending_slot == "b" || after.active_crash_count != 0) std::abort();
    sandbox.check_and_clear();
    return 0;
}

}  // namespace vh_fuzz_update_slot_state
