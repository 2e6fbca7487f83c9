// Waiting for a machine probe's start-up to be over, for tests of what reads its profile: the
// probe measures unpacking on its own thread when it is made, then takes the result into its
// profile (a new revision), says so in the log and saves the profile. A test that compares a
// costing key, a cost or a log line across two looks waits for all of that first, so the looks
// can differ only by what the test itself changed.
#pragma once

#include "machine/machine_probe.h"
#include "machine/machine_profile.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace vh::test {

// True once `probe` has its first measured profile and, when `settings_folder` (the folder it
// was made with) is not empty, has logged it and saved it there; false after `seconds` without.
// It polls: the probe signals nothing a test could wait on.
inline bool wait_for_first_profile(const MachineProbe& probe, const std::filesystem::path& settings_folder,
                                   double seconds = 120) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const auto done = [&] {
        if (probe.drive_status().unpack_measuring) return false;
        if (settings_folder.empty()) return true;
        // The probe logs its unpacking rate before it saves the profile that holds it: a saved
        // file with this probe's rate (measured, so no earlier probe's) means both are done.
        std::ifstream in(settings_folder / "machine-profile.json", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        MachineProfile saved;
        std::string error;
        return read_machine_profile(text, saved, error) &&
               saved.unpack_bytes_per_s_core == probe.profile().unpack_bytes_per_s_core;
    };
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace vh::test
