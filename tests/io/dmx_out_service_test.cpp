// The sACN output service, one pass at a time on a clock of the test's own, with real sockets
// in this test program's network namespace: consoles sent by hand, receivers that read the
// packets by offset.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dmx_test_util.h"
#include "io/dmx_out_service_impl.h"
#include "net_test_util.h"

namespace vh {
namespace {

using test::Bytes;
using test::console_send;
using test::Heard;
using test::Listener;
using Levels = DmxOutService::Levels;

// Three distinct sender identities: the service is built with own, and the tests send as consoles
// with the other two. Any further CID a test makes must differ from 0x5A, or the service takes
// that packet for its own and ignores it.
const SacnCid own = test::cid_of(0x5A);
const SacnCid console_a = test::cid_of(0xA1);
const SacnCid console_b = test::cid_of(0xB2);

// -1 marks a slot that nobody drives, so whatever lies beneath it shows through. It differs from
// 0, which is a real level and would override the console.
Levels undriven() {
  Levels l;
  l.fill(-1);
  return l;
}

// Slots are given counting from 1 and stored from 0, so {5, 200} lands at index 4. A slot of 0 or
// above 512 would write outside the array. Values are not clamped here, which lets tests hand in
// 300 and see what the service makes of it.
Levels drive(std::initializer_list<std::pair<int, int>> slots) {
  Levels l = undriven();
  for (const auto& [slot, value] : slots) l[static_cast<std::size_t>(slot - 1)] = static_cast<std::int16_t>(value);
  return l;
}

// Gives neighbouring slots different values, so a shifted or dropped slot shows up in a
// comparison: numbered(10) is 1 to 10. Past 255 the values wrap around to 0.
Bytes numbered(std::size_t count, std::uint8_t first = 1) {
  Bytes b(count);
  for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

// Root vector 4 marks an sACN data packet. Stream Terminated packets are data packets too and stay
// in the result, in order of arrival.
std::vector<Heard> data_of(const std::vector<Heard>& all, int universe) {
  std::vector<Heard> out;
  for (const Heard& h : all)
    if (h.root == 4 && h.universe == universe) out.push_back(h);
  return out;
}

// Root vector 8 marks the extended packets, which is where universe discovery travels.
std::vector<Heard> discoveries(const std::vector<Heard>& all) {
  std::vector<Heard> out;
  for (const Heard& h : all)
    if (h.root == 8) out.push_back(h);
  return out;
}

// A service without its thread: each pass is run by the test at a time the test chooses.
struct Passes : ::testing::Test {
  // The service's whole notion of time. It moves when a test moves it, so timeouts of seconds take
  // no real time, while socket delivery still runs on the real clock.
  std::int64_t now_ns = 1'000'000'000;
  std::unique_ptr<DmxOutService::Impl> service;
  // The log position at the end of SetUp. lines() and said() count from here, so messages left by
  // earlier tests do not add to the counts.
  std::uint64_t mark = 0;

  void SetUp() override {
    std::string why;
    ASSERT_TRUE(test::private_network(why)) << why;
    // The clock captures the fixture and reads now_ns afresh at each call, so a change made by
    // advance() is seen by the next tick without telling the service.
    service = std::make_unique<DmxOutService::Impl>(own, [this] { return now_ns; });
    mark = latest_log_sequence();
  }
  // Destroys the service while the fixture its clock points into is still whole.
  void TearDown() override { service.reset(); }

  // Hands over the settings without applying them: they take effect in the next pass, so a test
  // must call pass() before it looks for their result.
  void switch_on(int priority = 150, const std::string& iface = "") {
    DmxOutService::Settings s;
    s.on = true;
    s.priority = priority;
    s.iface = iface;
    service->configure(s);
  }
  // Moves the clock without running a pass. The service therefore meets a long gap as a single
  // jump at its next tick, not as many quiet passes.
  void advance(double seconds) { now_ns += static_cast<std::int64_t>(seconds * 1e9); }
  // One pass a period later.
  void pass(bool final = false) {
    // Time moves before the tick, so a pass after advance(2.6) runs at 2.6 s plus one period.
    advance(DmxOutService::period_ns / 1e9);
    service->tick(final);
  }
  // Waits until the console packets sent to the universe have reached the service's socket.
  void heard_by_service(std::int32_t universe) {
    const auto found = service->outputs.find(universe);
    ASSERT_NE(found, service->outputs.end());
    ASSERT_TRUE(found->second.socket);
    pollfd p{found->second.socket->get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1) << "the console's packet never arrived";
  }
  DmxOutService::UniverseRow row(std::int32_t universe) {
    for (const auto& r : service->status().universes)
      if (r.universe == universe) return r;
    // ADD_FAILURE records the failure and carries on, because the fatal ASSERT macros need a
    // function returning void. The caller then compares against an empty row.
    ADD_FAILURE() << "no row for universe " << universe;
    return {};
  }
  std::vector<std::string> lines() { return test::dmx_texts(mark); }
  int said(const std::string& text) { return test::dmx_count(mark, text); }
};

TEST_F(Passes, AModeZeroUniverseWaitsForTheConsoleThenMergesOverItAndStopsWithIt) {
  Listener receiver({1});
  // The test's console sends to the same universe this receiver listens on. Without the filter its
  // packets would be counted among the service's.
  receiver.only_from(own);
  ASSERT_TRUE(receiver.ok());
  switch_on();
  service->set_levels("Test", 1, 0, drive({{5, 200}}));
  pass();
  pass();
  EXPECT_EQ(said("universe 1: waiting for the console before sending (D-106)."), 1);
  EXPECT_TRUE(receiver.drain().empty()) << "never the only source";
  EXPECT_EQ(row(1).state, "Waiting for the console");
  EXPECT_EQ(row(1).producers, std::vector<std::string>{"Test"});

  console_send(1, 100, console_a, "Console A", numbered(10));
  // The packet has to be at the socket before the tick, or the pass would find no console and stay
  // silent.
  heard_by_service(1);
  pass();
  EXPECT_EQ(said("universe 1: console heard (Console A, priority 100); merging over it."), 1);
  auto heard = receiver.take(1);
  ASSERT_EQ(heard.size(), 1u);
  Bytes expected = numbered(10);
  // Slot 5 held 5 from the console and now holds our 200; the other nine slots keep the console's
  // values.
  expected[4] = 200;
  EXPECT_EQ(heard[0].slots, expected) << "the console's slots with ours over them";
  EXPECT_EQ(heard[0].priority, 150);
  EXPECT_EQ(heard[0].name, "Vanehost");
  EXPECT_EQ(heard[0].cid, own);
  // The two waiting passes sent nothing and used up no numbers, so the first real packet is number
  // 0.
  EXPECT_EQ(heard[0].sequence, 0);
  EXPECT_EQ(heard[0].options, 0);
  EXPECT_EQ(row(1).state, "Sending, merged over the console");
  EXPECT_EQ(row(1).console_name, "Console A");
  EXPECT_EQ(row(1).console_priority, 100);

  // A driven slot beyond the console's raises the slot count.
  service->set_levels("Test", 1, 0, drive({{5, 200}, {20, 7}}));
  pass();
  heard = receiver.take(1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].count, 20);
  EXPECT_EQ(heard[0].slots[19], 7);
  EXPECT_EQ(heard[0].slots[15], 0);
  EXPECT_EQ(heard[0].sequence, 1);

  // Silent for 2.5 s: a warning, then three Stream Terminated packets, one a pass.
  advance(2.6);
  pass();
  EXPECT_EQ(said("universe 1: console lost for 2.5 s; output stopped so the fixtures fall back (never the only "
                 "source, D-106)."),
            1);
  pass();
  pass();
  EXPECT_EQ(said("universe 1: stopped (Stream Terminated sent)."), 1);
  // Two passes beyond the third terminated packet show that the ending stops by itself: the
  // receiver must hold exactly three packets, numbered 2, 3 and 4.
  pass();
  pass();
  heard = receiver.drain();
  ASSERT_EQ(heard.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(heard[static_cast<std::size_t>(i)].terminated());
    EXPECT_EQ(heard[static_cast<std::size_t>(i)].sequence, 2 + i);
    EXPECT_EQ(heard[static_cast<std::size_t>(i)].count, 20) << "built from the last levels";
  }
  EXPECT_EQ(row(1).state, "Waiting for the console");
  EXPECT_FALSE(row(1).console_heard);
  EXPECT_EQ(said("universe 1: waiting for the console before sending (D-106)."), 1) << "said once";
  // Looks for any line containing "lost", whatever its wording, so a second loss message in
  // another form would be caught as well.
  const auto all = lines();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& l) { return l.find("lost") != std::string::npos; }),
            1);
}

TEST_F(Passes, AModeTwoUniverseSendsAloneOverItsIdleValuesWithoutAConsole) {
  Listener receiver({3});
  receiver.only_from(own);
  switch_on();
  // The idle values cover slots 1 and 3 and the cue drives slot 2, so the packet starts 50, 100,
  // 60, 0. Sending alone fills all 512 slots, since there is no console to set the count.
  const Levels idle = drive({{1, 50}, {3, 60}});
  service->set_levels("Tavik cues", 3, 2, drive({{2, 100}}), &idle);
  pass();
  EXPECT_EQ(said("universe 3: no console heard; sending alone (D-300)."), 1);
  auto heard = receiver.take(1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].count, 512);
  EXPECT_EQ(heard[0].slots[0], 50);
  EXPECT_EQ(heard[0].slots[1], 100);
  EXPECT_EQ(heard[0].slots[2], 60);
  EXPECT_EQ(heard[0].slots[3], 0);
  EXPECT_EQ(row(3).state, "Sending alone (no console heard)");
  EXPECT_EQ(row(3).mode, 2);

  console_send(3, 100, console_a, "Desk", Bytes{9, 9, 9, 9});
  heard_by_service(3);
  pass();
  EXPECT_EQ(said("universe 3: console heard (Desk, priority 100); merging over it."), 1);
  heard = receiver.take(1);
  ASSERT_EQ(heard.size(), 1u);
  // Slots 1 and 3 hold the console's 9 and not the idle 50 and 60, and the count falls from 512 to
  // the console's 4.
  EXPECT_EQ(heard[0].slots, (Bytes{9, 100, 9, 9})) << "the idle values play no part under a console";
  EXPECT_EQ(row(3).state, "Sending, merged over the console");

  // The same silence that ends a mode 0 universe only changes the base here: the next packet is an
  // ordinary one with the idle values and 512 slots again.
  advance(2.6);
  pass();
  EXPECT_EQ(said("universe 3: console lost for 2.5 s; sending alone, the fixtures' idle values under the cues "
                 "(D-300)."),
            1);
  heard = receiver.drain();
  ASSERT_EQ(heard.size(), 1u) << "it goes on";
  EXPECT_FALSE(heard[0].terminated());
  EXPECT_EQ(heard[0].count, 512);
  EXPECT_EQ(heard[0].slots[0], 50);
}

// A packet the system refuses to send (no route to the destination) uses up no sequence
// number: once packets leave again the receiver hears the numbers from where they stood.
TEST_F(Passes, APacketThatCouldNotBeSentKeepsItsSequenceNumber) {
  Listener receiver({5});
  receiver.only_from(own);
  DmxOutService::Settings s;
  s.on = true;
  s.destination = "10.254.0.1";  // this namespace has no route there
  service->configure(s);
  service->set_levels("Test", 5, 1, drive({{1, 7}}));
  pass();
  pass();
  EXPECT_EQ(service->status().packets, 0u) << "sendto was refused";
  // An empty destination returns to the default sending, which the receiver can hear. The two
  // refused passes must leave no trace in the numbering, so the packets now heard are 0 and 1, not
  // 2 and 3.
  s.destination.clear();
  service->configure(s);
  pass();
  pass();
  const auto heard = receiver.take(2);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].sequence, 0);
  EXPECT_EQ(heard[1].sequence, 1);
}

// A mode-1 universe hears no console, unless its producer asks: then the status says a console
// is heard while the levels still go over zeros; a new set of levels keeps the ask, a release ends it.
TEST_F(Passes, AModeOneUniverseHearsTheConsoleOnlyWhenAsked) {
  Listener receiver({7});
  receiver.only_from(own);
  switch_on();
  // Universe 8 is the control case: same mode, no ask, and so no socket after the pass.
  service->set_levels("Pixels", 8, 1, drive({{1, 5}}));
  service->set_levels("Lucimesh console", 7, 1, drive({{2, 100}}));
  service->hear_console("Lucimesh console", 7);
  service->hear_console("Nobody", 7);  // not a producer there: nothing
  pass();
  ASSERT_TRUE(service->outputs.at(7).socket) << "asked: a listener";
  EXPECT_FALSE(service->outputs.at(8).socket) << "mode 1 without asking: none";
  // Fresh levels arrive between the ask and the console's packet. If replacing them dropped the
  // ask, the console would go unheard below.
  service->set_levels("Lucimesh console", 7, 1, drive({{2, 110}}));
  console_send(7, 100, console_a, "Desk", Bytes{9, 9, 9});
  heard_by_service(7);
  pass();
  EXPECT_TRUE(row(7).console_heard);
  EXPECT_EQ(said("universe 7: console heard (Desk, priority 100); merging over it."), 0) << "mode 1 merges nothing";
  const auto heard = receiver.drain();
  ASSERT_FALSE(heard.empty());
  // Slot 1 is 0 although the console sends 9 there, which shows that hearing the console does not
  // make it the base in mode 1.
  EXPECT_EQ(heard.back().slots[0], 0);
  EXPECT_EQ(heard.back().slots[1], 110);
  service->release("Lucimesh console", 7);
  // The producer comes back under the same name with no pass in between. Its ask must still be
  // gone, so a producer that returns has to call hear_console again.
  service->set_levels("Lucimesh console", 7, 1, drive({{2, 110}}));
  pass();
  {
    std::lock_guard lock(service->mutex);
    EXPECT_FALSE(service->producers.at(7).at("Lucimesh console")->hear_console) << "the release ended the ask";
  }
}

// Our level sits on slot 3, beyond the two slots each console sends, so the first two values of a
// packet show which console is the base and the third shows that ours is merged.
TEST_F(Passes, TheHighestPriorityConsoleIsTheBaseAndTheFirstHeardOnATie) {
  Listener receiver({4});
  receiver.only_from(own);
  switch_on();
  service->set_levels("Tindrel", 4, 0, drive({{3, 1}}));
  pass();
  console_send(4, 100, console_a, "A", Bytes{10, 10});
  console_send(4, 120, console_b, "B", Bytes{20, 20});
  heard_by_service(4);
  pass();
  auto heard = receiver.take(1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].slots, (Bytes{20, 20, 1}));
  EXPECT_EQ(row(4).console_name, "B");

  // Equal priorities: the one heard first stays the base until it goes silent.
  const SacnCid c = test::cid_of(0xC3);
  advance(0.5);
  // C is sent ahead of B in this round, but B was already known from the round before. What counts
  // is when a source was first heard, not whose packet came last.
  console_send(4, 120, c, "C", Bytes{30, 30});
  console_send(4, 120, console_b, "B", Bytes{20, 20});
  heard_by_service(4);
  pass();
  heard = receiver.take(1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].slots, (Bytes{20, 20, 1}));
  // Only C is refreshed now. B has been silent for about 2 s, still short of the 2.5 s limit, so
  // it remains the base for this pass.
  advance(2.0);
  console_send(4, 120, c, "C", Bytes{30, 30});
  heard_by_service(4);
  pass();
  receiver.drain();
  advance(0.6);  // B last heard 2.6 s ago, C 0.6 s ago
  pass();
  heard = receiver.take(1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].slots, (Bytes{30, 30, 1}));
  EXPECT_EQ(row(4).console_name, "C");
}

TEST_F(Passes, AConsoleAtOurPriorityIsWarnedOnceWhileItHolds) {
  switch_on(150);
  service->set_levels("Test", 6, 0, drive({{1, 1}}));
  const std::string warning =
      "universe 6: the console sends at priority 150, not below ours (150); receivers may follow it instead.";
  for (int i = 0; i < 3; ++i) {
    console_send(6, 150, console_a, "Desk", Bytes{1});
    // Before the first pass the universe has no output and no socket, so waiting on it would fail.
    // The console is heard in the second and third rounds, and those two passes must give one
    // warning between them.
    if (i > 0) heard_by_service(6);
    pass();
  }
  EXPECT_EQ(said(warning), 1);
  EXPECT_TRUE(row(6).console_not_below);
  // Dropping to 100 clears the condition and arms the warning again. Without that step the later
  // return to 150 would count as the same occurrence and stay silent.
  console_send(6, 100, console_a, "Desk", Bytes{1});
  heard_by_service(6);
  pass();
  EXPECT_FALSE(row(6).console_not_below) << "lowering the console clears it";
  console_send(6, 150, console_a, "Desk", Bytes{1});
  heard_by_service(6);
  pass();
  EXPECT_EQ(said(warning), 2) << "and raising it again warns again";
}

TEST_F(Passes, ProducersMergeInNameOrderOverZerosAndIdleValues) {
  Listener receiver({7, 9});
  receiver.only_from(own);
  switch_on();
  // Slot 1 is driven by A with 10 and B with 20, and B's comes later in name order, so 20 goes
  // out. Slot 2 is clamped from 300 to 255, slot 3 takes the idle 77, and slot 4 keeps A's 40 over
  // the idle 99.
  service->set_levels("A", 7, 1, drive({{1, 10}, {4, 40}}));
  service->set_levels("B", 7, 1, drive({{1, 20}, {2, 300}}));
  const Levels idle = drive({{3, 77}, {4, 99}});
  service->set_levels("Z cues", 7, 2, undriven(), &idle);
  pass();
  auto heard = data_of(receiver.take(1), 7);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].count, 512);
  EXPECT_EQ(Bytes(heard[0].slots.begin(), heard[0].slots.begin() + 5), (Bytes{20, 255, 77, 40, 0}))
      << "later name wins, 300 is 255, idle values under the cues";
  // With modes 1 and 2 on one universe the lower one applies, just as 0 applies over 1 on universe
  // 9 below.
  EXPECT_EQ(row(7).mode, 1);
  EXPECT_EQ(row(7).state, "Sending");
  EXPECT_EQ(row(7).producers, (std::vector<std::string>{"A", "B", "Z cues"}));

  // Modes 0 and 1 on one universe: merged over the console (so nothing without one), one warning.
  service->set_levels("Lucimesh", 9, 1, drive({{1, 1}}));
  service->set_levels("Test", 9, 0, drive({{2, 2}}));
  pass();
  pass();
  EXPECT_EQ(said("universe 9: producers disagree on the mode; merging over the console (the safer)."), 1);
  EXPECT_EQ(row(9).mode, 0);
  EXPECT_EQ(row(9).state, "Waiting for the console");
  EXPECT_TRUE(data_of(receiver.drain(), 9).empty());
}

// The accepted range is 1 to 200: 0 is raised to 1 and 250 is lowered to 200. The log gives the
// value in use, not the one asked for.
TEST_F(Passes, PriorityIsKeptInRangeAndEveryChangeIsSaid) {
  DmxOutService::Settings s;
  s.on = true;
  s.priority = 0;
  service->configure(s);
  pass();
  EXPECT_EQ(service->status().priority, 1);
  s.priority = 250;
  service->configure(s);
  EXPECT_EQ(service->status().priority, 1) << "the caller's thread applies nothing: the next pass does";
  pass();
  EXPECT_EQ(service->status().priority, 200);
  // The same settings again, still asking for 250. The result is the same 200, so no further line
  // may appear in the exact list checked at the end.
  service->configure(s);
  pass();
  s.on = false;
  service->configure(s);
  pass();
  EXPECT_EQ(lines(), (std::vector<std::string>{"sACN output on, priority 1.", "sACN output on, priority 200.",
                                               "sACN output off."}));
}

TEST_F(Passes, SwitchingOffEndsEveryUniverseAndAnnouncesAnEmptyListOnce) {
  Listener receiver({11, 12}, true);
  receiver.only_from(own);
  switch_on();
  service->set_levels("Lucimesh", 11, 1, drive({{1, 11}}));
  service->set_levels("Lucimesh", 12, 1, drive({{1, 12}}));
  pass();
  // Three packets from one pass: a data packet for each of the two universes and one discovery
  // packet naming both.
  auto heard = receiver.take(3);
  ASSERT_EQ(discoveries(heard).size(), 1u);
  EXPECT_EQ(discoveries(heard)[0].universes, (std::vector<int>{11, 12}));

  // Default settings have the output off. The producers are not released, which is why universe 11
  // still has a status row afterwards although its output is gone.
  DmxOutService::Settings off;
  service->configure(off);
  // Three passes carry the terminated packets. The remaining ones show that nothing follows,
  // neither data nor a second empty announcement.
  for (int i = 0; i < 6; ++i) pass();
  EXPECT_EQ(said("sACN output off."), 1);
  heard = receiver.drain();
  for (const int u : {11, 12}) {
    const auto data = data_of(heard, u);
    ASSERT_EQ(data.size(), 3u) << u;
    for (const Heard& h : data) EXPECT_TRUE(h.terminated());
    EXPECT_EQ(said("universe " + std::to_string(u) + ": stopped (Stream Terminated sent)."), 1);
  }
  const auto announced = discoveries(heard);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_TRUE(announced[0].universes.empty());
  EXPECT_EQ(row(11).state, "Output off");
  EXPECT_FALSE(row(11).sending);
  EXPECT_TRUE(service->outputs.empty());
  // Thirty seconds is three discovery periods, so a repeated announcement would have had time to
  // come.
  advance(30);
  pass();
  EXPECT_TRUE(receiver.drain().empty()) << "an empty list is announced once";
}

TEST_F(Passes, OurOwnPacketsAndPreviewAreNeverAConsoleAndATerminatedConsoleGoesAtOnce) {
  switch_on();
  service->set_levels("Test", 13, 0, drive({{1, 1}}));
  pass();
  // One packet carries the service's own CID and the other the preview option. Both are valid sACN
  // for this universe, so they must be rejected for those marks alone.
  console_send(13, 100, own, "Vanehost", Bytes{1});
  console_send(13, 100, console_a, "Desk", Bytes{1}, sacn_option_preview);
  heard_by_service(13);
  pass();
  EXPECT_FALSE(row(13).console_heard);
  console_send(13, 100, console_a, "Desk", Bytes{1});
  heard_by_service(13);
  pass();
  EXPECT_TRUE(row(13).console_heard);
  // The terminated option removes the source in the pass that reads it, although it was heard a
  // moment ago and the silence limit is far from reached.
  console_send(13, 100, console_a, "Desk", Bytes{1}, sacn_option_terminated);
  heard_by_service(13);
  pass();
  EXPECT_FALSE(row(13).console_heard) << "no 2.5 s wait for a console that said it stopped";
}

TEST_F(Passes, AFloodOfMadeUpSourcesIsHeldToSixtyFour) {
  switch_on();
  service->set_levels("Test", 14, 0, drive({{1, 1}}));
  pass();
  // The identities run from 1 to 90. The last, 90, equals 0x5A, the service's own, so 89 foreign
  // sources remain, still well over the limit of 64.
  for (int i = 0; i < 90; ++i) console_send(14, 100, test::cid_of(static_cast<std::uint8_t>(i + 1)), "x", Bytes{1});
  heard_by_service(14);
  // The wait above ends at the first packet. This real pause gives the rest time to arrive, so
  // that one pass meets the whole flood.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pass();
  EXPECT_EQ(service->outputs.at(14).sources.size(), DmxOutService::Impl::max_sources);
  EXPECT_TRUE(row(14).console_heard);
  // Three seconds is past the 2.5 s limit, so the pass drops the silent sources. The new console
  // could not be taken in while the table was full.
  advance(3);
  pass();
  console_send(14, 100, console_a, "Desk", Bytes{1});
  heard_by_service(14);
  pass();
  EXPECT_EQ(row(14).console_name, "Desk") << "room again once the flood has gone quiet";
}

// A source name is network text: a newline or a terminal escape in it must not forge a log line
// or colour the log. The status row keeps the name as sent.
TEST_F(Passes, AConsolesNameReachesTheLogWithItsControlBytesShown) {
  switch_on();
  service->set_levels("Test", 15, 0, drive({{1, 1}}));
  pass();
  const std::string name = "Desk\n[Cue] GO\x1b[31m\x07";
  console_send(15, 100, console_a, name, Bytes{1});
  heard_by_service(15);
  pass();
  EXPECT_EQ(said("universe 15: console heard (Desk\\x0A[Cue] GO\\x1B[31m\\x07, priority 100); merging over it."), 1);
  // The count above checks one message. This loop checks that no other line logged by the test
  // carries the raw bytes.
  for (const std::string& line : lines()) EXPECT_EQ(line.find_first_of("\n\x1b\x07"), std::string::npos) << line;
  EXPECT_EQ(row(15).console_name, name);
}

TEST_F(Passes, DiscoveryComesEveryTenSecondsAndAtOnceOnAChange) {
  Listener receiver({}, true);
  receiver.only_from(own);
  switch_on();
  service->set_levels("Lucimesh", 20, 1, drive({{1, 1}}));
  pass();
  auto found = discoveries(receiver.take(1));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].universes, std::vector<int>{20});
  EXPECT_EQ(found[0].page, 0);
  EXPECT_EQ(found[0].last_page, 0);
  EXPECT_EQ(found[0].cid, own);
  for (int i = 0; i < 300; ++i) pass();  // 6.8 s
  EXPECT_TRUE(discoveries(receiver.drain()).empty());
  // With the 6.8 s already passed this makes 10.1 s since the first announcement, just over the
  // period.
  advance(3.3);
  pass();
  EXPECT_EQ(discoveries(receiver.take(1)).size(), 1u) << "10 s after the last";
  service->set_levels("Lucimesh", 21, 1, drive({{1, 1}}));
  pass();
  found = discoveries(receiver.take(1));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].universes, (std::vector<int>{20, 21}));
  // The three are the first announcement, the one due after ten seconds, and the one caused by
  // universe 21.
  EXPECT_EQ(service->status().discovery_packets, 3u);
}

TEST_F(Passes, APortThatCannotBeOpenedIsTriedAgainEveryFiveSeconds) {
  // Holding the port from the test makes the service's own attempt to open it fail. The descriptor
  // has to be closed later for the retry to succeed.
  const int held = test::hold_udp_port(5568);
  ASSERT_GE(held, 0);
  switch_on();
  service->set_levels("Test", 30, 0, drive({{1, 1}}));
  service->set_levels("Tavik cues", 31, 2, drive({{1, 1}}));
  pass();
  const std::string error = "UDP port 5568 could not be opened to hear the console.";
  EXPECT_EQ(service->status().error, error);
  EXPECT_EQ(said("universe 30: " + error + " Trying again every 5 s; nothing is sent on it meanwhile."), 1);
  EXPECT_EQ(row(30).state, "Waiting for the console");
  EXPECT_EQ(row(31).state, "Sending alone (no console heard)") << "mode 2 sends alone meanwhile";
  // This pass makes a second attempt while the port is still held. It fails without a new line,
  // and the next five seconds count from here.
  advance(5);
  pass();
  EXPECT_EQ(said("universe 30: " + error + " Trying again every 5 s; nothing is sent on it meanwhile."), 1)
      << "said once until it opens";
  ::close(held);
  // The port is free now, but only 3 s have gone by since the last attempt. The further 2.1 s
  // bring it to 5.1 s and the socket opens.
  advance(3);
  pass();
  EXPECT_FALSE(service->outputs.at(30).socket) << "not before five seconds";
  advance(2.1);
  pass();
  EXPECT_TRUE(service->outputs.at(30).socket);
  EXPECT_EQ(service->status().error, "");
  console_send(30, 100, console_a, "Desk", Bytes{1});
  heard_by_service(30);
  pass();
  EXPECT_EQ(row(30).state, "Sending, merged over the console");
}

TEST_F(Passes, SequencesGoOnWhileTerminatingAndRestartWhenAUniverseComesBack) {
  Listener receiver({40});
  receiver.only_from(own);
  switch_on();
  service->set_levels("Lucimesh", 40, 1, drive({{1, 1}}));
  pass();
  pass();
  service->release("Lucimesh", 40);
  pass();
  // One terminated packet, number 2, has gone out. Coming back now cancels the ending and the same
  // run goes on with number 3.
  service->set_levels("Lucimesh", 40, 1, drive({{1, 2}}));  // back while terminating
  pass();
  service->release_all("Lucimesh");
  // Three passes send the terminated packets 4, 5 and 6 and the fourth sends nothing. The universe
  // has then ended completely, so its return starts from 0.
  for (int i = 0; i < 4; ++i) pass();
  service->set_levels("Lucimesh", 40, 1, drive({{1, 3}}));
  pass();
  const auto heard = receiver.drain();
  std::vector<std::pair<int, bool>> seen;
  for (const Heard& h : heard) seen.emplace_back(h.sequence, h.terminated());
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{
                      {0, false}, {1, false}, {2, true}, {3, false}, {4, true}, {5, true}, {6, true}, {0, false}}));
}

TEST_F(Passes, LevelsSentAreReadableAndBadUniversesAreIgnored) {
  switch_on();
  // Universes run from 1 to 63999, so both calls fall just outside. They must leave nothing
  // behind, as must releasing an unknown producer: the status lists two universes later on.
  service->set_levels("Test", 0, 1, drive({{1, 1}}));
  service->set_levels("Test", 64000, 1, drive({{1, 1}}));
  service->release("Nobody", 5);
  service->set_levels("Lucimesh", 50, 1, drive({{1, 9}, {512, 300}}));
  service->set_levels("Test", 51, 0, drive({{2, 9}}));
  pass();
  console_send(51, 100, console_a, "Desk", Bytes{4, 4, 4});
  heard_by_service(51);
  pass();
  ASSERT_EQ(service->status().universes.size(), 2u);
  // Starts as all zeros, so the -1 checked below must have been written by the call and cannot be
  // left over.
  Levels out{};
  ASSERT_TRUE(service->console_levels(50, out));
  EXPECT_EQ(out[0], 9);
  // In mode 1 an undriven slot is really sent as 0, so it reads 0 here. On universe 51 the slots
  // past the third are not in the packet and read -1.
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[511], 255);
  ASSERT_TRUE(service->console_levels(51, out));
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(out[2], 4);
  EXPECT_EQ(out[3], -1) << "beyond the slots sent";
  EXPECT_FALSE(service->console_levels(52, out));
  service->release_all("Test");
  // One pass after the release the levels are already gone, without waiting for the ending to run
  // its course.
  pass();
  EXPECT_FALSE(service->console_levels(51, out));
}

TEST_F(Passes, TheFinalPassesEndEveryUniverseThatWasSending) {
  Listener receiver({60}, true);
  receiver.only_from(own);
  switch_on();
  service->set_levels("Lucimesh", 60, 1, drive({{1, 1}}));
  pass();
  // Takes the first data packet and the first announcement out of the way, so that what is drained
  // later comes from the final passes.
  receiver.take(2);
  // The clock stands still between these ticks. The three terminated packets and the empty
  // announcement must come from the passes alone, or a shutdown that runs them back to back would
  // cut the ending short.
  for (int i = 0; i < 3; ++i) service->tick(true);
  const auto heard = receiver.drain();
  const auto data = data_of(heard, 60);
  ASSERT_EQ(data.size(), 3u);
  for (const Heard& h : data) EXPECT_TRUE(h.terminated());
  ASSERT_EQ(discoveries(heard).size(), 1u);
  EXPECT_TRUE(discoveries(heard)[0].universes.empty());
}

// The interface: a missing one is warned about once and picked up when it appears.
TEST_F(Passes, TheShowsInterfaceIsUsedOnceItAppears) {
  std::string why;
  ASSERT_TRUE(test::veth_network(why)) << why;
  const std::string later = "10.231.0.99";
  switch_on(150, later);
  service->set_levels("Lucimesh", 70, 1, drive({{1, 1}}));
  pass();
  // Far enough for the service to look for the interface again. It is still missing, and the
  // warning must not be repeated.
  advance(5);
  pass();
  EXPECT_EQ(said("The show's network interface " + later +
                 " is not on this computer; the system's choice is used until it appears."),
            1);
  EXPECT_TRUE(service->status().iface_missing);
  // While the address is missing the status gives an empty interface, not the one asked for.
  EXPECT_EQ(service->status().iface, "");
  ASSERT_EQ(test::run_tool(test::ip_command(), {"addr", "add", later + "/24", "dev", "v1"}), 0);
  // Built after the address was added, since it listens on that very address.
  Listener receiver({70}, false, later);
  receiver.only_from(own);
  advance(5);
  pass();
  EXPECT_EQ(said("Network interface: " + later + "."), 1);
  EXPECT_FALSE(service->status().iface_missing);
  EXPECT_EQ(service->status().iface, later);
  pass();
  EXPECT_FALSE(data_of(receiver.take(1), 70).empty()) << "sent through the chosen interface";
  // Takes the address away again, because the test depends on its being absent at the start.
  test::run_tool(test::ip_command(), {"addr", "del", later + "/24", "dev", "v1"});
}

}  // namespace
}  // namespace vh
