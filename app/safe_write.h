#pragma once
// Whole-file writes that never leave a half-written file under the target's name: the text
// goes into a temporary file beside the target, reaches the disk, and then replaces the target
// in one rename. Every file the program writes goes through here.

#include <filesystem>
#include <string>
#include <string_view>

namespace vh {

struct WriteResult {
    bool ok = false;      // true only when the target was replaced
    std::string error;    // one sentence for the operator; empty when ok
    std::string warning;  // one sentence about something beside the write that failed (a
                          // backup that could not be made); may be set when ok
    // Which step failed, for callers that word the two apart: the text could not be written
    // (its folder or temporary file not made, a write that failed), or the written file could
    // not be put in the target's place. `reason` is the system's text for that step's error,
    // when it has one.
    enum class Step { none, write, replace };
    Step failed_step = Step::none;
    std::string reason{};
};

// Writes `text` byte for byte to `target`, making its folder when missing. The temporary file
// has a name of its own ("<name>.<random>.tmp"), is made with O_EXCL and O_NOFOLLOW and
// locked while it is written, so two writers never share one; temporary files of the same
// target left by a writer that died are removed first. An existing target's permission bits
// are kept; a target with no write permission at all is refused as read-only. Its sentences
// name the target, never the temporary file, so one cause gives one sentence at every try.
WriteResult write_file_safely(const std::filesystem::path& target, std::string_view text);

// The same, but a target that exists is never replaced: `taken` is set and nothing is written.
WriteResult write_new_file_safely(const std::filesystem::path& target, std::string_view text,
                                  bool& taken);

// Removes every temporary file in `folder` left by a writer that died before renaming it. For
// folders whose files all get new names (backups), where no later write of the same target
// would come to clear them.
void remove_dead_temporaries(const std::filesystem::path& folder);

// True for a name that write_file_safely gives its temporary files ("<name>.<16 hex>.tmp").
bool is_safe_write_temporary(std::string_view file_name);

}  // namespace vh
