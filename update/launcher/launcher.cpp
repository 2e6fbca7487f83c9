// vanehost-launcher: lives in an install root beside "state.json" and "slots", and starts the
// program from the slot the state names: the pending one when it is set and complete, else the
// active one. Exit code 42 starts it again by the same rules; a pending version that fails
// before its good run (the program records that after 30 s) gets a few more starts and is then
// rolled back for good.
//
//   vanehost-launcher [--root FOLDER] [program arguments...]
//   vanehost-launcher --make-install ROOT [--from BUILD_FOLDER]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "update/state/slot_state.h"

namespace {

namespace fs = std::filesystem;
using namespace vh::update;

// Starts of a pending version before it is rolled back when its last run failed.
constexpr int max_pending_attempts = 3;
constexpr int restart_code = 42;
constexpr const char* program_name = "vanehost";

volatile sig_atomic_t g_child = 0;

void forward_signal(int signal) {
    if (g_child > 0) ::kill(static_cast<pid_t>(g_child), signal);
}

void say(const std::string& text) { std::fprintf(stderr, "vanehost-launcher: %s\n", text.c_str()); }

fs::path own_folder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

bool is_program(const fs::path& file) { return ::access(file.c_str(), X_OK) == 0 && fs::is_regular_file(file); }

// How one run ended: its exit code, or the signal that ended it.
struct Ended {
    bool started = false;
    int code = 0;
    int signal = 0;
    bool failed() const { return !started || signal != 0 || (code != 0 && code != restart_code); }
    std::string text() const {
        if (!started) return "it could not be started";
        if (signal != 0) return std::string("signal ") + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
        return "exit code " + std::to_string(code);
    }
};

Ended run(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string path = program.string();
    argv.push_back(path.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    Ended ended;
    const pid_t pid = ::fork();
    if (pid < 0) return ended;
    if (pid == 0) {
        ::execv(path.c_str(), argv.data());
        std::fprintf(stderr, "vanehost-launcher: could not start %s: %s\n", path.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    g_child = pid;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_child = 0;
    ended.started = true;
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    else ended.code = WEXITSTATUS(status);
    if (ended.code == 127) ended.started = false;  // execv failed in the child
    return ended;
}

bool save(const fs::path& root, const SlotState& state) {
    std::string error;
    if (save_slot_state(root, state, error)) return true;
    say("could not write state.json: " + error);
    return false;
}

// The slot to start and whether it is the pending one. An unusable pending slot is dropped
// from the state here, so the active version runs.
std::string choose_slot(const fs::path& root, SlotState& state, bool& pending) {
    pending = false;
    if (!state.valid) {
        // Nothing to trust: start whichever slot holds a program, "a" first. The program
        // rebuilds the file once it has run 30 s.
        for (const char* slot : {"a", "b"})
            if (is_program(slot_folder(root, slot) / program_name)) return slot;
        return {};
    }
    if (!state.pending_slot.empty()) {
        const std::string complete = complete_slot_version(root, state.pending_slot);
        if (complete == state.pending_version && !complete.empty() &&
            is_program(slot_folder(root, state.pending_slot) / program_name)) {
            pending = true;
            return state.pending_slot;
        }
        state.last_result = "Slot " + state.pending_slot + " was not complete (no slot_info.json naming " +
                            state.pending_version + "), so it was not started; slot " + state.active_slot + " runs";
        state.pending_slot.clear();
        state.pending_version.clear();
        state.attempts = 0;
        save(root, state);
    }
    return state.active_slot;
}

int launch(const fs::path& root, const std::vector<std::string>& args) {
    struct sigaction forward {};
    forward.sa_handler = forward_signal;
    ::sigemptyset(&forward.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &forward, nullptr);

    for (;;) {
        SlotState state = read_slot_state(root);
        bool pending = false;
        const std::string slot = choose_slot(root, state, pending);
        if (slot.empty()) {
            say("no slot of " + root.string() + " holds a program to start");
            return 1;
        }
        const fs::path program = slot_folder(root, slot) / program_name;
        if (pending) {
            ++state.attempts;
            state.last_result = "Starting " + state.pending_version + " (slot " + slot + ", try " +
                                std::to_string(state.attempts) + ")";
            save(root, state);
        }
        const Ended ended = run(program, args);
        if (!ended.failed()) {
            if (ended.code == restart_code) continue;
            return 0;
        }
        // The run failed: count it against the version that ran, unless it proved itself first.
        SlotState after = read_slot_state(root);
        if (pending && after.valid && after.pending_slot == slot) {
            if (after.attempts < max_pending_attempts) {
                after.last_result = "Version " + after.pending_version + " (slot " + slot + ") ended with " +
                                    ended.text() + " on try " + std::to_string(after.attempts) + "; trying again";
                save(root, after);
                continue;
            }
            after.failed_version = after.pending_version;
            after.last_result = "Version " + after.pending_version + " did not start (slot " + slot + ", " +
                                std::to_string(after.attempts) + " tries, last " + ended.text() +
                                "); rolled back to slot " + after.active_slot;
            after.pending_slot.clear();
            after.pending_version.clear();
            after.attempts = 0;
            say(after.last_result);
            save(root, after);
            continue;  // the active version, at once
        }
        if (after.valid) {
            ++after.active_crash_count;
            after.last_result = "Slot " + slot + " ended with " + ended.text() + " (failed runs: " +
                                std::to_string(after.active_crash_count) + ")";
            save(root, after);
        }
        say("the program in slot " + slot + " ended with " + ended.text());
        return ended.signal != 0 ? 128 + ended.signal : (ended.code != 0 ? ended.code : 1);
    }
}

bool copy_into(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) error = "could not copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return !ec;
}

// A new install root from a build folder: the program and its assets into slot "a", this
// launcher into the root, and a state naming slot "a" active.
int make_install(const fs::path& root, const fs::path& build) {
    std::error_code ec;
    if (fs::exists(root / state_file_name, ec)) {
        say(root.string() + " is already an install (it holds state.json); nothing was changed");
        return 1;
    }
    if (!is_program(build / program_name)) {
        say("no program " + (build / program_name).string() + " to install");
        return 1;
    }
    const fs::path slot = slot_folder(root, "a");
    fs::create_directories(slot, ec);
    if (ec) {
        say("could not make " + slot.string() + ": " + ec.message());
        return 1;
    }
    std::string error;
    bool ok = copy_into(build / program_name, slot / program_name, error);
    if (ok && fs::is_directory(build / "assets", ec)) ok = copy_into(build / "assets", slot / "assets", error);
    const fs::path self = own_folder() / "vanehost-launcher";
    if (ok) ok = copy_into(self, root / "vanehost-launcher", error);
    SlotState state;
    state.valid = true;
    state.last_result = "Installed from " + build.string() + " (slot a)";
    if (ok) ok = save_slot_state(root, state, error);
    if (!ok) {
        say(error);
        return 1;
    }
    std::printf("Installed into %s: start Cuevane with %s\n", root.c_str(), (root / "vanehost-launcher").c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--make-install") {
        if (args.size() != 2 && !(args.size() == 4 && args[2] == "--from")) {
            say("usage: vanehost-launcher --make-install ROOT [--from BUILD_FOLDER]");
            return 2;
        }
        const fs::path build = args.size() == 4 ? fs::path(args[3]) : own_folder();
        return make_install(fs::absolute(args[1]), fs::absolute(build));
    }
    fs::path root = own_folder();
    if (args.size() >= 2 && args[0] == "--root") {
        root = fs::absolute(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    return launch(root, args);
}
