// Latency from a MIDI message leaving a console (python3-mido on a JACK dummy server of its
// own) to the fired action reaching the inputs service's sink, at 1,000 messages a second.
// In the same run and on the same stream, a bare RtMidi input stamps each message in its
// driver callback: that is JACK's own delivery, which the service adds its loop to. Goal:
// p99 under 5 ms, against the loop's 4 ms wait.
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/log.h"
#include "app/platform/clock.h"
#include "bench/bench_util.h"
#include "io/input_service.h"
#include "midi_peer.h"

namespace {

// Latencies in us; `count` is how many messages arrived.
using Figures = vh::bench::Spread;
using vh::bench::spread;

// Arrivals, written by one thread, read after it has stopped: each with the message's
// index when the receiver knows it, else its note (i % 128).
struct Arrivals {
  explicit Arrivals(std::size_t n) : times(n), keys(n) {}
  void add(std::int64_t t, long key) {
    const std::size_t i = count.fetch_add(1);
    if (i < times.size()) {
      times[i] = t;
      keys[i] = key;
    }
  }
  std::vector<std::int64_t> times;
  std::vector<long> keys;
  std::atomic<std::size_t> count{0};
};

// The bare input sees the velocity too: message i is note i % 128, velocity 1 + (i / 128) % 127.
void bare_callback(double, std::vector<unsigned char>* message, void* user) {
  if (!message || message->size() < 3 || (*message)[0] != 0x90) return;
  const long index = (*message)[1] + 128L * ((*message)[2] - 1);
  static_cast<Arrivals*>(user)->add(vh::steady_now_ns(), index);
}

// Latencies of the messages that arrived. With `notes_only`, an arrival is the first message
// after the previous one whose note matches, so a message lost on the way does not shift
// the ones after it.
std::vector<double> latencies(const std::vector<std::int64_t>& sent, const Arrivals& got, bool notes_only) {
  std::vector<double> out;
  const std::size_t n = std::min(got.count.load(), got.times.size());
  long index = -1;
  for (std::size_t k = 0; k < n; ++k) {
    if (notes_only) {
      do ++index;
      while (index < static_cast<long>(sent.size()) && index % 128 != got.keys[k]);
    } else {
      index = got.keys[k];
    }
    if (index < 0 || index >= static_cast<long>(sent.size())) continue;
    out.push_back(static_cast<double>(got.times[k] - sent[static_cast<std::size_t>(index)]) / 1000.0);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
  const int period = argc > 2 ? std::max(16, std::atoi(argv[2])) : 64;
  const int rate = 1000;
  vh::test::JackServer jack(period);
  if (!jack.ready()) {
    std::fprintf(stderr, "no JACK server: %s\n", jack.why().c_str());
    return 1;
  }
  vh::test::MidoPeer peer;
  if (!peer.open("Bench", "out")) {
    std::fprintf(stderr, "the mido console did not start: %s\n", peer.last_answer().c_str());
    return 1;
  }
  std::printf("MIDI message -> sink latency, %d note-ons at %d/s, JACK dummy at 48 kHz, %d frames a period (%.2f ms)\n",
              count, rate, period, period * 1000.0 / 48000);
  for (int round = 1; round <= 2; ++round) {
    Arrivals service_in(static_cast<std::size_t>(count)), bare_in(static_cast<std::size_t>(count));
    {
      vh::InputService service([&](const vh::FiredAction& a) {
        // Each message fires one action: the note in the origin says which.
        service_in.add(vh::steady_now_ns(), std::atol(a.origin.c_str() + a.origin.rfind(' ') + 1));
      });
      vh::InputsConfig config;
      config.midi_on = true;
      config.midi_device = "Bench:out";
      for (int n = 0; n < 128; ++n) {
        vh::InputBinding b;
        b.kind = vh::input_kind_midi;
        b.midi_number = n;
        b.action = vh::action_go;
        config.bindings.push_back(b);
      }
      service.configure(config, {}, "");
      for (int i = 0; i < 500 && service.status().midi_inputs.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (service.status().midi_inputs.empty()) {
        std::fprintf(stderr, "the inputs service did not open Bench:out\n");
        return 1;
      }
      RtMidiIn bare(RtMidi::UNIX_JACK, "Bare");
      bare.ignoreTypes(false, false, true);
      bare.setCallback(bare_callback, &bare_in);
      for (unsigned p = 0; p < bare.getPortCount(); ++p)
        if (bare.getPortName(p) == "Bench:out") bare.openPort(p, "in");
      const std::string times_file = "/tmp/vh-midi-bench-" + std::to_string(::getpid()) + ".txt";
      if (!peer.stream("Bench", rate, count, times_file)) {
        std::fprintf(stderr, "the console stopped: %s\n", peer.last_answer().c_str());
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      bare.closePort();
      std::vector<std::int64_t> sent;
      std::ifstream f(times_file);
      for (long long t; f >> t;) sent.push_back(t);
      std::remove(times_file.c_str());
      const Figures s = spread(latencies(sent, service_in, true));
      const Figures b = spread(latencies(sent, bare_in, false));
      std::printf("round %d  inputs service: p50 %7.0f us  p99 %7.0f us  max %7.0f us  (%zu of %zu received)\n", round,
                  s.p50, s.p99, s.max, s.count, sent.size());
      std::printf("round %d  bare RtMidi:    p50 %7.0f us  p99 %7.0f us  max %7.0f us  (%zu received)\n", round, b.p50,
                  b.p99, b.max, b.count);
      std::printf("round %d  service - bare: p50 %+7.0f us  p99 %+7.0f us; loop wait 4000 us; goal p99 under 5000 us: %s\n",
                  round, s.p50 - b.p50, s.p99 - b.p99, s.p99 < 5000 ? "met" : "NOT met");
    }
  }
  return 0;
}
