#pragma once
// Runs an outside program (the user's ffmpeg) with its output read line by line, at a lower
// priority, and lets another thread kill it.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

class Subprocess {
public:
    Subprocess();
    ~Subprocess();
    Subprocess(Subprocess&&) noexcept;
    Subprocess& operator=(Subprocess&&) noexcept;
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // program is a full path (no search). Standard output and error arrive merged through
    // read_line; standard input is empty. False with a sentence in error when nothing runs.
    // lower_priority false: the child keeps the program's priority (a short timed check).
    bool start(const std::filesystem::path& program, const std::vector<std::string>& args,
               std::string& error, bool lower_priority = true);

    // The next line without its end (LF, CR LF or a lone CR). A line longer than
    // max_line_bytes is handed out in pieces of that size. False once the output has ended
    // and every line has been returned.
    bool read_line(std::string& line);

    // The child's exit code (128 + the signal for one ended by a signal); 1 after kill;
    // -1 when no child was ever started. Blocks until the child ends; may be called again.
    int wait();

    // Ends a running child and every process it started (the child's process group, which is
    // its own); may be called from any thread, also while another thread is in read_line or
    // wait. Does nothing when no child runs, nor once the child has been waited for.
    void kill();

    static constexpr std::size_t max_line_bytes = 64 * 1024;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Starts the program, collects every line (each followed by LF) and waits. True when it could
// be started.
bool run_and_capture(const std::filesystem::path& program, const std::vector<std::string>& args,
                     std::string& output, int& exit_code, std::string& error);

// The first regular, executable file named name in a folder of PATH; empty when none.
std::filesystem::path find_on_path(std::string_view name);
// The same over a given list of folders separated by ':'. Empty and relative entries are
// skipped (they would resolve against whatever the current folder is); a name holding '/' is
// refused.
std::filesystem::path find_on_path_list(std::string_view name, std::string_view folders);

}  // namespace vh
