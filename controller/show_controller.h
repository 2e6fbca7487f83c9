// The show's document controller. This build holds an empty show: it opens no show files
// yet, keeps the dropped files and the attached services, and quits when asked.
#pragma once

#include "io/dmx_out_config.h"
#include "machine/machine_probe.h"
#include "show/edit_history.h"
#include "tracking/service/fixture_library.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vh {

class Engine;
class OutputHost;
class AudioEngine;
class TrackingService;
class TavikService;
class DmxOutService;
class PixelDmxSender;

class ShowController {
public:
    ShowController(Engine& engine, OutputHost& host, AudioEngine& audio, std::filesystem::path settings_folder);
    ~ShowController();
    ShowController(const ShowController&) = delete;
    ShowController& operator=(const ShowController&) = delete;

    // Per interface frame.
    void update();
    // The operator wants to quit. With no show to save this build lets the program go.
    void request_quit();
    bool may_quit() const { return may_quit_; }
    // The show's name, " •" when it has unsaved changes, " — " and "Cuevane".
    std::string window_title() const;
    bool has_open_question() const { return false; }
    // Posts GO to the engine, as the GO button does.
    void go();
    // Checks that the folder holds "show.json" and queues its opening.
    void open_folder(const std::filesystem::path& folder);
    const std::filesystem::path& show_folder() const { return show_folder_; }
    MachineProbe& machine_probe() { return machine_probe_; }
    DmxOutService* dmx_out_service() { return dmx_out_.get(); }
    PixelDmxSender* pixel_dmx_sender() { return pixel_dmx_.get(); }

    // One DMX channel driven at a fixed level over the console, to check the patch; not saved.
    struct TestChannel {
        bool on = false;
        int32_t universe = 1;
        int32_t channel = 1;
        int32_t value = 255;
    };
    const TestChannel& test_channel() const { return test_channel_; }
    // Limits the universe to 1..63999, the channel to 1..512 and the value to 0..255, and sends
    // the level as the producer "Test" (merged over the console only).
    void set_test_channel(bool on, int32_t universe, int32_t channel, int32_t value);
    // One undoable step on the show's sACN output settings; the service gets it next frame.
    void edit_dmx_out(const std::string& label, const std::function<void(DmxOutConfig&)>& change);

    // The fixture definitions the Tindrel fixtures panel offers (official, this computer's, the show's).
    FixtureLibrary& fixture_library() { return fixture_library_; }

    // The pending dropped files: the new list replaces a list not yet taken.
    void take_dropped_files(std::vector<std::string> paths);
    // Hands the tracking service the sACN output service, and takes it back when
    // replaced; the next update applies the show's tracking setup afresh.
    void attach_tracking(TrackingService* service);

    // Asks "Delete?" before running an action that removes something (with Shift held it runs
    // at once). This version has no question to ask it with: the action is not run, so nothing
    // is removed, and that is logged once.
    void ask_delete(const std::string& what, std::function<void()> action, bool undoable, const std::string& detail);
    // The controller's modal questions and dialogs, once per interface frame after the panels.
    void draw_dialogs();

    // Closes dialogs and stops the show's workers.
    void shutdown();

    // Whether the show has changes not yet saved.
    bool has_unsaved_changes() const { return unsaved_; }
    // The program must close without the quit action (the GPU failed, or --frames ran out):
    // keeps unsaved changes where it can and says what happened to them. This is where the
    // autosave is written once show files exist.
    void rescue_unsaved_changes(const std::string& reason);

    TrackingService* tracking = nullptr;
    std::string tracking_applied[3];
    bool tracking_applied_flag = false;
    TavikService* devices = nullptr;
    std::string devices_applied;
    std::vector<std::string> dropped_files;

    // The show and its undo steps.
    EditHistory history;
    // One-shot requests to the main window, cleared when it reads them: show the Tracking
    // screen; show the Lucimesh screen (with the device its panels are to show).
    bool show_tracking_screen = false;
    bool show_lucimesh_screen = false;
    std::string show_lucimesh_device;
    // A layer id the Timeline is asked to fold open; while it is set the main window shows the
    // Show screen with the Timeline in front. The Timeline reads and clears it.
    std::string timeline_reveal;

private:
    Engine& engine_;
    OutputHost& host_;
    AudioEngine& audio_;
    std::filesystem::path settings_folder_;
    std::filesystem::path show_folder_;
    std::filesystem::path queued_folder_;
    MachineProbe machine_probe_;
    FixtureLibrary fixture_library_;
    std::string name_ = "Untitled show";
    bool unsaved_ = false;
    bool may_quit_ = false;
    bool shut_down_ = false;
    std::unique_ptr<DmxOutService> dmx_out_;
    std::unique_ptr<PixelDmxSender> pixel_dmx_;
    bool dmx_out_configured_ = false;
    DmxOutConfig dmx_out_applied_;
    TestChannel test_channel_;
};

}  // namespace vh
