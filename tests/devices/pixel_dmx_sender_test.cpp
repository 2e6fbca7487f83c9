// The pixel DMX sender: cells laid out as RGB DMX pixels, and pictures from a pixel frame store
// sent through a real sACN output in this test program's network namespace.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "devices/pixel_dmx_sender.h"
#include "dmx_test_util.h"
#include "net_test_util.h"
#include "output/pixel_frame_store.h"

namespace vh {
namespace {

using Levels = DmxOutService::Levels;
using test::Heard;

std::vector<std::uint8_t> colour_cells(std::size_t count, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), {r, g, b});
  return out;
}

// Byte i holds i % 251, so a check can tell where a level came from: byte 510 holds 8 and byte 512
// holds 10. The values start again every 251 bytes, which is out of step with both cells and
// universes.
std::vector<std::uint8_t> numbered_cells(std::size_t count) {
  std::vector<std::uint8_t> out(count * 3);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i % 251);
  return out;
}

// The byte count always matches width x height here, so a false result comes from the size, the
// universe or the address. The one case with too few bytes calls cells_to_dmx directly.
bool convert(std::size_t width, std::size_t height, int universe, int address, std::vector<DmxPixelBlock>& blocks) {
  const auto cells = numbered_cells(width * height);
  return cells_to_dmx(cells.data(), cells.size(), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                      static_cast<std::uint16_t>(universe), static_cast<std::uint16_t>(address), blocks);
}

TEST(CellsToDmx, LayoutAndLimits) {
  std::vector<DmxPixelBlock> blocks;
  // 170 cells take 510 channels, indices 0 to 509. The last two channels cannot hold a whole cell,
  // so they stay undriven instead of taking part of the next one.
  ASSERT_TRUE(convert(170, 1, 5, 1, blocks));
  ASSERT_EQ(blocks.size(), 1u) << "170 cells from address 1 fill one universe";
  EXPECT_EQ(blocks[0].universe, 5);
  EXPECT_EQ(blocks[0].driven[509], 1);
  EXPECT_EQ(blocks[0].driven[510], 0);
  EXPECT_EQ(blocks[0].driven[511], 0);

  ASSERT_TRUE(convert(171, 1, 5, 1, blocks));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].universe, 6);
  EXPECT_EQ(blocks[1].levels[0], (170 * 3) % 251) << "the 171st cell at channels 1 to 3 of the next universe";
  EXPECT_EQ(blocks[1].levels[2], (170 * 3 + 2) % 251);
  EXPECT_EQ(blocks[1].driven[2], 1);
  EXPECT_EQ(blocks[1].driven[3], 0);

  // 64 universes of 170 cells hold 10880 cells from address 1. One cell more would need a 65th
  // universe, and the whole picture is refused instead of being cut.
  EXPECT_TRUE(convert(64 * 170, 1, 1, 1, blocks));
  EXPECT_EQ(blocks.size(), 64u);
  EXPECT_FALSE(convert(64 * 170 + 1, 1, 1, 1, blocks));
  EXPECT_TRUE(blocks.empty()) << "a failure leaves no blocks";
  // From address 510 the first universe has room for one cell, at channels 510 to 512. The other
  // 63 take 170 each, so the limit falls to 1 + 63 * 170 = 10711 cells.
  EXPECT_TRUE(convert(1 + 63 * 170, 1, 1, 510, blocks));
  EXPECT_EQ(blocks.size(), 64u);
  EXPECT_FALSE(convert(2 + 63 * 170, 1, 1, 510, blocks));

  // Address 508: one cell in the first universe, at 508..510; channels below stay undriven.
  ASSERT_TRUE(convert(2, 1, 9, 508, blocks));
  // The second cell would need channels 511 to 513, so it moves whole to channel 1 of the next
  // universe. Its first byte is byte 3 of the picture, hence the level 3 in blocks[1].
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].driven[506], 0);
  EXPECT_EQ(blocks[0].driven[507], 1);
  EXPECT_EQ(blocks[0].driven[509], 1);
  EXPECT_EQ(blocks[0].driven[510], 0);
  EXPECT_EQ(blocks[1].levels[0], 3);

  // Rows one after the other, no reordering.
  ASSERT_TRUE(convert(3, 2, 1, 4, blocks));
  // Address 4 is index 3, since addresses count from 1 and the arrays from 0. The 3 x 2 cells are
  // 18 bytes, and the second row follows at byte 9 with no gap.
  for (std::size_t c = 0; c < 18; ++c) EXPECT_EQ(blocks[0].levels[3 + c], c) << c;
  EXPECT_EQ(blocks[0].driven[2], 0);

  // One cell fits in universe 63999 from address 510, so the second would have to go to 64000. The
  // single cell on the next line is still accepted.
  EXPECT_FALSE(convert(2, 1, 63999, 510, blocks)) << "past universe 63999";
  EXPECT_TRUE(convert(1, 1, 63999, 510, blocks));
  EXPECT_FALSE(convert(1, 1, 0, 1, blocks)) << "universe 0";
  // An address must leave room for one whole cell: 510 is the last that does, as 511 has only two
  // channels left.
  EXPECT_FALSE(convert(1, 1, 1, 0, blocks));
  EXPECT_FALSE(convert(1, 1, 1, 511, blocks));
  EXPECT_FALSE(convert(0, 4, 1, 1, blocks)) << "no cells";
  // Three cells are 9 bytes, while 2 x 2 cells need 12.
  const auto short_cells = numbered_cells(3);
  EXPECT_FALSE(cells_to_dmx(short_cells.data(), short_cells.size(), 2, 2, 1, 1, blocks)) << "fewer bytes than cells";
}

// A sender on a store of the test's own, its clock in the test's hands, and a real sACN output.
struct Sender : ::testing::Test {
  // The sender is built on this service and on the store, so both must outlive it. TearDown keeps
  // that order by hand.
  std::unique_ptr<DmxOutService> service;
  PixelFrameStore store;
  // Atomic because the sender calls its clock from its own thread while a test moves the time. It
  // stands still at 100.0 until a test sets it, so no picture grows old by itself on a slow
  // machine.
  std::atomic<double> now{100.0};
  std::atomic<int> passes{0};  // the sender reads its clock once a pass
  std::unique_ptr<PixelDmxSender> sender;
  // The log position when the test began. lines() reads from here, so messages of earlier tests
  // are not counted.
  std::uint64_t mark = 0;

  void SetUp() override {
    std::string why;
    // A failed assertion here skips the test body, but TearDown still runs. That is why TearDown
    // checks sender before it calls stop.
    ASSERT_TRUE(test::private_network(why)) << why;
    service = std::make_unique<DmxOutService>(test::cid_of(0x77));
    DmxOutService::Settings on;
    on.on = true;
    service->configure(on);
    // Taken before the sender exists, so that even its first message falls after the mark.
    mark = latest_log_sequence();
    sender = std::make_unique<PixelDmxSender>(*service, store, [this] {
      ++passes;
      return now.load();
    });
  }
  void TearDown() override {
    // The sender is stopped and destroyed before the service it sends through.
    if (sender) sender->stop();
    sender.reset();
    service.reset();
  }
  // store.put can return false, so it is tried again for up to 2 seconds. A failed assertion
  // leaves only this helper: the test is marked as failed but runs on.
  void put(std::int32_t output, std::int32_t width, std::int32_t height, std::vector<std::uint8_t> cells) {
    ASSERT_TRUE(test::wait_until([&] { return store.put(output, width, height, cells, 0); }, 2));
  }
  // An index past the end gives a default Row, so a check on it fails instead of reading out of
  // bounds. Every call takes a new status, so keep the Row in a variable when several fields must
  // belong together.
  PixelDmxSender::Row row(std::size_t i) {
    const auto rows = sender->status();
    return i < rows.size() ? rows[i] : PixelDmxSender::Row{};
  }
  // ok is not called on an empty list, so a predicate may read rows[0] without a check. One that
  // reads rows[1] must test the size first.
  bool wait_rows(const std::function<bool(const std::vector<PixelDmxSender::Row>&)>& ok) {
    return test::wait_until(
        [&] {
          const auto rows = sender->status();
          return !rows.empty() && ok(rows);
        },
        5);
  }
  // A universe that is not listed and one without producers both give an empty list, so "released"
  // can be tested with empty().
  std::vector<std::string> producers_of(std::int32_t universe) {
    for (const auto& r : service->status().universes)
      if (r.universe == universe) return r.producers;
    return {};
  }
  std::vector<std::string> lines() {
    std::vector<LogEntry> all;
    Log::get().snapshot_after(mark, all);
    std::vector<std::string> out;
    for (const LogEntry& e : all)
      if (e.category == "Lucimesh") out.push_back(e.message);
    return out;
  }
  // Compares whole messages, not parts of them. Counting them lets a test show that a line was
  // written once and not repeated.
  int said(const std::string& text) {
    int n = 0;
    for (const std::string& l : lines()) n += l == text;
    return n;
  }
};

// The 4 x 4 still of one colour on universe 2 from address 1: slots 1..48 carry it, from
// "Vanehost", and the universes map holds the same levels.
TEST_F(Sender, AStillOfOneColourReachesTheWire) {
  test::Listener receiver({2});
  receiver.only_from(test::cid_of(0x77));
  sender->set_outputs({{1, "Output 1", 2, 1}});
  put(1, 4, 4, colour_cells(16, 200, 100, 50));
  // The picture count reaching 1 shows that the sender has taken the picture. The checks on status
  // and map below rely on this wait.
  ASSERT_TRUE(wait_rows([](const auto& rows) { return rows.size() == 1 && rows[0].pictures == 1; }));
  EXPECT_EQ(said("Output 1: sending its cells as DMX pixels from universe 2, address 1."), 1);
  const PixelDmxSender::Row r = row(0);
  EXPECT_EQ(r.first_universe, 2);
  EXPECT_EQ(r.last_universe, 2);
  EXPECT_EQ(r.cells, 16);
  EXPECT_TRUE(r.live);
  EXPECT_FALSE(r.shared);
  EXPECT_TRUE(test::wait_until([&] { return producers_of(2) == std::vector<std::string>{"Lucimesh"}; }, 5));

  PixelDmxSender::UniverseMap map;
  // Asking with generation 0 fills the map, and the returned generation is the one to ask with
  // next time.
  const std::uint64_t generation = sender->universes_since(0, &map);
  EXPECT_GT(generation, 0u);
  ASSERT_EQ(map.count(2), 1u);
  // The map's levels are signed 16-bit so that -1 can mark a channel that no output drives, apart
  // from a driven channel at 0. 16 cells drive indices 0 to 47, so index 48 is the first -1.
  const std::int16_t colour[3] = {200, 100, 50};
  for (std::size_t c = 0; c < 48; ++c) EXPECT_EQ(map[2][c], colour[c % 3]) << c;
  EXPECT_EQ(map[2][48], -1);
  PixelDmxSender::UniverseMap untouched;
  EXPECT_EQ(sender->universes_since(generation, &untouched), generation);
  EXPECT_TRUE(untouched.empty()) << "copied only after a change";

  std::vector<Heard> heard;
  ASSERT_TRUE(test::wait_until(
      [&] {
        // Packets are taken until one has all 512 slots and starts with the picture's red. Any
        // packet with other levels is passed over.
        for (Heard& h : receiver.take(1, 0.2))
          if (h.slots.size() == 512 && h.slots[0] == 200) heard.push_back(h);
        return !heard.empty();
      },
      5));
  const Heard& h = heard.back();
  EXPECT_EQ(h.name, "Vanehost");
  EXPECT_EQ(h.universe, 2);
  for (std::size_t c = 0; c < 48; c += 3) {
    EXPECT_EQ(h.slots[c], 200) << c;
    EXPECT_EQ(h.slots[c + 1], 100) << c;
    EXPECT_EQ(h.slots[c + 2], 50) << c;
  }
  // The wire has no mark for an undriven channel: the slot that is -1 in the map goes out as 0.
  EXPECT_EQ(h.slots[48], 0) << "mode 1: over zeros";
}

// Pass after pass over the same picture copies nothing out of the store; the next picture is
// copied once.
TEST_F(Sender, AnUnchangedPictureIsNotCopiedAgain) {
  sender->set_outputs({{1, "Output 1", 2, 1}});
  put(1, 16, 16, colour_cells(256, 9, 8, 7));
  ASSERT_TRUE(wait_rows([](const auto& rows) { return rows.size() == 1 && rows[0].pictures == 1; }));
  // Read after the first picture is counted, so its own copy is already in the number.
  const std::uint64_t copies = store.copies();
  const int from = passes.load();
  // Waiting for passes instead of time shows that the sender really looked at the store again,
  // however slow the machine is.
  ASSERT_TRUE(test::wait_until([&] { return passes.load() >= from + 20; }, 10));
  EXPECT_EQ(store.copies(), copies) << "20 passes over one picture";
  put(1, 16, 16, colour_cells(256, 1, 2, 3));
  ASSERT_TRUE(wait_rows([](const auto& rows) { return rows[0].pictures == 2; }));
  const int after = passes.load();
  // Five more passes give a second copy of the new picture time to show up before the count is
  // compared.
  ASSERT_TRUE(test::wait_until([&] { return passes.load() >= after + 5; }, 10));
  EXPECT_EQ(store.copies(), copies + 1);
}

TEST_F(Sender, APictureThatStopsIsLetGoAfterASecondAndComesBackQuietly) {
  sender->set_outputs({{3, "Output 3", 10, 1}});
  put(3, 2, 1, colour_cells(2, 1, 2, 3));
  ASSERT_TRUE(wait_rows([](const auto& rows) { return rows.size() == 1 && rows[0].pictures == 1; }));
  ASSERT_TRUE(test::wait_until([&] { return producers_of(10) == std::vector<std::string>{"Lucimesh"}; }, 5));
  // The picture came at 100.0, so it is now 0.9 seconds old by the sender's clock. The real sleep
  // only gives the sender time to make passes with the new time.
  now = 100.9;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(producers_of(10), std::vector<std::string>{"Lucimesh"}) << "not before a second";
  // At 1.2 seconds the picture is past the limit. The universe must lose its producer and the row
  // must stop being live.
  now = 101.2;
  ASSERT_TRUE(test::wait_until([&] { return producers_of(10).empty(); }, 5));
  ASSERT_TRUE(wait_rows([](const auto& rows) { return !rows[0].live; }));
  // Leaves time for a wrongly repeated message, so that the count of 1 means something.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(said("Output 3: no picture for a second; its universes are no longer sent."), 1);
  // The same cells are put again and still count as picture 2: what is counted is the put, not a
  // change of colour.
  put(3, 2, 1, colour_cells(2, 1, 2, 3));
  ASSERT_TRUE(wait_rows([](const auto& rows) { return rows[0].pictures == 2; }));
  EXPECT_TRUE(test::wait_until([&] { return producers_of(10) == std::vector<std::string>{"Lucimesh"}; }, 5));
  EXPECT_EQ(said("Output 3: sending its cells as DMX pixels from universe 10, address 1."), 1) << "no new line";
}

TEST_F(Sender, APictureThatDoesNotFitIsSaidOnceAndAFittingOneSendsAgain) {
  sender->set_outputs({{4, "Output 4 (Wall)", 20, 1}});
  put(4, 10, 1, colour_cells(10, 9, 9, 9));
  ASSERT_TRUE(wait_rows([](const auto& rows) { return rows[0].pictures == 1; }));
  // 200 x 60 is 12000 cells, more than the 10880 that 64 universes hold from address 1. Three such
  // pictures in a row must still give one log line.
  for (int i = 0; i < 3; ++i) put(4, 200, 60, colour_cells(12000, 1, 1, 1));
  const std::string problem = "does not fit as DMX pixels from universe 20, address 1 (at most 64 universes, address 1 "
                              "to 510).";
  // The row's problem is the log line without the output's name in front, so one string serves for
  // both checks.
  ASSERT_TRUE(wait_rows([&](const auto& rows) { return rows[0].problem == problem; }));
  ASSERT_TRUE(test::wait_until([&] { return producers_of(20).empty(); }, 5));
  // While nothing fits, the row shows universe 0, which is not a valid universe, and the earlier
  // picture's universe is released.
  EXPECT_EQ(row(0).first_universe, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(said("Output 4 (Wall) " + problem), 1);
  put(4, 10, 1, colour_cells(10, 9, 9, 9));
  ASSERT_TRUE(wait_rows([](const auto& rows) { return rows[0].problem.empty() && rows[0].first_universe == 20; }));
}

// Two outputs on one universe: both rows say so, and each keeps its own cells on the wire (a
// picture of one replaces only its own channels).
TEST_F(Sender, OutputsSharingAUniverseKeepEachOthersCells) {
  // Output 5 has 16 cells on channels 1 to 48, and Output 6 starts right behind at 49 and ends at
  // 96. No channel overlaps: being on the same universe is enough to count as shared.
  sender->set_outputs({{5, "Output 5", 30, 1}, {6, "Output 6", 30, 49}});
  put(5, 4, 4, colour_cells(16, 11, 12, 13));
  put(6, 4, 4, colour_cells(16, 21, 22, 23));
  ASSERT_TRUE(wait_rows([](const auto& rows) { return rows.size() == 2 && rows[0].pictures == 1 && rows[1].pictures == 1; }));
  EXPECT_TRUE(row(0).shared);
  EXPECT_TRUE(row(1).shared);
  put(5, 4, 4, colour_cells(16, 14, 15, 16));
  ASSERT_TRUE(wait_rows([](const auto& rows) { return rows[0].pictures == 2; }));
  PixelDmxSender::UniverseMap map;
  sender->universes_since(0, &map);
  // Index 0 has Output 5's new red. Indices 48 and 95 are the first and last channels of Output 6,
  // which sent nothing new.
  EXPECT_EQ(map[30][0], 14);
  EXPECT_EQ(map[30][48], 21) << "the other output's cells are still there";
  EXPECT_EQ(map[30][95], 23);
  Levels sent{};
  ASSERT_TRUE(test::wait_until([&] { return service->console_levels(30, sent) && sent[0] == 14 && sent[48] == 21; }, 5));

  // One of them is no longer sent: the other keeps the universe.
  sender->set_outputs({{6, "Output 6", 30, 49}});
  ASSERT_TRUE(wait_rows([](const auto& rows) { return rows.size() == 1 && !rows[0].shared; }));
  EXPECT_EQ(said("Output 5: no longer sent to Lucimesh."), 1);
  // Output 5's channels fall back to 0 instead of holding their last level, while Output 6's stay
  // as they were.
  ASSERT_TRUE(test::wait_until([&] { return service->console_levels(30, sent) && sent[0] == 0 && sent[48] == 21; }, 5));
}

TEST_F(Sender, ANewUniverseIsANewTargetAndAShrinkingPictureLetsUniversesGo) {
  sender->set_outputs({{7, "Output 7", 40, 1}});
  put(7, 200, 1, colour_cells(200, 5, 5, 5));  // 170 + 30: universes 40 and 41
  ASSERT_TRUE(wait_rows([](const auto& rows) { return rows[0].pictures == 1; }));
  EXPECT_EQ(row(0).last_universe, 41);
  ASSERT_TRUE(test::wait_until([&] { return producers_of(41) == std::vector<std::string>{"Lucimesh"}; }, 5));
  // 100 cells fit in universe 40 alone. The clock has not moved, so 41 is let go because the
  // picture shrank and not because it grew old.
  put(7, 100, 1, colour_cells(100, 5, 5, 5));
  ASSERT_TRUE(wait_rows([](const auto& rows) { return rows[0].pictures == 2; }));
  ASSERT_TRUE(test::wait_until([&] { return producers_of(41).empty(); }, 5)) << "released in the same send";
  EXPECT_EQ(row(0).last_universe, 40);

  // The id and name stay, but the new universe makes it another target: the old one is reported as
  // ended and the new one as started.
  sender->set_outputs({{7, "Output 7", 50, 1}});
  ASSERT_TRUE(test::wait_until([&] { return producers_of(40).empty(); }, 5));
  EXPECT_EQ(said("Output 7: no longer sent to Lucimesh."), 1);
  EXPECT_EQ(said("Output 7: sending its cells as DMX pixels from universe 50, address 1."), 1);
  put(7, 100, 1, colour_cells(100, 5, 5, 5));
  ASSERT_TRUE(test::wait_until([&] { return producers_of(50) == std::vector<std::string>{"Lucimesh"}; }, 5));

  // The same list again changes nothing and says nothing.
  const auto before = lines().size();
  // The caller may pass its list again and again: an equal list must not restart the output or add
  // to the log.
  for (int i = 0; i < 5; ++i) sender->set_outputs({{7, "Output 7", 50, 1}});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(lines().size(), before);

  // Stopping lets go of every universe.
  sender->stop();
  EXPECT_TRUE(test::wait_until([&] { return producers_of(50).empty(); }, 5));
  PixelDmxSender::UniverseMap map;
  sender->universes_since(0, &map);
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace vh
