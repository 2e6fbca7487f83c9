// A show controller over the real engine thread (held frame by frame), an output host without
// windows and an audio engine without devices, in a settings folder of its own. Every command
// the controller posts is also recorded here.
#pragma once

#include "controller/show_controller.h"
#include "engine_harness.h"
#include "media/audio_engine.h"
#include "output/gpu_context.h"
#include "output/output_host.h"
#include "output/output_renderer.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vh::test {

class ControllerRig {
public:
    ControllerRig();
    ~ControllerRig();

    ShowController& c() { return *controller; }
    // The recorded commands' alternatives since the last take, then forgets them.
    std::vector<std::size_t> take_posted();
    // The last recorded command of that alternative, or null.
    template <class T>
    const T* last_posted() const {
        for (auto it = posted.rbegin(); it != posted.rend(); ++it)
            if (const T* found = std::get_if<T>(&*it)) return found;
        return nullptr;
    }
    // Saves the show into folder/name (made first) and returns the folder.
    std::filesystem::path save_into(const std::string& name);
    // Adds a cue named like its number to the main list; returns its id.
    std::string add_cue(const std::string& number);

    std::filesystem::path root;      // removed at the end
    std::filesystem::path settings;  // root/"settings"
    double now = 0;                  // the autosave clock
    std::vector<EngineCommand> posted;

    enginetest::HeldEngine held;
    GpuContext gpu;
    std::unique_ptr<OutputRenderer> renderer;
    std::unique_ptr<OutputHost> host;
    std::unique_ptr<AudioEngine> audio;
    std::unique_ptr<ShowController> controller;
};

}  // namespace vh::test
