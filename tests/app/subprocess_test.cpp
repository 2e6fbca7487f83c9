/*
 * Runs real programs, mostly small shell scripts, through Subprocess and checks what comes back:
 * lines, exit codes, start errors and what is left running. The usual path is start, read_line
 * until it gives false, then wait for the code. Kill and destruction are tried against children
 * that sleep far longer than a test should take, so a kill that misses shows up as a failure or a
 * long wait. The last test covers the search for a program in a PATH list, which starts nothing.
 */
#include "app/subprocess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "process_group_util.h"
#include "temp_dir.h"

namespace vh {
namespace {
namespace fs = std::filesystem;

const fs::path sh = "/bin/sh";

// Runs a script to its end and gives back its lines. The output is drained before the wait, so a
// script that writes more than a pipe holds can still finish. A failed start is reported with
// EXPECT, because ASSERT cannot be used in a function that returns a value.
std::vector<std::string> lines_of(const std::string& script, int* exit_code = nullptr) {
    Subprocess p;
    std::string error;
    EXPECT_TRUE(p.start(sh, {"-c", script}, error)) << error;
    std::vector<std::string> lines;
    std::string line;
    while (p.read_line(line)) lines.push_back(line);
    const int code = p.wait();
    if (exit_code) *exit_code = code;
    return lines;
}

TEST(Subprocess, SplitsLinesAtLfCrLfAndLoneCr) {
    using Lines = std::vector<std::string>;
    // Stderr comes in the same stream as stdout, in the order written. In "a\r\r\nb" the first CR
    // ends "a" and the CR LF after it ends an empty line. The text with a NUL needs its length
    // given, or the expected string would stop at "a".
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"printf 'a\\r\\nb'", {"a", "b"}},
        {"true", {}},
        {"printf 'p1\\rp2\\rdone\\n'", {"p1", "p2", "done"}},
        {"printf 'x\\n\\ny\\n'", {"x", "", "y"}},
        {"printf 'a\\000b\\n'", {std::string("a\0b", 3)}},
        {"printf 'a\\r\\r\\nb\\n'", {"a", "", "b"}},
        {"echo out; echo err >&2; echo out2", {"out", "err", "out2"}},
        // A CR that arrives alone ends its line at once; the LF that comes later is its end.
        {"printf 'a\\r'; sleep 0.2; printf '\\nb\\n'", {"a", "b"}},
    };
    for (const auto& [script, want] : cases) EXPECT_EQ(lines_of(script), want) << script;
}

TEST(Subprocess, RunAndCaptureEndsEveryLineAndKeepsTheCode) {
    std::string out, error;
    int code = -99;
    ASSERT_TRUE(run_and_capture(sh, {"-c", "printf 'a\\r\\nb'"}, out, code, error)) << error;
    // CR LF became LF, and the last line gained the end it did not have.
    EXPECT_EQ(out, "a\nb\n");
    EXPECT_EQ(code, 0);

    // Old content must be replaced even when the program prints nothing.
    out = "stale";
    ASSERT_TRUE(run_and_capture(sh, {"-c", "exit 3"}, out, code, error)) << error;
    EXPECT_EQ(out, "");
    EXPECT_EQ(code, 3);

    // The shell sends the signal to itself, so the code is 128 + 15 = 143, as a shell would report
    // it.
    ASSERT_TRUE(run_and_capture(sh, {"-c", "kill -TERM $$"}, out, code, error)) << error;
    EXPECT_EQ(code, 128 + SIGTERM) << "ended by a signal";
}

TEST(Subprocess, LineWithoutEndComesInBoundedPieces) {
    Subprocess p;
    std::string error;
    // 200000 NUL bytes and no line end anywhere: a reader that waited for one would have to hold
    // it all.
    ASSERT_TRUE(p.start("/usr/bin/head", {"-c", "200000", "/dev/zero"}, error)) << error;
    std::string line, all;
    std::size_t pieces = 0;
    while (p.read_line(line)) {
        EXPECT_LE(line.size(), Subprocess::max_line_bytes);
        all += line;
        ++pieces;
    }
    EXPECT_EQ(p.wait(), 0);
    EXPECT_EQ(all, std::string(200000, '\0')) << "nothing lost";
    // Four pieces for 200000 bytes also means that max_line_bytes is at least 50000.
    EXPECT_EQ(pieces, 4u);
}

TEST(Subprocess, ArgumentsArriveUnchanged) {
    Subprocess p;
    std::string error;
    const std::vector<std::string> args = {"a b", "", "x\\", "\"q\"", "tab\there", "$HOME", "*"};
    // The "sh" at the end becomes $0 of the script, so "$@" begins with the first tested argument.
    // Without it "a b" would be swallowed as the name. Each argument is printed in brackets, which
    // makes the empty one visible as [].
    std::vector<std::string> argv = {"-c", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done", "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(p.start(sh, argv, error)) << error;
    std::vector<std::string> got;
    std::string line;
    while (p.read_line(line)) got.push_back(line);
    EXPECT_EQ(p.wait(), 0);
    std::vector<std::string> want;
    for (const auto& a : args) want.push_back("[" + a + "]");
    EXPECT_EQ(got, want);
}

TEST(Subprocess, ChildGetsEmptyInputNoExtraDescriptorsAndLowerPriority) {
    // cat ends at once only if its input is at end of file; on the test's own terminal it would
    // wait.
    EXPECT_EQ(lines_of("cat; echo end"), std::vector<std::string>{"end"}) << "stdin is empty";

    // A descriptor the parent left inheritable must not reach the child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // Numbers 0 to 2 are the standard streams, which the child has open anyway, so the check would
    // prove nothing with one of them.
    ASSERT_GE(leaked, 3);
    const std::string fd = std::to_string(leaked);
    EXPECT_EQ(lines_of("if [ -e /proc/$$/fd/" + fd + " ]; then echo open; else echo closed; fi"),
              std::vector<std::string>{"closed"});
    ::close(leaked);

    // -1 is a valid priority as well as the error value, so only errno, cleared first, tells them
    // apart.
    errno = 0;
    const int ours = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    // nice without arguments prints its own niceness. The child is lowered to 10 but never raised:
    // a test running at 0 expects 10, one already at 15 expects 15.
    EXPECT_EQ(lines_of("/usr/bin/nice"), std::vector<std::string>{std::to_string(std::max(ours, 10))});

    // A short timed check keeps the program's own priority.
    std::string output, error;
    Subprocess p;
    // The last argument, false, turns the lowering off.
    ASSERT_TRUE(p.start("/usr/bin/nice", {}, error, false)) << error;
    std::string line;
    while (p.read_line(line)) output += line;
    EXPECT_EQ(p.wait(), 0);
    EXPECT_EQ(output, std::to_string(ours));
}

TEST(Subprocess, WaitCodes) {
    Subprocess never;
    EXPECT_EQ(never.wait(), -1);
    EXPECT_EQ(never.wait(), -1);
    never.kill();  // nothing runs: nothing happens

    Subprocess p;
    std::string error;
    ASSERT_TRUE(p.start(sh, {"-c", "exit 7"}, error)) << error;
    EXPECT_EQ(p.wait(), 7);
    EXPECT_EQ(p.wait(), 7) << "a second wait returns the same code";
    p.kill();
    EXPECT_EQ(p.wait(), 7) << "a kill after the wait does nothing";
}

TEST(Subprocess, KillFromAnotherThreadEndsReadAndWaitWithCodeOne) {
    // The kill has to wake a thread waiting in read_line as well as one waiting in wait.
    for (bool blocked_in_read : {true, false}) {
        Subprocess p;
        std::string error;
        ASSERT_TRUE(p.start("/bin/sleep", {"30"}, error)) << error;
        std::thread killer([&] {
            // Gives the main thread time to be blocked before the kill comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            p.kill();
        });
        std::string line;
        if (blocked_in_read) {
            EXPECT_FALSE(p.read_line(line));
        }
        // A child ended by kill() reports 1, not the 128 + signal number of one ended by a signal
        // from elsewhere.
        EXPECT_EQ(p.wait(), 1);
        killer.join();
    }
}

// A child that starts programs of its own: a kill (or the Subprocess's end) takes them all,
// whether they hold the output pipe (read_line would wait for them), keep to themselves, or
// started programs in turn.
TEST(Subprocess, KillEndsEveryProcessTheChildStarted) {
    test::AdoptOrphans adopt;
    // Each script prints its own process id and that of its background helper. With exec the shell
    // turns into the sleep and keeps its id. In the last case the ":" keeps the subshell alive as
    // parent of its sleep, so the group holds a grandchild too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"holding the output", "sleep 300 & echo $$ $!; exec sleep 300"},
        {"on their own output", "sleep 300 >/dev/null 2>&1 & echo $$ $!; exec sleep 300"},
        {"started in turn", "(sleep 300; :) & echo $$ $!; wait"},
    };
    for (const bool by_destruction : {false, true}) {
        for (const auto& [what, script] : cases) {
            SCOPED_TRACE(what + (by_destruction ? ", ended by destruction" : ", killed"));
            auto p = std::make_unique<Subprocess>();
            std::string error, line;
            ASSERT_TRUE(p->start(sh, {"-c", script}, error)) << error;
            // Once this line is here the helper exists and both ids are known; a kill before it
            // could come too early to test anything.
            ASSERT_TRUE(p->read_line(line));
            pid_t leader = -1, helper = -1;
            std::istringstream(line) >> leader >> helper;
            ASSERT_GT(helper, 0) << line;
            EXPECT_EQ(::getpgid(leader), leader) << "the child leads a group of its own";
            EXPECT_EQ(::getpgid(helper), leader) << "what it starts is in that group";
            // The reading side on a thread of its own: without the group kill it would wait for
            // the helper, which then is killed here so that the test fails instead of hanging.
            auto ended = std::async(std::launch::async, [&p, by_destruction] {
                if (by_destruction) {
                    p.reset();
                    // Destruction leaves no code to ask for, so this stands in for the 1 that wait
                    // gives after a kill.
                    return 1;
                }
                std::string rest;
                while (p->read_line(rest)) {
                }
                return p->wait();
            });
            // In the other case p belongs to the thread that resets it and must not be touched
            // here.
            if (!by_destruction) p->kill();
            if (ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                ADD_FAILURE() << "the output did not end after the kill";
                ::kill(helper, SIGKILL);
            }
            EXPECT_EQ(ended.get(), 1);
            // group_members does not reap the leader, so an empty group also shows that Subprocess
            // has waited for its own child.
            EXPECT_TRUE(test::group_empties(leader)) << "left: " << test::group_members(leader).size();
            EXPECT_EQ(test::process_entry(helper).pid, -1) << "the helper is gone";
        }
    }
}

TEST(Subprocess, KillAfterTheChildEndedKeepsItsOwnCode) {
    Subprocess p;
    std::string error;
    ASSERT_TRUE(p.start(sh, {"-c", "exit 0"}, error)) << error;
    std::string line;
    while (p.read_line(line)) {
    }
    p.kill();  // the child has ended but is not yet waited for
    // The child's own 0 stays; the late kill does not turn it into 1.
    EXPECT_EQ(p.wait(), 0);
}

TEST(Subprocess, DestructionEndsARunningChild) {
    pid_t pid = -1;
    {
        Subprocess p;
        std::string error;
        // With exec the sleep keeps the id the shell printed, so the id read below is that of the
        // running child.
        ASSERT_TRUE(p.start(sh, {"-c", "echo $$; exec sleep 30"}, error)) << error;
        std::string line;
        ASSERT_TRUE(p.read_line(line));
        pid = std::stoi(line);
    }
    errno = 0;
    // Signal 0 only asks whether the process exists. A killed child not yet waited for would still
    // be found, so ESRCH proves the reaping too.
    EXPECT_EQ(::kill(pid, 0), -1) << "killed and reaped";
    EXPECT_EQ(errno, ESRCH);
}

TEST(Subprocess, MovedStateKeepsTheChild) {
    Subprocess a;
    std::string error;
    ASSERT_TRUE(a.start(sh, {"-c", "echo moved"}, error)) << error;
    Subprocess b(std::move(a));
    std::string line;
    // The object moved from acts like one never started: no lines and code -1, while the child and
    // its pipe go on in b.
    EXPECT_FALSE(a.read_line(line));
    EXPECT_EQ(a.wait(), -1);
    ASSERT_TRUE(b.read_line(line));
    EXPECT_EQ(line, "moved");
    EXPECT_EQ(b.wait(), 0);
}

void write_file(const fs::path& p, const std::string& text, fs::perms perms) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of this statement. That matters for files run
    // afterwards: Linux refuses to execute a file still open for writing.
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, perms);
}

TEST(Subprocess, ProgramThatCannotStartGivesAClearError) {
    test::TempDir tmp("vh-subprocess");
    write_file(tmp.path / "not-executable", "#!/bin/sh\necho hi\n", fs::perms::owner_read);
    // The literal is split after \x7f because the E of "ELF" would otherwise be read as another
    // hex digit. 1 + 11 characters make the 12.
    write_file(tmp.path / "garbage", std::string("\x7f" "ELF garbage", 12), fs::perms::owner_all);
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {tmp.path / "no-such-program", "No such file or directory"},
        {tmp.path / "not-executable", "Permission denied"},
        {tmp.path, "Permission denied"},
        {tmp.path / "garbage", "Exec format error"},
    };
    for (const auto& [program, reason] : cases) {
        Subprocess p;
        std::string error;
        EXPECT_FALSE(p.start(program, {}, error)) << program;
        // Searching backwards from position 0 can match only there, so this checks how the text
        // begins.
        EXPECT_EQ(error.rfind("Could not start the program (", 0), 0u) << error;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        std::string line;
        EXPECT_FALSE(p.read_line(line));
        EXPECT_EQ(p.wait(), -1) << "no child";
    }
    std::string out, error;
    int code = -99;
    EXPECT_FALSE(run_and_capture(tmp.path / "no-such-program", {}, out, code, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(code, -99) << "untouched when nothing ran";
}

TEST(FindOnPath, TakesOnlyExecutableFilesInAbsoluteFolders) {
    test::TempDir tmp("vh-subprocess");
    const fs::path folder_named = tmp.path / "a";
    const fs::path plain_file = tmp.path / "b";
    const fs::path found = tmp.path / "c";
    const fs::path relative = tmp.path / "rel";
    // A folder named like the program: it has execute permission, yet is no file to run.
    fs::create_directories(folder_named / "ffmpeg");
    write_file(plain_file / "ffmpeg", "x", fs::perms::owner_read | fs::perms::owner_write);
    write_file(found / "ffmpeg", "#!/bin/sh\n", fs::perms::owner_all);
    write_file(relative / "ffmpeg", "#!/bin/sh\n", fs::perms::owner_all);
    // The same folder as `relative`, written relative to the current one. It holds a good
    // executable, so only the form of the entry can be the reason to skip it.
    const std::string rel = fs::relative(relative, fs::current_path()).string();
    ASSERT_FALSE(fs::path(rel).is_absolute());

    // The search passes two empty entries, the relative one, the folder named ffmpeg and the file
    // without execute permission before it reaches the good one in "c".
    const std::string list = "::" + rel + ":" + folder_named.string() + ":" + plain_file.string() +
                             ":" + found.string() + ":";
    EXPECT_EQ(find_on_path_list("ffmpeg", list), found / "ffmpeg");
    EXPECT_EQ(find_on_path_list("ffmpeg", relative.string()), relative / "ffmpeg");
    EXPECT_TRUE(find_on_path_list("ffmpeg", rel).empty()) << "relative entries are skipped";
    EXPECT_TRUE(find_on_path_list("ffmpeg", "").empty());
    EXPECT_TRUE(find_on_path_list("ffmpeg", folder_named.string()).empty());
    // Joined to "a" this would lead to the good program in "c", so the name itself must be
    // refused.
    EXPECT_TRUE(find_on_path_list("../c/ffmpeg", folder_named.string()).empty());
    EXPECT_TRUE(find_on_path_list("", found.string()).empty());

    const char* saved = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer getenv gave.
    const std::string saved_path = saved ? saved : "";
    ::setenv("PATH", list.c_str(), 1);
    EXPECT_EQ(find_on_path("ffmpeg"), found / "ffmpeg");
    ::unsetenv("PATH");
    EXPECT_TRUE(find_on_path("ffmpeg").empty());
    // If PATH was not set at the start, the unsetenv above has already put things back.
    if (saved) ::setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
}  // namespace vh
