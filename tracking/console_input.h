#pragma once
// The lighting console's DMX, received as sACN (E1.31): one multicast socket per universe on
// UDP 5568, read by a thread of its own, keeping the latest 512 levels of each universe for
// the tracking core's tick. Only sources below the program's own sACN output priority are
// used, so our own output, which this computer hears too, never feeds back. Each pass of the
// thread reads at most one datagram per universe; after a pass that used nothing it waits up to
// a millisecond for the next datagram.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/sockets.h"

namespace tindrel {

inline constexpr int sacn_port = 5568;

// One E1.31 data packet, as the checks read it.
struct SacnPacket {
    int priority = 0;
    int universe = 0;  // the packet's own universe, whichever socket it came on
    bool preview = false;     // options bit 7: for visualisers, not for the stage
    bool terminated = false;  // options bit 6: the source stops sending
    std::array<std::uint8_t, 16> cid{};        // the sender's component id
    std::array<std::uint8_t, 512> levels{};    // zeros past the packet's count
};

// True when the datagram passes every check of an E1.31 data packet (length, the twelve
// identifier bytes, root, framing and DMP vectors, start code, value count); fills `out`.
bool read_sacn_datagram(const std::uint8_t* data, std::size_t size, SacnPacket& out);

// "239.255." + the universe's high byte + "." + its low byte.
std::string sacn_group_text(int universe);

// How the input receives; this system receives sACN only.
enum class ReceiveMode : std::uint8_t { sacn = 0 };

class ConsoleInput {
public:
    // One joined universe.
    struct UniverseSocket {
        int universe = 0;
        std::unique_ptr<vh::SocketHandle> socket;  // heap-owned: the receive pass keeps its address
        std::string group;
        std::int64_t opened_at = 0;     // steady-clock ns
        std::int64_t last_join_at = 0;  // steady-clock ns
        int rejoins = 0;                // joins repeated since opening, 0 to 5
        int receive_buffer = 0;         // the size the system granted
        std::uint64_t packets = 0;      // data packets read on it
        std::uint64_t accepted = 0;     // of which used
        int last_priority = -1;         // of the last data packet, -1 before any
    };

    // A copy of one joined universe's state, for panels and tests.
    struct UniverseStatus {
        int universe = 0;
        std::string group;
        int rejoins = 0;
        int receive_buffer = 0;
        std::uint64_t packets = 0;
        std::uint64_t accepted = 0;
        int last_priority = -1;
    };

    // How long a source is heard after its last packet (E1.31's network data loss time).
    static constexpr std::int64_t source_timeout_ns = 2'500'000'000;
    // Bounds on what a sender can make the input hold.
    static constexpr std::size_t max_sources_per_universe = 16;
    static constexpr std::size_t max_universes_held = 1024;
    // Joins of a new universe: repeated up to 5 times, 0.5 s apart, within its first 3 s.
    static constexpr int max_rejoins = 5;
    static constexpr std::int64_t rejoin_window_ns = 3'000'000'000;
    static constexpr std::int64_t rejoin_interval_ns = 500'000'000;
    static constexpr int receive_buffer_bytes = 262144;

    ConsoleInput();
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    // Opens the listed universes on the interface (empty: any) and starts the receive thread;
    // true at once when it runs already. The message receives the joining texts of the
    // universes that opened. An interface text that is no IPv4 address opens nothing, says so
    // in the message, and gives false.
    bool start(ReceiveMode mode, const std::vector<int>& universes, const std::string& interface_address,
               int priority, std::string* message);
    // Ends the receive thread, then closes every universe socket. Levels and sources are kept.
    void stop();
    // Forgets every source, priority and level heard so far: the levels come again from the
    // packets that arrive after it.
    void forget_levels();
    // Makes sure each listed universe is joined (only while running); never leaves one. The
    // message receives the joining texts of the universes this call opened.
    void watch_universes(const std::vector<int>& universes, std::string* message);
    // The latest 512 levels by universe number.
    std::unordered_map<std::int32_t, std::vector<std::uint8_t>> copy_levels() const;
    // The priority whose levels are in use for the universe, -1 when none.
    int priority_of(int universe) const;
    std::vector<UniverseStatus> universe_status() const;
    bool is_running() const { return running.load(); }

    // The receive thread's use of one checked packet that arrived at now_ns: true when its
    // levels became the universe's levels. The highest priority of the sources heard in the
    // last 2.5 s wins, the newest packet among equals; preview packets are skipped; a
    // terminated stream ends its source at once.
    bool take_packet(const SacnPacket& packet, std::int64_t now_ns);
    // Forgets sources not heard for 2.5 s; a universe left without one loses its levels.
    void expire_sources(std::int64_t now_ns);

    // The program's own sACN output priority: only console packets below it are used.
    std::atomic<std::int32_t> priority_ceiling{100};

    // The clock of the joins and of the sources' timeout (steady-clock ns), read by `start`,
    // `watch_universes` and the receive thread; the steady clock when empty. Set before `start`:
    // a test gives one it moves, so a busy machine cannot push a repeated join out of its window.
    void set_clock(std::function<std::int64_t()> now_ns) { clock = std::move(now_ns); }

private:
    struct Source {
        std::array<std::uint8_t, 16> cid{};
        std::uint8_t priority = 0;
        std::int64_t last_ns = 0;
        std::vector<std::uint8_t> levels;
    };

    std::int64_t now_ns() const;
    bool open_sacn_universe(int universe, std::string* message);
    void run();
    void thread_proc();
    // Sets the universe's levels and priority from its best live source, or forgets them.
    void publish_best(int universe, std::vector<Source>& sources);

    std::function<std::int64_t()> clock;
    std::string interface_address;
    std::vector<UniverseSocket> universes;
    mutable std::mutex sockets_mutex;  // guards `universes` and `interface_address`
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stop_requested{false};
    mutable std::mutex levels_mutex;  // guards `levels`, `priorities` and `sources`
    std::unordered_map<std::int32_t, std::vector<std::uint8_t>> levels;
    std::unordered_map<std::int32_t, std::uint8_t> priorities;
    std::unordered_map<std::int32_t, std::vector<Source>> sources;
};

}  // namespace tindrel
