/*
 * Runs each autosave job on a worker and returns a result carrying the job's revision, outputs
 * signature and folder, so the caller can tell which state was written.
 */
#include "controller/autosave.h"

#include "app/texts.h"
#include "show/show_folder.h"

#include <exception>

namespace vh {

Show autosave_show(const ShowSnapshot& snapshot, std::vector<OutputConfig> outputs) {
    Show show = snapshot.show();
    show.outputs = std::move(outputs);
    return show;
}

AutosaveWriter::AutosaveWriter() : write_(write_autosave) {}

void AutosaveWriter::set_write(Write write) {
    // Lets a running write end before the writer is swapped.
    wait();
    write_ = write ? std::move(write) : Write(write_autosave);
}

void AutosaveWriter::start(Job job) {
    // The job owns its writer and data, so the worker reads no member.
    write_once_.start([write = write_, job = std::move(job)]() mutable {
        Result result;
        result.revision = job.revision;
        result.outputs_signature = job.outputs_signature;
        result.folder = job.folder;
        WriteResult written;
        try {
            written = write(job.folder, autosave_show(job.snapshot, std::move(job.outputs)));
        } catch (const std::exception& e) {
            // An exception becomes a failed result.
            written.ok = false;
            written.error = "The autosave could not be written" + error_in_brackets(e.what()) + ".";
        }
        result.ok = written.ok;
        result.error = written.error;
        return result;
    });
}

}  // namespace vh
