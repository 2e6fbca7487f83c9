// The one object between the interface and everything else: it owns the open show (its edit
// history), the operator's selection and questions, and the show-side services (inputs, sACN
// output and its senders, fixture library, machine probe, media services). Once per displayed
// frame `update` keeps the engine in step with the document and autosaves.
//
// Everything here runs on the main thread, except `on_fired_action`, which the inputs service
// calls on its own thread and which touches nothing but the engine.
#pragma once

#include "app/frame_rate.h"
#include "app/lengths.h"
#include "app/output_feed.h"
#include "controller/autosave.h"
#include "controller/costing_worker.h"
#include "controller/list_facts.h"
#include "controller/pending_dialogs.h"
#include "controller/save_writer.h"
#include "devices/project/fixtures.h"
#include "devices/project/test_hold.h"
#include "devices/tavik_service.h"
#include "engine/engine_commands.h"
#include "engine/engine_status.h"
#include "io/dmx_out_config.h"
#include "io/inputs_config.h"
#include "machine/machine_probe.h"
#include "media/library/media_cache.h"
#include "media/library/media_jobs.h"
#include "media/library/media_states.h"
#include "show/edit_history.h"
#include "show/key_edits.h"
#include "show/show_file.h"
#include "stage/orbit_camera.h"
#include "stage/stage.h"
#include "stage/stage_scene.h"
#include "stage/stage_settings.h"
#include "stage/stage_view_request.h"
#include "tracking/service/fixture_library.h"
#include "tracking/service/tracker_ref.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vh {

class Engine;
class MeshReadWorker;
class MissingMediaScanner;
struct MediaChecks;
struct MediaCheckLayer;
struct MediaCheckResult;
struct MediaFileFacts;
struct MissingScanJob;
struct MissingScanResult;
class OutputHost;
class AudioEngine;
class TrackingService;
class TavikService;
class DmxOutService;
class PixelDmxSender;
class TavikValueSender;
class InputService;
class WaveformReader;
struct FiredAction;
struct Video;
struct Cue;
struct CueCost;
struct CueFlattenInfo;
struct FlattenState;
namespace media {
class Converter;
class FlattenService;
class MediaIndex;
}

class ShowController {
public:
    // What runs once the save question is answered or a Save As has written the show.
    enum class PendingAction : std::uint8_t { None, NewShow, OpenFolder, PickShowFolder, Quit, PackageTo, PickPackageFolder };
    // One read of the recent shows on a worker thread; `done` is its very last write.
    struct RecentScan {
        std::thread thread;
        std::atomic<bool> done{false};
        bool take_dmx_out = false;
        std::vector<std::string> shows;
        bool found = false;
        DmxOutConfig dmx_out;
        std::string show_name;
        static void run(RecentScan& scan, std::filesystem::path settings_folder);
        ~RecentScan() {
            if (thread.joinable()) thread.join();
        }
    };
    // A failure the operator must see, shown one at a time.
    struct Notice {
        std::string title;
        std::string text;
    };
    // One DMX channel driven at a fixed level over the console, to check the patch; not saved.
    struct TestChannel {
        bool on = false;
        std::int32_t universe = 1;
        std::int32_t channel = 1;
        std::int32_t value = 255;
    };
    // The three background media jobs, one record each for the controller's life: the copy into
    // the show's media folder, the import of a folder and the package. Each worker publishes under
    // its record's mutex; `cancel` is read between chunks.
    struct CopyItem {
        std::filesystem::path source;  // absolute
        std::filesystem::path target;  // chosen when the copy starts
        std::string file;              // the text the layers store for it; empty for dropped files
        std::set<std::string> layer_ids;  // when not empty, exactly these layers are repointed
        bool library_only = false;        // dropped on the Media panel: copied, never repointed
        // A mesh screen's file: the screens whose mesh path is `file` are repointed, no layer.
        bool mesh = false;
        // A ".gltf" whose buffer files lie beside it: it goes into a folder of its own in the media
        // folder, and the items naming it in `part_of` follow it there, each at its `beside` path.
        bool own_folder = false;
        std::optional<std::size_t> part_of;
        std::filesystem::path beside;
        // Why the file is not copied; said as a problem of the copy.
        std::string skip;
    };
    using FolderPair = std::pair<std::filesystem::path, std::filesystem::path>;  // source, destination
    struct CopyJob {
        std::thread thread;
        std::atomic<bool> cancel{false};
        mutable std::mutex mutex;
        bool running = false;
        std::uint64_t bytes_done = 0;
        std::uint64_t bytes_total = 0;
        std::string current_file;
        std::string label;
        std::filesystem::path show_folder;
        std::vector<CopyItem> items;
        std::vector<FolderPair> playback_folders;
        std::vector<std::size_t> copied;
        std::vector<std::string> problems;  // files that failed
        // The operator cancelled it; what a cancel left where it is (a mesh whose files had not
        // all come in) is told with it, not as a failure.
        bool cancelled = false;
        std::vector<std::string> cancel_notes;
        bool finished = false;
        bool taken = true;
        bool save_after = false;
    };
    struct ImportJob {
        std::thread thread;
        std::atomic<bool> cancel{false};
        std::atomic<bool> paused{false};
        mutable std::mutex mutex;
        bool running = false;
        std::uint64_t done_bytes = 0;
        std::uint64_t total_bytes = 0;
        std::string current_file;
        bool finished = false;
        bool taken = false;
        ImportResult result;
    };
    struct PackageStatus {
        bool running = false;
        std::uint64_t bytes_done = 0;
        std::uint64_t bytes_total = 0;
        bool finished = false;
        PackageResult result;
    };
    struct PackageState {
        std::thread worker;
        std::atomic<bool> cancel{false};
        mutable std::mutex mutex;
        bool running = false;
        std::uint64_t bytes_done = 0;
        std::uint64_t bytes_total = 0;
        bool finished = false;
        PackageResult result;
    };
    // How often each service was configured; tests read it to see what a frame sent.
    struct SyncCounts {
        std::uint64_t compiles = 0;
        std::uint64_t inputs_configured = 0;
        std::uint64_t dmx_out_configured = 0;
    };

    ShowController(Engine& engine, OutputHost& host, AudioEngine& audio, std::filesystem::path settings_folder);
    ~ShowController();
    ShowController(const ShowController&) = delete;
    ShowController& operator=(const ShowController&) = delete;

    // --- core ---------------------------------------------------------------------------------
    // Per interface frame, after the output host's tick.
    void update();
    // Closes dialogs and stops the show's workers; safe to call again.
    void shutdown();
    // The revision is not the saved one, or the outputs changed since the show was saved.
    bool is_unsaved() const;
    bool has_unsaved_changes() const { return is_unsaved(); }
    // A pending action, an open question or any popup: `--go` waits while this holds.
    bool has_open_question() const;
    // The show's name, " •" when unsaved, " — Cuevane".
    std::string& window_title(std::string& out) const;
    std::string window_title() const;
    bool may_quit() const { return quit_allowed; }
    const std::filesystem::path& show_folder() const { return history.path(); }
    // The outputs' saved settings as one text: changes whenever any output's settings change.
    std::string outputs_signature() const;
    // An output for this run alone (--test-output): shows the show or a pattern (0 grid, 1 bars,
    // 2 id, 3 solid, 4 black) with these feeds, placed live on display `display` (from 1). No
    // change of the operator's: a saved show stays saved. False (warned) with no such display.
    bool add_test_output(std::int32_t display, bool shows_show, std::uint8_t pattern,
                         const std::vector<OutputFeed>& feeds);

    // --- engine synchronisation -----------------------------------------------------------------
    void sync_engine();
    // The engine's cue list is behind the show (an edit, a new show or folder, media states or
    // flattened pictures since it was sent).
    bool cue_list_stale() const;
    // Compiles the show's cue list and posts it (cmd::SetCues with the next serial).
    void send_cue_list();
    void send_cue_list_if_stale();
    // A GO, GO cue or Back was posted that `status` does not show taken yet: what it starts is
    // on its way and no running list shows it.
    bool start_in_flight() const;
    void sync_pattern_holds();
    void prune_selection();
    // The file the engine plays for a video: its own file when it is HAP or a still, else its
    // ready playback copy; empty while nothing plays.
    std::filesystem::path playable_path(const Video& video);

    // Locked cues and their flattened pictures (controller/flatten*.cpp).
    void set_flatten(const std::string& cue_id, bool locked);
    void set_flatten_picture(const std::string& cue_id, const std::string& picture);
    const CueFlattenInfo* flatten_info(const std::string& cue_id) const;
    // -1 without a flatten info; else the cue's playing video layers as the engine gets them.
    std::int32_t live_picture_count(const std::string& cue_id) const;
    // Seconds of each frame of the file's first video track; empty when it cannot be read.
    std::vector<double> frame_times(const std::filesystem::path& file);
    // A file's playback copy was remade: its frame times are read again.
    void forget_frame_times(const std::filesystem::path& file);
    void remove_unused_flattened();
    // Once per frame from sync_engine: keeps the flatten service fed with every locked cue's jobs.
    void refresh_flatten();
    // Sound channels of a movie a layer plays, as the media checks last read it (they read each
    // file version once, on their worker); 0 until they have. Never reads the file.
    int movie_channels(const std::string& path) const;

    // --- transport ------------------------------------------------------------------------------
    void go();
    void go_cue(const std::string& cue_id);
    void back();
    void undo_go();
    void stand_by(const std::string& cue_id);
    void stop_all();
    void stop_cue(const std::string& cue_id);
    void toggle_pause();
    void fade_out_all();
    void panic();
    void devamp(const std::string& cue, const std::string& source, const std::string& layer);
    void set_blackout_all(bool on);
    // The vamping cue to devamp: the preferred one when it vamps, else the latest started.
    std::string devamp_target(const std::string& preferred) const;
    // The inputs service's sink: posts the fired action's command and nothing else.
    static void on_fired_action(Engine& engine, const FiredAction& action);

    // --- DMX test channel -----------------------------------------------------------------------
    void set_test_channel(bool on, std::int32_t universe, std::int32_t channel, std::int32_t value);

    // --- edit path --------------------------------------------------------------------------------
    void edit_cue(const std::string& cue_id, const std::string& label, const std::function<void(Cue&)>& change,
                  const std::string& merge_key = {});
    void edit_sound(const std::string& cue_id, const std::string& sound_id, const std::string& label,
                    const std::function<void(Sound&)>& change, const std::string& merge_key = {});
    void edit_video(const std::string& cue_id, const std::string& video_id, const std::string& label,
                    const std::function<void(Video&)>& change, const std::string& merge_key = {});
    void edit_tavik(const std::string& cue_id, const std::string& item_id, const std::string& label,
                    const std::function<void(TavikItem&)>& change, const std::string& merge_key = {});
    void edit_selected(const std::string& label, const std::function<void(Cue&)>& change);
    void edit_inputs(const std::string& label, const std::function<void(InputsConfig&)>& change,
                     const std::string& merge_key = {});
    // One undoable step on the show's sACN output settings; never merges.
    void edit_dmx_out(const std::string& label, const std::function<void(DmxOutConfig&)>& change);
    void edit_follow_targets(const std::string& label,
                             const std::function<void(std::vector<FollowTargetRow>&)>& change,
                             const std::string& merge_key = {});
    void edit_tindrel(const std::string& label, const std::function<void(TrackingService&)>& change,
                      const std::string& merge_key = {});
    // --- Tindrel's fixtures (log category "Tindrel") -------------------------------------------
    // Patches a library fixture into the tracking setup as one step ("Add fixture " + name); a
    // universe or address of 0 or less puts it at the first free place. A name the library does
    // not know is a warning and changes nothing.
    void add_tindrel_fixture(const std::string& definition, const std::string& mode, const std::string& name,
                             std::int32_t universe, std::int32_t address);
    // Reads GDTF files into this computer's fixture library (no undo step; the log says what came in).
    void import_gdtf_files(const std::vector<std::string>& files);
    // The file picker of GDTF files to import (nothing new while a file dialog is open).
    bool pick_gdtf_files();
    // The folder picker (slot 4) for another show whose anchors replace this show's; always true.
    bool pick_anchor_show();
    // A pixel output follows a canvas or a Tavik of the Lucimesh project ("canvas:"/"tavik:" + id),
    // or nothing (empty): size and patch set by hand.
    void set_output_follows(std::int32_t number, const std::string& key);

    // --- the Lucimesh project and its devices (log category "Lucimesh") -------------------------
    // One undoable step on the project; fills an empty show id and name from the show, and drops
    // the stage places of canvases this edit removed.
    void edit_lucimesh(const std::string& label, const std::function<void(lu::Project&)>& change,
                       const std::string& merge_key = {});
    // The project device for a device the service found: the one bound to its MAC, else a new
    // one with the patch and layout it reports (one step). Returns its id.
    std::string add_found_tavik(const TavikService::Tavik& found);
    // Binds the project device to the found device; another project device bound to that MAC is
    // unbound (and no longer controlled).
    void bind_tavik(const std::string& device_id, const TavikService::Tavik& found);
    // A Velloria project folder (or its project.json) replaces the project's canvases and
    // devices; a failure leaves the show as it was and shows a notice.
    void import_velloria(const std::filesystem::path& path);
    // Sends the device its configuration; patch errors are logged, never refused.
    void push_tavik(const std::string& device_id);
    void take_tavik_control(const std::string& device_id);
    void release_tavik_control(const std::string& device_id);
    // A push of the device is waiting for its result.
    bool is_pushing(const std::string& device_id) const;
    // A new pixel output following the key, patched where it sends; 0 when none was made.
    std::int32_t make_follow_output(const std::string& key);
    void set_console_sending(bool on);
    // The virtual console's values of a fixture: its held values over its rows' start values.
    std::vector<std::int32_t> console_levels(const std::string& key, const std::vector<lu::FixtureRow>& rows) const;
    void set_console_level(const std::string& key, const std::vector<lu::FixtureRow>& rows, std::int32_t index,
                           std::int32_t value);
    // Once a frame: the console's universes, following outputs, the controlled set, finished pushes.
    void sync_lucimesh();
    // The folder picker of a Velloria project to import (nothing new while a dialog is open).
    bool pick_velloria_project();
    // One edit of the screen with that id (none when no screen has it), then its checks.
    void edit_screen(const std::string& screen_id, const std::string& label, const std::function<void(Screen&)>& change,
                     const std::string& merge_key = {});
    void undo();
    void redo();

    // --- show settings: one step each, none when the value is unchanged or not usable ----------
    void set_show_name(const std::string& name);
    void set_frame_rate(FrameRate rate);
    void set_audio_device(const std::string& device);
    void set_audio_buffer(double milliseconds);
    void set_fade_out_all(double seconds);
    void set_show_crossfade(double seconds);
    void set_go_ends_previous(bool on);
    void set_jump_tracking(bool on);
    void set_pause_keeps_fading(bool on);
    void set_starts_selected(std::uint8_t starts);

    // --- cue-list commands ----------------------------------------------------------------------
    void add_cue();
    // With a selected cue running, asks the running-cue question instead of deleting.
    void delete_selected(bool ask);
    void delete_selected_now();
    void duplicate_selected();
    void copy_selected();
    void cut_selected();
    void paste();
    void move_selected(int to_index);
    // False, recording nothing, when start or step is no cue number, the step is 0, or the last
    // number would not read back.
    bool renumber_selected(const std::string& start, const std::string& step);
    void group_selected();
    void ungroup_selected();
    void rename_group(const std::string& group_id, const std::string& name);
    // The system clipboard (the widget library's when it runs, else a text of this controller).
    void write_clipboard(const std::string& text);
    std::string read_clipboard() const;
    // The "Delete?" popup, once per frame from the dialogs.
    void draw_delete_question();
    // Tests: whether Shift counts as held (by default the widget library's key state).
    std::function<bool()> shift_held;

    // --- layer and item commands -------------------------------------------------------------------
    // A Tavik item aimed at the project's first device (else its first canvas), selected for keying.
    void add_tavik(const std::string& cue_id);
    void remove_tavik(const std::string& cue_id, const std::string& item_id);
    void remove_sound(const std::string& cue_id, const std::string& sound_id);
    void remove_video(const std::string& cue_id, const std::string& video_id);
    void fit_length_to_sounds(const std::string& cue_id);
    void remove_library_folder(const std::string& folder);
    // Media on cues (the target: media_cue_id, media_layer_id, media_start). A sound or a video
    // put on the target as a new layer, or as the file of the layer media_layer_id; one step.
    void use_sound_file(const std::filesystem::path& path);
    void use_video_file(const std::filesystem::path& path);
    // Each file onto the cue from `time` (s), one step per file, then the cue is selected.
    void add_media_to_cue(const std::vector<std::string>& files, const std::string& cue_id, double time);
    // A new cue after index `after` (-1 first), named after the first file, holding the files;
    // its id, empty when there are no files.
    std::string add_cue_with_media(const std::vector<std::string>& files, int after);

    // --- inspector: media pickers, merging, copying media in ---------------------------------------
    // Opens the sound or video file picker for a new layer of the cue (nothing while a file
    // dialog is open or when the cue is not in the list); the chosen file goes to
    // use_sound_file or use_video_file.
    void choose_sound_to_add(const std::string& cue_id);
    void choose_video_to_add(const std::string& cue_id);
    // The mesh file picker for a screen (or, with an id the show does not hold, a new screen).
    void choose_mesh_file(const std::string& screen_id);
    // The next edit starts a new undo step (a text field was left, a drag released).
    void stop_merging_edits() { history.stop_merging(); }
    // A field was left for a save and has the keyboard back: what it edits after the save joins
    // the step of its visit, `made_now` when it made that step as it was left.
    void hold_typed_step(bool made_now) { history.hold_step(made_now); }
    // A field that edits the show as it is typed was left, after its last edit: its step ends,
    // and goes when the typing came back to where it began (Esc puts the text back).
    void end_typed_step() {
        history.drop_empty_step();
        history.stop_merging();
    }
    // A copy of the show's outside media into its media folder, as the interface sees it.
    struct CopyProgress {
        bool running = false;
        std::uint64_t bytes_done = 0;
        std::uint64_t bytes_total = 0;
        std::string current_file;
        std::string label;
    };
    CopyProgress copy_into_media_progress() const;
    // Copies every file the show uses from outside its folder into its media folder; refused
    // without a folder.
    void copy_media_into_show();
    // The file picker for a new file of a layer (nothing while a file dialog is open or when the
    // cue is not in the list); the chosen file replaces the layer's file.
    void choose_sound_replacement(const std::string& cue_id, const std::string& sound_id);
    void choose_video_replacement(const std::string& cue_id, const std::string& video_id);
    // One layer's file copied into the show's media folder and the layer repointed; only with a
    // show folder.
    void copy_sound_into_show(const std::string& cue_id, const std::string& sound_id);
    void copy_video_into_show(const std::string& cue_id, const std::string& video_id);
    // The engine's first record of that video layer of that cue; null while it does not run it.
    const VideoLayerStatus* video_status(const std::string& cue_id, const std::string& video_id) const;
    // Asks for a folder to look in for missing media, found again by content.
    void pick_missing_media_folder();

    // --- keyframes (times: a cue time from the cue's content start, a key time from the layer's start)
    bool add_keyframe(const std::string& cue_id, const std::string& layer, int props, double cue_time);
    void delete_keyframe(const std::string& cue_id, const std::string& layer, double key_time, int props);
    void move_keyframe(const std::string& cue_id, const std::string& layer, double from, double to, int props);
    void set_keyframe_curve(const std::string& cue_id, const std::string& layer, double key_time, KeyCurve curve);
    // At the editing playhead, on the layers selected for keying (or every video and sound).
    int delete_keyframes(const std::string& cue_id, bool whole_cue);
    int set_keyframes(const std::string& cue_id, bool whole_cue);
    // Base values, the key under the playhead, or the pending values when there is no key there.
    void edit_video_values(const std::string& cue_id, const std::string& video_id, const std::string& label,
                           const std::function<void(LayerValues&)>& change, const std::string& merge_key = {});
    void edit_sound_level(const std::string& cue_id, const std::string& sound_id, double level_db,
                          const std::string& merge_key = {});

    // --- media states and playback copies (log category "Media") --------------------------------
    // The layer's state from the last full refresh, by its id; null before one saw it.
    const MediaState* media_state(const Video& video) const;
    static std::string playback_copy_key(const std::string& fingerprint, bool plain_hap, std::int32_t width,
                                         std::int32_t height) {
        return vh::playback_copy_key(fingerprint, plain_hap, width, height);
    }
    // The show folder's "playback" folder, else the settings folder's media cache.
    std::filesystem::path playback_folder() const;
    std::filesystem::path thumbs_folder() const;
    // Per output of the host, in its order: the most pixels it shows (a pixel output 4 times
    // its size, a display output its display's size, 0 and 0 when that is not connected).
    std::vector<OutputSize> output_sizes() const;
    // The converter job making the copy the layer wants, or null.
    const media::ConvertJob* copy_job(const Video& video) const;
    void cancel_playback_copy(const Video& video);
    void retry_playback_copy(const Cue& cue, const Video& video);
    void remake_playback_copy(const Video& video);
    // Removes the copies of the copy folder no layer uses; the bytes removed.
    std::uint64_t remove_unused_copies(std::uint64_t budget);
    void move_copies_into_show();
    void rescan_copies();
    void scan_unused_media();
    void remove_kept_media(const std::string& file);
    void cancel_copy_into_media();
    void cancel_import();
    void stop_package();
    bool copying_into_media() const;
    // The FFmpeg picker (slot 3).
    void choose_ffmpeg();

    std::map<std::string, MediaState> media_states;
    // Rises whenever `media_states`, `missing_media` or `copy_list` change, so that what the
    // interface works out from them is kept until then; whoever changes them raises it.
    std::uint64_t media_changes = 1;
    std::filesystem::path copy_folder;
    std::map<std::string, std::uint64_t> copy_jobs;  // copy key to converter job id
    std::vector<media::ConvertJob> job_statuses;
    std::map<std::string, std::string> failed_copies;
    std::set<std::string> unplayable_copies;  // of failed_copies: the source is no movie at all
    std::set<std::string> cancelled_copies;
    std::int32_t told_run_serial = -1;  // the newest run whose unseen videos were told
    std::set<std::string> touched_copies;
    std::vector<std::filesystem::path> unused_media;
    std::vector<media::CacheEntry> copy_list;
    std::uint64_t copy_list_bytes = 0;
    std::string media_signature;
    // Seconds; the media refresh's pacing runs on it. Tests give their own.
    std::function<double()> media_clock;
    double media_refresh_time = -1e9;
    std::uint64_t media_refresh_revision = ~std::uint64_t{0};
    std::int64_t media_refresh_changes = -1;
    double unused_scan_time = -1e9;
    std::unique_ptr<media::MediaIndex> media_index;
    // The refresh's file checks run on a worker of their own (tests hold it through its `hold`).
    std::unique_ptr<MediaChecks> media_checks;

    // --- editing playhead: neither saved nor undoable; kept when another show opens ------------------
    void select_layer(const std::string& cue_id, const std::string& layer, bool add);
    void set_edit_playhead(const std::string& cue_id, double time);
    double playhead_in(const std::string& cue_id) const;
    void set_pending_sound_level(const std::string& cue_id, const std::string& sound_id, double level_db);
    void set_pending_video_values(const std::string& cue_id, const std::string& video_id, LayerValues values);
    double sound_level_at_playhead(const std::string& cue_id, const Sound& sound) const;
    LayerValues video_values_at_playhead(const std::string& cue_id, const Video& video) const;
    double tracked_sound_level(const std::string& cue_id, const std::string& layer_id) const;
    LayerValues tracked_video_values(const std::string& cue_id, const std::string& layer_id) const;
    int count_selected_layers(const std::string& cue_id) const;

    // --- playhead preview: the picture at the editing playhead on the outputs while nothing runs ---
    void set_playhead_preview(bool on);
    // Once per frame from update: posts the request when it changed or the engine lost it.
    void sync_playhead_preview();
    // The signature of the request the playhead and pending values would give now.
    std::string playhead_preview_signature() const;

    // --- selection --------------------------------------------------------------------------------
    void select_cue(const std::string& cue_id);
    void toggle_selected(const std::string& cue_id);
    void select_range_to(const std::string& cue_id);
    void select_step(int delta);
    void select_all();
    void clear_selection();
    std::vector<const Cue*> selected_cues() const;
    bool can_group_selected() const;
    bool can_ungroup_selected() const;
    void select_screen(const std::string& screen_id);
    void select_stage_item(const std::string& item_id);
    // The cue list's queries: a cue in the selection; a layer whose media file the scan found
    // missing; the files dropped on the window and not yet taken, moved out (none are left).
    bool is_selected(const std::string& cue_id) const;
    bool layer_file_missing(const std::string& layer_id) const;
    // A video layer whose file is there but cannot play: its media state's copy failed.
    bool layer_file_unplayable(const std::string& layer_id) const;
    std::vector<std::string> claim_dropped_files();
    // The cue's cost on the machine it is costed against; null while it is not costed. Whether
    // that machine is the show machine rather than this computer.
    const CueCost* cue_cost(const std::string& cue_id) const;
    bool costs_on_show_machine() const;

    // --- which layers show their key lanes on the Timeline, kept on this computer per show ------
    bool lanes_open(const std::string& cue_id, const std::string& layer_id);
    // Saves when anything changed; nothing here is undoable.
    void set_lanes_open(const std::string& cue_id, const std::vector<std::string>& layer_ids, bool open);
    void load_timeline_view();
    void save_timeline_view();

    // --- lengths as this computer shows them ----------------------------------------------------
    // Feet and inches or metres; either can be typed. Kept in units.json in the settings folder.
    void load_units();
    void set_imperial_lengths(LengthUnits units);
    LengthUnits length_units = LengthUnits::metric;

    // --- the stage: screens and placed canvases, each change one undo step (category "Stage") ---
    // Returns the new screen's id.
    std::string add_screen(ScreenShape shape);
    void remove_screen(const std::string& screen_id);
    void place_canvas(const std::string& canvas_id);
    void unplace_canvas(const std::string& canvas_id);
    void edit_canvas_place(const std::string& canvas_id, const std::string& label,
                           const std::function<void(CanvasPlace&)>& change, const std::string& merge_key = {});
    int count_videos_on_screen(const std::string& screen_id) const;

    // --- what the 3D view hides on this computer, per show (stage_view.json) ---------------------
    const StageViewSettings& stage_view_settings();
    void load_stage_view_settings();
    void save_stage_view_settings();
    void set_item_hidden(const std::string& stage_id, const std::string& label, bool shown);
    void set_type_hidden(int element_type, bool shown);
    void show_all_in_view();
    void set_stage_glow(int percent);
    void report_stage_glow();
    StageViewSettings stage_view;
    std::string stage_view_show_id;
    bool stage_view_read = false;

    // --- the 3D view: what it asks the engine to draw, and its camera -----------------------------
    // Called by a drawn view each interface frame. The lists are copied into the request's own,
    // which keep their storage from frame to frame: only the copy posted to the engine allocates.
    void request_stage_view(std::int32_t width, std::int32_t height, const std::array<float, 16>& view_projection,
                            const std::vector<StageItem>& items, const std::vector<StagePoint>& points);
    StageViewRequest stage_view_request;
    std::int64_t stage_view_frame = -10;  // interface frame of the latest request
    bool stage_view_posted = false;
    bool stage_camera_framed = false;
    std::string stage_camera_show;  // the show the camera was framed for
    OrbitCamera stage_camera;
    // The scene's counts of the last drawn view, for the canvas card.
    std::vector<StageCanvasCount> view_canvas_counts;
    std::int32_t view_total_pixels = 0;
    std::uint32_t view_points_drawn = 0;
    // Interface frames seen by the engine sync; a view's request is posted while it is at most
    // one frame old.
    std::int64_t interface_frame = 0;

    // --- mesh screens: their files, read on a worker and read again when they change -------------
    struct MeshEntry {
        std::string key;  // file, units, axis, size and write time; empty without a file
        std::shared_ptr<const LoadedMesh> mesh;
        bool read = false;  // the last read of `key` worked; a failed one leaves its reason in `message`
        std::string message;
        bool missing = false;
        double read_time = 0.0;  // ms
        bool reading = false;    // a read of `key` is on the worker
        std::string mesh_key;    // the key `mesh` was read under
        // The buffers a ".gltf" file named at its last read (UTF-8), and the key of the file,
        // without them, that named them.
        std::vector<std::string> parts;
        std::string parts_of;
    };
    struct MeshStatus {
        bool read = false;
        std::string message;
        bool missing = false;
        double read_time = 0.0;
    };
    void load_screen_meshes(bool force);
    void set_screen_mesh(const std::string& screen_id, const std::filesystem::path& file);
    void reload_mesh(const std::string& screen_id);
    MeshStatus mesh_status(const std::string& screen_id) const;
    std::filesystem::path screen_mesh_path(const Screen& screen) const;
    std::string mesh_cache_key(const Screen& screen) const;
    // Reads asked for and not yet taken in.
    bool mesh_reads_pending() const;
    // Seconds; the 3 s check between file looks runs on it. Tests give their own.
    std::function<double()> mesh_clock;
    std::map<std::string, MeshEntry> mesh_cache;
    std::uint64_t mesh_revision_seen = 0;
    double mesh_last_check = -1e9;
    std::filesystem::path mesh_folder_seen;
    std::unique_ptr<MeshReadWorker> mesh_worker;
    // Rises whenever a mesh screen's files were seen to appear, change or go.
    std::uint64_t mesh_files_changes = 0;
    // The feeds "Remove screen" took, given back on undo and taken again on redo.
    struct TakenFeeds {
        std::string screen_id;
        std::string name;
        std::vector<std::pair<std::int32_t, std::vector<std::pair<std::size_t, OutputFeed>>>> outputs;
        bool given_back = false;
    };
    std::vector<TakenFeeds> taken_feeds;

    // --- show folders -------------------------------------------------------------------------------
    // The answers of the save question.
    enum class SaveAnswer : std::uint8_t { Save, DontSave, Cancel };
    // The menu commands; each asks the save question first when the show is unsaved.
    void new_show();
    void open_show();
    // Opens the show at a folder (or its show.json), asking first when the show is unsaved.
    void open_folder(const std::filesystem::path& path);
    void ask_save_then(PendingAction action, const std::filesystem::path& path);
    void run_pending_action();
    void answer_save_question(SaveAnswer answer);
    // Recover changes (true) or Open last saved (false).
    void answer_recovery(bool recover);
    void open_backup();
    // Save (true) or Cancel (false) of Save As's copy question.
    void answer_copy_question(bool save);
    void open_show_at(const std::filesystem::path& folder, bool recover);
    void adopt_opened_show(OpenShowResult result, const std::filesystem::path& folder, bool recovery,
                           const std::string& source);
    void save();
    // Ctrl+S and File > Save: the save of `save`, with the show's text made and written on a
    // worker while the interface draws on; the per-frame update finishes it with the same log
    // lines, notices and saved state. Edits made meanwhile stay unsaved.
    void save_in_background();
    // A save is being written, or waits for an autosave being written to end first.
    bool saving() const { return save_writer_.busy() || save_waits_; }
    // Waits for a save in flight and finishes it; false when it failed.
    bool finish_saving();
    void save_as();
    void save_as_to(const std::filesystem::path& chosen, bool ask);
    // The folder a Save As into the chosen path writes.
    std::filesystem::path save_as_target(const std::filesystem::path& chosen) const;
    // Writes the show into a folder; true when it was written.
    bool save_to(const std::filesystem::path& folder, bool copy_media);
    // The files "Copy all into show" would copy: each outside file once, a ".gltf" with its buffers.
    int count_media_outside_folder() const;
    // Fills a show as the new show, with the sACN output settings of the show before it.
    void make_new_show(Show& show) const;
    void notify(const std::string& title, const std::string& text);
    // The operator wants to quit.
    void request_quit();
    // The pickers (each does nothing while a file dialog is open).
    void pick_save_as_folder();
    void pick_package_folder();
    // The program must close without the quit action (GPU failure, --frames): writes the
    // autosave when the show has a folder and unsaved changes, and says what happened.
    void rescue_unsaved_changes(const std::string& reason);
    // Waits for the show's writes in flight, a save and then an autosave, and takes their results.
    void wait_for_autosave();

    // --- copy into a new folder, machine-profile pickers, missing media ----------------------------
    // The background copy into the media folder; with save_after the show is saved again once
    // the copies are in and at least one was copied. Refused with a notice while a copy runs.
    void start_copy_into_media(std::vector<CopyItem> items, std::vector<FolderPair> folders, const std::string& label,
                               bool save_after);
    // After a Save As from `previous`: the files outside the new folder and its playback copies.
    void copy_into_new_folder(const std::filesystem::path& previous, const std::filesystem::path& folder);
    // The files of the main list's layers and of the mesh screens that lie outside `folder`, one
    // item per text: the layers' files first (each cue's sounds, then its videos), then each mesh with
    // the buffer files a ".gltf" names. With only_files, texts that name no file are left out.
    std::vector<CopyItem> media_outside_folder(const std::filesystem::path& folder, bool only_files) const;
    // The same over another show: a Save As asks before the show is moved into the folder.
    static std::vector<CopyItem> media_outside_folder(const Show& show, const std::filesystem::path& folder,
                                                      bool only_files);
    void package_show_to(const std::filesystem::path& folder);
    PackageStatus package_status() const;
    ImportStatus import_status() const;
    // Files and folders dropped on the Media panel: folders become library folders, media files
    // are copied into the show's media folder.
    void copy_dropped_into_media(const std::vector<std::string>& paths);
    // The folder picker for an import (slot 12).
    void pick_import_folder();
    // The folder picker for a folder of media to add to the show's library (slot 13).
    void pick_library_folder();
    // Adds a folder to the show's library (stored relative to the show folder when inside it);
    // one undo step, nothing when the show holds it already.
    void add_library_folder(const std::string& folder);
    // Looks for the missing files in the folder and repoints what it finds; the number found by content.
    int find_missing_in(const std::filesystem::path& folder);
    void import_folder_from(const std::filesystem::path& folder);
    // Imported videos waiting for their playback copies while a copy into the show runs.
    std::vector<std::pair<std::filesystem::path, ContentHash>> held_import_copies;
    void pick_show_machine_profile();
    void pick_machine_profile_save();
    // Layer id to the size of its file, for every sound and video layer of the main list whose
    // file is there; `media_generation` rises whenever the map changes.
    std::map<std::string, std::uint64_t> media_sizes;
    std::uint64_t media_generation = 1;
    // Tests and the benchmark: the missing-media scan's clock (seconds; the program's when not
    // set), and a forced scan.
    std::function<double()> missing_scan_clock;
    void scan_missing_media_now() { scan_missing_media(true); }
    // Tests: runs on the scan worker before it looks at any file (a seam to hold it back); the
    // answers dropped as older than the show or than one already taken, and those taken that
    // found what the frame held; whether a scan is out.
    std::function<void()> missing_scan_hold;
    std::uint64_t missing_scans_dropped = 0;
    std::uint64_t missing_scans_unchanged = 0;
    bool missing_scan_pending() const;
    // Questions shown and not answered yet, one bit each: a popup that something else closed (a
    // window taking the focus) opens again, so no question is lost.
    unsigned questions_up = 0;

    // --- show machine and costing (controller/show_machine.cpp, controller/costing.cpp; log
    // category "Machine") ---------------------------------------------------------------------
    // Each edit is one undoable step with an empty merge key.
    void load_show_machine(const std::filesystem::path& file);
    void use_this_machine_as_show_machine();
    // No step when the show has no show machine, or the flag already has that value.
    void remove_show_machine();
    void set_cost_on_show_machine(bool on);
    // Writes this computer's profile through the crash-safe writer.
    void save_machine_profile(const std::filesystem::path& file);
    // The folder a drive measurement reads: the playback folder when a ready video plays a copy,
    // else the show's "media" folder, else the show folder; empty for an unsaved show.
    std::filesystem::path drive_to_measure() const;
    std::filesystem::path drive_to_measure(bool copies_ready) const;
    // Whether some video plays a ready playback copy.
    bool any_ready_copy() const;
    // The show's video files to read, largest first, each once.
    std::vector<std::filesystem::path> drive_candidates() const;
    struct DriveFile {
        std::filesystem::path path;
        std::uintmax_t size = 0;
        bool operator==(const DriveFile&) const = default;
    };
    // The same with their sizes.
    std::vector<DriveFile> drive_files() const;
    // Asked for by the operator: with a test file only when `test_file` (the Machine panel's
    // "Measure with a test file"); while files are copied into the show folder it waits for them.
    void measure_drive(bool test_file);
    // Asks the probe; false when there is nothing to measure (no show folder, or no video file to
    // read and no test file asked for).
    bool start_drive_measurement(bool test_file);
    // Starts the measurement asked for while files were being copied in, once they are.
    void start_waiting_drive_measurement();
    bool drive_measurement_waits = false;
    bool drive_measurement_test_file = false;
    // Once per frame (step 8 of update): this computer's profile and displays, the show machine,
    // the drive measurement's cancel and idle start, and the costs when their inputs changed.
    void update_costing();
    // The costing inputs the outputs, screens and file sizes give now, and the costing key.
    CostInputs costing_inputs(bool with_file_sizes = true) const;
    std::string make_costing_key(const CostInputs& inputs) const;
    const MachineProfile& costing_profile() const;
    MachineProfile this_machine;
    std::int64_t this_machine_revision = 0;
    MachineProfile show_machine;
    bool show_machine_ok = false;
    std::string show_machine_text = std::string(1, '\x01');
    std::vector<CueCost> cue_costs;
    std::map<std::string, std::size_t> cue_cost_index;
    std::int32_t over_budget_cues = 0;
    std::string costing_key;
    // Costing runs on a worker of its own: a frame hands it the shared cues and inputs and never
    // waits; the last costs stay shown until the new ones are in. Tests wait for them here.
    std::unique_ptr<CostingWorker> costing_worker;
    // The file sizes and the copies' facts as the worker reads them, shared and read-only, made
    // again only when `media_generation` or `media_state_generation` rose.
    std::shared_ptr<const CostingFileSizes> costing_sizes;
    std::uint64_t costing_sizes_generation = 0;
    std::shared_ptr<const CostingCopies> costing_copies;
    std::uint64_t costing_copies_generation = 0;
    void finish_costing();
    void take_costing_result();
    bool cues_were_running = false;
    std::set<std::string> measured_drive_folders;
    // `any_ready_copy` as of `drive_copies_generation`: the idle step looks every frame, and a walk
    // of every media state costs the frame more than the rest of the step.
    bool drive_copies_ready = false;
    std::uint64_t drive_copies_generation = 0;
    // Whether every video of the main list has a media state and none is being read for its
    // fingerprint, as of that show revision and media state generation: until then the folder
    // and the files to read are not known, and the idle step waits rather than measure twice.
    bool media_states_settled();
    bool drive_settled = false;
    std::pair<std::uint64_t, std::uint64_t> drive_settled_at{0, 0};
    // The folder the idle step found nothing to read in, and the media states' generation then:
    // it is tried again once they change.
    std::string drive_nothing_read_key;
    std::uint64_t drive_nothing_read_generation = 0;
    // The measurement last asked of the probe: its folder, the files it reads, and how many had
    // ended before it. A folder whose files were too little to time is measured again once the
    // files to read change (which files, or their sizes), and not before; they are looked at
    // again only when the media sizes or states changed.
    bool drive_asked = false;
    std::string drive_asked_key;
    std::vector<DriveFile> drive_asked_files;
    std::uint64_t drive_asked_ended = 0;
    std::string drive_too_little_key;
    std::vector<DriveFile> drive_too_little_files;
    std::pair<std::uint64_t, std::uint64_t> drive_too_little_media{0, 0};
    // Tests: takes a drive measurement request in place of the probe when set.
    std::function<void(const std::filesystem::path&, const std::vector<std::filesystem::path>&, bool)> drive_request;

    // --- attached services and interface hand-overs ----------------------------------------------
    // Hands the tracking service the sACN output (and takes it back when replaced); the next
    // update gives it the show's setup, fixtures, interface and follow targets afresh.
    void attach_tracking(TrackingService* service);
    DmxOutService* dmx_out_service() { return dmx_out.get(); }
    InputService* input_service() { return inputs.get(); }
    PixelDmxSender* pixel_dmx_sender() { return pixel_dmx.get(); }
    FixtureLibrary& fixture_library() { return fixtures; }
    // The pending dropped files: the new list replaces a list not yet taken.
    void take_dropped_files(std::vector<std::string> paths);
    // Asks "Delete?" before running an action that removes something; with Shift held it runs
    // at once. A new question replaces one not yet answered.
    void ask_delete(const std::string& what, std::function<void()> action, bool undoable, const std::string& detail);
    // The controller's modal questions and dialogs, once per interface frame after the panels.
    void draw_dialogs();

    // Tests: the autosave clock (seconds) and a look at every command posted.
    void set_autosave_clock(std::function<double()> clock) { autosave_clock_ = std::move(clock); }
    void set_autosave_writer(AutosaveWriter::Write write) { autosave_writer_.set_write(std::move(write)); }
    void set_save_writer(SaveWriter::Write write) { save_writer_.set_write(std::move(write)); }
    std::function<void(const EngineCommand&)> on_post;
    SyncCounts sync_counts;

    // --- members, in the order they are made (the reverse of the order they go) ------------------
    bool copy_media_on_save_as = true;
    bool include_playback_copies = true;
    std::vector<lu::TestHold> test_holds;
    Engine& engine;
    OutputHost& output_host;
    AudioEngine& audio_engine;
    std::filesystem::path settings_folder;
    EditHistory history;
    // The main list's group ranges, duplicate numbers and timeline layout, kept per revision.
    ListFactsCache list_facts{history};
    EngineStatus status;
    std::uint64_t sent_revision = ~std::uint64_t{0};
    std::filesystem::path sent_folder;
    std::uint64_t sent_list_serial = 0;   // the serial of the last cue list posted
    bool list_sent_unconfigured = false;  // the inputs and the sACN output follow it next update
    std::string sent_sound_device = std::string(1, '\x01');
    double sent_sound_buffer = -1.0;
    std::set<std::string> missing_media;
    std::int64_t missing_scan_revision = -1;
    double missing_scan_time = -100.0;
    std::uint64_t missing_scan_sequence = 0;
    std::uint64_t missing_scan_applied = 0;
    std::uint64_t missing_scan_from_worker = 0;  // the answer taken last, when it came from the worker
    // The layers last handed to the scan, kept while the show is not edited.
    std::shared_ptr<const std::vector<std::pair<std::string, std::string>>> missing_scan_layers;
    std::uint64_t missing_scan_layers_revision = 0;
    std::unique_ptr<MissingMediaScanner> missing_scanner;
    std::string media_cue_id;
    std::string media_layer_id;
    bool media_is_video = false;
    bool new_show_pending = true;
    FrameRate sent_frame_rate{0, 1};
    std::string saved_outputs_signature;
    double autosave_time = 0.0;
    std::string autosave_outputs_signature;
    std::uint64_t autosave_revision = 0;
    std::set<std::string> selection;
    std::string focus_cue;
    std::vector<std::string> dropped_files;
    // --- whole-show timeline: edits made on it, and learned waits (log category "Timeline") -------
    // Files dropped at a show time: onto the cue running there, or a new GO cue on a wait.
    void drop_files_at(const std::vector<std::string>& paths, double t);
    void move_layer_to(const std::string& cue_id, const std::string& layer_id, double t);
    void set_layer_end(const std::string& cue_id, const std::string& layer_id, const LayerEnd& end, double out_point);
    // A wait that is not finite records no step.
    void set_section_wait(int section, double seconds, const std::string& merge_key);
    // Each returns the new cue's id; empty, with no step recorded, when the edit does not apply.
    std::string timeline_add_cue_here(int section, double t);
    std::string timeline_add_go_cue(int section);
    std::string timeline_split(int section, double t);
    void set_learn_waits(bool on);
    void use_learned_waits();
    struct LearnedWait {
        std::string cue_id;
        double wait = 0.0;  // below 0: GO came before the section before had ended
    };
    bool learning = false;
    std::vector<LearnedWait> learned_waits;  // in the order first learned
    std::set<std::uint32_t> learn_seen_runs;
    std::string learn_last_go_cue;
    std::int64_t learn_last_go_time = 0;  // ns, monotonic
    // Monotonic nanoseconds; tests give their own.
    std::function<std::int64_t()> learn_clock;
    double media_start = -1.0;
    std::vector<std::string> recent_shows;
    std::unique_ptr<RecentScan> recent_scan;
    // A finished scan whose thread is joined when the next starts (or the controller goes), not
    // in the frame that takes its list: on a loaded machine it may still wait for a core to end on.
    std::unique_ptr<RecentScan> recent_scan_taken;
    bool recent_rescan = false;
    bool dmx_out_known = false;
    DmxOutConfig last_dmx_out;
    std::string last_dmx_out_show;
    std::uint64_t startup_revision = 0;
    PendingAction pending_action = PendingAction::None;
    std::filesystem::path pending_path;
    bool run_after_save_as = false;
    bool quit_allowed = false;
    std::unique_ptr<PendingDialogs> dialogs;
    bool ask_save_open = false;
    // The pending "Delete?" question; the action is taken out on either answer.
    struct DeleteQuestion {
        bool open_request = false;
        std::string what;
        std::string detail;
        bool undoable = true;
        std::function<void()> action;
    };
    DeleteQuestion delete_question;
    bool ask_delete_running = false;
    std::vector<std::string> running_to_delete;
    bool recover_open = false;
    std::filesystem::path recover_folder;
    bool backup_offer_open = false;
    std::filesystem::path backup_folder;
    std::filesystem::path backup_file;
    std::string backup_error;
    bool copy_media_open = false;
    std::filesystem::path save_as_folder;
    bool renumber_open = false;
    std::string renumber_start = "1";
    std::string renumber_step = "1";
    std::deque<Notice> notices;
    std::string playhead_cue;
    double playhead_time = 0.0;
    std::set<std::string> key_layers;
    KeyOverrides pending;  // values changed at the playhead and not keyed yet
    bool preview_on = false;
    std::string preview_signature;
    // The engine frame seen when the last request was posted: while the engine holds no preview
    // the request goes again once per new engine frame, so a stalled engine gathers no queue.
    std::uint64_t preview_posted_frame = 0;
    std::unique_ptr<media::Converter> converter;
    // Renders locked cues' merged layers into the show's "playback/flatten" folder. Made with
    // the controller; the media services will own it once they exist.
    std::unique_ptr<media::FlattenService> flatten;
    // The file a ready layer whose channel count the show does not know plays, to that count:
    // made again from every media check answer.
    std::map<std::string, std::uint32_t> movie_sound_channels;
    std::unique_ptr<InputService> inputs;
    std::unique_ptr<DmxOutService> dmx_out;
    std::unique_ptr<PixelDmxSender> pixel_dmx;
    std::unique_ptr<TavikValueSender> tavik_values;
    TrackingService* tracking = nullptr;
    std::string tindrel_setup_applied = std::string(1, '\x01');
    std::string tindrel_fixtures_applied = std::string(1, '\x01');
    std::string sent_interface = std::string(1, '\x01');
    std::vector<FollowTargetRow> sent_follow_targets;
    bool follow_targets_sent = false;
    FixtureLibrary fixtures;
    TestChannel test_channel;
    std::filesystem::path test_channel_folder = std::filesystem::path(std::string(1, '\x01'));
    std::uint64_t media_state_generation = 1;
    std::uint64_t sent_media_state_generation = 0;
    std::string sent_stage_text;
    bool stage_sent = false;
    std::string selected_screen;
    bool screen_selected = false;
    std::string selected_stage_item;
    bool stage_item_selected = false;
    std::string local_clipboard_;  // the clipboard when the widget library does not run
    std::string mesh_screen_id;
    std::unique_ptr<PackageState> package_state;
    std::unique_ptr<ImportJob> import_job;
    std::unique_ptr<CopyJob> copy_into_job;
    // Renderer choice, GPU compositor, jobs and ready pictures of locked cues.
    std::unique_ptr<FlattenState> flatten_state;
    std::thread flatten_timing;
    std::atomic<bool> flatten_timing_stop{false};
    std::atomic<bool> no_cue_running{true};
    std::unique_ptr<MachineProbe> machine_probe;

    // Requests to the main window, cleared when it reads them: show the Tracking screen; show the
    // Lucimesh screen (with the device its panels are to show); fold open a Timeline layer.
    bool show_tracking_screen = false;
    bool show_lucimesh_screen = false;
    std::string show_lucimesh_device;
    std::string timeline_reveal;
    // The Timeline's open lanes (cue id to layer ids) and the show they were read for.
    std::map<std::string, std::set<std::string>> open_lanes;
    std::string open_lanes_show;
    bool open_lanes_read = false;
    // Waveform summaries for the Timeline's lanes, read on their own thread; null when the
    // thread could not start.
    std::unique_ptr<WaveformReader> waveforms;
    // The Lucimesh device service, attached after construction like the tracking service, and the
    // controlled set last handed to it (0x01: hand it over at the next frame).
    TavikService* devices = nullptr;
    std::string devices_applied = std::string(1, '\x01');
    // The show id control was last asked again for; pushes waiting for their result (push id to
    // project device id) and when each was last seen in the service's snapshot (s).
    std::string control_show_id;
    std::map<std::uint64_t, std::string> pending_pushes;
    std::map<std::uint64_t, double> push_seen;
    // A push no device and no stray result has carried for this long is given up.
    static constexpr double push_give_up_seconds = 10.0;
    // Steady seconds for the pushes' give-up; tests give their own.
    std::function<double()> lucimesh_clock;
    // The virtual console: its send switch, the values it holds per fixture key and the
    // universes (with the mode each was handed in) last handed to the sACN output. Not saved.
    bool console_sending = false;
    std::vector<lu::HeldLevels> console_held;
    std::vector<lu::UniverseLevels> console_sent;
    std::map<std::int32_t, std::int32_t> console_sent_modes;

private:
    void post(EngineCommand command);
    void autosave_step();
    void start_autosave(double now, std::uint64_t revision, std::string signature);
    void take_autosave_result();
    // The save: started with a snapshot, written by the save writer, finished on the main thread.
    void start_save(const std::filesystem::path& folder, bool copy_media);
    bool finish_save(SaveWriter::Result result);
    // Finishes a save whose write has ended (false when it failed); true when none had.
    bool land_save();
    void save_step();
    // The stage's text (what the engine holds of it), filling the record when one is given.
    std::string stage_record(cmd::SetStage* stage) const;
    // After undo or redo: feeds taken by "Remove screen" follow the screen back and away.
    void follow_taken_feeds();
    void take_mesh_reads();

    // The steps of later parts of the controller that `update` and `sync_engine` call; until those
    // parts exist they do nothing for a show that needs nothing of them.
    void poll_recent();
    void start_recent_scan(bool take_dmx_out);
    void record_learned_waits();
    void finish_import();
    void collect_finished_copies();
    void finish_copy();
    void refresh_media(bool force);
    void start_media_services();
    void apply_media_checks(MediaCheckResult result);
    std::vector<std::string> used_media_files() const;
    void note_media_signature();
    // Once per run of a cue, at the frame its GO is first seen: one warning naming each of its
    // videos that is not seen, and why (a file that cannot play, a copy still being made).
    void tell_unseen_videos();
    std::string unseen_reason(const Cue& cue, const Video& video) const;
    MediaState work_out_media_state(const Video& video, const MediaCheckLayer& layer, const MediaFileFacts& file,
                                    const media::FfmpegStatus& ffmpeg, std::map<std::string, std::string>& fingerprints,
                                    std::map<std::string, media::CacheEntry>& facts);
    double media_now() const;
    void keep_flatten_folder();
    void sync_stage_view();
    void scan_missing_media(bool force);
    MissingScanJob missing_scan_job();
    void apply_missing_scan(MissingScanResult result);
    void take_finished_dialogs();
    void import_tindrel_anchors(const std::filesystem::path& folder);
    void make_media_jobs();
    void queue_held_import_copies();
    void ensure_timeline_view();
    // Open a picker into its slot, replacing whatever it holds; false when none could be opened.
    bool open_picker(std::size_t slot, const PickerRequest& request);
    // The media picker (slot 2) for a file to add to a cue, sounds or videos.
    void choose_media_to_add(const std::string& cue_id, bool video);
    void open_save_as_picker();
    void open_show_folder_picker();

    // count_media_outside_folder's answer for a revision and folder.
    mutable bool outside_counted_ = false;
    mutable std::uint64_t outside_revision_ = 0;
    mutable std::filesystem::path outside_folder_;
    mutable std::uint64_t outside_mesh_changes_ = 0;
    mutable std::string outside_inputs_;  // what the count was worked out from
    mutable int outside_count_ = 0;
    AutosaveWriter autosave_writer_;
    SaveWriter save_writer_;
    bool save_waits_ = false;  // a save asked for while an autosave was being written
    bool save_again_ = false;  // asked for again while one was being written
    std::function<double()> autosave_clock_;
    bool autosave_failure_told_ = false;
    bool shut_down_ = false;
    DmxOutConfig sent_dmx_out_;  // the sACN settings last configured
    bool dmx_out_sent_ = false;
};

}  // namespace vh
