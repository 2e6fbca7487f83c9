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

AutosaveWriter::~AutosaveWriter() { wait(); }

void AutosaveWriter::set_write(Write write) {
    wait();
    write_ = write ? std::move(write) : Write(write_autosave);
}

void AutosaveWriter::start(Job job) {
    if (started_) return;
    wait();
    started_ = true;
    done_.store(false, std::memory_order_relaxed);
    result_ = Result{};
    result_.revision = job.revision;
    result_.outputs_signature = job.outputs_signature;
    result_.folder = job.folder;
    thread_ = std::thread([this, job = std::move(job)]() mutable {
        WriteResult written;
        try {
            written = write_(job.folder, autosave_show(job.snapshot, std::move(job.outputs)));
        } catch (const std::exception& e) {
            written.ok = false;
            written.error = "The autosave could not be written" + error_in_brackets(e.what()) + ".";
        }
        result_.ok = written.ok;
        result_.error = written.error;
        done_.store(true, std::memory_order_release);
    });
}

bool AutosaveWriter::take(Result& out) {
    if (!started_ || !done_.load(std::memory_order_acquire)) return false;
    wait();
    out = result_;
    started_ = false;
    return true;
}

void AutosaveWriter::wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace vh
