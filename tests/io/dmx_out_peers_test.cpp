// The sACN output service on its own thread, heard by independent peers on a veth pair in this
// test program's network namespace: a Python console and receiver, tcpdump read by tshark's
// E1.31 dissector, and OLA's E1.31 plugin.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "dmx_test_util.h"
#include "io/dmx_out_service.h"
#include "io/sacn_cid.h"
#include "net_test_util.h"

namespace vh {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Levels = DmxOutService::Levels;

fs::path scratch(const std::string& name) {
  const fs::path p = fs::temp_directory_path() / ("vh-dmx-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// The packets a receiver has written so far: a last line it has not ended yet is left for later.
std::vector<json> read_lines(const fs::path& file) {
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<json> out;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    if (end > at) out.push_back(json::parse(text.substr(at, end - at)));
  return out;
}

std::vector<std::string> split(const std::string& line, char by) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, by)) out.push_back(part);
  if (!line.empty() && line.back() == by) out.emplace_back();
  return out;
}

// tcpdump writing every packet on v0 as soon as it comes (--immediate-mode, -U), at the test's
// own priority and with a large buffer. It is started through a shell that tells its pid, so
// that stop() ends it with SIGINT: it then says how many packets the kernel dropped before it
// could read them, which are the capture's loss and not the sender's.
struct Capture {
  Subprocess process;
  fs::path file;
  pid_t pid = 0;
  long long dropped = -1;  // as tcpdump said at its end; -1 unknown
  bool start(const fs::path& folder, std::string& why) {
    file = folder / "sacn.pcap";
    std::string tcpdump = find_on_path("tcpdump").string();
    if (tcpdump.empty()) tcpdump = "/usr/bin/tcpdump";
    if (!process.start("/bin/sh",
                       {"-c", "echo $$; exec \"$0\" \"$@\"", tcpdump, "-i", "v0", "-U", "--immediate-mode", "-B",
                        "16384", "-n", "-Z", "root", "-w", file.string(), "udp", "port", "5568"},
                       why, false))
      return false;
    std::string line;
    if (!process.read_line(line) || (pid = static_cast<pid_t>(std::atoll(line.c_str()))) <= 0) {
      why = "tcpdump's shell did not tell its pid: " + line;
      return false;
    }
    while (process.read_line(line))
      if (line.find("listening on") != std::string::npos) return true;
    why = "tcpdump did not start";
    return false;
  }
  void stop() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGINT);
    std::string line;
    while (process.read_line(line))
      if (const auto at = line.find(" packets dropped by kernel"); at != std::string::npos)
        dropped = std::atoll(line.substr(0, at).c_str());
    process.wait();
  }
};

// tshark's view of the capture: one row of fields per packet.
std::vector<std::map<std::string, std::string>> dissect(const fs::path& pcap, const std::vector<std::string>& fields,
                                                        const std::string& filter) {
  // Wireshark 4.0 finds ACN by its heuristic only ("-d udp.port==5568,acn" is refused), and
  // shows E1.31 levels only with dmx_enable.
  std::vector<std::string> args = {"-r", pcap.string(), "--enable-heuristic", "acn", "-o", "acn.dmx_enable:TRUE",
                                   "-o", "acn.dmx_display_zeros:TRUE", "-o", "acn.dmx_display_leading_zeros:TRUE",
                                   "-Y", filter, "-T", "fields", "-E", "separator=|", "-E", "occurrence=a",
                                   "-E", "aggregator=,"};
  for (const std::string& f : fields) {
    args.push_back("-e");
    args.push_back(f);
  }
  std::string out;
  const int code = test::run_tool("tshark", args, &out);
  EXPECT_EQ(code, 0) << out;
  std::vector<std::map<std::string, std::string>> rows;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;  // tshark's own remarks
    auto values = split(line, '|');
    // The last field may hold the separator itself (the levels' grid): it takes the rest.
    while (values.size() > fields.size()) {
      values[values.size() - 2] += "|" + values.back();
      values.pop_back();
    }
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < fields.size() && i < values.size(); ++i) row[fields[i]] = values[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

// tshark's grid of levels ("001-020: 0B 16 00 ... | ...,020-040: ...") as numbers.
std::vector<int> grid_levels(const std::string& grid) {
  std::vector<int> out;
  for (const std::string& row : split(grid, ',')) {
    const auto colon = row.find(':');
    if (colon == std::string::npos) continue;  // the column header
    std::istringstream in(row.substr(colon + 1));
    std::string word;
    while (in >> word)
      if (word != "|") out.push_back(std::stoi(word, nullptr, 16));
  }
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The whole story of one universe: waiting, a console heard and merged over, the console lost,
// three Stream Terminated packets, silence; discovery every 10 s; our CID on every packet.
TEST(DmxOutPeers, AConsoleIsMergedOverUntilItStopsAndTheWireSaysSo) {
  std::string why;
  ASSERT_TRUE(test::veth_network(why)) << why;
  const fs::path folder = scratch("story");
  const std::uint64_t mark = latest_log_sequence();
  const SacnCid cid = load_sacn_cid(folder / "settings");
  const std::string cid_file = (folder / "settings" / "sacn-cid.txt").string();
  EXPECT_EQ(test::dmx_count(mark, "This computer's sACN CID made and kept in " + cid_file + "."), 1);

  Capture capture;
  ASSERT_TRUE(capture.start(folder, why)) << why;
  // The receiver is killed once the story is over; its own time limit only bounds a test that
  // hangs, and must outlast a slow start of the console on a busy machine.
  test::PythonPeer receiver;
  ASSERT_TRUE(receiver.start({"receive", "--iface", test::veth_address, "--universes", "1", "--discovery",
                              "--seconds", "120", "--out", (folder / "heard.jsonl").string()},
                             why))
      << why;

  auto service = std::make_unique<DmxOutService>(cid);
  DmxOutService::Settings settings;
  settings.on = true;
  settings.iface = test::veth_address;
  service->configure(settings);
  Levels test_channel;
  test_channel.fill(-1);
  test_channel[4] = 200;  // what the test channel sends: 1/5 at 200, mode 0
  service->set_levels("Test", 1, 0, test_channel);
  ASSERT_TRUE(test::wait_for_dmx_line(mark, "universe 1: waiting for the console before sending (D-106).", 5));

  test::PythonPeer console;
  ASSERT_TRUE(console.start({"console", "--iface", test::veth_address, "--universe", "1", "--priority", "100",
                             "--name", "Console A", "--set", "1=11,2=22,5=55,512=99", "--seconds", "11.5"},
                            why))
      << why;
  console.finish();
  ASSERT_TRUE(test::wait_for_dmx_line(mark, "universe 1: stopped (Stream Terminated sent).", 6));
  // The receiver writes each packet as it reads it, and a busy machine can hold it back: the
  // three Stream Terminated packets are waited for in its file before the silence after them.
  const std::string our_cid = cid_text(cid);
  ASSERT_TRUE(test::wait_until(
      [&] {
        int terminated = 0;
        for (const json& p : read_lines(folder / "heard.jsonl"))
          terminated += p.value("cid", "") == our_cid && p.value("root_vector", 0) == 4 && p.value("options", 0) == 0x40;
        return terminated >= 3;
      },
      60))
      << "the receiver did not hear the three Stream Terminated packets";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // silence after them
  capture.stop();
  service.reset();
  receiver.process.kill();
  receiver.process.wait();

  // The log, word for word and in order.
  const std::vector<std::string> expected_lines = {
      "sACN output on, priority 150.",
      "universe 1: waiting for the console before sending (D-106).",
      "universe 1: console heard (Console A, priority 100); merging over it.",
      "universe 1: console lost for 2.5 s; output stopped so the fixtures fall back (never the only source, D-106).",
      "universe 1: stopped (Stream Terminated sent)."};
  std::vector<std::string> said;
  for (const std::string& line : test::dmx_texts(mark))
    if (line.rfind("universe 1", 0) == 0 || line.rfind("sACN output", 0) == 0) said.push_back(line);
  EXPECT_EQ(said, expected_lines);

  // The Python receiver.
  std::vector<json> data, found;
  for (const json& p : read_lines(folder / "heard.jsonl")) {
    if (p.value("cid", "") != our_cid) continue;
    (p["root_vector"] == 4 ? data : found).push_back(p);
  }
  ASSERT_GT(data.size(), 300u);
  std::vector<int> expected_slots(512, 0);
  expected_slots[0] = 11;
  expected_slots[1] = 22;
  expected_slots[4] = 200;  // ours over the console's 55
  expected_slots[511] = 99;
  const json& first = data.front();
  EXPECT_EQ(first["name"], "Vanehost");
  EXPECT_EQ(first["priority"], 150);
  EXPECT_EQ(first["universe"], 1);
  EXPECT_EQ(first["count"], 513) << "the property value count";
  EXPECT_EQ(first["slots"].get<std::vector<int>>(), expected_slots);
  const std::size_t n = data.size();
  for (std::size_t i = 0; i < n; ++i) {
    const bool last_three = i + 3 >= n;
    EXPECT_EQ(data[i]["options"].get<int>(), last_three ? 0x40 : 0) << i;
    if (i > 0) {
      EXPECT_EQ(data[i]["sequence"].get<int>(), (data[i - 1]["sequence"].get<int>() + 1) % 256) << i;
    }
  }
  // The three Stream Terminated packets end the stream with consecutive sequence numbers (above),
  // so on consecutive passes. Their spacing is not checked here: a pass that runs late is
  // followed at once by the next (the schedule catches up), and the receiver's times are when
  // Python read them, so a busy machine can show the three within a millisecond. The service
  // tests drive the passes one by one and prove one a pass; here the three only must not
  // straggle.
  const double span = data[n - 1]["t"].get<double>() - data[n - 3]["t"].get<double>();
  EXPECT_LT(span, 1.0);
  ASSERT_GE(found.size(), 3u);
  EXPECT_EQ(found[0]["universes"].get<std::vector<int>>(), std::vector<int>{1});
  EXPECT_EQ(found[1]["universes"].get<std::vector<int>>(), std::vector<int>{1});
  EXPECT_TRUE(found.back()["universes"].get<std::vector<int>>().empty()) << "the empty list when it stopped";
  EXPECT_EQ(found[0]["group"], "239.255.250.214");

  // tshark's E1.31 dissector over the capture, independent of both.
  const std::vector<std::string> fields = {
      "frame.time_relative", "ip.src", "ip.dst", "acn.preamble_size", "acn.postamble_size", "acn.packet_identifier",
      "acn.pdu.length", "acn.protocol_id", "acn.cid", "acn.dmx_vector", "acn.dmx.source_name", "acn.dmx.priority",
      "acn.dmx.seq_number", "acn.dmx.options", "acn.dmx.universe", "acn.dmp_vector", "acn.dmx.first_property_address",
      "acn.dmx.increment", "acn.dmx.count", "acn.dmx.start_code2", "udp.length"};
  const auto rows = dissect(capture.file, fields, "ip.src==" + std::string(test::veth_address) +
                                                      " && acn.dmx.source_name==\"Vanehost\"");
  ASSERT_GT(rows.size(), 300u);
  std::string uuid = our_cid.substr(0, 8) + "-" + our_cid.substr(8, 4) + "-" + our_cid.substr(12, 4) + "-" +
                     our_cid.substr(16, 4) + "-" + our_cid.substr(20);
  // Every number follows the last; a gap is allowed only as far as tcpdump says it dropped
  // packets (the Python receiver above hears every number, so the sender skips none).
  ASSERT_GE(capture.dropped, 0) << "tcpdump did not say what it dropped";
  long long missed = 0;
  std::vector<double> gaps;
  int terminations = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto r = rows[i];
    EXPECT_EQ(r["ip.dst"], "239.255.0.1");
    EXPECT_EQ(r["acn.preamble_size"], "16");
    EXPECT_EQ(r["acn.postamble_size"], "0");
    EXPECT_EQ(r["acn.packet_identifier"], "ASC-E1.17");
    EXPECT_EQ(r["acn.cid"], uuid);
    EXPECT_EQ(r["acn.dmx.priority"], "150");
    EXPECT_EQ(r["acn.dmx.universe"], "1");
    EXPECT_EQ(r["acn.dmx.first_property_address"], "0");
    EXPECT_EQ(r["acn.dmx.increment"], "1");
    EXPECT_EQ(r["acn.dmx.count"], "513");
    EXPECT_EQ(r["acn.dmp_vector"], "2");
    EXPECT_EQ(r["udp.length"], std::to_string(8 + 638));
    terminations += r["acn.dmx.options"] == "64";
    if (i > 0) {
      gaps.push_back(std::stod(r["frame.time_relative"]) - std::stod(rows[i - 1].at("frame.time_relative")));
      const int step = (std::stoi(r["acn.dmx.seq_number"]) - std::stoi(rows[i - 1].at("acn.dmx.seq_number")) + 256) % 256;
      EXPECT_NE(step, 0) << "a number sent twice, at " << i;
      missed += step == 0 ? 0 : step - 1;
    }
  }
  EXPECT_LE(missed, capture.dropped) << "numbers missing from the capture beyond what tcpdump dropped";
  EXPECT_LE(terminations, 3);
  EXPECT_GE(terminations + capture.dropped, 3);
  EXPECT_EQ(rows.front().at("acn.pdu.length"), "622,600,523") << "root, framing and DMP layer lengths";
  EXPECT_EQ(rows.front().at("acn.dmx_vector"), "2");
  EXPECT_EQ(rows.front().at("acn.protocol_id"), "4");
  EXPECT_EQ(rows.front().at("acn.dmx.start_code2"), "0");
  const auto first_levels =
      dissect(capture.file, {"frame.time_relative", "acn.dmx.data"},
              "frame.time_relative==" + rows.front().at("frame.time_relative") + " && acn.dmx.source_name==\"Vanehost\"");
  ASSERT_EQ(first_levels.size(), 1u);
  EXPECT_EQ(grid_levels(first_levels[0].at("acn.dmx.data")), expected_slots);
  EXPECT_NEAR(median(gaps) * 1e3, 22.727, 2.5) << "44 passes a second";
  // Its dissector does not know universe discovery: the payload's bytes are read here.
  const auto discovery = dissect(capture.file, {"frame.time_relative", "udp.length", "data.data"},
                                 "ip.src==" + std::string(test::veth_address) + " && ip.dst==239.255.250.214");
  ASSERT_GE(discovery.size(), 3u);
  std::vector<double> times;
  for (const auto& r : discovery) {
    const std::string hex = r.at("data.data");
    ASSERT_GE(hex.size(), 240u);
    auto byte = [&](std::size_t at) { return std::stoi(hex.substr(2 * at, 2), nullptr, 16); };
    auto word = [&](std::size_t at) { return byte(at) << 8 | byte(at + 1); };
    const std::size_t length = hex.size() / 2;
    EXPECT_EQ(r.at("udp.length"), std::to_string(8 + length));
    EXPECT_EQ(hex.substr(0, 32), "001000004153432d45312e3137000000");
    EXPECT_EQ(word(16), 0x7000 | int(length - 16));
    EXPECT_EQ(word(18) << 16 | word(20), 8) << "root vector: extended";
    EXPECT_EQ(hex.substr(44, 32), our_cid);
    EXPECT_EQ(word(38), 0x7000 | int(length - 38));
    EXPECT_EQ(word(40) << 16 | word(42), 2);
    EXPECT_EQ(hex.substr(88, 16), "56616e65686f7374") << "Vanehost";
    EXPECT_EQ(word(108) << 16 | word(110), 0);
    EXPECT_EQ(word(112), 0x7000 | int(length - 112));
    EXPECT_EQ(word(114) << 16 | word(116), 1) << "discovery vector: universe list";
    EXPECT_EQ(byte(118), 0);
    EXPECT_EQ(byte(119), 0);
    times.push_back(std::stod(r.at("frame.time_relative")));
  }
  EXPECT_EQ(discovery[0].at("udp.length"), std::to_string(8 + 122));
  EXPECT_EQ(discovery[0].at("data.data").substr(240), "0001") << "universe 1";
  // Ten seconds apart on the service's clock (the service tests time it on a clock of their
  // own); on the wire a busy machine can only make the second one late, never early.
  EXPECT_GE(times[1] - times[0], 9.5);
  EXPECT_EQ(discovery.back().at("udp.length"), std::to_string(8 + 120)) << "the empty list";
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

// OLA's olad refuses to run as root: it runs as "nobody", with only its E1.31 plugin on. Its
// log is read all along (a full pipe would stop it), and it dies with this test program.
struct Olad {
  Subprocess process;
  std::thread reader;
  std::mutex mutex;
  std::string said;
  fs::path folder;
  bool start(std::string& why) {
    folder = scratch("ola");
    fs::permissions(folder, fs::perms::all);
    for (const char* plugin : {"artnet", "dummy", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst", "opendmx",
                               "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet", "spi",
                               "stageprofi", "uartdmx", "usbdmx", "usbserial"})
      std::ofstream(folder / ("ola-" + std::string(plugin) + ".conf")) << "enabled = false\n";
    std::ofstream(folder / "ola-e131.conf") << "enabled = true\nip = " << test::veth_address
                                            << "\ninput_ports = 1\noutput_ports = 0\nignore_preview = true\n"
                                               "revision = 0.46\n";
    for (const auto& e : fs::directory_iterator(folder))
      fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    const std::string olad = find_on_path("olad").string();
    if (olad.empty()) {
      why = "olad is not installed (tools/setup.sh installs ola)";
      return false;
    }
    if (!process.start("/usr/bin/setpriv",
                       {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--pdeathsig", "KILL", olad, "-c",
                        folder.string(), "-l", "3"},
                       why))
      return false;
    reader = std::thread([this] {
      std::ofstream log(folder / "olad.log");
      std::string line;
      while (process.read_line(line)) {
        log << line << "\n";
        std::lock_guard lock(mutex);
        if (line.find("E1.31") != std::string::npos || line.find("Patched") != std::string::npos) said += line + "\n";
      }
    });
    return true;
  }
  // The E1.31 device's number once olad lists it; 0 when it never does.
  int e131_device() {
    int device = 0;
    test::wait_until(
        [&] {
          std::string out;
          if (test::run_tool("ola_dev_info", {}, &out) != 0) return false;
          const auto at = out.find(": E1.31");
          if (at == std::string::npos) return false;
          const auto start = out.rfind("Device ", at);
          device = std::atoi(out.c_str() + start + 7);
          return device > 0;
        },
        20);
    return device;
  }
  ~Olad() {
    process.kill();
    if (reader.joinable()) reader.join();
    process.wait();
  }
};

TEST(DmxOutPeers, OlasE131PluginHearsWhatWeSend) {
  std::string why;
  ASSERT_TRUE(test::veth_network(why)) << why;
  Olad olad;
  ASSERT_TRUE(olad.start(why)) << why;
  const int device = olad.e131_device();
  ASSERT_GT(device, 0) << "olad never listed its E1.31 device";
  std::string out;
  ASSERT_EQ(test::run_tool("ola_patch", {"-d", std::to_string(device), "-p", "0", "-i", "-u", "7"}, &out), 0) << out;

  DmxOutService service(test::cid_of(0x31));
  DmxOutService::Settings settings;
  settings.on = true;
  settings.iface = test::veth_address;
  service.configure(settings);
  Levels levels;
  levels.fill(-1);
  levels[0] = 10;
  levels[1] = 20;
  levels[2] = 30;
  levels[511] = 300;
  service.set_levels("Lucimesh", 7, 1, levels);

  const fs::path show = olad.folder / "recorded.show";
  // Records until told to stop, as by Control-C (its --duration does not end a recording).
  test::run_tool("timeout", {"-s", "INT", "3", "ola_recorder", "-r", show.string(), "-u", "7"}, &out);
  ASSERT_NE(out.find("Saved"), std::string::npos) << out << olad.said;
  // "7 10,20,30,0,...": the universe and its levels, one line per frame recorded.
  std::ifstream in(show);
  std::string line, last;
  while (std::getline(in, line))
    if (line.rfind("7 ", 0) == 0) last = line.substr(2);
  ASSERT_FALSE(last.empty()) << "OLA recorded nothing on universe 7";
  std::vector<int> heard;
  for (const std::string& v : split(last, ',')) heard.push_back(std::stoi(v));
  std::vector<int> expected(512, 0);
  expected[0] = 10;
  expected[1] = 20;
  expected[2] = 30;
  expected[511] = 255;
  EXPECT_EQ(heard, expected);
}

}  // namespace
}  // namespace vh
