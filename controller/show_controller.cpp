/*
 * Ties the show being edited to the engine, the outputs and the device services. update() runs
 * once a frame: it reads the engine's status, has sync_engine() send on what differs from the
 * values last sent, and takes the results of dialogs and background work. Transport calls that
 * start or pick a cue send a stale cue list first, so order matters there. The input hook posts
 * straight to the engine, past the controller. shutdown() stops the workers while the members they
 * use still exist, and the destructor calls it before releasing the senders.
 */
#include "controller/show_controller.h"
#include "controller/file_pickers.h"
#include "controller/flatten_state.h"
#include "controller/mesh_read_worker.h"
#include "controller/media_checks.h"
#include "controller/missing_media_scan.h"
#include "media/peaks.h"

#include <system_error>

#include "app/folders.h"
#include "app/log.h"
#include "app/paths.h"
#include "devices/pixel_dmx_sender.h"
#include "devices/project/pattern_holds.h"
#include "devices/tavik_value_sender.h"
#include "engine/cue_spec.h"
#include "engine/engine.h"
#include "io/dmx_out_service.h"
#include "io/fired_action.h"
#include "io/input_matcher.h"
#include "io/input_service.h"
#include "io/sacn_cid.h"
#include "media/audio_engine.h"
#include "media/flatten/flatten_service.h"
#include "media/library/media_index.h"
#include "media/library/media_services.h"
#include "output/output_host.h"
#include "show/show_folder.h"
#include "stage/screen_mesh.h"
#include "tracking/service/tracking_service.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace vh {
namespace {

// Seconds on the steady clock since the first call: the autosave's clock, like the windowing
// library's, starts near 0 when the program starts.
double program_seconds() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

// Compares by cross products, so equal rates in different terms match: 30000/1001 and 60000/2002
// both give 60060000.
bool same_rate(const FrameRate& a, const FrameRate& b) {
    // 128-bit products: the numbers come from show files and may be anything.
    return static_cast<__int128>(a.num) * b.den == static_cast<__int128>(b.num) * a.den;
}

void append_int(std::string& text, long long value) { text += std::to_string(value); }

}  // namespace

// ----------------------------------------------------------------------------------------------
// Construction and destruction

ShowController::ShowController(Engine& engine_ref, OutputHost& host, AudioEngine& audio,
                               std::filesystem::path settings)
    : engine(engine_ref),
      output_host(host),
      audio_engine(audio),
      settings_folder(std::move(settings)),
      dialogs(std::make_unique<PendingDialogs>()),
      converter(std::make_unique<media::Converter>(settings_folder)) {
    dialogs->open = system_picker();
    // 1. Read on a worker; its first show also gives the sACN settings a new show starts with.
    start_recent_scan(true);
    // 2.
    machine_probe = std::make_unique<MachineProbe>(settings_folder);
    // 3-5.
    Show fresh;
    make_new_show(fresh);
    history.reset(std::move(fresh), {}, false);
    // poll_recent() compares with this revision: while it still holds and the show has no folder,
    // the sACN settings found by the scan may go in.
    startup_revision = history.revision();
    // The outputs present at the start are the baseline for is_unsaved(), so they do not make a
    // fresh show unsaved.
    saved_outputs_signature = outputs_signature();
    // 6. The hook holds the engine and nothing else of the controller.
    Engine* hook_engine = &engine;
    inputs = std::make_unique<InputService>([hook_engine](const FiredAction& action) {
        on_fired_action(*hook_engine, action);
    });
    // 7. The official list ships in "assets" beside the program; imports stay on this computer
    // only when it has a settings folder.
    const std::filesystem::path exe = exe_folder();
    fixtures.load_user(exe.empty() ? std::filesystem::path() : exe / "assets" / "tindrel-fixtures.json",
                       settings_folder.empty() ? std::filesystem::path()
                                               : settings_folder / "tindrel-fixtures-user.json");
    // 8-9. The inputs service keeps a copy of the CID, never a pointer into the output service,
    // which goes before it.
    dmx_out = std::make_unique<DmxOutService>(load_sacn_cid(settings_folder));
    inputs->set_own_cid(dmx_out->cid);
    // 10.
    pixel_dmx = std::make_unique<PixelDmxSender>(*dmx_out);
    tavik_values = std::make_unique<TavikValueSender>(*dmx_out);
    // 11. The media services (the converter is made above): the waveform reader, the fingerprint
    // index, the job records and the flatten service; it also reads how this computer shows
    // lengths and lists the playback copies. Then what locked cues keep between frames and the
    // flatten renderer's setting.
    start_media_services();
    make_media_jobs();
    flatten_state = std::make_unique<FlattenState>();
    read_flatten_settings(*this);
}

// shutdown() may have run before; it then finds the slots empty and the threads no longer
// joinable. The senders go next because they were built on a reference to the sACN output.
ShowController::~ShowController() {
    shutdown();
    // Every producer lets go of the sACN output before it goes: a tracking service that outlives
    // the controller must not keep a pointer to it.
    if (tracking) tracking->set_dmx_out(nullptr);
    tavik_values.reset();
    if (pixel_dmx) pixel_dmx->stop();
    pixel_dmx.reset();
}

// Can be called more than once. The order matters: a running save lands first, then whatever asks
// other services is stopped before those services go.
void ShowController::shutdown() {
    // 0. A save being written lands, and says so.
    finish_saving();
    // 1. Dialogs.
    if (dialogs) {
        for (auto& slot : dialogs->slots) {
            if (!slot) continue;
            slot->kill();
            slot.reset();
        }
    }
    // 2. Media workers: the package, the import and the copy, each stopped at its next chunk.
    auto stop = [](std::atomic<bool>& cancel, std::thread& thread) {
        // The flag is set before the join, or the wait could last for the whole job. A thread
        // cannot join itself, hence the comparison of ids.
        cancel.store(true);
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    };
    if (package_state) stop(package_state->cancel, package_state->worker);
    if (import_job) stop(import_job->cancel, import_job->thread);
    if (copy_into_job) stop(copy_into_job->cancel, copy_into_job->thread);
    // The media checks ask the fingerprint index, which goes with the controller.
    media_checks.reset();
    // 3. The mesh reader.
    if (mesh_worker) mesh_worker->stop();
    // 4. The flatten worker (a block being rendered stops before its next frame) and the
    // flatten timing thread.
    flatten_timing_stop.store(true);
    if (flatten_timing.joinable() && flatten_timing.get_id() != std::this_thread::get_id()) flatten_timing.join();
    flatten.reset();
    // After the service: its queued jobs hold the compositor's hook.
    if (flatten_state) flatten_state->compositor.reset();
    // No autosave lands after the program has let the show go.
    autosave_writer_.wait();
    // Only the first call takes the autosave's result and logs it.
    if (!shut_down_) {
        shut_down_ = true;
        take_autosave_result();
    }
}

// ----------------------------------------------------------------------------------------------
// The per-frame update

void ShowController::update() {
    poll_recent();                                   // 1
    // Fills the `status` that the steps below read, so they all see the same moment of the engine.
    engine.status(status);                           // 2
    tell_unseen_videos();
    keep_flatten_folder();
    // The list and the stage are posted before the playhead preview, which refers to cues of that
    // list.
    sync_engine();                                   // 3
    sync_playhead_preview();                         // 4
    record_learned_waits();                          // 5
    take_finished_dialogs();                         // 6
    finish_import();                                 // 7
    update_costing();                                // 8
    sync_lucimesh();                                 // 9
    sync_pattern_holds();                            // 10
    {                                                // 11
        std::vector<PixelDmxSender::Target> targets;
        for (const OutputConfig& o : output_host.configs()) {
            // The targets are built anew each frame, so an output that stops sending simply drops
            // out. Output 3 with the pixel name "Ring" is labelled "Output 3 (Ring)".
            if (!o.is_pixel || !o.send) continue;
            std::string label = "Output " + std::to_string(o.id);
            if (!o.pixel_name.empty()) label += " (" + o.pixel_name + ")";
            targets.push_back({o.id, std::move(label), o.universe, o.address});
        }
        if (pixel_dmx) pixel_dmx->set_outputs(std::move(targets));
    }
    collect_finished_copies();                       // 12
    // Save As is taken here and not with the other dialogs, because cancelling it must also drop
    // the action that was waiting for the save.
    if (dialogs && dialogs->slots[1] && dialogs->slots[1]->ready()) {  // 13
        std::vector<std::string> result = dialogs->slots[1]->result();
        dialogs->slots[1].reset();
        if (!result.empty() && !result.front().empty()) {
            save_as_to(path_from_utf8(result.front()), true);
        } else {
            // Without this a cancelled Save As would leave the pending action open, and
            // has_open_question() would stay true.
            run_after_save_as = false;
            pending_action = PendingAction::None;
        }
    }
    finish_copy();                                   // 14
    // An import holds still while cues run and goes on by itself afterwards.
    if (import_job) import_job->paused.store(!status.playback.running.empty());  // 15
    no_cue_running.store(status.playback.running.empty());
    // Before the autosave step, which then sees whether a save is under way and what is still
    // unsaved.
    save_step();
    autosave_step();                                 // 16
}

// Takes the answers of all slots but Save As, each at most once, and never waits for one.
void ShowController::take_finished_dialogs() {
    if (!dialogs) return;
    // Slot 1 is missing because update() handles it; 13 comes before 12.
    static constexpr std::size_t order[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 12};
    for (std::size_t slot : order) {
        std::unique_ptr<FileDialog>& dialog = dialogs->slots[slot];
        if (!dialog || !dialog->ready()) continue;
        std::vector<std::string> result = dialog->result();
        // The slot is emptied before the answer is used, so the action below finds it free.
        dialog.reset();
        // An empty list and an empty first name both count as cancelled.
        const bool chosen = !result.empty() && !result.front().empty();
        const std::filesystem::path first = chosen ? path_from_utf8(result.front()) : std::filesystem::path();
        switch (slot) {
        case 0:
            if (chosen) open_folder(first);
            break;
        case 2:
            if (chosen) media_is_video ? use_video_file(first) : use_sound_file(first);
            break;
        case 3:
            if (chosen && converter) converter->set_ffmpeg_path(first);
            break;
        case 4:
            if (chosen) import_tindrel_anchors(first);
            break;
        case 5:
            if (chosen) import_gdtf_files(result);
            break;
        case 6:
            if (chosen) set_screen_mesh(mesh_screen_id, first);
            // Forgotten after a cancel too, so the screen does not carry over to a later answer.
            mesh_screen_id.clear();
            break;
        case 7:
            if (chosen) load_show_machine(first);
            break;
        case 8:
            if (chosen) {
                std::filesystem::path name = first;
                // "left" becomes "left.json", while "left.v2" already has an extension and keeps
                // its name.
                if (!name.has_extension()) name += ".json";
                save_machine_profile(name);
            }
            break;
        case 9:
            if (chosen) import_velloria(first);
            break;
        case 10:
            if (chosen) find_missing_in(first);
            break;
        case 11:
            // The package gets a folder of its own inside the chosen one: a show called "Tour"
            // goes into "Tour (package)".
            if (chosen) package_show_to(first / path_from_utf8(safe_file_name(history.show().name) + " (package)"));
            break;
        case 13:
            if (chosen) add_library_folder(result.front());
            break;
        case 12:
            if (chosen) import_folder_from(first);
            break;
        default: break;
        }
    }
}

// ----------------------------------------------------------------------------------------------
// Unsaved, questions, title

std::string ShowController::outputs_signature() const { return output_host.signature(); }

// Outputs live in the output host and not in the edit history, so changing one leaves the revision
// as it was; the signature catches that case.
bool ShowController::is_unsaved() const {
    if (history.revision() != history.saved_revision()) return true;
    return outputs_signature() != saved_outputs_signature;
}

// Adds an output, and puts it live on a display if that display exists. On false the output is
// still there, only not placed.
bool ShowController::add_test_output(std::int32_t display, bool shows_show, std::uint8_t pattern,
                                     const std::vector<OutputFeed>& feeds) {
    // Must be read before add_output(), which changes the signature.
    const bool outputs_saved = outputs_signature() == saved_outputs_signature;
    const std::int32_t n = output_host.add_output(0);
    output_host.set_shows_show(n, shows_show);
    output_host.set_pattern(n, pattern);
    if (!feeds.empty()) output_host.set_feeds(n, feeds);
    const auto& displays = output_host.displays();
    // Displays count from 1: with two of them 1 and 2 are valid, 0 and 3 are not, and display 2 is
    // index 1.
    const bool placed = display >= 1 && static_cast<std::size_t>(display) <= displays.size();
    if (placed) {
        output_host.place_on_display(n, displays[static_cast<std::size_t>(display - 1)].key);
        output_host.confirm_go_live(n);
    } else {
        Log::get().warn("App", "--test-output: there is no display " + std::to_string(display) + ".");
    }
    // Taken as saved, so that quitting neither asks nor autosaves a show nobody changed; a later
    // save still writes it with the other outputs.
    if (outputs_saved) saved_outputs_signature = outputs_signature();
    return placed;
}

// True while the controller has a question or notice of its own, or any interface popup is open at
// any level.
bool ShowController::has_open_question() const {
    if (pending_action != PendingAction::None || recover_open || ask_save_open || backup_offer_open || copy_media_open ||
        !notices.empty() || questions_up != 0)
        return true;
    // Without an interface there is no ImGui context, and asking for popups would read through a
    // null pointer.
    if (!ImGui::GetCurrentContext()) return false;
    return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// Writes into the caller's string, so a caller that keeps it can reuse its memory. An unsaved show
// has a dot after its name.
std::string& ShowController::window_title(std::string& out) const {
    out = history.show().name;
    if (is_unsaved()) out += " \u2022";
    out += " \u2014 Cuevane";
    return out;
}

std::string ShowController::window_title() const {
    std::string text;
    return window_title(text);
}

// ----------------------------------------------------------------------------------------------
// Engine synchronisation

void ShowController::post(EngineCommand command) {
    // The observer sees the command first, since the next line moves it away.
    if (on_post) on_post(command);
    engine.post(std::move(command));
}

// A path with no entry gives 0, the same as a movie without sound.
int ShowController::movie_channels(const std::string& path) const {
    auto found = movie_sound_channels.find(path);
    return found == movie_sound_channels.end() ? 0 : static_cast<int>(found->second);
}

// True when anything that goes into the compiled list differs from what was last sent: the show's
// revision, its folder, the media states, the flattened pictures, or a new show waiting to be
// announced.
bool ShowController::cue_list_stale() const {
    const bool flat_changed =
        flatten_state->flat_revision != flatten_state->sent_flat_revision || held_flat_cue_stopped(*this);
    return history.revision() != sent_revision || new_show_pending || history.path() != sent_folder ||
           media_state_generation != sent_media_state_generation || flat_changed;
}

// Compiles the main cue list with the current folder, sound channels and playable paths, and posts
// it as one command. Everything cue_list_stale() compares is recorded here, so the list is not
// sent again until something changes.
void ShowController::send_cue_list() {
    const Show& show = history.show();
    const std::filesystem::path folder = history.path();
    const SoundChannelLookup sound_channels = [this](const std::string& path) { return movie_channels(path); };
    const PlayablePathLookup playable = [this](const Video& video) { return path_to_utf8(playable_path(video)); };
    cmd::SetCues set;
    flatten_state->sent_flat_revision = flatten_state->flat_revision;
    set.cues = compile_cue_specs(engine_flat_pictures(*this, new_show_pending), folder, show.fade_out_all,
                                 sound_channels, show.crossfade, playable, &show.lucimesh);
    set.fixtures = project_fixtures(show.lucimesh);
    set.new_show = new_show_pending;
    set.jump_tracking = show.jump_tracking;
    set.pause_keeps_fading = show.pause_keeps_fading;
    set.go_ends_previous = show.go_ends_previous;
    // Each list sent has its own rising number.
    set.serial = ++sent_list_serial;
    post(std::move(set));
    ++sync_counts.compiles;
    sent_media_state_generation = media_state_generation;
    sent_revision = history.revision();
    sent_folder = folder;
    // Cleared only now, because both the flattened pictures and the command above needed it.
    new_show_pending = false;
    // Tells sync_engine() to bring the inputs and the sACN output up to date once for this list,
    // even when go() or another transport call sent it.
    list_sent_unconfigured = true;
}

void ShowController::send_cue_list_if_stale() {
    if (cue_list_stale()) send_cue_list();
}

// True from the posting of a start until the engine's status counts it as taken. With 5 posted and
// 4 taken one start is still on its way, although `running` may be empty.
bool ShowController::start_in_flight() const { return engine.starts_posted() != status.starts_taken; }

// Brings the engine and the services to the state of the show. Media and flatten states are
// refreshed first because the compiled list contains their paths; the rest compares with the last
// value sent and stays quiet when nothing changed.
void ShowController::sync_engine() {
    const Show& show = history.show();
    refresh_media(false);  // 1
    refresh_flatten();     // 2
    // 3. Compile; a GO or stand-by of this frame may have sent the list already.
    send_cue_list_if_stale();
    if (list_sent_unconfigured) {
        // Cleared at once, so the block runs once per list sent and not every frame.
        list_sent_unconfigured = false;
        const std::filesystem::path& folder = sent_folder;
        std::vector<InputCue> cues;
        cues.reserve(show.main_list().cues.size());
        for (const Cue& cue : show.main_list().cues) cues.push_back({cue.id, cue.number});
        inputs->configure(show.inputs, std::move(cues), show.dmx_out.iface);
        ++sync_counts.inputs_configured;

        // Reopening the sACN output drops packets: only a real change of its settings does it.
        if (!dmx_out_sent_ || !(show.dmx_out == sent_dmx_out_)) {
            dmx_out->configure(DmxOutService::settings_from(show.dmx_out));
            sent_dmx_out_ = show.dmx_out;
            dmx_out_sent_ = true;
            ++sync_counts.dmx_out_configured;
        }
        // A test level belongs to the show it was set in. When the folder changes the channel goes
        // off but keeps its numbers.
        if (folder != test_channel_folder) {
            set_test_channel(false, test_channel.universe, test_channel.channel, test_channel.value);
            test_channel_folder = folder;
        }
        // The list has changed, so cues that no longer exist leave the selection.
        prune_selection();
    }
    load_screen_meshes(false);  // 4
    // 5. The stage.
    {
        // The text alone every frame; the screens' triangles (a mesh's are many) only when it changed.
        std::string text = stage_record(nullptr);
        // `stage_sent` makes the first stage go out even when its text is empty and equals the
        // initial one.
        if (!stage_sent || text != sent_stage_text) {
            cmd::SetStage stage;
            stage_record(&stage);
            post(std::move(stage));
            sent_stage_text = std::move(text);
            stage_sent = true;
        }
    }
    sync_stage_view();  // 6
    // 7-10. Tracking texts.
    if (show.tindrel_fixtures != tindrel_fixtures_applied) {
        fixtures.set_show_definitions(show.tindrel_fixtures);
        if (tracking) tracking->set_show_fixtures(show.tindrel_fixtures);
        tindrel_fixtures_applied = show.tindrel_fixtures;
    }
    // While there is no tracking service the sent values below stay as they are, so a service made
    // later still receives those that differ.
    if (tracking) {
        if (show.dmx_out.iface != sent_interface) {
            tracking->set_network_interface(show.dmx_out.iface);
            sent_interface = show.dmx_out.iface;
        }
        // The flag sends the targets once even if they are empty, which would otherwise look
        // unchanged.
        if (!follow_targets_sent || show.tindrel_follow_targets != sent_follow_targets) {
            tracking->set_follow_targets(show.tindrel_follow_targets);
            sent_follow_targets = show.tindrel_follow_targets;
            follow_targets_sent = true;
        }
        if (show.tindrel != tindrel_setup_applied) {
            std::string error;
            if (tracking->load_setup(show.tindrel, error) && !show.tindrel.empty())
                Log::get().info("Tindrel", "Setup taken from the show.");
            // Recorded after a failure too; otherwise a setup that does not load would be tried
            // again every frame.
            tindrel_setup_applied = show.tindrel;
        }
    }
    // 11. Frame rate.
    if (!same_rate(show.frame_rate, sent_frame_rate)) {
        post(cmd::SetFrameRate{show.frame_rate});
        sent_frame_rate = show.frame_rate;
    }
    // 12. Sound device.
    if (show.audio_device != sent_sound_device || show.audio_buffer_ms != sent_sound_buffer) {
        audio_engine.set_device(show.audio_device, show.audio_buffer_ms);
        sent_sound_device = show.audio_device;
        sent_sound_buffer = show.audio_buffer_ms;
    }
    scan_missing_media(false);  // 13
}

// Builds a text describing the screens and feeds and, when `record` is given, the data for the
// engine. sync_engine() compares the text alone, so whatever goes into the record must show in the
// text too, or a change to it would not be sent.
std::string ShowController::stage_record(cmd::SetStage* record) const {
    std::string text;
    const std::vector<Screen>& screens = history.show().stage.screens;
    cmd::SetStage unused;
    // Lets the code below use one reference in both cases; nothing is stored in the spare one.
    cmd::SetStage& stage = record ? *record : unused;
    if (record) stage.screens.reserve(screens.size());
    for (const Screen& s : screens) {
        text += s.id + ":";
        append_int(text, s.pixels_across);
        text += "x";
        append_int(text, s.pixels_down);
        char geometry[256];
        // Nine %g numbers of at most 13 characters, the shape number and the separators stay far
        // below 256.
        std::snprintf(geometry, sizeof geometry, "%d:%gx%g@%g,%g,%g/%g,%g,%g~%g", static_cast<int>(s.shape), s.width,
                      s.height, s.x, s.y, s.z, s.turn, s.tilt, s.roll, s.curve);
        text += geometry;
        if (s.shape == ScreenShape::mesh) {
            // What the mesh was read from and whether the screen holds it: a file read again
            // reaches the engine with the next stage.
            const auto entry = mesh_cache.find(s.id);
            text += "#" + (entry == mesh_cache.end() ? s.mesh_path : entry->second.mesh_key) +
                    (s.loaded_mesh && s.loaded_mesh->ok ? "+" : "-");
        }
        text += ";";
        // The text-only call stops here for each screen, so no triangles are built on ordinary
        // frames.
        if (!record) continue;
        RenderScreen entry;
        entry.id = s.id;
        entry.pixels_across = s.pixels_across;
        entry.pixels_down = s.pixels_down;
        ScreenMesh mesh = screen_render_mesh(s, 48);
        entry.vertices = std::move(mesh.vertices);
        entry.indices = std::move(mesh.indices);
        std::array<double, 3> lo{}, hi{};
        // Only a mesh with known bounds gets an outline; for others it stays empty.
        if (s.shape == ScreenShape::mesh && screen_bounds(s, lo, hi)) {
            // The twelve edges of the bounding box.
            auto corner = [&](int i) {
                // Each bit of the number picks low or high on one axis: corner 5 is binary 101, so
                // x high, y low, z high.
                return ScreenVertex{static_cast<float>((i & 1) ? hi[0] : lo[0]),
                                    static_cast<float>((i & 2) ? hi[1] : lo[1]),
                                    static_cast<float>((i & 4) ? hi[2] : lo[2]), 0, 0};
            };
            // The two corners of an edge differ in one bit: the first four run along x, the next
            // four along y, the last four along z. The outline gets 24 points, two per edge.
            static constexpr int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                                 {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
            for (const auto& e : edges) {
                entry.outline.push_back(corner(e[0]));
                entry.outline.push_back(corner(e[1]));
            }
        }
        stage.screens.push_back(std::move(entry));
    }
    for (const OutputConfig& o : output_host.configs()) {
        for (const OutputFeed& f : o.feeds) {
            RenderFeed feed;
            feed.output = o.id;
            feed.screen = f.screen;
            feed.region_x = f.region.x;
            feed.region_y = f.region.y;
            feed.region_width = f.region.width;
            feed.region_height = f.region.height;
            feed.place_x = f.place.x;
            feed.place_y = f.place.y;
            feed.place_width = f.place.width;
            feed.place_height = f.place.height;
            if (record) stage.feeds.push_back(feed);
            // Output 2 showing region 0,0,1920,1080 of screen "A" at 0,0,960,540 adds
            // "2>A@0,0,1920,1080>0,0,960,540;". The last comma of each group is overwritten by its
            // separator.
            append_int(text, o.id);
            text += ">" + f.screen + "@";
            for (int v : {f.region.x, f.region.y, f.region.width, f.region.height}) {
                append_int(text, v);
                text += ",";
            }
            text.back() = '>';
            for (int v : {f.place.x, f.place.y, f.place.width, f.place.height}) {
                append_int(text, v);
                text += ",";
            }
            text.back() = ';';
        }
    }
    return text;
}

// Drops the ids of cues that are no longer in the main list, from the selection and from the
// focus, so later actions do not work on a cue that is gone.
void ShowController::prune_selection() {
    const CueList& list = history.show().main_list();
    for (auto it = selection.begin(); it != selection.end();) {
        if (list.index_of(*it) < 0)
            it = selection.erase(it);
        else
            ++it;
    }
    if (!focus_cue.empty() && list.index_of(focus_cue) < 0) focus_cue.clear();
}

// Works out from the pixel outputs and the show which test patterns hold, and posts the result
// only when it differs from the last one.
void ShowController::sync_pattern_holds() {
    std::vector<lu::PatternOutput> outputs;
    for (const OutputConfig& o : output_host.configs()) {
        if (!o.is_pixel) continue;
        // The third value is true for an output that does not show the show.
        outputs.push_back({o.id, "Output " + std::to_string(o.id), !o.shows_show, o.send, o.follows});
    }
    std::vector<lu::TestHold> holds = lu::test_pattern_holds(outputs, history.show().lucimesh);
    if (holds.size() == test_holds.size() && std::equal(holds.begin(), holds.end(), test_holds.begin()))
        return;
    // The log lines come from comparing the old holds with the new, so they must be made before
    // `test_holds` is replaced.
    for (const std::string& line : lu::test_hold_change_lines(test_holds, holds)) Log::get().info("Lucimesh", line);
    test_holds = holds;
    post(cmd::SetTestHolds{std::move(holds)});
}

// ----------------------------------------------------------------------------------------------
// Transport and the input hook

// Commands that start or pick cues from the list go after the list as it stands now: an edit
// made earlier in this frame is sent first, so the engine applies both in the same frame.
void ShowController::go() {
    send_cue_list_if_stale();
    post(cmd::Go{});
}
void ShowController::go_cue(const std::string& cue_id) {
    send_cue_list_if_stale();
    post(cmd::GoCue{cue_id});
}
void ShowController::back() {
    send_cue_list_if_stale();
    post(cmd::Back{false});
}
void ShowController::undo_go() {
    send_cue_list_if_stale();
    post(cmd::Back{true});
}
void ShowController::stand_by(const std::string& cue_id) {
    send_cue_list_if_stale();
    post(cmd::StandBy{cue_id});
}
// These act on what already runs and pick nothing from the list, so they go out without sending it
// first.
void ShowController::stop_all() { post(cmd::StopAll{}); }
void ShowController::stop_cue(const std::string& cue_id) { post(cmd::StopCue{cue_id}); }
void ShowController::fade_out_all() { post(cmd::FadeOutAll{}); }
void ShowController::panic() { post(cmd::Panic{}); }
void ShowController::set_blackout_all(bool on) { post(cmd::BlackoutAll{on}); }

// Goes by the status last read from the engine, not by a flag of its own, so a pause set off by an
// input is taken into account.
void ShowController::toggle_pause() {
    if (status.playback.paused)
        post(cmd::Resume{});
    else
        post(cmd::PauseAll{});
}

void ShowController::devamp(const std::string& cue, const std::string& source, const std::string& layer) {
    post(cmd::Devamp{cue, source, layer});
}

// Picks the cue a devamp applies to, among running cues that vamp and have not been devamped. The
// preferred one wins if it qualifies, otherwise the one started last: with serials 4, 7 and 9,
// where 9 is already devamped, it is 7. Empty when none qualifies.
std::string ShowController::devamp_target(const std::string& preferred) const {
    const RunningCue* latest = nullptr;
    for (const RunningCue& c : status.playback.running) {
        if (!c.vamping || c.devamped) continue;
        if (!preferred.empty() && c.cue_id == preferred) return c.cue_id;
        if (!latest || c.run_serial > latest->run_serial) latest = &c;
    }
    return latest ? latest->cue_id : std::string();
}

// Uses only the engine it is given and no member of the controller. Its commands do not pass
// post(), so `on_post` does not see them and no cue list is sent ahead of them; an unknown action
// does nothing.
void ShowController::on_fired_action(Engine& engine, const FiredAction& action) {
    switch (action.action) {
    case action_go: engine.post(cmd::Go{}); break;
    case action_go_cue: engine.post(cmd::GoCue{action.cue}); break;
    case action_stop: engine.post(cmd::StopAll{}); break;
    case action_back: engine.post(cmd::Back{false}); break;
    case action_pause: engine.post(cmd::PauseAll{}); break;
    case action_resume: engine.post(cmd::Resume{}); break;
    case action_fade_out_all: engine.post(cmd::FadeOutAll{}); break;
    case action_panic: engine.post(cmd::Panic{}); break;
    case action_devamp: engine.post(cmd::Devamp{action.cue, action.origin, action.layer}); break;
    case action_load_cue: engine.post(cmd::StandBy{action.cue}); break;
    case action_master:
        // A value that is not a number would reach the output's level unchecked.
        if (std::isfinite(action.value)) engine.post(cmd::SetMaster{static_cast<float>(action.value), action.origin});
        break;
    case action_output_blackout:
        if (std::isfinite(action.value)) engine.post(cmd::BlackoutOutput{action.output, action.value >= 0.5});
        // From 0.5 upwards the output goes dark: 0.5 turns the blackout on, 0.49 turns it off.
        break;
    default: break;
    }
}

// ----------------------------------------------------------------------------------------------
// DMX test channel

void ShowController::set_test_channel(bool on, std::int32_t universe, std::int32_t channel, std::int32_t value) {
    // Numbers outside the sACN and DMX ranges are pulled to the nearest end: channel 0 becomes 1
    // and value 300 becomes 255.
    universe = std::clamp(universe, 1, 63999);
    channel = std::clamp(channel, 1, 512);
    value = std::clamp(value, 0, 255);
    const TestChannel before = test_channel;
    // The old universe is let go when the channel goes off or moves elsewhere; otherwise its last
    // level would stay there under the "Test" name.
    if (dmx_out && before.on && (!on || universe != before.universe)) dmx_out->release("Test", before.universe);
    test_channel = TestChannel{on, universe, channel, value};
    if (on && dmx_out) {
        DmxOutService::Levels levels;
        // -1 lies outside 0 to 255 and marks the channels the test does not drive, whereas 0 would
        // be a level. Channel 1 is index 0.
        levels.fill(-1);
        levels[static_cast<std::size_t>(channel - 1)] = static_cast<std::int16_t>(value);
        dmx_out->set_levels("Test", universe, 0, levels);
    }
    // Only switching is logged; moving the level or the channel while it is on writes nothing.
    if (on != before.on)
        Log::get().info("DMX out", on ? "Test channel on: universe " + std::to_string(universe) + " channel " +
                                            std::to_string(channel) + " at " + std::to_string(value) +
                                            ", merged over the console."
                                      : std::string("Test channel off."));
}

// ----------------------------------------------------------------------------------------------
// Autosave

void ShowController::take_autosave_result() {
    // Does nothing while the write runs or when there is none to take.
    AutosaveWriter::Result result;
    if (!autosave_writer_.take(result)) return;
    if (result.ok) {
        Log::get().info("Show", "Autosaved unsaved changes.");
        autosave_failure_told_ = false;
        return;
    }
    // A failed write is tried again at the next interval while the show stays unsaved; the
    // operator hears of it once until a write succeeds.
    if (result.folder == history.path()) autosave_revision = 0;
    if (!autosave_failure_told_) {
        Log::get().warn("Show", "Autosave failed: " + result.error);
        autosave_failure_told_ = true;
    }
}

// Hands the worker a snapshot and the live outputs. Revision, signature and time are noted at the
// start and not at the end, so later edits count as new changes; take_autosave_result() withdraws
// the revision if the write fails.
void ShowController::start_autosave(double now, std::uint64_t revision, std::string signature) {
    AutosaveWriter::Job job;
    job.folder = history.path();
    job.snapshot = history.snapshot();
    job.outputs = output_host.configs();
    job.revision = revision;
    // Copied here because the text is still needed for the note below, which takes it over.
    job.outputs_signature = signature;
    autosave_writer_.start(std::move(job));
    autosave_revision = revision;
    autosave_outputs_signature = std::move(signature);
    autosave_time = now;
}

// Writes at most once in 60 seconds, and only for a show that has a folder and unsaved changes. A
// result is taken first, so a failure counts for the decision made in the same frame.
void ShowController::autosave_step() {
    take_autosave_result();
    if (history.path().empty() || !is_unsaved()) return;
    const double now = autosave_clock_ ? autosave_clock_() : program_seconds();
    if (now - autosave_time < 60.0) return;
    // One write at a time: the next frame looks again. A save being written, or about to be,
    // removes the autosave when it lands.
    if (autosave_writer_.busy() || saving()) return;
    // Made only after the quicker checks have passed, so it is not built here every frame.
    std::string signature = outputs_signature();
    if (history.revision() == autosave_revision && signature == autosave_outputs_signature) {
        // The last autosave already holds this state, so only the interval starts again.
        autosave_time = now;
        return;
    }
    start_autosave(now, history.revision(), std::move(signature));
}

// The save is finished first, then the autosave is waited for and its result taken, so nothing is
// left writing and a failure is still reported.
void ShowController::wait_for_autosave() {
    finish_saving();
    autosave_writer_.wait();
    take_autosave_result();
}

}  // namespace vh
