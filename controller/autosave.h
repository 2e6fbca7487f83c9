// Writes the autosave on a worker thread, so the interface never waits for a show's text to be
// built and written. The main thread hands over a snapshot that shares the undo history's cues
// (nothing is copied there); the worker turns it into the file; the main thread takes the
// result on a later frame. One write at a time.
#pragma once

#include "app/safe_write.h"
#include "controller/one_write.h"
#include "show/edit_history.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vh {

class AutosaveWriter {
public:
    using Write = std::function<WriteResult(const std::filesystem::path& folder, const Show& show)>;
    struct Job {
        std::filesystem::path folder;
        ShowSnapshot snapshot;
        std::vector<OutputConfig> outputs;  // in place of the snapshot's
        std::uint64_t revision = 0;
        std::string outputs_signature;
    };
    struct Result {
        bool ok = false;
        std::string error;
        std::uint64_t revision = 0;
        std::string outputs_signature;
        std::filesystem::path folder;
    };

    AutosaveWriter();
    AutosaveWriter(const AutosaveWriter&) = delete;
    AutosaveWriter& operator=(const AutosaveWriter&) = delete;

    // Tests put a slow or failing writer here; the default writes folder/"autosave.json".
    void set_write(Write write);
    // A write was started and its result not taken yet.
    bool busy() const { return write_once_.busy(); }
    // Starts the write; ignored while busy.
    void start(Job job);
    // The finished write's result, once; false while it runs or when none was started.
    bool take(Result& out) { return write_once_.take(out); }
    // Returns once no write runs; a finished result stays to be taken.
    void wait() { write_once_.wait(); }

private:
    Write write_;
    OneWrite<Result> write_once_;
};

// The text the autosave of this snapshot holds: the snapshot's show with these outputs.
Show autosave_show(const ShowSnapshot& snapshot, std::vector<OutputConfig> outputs);

}  // namespace vh
