/*
 * Lays pictures of RGB cells out as DMX universes and hands them to the DMX output service from a
 * thread of its own. Each pass takes over a changed target list, asks the picture store for a
 * newer picture per target, converts it into blocks_, keeps the levels in the target's state and
 * publishes the universes it touches. states_ and blocks_ belong to that thread, while the target
 * list, the status rows and the universes map are shared with callers under mutex_. A universe is
 * rebuilt from the levels held in states_, so a state has to be updated before its universes are
 * published.
 */
#include "devices/pixel_dmx_sender.h"

#include <pthread.h>

#include <algorithm>
#include <stdexcept>

#include "app/log.h"
#include "app/platform/clock.h"
#include "app/service_errors.h"
#include "output/pixel_frame_store.h"

namespace vh {

namespace {

constexpr const char* category = "Lucimesh";
constexpr const char* producer = "Lucimesh";
constexpr std::int64_t pass_gap_ns = 4'000'000;
constexpr double picture_timeout = 1.0;  // seconds without a new picture before letting go
constexpr std::uint32_t cells_per_universe = 170;
constexpr std::uint32_t max_universes = 64;

double steady_seconds() { return static_cast<double>(steady_now_ns()) / 1e9; }

}  // namespace

bool cells_to_dmx(const std::uint8_t* cells, std::size_t cell_bytes, std::uint16_t width, std::uint16_t height,
                  std::uint16_t start_universe, std::uint16_t start_address, std::vector<DmxPixelBlock>& blocks) {
  // Widened before multiplying: 65535 x 65535 does not fit in an int, and count * 3 below needs
  // the room too.
  const std::uint64_t count = std::uint64_t(width) * height;
  const std::uint32_t address = start_address;
  if (count == 0 || address < 1 || address > 510 || !cells || cell_bytes < count * 3) {
    blocks.clear();
    return false;
  }
  // Whole cells only, since a cell is never split between universes. Address 1 gives 512 / 3 = 170
  // cells, address 510 gives 1, and address 508 also gives 1, leaving channels 511 and 512
  // undriven.
  const std::uint64_t first = (513 - address) / 3;
  // Rounds the remainder up: 400 cells at address 100 put 137 in the first universe, and the other
  // 263 need (263 + 169) / 170 = 2 more, so 3 in all. The count <= first case is split off because
  // the unsigned subtraction would wrap.
  const std::uint64_t universes = count <= first ? 1 : 1 + (count - first + cells_per_universe - 1) / cells_per_universe;
  // The last universe is checked in 64 bits here, so the cast to 16 bits below cannot wrap.
  if (universes > max_universes || start_universe == 0 || start_universe + universes - 1 > 63999) {
    blocks.clear();
    return false;
  }
  blocks.resize(universes);
  // Only driven is cleared. levels may still hold bytes of an earlier conversion, so a reader must
  // look at driven first, as send() does.
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    blocks[b].universe = static_cast<std::uint16_t>(start_universe + b);
    blocks[b].driven.fill(0);
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    DmxPixelBlock* block;
    std::size_t channel;  // 0-based channel of the cell's red
    if (i < first) {
      block = &blocks[0];
      channel = address - 1 + 3 * i;
    } else {
      // Cells after the first universe are counted from zero again. With 137 cells in the first,
      // cell 137 has j = 0 and lands on channel index 0 of block 1, and cell 307 has j = 170 and
      // opens block 2.
      const std::uint64_t j = i - first;
      block = &blocks[1 + j / cells_per_universe];
      channel = 3 * (j % cells_per_universe);
    }
    for (std::size_t c = 0; c < 3; ++c) {
      block->levels[channel + c] = cells[3 * i + c];
      block->driven[channel + c] = 1;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

PixelDmxSender::PixelDmxSender(DmxOutService& service)
    : PixelDmxSender(service, PixelFrameStore::instance(), steady_seconds) {}

PixelDmxSender::PixelDmxSender(DmxOutService& service, PixelFrameStore& store, Clock clock)
    : service_(service), store_(store), clock_(clock ? std::move(clock) : Clock(steady_seconds)) {
  // Started in the body rather than the initializer list: states_ and blocks_ are declared after
  // thread_, so they would not be constructed yet when run() uses them.
  thread_ = std::thread([this] { run(); });
}

PixelDmxSender::~PixelDmxSender() {
  // After stop() the thread is joined and nothing is left to do. Destroying a std::thread that is
  // still joinable would end the program.
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // cannot join itself; never reached by the program
    return;
  }
  stop();
}

void PixelDmxSender::stop() {
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id())
    throw std::logic_error("The pixel DMX sender cannot be stopped from its own thread.");
  // Set only after the check above, so a refused call leaves the sender running. The thread reads
  // the flag between passes: the join waits for the current pass, its pause and the release of the
  // universes.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void PixelDmxSender::set_outputs(std::vector<Target> targets) {
  std::lock_guard lock(mutex_);
  // An equal list returns here, so calling this every frame does not make the thread rebuild its
  // states.
  if (targets == configured_) return;
  configured_ = std::move(targets);
  changed_ = true;
}

std::vector<PixelDmxSender::Row> PixelDmxSender::status() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

std::uint64_t PixelDmxSender::universes_since(std::uint64_t known, UniverseMap* out) const {
  std::lock_guard lock(mutex_);
  // A null `out` just asks for the generation. Starting with known 0 and an empty map is correct,
  // because generation_ starts at 0 with universes_ empty.
  if (out && known != generation_) *out = universes_;
  return generation_;
}

void PixelDmxSender::run() {
  pthread_setname_np(pthread_self(), "pixel DMX");
  ServiceErrors errors(category, "pixel DMX sender");
  while (!stop_.load()) {
    try {
      pass();
    } catch (...) {
      errors.report_unknown();
    }
    // The pause counts from the end of the pass, so the period is 4 ms plus the time the pass
    // took.
    sleep_until_ns(steady_now_ns() + pass_gap_ns);
  }
  // A universe shared by two targets is first published with the remaining target's levels, then
  // released when that one goes too.
  for (TargetState& state : states_) release_target(state);
}

void PixelDmxSender::pass() {
  take_new_list();
  const double now = clock_();
  PixelFrameStore::Frame picture;
  for (TargetState& state : states_) {
    const Target& t = state.target;
    // Only a new picture is copied: a copy holds the store, and a picture the renderer puts
    // meanwhile is dropped.
    if (store_.latest_if_new(t.output, state.last_picture, picture)) {
      // Noted before the size is checked, so a picture that does not fit is not converted again on
      // every pass.
      state.last_picture = picture.count;
      state.last_picture_time = now;
      // The ranges are tested before the casts, which would otherwise turn universe 65537 into 1.
      // cells_to_dmx runs last and only on values that fit.
      const bool fits = picture.width >= 0 && picture.width <= 0xFFFF && picture.height >= 0 &&
                        picture.height <= 0xFFFF && t.universe >= 0 && t.universe <= 0xFFFF && t.address >= 0 &&
                        t.address <= 0xFFFF &&
                        cells_to_dmx(picture.cells.data(), picture.cells.size(),
                                     static_cast<std::uint16_t>(picture.width), static_cast<std::uint16_t>(picture.height),
                                     static_cast<std::uint16_t>(t.universe), static_cast<std::uint16_t>(t.address),
                                     blocks_);
      if (fits) {
        send(state, picture.width, picture.height);
      } else {
        const std::string problem = "does not fit as DMX pixels from universe " + std::to_string(t.universe) +
                                    ", address " + std::to_string(t.address) +
                                    " (at most 64 universes, address 1 to 510).";
        // Warns when the text changes, not for each picture. send() clears the problem, so the
        // same fault after a good picture is logged again.
        if (problem != state.problem) Log::get().warn(category, t.name + " " + problem);
        state.problem = problem;
        state.first_universe = state.last_universe = 0;
        release_target(state);
      }
    } else if (state.sending && now - state.last_picture_time > picture_timeout) {
      release_target(state);
      Log::get().warn(category, t.name + ": no picture for a second; its universes are no longer sent.");
    }
  }
  publish_rows(now);
}

void PixelDmxSender::take_new_list() {
  std::vector<Target> targets;
  {
    // The lock covers only the copy: release_target below takes mutex_ itself, and a std::mutex
    // must not be locked twice by one thread.
    std::lock_guard lock(mutex_);
    if (!changed_) return;
    changed_ = false;
    targets = configured_;
  }
  std::vector<TargetState> old = std::move(states_);
  std::vector<bool> taken(old.size(), false);
  std::vector<TargetState> fresh;
  fresh.reserve(targets.size());
  for (const Target& t : targets) {
    bool moved = false;
    // A state is kept only if the whole target is equal, so a new name or address starts afresh.
    // `taken` lets two equal targets each claim a state of their own.
    for (std::size_t i = 0; i < old.size() && !moved; ++i)
      if (!taken[i] && old[i].target == t) {
        taken[i] = true;
        fresh.push_back(std::move(old[i]));
        moved = true;
      }
    if (moved) continue;
    TargetState state;
    state.target = t;
    fresh.push_back(std::move(state));
    Log::get().info(category, t.name + ": sending its cells as DMX pixels from universe " + std::to_string(t.universe) +
                                  ", address " + std::to_string(t.address) + ".");
  }
  states_ = std::move(fresh);
  // Let go of the targets no longer listed; the kept ones are already in place, so a universe
  // they share stays sent with their levels.
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (taken[i]) continue;
    release_target(old[i]);
    Log::get().info(category, old[i].target.name + ": no longer sent to Lucimesh.");
  }
}

void PixelDmxSender::send(TargetState& state, std::int32_t width, std::int32_t height) {
  std::set<std::uint16_t> now_driven;
  std::map<std::uint16_t, Levels> levels;
  for (const DmxPixelBlock& block : blocks_) {
    Levels& l = levels[block.universe];
    // -1 means not driven, which differs from 0, a cell that is black. It also masks the stale
    // bytes blocks_ may hold.
    for (std::size_t c = 0; c < 512; ++c) l[c] = block.driven[c] ? block.levels[c] : std::int16_t(-1);
    now_driven.insert(block.universe);
  }
  // Old and new universes together: when a picture shrinks from universes 1 to 3 to 1 and 2,
  // universe 3 must be published again to drop this target's levels.
  std::set<std::uint16_t> touched = state.universes;
  touched.insert(now_driven.begin(), now_driven.end());
  // Must come before publishing, because publish_universe reads the levels from states_.
  state.levels = std::move(levels);
  {
    // This sender's mutex, then the sACN output's: always in that order.
    std::lock_guard lock(mutex_);
    for (const std::uint16_t u : touched) publish_universe(u);
    ++generation_;
  }
  state.universes = std::move(now_driven);
  state.sending = true;
  ++state.pictures_sent;
  state.first_universe = blocks_.front().universe;
  state.last_universe = blocks_.back().universe;
  // Cannot overflow: cells_to_dmx accepted the size, so the product is at most 64 x 170 = 10880.
  state.cells = width * height;
  state.problem.clear();
}

void PixelDmxSender::release_target(TargetState& state) {
  // Cleared first so that the merge leaves this target out. state.universes stays until the loop
  // is done, as it tells which universes to publish.
  state.levels.clear();
  if (!state.universes.empty()) {
    std::lock_guard lock(mutex_);
    for (const std::uint16_t u : state.universes) publish_universe(u);
    ++generation_;
  }
  state.universes.clear();
  state.sending = false;
}

void PixelDmxSender::publish_universe(std::uint16_t universe) {
  // Targets sharing a universe are merged (a later target wins a channel both drive): each
  // picture replaces all 512 levels of the producer, so sending one target's alone would blank
  // the others' cells in turn.
  Levels merged;
  // Channels no target drives stay at -1. With targets at addresses 1 and 2 of one universe, the
  // later in states_ wins channels 2 and 3, and channel 1 keeps the earlier one's level.
  merged.fill(-1);
  bool driven = false;
  for (const TargetState& s : states_) {
    const auto found = s.levels.find(universe);
    if (found == s.levels.end()) continue;
    driven = true;
    for (std::size_t c = 0; c < 512; ++c)
      if (found->second[c] >= 0) merged[c] = found->second[c];
  }
  if (driven) {
    service_.set_levels(producer, universe, 1, merged);
    universes_[universe] = merged;
  } else {
    service_.release(producer, universe);
    universes_.erase(universe);
  }
}

void PixelDmxSender::publish_rows(double now) {
  // Counts targets per universe. Each target holds its universes in a set and adds one at most, so
  // a count above 1 means another target is there too.
  std::map<std::uint16_t, int> drivers;
  for (const TargetState& s : states_)
    for (const std::uint16_t u : s.universes) ++drivers[u];
  std::vector<Row> rows;
  rows.reserve(states_.size());
  for (const TargetState& s : states_) {
    Row r;
    r.output = s.target.output;
    r.name = s.target.name;
    r.universe = s.target.universe;
    r.address = s.target.address;
    r.first_universe = s.first_universe;
    r.last_universe = s.last_universe;
    r.cells = s.cells;
    r.pictures = s.pictures_sent;
    // Tells that pictures arrive, not that they are sent: one that does not fit also renews
    // last_picture_time.
    r.live = now - s.last_picture_time <= picture_timeout;
    for (const std::uint16_t u : s.universes) r.shared |= drivers[u] > 1;
    r.problem = s.problem;
    rows.push_back(std::move(r));
  }
  // The rows are built before locking, so status() waits only for the move.
  std::lock_guard lock(mutex_);
  rows_ = std::move(rows);
}

}  // namespace vh
