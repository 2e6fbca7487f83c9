// E1.31 bytes: the data and discovery packets the output builds, field by field, and what is
// read from a packet heard on the network.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/sacn_packets.h"

namespace vh {
namespace {

using Bytes = std::vector<std::uint8_t>;

// All sixteen bytes differ, so a CID copied from the wrong offset or in another byte order fails
// the comparisons below.
const SacnCid test_cid = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x46, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

// Reads two bytes, high byte first, with no bounds check. A test has to settle the packet's size
// before reading near its end.
unsigned be16(const Bytes& b, std::size_t at) { return unsigned(b[at]) << 8 | b[at + 1]; }
unsigned be32(const Bytes& b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// Builds a packet for universe 1025 with sequence number 201. 1025 is 0x0401, two different
// non-zero bytes, so swapped bytes would show.
Bytes data_packet(std::int32_t slots, std::int32_t priority = 150, std::string_view name = "Vanehost",
                  std::uint8_t options = 0) {
  // The array holds 512 levels whatever `slots` says, so a builder that trusted a count of 600
  // would read past its end. The levels start 1, 8, 15 and wrap at 256.
  std::vector<std::uint8_t> levels(512);
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(i * 7 + 1);
  Bytes out;
  build_sacn_data_packet(out, 1025, levels.data(), slots, priority, test_cid, name, 201, options);
  return out;
}

TEST(SacnPackets, DataPacketFieldByField) {
  const Bytes p = data_packet(3);
  // 126 bytes come before the first level, the last of them the start code at 125, and three
  // levels follow.
  ASSERT_EQ(p.size(), 129u);
  const Bytes expected_head = {0x00, 0x10, 0x00, 0x00, 'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 16), expected_head);
  // Each length field holds 7 in its top four bits and, in the lower twelve, the bytes from the
  // field itself to the packet's end. Here that is 129 - 16 = 113, so 0x7071; the fields at 38 and
  // 115 count from their own positions.
  EXPECT_EQ(be16(p, 16), 0x7000u | (129 - 16));
  EXPECT_EQ(be32(p, 18), 0x00000004u);
  EXPECT_EQ(0, std::memcmp(p.data() + 22, test_cid.data(), 16));
  EXPECT_EQ(be16(p, 38), 0x7000u | (129 - 38));
  EXPECT_EQ(be32(p, 40), 0x00000002u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data() + 44)), "Vanehost");
  for (std::size_t i = 44 + 8; i < 108; ++i) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(p[108], 150);
  EXPECT_EQ(be16(p, 109), 0u);
  EXPECT_EQ(p[111], 201);
  EXPECT_EQ(p[112], 0);
  EXPECT_EQ(be16(p, 113), 1025u);
  EXPECT_EQ(be16(p, 115), 0x7000u | (129 - 115));
  EXPECT_EQ(p[117], 0x02);
  EXPECT_EQ(p[118], 0xA1);
  EXPECT_EQ(be16(p, 119), 0x0000u);
  EXPECT_EQ(be16(p, 121), 0x0001u);
  // The count includes the start code: three slots give 4.
  EXPECT_EQ(be16(p, 123), 4u);
  EXPECT_EQ(p[125], 0x00);
  EXPECT_EQ(Bytes(p.begin() + 126, p.end()), (Bytes{1, 8, 15}));
}

TEST(SacnPackets, SlotCountsPrioritiesNamesAndOptionsAreKeptInRange) {
  struct Case {
    std::int32_t slots;
    // Counts below 1 become one slot (126 + 1 = 127) and counts above 512 become 512 (126 + 512 =
    // 638).
    std::size_t length;
  } cases[] = {{512, 638}, {0, 127}, {-4, 127}, {1, 127}, {600, 638}};
  for (const Case& c : cases) {
    const Bytes p = data_packet(c.slots);
    EXPECT_EQ(p.size(), c.length) << c.slots;
    // The count field has to follow the corrected slot count, not the one asked for: 638 bytes
    // give 513, 127 bytes give 2.
    EXPECT_EQ(be16(p, 123), c.length - 126 + 1) << c.slots;
    EXPECT_EQ(p[126], 1) << "the first level is always there";
  }
  EXPECT_EQ(data_packet(3, 250)[108], 200);
  EXPECT_EQ(data_packet(3, -5)[108], 0);

  const Bytes long_name = data_packet(3, 150, std::string(70, 'n'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(long_name.data() + 44), 63), std::string(63, 'n'));
  EXPECT_EQ(long_name[107], 0) << "the 64th byte stays zero";
  const Bytes no_name = data_packet(3, 150, "");
  for (std::size_t i = 44; i < 108; ++i) EXPECT_EQ(no_name[i], 0);

  EXPECT_EQ(data_packet(3, 150, "x", sacn_option_terminated)[112], 0x40);
  EXPECT_EQ(data_packet(3, 150, "x", 0xFF)[112], 0x40) << "Preview and Force Synchronization are never set";
}

TEST(SacnPackets, TheBufferIsRebuiltWholeForEveryPacket) {
  // The buffer starts longer than the packet and full of 0xEE, so a byte the builder skipped, or a
  // length it did not cut, would show.
  Bytes buffer(2000, 0xEE);
  const std::uint8_t one = 9;
  build_sacn_data_packet(buffer, 1, &one, 1, 100, test_cid, "a", 0, 0);
  EXPECT_EQ(buffer.size(), 127u);
  // The one-letter name takes byte 44, so its padding starts at 45.
  for (std::size_t i = 45; i < 108; ++i) EXPECT_EQ(buffer[i], 0) << i;
}

TEST(SacnPackets, DiscoveryPagesOf512) {
  std::vector<std::int32_t> universes(600);
  for (std::size_t i = 0; i < universes.size(); ++i) universes[i] = static_cast<std::int32_t>(i + 1);
  universes[0] = 0;         // out of range below
  universes[599] = 70000;   // and above
  ASSERT_EQ(sacn_discovery_pages(600), 2u);
  EXPECT_EQ(sacn_discovery_pages(0), 1u);
  EXPECT_EQ(sacn_discovery_pages(512), 1u);
  EXPECT_EQ(sacn_discovery_pages(513), 2u);

  Bytes p;
  build_sacn_discovery_packet(p, test_cid, "Vanehost", 0, 1, universes.data(), 512);
  ASSERT_EQ(p.size(), 120u + 1024u);
  // With 512 universes the packet is 1144 bytes, and 1144 - 16 = 1128 still fits the twelve length
  // bits: 0x7468.
  EXPECT_EQ(be16(p, 16), 0x7000u | ((p.size() - 16) & 0x0FFF));
  EXPECT_EQ(be32(p, 18), 0x00000008u);
  EXPECT_EQ(0, std::memcmp(p.data() + 22, test_cid.data(), 16));
  EXPECT_EQ(be16(p, 38), 0x7000u | ((p.size() - 38) & 0x0FFF));
  EXPECT_EQ(be32(p, 40), 0x00000002u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data() + 44)), "Vanehost");
  EXPECT_EQ(be32(p, 108), 0u);
  EXPECT_EQ(be16(p, 112), 0x7000u | ((p.size() - 112) & 0x0FFF));
  EXPECT_EQ(be32(p, 114), 0x00000001u);
  EXPECT_EQ(p[118], 0);
  // This byte is the number of the last page, counted from 0, so two pages give 1.
  EXPECT_EQ(p[119], 1);
  EXPECT_EQ(be16(p, 120), 1u) << "0 is sent as 1";
  EXPECT_EQ(be16(p, 122), 2u);
  EXPECT_EQ(be16(p, 120 + 2 * 511), 512u);

  // The caller passes the page's own part of the list, here the 88 entries from index 512. The
  // same buffer is reused and must shrink from 1144 to 296 bytes.
  build_sacn_discovery_packet(p, test_cid, "Vanehost", 1, 1, universes.data() + 512, 88);
  ASSERT_EQ(p.size(), 120u + 176u);
  EXPECT_EQ(p[118], 1);
  EXPECT_EQ(p[119], 1);
  EXPECT_EQ(be16(p, 120), 513u);
  EXPECT_EQ(be16(p, 120 + 2 * 87), 63999u) << "70000 is sent as 63999";

  // With a count of 0 the list pointer may be null.
  build_sacn_discovery_packet(p, test_cid, "Vanehost", 0, 0, nullptr, 0);
  EXPECT_EQ(p.size(), 120u) << "an empty list is one page with no universes";
  EXPECT_EQ(be16(p, 112), 0x7000u | 8u);
}

TEST(SacnPackets, MulticastGroupsAndUniverseTexts) {
  EXPECT_EQ(sacn_multicast_address(1), "239.255.0.1");
  EXPECT_EQ(sacn_multicast_address(256), "239.255.1.0");
  // The universe's high and low bytes become the last two parts of the address: 63999 is 0xF9FF,
  // so 249 and 255.
  EXPECT_EQ(sacn_multicast_address(63999), "239.255.249.255");
  EXPECT_EQ(sacn_multicast_address(64214), "239.255.250.214");
  EXPECT_EQ(sacn_multicast_group(64214), 0xEFFFFAD6u);
  EXPECT_EQ(universe_text(12), "universe 12");
  EXPECT_EQ(cid_text(test_cid), "102132435465468798a9bacbdcedfe0f");
}

// A console's packet with `slots` levels, its value count and length free to be made wrong.
Bytes console_packet(std::size_t slots, std::string_view name = "Console A") {
  Bytes levels(slots);
  // Slot i carries i + 3, so the tenth slot reads 12 in the checks below.
  for (std::size_t i = 0; i < slots; ++i) levels[i] = static_cast<std::uint8_t>(i + 3);
  Bytes out;
  build_sacn_data_packet(out, 7, levels.data(), static_cast<std::int32_t>(std::min<std::size_t>(slots, 512)), 100,
                         test_cid, name, 0, 0);
  return out;
}

TEST(SacnPackets, AConsolePacketIsReadOnlyWhenEveryCheckHolds) {
  SacnConsolePacket packet;
  const Bytes good = console_packet(10);
  ASSERT_TRUE(parse_sacn_console_packet(good.data(), good.size(), packet));
  EXPECT_EQ(packet.dmx.universe, 7);
  EXPECT_EQ(packet.dmx.priority, 100);
  EXPECT_EQ(packet.dmx.cid, test_cid);
  EXPECT_EQ(packet.name, "Console A");
  EXPECT_EQ(packet.dmx.slot_count, 10);
  EXPECT_EQ(packet.dmx.levels[9], 12);
  EXPECT_EQ(packet.dmx.levels[10], 0);
  EXPECT_FALSE(packet.dmx.preview || packet.dmx.terminated);

  // Each case changes one byte of an otherwise good packet, so a refusal can only come from that
  // byte. Offsets 21 and 43 are the low bytes of the four-byte vectors at 18 and 40; 8 is the root
  // vector discovery packets carry.
  struct Spoil {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  } spoils[] = {{"identifier", 4, 'B'},   {"identifier's zero", 13, 1}, {"root vector", 21, 8},
                {"framing vector", 43, 1}, {"DMP vector", 117, 3},      {"start code", 125, 0xCC}};
  for (const Spoil& s : spoils) {
    Bytes bad = good;
    bad[s.at] = s.value;
    EXPECT_FALSE(parse_sacn_console_packet(bad.data(), bad.size(), packet)) << s.what;
  }
  // 125 bytes end just before the start code at index 125.
  EXPECT_FALSE(parse_sacn_console_packet(good.data(), 125, packet)) << "shorter than a header";
  EXPECT_FALSE(parse_sacn_console_packet(nullptr, 0, packet));

  Bytes too_many = good;
  too_many[124] = 12;  // 11 slots announced, 10 there
  EXPECT_FALSE(parse_sacn_console_packet(too_many.data(), too_many.size(), packet));
  Bytes start_only = good;
  // A count of 1 covers the start code alone.
  start_only[123] = 0;
  start_only[124] = 1;
  EXPECT_FALSE(parse_sacn_console_packet(start_only.data(), start_only.size(), packet)) << "no slot";
  Bytes flags = good;
  // The low byte still says 11, so the count stays at ten slots.
  flags[123] = 0x70;  // flags in the top bits are not part of the count
  EXPECT_TRUE(parse_sacn_console_packet(flags.data(), flags.size(), packet));

  // 600 slots announced and present: 512 taken.
  Bytes big = good;
  // The first ten levels stay and the added ones are 0x55. The three length fields still describe
  // the ten-slot packet, yet it is accepted: they need not match the bytes received.
  big.resize(126 + 600, 0x55);
  big[123] = 601 >> 8;
  big[124] = 601 & 0xFF;
  ASSERT_TRUE(parse_sacn_console_packet(big.data(), big.size(), packet));
  EXPECT_EQ(packet.dmx.slot_count, 512);
  EXPECT_EQ(packet.dmx.levels[511], 0x55);

  // A count of 513 carries 512 slots (14.106's reading is the same).
  SacnDmxPacket dmx;
  Bytes full = console_packet(512);
  // One byte more than the count covers; it must not become a slot.
  full.push_back(0x77);
  full[123] = 513 >> 8;
  full[124] = 513 & 0xFF;
  ASSERT_TRUE(parse_sacn_packet(full.data(), full.size(), dmx));
  EXPECT_EQ(dmx.slot_count, 512);
}

TEST(SacnPackets, OptionsAndNamesAsSent) {
  SacnConsolePacket packet;
  Bytes p = console_packet(4, std::string(64, 'q'));
  // The builder cuts at 63; a console may fill all 64 bytes without a zero.
  p[107] = 'q';
  // 0xC0 sets both 0x80, preview, and 0x40, terminated.
  p[112] = 0xC0;
  ASSERT_TRUE(parse_sacn_console_packet(p.data(), p.size(), packet));
  // With no zero byte in the field, reading must stop after 64 bytes, or the priority at 108 would
  // join the name.
  EXPECT_EQ(packet.name, std::string(64, 'q'));
  EXPECT_TRUE(packet.dmx.preview);
  EXPECT_TRUE(packet.dmx.terminated);
  p[112] = 0x40;
  // The bytes after this zero are still 'q', so only stopping at it gives three letters.
  p[44 + 3] = 0;
  ASSERT_TRUE(parse_sacn_console_packet(p.data(), p.size(), packet));
  EXPECT_EQ(packet.name, "qqq") << "up to the first zero byte";
  EXPECT_FALSE(packet.dmx.preview);
}

}  // namespace
}  // namespace vh
