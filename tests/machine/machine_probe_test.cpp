// The probe as the program runs it: its worker, its saved profile, its requests and cancels.
#include "machine/machine_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "app/log.h"
#include "machine_test_util.h"
#include "tests/app/read_only_folder.h"

namespace vh {
namespace {

namespace fs = std::filesystem;
using test::Folder;
using namespace std::chrono_literals;

using test::MiB;
using test::read_all;

// Waits up to a generous limit for a condition that another thread makes true.
template <typename F>
bool eventually(F done, std::chrono::seconds limit = 60s) {
    // The condition is tested before the clock, so one that already holds returns at once, and one
    // that came true during the last sleep still counts even if the limit passed meanwhile. A
    // `done` that blocks is not interrupted.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // The pause keeps the wait from taking a whole core away from the worker it waits for.
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Log messages of category "Machine" added after `after`.
std::vector<std::string> machine_lines(uint64_t after) {
    // The log is one for the whole process, so it also holds lines of earlier tests. Callers take
    // latest_sequence() as their mark before the step they test: a mark taken after a probe is
    // built could miss its first lines.
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(after, entries);
    std::vector<std::string> lines;
    for (const LogEntry& e : entries)
        if (e.category == "Machine") lines.push_back(e.message);
    return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& text) {
    // The whole line must be equal, so an expected text needs its closing full stop too.
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Gives false while the file holds no readable profile. The reason is dropped because most callers
// ask again through eventually(), where a failed read only means it is too early.
bool saved_profile(const fs::path& settings, MachineProfile& out) {
    std::string error;
    return read_machine_profile(read_all(settings / "machine-profile.json"), out, error);
}

TEST(MachineFacts, CpuNameFromCpuinfo) {
    // The first "model name" wins over later ones, and blanks, tabs and a carriage return around
    // it are cut. Text without that key, with the key but no colon, or with nothing after the
    // colon gives an empty name.
    const struct {
        const char* text;
        const char* name;
    } rows[] = {
        {"processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC 7B13 64-Core Processor   \nflags\t: x\n"
         "processor\t: 1\nmodel name\t: Other\n",
         "AMD EPYC 7B13 64-Core Processor"},
        {"model name\t:   Intel(R) Core(TM) i7 \t\r\n", "Intel(R) Core(TM) i7"},
        {"processor : 0\nBogoMIPS : 50.00\nCPU implementer : 0x41\n", ""},
        {"model name", ""},
        {"model name\t:", ""},
        {"", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(cpu_name_from_cpuinfo(r.text), r.name) << r.text;
}

TEST(MachineFacts, FromThisComputer) {
    MachineProfile p;
    p.cpu_name = "kept when the system names none   ";
    machine_facts(p);
    EXPECT_EQ(p.os, "Linux");
    EXPECT_GE(p.cpu_cores, 1);
    EXPECT_GT(p.memory_bytes, 0u);
    char host[256] = {};
    // One byte less than the buffer is offered, so the last byte stays zero: gethostname need not
    // end a name it had to cut.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(p.name, host);  // the whole name, not cut at 15 characters
    EXPECT_TRUE(p.cpu_name.empty() || p.cpu_name.back() != ' ') << p.cpu_name;
    // The form is "2024-04-30 18:00": ten characters of date, a space and five of time make 16,
    // which puts the space at index 10 and the colon at 13.
    ASSERT_EQ(p.made.size(), 16u) << p.made;
    EXPECT_EQ(p.made[4], '-');
    EXPECT_EQ(p.made[10], ' ');
    EXPECT_EQ(p.made[13], ':');
}

TEST(MachineProbeWorker, LogsTheFactsMeasuresUnpackingAndSaves) {
    Folder settings("probe");
    const uint64_t mark = Log::get().latest_sequence();
    // Gathered apart from the probe, to build the first log line that it is expected to write.
    MachineProfile facts;
    machine_facts(facts);
    {
        // The inner block destroys the probe before its log lines are read below.
        MachineProbe probe(settings.path);
        EXPECT_TRUE(eventually([&] { return !probe.drive_status().unpack_measuring; }));
        EXPECT_GT(probe.profile().unpack_bytes_per_s_core, 0.0);
        MachineProfile saved;
        // Waiting for the file alone would not do: a save made before the unpacking was measured
        // has no rate in it yet.
        EXPECT_TRUE(eventually([&] { return saved_profile(settings.path, saved) && saved.unpack_bytes_per_s_core > 0; }));
        EXPECT_EQ(saved.os, "Linux");
        // Comparing whole profiles also shows that writing and reading one back loses no field.
        EXPECT_EQ(saved, probe.profile());
    }
    const auto lines = machine_lines(mark);
    ASSERT_GE(lines.size(), 2u);
    char first[512];
    // A very long CPU name would be cut to fit the buffer, and what is left is still a beginning
    // of the line, so the check below holds.
    std::snprintf(first, sizeof first, "%s, %d cores, ", facts.cpu_name.empty() ? "CPU not named" : facts.cpu_name.c_str(),
                  facts.cpu_cores);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
    EXPECT_EQ(lines[0].rfind(first, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" of memory."), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("HAP unpacking measured: ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("/s on one core."), std::string::npos) << lines[1];
}

TEST(MachineProbeWorker, GarbageSettingsFileIsPassedOverAndOverwritten) {
    Folder settings("probe");
    // The JSON stops inside an array, so it cannot be parsed.
    std::ofstream(settings.path / "machine-profile.json") << "{\"kind\": \"cuevane-machine-profile\", \"name\": [";
    MachineProbe probe(settings.path);
    EXPECT_EQ(probe.profile().os, "Linux");
    MachineProfile saved;
    // The broken text never reads as a profile, so the first successful read proves that the probe
    // has replaced it.
    EXPECT_TRUE(eventually([&] { return saved_profile(settings.path, saved); }));
    EXPECT_EQ(saved.os, "Linux");
}

TEST(MachineProbeWorker, SavedDriveAndGpusSurviveARestartAndFactsAreRenewed) {
    Folder settings("probe");
    // The name, system and core count are values this computer should not give, so any of them
    // left over from the file would show. The GPUs and drive figures are what must be kept.
    MachineProfile old;
    old.name = "an old name";
    old.os = "Windows";
    old.cpu_cores = 9999;
    old.gpus = {{"Old GPU", "NVIDIA", "discrete", 8000000000ull, true}};
    old.drive_bytes_per_s = 1.5e9;
    old.drive_measured_bytes = 1073741824;
    old.drive_path = "/shows/tour/media";
    old.drive_when = "2024-04-30 18:00";
    std::ofstream(settings.path / "machine-profile.json") << write_machine_profile(old);

    const uint64_t mark = Log::get().latest_sequence();
    MachineProbe probe(settings.path);
    // Read without waiting: the saved figures must be in the profile as soon as the constructor
    // returns.
    const MachineProfile p = probe.profile();
    EXPECT_EQ(p.os, "Linux");
    EXPECT_NE(p.cpu_cores, 9999);
    EXPECT_NE(p.name, "an old name");
    EXPECT_EQ(p.gpus, old.gpus);
    EXPECT_EQ(p.drive_bytes_per_s, 1.5e9);
    EXPECT_EQ(p.drive_path, "/shows/tour/media");
    EXPECT_TRUE(has_line(machine_lines(mark), "Media drive measured 2024-04-30 18:00: 1.5 GB/s (/shows/tour/media)."));

    probe.set_gpus({{"llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa", "software (CPU)", 0, true}});
    MachineProfile saved;
    // The size of 1 shows that the new list replaces the saved GPU instead of being added to it.
    EXPECT_TRUE(eventually([&] {
        return saved_profile(settings.path, saved) && saved.gpus.size() == 1 && saved.gpus[0].name.rfind("llvmpipe", 0) == 0;
    }));
    EXPECT_EQ(saved.gpus[0].type, "software (CPU)");
}

TEST(MachineProbeWorker, EqualDisplaysChangeNothingAndAnotherRefreshIsSaved) {
    Folder settings("probe");
    MachineProbe probe(settings.path);
    // The start-up measurement has to be over first, or its result could change the profile
    // between the two readings of the revision.
    ASSERT_TRUE(eventually([&] { return !probe.drive_status().unpack_measuring; }));
    const std::vector<MachineProfile::Display> displays = {{"DP-1", 1920, 1080, 60}, {"HDMI-1", 3840, 2160, 30}};
    probe.set_displays(displays);
    const int64_t revision = probe.revision();
    probe.set_displays(displays);
    EXPECT_EQ(probe.revision(), revision);

    auto changed = displays;
    // Only the refresh rate of the second display differs, which must be enough to count as a
    // change.
    changed[1].refresh_hz = 60;
    probe.set_displays(changed);
    EXPECT_EQ(probe.revision(), revision + 1);
    EXPECT_EQ(probe.profile().displays, changed);
    MachineProfile saved;
    // The displays are compared, not just the file's presence, because an earlier save may still
    // be what is on disk.
    EXPECT_TRUE(eventually([&] { return saved_profile(settings.path, saved) && saved.displays == changed; }));
    probe.set_displays({});
    // An empty list is a change like any other, so the revision goes up once more.
    EXPECT_EQ(probe.revision(), revision + 2);
}

// A settings folder that cannot be written: every change of the profile tries to save it again,
// and the warning names machine-profile.json (never the temporary file of the write, which had
// another name at each try and so was said again and again), once until a save succeeds.
TEST(MachineProbeWorker, AProfileThatCannotBeSavedIsSaidOnceUntilASaveSucceeds) {
    Folder settings("probe");
    const std::string said = "Machine profile not saved: Could not write " +
                             (settings.path / "machine-profile.json").string() + ": Read-only file system.";
    // The child answers with its exit code: 0 for success, 1 for failed expectations and 77 when
    // the mount was refused, which becomes a skip below.
    const int code = test::in_child_process([&] {
        if (!test::mount_read_only(settings.path)) return 77;
        const uint64_t mark = Log::get().latest_sequence();
        // Counts the warnings since the mark, and checks the wording of each one at every call.
        auto warnings = [&] {
            int n = 0;
            for (const std::string& line : machine_lines(mark))
                if (line.rfind("Machine profile not saved", 0) == 0) {
                    EXPECT_EQ(line, said);
                    ++n;
                }
            return n;
        };
        MachineProbe probe(settings.path);
        // A change, then a measurement that ends at once: the worker saves before it measures,
        // so the measurement's end says the save was tried.
        uint64_t ended = 0;
        // Each call needs a refresh rate not used just before: equal displays change nothing, so
        // no save would be tried. The missing file makes the measurement end at once, and the
        // count of ended ones tells this end from an earlier one.
        auto change = [&](int32_t refresh) {
            probe.set_displays({{"DP-1", 1920, 1080, refresh}});
            probe.request_drive_measurement(settings.path, {settings.path / "missing.mov"}, false);
            ++ended;
            EXPECT_TRUE(eventually([&] { return probe.drive_status().ended == ended && !probe.drive_status().measuring; }));
        };
        // The failed save at start must be in the log before the first change, so that the count
        // of 1 further down covers all four tries.
        EXPECT_TRUE(eventually([&] { return warnings() == 1; })) << "the save at start";
        for (int32_t refresh : {50, 60, 75}) change(refresh);
        EXPECT_EQ(warnings(), 1) << "three more tries, one cause";
        // A save that succeeds ends the cause; the next failure is said again.
        EXPECT_TRUE(test::set_read_only(settings.path, false));
        change(90);
        MachineProfile saved;
        // No waiting is needed here: change() returns only after the measurement has ended, and
        // the save came before it.
        EXPECT_TRUE(saved_profile(settings.path, saved) && saved.displays.size() == 1 &&
                    saved.displays[0].refresh_hz == 90);
        EXPECT_TRUE(test::set_read_only(settings.path, true));
        change(100);
        // One warning from the start and one from the failure after the good save.
        EXPECT_EQ(warnings(), 2);
        // Expectations that fail in the child are not counted in the parent's process, so they
        // have to travel in the exit code.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (code == 77) GTEST_SKIP() << "cannot mount a read-only file system here";
    EXPECT_EQ(code, 0) << "see the child's failures above";
}

TEST(MachineProbeWorker, NoSettingsFolderMeasuresWithoutSaving) {
    Folder media("probe");
    test::write_random_file(media.path / "clip.mov", 8 * MiB);
    // An empty path means there is no settings folder.
    MachineProbe probe({});
    probe.request_drive_measurement(media.path, {media.path / "clip.mov"}, false);
    // The request itself sets the flag, before the worker takes it up. Without that the wait below
    // could end before the measurement had begun.
    EXPECT_TRUE(probe.drive_status().measuring);
    EXPECT_TRUE(eventually([&] { return !probe.drive_status().measuring; }));
    const auto status = probe.drive_status();
    // 8 MiB are 8,388,608 bytes, which the text gives in decimal units as 8 MB.
    EXPECT_EQ(status.text.rfind("Measured: read 8 MB at ", 0), 0u) << status.text;
    EXPECT_NE(status.text.find(" (only a little was read, so this is rough)."), std::string::npos) << status.text;
    // Progress goes back to 0 when a measurement ends; it does not stay at 1.
    EXPECT_EQ(status.progress, 0.0);
    const MachineProfile p = probe.profile();
    EXPECT_EQ(p.drive_measured_bytes, 8 * MiB);
    EXPECT_GT(p.drive_bytes_per_s, 0.0);
    EXPECT_EQ(p.drive_path, media.path.string());
    EXPECT_EQ(p.drive_when.size(), 16u);
    EXPECT_TRUE(fs::is_regular_file(media.path / "clip.mov"));
}

TEST(MachineProbeWorker, FailedMeasurementKeepsTheDriveFigures) {
    Folder settings("probe");
    MachineProbe probe(settings.path);
    const uint64_t mark = Log::get().latest_sequence();
    probe.request_drive_measurement(settings.path, {settings.path / "missing.mov"}, false);
    EXPECT_TRUE(eventually([&] { return !probe.drive_status().measuring; }));
    EXPECT_EQ(probe.drive_status().text, "Not measured: nothing could be read.");
    EXPECT_EQ(probe.profile().drive_bytes_per_s, 0.0);
    const auto lines = machine_lines(mark);
    EXPECT_TRUE(has_line(lines, "Measuring the drive, reading media in " + settings.path.string() + "."));
    EXPECT_TRUE(has_line(lines, "Media drive not measured: nothing could be read."));
}

// A read too small to time changes no figure: the earlier one stays, in the profile and in the
// saved file, and the log says why with the way to a figure. One saved by an earlier run from so
// little is no figure either: the drive is then not measured.
TEST(MachineProbeWorker, TooLittleReadKeepsTheEarlierFigureAndASavedOneFromSoLittleIsDropped) {
    struct Case {
        const char* what;
        double saved_rate;
        uint64_t saved_bytes;
        double kept_rate;  // after the start and after the small read
    };
    // The first figure comes from 1 GiB read and stays. The second, 17,000 bytes per second from
    // 38 bytes, is dropped, so its kept rate is 0.
    const Case cases[] = {
        {"a good figure saved", 1.5e9, 1073741824, 1.5e9},
        {"a figure saved from 38 bytes", 17000, 38, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Folder settings("probe");
        MachineProfile old;
        old.drive_bytes_per_s = k.saved_rate;
        old.drive_measured_bytes = k.saved_bytes;
        old.drive_path = "/shows/tour/media";
        old.drive_when = "2024-04-30 18:00";
        std::ofstream(settings.path / "machine-profile.json") << write_machine_profile(old);
        const uint64_t mark = Log::get().latest_sequence();
        MachineProbe probe(settings.path);
        EXPECT_EQ(probe.profile().drive_bytes_per_s, k.kept_rate);
        // The path goes together with the rate, so a dropped figure leaves no folder behind it.
        EXPECT_EQ(probe.profile().drive_path, k.kept_rate > 0 ? old.drive_path : "");
        if (k.kept_rate == 0) {
            EXPECT_TRUE(has_line(machine_lines(mark),
                                 "The media drive figure saved earlier (17 KB/s in /shows/tour/media) came from only "
                                 "38 bytes read, too little to time: the drive counts as not measured until it is "
                                 "measured again."))
                << ::testing::PrintToString(machine_lines(mark));
        }

        Folder media("probe");
        std::ofstream(media.path / "demo.mov") << std::string(38, 't');  // a text file in a movie's place
        probe.request_drive_measurement(media.path, {media.path / "demo.mov"}, false);
        EXPECT_TRUE(eventually([&] { return !probe.drive_status().measuring; }));
        const MachineProbe::DriveStatus status = probe.drive_status();
        EXPECT_EQ(status.text, "Not measured: read only 38 bytes, too little to time.");
        EXPECT_TRUE(status.too_little);
        // A measurement that gave no figure counts as ended too, so the good one further down is
        // number 2.
        EXPECT_EQ(status.ended, 1u);
        EXPECT_EQ(probe.profile().drive_bytes_per_s, k.kept_rate);
        EXPECT_TRUE(has_line(machine_lines(mark), "Media drive not measured: read only 38 bytes, too little to time. "
                                                  "\"Measure with a test file\" in the Machine panel measures it with "
                                                  "a file of its own."))
            << ::testing::PrintToString(machine_lines(mark));
        MachineProfile saved;
        // The file this test wrote has no unpacking rate, so finding one proves that the probe has
        // saved since, and the drive rate checked next is the probe's own.
        EXPECT_TRUE(eventually([&] { return saved_profile(settings.path, saved) && saved.unpack_bytes_per_s_core > 0; }));
        EXPECT_EQ(saved.drive_bytes_per_s, k.kept_rate);

        // The next measurement that reads enough clears the mark.
        test::write_random_file(media.path / "demo.mov", 8 * MiB);
        probe.request_drive_measurement(media.path, {media.path / "demo.mov"}, false);
        EXPECT_TRUE(eventually([&] { return !probe.drive_status().measuring; }));
        EXPECT_FALSE(probe.drive_status().too_little);
        EXPECT_EQ(probe.drive_status().ended, 2u);
        EXPECT_GT(probe.profile().drive_bytes_per_s, 0.0);
        EXPECT_EQ(probe.profile().drive_path, media.path.string());
    }
}

TEST(MachineProbeWorker, StaleTestFileGoesWhenAMeasurementStartsThere) {
    Folder media("probe");
    // The request below only reads media and writes no test file, yet it must still clear away one
    // left in that folder.
    std::ofstream(media.path / MachineProbe::test_file_name) << std::string(1000, 'x');
    test::write_random_file(media.path / "clip.mov", 4 * MiB);
    MachineProbe probe({});
    probe.request_drive_measurement(media.path, {media.path / "clip.mov"}, false);
    EXPECT_TRUE(eventually([&] { return !probe.drive_status().measuring; }));
    EXPECT_FALSE(fs::exists(media.path / MachineProbe::test_file_name));
}

// A request cancelled before the worker took it leaves everything as it was. The worker takes no
// request before the start-up unpack measurement is stored, so while that runs it cannot have.
TEST(MachineProbeWorker, CancelBeforeTheWorkerTookTheRequest) {
    Folder media("probe");
    // An attempt in which the unpack measurement was already over proves nothing, so it is
    // repeated with a new probe, and ten such attempts fail the test.
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 10) << "the unpack measurement ended before the request could be cancelled, every time";
        const uint64_t mark = Log::get().latest_sequence();
        MachineProbe probe({});
        probe.request_drive_measurement(media.path, {}, true);
        probe.cancel_measurement();
        // Taken after the cancel: if unpacking is still being measured in this copy, the worker
        // cannot have taken the request before it was cancelled.
        const auto status = probe.drive_status();
        if (!status.unpack_measuring) continue;
        EXPECT_FALSE(status.measuring);
        EXPECT_EQ(status.progress, 0.0);
        EXPECT_EQ(status.text, "");
        EXPECT_TRUE(eventually([&] { return !probe.drive_status().unpack_measuring; }));
        // Nothing should happen now, so there is no condition to wait for. The worker gets a fixed
        // time in which a request left behind would show itself.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(probe.drive_status().text, "");
        EXPECT_FALSE(probe.drive_status().measuring);
        for (const std::string& line : machine_lines(mark)) EXPECT_EQ(line.find("Measuring the drive"), std::string::npos);
        EXPECT_TRUE(fs::is_empty(media.path));
        break;
    }
}

TEST(MachineProbeWorker, DestructorEndsARunningMeasurement) {
    Folder media("probe");
    auto start = std::chrono::steady_clock::now();
    {
        MachineProbe probe({});
        probe.request_drive_measurement(media.path, {}, true);
        // The first progress report of a test file is 0, so a value above 0 means that at least
        // one block has been written and the measurement is really running.
        EXPECT_TRUE(eventually([&] { return probe.drive_status().progress > 0; }));
        // Set again here so that only the destructor is timed, without the unpack measurement and
        // the wait before it.
        start = std::chrono::steady_clock::now();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_TRUE(fs::is_empty(media.path));
}

// A new request made while a cancelled measurement still runs never swallows that cancel, and the
// probe says it is measuring until no request is running or waiting. Repeated with the cancel
// landing before and after the worker took the first request.
TEST(MachineProbeWorker, RequestRightAfterACancelNeitherRevivesNorHidesAMeasurement) {
    Folder media("probe");
    test::write_random_file(media.path / "clip.mov", 4 * MiB);
    MachineProbe probe({});
    // The worker takes no request before this is over. Without the wait, the short pauses of the
    // first rounds could not reach both sides of its taking the request.
    ASSERT_TRUE(eventually([&] { return !probe.drive_status().unpack_measuring; }));
    // The fixed seed gives the same pauses in every run.
    std::mt19937 rng(14);
    int cancelled_while_running = 0;
    for (int round = 0; round < 24; ++round) {
        const uint64_t mark = Log::get().latest_sequence();
        probe.request_drive_measurement(media.path, {}, true);
        // Even rounds cancel a test file known to be running. Odd ones cancel after 0 to 299
        // microseconds, when the worker may or may not have taken the request.
        const bool running = round % 2 == 0;
        if (running) {
            ASSERT_TRUE(eventually([&] { return probe.drive_status().progress > 0; }));
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
        }
        probe.cancel_measurement();
        probe.request_drive_measurement(media.path, {media.path / "clip.mov"}, false);
        // Measuring from here until the second request's own result is in.
        MachineProbe::DriveStatus status;
        // Polled without a pause, so that even a short moment of "not measuring" between the two
        // requests is likely to be caught. Flag and text come from one copy of the status and so
        // belong together.
        do {
            status = probe.drive_status();
            ASSERT_TRUE(status.measuring || status.text.rfind("Measured: read 4 MB", 0) == 0)
                << "round " << round << ": measuring ended with " << status.text;
        } while (status.measuring);
        const auto lines = machine_lines(mark);
        // Checked only in the running rounds: in the others the request may have been withdrawn
        // before it began, and then no such line is written.
        const bool cancelled = has_line(lines, "Media drive not measured: cancelled.");
        if (running) {
            EXPECT_TRUE(cancelled) << "round " << round << ": the running test file was not cancelled";
            ++cancelled_while_running;
        }
        // The second request reads only 4 MB, so this line could come only from the first one
        // running on to its end despite the cancel.
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("Media drive: read 537 MB"), std::string::npos) << "round " << round;
        EXPECT_FALSE(fs::exists(media.path / MachineProbe::test_file_name));
    }
    // The even rounds from 0 to 22 make 12.
    EXPECT_EQ(cancelled_while_running, 12);
}

}  // namespace
}  // namespace vh
