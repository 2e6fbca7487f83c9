// The recent shows, read on a worker so that the main thread never waits for the disk; at
// start-up the same read finds the sACN output settings a new show starts with.
#include "controller/show_controller.h"

#include "app/folders.h"
#include "app/log.h"
#include "show/recent_shows.h"
#include "show/show_folder.h"

namespace vh {

namespace {

// An empty network name is written as "any".
void log_settings_taken(const std::string& source, const DmxOutConfig& taken) {
    Log::get().info("DMX out", "New show takes the sACN output settings of \"" + source + "\": " +
                                   (taken.on ? "on" : "off") + ", priority " + std::to_string(taken.priority) +
                                   ", network " + (taken.iface.empty() ? std::string("any") : taken.iface) + ".");
}

}  // namespace

// Runs on the worker and touches only `scan` and its own copy of the folder path. The main thread
// leaves the results alone until `done` is set.
void ShowController::RecentScan::run(RecentScan& scan, std::filesystem::path settings_folder) {
    for (const std::filesystem::path& folder : read_recent_shows(settings_folder)) {
        scan.shows.push_back(path_to_utf8(folder));
        // Every folder is listed, but shows are loaded only until one reads: if the first fails
        // and the second loads, the second gives the settings.
        if (!scan.take_dmx_out || scan.found) continue;
        // Shows that do not read are passed over without a word.
        OpenShowResult read = load_show_folder(folder);
        if (!read.ok) continue;
        scan.found = true;
        scan.dmx_out = read.show.dmx_out;
        scan.show_name = read.show.name;
    }
    // Pairs with the acquire in poll_recent(), which makes all the results written above visible
    // there.
    scan.done.store(true, std::memory_order_release);
}

void ShowController::start_recent_scan(bool take_dmx_out) {
    if (recent_scan && !recent_scan->done.load(std::memory_order_acquire)) {
        recent_rescan = true;  // however many saves come during a scan, one more scan
        return;
    }
    recent_scan.reset();
    recent_scan_taken.reset();
    recent_scan = std::make_unique<RecentScan>();
    recent_scan->take_dmx_out = take_dmx_out;
    // The thread keeps a reference to the object on the heap, so moving the unique_ptr later does
    // not disturb it.
    RecentScan& scan = *recent_scan;
    scan.thread = std::thread(&RecentScan::run, std::ref(scan), settings_folder);
}

// Takes a finished scan on the main thread without waiting. The sACN settings are taken once at
// most, as `dmx_out_known` stays true afterwards.
void ShowController::poll_recent() {
    if (!recent_scan || !recent_scan->done.load(std::memory_order_acquire)) return;
    recent_shows = std::move(recent_scan->shows);
    if (recent_scan->take_dmx_out && recent_scan->found && !dmx_out_known) {
        dmx_out_known = true;
        last_dmx_out = recent_scan->dmx_out;
        last_dmx_out_show = recent_scan->show_name;
        // The start-up show takes the settings only while it has no folder and no edit.
        const bool untouched = history.path().empty() && history.revision() == startup_revision &&
                               history.revision() == history.saved_revision();
        if (untouched && !(last_dmx_out == DmxOutConfig{})) {
            const DmxOutConfig taken = last_dmx_out;
            history.apply_to_all([&](Show& show) { show.dmx_out = taken; });
            // Marked as saved, so that the settings filled in here do not make an empty show ask
            // to be saved.
            history.mark_saved({});
            startup_revision = history.revision();
            log_settings_taken(last_dmx_out_show, taken);
        }
    }
    recent_scan_taken = std::move(recent_scan);
    // Saves that came during the scan are served by one more, which reads the list only.
    if (recent_rescan) {
        recent_rescan = false;
        start_recent_scan(false);
    }
}

// The sACN settings come from the open show if it has a folder, otherwise from the recent show the
// scan found, otherwise they stay at their defaults.
void ShowController::make_new_show(Show& show) const {
    vh::make_new_show(show);
    std::string source;
    if (!history.path().empty()) {
        show.dmx_out = history.show().dmx_out;
        source = history.show().name;
    } else if (dmx_out_known) {
        show.dmx_out = last_dmx_out;
        source = last_dmx_out_show;
    }
    if (!source.empty() && !(show.dmx_out == DmxOutConfig{})) log_settings_taken(source, show.dmx_out);
}

}  // namespace vh
