// Watching a child's process group empty out after a kill. The orphans a killed child leaves
// come back to the test (a subreaper) rather than to init, which may never reap them, so a
// group that was killed whole really is empty once the test has reaped them.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vh::test {

class AdoptOrphans {
public:
    AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }
    ~AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0); }
    AdoptOrphans(const AdoptOrphans&) = delete;
    AdoptOrphans& operator=(const AdoptOrphans&) = delete;
};

struct ProcessEntry {
    pid_t pid = -1;
    char state = '?';
    pid_t parent = -1;
    pid_t group = -1;
};

// One line of /proc/PID/stat; pid -1 when the process is gone.
inline ProcessEntry process_entry(pid_t pid) {
    ProcessEntry e;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');  // the command name may hold anything
    if (close == std::string::npos || close + 2 >= stat.size()) return e;
    long parent = -1, group = -1;
    char state = '?';
    if (std::sscanf(stat.c_str() + close + 2, "%c %ld %ld", &state, &parent, &group) != 3) return e;
    e.pid = pid;
    e.state = state;
    e.parent = static_cast<pid_t>(parent);
    e.group = static_cast<pid_t>(group);
    return e;
}

// The processes of group `group` that still exist (as `pgrep -g` lists them). Dead ones the
// test adopted are reaped first; the group's leader is left to whoever started it.
inline std::vector<pid_t> group_members(pid_t group) {
    std::vector<pid_t> members;
    DIR* proc = ::opendir("/proc");
    if (!proc) return members;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const ProcessEntry e = process_entry(static_cast<pid_t>(pid));
        if (e.pid < 0 || e.group != group) continue;
        if (e.state == 'Z' && e.parent == ::getpid() && e.pid != group &&
            ::waitpid(e.pid, nullptr, WNOHANG) == e.pid)
            continue;
        members.push_back(e.pid);
    }
    ::closedir(proc);
    return members;
}

// Polls until the group has no process left, or `seconds` have passed; true when it is empty.
inline bool group_empties(pid_t group, double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (group_members(group).empty()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace vh::test
