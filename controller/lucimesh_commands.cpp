// The show controller's commands on the Lucimesh project, and the per-frame step that keeps the
// device service, the following pixel outputs and the virtual console in step with the show.
#include "controller/show_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/log.h"
#include "app/platform/clock.h"
#include "devices/project/follow.h"
#include "devices/project/patch_check.h"
#include "devices/project/project_json.h"
#include "io/dmx_out_service.h"
#include "output/output_host.h"

namespace vh {

namespace {

constexpr const char* lm_category = "Lucimesh";
constexpr const char* lm_console_producer = "Lucimesh console";

void lm_info(const std::string& text) { Log::get().info(lm_category, text); }
void lm_warn(const std::string& text) { Log::get().warn(lm_category, text); }

std::string lm_quoted(const std::string& text) { return "\"" + text + "\""; }

// Copies the identity the device reports into the project's entry. The entry's name, patch and
// controller flag are left alone, so binding by itself does not take control.
void lm_bind_to(lu::Tavik& tavik, const TavikService::Tavik& found) {
    tavik.bound = true;
    tavik.device.mac = found.mac;
    tavik.device.ip = found.address;
    tavik.device.firmware = found.firmware;
    tavik.device.tier = found.tier;
    // A report of no outputs is stored as -1, which keeps it apart from a real count.
    tavik.device.reported_outputs = found.outputs > 0 ? found.outputs : -1;
}

}  // namespace

// ----------------------------------------------------------------------------------------------
// Commands

void ShowController::edit_lucimesh(const std::string& label, const std::function<void(lu::Project&)>& change,
                                   const std::string& merge_key) {
    // Every project edit in this file that can be undone goes through here, so the ids, the name
    // and the stage's canvas places stay in step with it. The whole change is one history entry
    // under the given label.
    history.apply(
        label,
        [&](Show& show) {
            lu::Project& project = show.lucimesh;
            // An empty show id or name is filled from the show before the change runs, so the
            // change sees them set and may still replace them, as the import does.
            if (project.show_id.empty()) project.show_id = show.id;
            if (project.name.empty()) project.name = show.name;
            // The canvas ids are noted before the change so that removed canvases can be told from
            // unknown ones. With canvases A and B, a change that drops B removes the places of B,
            // while a place for an unlisted C stays.
            std::vector<std::string> before;
            before.reserve(project.canvases.size());
            for (const lu::Canvas& canvas : project.canvases) before.push_back(canvas.id);
            change(project);
            // Only the places of canvases this edit removed go; older strays stay as they were.
            std::erase_if(show.stage.canvas_places, [&](const CanvasPlace& place) {
                return std::find(before.begin(), before.end(), place.canvas) != before.end() &&
                       !project.find_canvas(place.canvas);
            });
        },
        merge_key);
}

std::string ShowController::add_found_tavik(const TavikService::Tavik& found) {
    const lu::Project& project = history.show().lucimesh;
    // A device the project already holds under this MAC is returned as it is, with no edit, so
    // adding it twice does not make a second entry.
    if (const lu::Tavik* bound = project.find_by_mac(found.mac)) return bound->id;

    // A device without a name is numbered after the entries present: with three in the project it
    // becomes "Tavik 4".
    lu::Tavik tavik = lu::new_tavik(
        !found.name.empty() ? found.name : "Tavik " + std::to_string(project.taviks.size() + 1));
    lm_bind_to(tavik, found);
    // A universe of 0 or less counts as not reported and leaves the new entry's own values. An
    // address below 2 becomes 1, so 0 is never stored as a start address.
    if (found.control_universe > 0) {
        tavik.control_universe = found.control_universe;
        tavik.control_address = found.control_address < 2 ? 1 : found.control_address;
    }
    if (found.start_universe > 0) {
        tavik.pt_universe = found.start_universe;
        tavik.pt_address = found.start_address < 2 ? 1 : found.start_address;
    }
    // The reported grid is used when both sides are known. Otherwise the output count is laid out
    // as a near square below, and with neither the entry keeps the layout it was made with.
    if (found.cols >= 1 && found.rows >= 1) {
        tavik.layout.kind = lu::layout_grid;
        tavik.layout.cols = found.cols;
        tavik.layout.rows = found.rows;
    } else if (found.outputs > 0) {
        // The columns are the rounded square root and the rows are rounded up, so that every
        // output has a cell. Ten outputs give 3 columns and (10 + 2) / 3 = 4 rows, which is 12
        // cells.
        const std::int32_t cols =
            std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(std::sqrt(static_cast<double>(found.outputs)))));
        tavik.layout.kind = lu::layout_grid;
        tavik.layout.cols = cols;
        tavik.layout.rows = (found.outputs + cols - 1) / cols;
    }
    // A new entry goes on the project's first canvas. canvas_id and canvas_ids are set together so
    // that they agree.
    if (!project.canvases.empty()) {
        tavik.canvas_id = project.canvases.front().id;
        tavik.canvas_ids = {tavik.canvas_id};
    }
    edit_lucimesh("Add Tavik " + tavik.name, [&](lu::Project& p) { p.taviks.push_back(tavik); });
    lm_info(lm_quoted(tavik.name) + " (" + found.key +
         ") added to the show's Lucimesh project, with the patch it reports. Cuevane only watches it until you "
         "take control.");
    return tavik.id;
}

void ShowController::bind_tavik(const std::string& device_id, const TavikService::Tavik& found) {
    // An unknown entry returns before the edit, so it leaves no empty step in the history.
    if (!history.show().lucimesh.find_tavik(device_id)) return;
    std::string name;
    edit_lucimesh("Bind Tavik", [&](lu::Project& project) {
        // MACs are compared in normalized form, since the stored text and the reported text may be
        // written differently.
        const std::string mac = normalize_mac(found.mac);
        for (lu::Tavik& other : project.taviks) {
            // One device belongs to one entry. Any other entry bound to this MAC loses the binding
            // and its controller flag in the same edit, so one undo brings both back.
            if (other.id == device_id || !other.bound || normalize_mac(other.device.mac) != mac) continue;
            other.bound = false;
            other.controller = false;
        }
        if (lu::Tavik* tavik = project.find_tavik(device_id)) {
            lm_bind_to(*tavik, found);
            // The name is copied out during the edit because the log line below needs it after the
            // edit is over.
            name = tavik->name;
        }
    });
    lm_info(lm_quoted(name) + " is bound to the Tavik at " + found.key + ".");
}

void ShowController::import_velloria(const std::filesystem::path& path) {
    // The import fills a project of its own first. If reading fails, the show has not been touched
    // and the history gets no entry.
    lu::Project imported;
    imported.version = 2;
    std::vector<std::string> warnings;
    std::string error;
    if (!lu::import_velloria_folder(path, imported, warnings, error)) {
        lm_warn("Velloria project not imported: " + error);
        notify("Lucimesh", "The Velloria project was not imported.\n\n" + error);
        return;
    }
    for (const std::string& w : warnings) lm_warn("Import: " + w);
    // The imported project takes the place of the present one's canvases and Taviks; nothing is
    // merged. Places on the stage go for canvases whose ids the import does not carry.
    edit_lucimesh("Import Velloria project " + lm_quoted(imported.name), [&](lu::Project& project) {
        project.version = imported.version;
        project.name = imported.name;
        project.show_id = imported.show_id;
        project.canvases = imported.canvases;
        project.taviks = imported.taviks;
    });
    lm_info("Imported Lucimesh Velloria's project " + lm_quoted(imported.name) + ": " +
         std::to_string(imported.canvases.size()) + " canvas(es), " + std::to_string(imported.taviks.size()) +
         " Tavik(s). Its show id is kept, so Taviks Velloria configured read as this show's. Cuevane controls none "
         "of them until you take control.");
}

void ShowController::push_tavik(const std::string& device_id) {
    const lu::Project& project = history.show().lucimesh;
    const lu::Tavik* tavik = project.find_tavik(device_id);
    // Without the device service or the entry there is nothing to push to, and the call ends
    // without a message.
    if (!tavik || !devices) return;
    if (!tavik->bound) {
        lm_warn(lm_quoted(tavik->name) + " is not bound to a Tavik on the network, so it cannot be pushed.");
        return;
    }
    // Patch errors of this Tavik are logged and the push goes on. Problems that are not errors, or
    // that belong to other entries, are left out here.
    for (const lu::PatchProblem& problem : lu::check_patch(project))
        if (problem.error && problem.key == tavik->id)
            lm_warn("Pushing " + lm_quoted(tavik->name) + " with a patch error (warned, not refused): " + problem.text);
    const TavikConfig config = lu::tavik_config(project, *tavik);
    if (!config.no_pixel_block.empty()) lm_info(lm_quoted(tavik->name) + ": " + config.no_pixel_block);
    const std::uint64_t id = devices->push(tavik->device.mac, config);
    // An id of 0 means that no push was started, so nothing is tracked and is_pushing stays as it
    // was.
    if (id == 0) return;
    // The push is followed by its id from here on. sync_lucimesh removes it again when it finishes
    // or is given up.
    pending_pushes[id] = device_id;
    // The time of the push starts the give-up period. It must come from the same clock that
    // sync_lucimesh reads, or the two times could not be subtracted.
    push_seen[id] = lucimesh_clock ? lucimesh_clock() : static_cast<double>(steady_now_ns()) / 1e9;
}

void ShowController::take_tavik_control(const std::string& device_id) {
    const lu::Tavik* tavik = history.show().lucimesh.find_tavik(device_id);
    if (!tavik) return;
    // The name, and the MAC below, are copied because the pointer leads into the show that the
    // edit is about to change.
    const std::string name = tavik->name;
    if (!tavik->bound) {
        lm_warn(lm_quoted(name) + " is not bound to a Tavik on the network yet, so there is nothing to control.");
        return;
    }
    const std::string mac = tavik->device.mac;
    // The flag is saved only when it is not set yet, so asking again adds no history entry.
    if (!tavik->controller)
        edit_lucimesh("Take control of " + name, [&](lu::Project& project) {
            if (lu::Tavik* t = project.find_tavik(device_id)) t->controller = true;
        });
    // Also when already controlled: this asks again after a refusal.
    if (devices) devices->take_control(mac);
    lm_info("Taking control of " + lm_quoted(name) + " (saved with the show).");
}

void ShowController::release_tavik_control(const std::string& device_id) {
    const lu::Tavik* tavik = history.show().lucimesh.find_tavik(device_id);
    if (!tavik || !tavik->controller) return;
    // Copied before the edit for the same reason as in take_tavik_control.
    const std::string name = tavik->name;
    edit_lucimesh("Release control of " + name, [&](lu::Project& project) {
        if (lu::Tavik* t = project.find_tavik(device_id)) t->controller = false;
    });
    // The next sync hands the service the smaller controlled set.
    lm_info("Released control of " + lm_quoted(name) + ": Cuevane watches it as an observer, so Velloria can take it.");
}

bool ShowController::is_pushing(const std::string& device_id) const {
    // The map is keyed by push id, so the device has to be searched for among the values.
    for (const auto& [id, device] : pending_pushes)
        if (device == device_id) return true;
    return false;
}

// Makes an output of the size and address that the followed item has now and returns its number,
// or 0 when the key cannot be followed or no output was added.
std::int32_t ShowController::make_follow_output(const std::string& key) {
    const lu::FollowInfo follow = lu::describe_follow(history.show().lucimesh, key);
    if (!follow.ok) return 0;
    // The output's name is the label up to the first " (", so a label "Wall (front)" gives "Wall".
    // A label without one is used whole.
    const std::size_t cut = follow.label.find(" (");
    const std::string name = cut == std::string::npos ? follow.label : follow.label.substr(0, cut);
    const std::int32_t number = output_host.add_pixel_output(follow.width, follow.height, name, 0);
    if (number == 0) return 0;
    output_host.set_pixel_send(number, true, follow.universe, follow.address);
    // The key is stored on the output, and sync_lucimesh uses it each frame to compare size,
    // universe and address with the project.
    output_host.set_pixel_follows(number, key);
    lm_info("Output " + std::to_string(number) + ": a pixel output following " + follow.label + ", sending to Lucimesh" +
         (history.show().dmx_out.on ? "." : " (the sACN output is off: DMX Out panel)."));
    return number;
}

void ShowController::set_console_sending(bool on) {
    // Only the flag changes here. The next sync_lucimesh sends the levels, or releases the
    // universes sent before.
    if (on == console_sending) return;
    console_sending = on;
    if (on)
        lm_info(std::string("Virtual console: sending every canvas and Tavik fixture's channels above the console (sACN "
                         "output, its own mode)") +
             (history.show().dmx_out.on ? "." : "; the sACN output is off, so nothing leaves this computer."));
    else
        lm_info("Virtual console: stopped sending; the console takes the fixtures back.");
}

std::vector<std::int32_t> ShowController::console_levels(const std::string& key,
                                                         const std::vector<lu::FixtureRow>& rows) const {
    // Held values are laid over the rows' start values. When the two lengths differ the shorter
    // one counts: with six rows and four held values, the last two rows show their start values.
    std::vector<std::int32_t> values = lu::row_start_values(rows);
    for (const lu::HeldLevels& held : console_held) {
        if (held.key != key) continue;
        const std::size_t n = std::min(values.size(), held.values.size());
        std::copy_n(held.values.begin(), n, values.begin());
        break;
    }
    return values;
}

void ShowController::set_console_level(const std::string& key, const std::vector<lu::FixtureRow>& rows,
                                       std::int32_t index, std::int32_t value) {
    // The first change under a key holds all its rows at their start values, so the rows not moved
    // keep what they showed. This entry is made before the index is checked.
    auto held = std::find_if(console_held.begin(), console_held.end(),
                             [&](const lu::HeldLevels& h) { return h.key == key; });
    if (held == console_held.end()) {
        console_held.push_back({key, lu::row_start_values(rows)});
        held = std::prev(console_held.end());
    }
    // The held list keeps the length it had when it was made, so an index past it is ignored even
    // if the caller's rows have grown.
    if (index < 0 || static_cast<std::size_t>(index) >= held->values.size()) return;
    // Levels are kept within one DMX byte: 300 becomes 255 and -5 becomes 0.
    held->values[static_cast<std::size_t>(index)] = std::clamp(value, 0, 255);
}

bool ShowController::pick_velloria_project() {
    // With another dialog open no second picker is opened, yet the answer is still true.
    if (dialogs && dialogs->any_open()) return true;
    PickerRequest request;
    request.kind = PickerRequest::Kind::Folder;
    request.title = "Import which Lucimesh Velloria project?";
    // HOME may be unset, and a null pointer must not reach the string, so the start folder is then
    // empty.
    const char* home = std::getenv("HOME");
    request.start = home ? home : "";
    open_picker(9, request);
    return true;
}

// ----------------------------------------------------------------------------------------------
// The per-frame step

void ShowController::sync_lucimesh() {
    // The console and the pixel outputs come first because they work without the device service.
    // Steps 3 and 4 need it and are skipped when it is absent.
    const Show& show = history.show();
    const lu::Project& project = show.lucimesh;

    // 1. The virtual console. A universe on which a console is heard goes in mode 2, merged over
    // it, so the console's other fixtures there pass through; else mode 1, the only source.
    if (dmx_out && (console_sending || !console_sent.empty())) {
        // Both stay empty once sending is turned off. Every universe sent before is then released
        // below, console_sent becomes empty, and later frames skip this block.
        std::vector<lu::UniverseLevels> wanted;
        std::map<std::int32_t, std::int32_t> modes;
        if (console_sending) {
            wanted = lu::console_universes(project, console_held);
            std::set<std::int32_t> heard;
            for (const DmxOutService::UniverseRow& row : dmx_out->status().universes)
                if (row.console_heard) heard.insert(row.universe);
            for (const lu::UniverseLevels& u : wanted) modes[u.universe] = heard.count(u.universe) ? 2 : 1;
        }
        // A universe sent last time but no longer wanted is released, for example after its
        // fixtures were moved to another one.
        for (const lu::UniverseLevels& sent : console_sent) {
            if (!modes.count(sent.universe)) dmx_out->release(lm_console_producer, sent.universe);
        }
        for (const lu::UniverseLevels& u : wanted) {
            // A universe is sent again only when its slots or its mode differ from what was last
            // sent, so a console at rest causes no calls each frame.
            const auto same = std::find_if(console_sent.begin(), console_sent.end(), [&](const lu::UniverseLevels& s) {
                return s.universe == u.universe && s.slots == u.slots;
            });
            const auto mode_sent = console_sent_modes.find(u.universe);
            const std::int32_t mode = modes[u.universe];
            if (same != console_sent.end() && mode_sent != console_sent_modes.end() && mode_sent->second == mode)
                continue;
            // Only a change from a mode already sent is logged; the first send of a universe has
            // nothing to compare with.
            if (mode_sent != console_sent_modes.end() && mode_sent->second != mode)
                lm_info("Virtual console: universe " + std::to_string(u.universe) +
                     (mode == 2 ? ": a console is heard; merged over it, so its other channels pass through."
                                : ": no console heard any more; sent as its only source."));
            dmx_out->set_levels(lm_console_producer, u.universe, mode, u.slots);
            dmx_out->hear_console(lm_console_producer, u.universe);
        }
        // What was sent is replaced only now, since the release and the comparison above still
        // need the earlier lists.
        console_sent = std::move(wanted);
        console_sent_modes = std::move(modes);
    }

    // 2. Pixel outputs that follow: at most one brought in step per frame.
    for (const OutputHost::Output& output : output_host.outputs()) {
        if (!output.is_pixel || output.follows.empty()) continue;
        const lu::FollowInfo follow = lu::describe_follow(project, output.follows);
        // An output whose target can no longer be described keeps its last size and address.
        if (!follow.ok) continue;
        if (follow.width == output.pixel_width && follow.height == output.pixel_height &&
            follow.universe == output.universe && follow.address == output.address)
            continue;
        // The number and the send switch are read before the resize, so the calls after it do not
        // depend on the output entry. Setting the same send value again keeps a stopped output
        // stopped.
        const std::int32_t number = output.number;
        const bool send = output.send;
        output_host.resize_pixel_output(number, follow.width, follow.height);
        output_host.set_pixel_send(number, send, follow.universe, follow.address);
        lm_info("Output " + std::to_string(number) + " follows " + follow.label + ".");
        // Leaving here also ends the walk over the outputs right after one of them was changed.
        // Others out of step wait for the next frames.
        break;
    }

    // 3. The controlled set.
    if (!devices) return;
    // The service gets the first eight characters of the project's show id, or all of a shorter
    // one.
    const std::string show_text = project.show_id.substr(0, 8);
    // The key sums up what the service was last told: the show text, a bar, then each controlled
    // MAC with a comma. Comparing it each frame means set_controlled is called only after a real
    // change.
    std::string key = show_text + "|";
    std::vector<std::string> macs;
    for (const lu::Tavik& tavik : project.taviks) {
        if (!tavik.bound || !tavik.controller) continue;
        key += normalize_mac(tavik.device.mac);
        key += ",";
        macs.push_back(tavik.device.mac);
    }
    if (key != devices_applied) {
        devices->set_controlled(show_text, macs);
        devices_applied = std::move(key);
    }
    // A different show has been opened. Its saved controller flags are acted on once, after
    // set_controlled has passed on the new set. The id is noted even when the show controls
    // nothing.
    if (show.id != control_show_id) {
        control_show_id = show.id;
        for (const std::string& mac : macs) devices->take_control(mac);
        if (!macs.empty()) devices->set_finding(true);
    }

    // 4. Finished pushes. One that nothing in the snapshot has carried for a while is given up,
    // so its device can be pushed again.
    if (pending_pushes.empty()) return;
    const TavikService::Status status = devices->status();
    const double now = lucimesh_clock ? lucimesh_clock() : static_cast<double>(steady_now_ns()) / 1e9;
    for (auto entry = pending_pushes.begin(); entry != pending_pushes.end();) {
        const std::uint64_t id = entry->first;
        bool found = false;
        std::int32_t state = TavikService::none;
        std::string fingerprint;
        // A device row that carries the push id is looked at first. The list of results is
        // searched only when no row has it, as when the row already carries another push.
        for (const TavikService::Tavik& t : status.taviks) {
            if (t.push_id != id) continue;
            found = true;
            state = t.push_state;
            fingerprint = t.push_fingerprint;
            break;
        }
        if (!found) {
            for (const auto& [mac, result] : status.push_results) {
                if (result.id != id) continue;
                found = true;
                state = result.state;
                fingerprint = result.fingerprint;
                break;
            }
        }
        // A push without a noted time gets the present one; an existing time is kept. Each
        // sighting moves it on, so the give-up period counts from the last time the push was seen,
        // not from its start.
        const auto seen = push_seen.try_emplace(id, now).first;
        if (found) seen->second = now;
        // A push stays pending while it is being sent or is missing from the snapshot. If it was
        // last seen at 100 s and the limit is 10 s, it is dropped from 110 s on.
        if (!found || state == TavikService::sending) {
            if (!found && now - seen->second >= push_give_up_seconds) {
                // The entry may have been deleted meanwhile, in which case the log names its id.
                const lu::Tavik* tavik = project.find_tavik(entry->second);
                lm_warn("Push " + std::to_string(id) + " of " + lm_quoted(tavik ? tavik->name : entry->second) +
                     ": no answer for 10 s (the device is gone from the network); given up, so it can be pushed "
                     "again.");
                push_seen.erase(seen);
                // erase gives the next entry, and the loop header does not advance, so each path
                // through the body moves on exactly once.
                entry = pending_pushes.erase(entry);
                continue;
            }
            ++entry;
            continue;
        }
        // Only a saved push updates the fingerprint. Any other finished state leaves the earlier
        // one in place and just ends the tracking.
        if (state == TavikService::saved) {
            const std::string device_id = entry->second;
            // The fingerprint is written through apply_to_all and not as a labelled edit, since it
            // records what the device now holds and is not a change the user made.
            history.apply_to_all([&](Show& s) {
                if (lu::Tavik* tavik = s.lucimesh.find_tavik(device_id)) tavik->pushed = fingerprint;
            });
        }
        // The time and the pending entry go together, so push_seen does not grow with finished
        // pushes.
        push_seen.erase(id);
        entry = pending_pushes.erase(entry);
    }
}

}  // namespace vh
