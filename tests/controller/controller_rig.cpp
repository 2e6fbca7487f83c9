#include "controller_rig.h"

#include "net_test_util.h"
#include "../machine/probe_start.h"
#include "../media/library/ffmpeg_look.h"
#include "show/cue_edits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace vh::test {

namespace {
std::filesystem::path fresh_root() {
    // Before any thread of the rig starts: its sockets live in the program's own network.
    std::string why;
    EXPECT_TRUE(private_network(why)) << why;
    std::random_device rd;
    auto root = std::filesystem::temp_directory_path() / ("vh_controller_test_" + std::to_string(rd()));
    std::filesystem::create_directories(root / "settings");
    return root;
}
}  // namespace

ControllerRig::ControllerRig() : root(fresh_root()), settings(root / "settings") {
    renderer = std::make_unique<OutputRenderer>(gpu);
    host = std::make_unique<OutputHost>(gpu, held.engine, *renderer, nullptr);
    AudioSettings a;
    a.open_devices = false;
    a.backend = "null";
    audio = std::make_unique<AudioEngine>(a);
    controller = std::make_unique<ShowController>(held.engine, *host, *audio, settings);
    controller->on_post = [this](const EngineCommand& command) { posted.push_back(command); };
    controller->set_autosave_clock([this] { return now; });
    // The fixture library loads on a thread of its own; its line (no library is shipped beside a
    // test program) must come before a test's log mark, not after it on a slow machine.
    for (int i = 0; i < 1000 && controller->fixture_library().loading(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // So does the machine probe's start-up measurement, and its profile: a costing key or a cost
    // a test compares must not change between two looks when the measurement comes in.
    EXPECT_TRUE(wait_for_first_profile(*controller->machine_probe, settings))
        << "the machine probe did not finish its start-up measurement";
    // And the converter's look for FFmpeg, which logs what it found.
    EXPECT_TRUE(wait_for_ffmpeg_look(*controller->converter)) << "the converter did not finish looking for FFmpeg";
}

ControllerRig::~ControllerRig() {
    controller.reset();
    audio.reset();
    host.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

std::vector<std::size_t> ControllerRig::take_posted() {
    std::vector<std::size_t> kinds;
    for (const EngineCommand& command : posted) kinds.push_back(command.index());
    posted.clear();
    return kinds;
}

std::filesystem::path ControllerRig::save_into(const std::string& name) {
    const std::filesystem::path folder = root / name;
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(controller->save_to(folder, false));
    return folder;
}

std::string ControllerRig::add_cue(const std::string& number) {
    std::string id;
    controller->history.apply("Add cue", [&](Show& show) {
        CueList& list = show.ensure_main_list();
        id = insert_new_cue(list, static_cast<int>(list.cues.size()) - 1, "Cue " + number);
        list.cues.back().number = number;
    });
    return id;
}

}  // namespace vh::test
