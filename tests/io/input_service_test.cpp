// The inputs service on real sockets, with real peers (oscsend, python3-liblo, netcat), in
// this test program's own network namespace, so the standard ports never collide.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "io/input_service.h"
#include "io/input_service_impl.h"
#include "net_test_util.h"
#include "tests/app/on_exit.h"

namespace vh {
namespace {

using test::osc_message;
using test::OscBytes;
using test::RecordingSink;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// These repeat the default ports of InputsConfig, because most tests never set a port.
// DefaultSettingsOpenNothingAndLogNothing checks that the defaults still have these values.
constexpr int osc_port = 53000;
constexpr int strings_port = 53100;

// Runs a real service, whose loop works on its own while the test goes on, so results have to be
// waited for rather than read straight away. The mark is taken before the service exists, which
// keeps its very first log lines in view.
struct ServiceFixture : ::testing::Test {
  RecordingSink sink;
  std::uint64_t mark = latest_log_sequence();
  std::unique_ptr<InputService> service;

  void SetUp() override {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    service = std::make_unique<InputService>(sink.sink());
  }
  // Ends the service while the sink it posts into is still alive.
  void TearDown() override { service.reset(); }

  static InputsConfig osc_and_strings() {
    InputsConfig c;
    c.osc_on = true;
    c.strings_on = true;
    return c;
  }
  // Asks for a new status on every try and gives up with false after the given seconds.
  bool wait_status(const std::function<bool(const InputService::Status&)>& ok, double seconds = 5) {
    return test::wait_until([&] { return ok(service->status()); }, seconds);
  }
  void start_listening(const InputsConfig& c, std::vector<InputCue> cues = {}) {
    service->configure(c, std::move(cues), "");
    // Compares the flags with the wishes in both directions, so an input that should be off must
    // also be reported as closed before the test goes on.
    ASSERT_TRUE(wait_status([&](const InputService::Status& s) {
      return s.osc_listening == c.osc_on && s.strings_listening == c.strings_on;
    }));
  }
};

TEST_F(ServiceFixture, DefaultSettingsOpenNothingAndLogNothing) {
  // Silence can only be shown by waiting: this gives the loop time to open or log something it
  // should not.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(test::input_log_texts(mark), std::vector<std::string>{});
  const auto s = service->status();
  EXPECT_FALSE(s.osc_on || s.osc_listening || s.strings_on || s.strings_listening || s.sacn_on || s.sacn_listening ||
               s.artnet_on || s.artnet_listening || s.psn_on || s.psn_listening || s.midi_on || s.timecode_on);
  EXPECT_TRUE(s.osc_problem.empty() && s.strings_problem.empty() && s.sacn_problem.empty() &&
              s.artnet_problem.empty() && s.psn_problem.empty());
  // The ports are reported even while their inputs are off.
  EXPECT_EQ(s.osc_port, 53000u);
  EXPECT_EQ(s.strings_port, 53100u);
  EXPECT_TRUE(s.timecode_ltc);
  EXPECT_EQ(s.learn_universe, 1);
  EXPECT_TRUE(s.recent.empty());
}

TEST_F(ServiceFixture, RealPeersReachTheSinkInOrder) {
  std::string out;
  InputsConfig c = osc_and_strings();
  start_listening(c, {{"cue-one", "1"}, {"cue-two", "2"}});

  ASSERT_EQ(test::run_tool("oscsend", {"127.0.0.1", "53000", "/cue/2/start"}, &out), 0) << out;
  // Waiting for the running total after each peer fixes the order of the actions, so the checks
  // below can go by index although the peers are separate processes.
  ASSERT_TRUE(sink.wait_for(1, 5));
  // The message is wrapped in a bundle, so this also covers unpacking one.
  ASSERT_EQ(test::run_tool("/usr/bin/python3",
                           {"-c",
                            "import liblo\n"
                            "liblo.send(liblo.Address('127.0.0.1', 53000, liblo.UDP),"
                            " liblo.Bundle(liblo.Message('/master', ('f', 0.5))))\n"},
                           &out),
            0)
      << out;
  ASSERT_TRUE(sink.wait_for(2, 5));
  // One connection carries two commands, the first ended by CR LF and the second by LF alone. The
  // -N makes netcat close after its input ends, which brings the disconnect line checked below.
  ASSERT_EQ(test::run_tool("/bin/sh", {"-c", "printf 'GO 2\\r\\nMASTER 50\\n' | nc -N 127.0.0.1 53100"}, &out), 0)
      << out;
  ASSERT_TRUE(sink.wait_for(4, 5));

  const auto a = sink.actions();
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].action, action_go_cue);
  EXPECT_EQ(a[0].cue, "cue-two");
  EXPECT_EQ(a[1].action, action_master);
  // 0.5 is exact as a 32-bit float, so no tolerance is needed. The string command writes the same
  // level as a percentage, 50.
  EXPECT_DOUBLE_EQ(a[1].value, 0.5);
  EXPECT_EQ(a[1].origin, "OSC /master 0.5");
  EXPECT_EQ(a[2].action, action_go_cue);
  EXPECT_EQ(a[2].cue, "cue-two");
  EXPECT_EQ(a[2].origin, "TCP 127.0.0.1 \"GO 2\"");
  EXPECT_EQ(a[3].action, action_master);
  EXPECT_DOUBLE_EQ(a[3].value, 0.5);

  const auto log = test::input_log_texts(mark);
  auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
  EXPECT_TRUE(has("OSC: listening on UDP port 53000.")) << ::testing::PrintToString(log);
  EXPECT_TRUE(has("Strings: listening for text on TCP and UDP port 53100."));
  EXPECT_TRUE(has("OSC /cue/2/start \u2192 GO cue 2"));
  EXPECT_TRUE(has("Strings: TCP sender 127.0.0.1 connected."));
  EXPECT_TRUE(has("TCP 127.0.0.1 \"GO 2\" \u2192 GO cue 2"));
  // Waited for, not looked up in the copy above: the sender may leave after the fourth action has
  // already arrived.
  EXPECT_TRUE(test::wait_for_log(mark, "Strings: TCP sender 127.0.0.1 disconnected.", 5));
  // The line is logged as the sender goes; the status follows at the end of that pass.
  EXPECT_TRUE(wait_status([](const auto& st) { return st.strings_senders == 0; }));
  const auto s = service->status();
  // OSC counts datagrams and strings count lines, so the single TCP connection adds 2.
  EXPECT_EQ(s.osc_count, 2u);
  EXPECT_EQ(s.strings_count, 2u);
  EXPECT_EQ(s.strings_senders, 0u);
}

TEST_F(ServiceFixture, ATakenOscPortOpensSoonAfterItsRelease) {
  // The port has to be taken before the service is configured, or its first try would succeed.
  const int holder = test::hold_udp_port(osc_port);
  ASSERT_GE(holder, 0);
  InputsConfig c;
  c.osc_on = true;
  service->configure(c, {}, "");
  const std::string warning =
      "OSC: UDP port 53000 could not be opened (is another program using it?). Trying again every 5 s.";
  ASSERT_TRUE(test::wait_for_log(mark, warning, 5));
  // Each line is logged during the loop's pass; the status follows at the end of that pass.
  EXPECT_TRUE(wait_status([](const auto& st) { return !st.osc_problem.empty(); }));
  auto s = service->status();
  EXPECT_FALSE(s.osc_listening);
  EXPECT_EQ(s.osc_problem, "UDP port 53000 could not be opened (is another program using it?).");

  ::close(holder);
  // The time runs from the release, not from the first failed try. The next try is at most 5 s
  // away, and the other 2 s allow for a slow machine.
  const auto released = Clock::now();
  ASSERT_TRUE(test::wait_for_log(mark, "OSC: listening on UDP port 53000.", 10));
  const double seconds = std::chrono::duration<double>(Clock::now() - released).count();
  EXPECT_LT(seconds, 5.0 + 2.0) << "the retry comes every 5 s";
  EXPECT_TRUE(wait_status([](const auto& st) { return st.osc_listening; }));
  s = service->status();
  EXPECT_TRUE(s.osc_listening);
  EXPECT_TRUE(s.osc_problem.empty());
  // One warning only, because the port was let go before the second try, which then succeeded.
  EXPECT_EQ(test::count_log(mark, warning), 1);
}

// A port another program holds, for each input: the loop's passes run by the test on a clock
// it moves. Warned at every retry, 5 s apart, and once it is let go its recovery is said once.
TEST(HeldPorts, WarnedAtEveryRetryAndTheirRecoverySaidOnce) {
  // This test has no fixture, so it enters the private network itself. Otherwise the ports it
  // holds could clash with programs on the machine.
  std::string why;
  ASSERT_TRUE(test::private_network(why)) << why;
  InputBinding universe_3;
  universe_3.kind = input_kind_sacn;
  universe_3.universe = 3;
  // A row says how to switch an input on, how to take its port (giving the descriptor to close
  // later) and the exact two lines expected. Strings appear twice because either half, TCP or UDP,
  // can be the one that is taken, while the recovery line covers both.
  const struct {
    const char* what;
    std::function<void(InputsConfig&)> wants;
    std::function<int()> hold;
    std::string warning, recovery;
  } cases[] = {
      {"OSC", [](InputsConfig& c) { c.osc_on = true; }, [] { return test::hold_udp_port(osc_port); },
       "OSC: UDP port 53000 could not be opened (is another program using it?). Trying again every 5 s.",
       "OSC: listening on UDP port 53000."},
      {"strings over TCP", [](InputsConfig& c) { c.strings_on = true; }, [] { return test::hold_tcp_port(strings_port); },
       "Strings: TCP port 53100 could not be opened (is another program using it?). Trying again every 5 s.",
       "Strings: listening for text on TCP and UDP port 53100."},
      {"strings over UDP", [](InputsConfig& c) { c.strings_on = true; }, [] { return test::hold_udp_port(strings_port); },
       "Strings: UDP port 53100 could not be opened (is another program using it?). Trying again every 5 s.",
       "Strings: listening for text on TCP and UDP port 53100."},
      {"Art-Net", [](InputsConfig& c) { c.artnet_on = true; }, [] { return test::hold_udp_port(6454); },
       "Art-Net: UDP port 6454 could not be opened (is another program using it without sharing?). Trying again every 5 s.",
       "Art-Net: listening on UDP port 6454."},
      {"PosiStageNet", [](InputsConfig& c) { c.psn_on = true; }, [] { return test::hold_udp_port(56565); },
       "PSN: UDP port 56565 could not be opened (is another program using it without sharing?). Trying again every 5 s.",
       "PSN: listening on 236.10.10.10:56565."},
      {"sACN",
       [&](InputsConfig& c) {
         // sACN needs a trigger as well as the switch: with no universe to listen to it would open
         // no socket and meet no conflict.
         c.sacn_on = true;
         c.bindings = {universe_3};
       },
       [] { return test::hold_udp_port(5568); }, "sACN universe 3: UDP port 5568 could not be opened. Trying again every 5 s.",
       "sACN: listening to universe 3."},
  };
  for (const auto& c : cases) {
    const int holder = c.hold();
    ASSERT_GE(holder, 0) << c.what;
    // Taken anew for each row, since two rows share the same recovery line.
    const std::uint64_t mark = latest_log_sequence();
    // Declared before impl, whose clock reads it by reference. Moving this number is the only way
    // time passes here, so 30 s of retries run in an instant.
    std::int64_t clock_ns = 0;
    RecordingSink sink;
    InputService::Impl impl(sink.sink(), [&clock_ns] { return clock_ns; });
    {
      std::lock_guard lock(impl.mutex);
      c.wants(impl.config);
      // Tells the next pass that there are new settings to apply; this stands in for a call to
      // configure.
      impl.config_changed = true;
    }
    auto passes = [&](double from, double to) {
      // Steps of 2.5 s put a pass between any two retries, at 2.5 and 7.5 for instance. Those must
      // not warn, so a loop that tried at every pass would give 5 warnings instead of 3.
      for (double t = from; t < to; t += 2.5) {
        clock_ns = static_cast<std::int64_t>(t * 1e9);
        impl.poll();
      }
    };
    passes(0, 12);  // tries at 0, 5 and 10
    EXPECT_EQ(test::count_log(mark, c.warning), 3) << c.what << ::testing::PrintToString(test::input_log_texts(mark));
    ::close(holder);
    // The last try was at 10, so the next is due at 15 and happens in the pass at 17, after those
    // at 12 and 14.5. The passes up to 29.5 then show that the recovery is not repeated.
    passes(12, 30);
    EXPECT_EQ(test::count_log(mark, c.recovery), 1) << c.what << ::testing::PrintToString(test::input_log_texts(mark));
    // Still the three from before: no warning may follow the release.
    EXPECT_EQ(test::count_log(mark, c.warning), 3) << c.what;
    std::lock_guard lock(impl.mutex);
    EXPECT_TRUE(impl.status.osc_problem.empty() && impl.status.strings_problem.empty() &&
                impl.status.artnet_problem.empty() && impl.status.psn_problem.empty() && impl.status.sacn_problem.empty())
        << c.what;
  }
}

TEST_F(ServiceFixture, RepeatedConfigureReopensNothing) {
  start_listening(osc_and_strings());
  // An open connection serves as the witness: reopening the strings port would drop it, even if
  // the log stayed silent.
  const int sender = test::connect_tcp(strings_port);
  ASSERT_GE(sender, 0);
  ASSERT_TRUE(wait_status([](const auto& s) { return s.strings_senders == 1; }));
  const std::uint64_t before = latest_log_sequence();
  // Called twice with equal settings, so neither the first nor a later repeat may count as a
  // change.
  service->configure(osc_and_strings(), {}, "");
  service->configure(osc_and_strings(), {}, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(test::input_log_texts(before), std::vector<std::string>{});
  // Both inputs must still work after the repeats, and the sender must still be the same
  // connection, counted once.
  test::send_all(sender, "GO\n");
  test::send_udp(osc_port, osc_message("/stop"));
  ASSERT_TRUE(sink.wait_for(2, 5));
  EXPECT_EQ(service->status().strings_senders, 1u);
  ::close(sender);
}

TEST_F(ServiceFixture, TcpTakenWhileUdpIsFree) {
  // Only the TCP half is held; UDP on the same number stays free for the service.
  const int holder = test::hold_tcp_port(strings_port);
  ASSERT_GE(holder, 0);
  InputsConfig c;
  c.strings_on = true;
  service->configure(c, {}, "");
  ASSERT_TRUE(test::wait_for_log(
      mark, "Strings: TCP port 53100 could not be opened (is another program using it?). Trying again every 5 s.", 5));
  // The line is logged during the loop's pass; the status follows at the end of that pass.
  EXPECT_TRUE(wait_status([](const auto& st) { return !st.strings_problem.empty(); }));
  const auto s = service->status();
  // Listening and a problem may be reported together: the UDP half works while the TCP half waits
  // for its retry.
  EXPECT_TRUE(s.strings_listening);
  EXPECT_EQ(s.strings_problem, "TCP port 53100 could not be opened (is another program using it?).");
  test::send_udp(strings_port, std::string("GO"));  // a datagram without a line end is a line
  ASSERT_TRUE(sink.wait_for(1, 5));
  EXPECT_EQ(sink.actions()[0].origin, "UDP 127.0.0.1 \"GO\"");
  ::close(holder);
  // The retry reopens both halves and then takes TCP senders too.
  ASSERT_TRUE(test::wait_for_log(mark, "Strings: listening for text on TCP and UDP port 53100.", 10));
  // The log line comes during a pass and the status at its end, so the cleared problem has to be
  // waited for as well.
  EXPECT_TRUE(wait_status([](const auto& st) { return st.strings_problem.empty(); }));
}

TEST_F(ServiceFixture, PortChangeDropsConnectedSenders) {
  start_listening(osc_and_strings());
  int senders[3];
  // The assignment inside the check stores the descriptor and tests it in one go.
  for (int& fd : senders) ASSERT_GE(fd = test::connect_tcp(strings_port), 0);
  // A connect can succeed before the service has accepted it. Without this wait the line below
  // might name fewer than 3 senders.
  ASSERT_TRUE(wait_status([](const auto& s) { return s.strings_senders == 3; }));
  InputsConfig c = osc_and_strings();
  // Only the strings port changes, yet the connections made through the old port must go with it.
  c.strings_port = 53101;
  service->configure(c, {}, "");
  ASSERT_TRUE(test::wait_for_log(mark, "Strings: 3 TCP sender(s) disconnected.", 5));
  ASSERT_TRUE(test::wait_for_log(mark, "Strings: listening for text on TCP and UDP port 53101.", 5));
  EXPECT_TRUE(wait_status([](const auto& s) { return s.strings_senders == 0 && s.strings_port == 53101; }));
  char byte;
  // A result of 0 means the other side closed in good order; an error would give -1. The call
  // blocks until one of them happens.
  EXPECT_EQ(::recv(senders[0], &byte, 1, 0), 0) << "the old connection was closed";
  for (int fd : senders) ::close(fd);
}

// Checks where a line ends for each transport. The four parts run one after another, each waiting
// for its action, so the results can be checked by index at the end.
TEST_F(ServiceFixture, StringsFromNetcatAndSockets) {
  start_listening(osc_and_strings());
  std::string out;
  // CR LF over TCP fires once; an unended UDP datagram is a line of its own.
  ASSERT_EQ(test::run_tool("/bin/sh", {"-c", "printf 'GO\\r\\n' | nc -N 127.0.0.1 53100"}, &out), 0) << out;
  // If CR and LF each ended a line, the extra one would upset the counts that follow.
  ASSERT_TRUE(sink.wait_for(1, 5));
  ASSERT_EQ(test::run_tool("/bin/sh", {"-c", "printf 'STOP' | nc -u -w1 127.0.0.1 53100"}, &out), 0) << out;
  ASSERT_TRUE(sink.wait_for(2, 5));
  // A 1025-byte line is dropped with one note; the next line arrives.
  ASSERT_EQ(test::run_tool("/usr/bin/python3",
                           {"-c",
                            "import socket\n"
                            "s = socket.create_connection(('127.0.0.1', 53100))\n"
                            "s.sendall(b'x' * 1025 + b'\\nPANIC\\n')\n"
                            "s.close()\n"},
                           &out),
            0)
      << out;
  // 1025 is one more than the limit of 1024. PANIC arriving on the same connection shows that only
  // the long line was lost, not the sender.
  ASSERT_TRUE(sink.wait_for(3, 5));
  // An unended line over TCP waits for its end or for the sender to leave.
  const int fd = test::connect_tcp(strings_port);
  ASSERT_GE(fd, 0);
  test::send_all(fd, "BA");
  // The pause makes the two halves arrive in separate reads, so the service has to keep "BA" until
  // "CK" comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  test::send_all(fd, "CK");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // "BACK" is complete as a word but has no line end yet, so nothing may have fired for it.
  EXPECT_EQ(sink.count(), 3u);
  ::close(fd);  // leaves mid-line: the line still counts
  ASSERT_TRUE(sink.wait_for(4, 5));

  const auto a = sink.actions();
  EXPECT_EQ(a[0].action, action_go);
  EXPECT_EQ(a[1].action, action_stop);
  EXPECT_EQ(a[1].origin, "UDP 127.0.0.1 \"STOP\"");
  EXPECT_EQ(a[2].action, action_panic);
  EXPECT_EQ(a[3].action, action_back);
  const auto recent = service->status().recent;
  int dropped = 0;
  // Adds 1 for an exact match. The dropped line must be noted once, not once per chunk read.
  for (const auto& r : recent) dropped += r.text == "TCP 127.0.0.1: a line longer than 1024 characters was dropped";
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(sink.count(), 4u);
}

TEST_F(ServiceFixture, NinthSenderIsRefusedUntilOneLeaves) {
  start_listening(osc_and_strings());
  std::vector<int> fds;
  for (int i = 0; i < 8; ++i) fds.push_back(test::connect_tcp(strings_port));
  // The eight must have been accepted before the ninth connects, or it could take one of their
  // places.
  ASSERT_TRUE(wait_status([](const auto& s) { return s.strings_senders == 8; }));
  const int ninth = test::connect_tcp(strings_port);
  ASSERT_TRUE(test::wait_for_log(
      mark, "Strings: a TCP sender from 127.0.0.1 was refused: 8 are connected already.", 5));
  char byte;
  // The connection itself succeeds, because the system completes it; the refusal shows as an
  // immediate close, read here as 0.
  EXPECT_EQ(::recv(ninth, &byte, 1, 0), 0) << "refused at once";
  ::close(ninth);
  // The eight are not disturbed.
  test::send_all(fds[7], "GO\n");
  // Uses the last of the eight, the one nearest the limit, to show that the refusal left it
  // working.
  ASSERT_TRUE(sink.wait_for(1, 5));
  ::close(fds[0]);
  // The place is free only once the service has noticed the departure. Connecting earlier could
  // get the tenth refused as well.
  ASSERT_TRUE(wait_status([](const auto& s) { return s.strings_senders == 7; }));
  const int tenth = test::connect_tcp(strings_port);
  ASSERT_TRUE(wait_status([](const auto& s) { return s.strings_senders == 8; }));
  test::send_all(tenth, "STOP\n");
  ASSERT_TRUE(sink.wait_for(2, 5));
  EXPECT_EQ(sink.actions()[1].action, action_stop);
  ::close(tenth);
  // Starts at 1 because the first descriptor is closed already, and its number may have been given
  // out again since.
  for (std::size_t i = 1; i < fds.size(); ++i) ::close(fds[i]);
}

TEST_F(ServiceFixture, OversizedAndInvalidDatagramsFireNothing) {
  start_listening(osc_and_strings());
  // 9000 bytes: longer than the receive buffer, so it is dropped whole, never cut short.
  Bytes big = osc_message("/go", ",s", [](OscBytes& b) { b.text(std::string(8980, 'a')); });
  // The address and the type tag take 4 bytes each, and 8980 letters with their terminator pad to
  // 8984, so the packet has 8992 bytes.
  ASSERT_GT(big.size(), 6000u);
  test::send_udp(osc_port, big);
  Bytes deep = osc_message("/stop");
  // Nine bundles around one message, against eight below: eight levels are accepted, and the ninth
  // makes the whole packet invalid, so its STOP must not fire.
  for (int i = 0; i < 9; ++i) deep = test::osc_bundle({deep});
  test::send_udp(osc_port, deep);
  Bytes eight = osc_message("/panic");
  for (int i = 0; i < 8; ++i) eight = test::osc_bundle({eight});
  test::send_udp(osc_port, eight);
  // The valid packet goes last on the same port, so once it has fired the two before it have been
  // dealt with too.
  ASSERT_TRUE(sink.wait_for(1, 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto a = sink.actions();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].action, action_panic);
  const auto s = service->status();
  // The two nested packets count, including the one refused for its depth.
  EXPECT_EQ(s.osc_count, 2u) << "the 9000-byte datagram reaches no decoder";
  ASSERT_GE(s.recent.size(), 2u);
  // The first entry is the nine-level packet, which shows that the oversized one left no entry
  // before it.
  EXPECT_EQ(s.recent[0].text, "OSC from 127.0.0.1: not a valid OSC packet");
}

TEST_F(ServiceFixture, LearningOscOverTheNetwork) {
  start_listening(osc_and_strings());
  service->learn(input_kind_osc, 1);
  // A value of 0 is a release, so learning must stay armed through it. The wait gives the packet
  // time to be handled before that is checked.
  test::send_udp(osc_port, osc_message("/fader", ",i", [](OscBytes& b) { b.i32(0); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(service->status().learning);
  test::send_udp(osc_port, osc_message("/fader", ",i", [](OscBytes& b) { b.i32(1); }));
  // Learning ends by itself when something is captured. Waiting for that makes it certain that
  // take_learned has a binding to give.
  ASSERT_TRUE(wait_status([](const auto& s) { return !s.learning; }));
  InputBinding b;
  ASSERT_TRUE(service->take_learned(b));
  EXPECT_EQ(b.kind, input_kind_osc);
  EXPECT_EQ(b.address, "/fader");
  // Taking removes it, so a second call finds nothing.
  EXPECT_FALSE(service->take_learned(b));
}

TEST_F(ServiceFixture, LearningSacnOpensTheLearnUniverseForAWhile) {
  InputsConfig c;
  c.sacn_on = true;
  service->configure(c, {}, "");
  // Switched on without a trigger: no universe is listened to.
  ASSERT_TRUE(wait_status([](const auto& s) { return s.sacn_on; }, 5));
  EXPECT_TRUE(service->status().sacn_universes.empty());
  service->learn(input_kind_sacn, 7);
  // No binding names universe 7, so it can only have been opened for learning.
  ASSERT_TRUE(wait_status([](const auto& s) { return s.sacn_universes == std::vector<std::int32_t>{7}; }, 8));
  EXPECT_TRUE(service->status().sacn_listening);
  EXPECT_EQ(test::count_log(mark, "sACN: listening to universe 7."), 1);
  // Joining must work at the first try; a failure followed by a successful retry would pass the
  // checks above but leave its line here.
  for (const auto& line : test::input_log_texts(mark))
    EXPECT_EQ(line.find("could not join"), std::string::npos) << line;
  service->cancel_learn();
  // With learning cancelled nothing needs the universe any more, and the service has to leave it
  // without a new configure.
  ASSERT_TRUE(wait_status([](const auto& s) { return s.sacn_universes.empty(); }, 2));
  EXPECT_FALSE(service->status().sacn_listening);
}

TEST_F(ServiceFixture, AMissingInterfaceWarnsOnce) {
  InputsConfig c;
  c.sacn_on = true;
  InputBinding t;
  t.kind = input_kind_sacn;
  t.universe = 3;
  c.bindings = {t};
  // The third argument is the show's interface, here an address that the private network does not
  // have.
  service->configure(c, {}, "10.123.45.67");
  const std::string warning =
      "sACN: the show's network interface 10.123.45.67 is not on this computer; listening on any interface until it is.";
  ASSERT_TRUE(test::wait_for_log(mark, warning, 5));
  // Listening starts all the same, on any interface, and the empty interface name below stands for
  // that.
  ASSERT_TRUE(wait_status([](const auto& s) { return s.sacn_universes == std::vector<std::int32_t>{3}; }));
  auto s = service->status();
  EXPECT_TRUE(s.sacn_interface_missing);
  EXPECT_EQ(s.sacn_interface, "");
  // Longer than the 5 s between tries. Unlike a port held by another program, which is warned
  // about at every retry, this is said once, and the universe is not joined a second time.
  std::this_thread::sleep_for(std::chrono::milliseconds(6000));  // at least one retry
  EXPECT_EQ(test::count_log(mark, warning), 1);
  EXPECT_EQ(test::count_log(mark, "sACN: listening to universe 3."), 1);
}

TEST_F(ServiceFixture, EveryOpenSocketIsWatchedBeyondSixtyFour) {
  InputsConfig c = osc_and_strings();
  c.sacn_on = true;
  // 70 universes need 70 sockets, which takes the watch list past 64 entries, where a list of
  // fixed size would lose the rest.
  for (int u = 1; u <= 70; ++u) {
    InputBinding t;
    t.kind = input_kind_sacn;
    t.universe = u;
    c.bindings.push_back(t);
  }
  service->configure(c, {}, "");
  // Waits for the strings input too, because its sockets are the ones under test.
  ASSERT_TRUE(wait_status([](const auto& s) { return s.sacn_universes.size() == 70 && s.strings_listening; }));
  // The strings UDP socket and the TCP listener come after 71 sockets in the watch order.
  test::send_udp(strings_port, std::string("GO\n"));
  ASSERT_TRUE(sink.wait_for(1, 5));
  const int fd = test::connect_tcp(strings_port);
  test::send_all(fd, "STOP\n");
  // STOP arriving proves two more sockets are watched: the TCP listener that accepted the sender,
  // and the connection itself.
  ASSERT_TRUE(sink.wait_for(2, 5));
  ::close(fd);
}

TEST_F(ServiceFixture, AThrowingSinkLeavesTheLoopRunning) {
  // The first service goes before the second is built. A plain assignment would construct the new
  // one while the old one was still running.
  service.reset();
  // The service is the fixture's and runs on after an early return: its sink owns its count.
  const auto calls = std::make_shared<std::atomic<int>>(0);
  service = std::make_unique<InputService>([calls](const FiredAction&) {
    // The count rises before the comparison is made, so the first call throws and is still
    // counted; later calls go through.
    if ((*calls)++ == 0) throw std::runtime_error("command queue refused");
  });
  start_listening(osc_and_strings());
  test::send_udp(osc_port, osc_message("/go"));
  // The action did reach the sink. Only then is the log line, which quotes the exception's text,
  // worth waiting for.
  ASSERT_TRUE(test::wait_until([&] { return calls->load() == 1; }, 5));
  ASSERT_TRUE(test::wait_for_log(mark, "The inputs loop hit an error and carried on: command queue refused.", 5));
  test::send_udp(osc_port, osc_message("/go"));
  // A second action shows that the loop survived and still reads the same socket.
  EXPECT_TRUE(test::wait_until([&] { return calls->load() == 2; }, 5));
  service.reset();
}

// The engine object must outlive the service whose sink posts into it: once the service is
// destroyed no action reaches the sink, even while a console keeps sending.
TEST_F(ServiceFixture, NoActionArrivesAfterTheServiceIsGone) {
  service.reset();
  struct Engine {
    std::atomic<int> commands{0};
  };
  auto engine = std::make_unique<Engine>();
  // The sink gets a plain pointer, so nothing but the order of destruction keeps the engine alive
  // for it.
  Engine* target = engine.get();
  service = std::make_unique<InputService>([target](const FiredAction&) { target->commands++; });
  start_listening(osc_and_strings());
  std::atomic<bool> sending{true};
  std::thread console([&] {
    while (sending) {
      test::send_udp(osc_port, osc_message("/go"));
      // A packet roughly every 200 µs makes it very likely that some are in hand at the moment the
      // service is destroyed.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // However the test ends, the console stops and the service goes before the engine it posts into.
  const test::OnExit stop{[&] {
    sending = false;
    if (console.joinable()) console.join();
    service.reset();
  }};
  // Makes sure that traffic is really flowing; stopping an idle service would prove nothing.
  ASSERT_TRUE(test::wait_until([&] { return engine->commands.load() > 20; }, 5));
  service.reset();
  // Read only after reset has returned. Actions that arrive while the service is stopping are
  // allowed, later ones are not, and the console keeps sending all through the wait below.
  const int after = engine->commands.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(engine->commands.load(), after);
  engine.reset();  // a late call would now touch freed memory (AddressSanitizer would say so)
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sending = false;
  // After this join the exit guard finds nothing to join and an empty service pointer, so running
  // it again does no harm.
  console.join();
}

}  // namespace
}  // namespace vh
