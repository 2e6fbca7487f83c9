#include "app/subprocess.h"

#include "app/line_splitter.h"
#include "app/platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vh {
namespace fs = std::filesystem;

struct Subprocess::State {
    std::mutex mutex;  // running, pid, pidfd, pipe, exit code, exited, kill_sent
    bool running = false;
    LineSplitter lines{Subprocess::max_line_bytes};  // output not yet returned as lines
    bool ended = false;
    pid_t pid = -1;
    int pidfd = -1;
    int pipe = -1;
    int exit_code = -1;
    bool exited = false;
    bool kill_sent = false;
};

Subprocess::Subprocess() : state_(std::make_unique<State>()) {}

Subprocess::~Subprocess() {
    if (!state_) return;
    bool running;
    {
        std::lock_guard lock(state_->mutex);
        running = state_->running;
    }
    if (running) {
        kill();
        wait();
    }
    if (state_->pipe >= 0) ::close(state_->pipe);
}

Subprocess::Subprocess(Subprocess&&) noexcept = default;

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
    if (this != &other) {
        Subprocess old(std::move(*this));  // ends our child, if any
        state_ = std::move(other.state_);
    }
    return *this;
}

bool Subprocess::start(const fs::path& program, const std::vector<std::string>& args,
                       std::string& error, bool lower_priority) {
    if (!state_) state_ = std::make_unique<State>();
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (s.running) {
            error = "A program is already running here; it must end before another starts.";
            return false;
        }
    }
    ChildProcess child;
    if (!spawn_piped(program.string(), args, child, error, lower_priority)) return false;

    std::lock_guard lock(s.mutex);
    if (s.pipe >= 0) ::close(s.pipe);
    s.pid = child.pid;
    s.pidfd = child.pidfd;
    s.pipe = child.output;
    s.running = true;
    s.exited = false;
    s.kill_sent = false;
    s.exit_code = -1;
    s.ended = false;
    s.lines.clear();
    return true;
}

bool Subprocess::read_line(std::string& line) {
    if (!state_) return false;
    State& s = *state_;
    char chunk[4096];
    for (;;) {
        if (s.lines.next(line)) return true;
        if (s.ended) return false;
        ssize_t n = -1;
        if (s.pipe >= 0) {
            do {
                n = ::read(s.pipe, chunk, sizeof chunk);
            } while (n < 0 && errno == EINTR);
        }
        if (n <= 0) {  // end of output or a read error
            s.ended = true;
            s.lines.finish();
        } else {
            s.lines.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
        }
    }
}

int Subprocess::wait() {
    if (!state_) return -1;
    State& s = *state_;
    pid_t pid;
    {
        std::lock_guard lock(s.mutex);
        if (s.exited) return s.exit_code;
        if (s.pid < 0) return -1;
        pid = s.pid;
    }
    // Wait outside the lock so that kill can reach the child meanwhile, but leave the child
    // unreaped: only the reap below, under the lock, frees its id.
    wait_until_ended(pid);

    std::lock_guard lock(s.mutex);
    const int status = reap_child(pid);
    int code = -1;
    if (status != -1) {
        if (WIFEXITED(status))
            code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            code = (s.kill_sent && WTERMSIG(status) == SIGKILL) ? 1 : 128 + WTERMSIG(status);
    }
    if (s.pidfd >= 0) ::close(s.pidfd);
    if (s.pipe >= 0) ::close(s.pipe);
    s.pidfd = -1;
    s.pipe = -1;
    s.pid = -1;
    s.running = false;
    s.exited = true;
    s.exit_code = code;
    return code;
}

void Subprocess::kill() {
    if (!state_) return;
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    if (!s.running || s.pid < 0) return;
    // The child is reaped only under this lock, so while it is running here its id (and its
    // group's) is ours; the descriptor makes that hold for the child even without the lock.
    // Its group goes with it: a process the child started must not outlive the kill, nor keep
    // the output pipe open so that read_line never ends.
    if (kill_child_and_group(s.pid, s.pidfd)) s.kill_sent = true;
}

bool run_and_capture(const fs::path& program, const std::vector<std::string>& args,
                     std::string& output, int& exit_code, std::string& error) {
    Subprocess child;
    if (!child.start(program, args, error)) return false;
    output.clear();
    std::string line;
    while (child.read_line(line)) {
        output += line;
        output += '\n';
    }
    exit_code = child.wait();
    return true;
}

fs::path find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    return find_on_path_list(name, path);
}

fs::path find_on_path_list(std::string_view name, std::string_view folders) {
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos || name == "." || name == "..")
        return {};
    std::size_t at = 0;
    while (at <= folders.size()) {
        std::size_t colon = folders.find(':', at);
        if (colon == std::string_view::npos) colon = folders.size();
        const std::string_view folder = folders.substr(at, colon - at);
        at = colon + 1;
        if (folder.empty() || folder.front() != '/') continue;
        fs::path candidate = fs::path(std::string(folder)) / std::string(name);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

}  // namespace vh
