/*
 * Prepares a snapshot of the show for its folder and writes it on a worker. start() moves the job
 * to the worker, write_save() adapts a private copy of the show, and the result carries the job
 * back for the main thread to take.
 */
#include "controller/save_writer.h"

#include "app/texts.h"
#include "show/rebase_paths.h"
#include "show/recent_shows.h"
#include "show/show_file.h"
#include "show/show_folder.h"

#include <exception>

namespace vh {

SaveWriter::Result write_save(const SaveWriter::Job& job, const SaveWriter::Write& write) {
    SaveWriter::Result result;
    Show written = job.snapshot.show();
    const bool moved = job.folder != job.previous;
    if (moved) {
        // Both texts are compared because only a real change of the paths counts as rebased.
        const std::string before = show_to_json_text(written);
        rebase_show_paths(written, job.previous, job.folder);
        result.rebased = show_to_json_text(written) != before;
    }
    // A path ending in a slash has an empty filename: "/shows/Tour/" takes "Tour" from its parent
    // path.
    result.folder_name = job.folder.filename().empty() ? job.folder.parent_path().filename().string()
                                                        : job.folder.filename().string();
    result.named = written.name == "Untitled show" && !result.folder_name.empty();
    if (result.named) written.name = result.folder_name;
    written.outputs = job.outputs;
    result.written = write(job.folder, written);
    if (result.written.ok && !job.settings_folder.empty()) add_recent_show(job.settings_folder, job.folder);
    return result;
}

namespace {

WriteResult save_with_default_stamp(const std::filesystem::path& folder, const Show& show) {
    return save_show_file(folder, {}, show);
}

}  // namespace

SaveWriter::SaveWriter() : write_(save_with_default_stamp) {}

void SaveWriter::set_write(Write write) {
    wait();
    // An empty function brings the default writer back.
    write_ = write ? std::move(write) : Write(save_with_default_stamp);
}

void SaveWriter::start(Job job) {
    write_once_.start([write = write_, job = std::move(job)]() mutable {
        Result result;
        try {
            // An exception leaving the thread would end the program, so it becomes a failed
            // result.
            result = write_save(job, write);
        } catch (const std::exception& e) {
            result.written.ok = false;
            result.written.error = "The show could not be saved" + error_in_brackets(e.what()) + ".";
        }
        job.snapshot = {};  // the cues go with the thread, not with the result
        result.job = std::move(job);
        return result;
    });
}

}  // namespace vh
