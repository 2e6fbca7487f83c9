/*
 * Turns E1.31 datagrams from multicast sockets into one set of levels per universe, chosen among
 * competing senders. The thread that start launches waits on the sockets, checks each datagram
 * with read_sacn_datagram and passes it to take_packet, which updates the table of sources and
 * republishes the winner through publish_best. Other threads read the result through copy_levels
 * and priority_of, which return copies. Sockets and levels have a mutex each, and no path here
 * holds both, so neither can block the other in a cycle.
 */
#include "tracking/console_input.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "app/platform/clock.h"

namespace tindrel {

namespace {

// Reads a big-endian number: 00 00 00 04 gives 4. Each shifted byte is widened first, so a top
// byte of 128 or more is not shifted into the sign bit of an int.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The ACN packet identifier: "ASC-E1.17" and three zero bytes.
constexpr std::uint8_t acn_identifier[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};

}  // namespace

// `out` is written only after the last check, so a refused datagram leaves it as it was. The
// 126-byte minimum makes each fixed offset up to 125 readable.
bool read_sacn_datagram(const std::uint8_t* data, std::size_t size, SacnPacket& out) {
    if (!data || size < 126) return false;
    if (std::memcmp(data + 4, acn_identifier, sizeof acn_identifier) != 0) return false;
    if (be32(data + 18) != 4) return false;  // root layer: E1.31 data
    if (be32(data + 40) != 2) return false;  // framing layer: data packet
    if (data[117] != 0x02) return false;     // DMP: set property
    // The count includes the start code: 0x02 0x01 is 513, which means 512 levels and needs 125 +
    // 513 = 638 bytes.
    const std::size_t count = (std::size_t(data[123] & 0x0F) << 8) | data[124];
    if (count < 2 || size < 125 + count) return false;
    if (data[125] != 0) return false;  // DMX start code
    out.priority = data[108];
    out.universe = (int(data[113]) << 8) | data[114];
    out.preview = (data[112] & 0x80) != 0;
    out.terminated = (data[112] & 0x40) != 0;
    std::memcpy(out.cid.data(), data + 22, out.cid.size());
    // A count above 513 is cut to the 512 levels held. A shorter one has its tail zeroed, because
    // the receive loop reuses one packet and would otherwise keep levels from the datagram before.
    const std::size_t n = std::min<std::size_t>(count - 1, out.levels.size());
    std::memcpy(out.levels.data(), data + 126, n);
    std::fill(out.levels.begin() + static_cast<std::ptrdiff_t>(n), out.levels.end(), std::uint8_t{0});
    return true;
}

// Universe 258 is 0x0102 and gives 239.255.1.2. Only the low 16 bits count.
std::string sacn_group_text(int universe) {
    const unsigned u = static_cast<unsigned>(universe);
    return "239.255." + std::to_string((u >> 8) & 0xFFu) + "." + std::to_string(u & 0xFFu);
}

ConsoleInput::ConsoleInput() = default;

ConsoleInput::~ConsoleInput() { stop(); }

bool ConsoleInput::start(ReceiveMode, const std::vector<int>& list, const std::string& interface_text,
                         int priority, std::string* message) {
    // A call while running changes nothing: the list, the priority and the message are all left
    // alone.
    if (running) return true;
    in_addr address{};
    if (!interface_text.empty() && !vh::parse_ipv4(interface_text, address)) {
        // A bad text would otherwise become some other address (or every one) by accident.
        if (message)
            *message = "sACN is not received: the network interface \"" + interface_text +
                       "\" is not an IPv4 address.";
        return false;
    }
    priority_ceiling = priority;
    std::string collected;
    {
        std::lock_guard lock(sockets_mutex);
        interface_address = interface_text;
        for (int u : list) {
            // The check reads the list that open_sacn_universe appends to, so a universe named
            // twice is opened once.
            const bool joined = std::any_of(universes.begin(), universes.end(),
                                            [u](const UniverseSocket& s) { return s.universe == u; });
            std::string text;
            // A universe that fails to open adds no text and does not stop the others; the input
            // still starts.
            if (!joined && open_sacn_universe(u, &text)) collected += text;
        }
    }
    // An earlier stop leaves this flag set, and the new thread would end at once if it were not
    // cleared before the launch.
    stop_requested = false;
    running = true;
    thread = std::thread(&ConsoleInput::thread_proc, this);
    if (message) *message = collected;
    return true;
}

void ConsoleInput::stop() {
    if (!running) return;
    // The loop looks at the flag at the start of each pass, and on the steady clock a pass waits a
    // millisecond at most, so the join is short.
    stop_requested = true;
    if (thread.joinable()) thread.join();
    running = false;
    // Closed only now: the receive pass reads the sockets without the mutex.
    std::lock_guard lock(sockets_mutex);
    universes.clear();
}

// Sources go together with the levels: one left behind could be published again, with its old
// levels, by the next packet or expiry.
void ConsoleInput::forget_levels() {
    std::lock_guard lock(levels_mutex);
    sources.clear();
    levels.clear();
    priorities.clear();
}

// Runs on the caller's thread while the receive thread works. Appending may move the
// UniverseSocket entries, but the SocketHandle each one owns stays at its address, which is what
// the receive pass holds on to.
void ConsoleInput::watch_universes(const std::vector<int>& list, std::string* message) {
    if (!running) return;
    std::string collected;
    std::lock_guard lock(sockets_mutex);
    for (int u : list) {
        const bool joined = std::any_of(universes.begin(), universes.end(),
                                        [u](const UniverseSocket& s) { return s.universe == u; });
        std::string text;
        if (!joined && open_sacn_universe(u, &text)) collected += text;
    }
    if (message) *message = collected;
}

std::int64_t ConsoleInput::now_ns() const { return clock ? clock() : vh::steady_now_ns(); }

// The caller holds sockets_mutex, since this reads interface_address and appends to `universes`.
// An early return drops the handle and adds no entry, so a later watch_universes tries that
// universe again.
bool ConsoleInput::open_sacn_universe(int universe, std::string* message) {
    std::unique_ptr<vh::SocketHandle> handle = vh::open_udp_socket();  // non-blocking already
    if (!handle) return false;
    const vh::NativeSocket fd = handle->get();
    (void)vh::set_reuse_address(fd, true);
    // The sockets all bind the same port, which relies on address reuse being set before the bind.
    if (!vh::bind_udp_port(fd, sacn_port)) return false;
    // On Linux this acts on what this socket sends (nothing), not on what it hears: our own
    // sACN output reaches this socket too and only the priority ceiling keeps it out.
    const unsigned char loop = 0;
    (void)::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    const int granted = vh::set_receive_buffer(fd, receive_buffer_bytes);
    std::string group = sacn_group_text(universe);
    if (!vh::join_multicast_group(fd, group, interface_address)) return false;
    if (message)
        *message = "sACN U" + std::to_string(universe) + " joined " + group + " (rcvbuf " + std::to_string(granted) +
                   "); ";
    UniverseSocket entry;
    entry.universe = universe;
    entry.socket = std::move(handle);
    entry.group = std::move(group);
    entry.opened_at = entry.last_join_at = now_ns();
    entry.receive_buffer = granted;
    universes.push_back(std::move(entry));
    return true;
}

void ConsoleInput::thread_proc() { run(); }

// Each pass copies the socket list under the mutex, waits and reads without it, then writes the
// counters back under it. universe_status and watch_universes therefore never wait for the
// network.
void ConsoleInput::run() {
    struct Pair {
        std::size_t index;  // in `universes`, which only grows while the thread runs
        vh::SocketHandle* socket;
    };
    struct Counts {
        std::uint64_t packets = 0;
        std::uint64_t accepted = 0;
        int last_priority = -1;
    };
    std::vector<Pair> pairs;
    std::vector<Counts> counts;
    std::vector<pollfd> watched;
    // A full packet is 126 + 512 = 638 bytes, so it fits whole.
    std::vector<std::uint8_t> buffer(1024);
    SacnPacket packet;
    std::int64_t last_expiry = now_ns();
    std::int64_t wait_until = 0;  // after a pass that used nothing: 1 ms past its end
    while (!stop_requested) {
        std::int64_t now = now_ns();
        pairs.clear();
        {
            std::lock_guard lock(sockets_mutex);
            for (std::size_t i = 0; i < universes.size(); ++i) {
                UniverseSocket& u = universes[i];
                if (!u.socket || !u.socket->valid()) continue;
                // Opening sets both times alike, so the repeats fall due about 0.5, 1, 1.5, 2 and
                // 2.5 s after it, all inside the 3 s window.
                if (u.rejoins < max_rejoins && now - u.opened_at < rejoin_window_ns &&
                    now - u.last_join_at >= rejoin_interval_ns) {
                    // A second IP_ADD_MEMBERSHIP on one Linux socket only fails (EADDRINUSE):
                    // leaving and joining again makes the system report the group afresh.
                    (void)vh::leave_multicast_group(u.socket->get(), u.group, interface_address);
                    (void)vh::join_multicast_group(u.socket->get(), u.group, interface_address);
                    u.last_join_at = now;
                    ++u.rejoins;
                }
                pairs.push_back({i, u.socket.get()});
            }
        }
        // The pause after a pass that used nothing ends early when a datagram comes: one
        // system call per pass instead of one read per universe, and no millisecond of delay.
        watched.resize(pairs.size());
        // watched[i], pairs[i] and counts[i] describe the same socket throughout the pass.
        for (std::size_t i = 0; i < pairs.size(); ++i) watched[i] = {pairs[i].socket->get(), POLLIN, 0};
        const std::int64_t pause = std::max<std::int64_t>(0, wait_until - now);
        int ready = 0;
        if (watched.empty()) {
            vh::sleep_until_ns(vh::steady_now_ns() + pause);  // `wait_until` is on the input's clock
        } else {
            // ppoll takes nanoseconds, so the rest of a pause survives: 400,000 ns is 0 s and
            // 400,000 ns, where poll's whole milliseconds could not express it.
            const timespec limit{static_cast<time_t>(pause / 1'000'000'000), static_cast<long>(pause % 1'000'000'000)};
            ready = ::ppoll(watched.data(), watched.size(), &limit, nullptr);
        }
        // The time read before the wait is stale by up to the pause, and it becomes the arrival
        // time of the packets below.
        if (pause > 0) now = now_ns();
        counts.assign(pairs.size(), Counts{});
        bool used = false, read_any = false;
        // A failed or interrupted wait gives -1 and a time-out gives 0; both skip the reads.
        for (std::size_t i = 0; i < pairs.size() && ready > 0; ++i) {
            if (watched[i].revents == 0) continue;
            const ssize_t n = ::recv(pairs[i].socket->get(), buffer.data(), buffer.size(), 0);
            if (n <= 0) continue;
            if (!read_sacn_datagram(buffer.data(), static_cast<std::size_t>(n), packet)) continue;
            read_any = true;
            // The packet is counted on the socket it came on, while take_packet files its levels
            // under the universe written in it. The two can differ, since on Linux a socket may
            // also hear groups that other sockets joined.
            ++counts[i].packets;
            counts[i].last_priority = packet.priority;
            if (take_packet(packet, now)) {
                ++counts[i].accepted;
                used = true;
            }
        }
        if (read_any) {
            std::lock_guard lock(sockets_mutex);
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                if (counts[i].packets == 0) continue;
                // Looked up afresh by index: the vector may have been reallocated since the first
                // lock, but its entries keep their order.
                UniverseSocket& u = universes[pairs[i].index];
                u.packets += counts[i].packets;
                u.accepted += counts[i].accepted;
                u.last_priority = counts[i].last_priority;
            }
        }
        const std::int64_t end = now_ns();
        // Runs without any packet too, so a console that falls silent loses its levels about 2.5
        // to 2.6 s after its last one.
        if (end - last_expiry >= 100'000'000) {
            expire_sources(end);
            last_expiry = end;
        }
        // After a used packet the next pass polls without waiting, which drains a queue at full
        // speed.
        wait_until = used ? 0 : end + 1'000'000;
    }
}

bool ConsoleInput::take_packet(const SacnPacket& packet, std::int64_t now_ns) {
    if (packet.preview) return false;
    const std::int32_t u = packet.universe;
    std::lock_guard lock(levels_mutex);
    if (packet.terminated) {
        auto it = sources.find(u);
        if (it == sources.end()) return false;
        std::vector<Source>& list = it->second;
        const auto before = list.size();
        std::erase_if(list, [&](const Source& s) { return s.cid == packet.cid; });
        // Another source may take over here, yet the result stays false because it speaks of this
        // packet's own levels.
        if (list.size() != before) publish_best(u, list);
        return false;
    }
    const int p = packet.priority;
    // With the ceiling at 100, priority 99 is used and 100 is refused. Priority 0 is refused as
    // well.
    if (p <= 0 || p >= priority_ceiling.load()) return false;
    auto it = sources.find(u);
    if (it == sources.end()) {
        if (sources.size() >= max_universes_held) return false;
        it = sources.emplace(u, std::vector<Source>{}).first;
    }
    std::vector<Source>& list = it->second;
    const std::size_t before = list.size();
    // Silent sources are dropped before the limit is tested, so they free their places for new
    // senders.
    std::erase_if(list, [&](const Source& s) { return now_ns - s.last_ns > source_timeout_ns; });
    auto source = std::find_if(list.begin(), list.end(), [&](const Source& s) { return s.cid == packet.cid; });
    if (source == list.end()) {
        if (list.size() >= max_sources_per_universe) {
            // The pruning may have removed the source whose levels were in use, so the winner is
            // chosen again even though this packet is refused.
            if (list.size() != before) publish_best(u, list);
            return false;
        }
        list.push_back(Source{packet.cid, 0, 0, {}});
        // The push may reallocate the list, so the iterator from the search cannot be used.
        source = list.end() - 1;
    }
    source->priority = static_cast<std::uint8_t>(p);
    source->last_ns = now_ns;
    source->levels.assign(packet.levels.begin(), packet.levels.end());
    const Source* best = &*source;
    for (const Source& s : list)
        if (s.priority > best->priority || (s.priority == best->priority && s.last_ns > best->last_ns)) best = &s;
    // With live sources at priorities 90 and 80, a packet from the second is stored but gives
    // false; its levels wait until the first one lapses.
    const bool won = best == &*source;
    publish_best(u, list);
    return won;
}

void ConsoleInput::expire_sources(std::int64_t now_ns) {
    std::lock_guard lock(levels_mutex);
    // Erasing one entry of an unordered_map leaves iterators to the others valid, so the walk can
    // go on.
    for (auto it = sources.begin(); it != sources.end();) {
        std::vector<Source>& list = it->second;
        const auto before = list.size();
        std::erase_if(list, [&](const Source& s) { return now_ns - s.last_ns > source_timeout_ns; });
        const std::int32_t u = it->first;
        ++it;  // publish_best may erase the entry
        if (list.size() != before) publish_best(u, list);
    }
}

// The caller holds levels_mutex.
void ConsoleInput::publish_best(int universe, std::vector<Source>& list) {
    if (list.empty()) {
        // `list` lives inside this entry and is gone after the erase, so nothing below may touch
        // it.
        sources.erase(universe);
        levels.erase(universe);
        priorities.erase(universe);
        return;
    }
    const Source* best = &list.front();
    for (const Source& s : list)
        if (s.priority > best->priority || (s.priority == best->priority && s.last_ns > best->last_ns)) best = &s;
    levels[universe] = best->levels;
    priorities[universe] = best->priority;
}

// Returns a copy, so the caller reads it without the lock while packets keep arriving.
std::unordered_map<std::int32_t, std::vector<std::uint8_t>> ConsoleInput::copy_levels() const {
    std::lock_guard lock(levels_mutex);
    return levels;
}

int ConsoleInput::priority_of(int universe) const {
    std::lock_guard lock(levels_mutex);
    auto it = priorities.find(universe);
    // -1 cannot be mistaken for a real priority, as take_packet stores only values above 0.
    return it == priorities.end() ? -1 : it->second;
}

std::vector<ConsoleInput::UniverseStatus> ConsoleInput::universe_status() const {
    std::lock_guard lock(sockets_mutex);
    std::vector<UniverseStatus> out;
    out.reserve(universes.size());
    for (const UniverseSocket& u : universes)
        out.push_back({u.universe, u.group, u.rejoins, u.receive_buffer, u.packets, u.accepted, u.last_priority});
    return out;
}

}  // namespace tindrel
