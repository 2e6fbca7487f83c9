// Latency from an OSC datagram leaving a console to the fired action reaching the sink, at
// 1000 messages a second, against a bare poll/recvfrom loop on the same machine in the same
// run. Runs in a network namespace of its own when it may (root), else on the host loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/log.h"
#include "app/platform/clock.h"
#include "bench/bench_net.h"
#include "bench/bench_util.h"
#include "io/input_service.h"

namespace {

constexpr int service_port = 53000;
constexpr int bare_port = 53001;

std::vector<std::uint8_t> bench_message(std::int32_t seq) {
  std::vector<std::uint8_t> b = {'/', 'b', 'e', 'n', 'c', 'h', 0, 0, ',', 'i', 0, 0};
  const auto u = static_cast<std::uint32_t>(seq);
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(u >> s));
  return b;
}

// Sends `count` messages at `rate` a second on an absolute schedule; stamps each send time.
void send_all(int port, int count, int rate, std::vector<std::atomic<std::int64_t>>& sent) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::int64_t period = 1'000'000'000 / rate;
  std::int64_t next = vh::steady_now_ns() + 50'000'000;
  for (int i = 0; i < count; ++i) {
    vh::sleep_until_ns(next);
    next += period;
    const auto bytes = bench_message(i + 1);  // message 0 would be a release, which fires no GO
    sent[static_cast<std::size_t>(i)].store(vh::steady_now_ns());
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  ::close(fd);
}

// Latencies in us; `count` is how many messages arrived.
using Figures = vh::bench::Spread;
using vh::bench::spread;

Figures run_service(int count, int rate) {
  std::vector<std::atomic<std::int64_t>> sent(static_cast<std::size_t>(count));
  std::vector<double> latency;
  latency.reserve(static_cast<std::size_t>(count));
  vh::InputService service([&](const vh::FiredAction& a) {
    const std::int64_t now = vh::steady_now_ns();
    const std::size_t space = a.origin.rfind(' ');
    const long seq = std::strtol(a.origin.c_str() + space + 1, nullptr, 10);
    if (seq >= 1 && seq <= count) latency.push_back(double(now - sent[static_cast<std::size_t>(seq - 1)].load()) / 1000.0);
  });
  vh::InputsConfig config;
  config.osc_on = true;
  config.osc_port = service_port;
  vh::InputBinding trigger;
  trigger.address = "/bench";
  trigger.action = vh::action_go;
  config.bindings = {trigger};
  service.configure(config, {}, "");
  for (int i = 0; i < 500 && !service.status().osc_listening; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!service.status().osc_listening) {
    std::fprintf(stderr, "the inputs service could not listen on UDP %d\n", service_port);
    std::exit(1);
  }
  send_all(service_port, count, rate, sent);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return spread(latency);  // the service stops with this scope; the sink has run for the last time
}

Figures run_bare(int count, int rate) {
  std::vector<std::atomic<std::int64_t>> sent(static_cast<std::size_t>(count));
  std::vector<double> latency;
  latency.reserve(static_cast<std::size_t>(count));
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(bare_port);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    std::uint8_t buffer[6000];
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      for (int n = 0; n < 64; ++n) {
        const ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, nullptr, nullptr);
        if (got < 16) break;
        const std::int64_t now = vh::steady_now_ns();
        const std::int32_t seq = (buffer[12] << 24) | (buffer[13] << 16) | (buffer[14] << 8) | buffer[15];
        if (seq >= 1 && seq <= count) latency.push_back(double(now - sent[static_cast<std::size_t>(seq - 1)].load()) / 1000.0);
      }
    }
  });
  send_all(bare_port, count, rate, sent);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  loop.join();
  ::close(fd);
  return spread(latency);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
  const int rate = 1000;
  const bool isolated = vh::bench::private_network();
  std::printf("OSC datagram -> sink latency, %d messages at %d/s%s\n", count, rate,
              isolated ? " (private network namespace)" : " (host loopback)");
  Figures service[2], bare[2];
  for (int round = 0; round < 2; ++round) {  // alternate so both see the same machine state
    service[round] = run_service(count, rate);
    bare[round] = run_bare(count, rate);
  }
  for (int round = 0; round < 2; ++round) {
    const Figures& s = service[round];
    const Figures& b = bare[round];
    std::printf("round %d  inputs service: p50 %7.1f us  p99 %7.1f us  max %8.1f us  (%zu received)\n", round + 1,
                s.p50, s.p99, s.max, s.count);
    std::printf("round %d  bare poll loop: p50 %7.1f us  p99 %7.1f us  max %8.1f us  (%zu received)\n", round + 1,
                b.p50, b.p99, b.max, b.count);
    std::printf("round %d  difference:     p50 %+7.1f us  p99 %+7.1f us  (goal: p99 within 1000 us); ratio p99 %.2f\n",
                round + 1, s.p50 - b.p50, s.p99 - b.p99, b.p99 > 0 ? s.p99 / b.p99 : 0.0);
  }
  std::printf("log entries added: %llu\n", static_cast<unsigned long long>(vh::latest_log_sequence()));
  return 0;
}
