// A Tavik item on the wire: the real engine thread fades a device's intensity, the engine's
// value store hands it to the Tavik value sender, the sACN output service sends it on a veth
// pair in this program's network namespace, and tcpdump's capture is read back by tshark's
// E1.31 dissector, independent of all of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/tavik_value_sender.h"
#include "dmx_test_util.h"
#include "engine_harness.h"
#include "io/dmx_out_service.h"
#include "io/sacn_cid.h"
#include "net_test_util.h"

namespace vh {
namespace tavik_wire_test {

namespace fs = std::filesystem;

std::vector<std::string> wire_split(const std::string& line, char by) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, by)) out.push_back(part);
    return out;
}

// tcpdump writing every sACN packet on v0 as it comes (-U), so stopping it loses nothing.
struct WireCapture {
    Subprocess process;
    fs::path file;
    bool start(const fs::path& folder, std::string& why) {
        file = folder / "tavik.pcap";
        std::string tcpdump = find_on_path("tcpdump").string();
        if (tcpdump.empty()) tcpdump = "/usr/bin/tcpdump";
        if (!process.start(tcpdump, {"-i", "v0", "-U", "--immediate-mode", "-n", "-Z", "root", "-w", file.string(),
                                     "udp", "port", "5568"},
                           why))
            return false;
        std::string line;
        while (process.read_line(line))
            if (line.find("listening on") != std::string::npos) return true;
        why = "tcpdump did not start";
        return false;
    }
    void stop() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        process.kill();
        process.wait();
    }
};

struct WireSample {
    double t = 0;  // seconds from the start of the capture
    int level = -1;
};

// The slot's level in every E1.31 data packet of the universe, by tshark.
std::vector<WireSample> slot_over_time(const fs::path& pcap, int universe, int slot) {
    const std::vector<std::string> args = {
        "-r", pcap.string(), "--enable-heuristic", "acn", "-o", "acn.dmx_enable:TRUE", "-o",
        "acn.dmx_display_zeros:TRUE", "-o", "acn.dmx_display_leading_zeros:TRUE", "-Y",
        "acn.dmx.universe==" + std::to_string(universe) + " && acn.dmx.source_name==\"Vanehost\"", "-T", "fields",
        "-E", "separator=|", "-E", "occurrence=a", "-E", "aggregator=,", "-e", "frame.time_relative", "-e",
        "acn.dmx.data"};
    std::string out;
    const int code = test::run_tool("tshark", args, &out);
    EXPECT_EQ(code, 0) << out;
    std::vector<WireSample> samples;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;  // tshark's remarks
        const auto bar = line.find('|');
        if (bar == std::string::npos) continue;
        // The levels' grid: "001-020: 0B 16 ... | ...,020-040: ..."; slots count from 1.
        std::vector<int> levels;
        for (const std::string& row : wire_split(line.substr(bar + 1), ',')) {
            const auto colon = row.find(':');
            if (colon == std::string::npos) continue;
            std::istringstream words(row.substr(colon + 1));
            std::string word;
            while (words >> word)
                if (word != "|") levels.push_back(std::stoi(word, nullptr, 16));
        }
        if (int(levels.size()) < slot) continue;  // a Stream Terminated packet may carry none
        samples.push_back({std::stod(line.substr(0, bar)), levels[std::size_t(slot - 1)]});
    }
    return samples;
}

TEST(TavikOnTheWire, AnItemFadesItsSlotOverTwoSecondsThenRestsAtZero) {
    std::string why;
    ASSERT_TRUE(test::veth_network(why)) << why;
    const fs::path folder = fs::temp_directory_path() / ("vh-tavik-wire-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    constexpr int universe = 7;
    constexpr int address = 10;

    WireCapture capture;
    ASSERT_TRUE(capture.start(folder, why)) << why;
    enginetest::LogWatch log;
    {
        DmxOutService out(make_sacn_cid());
        DmxOutService::Settings settings;
        settings.on = true;
        settings.iface = test::veth_address;
        out.configure(settings);
        TavikValueSender sender(out);

        // A device patched at universe 7, address 10; its item takes channel 1 (intensity) from
        // its resting 255 to 0 over 2 s.
        TavikSpec item;
        item.id = "t1";
        item.name = "Front wash";
        item.universe = universe;
        item.address = address;
        item.levels = {{1, 0}};
        item.fade = 2.0;
        item.curve = curve_linear;
        CueSpec cue;
        cue.id = "c1";
        cue.number = "1";
        cue.until_stopped = true;
        cue.taviks = {item};

        enginetest::TestSink sink;
        sink.record = false;
        Engine engine{sink};
        engine.start({60, 1});
        engine.post(cmd::SetCues{std::make_shared<const std::vector<CueSpec>>(std::vector<CueSpec>{cue}), true});
        // Half a second of frames with nothing driven (nothing is sent), then GO. Each wait is on
        // the engine's frames or on what was sent, never on this thread's pace.
        ASSERT_TRUE(test::wait_until([&] { return engine.status().frame >= 30; }, 20)) << "the engine ran no frames";
        engine.post(cmd::Go{});
        // The fall reaches 0 on the wire; then 1.5 s of packets at 44 a second rest there.
        const auto sent_level = [&] {
            DmxOutService::Levels levels{};
            return out.console_levels(universe, levels) ? int(levels[address - 1]) : -1;
        };
        ASSERT_TRUE(test::wait_until([&] { return sent_level() == 0; }, 20)) << "the slot never reached 0";
        const std::uint64_t at_zero = out.status().packets;
        ASSERT_TRUE(test::wait_until([&] { return out.status().packets >= at_zero + 66; }, 20)) << "sending stopped";
        engine.stop();
    }
    capture.stop();

    const std::vector<WireSample> samples = slot_over_time(capture.file, universe, address);
    ASSERT_GT(samples.size(), 100u) << "about 44 packets a second for 3.5 s";
    // The universe is sent from the GO on (no item drove it before), near the top of the fall,
    // and the slot falls without ever rising.
    EXPECT_GE(samples.front().level, 240);
    std::size_t falling = samples.size(), zero = samples.size();
    for (std::size_t k = 0; k < samples.size(); ++k) {
        if (k > 0) {
            EXPECT_LE(samples[k].level, samples[k - 1].level) << "at " << samples[k].t << " s";
        }
        if (falling == samples.size() && samples[k].level < 255) falling = k;
        if (zero == samples.size() && samples[k].level == 0) zero = k;
    }
    ASSERT_LT(falling, samples.size()) << "the slot never fell";
    ASSERT_LT(zero, samples.size()) << "the slot never reached 0";
    // The fall's length from a straight line fitted to every packet between the ends: a packet
    // held back on a loaded machine leaves a gap in the trace but no point off the line, where
    // the time from the first packet below 255 to the first at 0 would start the fall late.
    double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
    for (std::size_t k = falling; k < zero; ++k) {
        const double t = samples[k].t, l = samples[k].level;
        n += 1, st += t, sl += l, stt += t * t, stl += t * l;
    }
    std::string trace;
    for (std::size_t k = 0; k < samples.size(); k += 4)
        trace += std::to_string(samples[k].t).substr(0, 6) + "=" + std::to_string(samples[k].level) + " ";
    ASSERT_GE(n, 20) << "too few packets during the fall: " << trace;
    const double slope = (n * stl - st * sl) / (n * stt - st * st);  // levels a second
    const double at = (sl - slope * st) / n;                           // the line at t = 0
    ASSERT_LT(slope, 0) << trace;
    const double fade = -255.0 / slope;
    const double start = (255.0 - at) / slope;  // where the line leaves 255
    EXPECT_GT(fade, 1.8) << trace;
    EXPECT_LT(fade, 2.2) << trace;
    // The line leaves 255 no later than the first packet below it.
    EXPECT_LE(start, samples[falling].t + 0.05) << trace;
    // Half way through it is about half way down.
    for (const WireSample& s : samples)
        if (s.t >= start + 1.0) {
            EXPECT_NEAR(s.level, 127, 30) << "at 1 s into the fade";
            break;
        }
    // Then it rests at 0 until the end, for well over a second.
    for (std::size_t k = zero; k < samples.size(); ++k) EXPECT_EQ(samples[k].level, 0);
    EXPECT_GT(samples.back().t - samples[zero].t, 1.0);

    const std::string line = "Universe 7: the cues' Tavik values are sent on it from now.";
    const std::vector<std::string> said = log.lines("Tavik cues");
    EXPECT_EQ(std::count(said.begin(), said.end(), line), 1) << ::testing::PrintToString(said);
    std::printf("on the wire: %zu packets, fall from 255 to 0 in %.3f s (first packet below 255 to the first at 0: %.3f s)\n",
                samples.size(), fade, samples[zero].t - samples[falling].t);
    fs::remove_all(folder);
}

}  // namespace tavik_wire_test
}  // namespace vh
