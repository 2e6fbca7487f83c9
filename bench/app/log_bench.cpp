// Program log: adding from many threads, and one flush of a full ring, each against its floor
// measured in the same run (an uncontended mutex; a plain fwrite of the same bytes).
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/log.h"
#include "bench/bench_util.h"

namespace {

using vh::bench::seconds_since;

}  // namespace

int main() {
  constexpr int threads = 16, per_thread = 100'000;
  const std::string message = "Cue 12 started: 3 videos, 2 sounds, 1 device item.";

  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < per_thread; ++i) vh::Log::get().info("Engine", message);
  double single_s = seconds_since(t0);

  // The span includes starting and joining the threads, a cost spread over 1,600,000 entries.
  t0 = std::chrono::steady_clock::now();
  {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (int i = 0; i < per_thread; ++i) vh::Log::get().info("Engine", message);
      });
    }
    for (auto& th : pool) th.join();
  }
  double add_s = seconds_since(t0);

  std::mutex m;
  std::string sink;
  t0 = std::chrono::steady_clock::now();
  // One thread takes the lock as often as the whole pool added entries, so the two totals compare
  // directly. The assign stands for storing the message under the lock.
  for (int i = 0; i < threads * per_thread; ++i) {
    std::lock_guard lock(m);
    sink.assign(message);
  }
  double floor_s = seconds_since(t0);

  // Flushing goes to standard output; send it to the null device for the measurement.
  std::FILE* null = std::freopen("/dev/null", "w", stdout);
  if (!null) return 1;
  constexpr int rounds = 200;
  // These are sums over the rounds, so the figures printed are means, not best times.
  double flush_s = 0, fwrite_s = 0;
  std::vector<vh::LogEntry> entries;
  for (int r = 0; r < rounds; ++r) {
    // Filling happens before the clock starts, so only the flush is timed.
    for (size_t i = 0; i < vh::Log::capacity; ++i) vh::Log::get().info("Engine", message);
    t0 = std::chrono::steady_clock::now();
    vh::flush_log();
    flush_s += seconds_since(t0);

    vh::Log::get().snapshot(entries);
    std::string bytes;
    // The lines are joined outside the timed span too, which leaves the floor with writing alone.
    for (auto& e : entries) bytes += vh::log_line(e);
    t0 = std::chrono::steady_clock::now();
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    // Without this flush, bytes could stay in the stdio buffer and their cost would escape the
    // measurement.
    std::fflush(stdout);
    fwrite_s += seconds_since(t0);
  }

  const double adds = double(threads) * per_thread;
  // Results go to stderr because stdout now leads to the null device. The entry counts differ
  // here, so each time is divided by its own count before the ratio.
  std::fprintf(stderr, "Log::add, 1 thread: %.1f ns per entry; uncontended mutex %.1f ns (x%.1f)\n",
               single_s / per_thread * 1e9, floor_s / adds * 1e9, single_s / per_thread / (floor_s / adds));
  // This is wall time over all entries, not the wait of one call: 0.32 s would print as 200 ns,
  // while each thread spent about 3,200 ns per entry of its own.
  std::fprintf(stderr, "Log::add, %d threads: %.1f ns per entry; uncontended mutex %.1f ns (x%.1f)\n",
               threads, add_s / adds * 1e9, floor_s / adds * 1e9, add_s / floor_s);
  std::fprintf(stderr, "flush_log of 500 new entries: %.1f us; fwrite of the same bytes %.1f us (x%.1f)\n",
               flush_s / rounds * 1e6, fwrite_s / rounds * 1e6, flush_s / fwrite_s);
  return 0;
}
