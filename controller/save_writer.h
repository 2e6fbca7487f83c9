// Writes a save of the show on a worker thread, so that the interface draws on while the show's
// text is made and written safely: the main thread hands over a snapshot that shares the undo
// history's cues (nothing is copied there) and takes the result on a later frame, where the
// controller finishes the save as it always has. One save at a time.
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

class SaveWriter {
public:
    // Writes a show into its folder (show.json with its backup, the autosave removed).
    using Write = std::function<WriteResult(const std::filesystem::path& folder, const Show& show)>;
    struct Job {
        std::filesystem::path folder;    // where the show is saved
        std::filesystem::path previous;  // the show's folder before, empty for none
        std::filesystem::path settings_folder;  // its recent-shows list takes the folder; empty: none
        ShowSnapshot snapshot;                  // the show as it was when the save was asked for
        std::vector<OutputConfig> outputs;      // the live outputs, in place of the snapshot's
        std::uint64_t revision = 0;             // the revision the snapshot holds
        std::string outputs_signature;          // of those outputs
        bool copy_media = false;                // copy the media into a new folder afterwards
    };
    struct Result {
        Job job;  // without its snapshot
        WriteResult written;
        bool rebased = false;  // the media paths were rebased for the new folder
        bool named = false;    // the show took the folder's name
        std::string folder_name;
    };

    SaveWriter();
    SaveWriter(const SaveWriter&) = delete;
    SaveWriter& operator=(const SaveWriter&) = delete;

    // Tests put a slow or failing writer here; the default is save_show_file with the default stamp.
    void set_write(Write write);
    // A save was started and its result not taken yet.
    bool busy() const { return write_once_.busy(); }
    // Starts the save; ignored while busy.
    void start(Job job);
    // The finished save's result, once; false while it runs or when none was started. Never waits.
    bool take(Result& out) { return write_once_.take(out); }
    // Returns once no save runs; a finished result stays to be taken.
    void wait() { write_once_.wait(); }

private:
    Write write_;
    OneWrite<Result> write_once_;
};

// What a save does with a job, on whatever thread: the snapshot's show with its media paths made
// right for a new folder, its name from the folder while it has the new-show name and the given
// outputs, written by `write`; then the folder goes first in the recent-shows list.
SaveWriter::Result write_save(const SaveWriter::Job& job, const SaveWriter::Write& write);

}  // namespace vh
