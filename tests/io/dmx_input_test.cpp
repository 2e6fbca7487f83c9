// Art-Net and sACN triggers: decoding, the source followed per universe, crossing half, learn,
// and the inputs service hearing a Python console and an Art-Net broadcast.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/dmx_input.h"
#include "io/input_matcher.h"
#include "io/input_service.h"
#include "io/input_service_impl.h"
#include "dmx_test_util.h"
#include "net_test_util.h"

namespace vh {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::cue_action;
using test::value_action;

// Builds an ArtDmx packet: an 18-byte header, then the levels, so two levels make 20 bytes. The
// opcode goes low byte first; version and length go high byte first. A negative `length` writes
// the real data size; another value is written as given, so a test can make the header disagree
// with the data.
Bytes artdmx(std::int32_t universe_low, std::int32_t net, const Bytes& data, unsigned version = 14,
             unsigned opcode = 0x5000, std::int32_t length = -1) {
  Bytes p = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
  p.push_back(static_cast<std::uint8_t>(opcode & 0xFF));
  p.push_back(static_cast<std::uint8_t>(opcode >> 8));
  p.push_back(static_cast<std::uint8_t>(version >> 8));
  p.push_back(static_cast<std::uint8_t>(version & 0xFF));
  p.push_back(7);  // sequence
  p.push_back(0);  // physical
  p.push_back(static_cast<std::uint8_t>(universe_low));
  p.push_back(static_cast<std::uint8_t>(net));
  const auto n = static_cast<std::uint32_t>(length < 0 ? static_cast<std::int32_t>(data.size()) : length);
  p.push_back(static_cast<std::uint8_t>(n >> 8));
  p.push_back(static_cast<std::uint8_t>(n & 0xFF));
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

TEST(ArtDmx, DecodingTable) {
  ArtDmxFrame f;
  const Bytes two = {10, 200};
  // The packet is built twice, once for its bytes and once for its size. Both temporaries live
  // until the end of the full expression, so the pointer stays valid during the call.
  ASSERT_TRUE(parse_artdmx(artdmx(2, 1, two).data(), artdmx(2, 1, two).size(), f));
  EXPECT_EQ(f.universe, 258) << "Net 1, Sub-Uni 2";
  EXPECT_EQ(f.length, 2);
  EXPECT_EQ(f.data[1], 200);
  EXPECT_EQ(f.data[2], 0);

  // 20 is the 18-byte header plus two levels. Net 0xFF loses its top bit: 0x7F * 256 + 255 =
  // 32767, where keeping it would give 65535.
  ASSERT_TRUE(parse_artdmx(artdmx(0xFF, 0xFF, two).data(), 20, f));
  EXPECT_EQ(f.universe, 32767) << "the top bit of Net is not part of the Port-Address";

  Bytes full(512, 9);
  ASSERT_TRUE(parse_artdmx(artdmx(0, 0, full).data(), 18 + 512, f));
  EXPECT_EQ(f.length, 512);

  // Packets the parser must turn down. "data cut short" carries two levels while its header claims
  // three; "length 513" is consistent in itself but one past a full universe. `f` still holds the
  // last good frame here, and its content after a refusal is not checked.
  struct Refused {
    const char* what;
    Bytes bytes;
  } refused[] = {
      {"protocol version 13", artdmx(0, 0, two, 13)},
      {"an ArtPoll", artdmx(0, 0, two, 14, 0x2000)},
      {"OpCode read big-endian", artdmx(0, 0, two, 14, 0x0050)},
      {"length 0", artdmx(0, 0, {}, 14, 0x5000, 0)},
      {"length 513", artdmx(0, 0, Bytes(513, 1))},
      {"data cut short", artdmx(0, 0, two, 14, 0x5000, 3)},
      {"19 bytes: one channel", artdmx(0, 0, {1})},
  };
  for (const Refused& r : refused) EXPECT_FALSE(parse_artdmx(r.bytes.data(), r.bytes.size(), f)) << r.what;
  Bytes wrong_id = artdmx(0, 0, two);
  // Index 7 is the zero that ends the eight-byte ID, so a comparison of the seven letters alone
  // would let this packet through.
  wrong_id[7] = '!';
  EXPECT_FALSE(parse_artdmx(wrong_id.data(), wrong_id.size(), f));
}

// Builds an sACN packet with the project's own packet builder. The CID is one byte repeated
// throughout, so tests name their sources 1, 2, 3 and tell them apart by that alone.
Bytes sacn(std::int32_t universe, const Bytes& levels, std::uint8_t priority = 100, std::uint8_t cid_byte = 1,
           std::uint8_t options = 0) {
  SacnCid cid{};
  cid.fill(cid_byte);
  Bytes out;
  build_sacn_data_packet(out, universe, levels.data(), static_cast<std::int32_t>(levels.size()), priority, cid,
                         "Console", 0, options);
  // The builder never sets Preview; a console may.
  out[112] = options;
  return out;
}

// A helper that returns a value cannot use ASSERT, which needs a void function. A refused packet
// is therefore recorded as a failure and the test goes on with whatever `p` holds.
SacnDmxPacket decoded(const Bytes& bytes) {
  SacnDmxPacket p;
  EXPECT_TRUE(parse_sacn_packet(bytes.data(), bytes.size(), p));
  return p;
}

// Levels with one channel raised, counted from 1 as on a console: channel 12 lands at index 11. A
// smaller `count` makes a short packet, and a channel outside 1 to `count` leaves every level at
// 0.
Bytes level_at(std::size_t channel, std::uint8_t value, std::size_t count = 512) {
  Bytes b(count, 0);
  if (channel >= 1 && channel <= count) b[channel - 1] = value;
  return b;
}

// The channel is passed on unchecked on purpose of use: tests hand in 0, 513 and -7 to see how the
// matcher copes with them.
InputBinding trigger(std::uint8_t kind, std::int32_t universe, std::int32_t channel, std::uint8_t action,
                     const std::string& cue = "", std::int32_t output = 1) {
  InputBinding b;
  b.kind = kind;
  b.universe = universe;
  b.channel = channel;
  b.action = action;
  b.cue = cue;
  b.output = output;
  return b;
}

// The matcher with its triggers, fed packets at chosen times.
struct Matcher {
  // Carries the followed source and the last levels from one call to the next, so the order of
  // packets within a test matters.
  InputMatcher m;
  std::vector<FiredAction> fired;
  explicit Matcher(std::vector<InputBinding> bindings) {
    InputsConfig c;
    c.bindings = std::move(bindings);
    m.apply(c, {{"cue-5", "5"}});
  }
  // Returns what this one packet fired, because the list is emptied first. `t` is a time in
  // seconds picked by the test; nothing sleeps, so timeouts are reached by passing a later number.
  std::vector<FiredAction> sacn_in(const Bytes& bytes, double t) {
    fired.clear();
    dispatch_sacn_in(m, decoded(bytes), t, fired);
    return fired;
  }
  // Splits the universe into the packet's two fields, 258 becoming low byte 2 and Net 1, and sends
  // it through the real parser. `sender` is an IPv4 address as a number, highest byte first:
  // 0x0A000001 is 10.0.0.1.
  std::vector<FiredAction> artnet_in(std::uint32_t sender, const Bytes& levels, double t, std::int32_t universe = 0) {
    const Bytes bytes = artdmx(universe & 0xFF, universe >> 8, levels);
    ArtDmxFrame f;
    EXPECT_TRUE(parse_artdmx(bytes.data(), bytes.size(), f));
    fired.clear();
    dispatch_artnet_in(m, f, sender, t, fired);
    return fired;
  }
};

const std::vector<FiredAction> none;

TEST(DmxTriggers, GoFiresOnceWhenTheChannelRisesThroughHalf) {
  Matcher x({trigger(input_kind_sacn, 1, 12, action_go)});
  const std::vector<FiredAction> go = {cue_action(action_go, "", "sACN 1/12")};
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 255)), 0.0), none) << "a first packet only sets the levels";
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 255)), 0.1), none);
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 0)), 0.2), none) << "falling fires nothing";
  // The drop to 0 at 0.2 re-armed the trigger, so this is a real rise.
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 255)), 0.3), go);
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 255)), 0.4), none);

  Matcher y({trigger(input_kind_sacn, 1, 12, action_go)});
  y.sacn_in(sacn(1, level_at(12, 0)), 0);
  EXPECT_EQ(y.sacn_in(sacn(1, level_at(12, 255)), 0.1), go);

  // Threshold 128.
  Matcher z({trigger(input_kind_sacn, 1, 12, action_go)});
  z.sacn_in(sacn(1, level_at(12, 127)), 0);
  // From 127 to 128 is the smallest step that crosses; the next packet, at 200, starts above the
  // threshold and so is no crossing.
  EXPECT_EQ(z.sacn_in(sacn(1, level_at(12, 128)), 0.1), go);
  EXPECT_EQ(z.sacn_in(sacn(1, level_at(12, 200)), 0.2), none);
  // A packet that ends before the channel reads it as 0.
  EXPECT_EQ(z.sacn_in(sacn(1, level_at(1, 255, 11)), 0.3), none);
  // Fires because the 11-level packet before it left channel 12 at 0. Had the missing channel kept
  // its 200, there would be no rise here.
  EXPECT_EQ(z.sacn_in(sacn(1, level_at(12, 255)), 0.4), go);
}

TEST(DmxTriggers, MasterFollowsTheLevelAndBlackoutCrossesHalf) {
  Matcher x({trigger(input_kind_sacn, 2, 1, action_master), trigger(input_kind_sacn, 2, 2, action_output_blackout,
                                                                     "", 3)});
  auto levels = [](std::uint8_t master, std::uint8_t blackout) {
    Bytes b(2);
    b[0] = master;
    b[1] = blackout;
    return sacn(2, b);
  };
  x.sacn_in(levels(0, 0), 0);
  // Master stays at 0 and so reports nothing: it fires on a change of level, not on each packet.
  EXPECT_EQ(x.sacn_in(levels(0, 200), 0.1), (std::vector{value_action(action_output_blackout, 1.0, 3, "sACN 2/2")}));
  // 51 / 255 = 0.2 for the master. Blackout moves from 200 to 150, still above half, and stays
  // quiet.
  EXPECT_EQ(x.sacn_in(levels(51, 150), 0.2), (std::vector{value_action(action_master, 0.2, 0, "sACN 2/1")}));
  // Both fire from one packet, master first. Blackout falls from 150 to 50 and sends 0.0, since
  // unlike GO it acts on both directions.
  EXPECT_EQ(x.sacn_in(levels(255, 50), 0.3), (std::vector{value_action(action_master, 1.0, 0, "sACN 2/1"),
                                                          value_action(action_output_blackout, 0.0, 3, "sACN 2/2")}));
  EXPECT_EQ(x.sacn_in(levels(255, 60), 0.4), none);
}

TEST(DmxTriggers, TheHigherPriorityConsoleIsFollowedUntilItFallsSilent) {
  Matcher x({trigger(input_kind_sacn, 1, 12, action_go)});
  const std::vector<FiredAction> go = {cue_action(action_go, "", "sACN 1/12")};
  const std::uint8_t low = 1, high = 2;  // CIDs
  x.sacn_in(sacn(1, level_at(12, 0), 150, high), 0);
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 0), 100, low), 0.1), none);
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 255), 100, low), 0.2), none) << "the 100 source is ignored";
  // The rise is measured from this source's own 0 at time 0; the ignored source's 255 in between
  // left no trace.
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 255), 150, high), 0.3), go);
  // The 150 source stops: after 2.5 s the 100 source takes over with one silent packet.
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 0), 100, low), 2.7), none) << "2.4 s: still the 150 source's";
  // 2.81 - 0.3 = 2.51 s since the 150 source was last heard, just over the limit, so the 100
  // source is now followed and its 0 becomes the baseline.
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 0), 100, low), 2.81), none);
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 255), 100, low), 2.9), go);
  // Equal priority does not take over; a higher one does at once.
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 0), 100, 3), 3.0), none);
  // Puts the followed source back to 0, so that the 255 in the next packet would fire if it were
  // compared with the old source's levels.
  x.sacn_in(sacn(1, level_at(12, 0), 100, low), 3.1);
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 255), 120, 3), 3.2), none) << "taking over is a silent baseline";
  // The followed source quiet for over 2.5 s is taken again as new.
  x.sacn_in(sacn(1, level_at(12, 0), 120, 3), 3.3);
  // 6.0 - 3.3 = 2.7 s of silence. The 0 from 3.3 is forgotten, so 255 is a new baseline and not a
  // rise.
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 255), 120, 3), 6.0), none);
}

TEST(DmxTriggers, StreamTerminatedPreviewAndOurOwnPackets) {
  Matcher x({trigger(input_kind_sacn, 1, 12, action_go)});
  const std::vector<FiredAction> go = {cue_action(action_go, "", "sACN 1/12")};
  x.sacn_in(sacn(1, level_at(12, 0), 150, 1), 0);
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 255), 100, 2, sacn_option_terminated), 0.1), none)
      << "another source's termination is ignored";
  // The followed source's last packet goes from 0 to 255 and still fires nothing: termination
  // drops the source before its levels count.
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 255), 150, 1, sacn_option_terminated), 0.2), none);
  // Priority 50 is accepted 0.1 s after the 150 source ended, with no 2.5 s wait.
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 255), 50, 2), 0.3), none) << "any source next is a silent baseline";
  x.sacn_in(sacn(1, level_at(12, 0), 50, 2), 0.4);
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 255), 50, 2, sacn_option_preview), 0.5), none) << "preview";
  // The same CID byte as the source being followed, so its next packet looks like our own output
  // coming back.
  x.m.own_cid.fill(2);
  x.m.has_own_cid = true;
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 255), 50, 2), 0.6), none) << "our own CID";
  x.m.has_own_cid = false;
  // Fires against the 0 from 0.4, which proves that neither the preview packet nor the one under
  // our own CID changed the stored levels.
  EXPECT_EQ(x.sacn_in(sacn(1, level_at(12, 255), 50, 2), 0.7), go);
}

TEST(DmxTriggers, UniversesWithoutTriggersKeepNothingAndBadChannelsFireNothing) {
  Matcher x({trigger(input_kind_sacn, 1, 0, action_go), trigger(input_kind_sacn, 1, 513, action_go),
             trigger(input_kind_sacn, 1, -7, action_master), trigger(input_kind_sacn, 1, 512, action_go_cue, ""),
             trigger(input_kind_sacn, 1, 511, action_load_cue, "cue-5"),
             trigger(input_kind_artnet, 3, 1, action_stop)});
  x.sacn_in(sacn(2, level_at(1, 0)), 0);
  EXPECT_EQ(x.m.sacn_levels.count(2), 0u);
  x.sacn_in(sacn(3, level_at(1, 0)), 0);
  EXPECT_EQ(x.m.sacn_levels.count(3), 0u) << "an Art-Net trigger's universe is not an sACN one";
  Bytes all(512, 0);
  x.sacn_in(sacn(1, all), 0);
  all.assign(512, 255);
  // Channels 0, 513 and -7 name no level: never fired, never read (AddressSanitizer watches);
  // a GO cue without a cue fires nothing; a Load cue with one does.
  EXPECT_EQ(x.sacn_in(sacn(1, all), 0.1), (std::vector{cue_action(action_load_cue, "cue-5", "sACN 1/511")}));

  EXPECT_EQ(x.artnet_in(0x0A000001, {0, 0}, 0.2, 3), none);
  EXPECT_EQ(x.artnet_in(0x0A000001, {200, 0}, 0.3, 3), (std::vector{cue_action(action_stop, "", "Art-Net 3/1")}));
  EXPECT_EQ(x.artnet_in(0x0A000002, {0, 0}, 0.4, 3), none) << "another sender at the same priority is ignored";
  // The sender's address is kept highest byte first, 10 at index 0 and 1 at index 3, and is still
  // the first sender's after the second one was ignored.
  EXPECT_EQ(x.m.artnet_levels.at(3).source[0], 10);
  EXPECT_EQ(x.m.artnet_levels.at(3).source[3], 1);
  EXPECT_EQ(x.m.artnet_levels.at(3).priority, 100);

  // A new configuration without that universe forgets it.
  InputsConfig c;
  c.bindings = {trigger(input_kind_sacn, 1, 1, action_go)};
  x.m.apply(c, {});
  EXPECT_EQ(x.m.artnet_levels.count(3), 0u);
  // Universe 1 has a trigger in the new configuration too, so its entry outlives the change.
  EXPECT_EQ(x.m.sacn_levels.count(1), 1u);
}

// The service's handlers, driven without its thread.
struct Handlers : ::testing::Test {
  // Must stay declared before `impl`, which is built from it: members are initialised in order of
  // declaration and destroyed in reverse.
  test::RecordingSink sink;
  InputService::Impl impl{sink.sink()};

  // Puts the handlers in the state of a learn just begun. With the ready flags cleared, the next
  // packet of that universe serves as the baseline and teaches nothing.
  void arm(std::uint8_t kind, std::int32_t universe) {
    std::lock_guard lock(impl.mutex);
    impl.learn_armed = true;
    impl.learn_kind = kind;
    impl.learn_universe = universe;
    impl.sacn_learn_ready = impl.artnet_learn_ready = false;
    impl.status.learning = true;
  }
  // Leaves `b` untouched and returns false while nothing has been learned.
  bool learned(InputBinding& b) {
    std::lock_guard lock(impl.mutex);
    if (!impl.learned) return false;
    b = impl.learned_binding;
    return true;
  }
};

TEST_F(Handlers, SacnLearnTakesTheLowestRisingChannelButNeverOurOwnOutput) {
  SacnCid own{};
  own.fill(9);
  impl.matcher.own_cid = own;
  impl.matcher.has_own_cid = true;
  arm(input_kind_sacn, 4);
  // Our own output on that universe, with a channel rising: not learned.
  impl.on_sacn(sacn(4, level_at(7, 0), 150, 9).data(), sacn(4, level_at(7, 0), 150, 9).size());
  impl.on_sacn(sacn(4, level_at(7, 255), 150, 9).data(), sacn(4, level_at(7, 255), 150, 9).size());
  InputBinding b;
  EXPECT_FALSE(learned(b));
  // Preview data and another universe teach nothing either.
  impl.on_sacn(sacn(4, level_at(20, 255), 100, 1, sacn_option_preview).data(), 638);
  impl.on_sacn(sacn(5, level_at(20, 255), 100, 1).data(), 638);
  EXPECT_FALSE(learned(b));
  // Two of our own packets, one preview and one for universe 5: well-formed packets are counted
  // even when nothing is learned from them.
  EXPECT_EQ(impl.status.sacn_count, 4u) << "all counted";

  // The other channels already stand at 200, so being high is not enough to be learned. Index 30
  // goes from 127 to 128 and index 40 from 10 to 130; the lower one wins although it moved less,
  // and index 30 is channel 31.
  Bytes base(512, 200);
  base[29] = 0;
  base[30] = 127;
  base[40] = 10;
  impl.on_sacn(sacn(4, base, 100, 1).data(), 638);  // the baseline
  EXPECT_FALSE(learned(b));
  Bytes raised = base;
  raised[40] = 130;
  raised[30] = 128;  // the lower channel wins
  impl.on_sacn(sacn(4, raised, 100, 1).data(), 638);
  ASSERT_TRUE(learned(b));
  EXPECT_EQ(b.kind, input_kind_sacn);
  EXPECT_EQ(b.universe, 4);
  EXPECT_EQ(b.channel, 31);
  EXPECT_EQ(b.action, action_go);
  EXPECT_FALSE(impl.learn_armed);
  EXPECT_FALSE(impl.status.learning);
  EXPECT_EQ(sink.count(), 0u);

  // Garbage is not counted.
  const Bytes junk(200, 0x41);
  impl.on_sacn(junk.data(), junk.size());
  EXPECT_EQ(impl.status.sacn_count, 6u);
}

TEST_F(Handlers, ArtNetLearnKeysOnThePortAddressAndFiresAsUsual) {
  InputsConfig c;
  c.artnet_on = true;
  c.bindings = {trigger(input_kind_artnet, 258, 2, action_go)};
  impl.matcher.apply(c, {});
  arm(input_kind_artnet, 258);
  const Bytes low = artdmx(2, 1, {0, 0, 0});
  const Bytes high = artdmx(2, 1, {0, 255, 255});
  // The low packet is the baseline for learn and matcher alike. The high one raises channels 2 and
  // 3 together; learn takes 2, and the trigger bound to 2 fires from the same packet.
  impl.on_artnet(low.data(), low.size(), "10.0.0.5");
  impl.on_artnet(high.data(), high.size(), "10.0.0.5");
  InputBinding b;
  ASSERT_TRUE(learned(b));
  EXPECT_EQ(b.kind, input_kind_artnet);
  EXPECT_EQ(b.universe, 258);
  EXPECT_EQ(b.channel, 2);
  EXPECT_EQ(sink.actions(), (std::vector{cue_action(action_go, "", "Art-Net 258/2")})) << "learning does not eat it";
  EXPECT_EQ(impl.status.artnet_count, 2u);
  const Bytes old = artdmx(2, 1, {0, 0, 0}, 13);
  impl.on_artnet(old.data(), old.size(), "10.0.0.5");
  EXPECT_EQ(impl.status.artnet_count, 2u) << "version 13 is not counted";
}

// A packet to one universe's group reaches that universe's socket only, so with triggers on two
// universes each packet counts once.
TEST(DmxInputService, WithTwoTriggerUniversesEachPacketCountsOnce) {
  std::string why;
  ASSERT_TRUE(test::private_network(why)) << why;
  test::RecordingSink sink;
  InputService service(sink.sink());
  InputsConfig c;
  c.sacn_on = true;
  c.bindings = {trigger(input_kind_sacn, 1, 12, action_go), trigger(input_kind_sacn, 2, 12, action_stop)};
  service.configure(c, {}, "");
  // Packets sent before both universes are joined would be lost, and the exact count below would
  // never be reached.
  ASSERT_TRUE(test::wait_until([&] { return service.status().sacn_universes.size() == 2; }, 5));

  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Sender and service share this machine, so the socket must loop its multicast back to local
  // listeners.
  const int loop = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(5568);
  to.sin_addr.s_addr = htonl(sacn_multicast_group(1));
  // The first 0 is the baseline, each 255 is a rise and the other zeros fire nothing: five
  // packets, two GOs.
  for (std::uint8_t v : {0, 255, 0, 255, 0}) {
    const Bytes p = sacn(1, level_at(12, v));
    ASSERT_GT(::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  }
  ::close(fd);
  ASSERT_TRUE(sink.wait_for(2, 5));
  // The last packet fires nothing: its count is what is waited for.
  ASSERT_TRUE(test::wait_until([&] { return service.status().sacn_count >= 5; }, 60)) << service.status().sacn_count;
  // The wait above ends at five or more; equality then catches a packet already counted twice, as
  // would happen if universe 2's socket heard it too.
  EXPECT_EQ(service.status().sacn_count, 5u);
  EXPECT_EQ(sink.actions(), (std::vector{cue_action(action_go, "", "sACN 1/12"), cue_action(action_go, "", "sACN 1/12")}));
}

TEST(DmxInputService, APythonConsoleAndAnArtNetBroadcastFireGo) {
  std::string why;
  ASSERT_TRUE(test::veth_network(why)) << why;
  test::RecordingSink sink;
  InputService service(sink.sink());
  InputsConfig c;
  c.sacn_on = true;
  c.artnet_on = true;
  c.bindings = {trigger(input_kind_sacn, 1, 12, action_go), trigger(input_kind_artnet, 0, 1, action_go)};
  // Taken before the service is configured, so the log searches below start from this test's own
  // lines.
  const std::uint64_t mark = latest_log_sequence();
  service.configure(c, {}, test::veth_address);
  ASSERT_TRUE(test::wait_until(
      [&] { const auto s = service.status(); return s.sacn_listening && s.artnet_listening; }, 5));

  test::PythonPeer console;
  ASSERT_TRUE(console.start({"console", "--iface", test::veth_address, "--universe", "1", "--priority", "100",
                             "--phase", "0.4:12=0", "--phase", "0.4:12=255"},
                            why))
      << why;
  const std::string said = console.finish();
  ASSERT_TRUE(test::wait_for_log(mark, "sACN 1/12 \u2192 GO", 3)) << said;
  // Leaves time for a wrong second GO to reach the log before the count is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(test::count_log(mark, "sACN 1/12 \u2192 GO"), 1) << "once, however many packets hold it up";

  // The first phase holds channel 1 at 0 for the baseline, the second raises it to 255, giving one
  // crossing.
  test::PythonPeer artnet;
  ASSERT_TRUE(artnet.start({"artnet", "--to", test::veth_broadcast, "--universe", "0", "--phase", "0.3:1=0",
                            "--phase", "0.3:1=255"},
                           why))
      << why;
  artnet.finish();
  ASSERT_TRUE(test::wait_for_log(mark, "Art-Net 0/1 \u2192 GO", 3));
  EXPECT_EQ(test::count_log(mark, "Art-Net 0/1 \u2192 GO"), 1);
  EXPECT_EQ(sink.count(), 2u);
  // Nine packets a phase at 30 a second, each counted once.
  ASSERT_TRUE(test::wait_until([&] { return service.status().artnet_count >= 18; }, 5))
      << service.status().artnet_count;
  // Two phases of 0.3 s at 30 packets a second: 2 * 9 = 18.
  EXPECT_EQ(service.status().artnet_count, 18u);
}

}  // namespace
}  // namespace vh
