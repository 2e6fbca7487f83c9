#include "app/platform/process.h"

#include "app/platform/pidfd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace vh {
namespace {

constexpr int child_priority = 10;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Keeps a descriptor clear of 0, 1 and 2 so that dup2 onto them in the child always makes a
// fresh, inheritable copy (a parent that closed its own standard streams hands out low numbers).
bool lift_above_std(int& fd) {
    if (fd > 2) return true;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    fd = moved;
    return moved >= 0;
}

std::string start_error(int error_number) {
    return "Could not start the program (error " + std::to_string(error_number) + ": " +
           std::system_category().message(error_number) + ").";
}

// Between fork and exec only async-signal-safe calls: other threads may hold locks that the
// child's copy can never release.
[[noreturn]] void run_child(const char* program, char* const* argv, int null_in, int out_write,
                            int status_write, int open_max, bool lower_priority) {
    // A group of its own, so that a kill reaches whatever the program starts in turn (ffmpeg's
    // helpers, a shell script's children) and not only the program itself.
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);

    if (::dup2(null_in, 0) < 0 || ::dup2(out_write, 1) < 0 || ::dup2(out_write, 2) < 0) {
        const int e = errno;
        (void)!::write(status_write, &e, sizeof e);
        ::_exit(127);
    }
    // Everything above 2 closes at exec; the status pipe stays open until then.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < open_max; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    errno = 0;
    const int nice_now = ::getpriority(PRIO_PROCESS, 0);
    if (lower_priority && errno == 0 && nice_now < child_priority) ::setpriority(PRIO_PROCESS, 0, child_priority);

    ::execv(program, argv);
    const int e = errno;
    (void)!::write(status_write, &e, sizeof e);
    ::_exit(127);
}

}  // namespace

bool spawn_piped(const std::string& program, const std::vector<std::string>& args,
                 ChildProcess& child, std::string& error, bool lower_priority) {
    int out[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || !lift_above_std(out[0]) || !lift_above_std(out[1])) {
        close_fd(out[0]);
        close_fd(out[1]);
        error = "Could not make a pipe.";
        return false;
    }
    // Tells the parent why exec failed; closed by a successful exec.
    int status[2] = {-1, -1};
    if (::pipe2(status, O_CLOEXEC) != 0 || !lift_above_std(status[0]) ||
        !lift_above_std(status[1])) {
        for (int* fd : {&out[0], &out[1], &status[0], &status[1]}) close_fd(*fd);
        error = "Could not make a pipe.";
        return false;
    }
    int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_in < 0 || !lift_above_std(null_in)) {
        const int e = errno;
        for (int* fd : {&out[0], &out[1], &status[0], &status[1], &null_in}) close_fd(*fd);
        error = start_error(e);
        return false;
    }

    // Everything the child needs is made before fork: it may not allocate.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    rlimit limit{};
    int open_max = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        open_max = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));

    const pid_t pid = ::fork();
    if (pid == 0) run_child(program.c_str(), argv.data(), null_in, out[1], status[1], open_max, lower_priority);
    const int fork_error = errno;
    close_fd(out[1]);
    close_fd(null_in);
    close_fd(status[1]);
    if (pid < 0) {
        close_fd(out[0]);
        close_fd(status[0]);
        error = start_error(fork_error);
        return false;
    }

    // The child stays unreaped until reap_child, so the id cannot be reused before this.
    const int pidfd = open_pidfd(pid);

    int exec_error = 0;
    ssize_t n;
    do {
        n = ::read(status[0], &exec_error, sizeof exec_error);
    } while (n < 0 && errno == EINTR);
    close_fd(status[0]);
    if (n == static_cast<ssize_t>(sizeof exec_error)) {
        reap_child(pid);
        if (pidfd >= 0) ::close(pidfd);
        close_fd(out[0]);
        error = start_error(exec_error);
        return false;
    }

    child.pid = pid;
    child.pidfd = pidfd;
    child.output = out[0];
    return true;
}

bool kill_child_and_group(pid_t pid, int pidfd) {
    // The group's id is the child's, which cannot be reused while the child is unreaped, and
    // every member of the group descends from the child: the group is ours alone.
    const bool group = ::kill(-pid, SIGKILL) == 0;
    // The child itself through its descriptor too, in case it left its group.
    const bool child = pidfd >= 0 ? signal_pidfd(pidfd, SIGKILL) : ::kill(pid, SIGKILL) == 0;
    return group || child;
}

void wait_until_ended(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

int reap_child(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r == pid ? status : -1;
}

}  // namespace vh
