// PosiStageNet input: byte tables written from the published v2 layout, our own sender read
// back, the service's sources and trackers driven without its thread, and one live run with a
// Python sender across the test program's private network.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "dmx_test_util.h"
#include "io/input_service.h"
#include "io/input_service_impl.h"
#include "io/psn_input.h"
#include "net_test_util.h"
#include "tracking/psn_sender.h"
#include "tracking/service/tracker_directory.h"

namespace vh {
namespace psn_test {

using Bytes = std::vector<std::uint8_t>;

// A chunk: id, the length in 15 bits, the top bit set when the data are chunks.
Bytes chunk(std::uint16_t id, const Bytes& data, bool subchunks = true, int length = -1) {
  const std::uint16_t n = static_cast<std::uint16_t>(length < 0 ? data.size() : length);
  Bytes out = {std::uint8_t(id & 0xff), std::uint8_t(id >> 8), std::uint8_t(n & 0xff),
               std::uint8_t(((n >> 8) & 0x7f) | (subchunks ? 0x80 : 0))};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}
Bytes text(const std::string& t) { return Bytes(t.begin(), t.end()); }
Bytes floats(float x, float y, float z) {
  Bytes out(12);
  std::memcpy(out.data(), &x, 4);
  std::memcpy(out.data() + 4, &y, 4);
  std::memcpy(out.data() + 8, &z, 4);
  return out;
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The packet header chunk: timestamp, version 2.0, frame id, packet count.
Bytes header() { return chunk(0, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 2, 0, 9, 1}, false); }
Bytes position_tracker(std::uint16_t id, float x, float y, float z) {
  return chunk(id, chunk(0, floats(x, y, z), false) + chunk(1, floats(0, 0, 0), false));
}
Bytes data_packet(const Bytes& trackers, std::uint16_t root = 0x6755) {
  return chunk(root, header() + chunk(1, trackers));
}
Bytes named_tracker(std::uint16_t id, const std::string& name, std::uint16_t sub = 0) {
  return chunk(id, chunk(sub, text(name), false));
}
Bytes info_packet(const std::string& system, const Bytes& trackers) {
  return chunk(0x6756, header() + chunk(1, text(system), false) + chunk(2, trackers));
}

TEST(PsnPacket, ByteTablesOfTheLayoutAndItsTolerances) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
    bool info;
    std::string system;
    std::vector<std::int32_t> ids;
    std::vector<std::string> names;
  };
  const Bytes two = position_tracker(1, 1, 2, 3) + position_tracker(2, -4, 5.5f, 0);
  const std::vector<Case> cases = {
      {"data packet", data_packet(two), true, false, "", {1, 2}, {"", ""}},
      {"data id 0x6757", data_packet(two, 0x6757), true, false, "", {1, 2}, {"", ""}},
      {"another id", data_packet(two, 0x6758), false, false, "", {}, {}},
      {"three bytes", Bytes{0x55, 0x67, 0}, false, false, "", {}, {}},
      {"info packet", info_packet("Console A", named_tracker(1, "Lead") + named_tracker(65535, "Far", 3)), true,
       true, "Console A", {1, 65535}, {"Lead", "Far"}},
      {"name after the 12-byte header",
       chunk(0x6756, chunk(0, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 2, 0, 9, 1} + text("Desk 2") + Bytes{0, 'x'}, false)),
       true, true, "Desk 2", {}, {}},
      {"info id-1 chunk holding a tracker list",
       chunk(0x6756, header() + chunk(1, named_tracker(7, "Seven"))), true, true, "", {7}, {"Seven"}},
      {"info id-1 chunk too short for a list", chunk(0x6756, header() + chunk(1, text("ABC"), false)), true, true,
       "ABC", {}, {}},
      {"root length 0: the rest", chunk(0x6755, header() + chunk(1, two), true, 0), true, false, "", {1, 2}, {"", ""}},
      {"root length past the datagram", chunk(0x6755, header() + chunk(1, two), true, 30000), true, false, "", {1, 2},
       {"", ""}},
      {"second tracker runs past the list",
       data_packet(position_tracker(1, 1, 2, 3) + chunk(2, chunk(0, floats(1, 1, 1), false), true, 200)), true,
       false, "", {1}, {""}},
      {"list runs past the packet: the level ends",
       chunk(0x6755, header() + chunk(1, two, true, 4000), true, 0), true, false, "", {}, {}},
      {"data packet ignores id 0 and 2", chunk(0x6755, header() + chunk(2, two) + chunk(1, two)), true, false, "",
       {1, 2}, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PsnPacket p;
    ASSERT_EQ(parse_psn_packet(c.bytes.data(), c.bytes.size(), p), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(p.is_info, c.info);
    EXPECT_EQ(p.system_name, c.system);
    std::vector<std::int32_t> ids;
    std::vector<std::string> names;
    for (const PsnTrackerChunk& t : p.trackers) {
      ids.push_back(t.id);
      names.push_back(t.name);
      EXPECT_EQ(t.has_position, !c.info);
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(names, c.names);
  }
  PsnPacket p;
  const Bytes d = data_packet(two);
  ASSERT_TRUE(parse_psn_packet(d.data(), d.size(), p));
  EXPECT_EQ(p.trackers[1].position[0], -4.0f);
  EXPECT_EQ(p.trackers[1].position[1], 5.5f);
  // A position chunk shorter than 12 bytes is no position.
  const Bytes short_position = data_packet(chunk(3, chunk(0, Bytes(8, 0), false)));
  ASSERT_TRUE(parse_psn_packet(short_position.data(), short_position.size(), p));
  ASSERT_EQ(p.trackers.size(), 1u);
  EXPECT_FALSE(p.trackers[0].has_position);
}

TEST(PsnPacket, AtMost1024TrackersAreReadFromOnePacket) {
  Bytes list;
  for (int i = 0; i < 1025; ++i) list = list + chunk(std::uint16_t(i), chunk(0, floats(float(i), 0, 0), false));
  const Bytes packet = data_packet(list);
  PsnPacket p;
  ASSERT_TRUE(parse_psn_packet(packet.data(), packet.size(), p));
  ASSERT_EQ(p.trackers.size(), psn_trackers_per_packet);
  EXPECT_EQ(p.trackers.back().id, 1023);
}

TEST(PsnPacket, OurOwnSenderReadsBackToTheSameTrackersAndNames) {
  std::vector<tindrel::PsnTracker> sent;
  for (int i = 0; i < 150; ++i) {
    tindrel::PsnTracker t;
    t.id = static_cast<std::uint16_t>(i * 3 + 1);
    t.name = "Performer " + std::to_string(i) + " \u00e9";
    t.position_mm = {float(i * 100), -250.0f, 1500.0f};
    t.send_orientation = i % 2 == 0;
    sent.push_back(t);
  }
  const auto data = tindrel::psn_data_packets(sent, 7, 123456);
  const auto info = tindrel::psn_info_packets(sent, 7, 123456, "Tindrel");
  ASSERT_GT(data.size(), 1u) << "the frame is split over several packets";
  ASSERT_GT(info.size(), 1u);
  std::vector<PsnTrackerChunk> read;
  for (const std::string& packet : data) {
    PsnPacket p;
    ASSERT_TRUE(parse_psn_packet(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size(), p));
    EXPECT_FALSE(p.is_info);
    read.insert(read.end(), p.trackers.begin(), p.trackers.end());
  }
  ASSERT_EQ(read.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(read[i].id, sent[i].id);
    ASSERT_TRUE(read[i].has_position);
    EXPECT_FLOAT_EQ(read[i].position[0], sent[i].position_mm.x * 0.001f);
    EXPECT_FLOAT_EQ(read[i].position[1], -0.25f);
    EXPECT_FLOAT_EQ(read[i].position[2], 1.5f);
  }
  std::size_t named = 0;
  for (const std::string& packet : info) {
    PsnPacket p;
    ASSERT_TRUE(parse_psn_packet(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size(), p));
    EXPECT_TRUE(p.is_info);
    EXPECT_EQ(p.system_name, "Tindrel");
    for (const PsnTrackerChunk& t : p.trackers) {
      ASSERT_LT(named, sent.size());
      EXPECT_EQ(t.id, sent[named].id);
      EXPECT_EQ(t.name, sent[named].name);
      ++named;
    }
  }
  EXPECT_EQ(named, sent.size());
}

TEST(PsnPacket, SourceClassesAndListing) {
  const std::vector<std::string> local = {"10.0.0.4"};
  EXPECT_TRUE(is_local_address("127.0.0.1", local));
  EXPECT_TRUE(is_local_address("10.0.0.4", local));
  EXPECT_FALSE(is_local_address("10.0.0.40", local));
  EXPECT_EQ(psn_source_class(false, "Tindrel"), 0);
  EXPECT_EQ(psn_source_class(true, "Tindrel"), 1);
  EXPECT_EQ(psn_source_class(true, "tindrel"), 0);
  EXPECT_EQ(psn_source_class(true, ""), 2);
  EXPECT_TRUE(psn_source_listed(0, 0, false));
  EXPECT_FALSE(psn_source_listed(1, 100, false));
  EXPECT_TRUE(psn_source_listed(1, 0, true));
  EXPECT_FALSE(psn_source_listed(2, 1.99, false));
  EXPECT_TRUE(psn_source_listed(2, 2.0, false));
}

// Lets a test hold the directory's lock as the tracking loop would.
struct HeldDirectory : TrackerDirectory {
  static std::mutex& lock_of(TrackerDirectory& d) { return d.*(&HeldDirectory::mutex_); }
};

// The service's PSN handlers, driven without its thread; times are moved back by hand.
struct PsnHandlers : ::testing::Test {
  test::RecordingSink sink;
  InputService::Impl impl{sink.sink()};
  std::uint64_t mark = latest_log_sequence();

  void send(const Bytes& b, const std::string& from) { impl.on_psn(b.data(), b.size(), from); }
  // Everything heard so far heard `seconds` earlier, and the last check long ago.
  void age(double seconds) {
    const auto ns = static_cast<std::int64_t>(seconds * 1e9);
    for (auto& [k, row] : impl.psn_tracker_rows)
      if (row.last_heard) row.last_heard -= ns;
    for (auto& [a, t] : impl.psn_heard) t -= seconds;
    for (auto& [a, n] : impl.psn_names) n.since -= seconds;
    impl.psn_expired_at -= 2;
  }
  InputService::Status status() {
    std::lock_guard lock(impl.mutex);
    return impl.status;
  }
  static std::vector<KnownTracker> directory_psn() {
    KnownTrackers copy;
    TrackerDirectory::instance().copy_if_changed(copy);
    return copy.psn;
  }
  int lines(const std::string& text) const { return test::count_log(mark, text); }
  // Log lines since the test began that start so.
  int lines_starting(const std::string& start) const {
    int n = 0;
    for (const LogEntry& e : test::input_log_since(mark)) n += e.message.starts_with(start);
    return n;
  }
  std::int32_t count_of(const std::string& address) {
    for (const PsnSourceRow& r : status().psn_sources)
      if (r.address == address) return r.tracker_count;
    return -1;
  }
};

TEST_F(PsnHandlers, TrackersAreHeardOnceUpdatedAndDroppedWhenSilent) {
  for (int i = 0; i < 3; ++i) send(data_packet(position_tracker(1, 1, 2, float(i)) + position_tracker(2, 0, 0, 0)), "10.77.0.2");
  EXPECT_EQ(lines("PSN: source 10.77.0.2 heard."), 1);
  EXPECT_EQ(lines("PSN: tracker 1 heard from 10.77.0.2."), 1);
  EXPECT_EQ(lines("PSN: tracker 2 heard from 10.77.0.2."), 1);
  auto s = status();
  EXPECT_EQ(s.psn_count, 3u);
  ASSERT_EQ(s.psn_sources.size(), 1u);
  EXPECT_EQ(s.psn_sources[0].tracker_count, 2);
  ASSERT_EQ(s.psn_trackers.size(), 2u);
  EXPECT_EQ(s.psn_trackers[0].raw[2], 2.0f);
  auto known = directory_psn();
  ASSERT_EQ(known.size(), 2u);
  EXPECT_EQ(known[0].ref, (TrackerRef{TrackerKind::psn, 1, "10.77.0.2"}));
  EXPECT_EQ(known[0].position[2], 2.0);
  EXPECT_TRUE(known[0].live);

  // Tracker 2 goes on; tracker 1 falls silent. Each goes at the first check past 10 s.
  age(9);
  send(data_packet(position_tracker(2, 0, 0, 0)), "10.77.0.2");
  impl.expire_psn();
  EXPECT_EQ(status().psn_trackers.size(), 2u) << "9 s is not silent";
  age(1.5);
  impl.expire_psn();
  EXPECT_EQ(lines("PSN: tracker 1 from 10.77.0.2 silent for 10 s; dropped."), 1);
  EXPECT_EQ(status().psn_trackers.size(), 1u);
  age(11);
  impl.expire_psn();
  EXPECT_EQ(lines("PSN: tracker 2 from 10.77.0.2 silent for 10 s; dropped."), 1);
  EXPECT_EQ(lines("PSN: source 10.77.0.2 not heard for 10 s."), 1) << "at the same check as its last tracker";
  EXPECT_TRUE(status().psn_sources.empty());
  EXPECT_TRUE(directory_psn().empty());

  // Expiry checks at most once a second.
  send(data_packet(position_tracker(1, 0, 0, 0)), "10.77.0.2");
  EXPECT_EQ(lines("PSN: source 10.77.0.2 heard."), 2) << "new again";
  impl.expire_psn();
  for (auto& [k, row] : impl.psn_tracker_rows) row.last_heard -= 20'000'000'000;
  impl.expire_psn();
  EXPECT_EQ(status().psn_trackers.size(), 1u) << "checked less than a second ago";
}

TEST_F(PsnHandlers, SourcesWithoutTrackersAndNamesOnlyTrackers) {
  // No trackers at all: dropped 10 s after first heard even while it sends, then heard again.
  send(data_packet({}), "10.77.0.3");
  age(10.5);
  send(data_packet({}), "10.77.0.3");
  impl.expire_psn();
  EXPECT_EQ(lines("PSN: source 10.77.0.3 not heard for 10 s."), 1);
  send(data_packet({}), "10.77.0.3");
  EXPECT_EQ(lines("PSN: source 10.77.0.3 heard."), 2);

  // Trackers named without a usable position (info packets, a data packet whose position is
  // missing or no number) are not heard: no line, nothing published. They are listed, with no
  // position yet, and counted with their source, which has no position to date its trackers.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  send(info_packet("Console B", named_tracker(4, "Lead") + named_tracker(77, "Spare")), "10.77.0.4");
  send(data_packet(position_tracker(78, nan, 0, 0) + chunk(79, chunk(1, floats(0, 0, 0), false))), "10.77.0.4");
  EXPECT_EQ(lines("PSN: source 10.77.0.4 is \"Console B\"."), 1);
  for (const char* id : {"4", "77", "78", "79"})
    EXPECT_EQ(lines(std::string("PSN: tracker ") + id + " heard from 10.77.0.4."), 0) << id;
  const auto ids = [](const InputService::Status& st) {
    std::vector<std::int32_t> out;
    for (const PsnTrackerRow& r : st.psn_trackers) out.push_back(r.id);
    return out;
  };
  auto s = status();
  EXPECT_EQ(count_of("10.77.0.4"), 4);
  ASSERT_EQ(ids(s), (std::vector<std::int32_t>{4, 77, 78, 79}));
  for (const PsnTrackerRow& r : s.psn_trackers) {
    EXPECT_FALSE(r.has_position) << r.id;
    EXPECT_EQ(r.system_name, "Console B") << r.id;
  }
  EXPECT_EQ(s.psn_trackers[0].name, "Lead");
  ASSERT_EQ(s.psn_sources.size(), 2u);
  EXPECT_EQ(s.psn_sources[1].last_heard, 0) << "Last heard nothing yet";
  EXPECT_TRUE(directory_psn().empty());

  // Its first position makes it heard, with the name it was given.
  send(data_packet(position_tracker(4, 1, 2, 0)), "10.77.0.4");
  EXPECT_EQ(lines("PSN: tracker 4 heard from 10.77.0.4."), 1);
  s = status();
  ASSERT_EQ(s.psn_trackers.size(), 4u);
  EXPECT_EQ(s.psn_trackers[0].name, "Lead");
  EXPECT_EQ(s.psn_trackers[0].system_name, "Console B");
  EXPECT_TRUE(s.psn_trackers[0].has_position);
  EXPECT_EQ(s.psn_sources[1].last_heard, s.psn_trackers[0].last_heard);
  EXPECT_EQ(count_of("10.77.0.4"), 4);
  ASSERT_EQ(directory_psn().size(), 1u);

  // Named again and again, the others stay unheard; once nothing names them for 10 s they go
  // as quietly as they came, as tracker 4 goes once silent, and then the source.
  age(9);
  send(info_packet("Console B", named_tracker(77, "Spare")), "10.77.0.4");
  age(1.5);
  impl.expire_psn();
  EXPECT_EQ(lines("PSN: tracker 4 from 10.77.0.4 silent for 10 s; dropped."), 1);
  EXPECT_EQ(ids(status()), std::vector<std::int32_t>{77}) << "77, named 1.5 s ago";
  age(9);
  impl.expire_psn();
  EXPECT_TRUE(impl.psn_tracker_rows.empty());
  EXPECT_TRUE(status().psn_trackers.empty());
  int dropped = 0;
  for (const LogEntry& e : test::input_log_since(mark)) dropped += e.message.ends_with("silent for 10 s; dropped.");
  EXPECT_EQ(dropped, 1) << "no line for those never heard";
  EXPECT_EQ(lines("PSN: source 10.77.0.4 not heard for 10 s."), 1);
  EXPECT_EQ(count_of("10.77.0.4"), -1);
}

// A source naming 300 trackers without a position fills the table; another source's tracker
// with one is heard all the same, in the place of the one named longest ago.
TEST_F(PsnHandlers, TrackersOnlyNamedNeverKeepALocatedOneOut) {
  Bytes flood;
  for (int i = 1; i <= 300; ++i) flood = flood + named_tracker(std::uint16_t(i), "Flood " + std::to_string(i));
  send(info_packet("Flood", flood), "10.77.0.8");
  EXPECT_EQ(impl.psn_tracker_rows.size(), 256u);
  EXPECT_EQ(count_of("10.77.0.8"), 256);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int k = 0; k < 3; ++k) {
    send(data_packet(position_tracker(4, 1, 2, 0.5f)), "10.77.0.9");
    send(info_packet("Flood", flood), "10.77.0.8");  // the flood goes on
  }
  EXPECT_EQ(lines("PSN: tracker 4 heard from 10.77.0.9."), 1);
  EXPECT_EQ(impl.psn_tracker_rows.size(), 256u);
  EXPECT_EQ(count_of("10.77.0.8"), 255);
  EXPECT_EQ(count_of("10.77.0.9"), 1);
  auto known = directory_psn();
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0].ref, (TrackerRef{TrackerKind::psn, 4, "10.77.0.9"}));
  EXPECT_EQ(known[0].position, (std::array<double, 3>{1, 2, 0.5}));

  // The one named longest ago gives way: those named a moment ago stay. A tracker without a
  // usable position, or only named, takes no place.
  age(1);
  Bytes again;
  for (int i = 2; i <= 11; ++i) again = again + named_tracker(std::uint16_t(i), "Flood " + std::to_string(i));
  send(info_packet("Flood", again), "10.77.0.8");
  send(data_packet(position_tracker(5, 0, 0, 0) + position_tracker(6, nan, 0, 0)), "10.77.0.9");
  send(info_packet("Other", named_tracker(7, "Seven")), "10.77.0.9");
  for (int i = 2; i <= 11; ++i) EXPECT_EQ(impl.psn_tracker_rows.count({"10.77.0.8", i}), 1u) << i;
  EXPECT_EQ(impl.psn_tracker_rows.count({"10.77.0.9", 5}), 1u);
  EXPECT_EQ(impl.psn_tracker_rows.count({"10.77.0.9", 6}), 0u);
  EXPECT_EQ(impl.psn_tracker_rows.count({"10.77.0.9", 7}), 0u);
  EXPECT_EQ(directory_psn().size(), 2u);

  // Flooded with located trackers the table keeps its 256 (known ones go on updating), and a
  // located tracker never gives way.
  Bytes located;
  for (int i = 1; i <= 300; ++i) located = located + position_tracker(std::uint16_t(i), float(i), 0, 0);
  send(data_packet(located), "10.77.0.10");
  EXPECT_EQ(impl.psn_tracker_rows.size(), 256u);
  EXPECT_EQ(impl.psn_tracker_rows.count({"10.77.0.9", 4}), 1u);
  EXPECT_EQ(impl.psn_tracker_rows.count({"10.77.0.9", 5}), 1u);
  EXPECT_EQ(count_of("10.77.0.8"), 0);
  EXPECT_EQ(count_of("10.77.0.10"), 254);
  EXPECT_EQ(directory_psn().size(), 256u);
}

// A source whose name changes with every packet is said with its first name and once as
// changing; a name that then holds for 10 s is said once, and a held name that changes at once.
TEST_F(PsnHandlers, ASourceNameThatKeepsChangingIsSaidOncePerChangeOfKind) {
  const std::string said = "PSN: source 10.77.0.12 is ";
  const std::string changing = "\"; its name keeps changing, so it is said again once one has held for 10 s.";
  send(info_packet("Desk", {}), "10.77.0.12");
  for (int i = 0; i < 50; ++i) send(info_packet("Desk " + std::to_string(i), {}), "10.77.0.12");
  EXPECT_EQ(lines_starting(said), 2);
  EXPECT_EQ(lines(said + "\"Desk\"."), 1);
  EXPECT_EQ(lines(said + "now \"Desk 0" + changing), 1);
  EXPECT_EQ(status().psn_sources.at(0).system_name, "Desk 49") << "shown as it is now";

  age(9.5);
  send(info_packet("Desk 49", {}), "10.77.0.12");
  EXPECT_EQ(lines_starting(said), 2) << "held 9.5 s";
  age(0.5);
  for (int i = 0; i < 3; ++i) send(info_packet("Desk 49", {}), "10.77.0.12");
  EXPECT_EQ(lines(said + "\"Desk 49\"."), 1);
  EXPECT_EQ(lines_starting(said), 3);

  // A name that held, changed: said at once; changed again straight after: said as changing.
  send(info_packet("Main", {}), "10.77.0.12");
  EXPECT_EQ(lines(said + "\"Main\"."), 1);
  send(info_packet("Backup", {}), "10.77.0.12");
  send(info_packet("Main", {}), "10.77.0.12");
  EXPECT_EQ(lines(said + "now \"Backup" + changing), 1);
  EXPECT_EQ(lines_starting(said), 5);
  EXPECT_EQ(lines("PSN: source 10.77.0.12 heard."), 1);
}

TEST_F(PsnHandlers, NetworkTextIsEscapedAndPositionsThatAreNoNumbersAreNotTaken) {
  send(info_packet("Desk\n[ERROR] forged\x1b[31m", named_tracker(5, "Bad\rname")), "10.77.0.5");
  EXPECT_EQ(lines("PSN: source 10.77.0.5 is \"Desk\\x0A[ERROR] forged\\x1B[31m\"."), 1);
  for (const LogEntry& e : test::input_log_since(mark)) EXPECT_EQ(e.message.find('\n'), std::string::npos);
  EXPECT_EQ(status().psn_sources[0].system_name, "Desk\\x0A[ERROR] forged\\x1B[31m");
  // Bytes that are no UTF-8 are shown as their codes; a long name is cut between characters.
  send(info_packet("Caf\xe9 \xc3\xa9t\xc3", {}), "10.77.0.13");
  EXPECT_EQ(lines("PSN: source 10.77.0.13 is \"Caf\\xE9 \xc3\xa9t\\xC3\"."), 1);
  std::string long_name = "x";
  for (int i = 0; i < 65; ++i) long_name += "\xc3\xa9";
  send(info_packet(long_name, {}), "10.77.0.14");
  EXPECT_EQ(lines("PSN: source 10.77.0.14 is \"" + long_name.substr(0, 121) + "\u2026\"."), 1);

  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  send(data_packet(position_tracker(5, 1, 2, 3)), "10.77.0.5");
  ASSERT_EQ(status().psn_trackers.size(), 1u);
  EXPECT_EQ(status().psn_trackers[0].name, "Bad\\x0Dname");
  const std::int64_t heard = status().psn_trackers[0].last_heard;
  send(data_packet(position_tracker(5, nan, 0, 0)), "10.77.0.5");
  send(data_packet(position_tracker(5, 0, inf, 0)), "10.77.0.5");
  send(data_packet(position_tracker(5, 0, 0, -inf)), "10.77.0.5");
  const auto row = status().psn_trackers[0];
  EXPECT_EQ(row.raw[0], 1.0f);
  EXPECT_EQ(row.raw[1], 2.0f);
  EXPECT_EQ(row.raw[2], 3.0f);
  EXPECT_EQ(row.last_heard, heard);
  const auto known = directory_psn();
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0].position, (std::array<double, 3>{1, 2, 3}));
  // A tracker whose first position is no number has none, and is not heard.
  send(data_packet(position_tracker(6, nan, nan, nan)), "10.77.0.5");
  ASSERT_EQ(status().psn_trackers.size(), 2u);
  EXPECT_FALSE(status().psn_trackers[1].has_position);
  EXPECT_EQ(lines("PSN: tracker 6 heard from 10.77.0.5."), 0);
  EXPECT_EQ(directory_psn().size(), 1u) << "a tracker without a position is not published";
}

TEST_F(PsnHandlers, LineUpTurnsThenOffsets) {
  impl.psn_sources_in_force = {PsnSource{"10.77.0.6", "Truss", 1, 0, 0, 90}};
  send(data_packet(position_tracker(1, 1, 0, 0) + position_tracker(2, 0, 1, 0)), "10.77.0.6");
  const auto known = directory_psn();
  ASSERT_EQ(known.size(), 2u);
  EXPECT_NEAR(known[0].position[0], 1, 1e-9);
  EXPECT_NEAR(known[0].position[1], 1, 1e-9);
  EXPECT_NEAR(known[0].position[2], 0, 1e-9);
  EXPECT_NEAR(known[1].position[0], 0, 1e-9);
  EXPECT_NEAR(known[1].position[1], 0, 1e-9);
  const auto s = status();
  EXPECT_NEAR(s.psn_trackers[0].aligned[1], 1, 1e-6);
  EXPECT_EQ(s.psn_trackers[0].raw[1], 0.0f);
}

TEST_F(PsnHandlers, OwnStreamIsHiddenCountedAndListedWithTheSwitch) {
  send(info_packet("Tindrel", named_tracker(1, "A")), "127.0.0.1");
  send(data_packet(position_tracker(1, 0, 0, 0)), "127.0.0.1");
  send(info_packet("Tindrel", named_tracker(1, "A")), "127.0.0.1");
  EXPECT_EQ(lines("PSN: 127.0.0.1 (Tindrel) is this computer's own Tindrel; its trackers are Tindrel's already, so "
                  "it is not listed as a PSN source (\"Show this computer's own PSN\" lists it)."),
            1);
  auto s = status();
  EXPECT_TRUE(s.psn_sources.empty());
  EXPECT_TRUE(s.psn_trackers.empty());
  EXPECT_EQ(s.psn_own_hidden, 1);
  EXPECT_TRUE(directory_psn().empty());
  impl.psn_show_own_applied = true;
  impl.publish_psn();
  s = status();
  ASSERT_EQ(s.psn_sources.size(), 1u);
  EXPECT_EQ(s.psn_sources[0].system_name, "Tindrel");
  EXPECT_EQ(s.psn_own_hidden, 0);
  EXPECT_TRUE(s.psn_show_own);
  impl.psn_show_own_applied = false;

  // A local source without a name waits 2 s; one with another name is listed at once.
  send(data_packet(position_tracker(1, 0, 0, 0)), "127.0.0.2");
  send(info_packet("Other", named_tracker(1, "B")), "127.0.0.3");
  s = status();
  ASSERT_EQ(s.psn_sources.size(), 1u);
  EXPECT_EQ(s.psn_sources[0].address, "127.0.0.3");
  age(2);
  impl.publish_psn();
  EXPECT_EQ(status().psn_sources.size(), 2u);
}

TEST_F(PsnHandlers, LimitsOfSourcesAndTrackersAndABusyDirectory) {
  for (int i = 0; i < 64; ++i) send(data_packet({}), "10.78.0." + std::to_string(i));
  send(data_packet(position_tracker(1, 0, 0, 0)), "10.78.1.0");
  EXPECT_EQ(lines("PSN: source 10.78.1.0 heard."), 0) << "a 65th source is ignored whole";
  EXPECT_EQ(impl.psn_tracker_rows.size(), 0u);
  age(11);
  impl.expire_psn();
  send(data_packet(position_tracker(1, 0, 0, 0)), "10.78.1.0");
  EXPECT_EQ(lines("PSN: source 10.78.1.0 heard."), 1) << "room once the others expired";

  Bytes list;
  for (int i = 2; i <= 260; ++i) list = list + position_tracker(std::uint16_t(i), 0, 0, 0);
  send(data_packet(list), "10.78.1.0");
  EXPECT_EQ(impl.psn_tracker_rows.size(), 256u);
  EXPECT_EQ(lines("PSN: tracker 256 heard from 10.78.1.0."), 1);
  EXPECT_EQ(lines("PSN: tracker 257 heard from 10.78.1.0."), 0);
  send(data_packet(position_tracker(1, 4, 0, 0)), "10.78.1.0");
  EXPECT_EQ(status().psn_trackers[0].raw[0], 4.0f) << "known trackers go on updating";

  // The directory busy: the status moves on, the directory waits for the next pass.
  directory_psn();
  {
    std::lock_guard hold(HeldDirectory::lock_of(TrackerDirectory::instance()));
    send(data_packet(position_tracker(1, 5, 0, 0)), "10.78.1.0");
    EXPECT_TRUE(impl.psn_refresh_again);
    EXPECT_EQ(status().psn_trackers[0].raw[0], 5.0f);
  }
  impl.publish_psn();
  EXPECT_FALSE(impl.psn_refresh_again);
  EXPECT_EQ(directory_psn().at(0).position[0], 5.0);
}

// A Python sender on the far end of the veth pair, then one on loopback calling itself Tindrel.
TEST(PsnInputService, APythonSenderIsHeardLinedUpAndDroppedWhenItStops) {
  std::string why;
  ASSERT_TRUE(test::veth_network(why)) << why;
  test::RecordingSink sink;
  InputService service(sink.sink());
  InputsConfig c;
  c.psn_on = true;
  c.psn_sources = {PsnSource{test::veth_peer_address, "", 0, 0, 1, 0}};
  const std::uint64_t mark = latest_log_sequence();
  service.configure(c, {}, test::veth_address);
  ASSERT_TRUE(test::wait_until([&] { return service.status().psn_listening; }, 5));

  test::PythonPeer sender;
  sender.script = "psn_peer.py";
  // Sent from the far end's address into the interface the service listens on.
  ASSERT_TRUE(sender.start({"--iface", test::veth_address, "--bind", test::veth_peer_address, "--seconds", "1",
                            "--name", "Console A"},
                           why))
      << why;
  const std::string peer = test::veth_peer_address;
  ASSERT_TRUE(test::wait_until(
      [&] {
        const auto s = service.status();
        return s.psn_sources.size() == 1 && s.psn_trackers.size() == 2 && s.psn_trackers[0].has_position &&
               s.psn_sources[0].system_name == "Console A";
      },
      5))
      << sender.finish();
  sender.finish();
  auto s = service.status();
  EXPECT_EQ(s.psn_sources[0].address, peer);
  EXPECT_EQ(s.psn_trackers[0].name, "Tracker 1");
  EXPECT_NEAR(s.psn_trackers[0].aligned[2], s.psn_trackers[0].raw[2] + 1, 1e-5);
  KnownTrackers copy;
  ASSERT_TRUE(TrackerDirectory::instance().copy_if_changed(copy));
  ASSERT_EQ(copy.psn.size(), 2u);
  EXPECT_EQ(copy.psn[1].ref, (TrackerRef{TrackerKind::psn, 2, peer}));
  EXPECT_EQ(test::count_log(mark, "PSN: source " + peer + " heard."), 1);
  EXPECT_EQ(test::count_log(mark, "PSN: tracker 1 heard from " + peer + "."), 1);

  // Silent: each tracker goes at the first check past 10 s, then its source.
  ASSERT_TRUE(test::wait_until([&] { return service.status().psn_sources.empty(); }, 15));
  EXPECT_EQ(test::count_log(mark, "PSN: tracker 1 from " + peer + " silent for 10 s; dropped."), 1);
  EXPECT_EQ(test::count_log(mark, "PSN: tracker 2 from " + peer + " silent for 10 s; dropped."), 1);
  EXPECT_EQ(test::count_log(mark, "PSN: source " + peer + " not heard for 10 s."), 1);
  EXPECT_TRUE(service.status().psn_trackers.empty());

  // Our own stream on loopback: logged once, hidden and counted; listed with the switch on.
  test::PythonPeer own;
  own.script = "psn_peer.py";
  ASSERT_TRUE(own.start({"--iface", "127.0.0.1", "--to", "127.0.0.1", "--seconds", "0.5", "--name", "Tindrel"},
                        why))
      << why;
  ASSERT_TRUE(test::wait_until([&] { return service.status().psn_own_hidden == 1; }, 5)) << own.finish();
  own.finish();
  EXPECT_TRUE(service.status().psn_sources.empty());
  EXPECT_EQ(test::count_log(mark, "PSN: 127.0.0.1 (Tindrel) is this computer's own Tindrel; its trackers are "
                                  "Tindrel's already, so it is not listed as a PSN source (\"Show this computer's "
                                  "own PSN\" lists it)."),
            1);
  service.set_show_own_psn(true);
  ASSERT_TRUE(test::wait_until(
      [&] {
        const auto st = service.status();
        return st.psn_show_own && st.psn_sources.size() == 1 && st.psn_sources[0].address == "127.0.0.1";
      },
      5));

  // Switched off: everything heard goes, from the status and the directory.
  c.psn_on = false;
  service.configure(c, {}, test::veth_address);
  ASSERT_TRUE(test::wait_until([&] { return !service.status().psn_listening; }, 5));
  EXPECT_TRUE(service.status().psn_trackers.empty());
  KnownTrackers after;
  TrackerDirectory::instance().copy_if_changed(after);
  EXPECT_TRUE(after.psn.empty());
}

// The trackers a service heard go from the directory with it: a controller made again, or a
// show closed, follows none of them.
TEST(PsnInputService, TrackersHeardDoNotOutliveTheService) {
  std::string why;
  ASSERT_TRUE(test::veth_network(why)) << why;
  test::RecordingSink sink;
  KnownTrackers copy;
  {
    InputService service(sink.sink());
    InputsConfig c;
    c.psn_on = true;
    c.psn_sources = {PsnSource{test::veth_peer_address, "", 0, 0, 1, 0}};
    service.configure(c, {}, test::veth_address);
    ASSERT_TRUE(test::wait_until([&] { return service.status().psn_listening; }, 5));
    test::PythonPeer sender;
    sender.script = "psn_peer.py";
    ASSERT_TRUE(sender.start({"--iface", test::veth_address, "--bind", test::veth_peer_address, "--seconds", "1",
                              "--name", "Console B"},
                             why))
        << why;
    ASSERT_TRUE(test::wait_until(
        [&] {
          TrackerDirectory::instance().copy_if_changed(copy);
          return !copy.psn.empty();
        },
        5))
        << sender.finish();
    sender.finish();
    TrackerDirectory::instance().copy_if_changed(copy);
    ASSERT_FALSE(copy.psn.empty()) << "heard, and not yet silent for 10 s";
  }
  TrackerDirectory::instance().copy_if_changed(copy);
  EXPECT_TRUE(copy.psn.empty());
}

}  // namespace psn_test
}  // namespace vh
