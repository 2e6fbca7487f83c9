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
        const std::string before = show_to_json_text(written);
        rebase_show_paths(written, job.previous, job.folder);
        result.rebased = show_to_json_text(written) != before;
    }
    result.folder_name = job.folder.filename().empty() ? job.folder.parent_path().filename().string()
                                                        : job.folder.filename().string();
    result.named = written.name == "Untitled show" && !result.folder_name.empty();
    if (result.named) written.name = result.folder_name;
    written.outputs = job.outputs;
    result.written = write(job.folder, written);
    if (result.written.ok && !job.settings_folder.empty()) add_recent_show(job.settings_folder, job.folder);
    return result;
}

SaveWriter::SaveWriter()
    : write_([](const std::filesystem::path& folder, const Show& show) { return save_show_file(folder, {}, show); }) {}

SaveWriter::~SaveWriter() { wait(); }

void SaveWriter::set_write(Write write) {
    wait();
    if (write)
        write_ = std::move(write);
    else
        write_ = [](const std::filesystem::path& folder, const Show& show) { return save_show_file(folder, {}, show); };
}

void SaveWriter::start(Job job) {
    if (started_) return;
    wait();
    started_ = true;
    done_.store(false, std::memory_order_relaxed);
    result_ = Result{};
    thread_ = std::thread([this, job = std::move(job)]() mutable {
        Result r;
        try {
            r = write_save(job, write_);
        } catch (const std::exception& e) {
            r.written.ok = false;
            r.written.error = "The show could not be saved" + error_in_brackets(e.what()) + ".";
        }
        job.snapshot = {};  // the cues go with the thread, not with the result
        r.job = std::move(job);
        result_ = std::move(r);
        done_.store(true, std::memory_order_release);
    });
}

bool SaveWriter::take(Result& out) {
    if (!started_ || !done_.load(std::memory_order_acquire)) return false;
    wait();
    out = std::move(result_);
    result_ = Result{};
    started_ = false;
    return true;
}

void SaveWriter::wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace vh
