/*
 * Runs one background thread that finds Taviks by mDNS or by a given address, keeps a non-blocking
 * WebSocket to each, and pushes configurations to those it controls. Callers on other threads
 * append requests or copy a snapshot under `mutex`; the loop swaps the requests out at the start
 * of a pass, works on its own state, and replaces the snapshot at the end. Each device goes from
 * idle through connecting, upgrading and greeting to open, and drops to waiting on a failure until
 * retry_at has passed. A push is a list of messages, each sent once the one before it was
 * answered.
 */
#include "devices/tavik_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "app/log.h"
#include "app/service_errors.h"
#include "app/sockets.h"
#include "app/version.h"
#include "devices/mdns.h"
#include "devices/pixel_map.h"
#include "devices/project/fingerprint.h"
#include "devices/project/project.h"
#include "devices/tavik_messages.h"
#include "devices/utf8_text.h"
#include "devices/websocket.h"

namespace vh {

namespace {

constexpr const char* kCategory = "Lucimesh";
constexpr const char* kServiceType = "_lucimesh._tcp.local";
constexpr const char* kMdnsGroup = "224.0.0.251";
// The upgrade answer of a Tavik is a few hundred bytes; a peer that sends more is no Tavik.
constexpr std::size_t kMaxHandshake = 8192;
// How much of a peer's status line may reach a problem text and the log.
constexpr std::size_t kMaxProblem = 200;

void log_info(const std::string& message) { Log::get().info(kCategory, message); }
void log_warn(const std::string& message) { Log::get().warn(kCategory, message); }

// EINTR counts as well: the callers do not repeat an interrupted call at once but leave it to a
// later pass.
bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// The letters are those start_push stores in push_kinds: 'c', 'm' and 'k'. Whatever is neither 'm'
// nor 'k' reads as the configuration.
std::string kind_word(char kind) {
    if (kind == 'm') return "map";
    if (kind == 'k') return "commit";
    return "configuration";
}

// The text without its trailing dots and blanks.
std::string trim_end_dots(std::string text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

bool address_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

// Whether `text` names `address` as a whole dotted token: 192.168.1.2 is not named by
// "192.168.1.23", but is by "held by 192.168.1.2." (a sentence's closing dot).
bool tavik_text_names_address(const std::string& text, const std::string& address) {
    // find() would report an empty address at position 0 of any text. local_address is empty when
    // getsockname gave no IPv4 address.
    if (address.empty()) return false;
    for (std::size_t at = text.find(address); at != std::string::npos; at = text.find(address, at + 1)) {
        if (at > 0 && address_char(text[at - 1])) continue;
        const std::size_t end = at + address.size();
        if (end < text.size()) {
            const char c = text[end];
            if (c >= '0' && c <= '9') continue;
            // A dot followed by a digit continues the token, as in "192.168.1.2.7"; a dot followed
            // by a blank or the end of the text merely closes the sentence.
            if (c == '.' && end + 1 < text.size() && text[end + 1] >= '0' && text[end + 1] <= '9') continue;
        }
        return true;
    }
    return false;
}

// One entry per "host:port" key, touched by the loop thread only. It owns its socket and closes it
// on destruction, so erasing the map entry also ends the connection; a copy would close the same
// descriptor twice, hence no copying.
struct TavikService::Device {
    int32_t state = idle;
    NativeSocket socket = invalid_socket;
    double since = 0;
    // Read only in the waiting state; an idle device is dialled at once.
    double retry_at = 0;
    double next_telemetry = 0;
    // When the device was first missed in the mDNS list, in the time of seconds(); -1 while it is
    // advertised or the wait has not begun.
    double unadvertised_since = -1;
    double last_heard = 0;
    // The key sent with the upgrade request, kept because the peer's answer is checked against it.
    std::string ws_key;
    std::string handshake;
    WsParser frames;
    // Framed bytes not yet taken by the kernel. Everything but the farewell close frames goes
    // through here, so the order of sending is the order of appending.
    std::string outbox;
    // Numbers all requests to this device and keeps counting across reconnects, since
    // reset_connection leaves it alone.
    int32_t next_id = 1;
    // -1 means that no request is outstanding. Request ids start at 1, so neither -1 nor the id 0
    // of an unreadable reply can be taken for one.
    int32_t pending_info = -1;
    int32_t pending_telemetry = -1;
    double info_sent = 0;
    bool info_wanted = false;
    // The last generation seen in the advertisement. The flag beside it tells a first sighting
    // from a change, as 0 can be a real value.
    uint32_t advertised_cfg = 0;
    bool advertised_cfg_seen = false;
    // The role asked for when this connection was started. tavik.controller is different: it turns
    // true only once the device has acknowledged the hello.
    bool as_controller = false;
    std::string local_address;
    int32_t slot_retries = 0;
    bool pushing = false;
    uint64_t push_id = 0;
    std::string push_fingerprint;
    // These three lists run in parallel: push_next indexes the message in flight, the id its
    // answer must carry, and its kind.
    std::vector<std::string> push_messages;
    std::vector<int32_t> push_msg_ids;
    std::vector<char> push_kinds;
    std::size_t push_next = 0;
    double push_sent = 0;
    // Set when the device declined the map as not implemented; the push still runs to its commit,
    // and the final result depends on this flag.
    bool map_not_implemented = false;
    Tavik tavik;
    std::map<std::string, Fault> faults;

    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device() { close_socket(socket); }
};

// State shared by the facade and the loop. The request side may be touched only under `mutex`; the
// rest belongs to the loop thread, apart from `stop`, which is atomic because the destructor sets
// it from outside.
struct TavikService::Impl {
    // Request side, under `mutex`.
    uint32_t mdns_port = 5353;
    mutable std::mutex mutex;
    // Replaced whole by publish. Its message is the one part written elsewhere, by open_mdns, also
    // under the lock.
    Status published;
    bool finding_wanted = false;
    std::vector<AddressRequest> add_requests, forget_requests;
    std::vector<std::string> identify_requests;
    bool controlled_changed = false;
    std::string show_wanted;
    std::set<std::string> controlled_wanted;
    std::vector<std::string> ask_again_requests;
    std::vector<PushRequest> push_requests;
    // Parallel to push_requests by index; push() appends to both under one lock, and pass() swaps
    // both out under one lock.
    std::vector<uint64_t> push_ids;
    uint64_t next_push_id = 1;

    // Loop thread only.
    std::atomic<bool> stop{false};
    // Set when the service was destroyed from this thread: the thread then frees the Impl.
    bool orphaned = false;
    std::thread thread;
    std::vector<uint8_t> datagram;
    // Map nodes stay where they are, so a Device& remains valid while other entries are added or
    // erased, and a Device never has to be copied or moved.
    std::map<std::string, Device> devices;
    NativeSocket mdns_socket = invalid_socket;
    MdnsBrowser browser{kServiceType};
    double next_query = 0;
    std::mt19937 random;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool finding = false;
    std::string show;
    std::set<std::string> controlled;
    // The reason of each refused control request, by normalised MAC, or by device key while the
    // MAC is unknown. An entry under a MAC keeps should_control false until take_control or a
    // changed control list removes it.
    std::map<std::string, std::string> refusals;
    // The latest result for each normalised MAC. It is kept apart from the device, so it survives
    // when the device is forgotten.
    std::map<std::string, PushResult> push_results;
    // Normalised MACs reported by more than one device, with their keys (refreshed each pass).
    std::map<std::string, std::vector<std::string>> shared_macs;
    Options options;
    ServiceErrors errors{kCategory, "Taviks loop"};

    Impl() : random(std::random_device{}()) {}
    ~Impl() {
        devices.clear();
        close_socket(mdns_socket);
    }

    // The time base of every since, retry_at and next_* value. The steady clock keeps a change of
    // the wall clock from stretching or cutting the timeouts; options.clock replaces it when set.
    double seconds() const {
        if (options.clock) return options.clock();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    uint8_t random_byte() { return static_cast<uint8_t>(random() & 0xFFu); }
    // Called anew for every frame, because the WebSocket protocol wants a fresh, unpredictable
    // mask on each client frame.
    WsMask mask_key() {
        WsMask m{};
        for (uint8_t& b : m) b = random_byte();
        return m;
    }

    void run();
    void step();
    void pass(double now);
    void publish();
    void open_mdns();
    void close_all_for_stop();
    void refresh_shared_macs();

    // Connection.
    void service_device(Device& d, double now);
    void on_message(Device& d, const std::string& text, double now);
    void on_close(Device& d, int32_t code, const std::string& reason, double now);
    void fail_connection(Device& d, const std::string& text, bool refused);
    void flush(Device& d);
    void send_text(Device& d, const std::string& message);
    void set_faults(Device& d, uint32_t mask);
    void reset_connection(Device& d);

    // Control and pushes.
    bool should_control(const Device& d) const;
    void rekey_refusal(Device& d);
    void change_role(Device& d, const std::string& reason);
    Device* find_by_mac(const std::string& mac);
    void start_push(Device& d, uint64_t id, const TavikConfig& config, double now);
    void on_push_reply(Device& d, const TavikReply& reply, double now);
    void fail_push(Device& d, const std::string& text);
};

namespace {

std::string shown_name(const TavikService::Tavik& t) { return !t.name.empty() ? t.name : t.instance; }

std::string device_label(const TavikService::Device& d) {
    const TavikService::Tavik& t = d.tavik;
    std::string shown = !t.name.empty() ? t.name : (!t.instance.empty() ? t.instance : t.key);
    if (shown == t.key) return shown;
    return shown + " (" + t.key + ")";
}

// Empty until an advertisement or the device itself has given a MAC; callers must handle that
// case.
std::string mac_of(const TavikService::Device& d) { return normalize_mac(d.tavik.mac); }

// One close frame straight to the socket; a failed send changes nothing.
void send_close_now(NativeSocket socket, uint16_t code, const std::string& reason, const WsMask& mask) {
    if (socket == invalid_socket) return;
    const std::string frame = ws_close_frame(code, reason, mask);
    // Passes over the outbox because the callers close the socket right afterwards. MSG_NOSIGNAL
    // keeps a peer that has gone from raising SIGPIPE, which would end the program.
    [[maybe_unused]] const ssize_t sent = ::send(socket, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

// The key breaks ties between equal names, so the order is total and the list does not reshuffle
// between passes.
bool tavik_sort_less(const TavikService::Tavik& a, const TavikService::Tavik& b) {
    const std::string na = shown_name(a), nb = shown_name(b);
    if (na != nb) return na < nb;
    return a.key < b.key;
}

// ---- facade ---------------------------------------------------------------------------------

TavikService::TavikService(int mdns_port, Options options) : mdns_port_(mdns_port) {
    auto impl = std::make_unique<Impl>();
    impl->mdns_port = static_cast<uint32_t>(mdns_port);
    impl->options = std::move(options);
    impl->datagram.resize(9000);
    // Started last, since run() uses the port, the options and the buffer at once. Until release()
    // the unique_ptr still frees the Impl if the thread cannot be created.
    impl->thread = std::thread([p = impl.get()] { p->run(); });
    impl_ = impl.release();
}

TavikService::~TavikService() {
    if (impl_->thread.get_id() == std::this_thread::get_id()) {
        // Joining itself would never return, and throwing from a destructor ends the program.
        // The loop stops after this pass and frees its state itself.
        impl_->stop.exchange(true);
        // A plain bool is enough: it is written here on the loop thread and read by run() on that
        // same thread.
        impl_->orphaned = true;
        // Destroying a std::thread that is still joinable ends the program, and run() will destroy
        // this one together with the Impl.
        impl_->thread.detach();
        Log::get().error(kCategory, "The Taviks loop was asked to destroy its own service; it stops after this pass "
                                    "instead.");
        return;
    }
    impl_->stop.exchange(true);
    if (impl_->thread.joinable()) impl_->thread.join();
    delete impl_;
}

// Hands out a copy made under the lock, so the caller can keep it while the loop publishes the
// next one.
TavikService::Status TavikService::status() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->published;
}

void TavikService::add_address(const std::string& host, int32_t port) {
    std::lock_guard lock(impl_->mutex);
    impl_->add_requests.push_back({host, port});
}

void TavikService::forget_address(const std::string& host, int32_t port) {
    std::lock_guard lock(impl_->mutex);
    impl_->forget_requests.push_back({host, port});
}

void TavikService::identify(const std::string& key) {
    std::lock_guard lock(impl_->mutex);
    impl_->identify_requests.push_back(key);
}

void TavikService::set_finding(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->finding_wanted = on;
}

// Sets the whole list rather than adding to it. MACs that normalise to nothing are dropped, and
// this work is done before the lock is taken.
void TavikService::set_controlled(const std::string& show, const std::vector<std::string>& macs) {
    std::set<std::string> wanted;
    for (const std::string& m : macs) {
        std::string n = normalize_mac(m);
        if (!n.empty()) wanted.insert(std::move(n));
    }
    std::lock_guard lock(impl_->mutex);
    // Compared with the last request, not with what the loop uses by now. Repeating the same list
    // therefore changes nothing and leaves a change still waiting to be picked up in place.
    if (wanted == impl_->controlled_wanted && show == impl_->show_wanted) return;
    impl_->controlled_wanted = std::move(wanted);
    impl_->show_wanted = show;
    impl_->controlled_changed = true;
}

// Only withdraws an earlier refusal. The device is taken only if its MAC is also in the list given
// to set_controlled.
void TavikService::take_control(const std::string& mac) {
    std::lock_guard lock(impl_->mutex);
    impl_->ask_again_requests.push_back(normalize_mac(mac));
}

// Returns before anything is sent. The outcome appears in a later status() under this id; ids
// start at 1.
uint64_t TavikService::push(const std::string& mac, const TavikConfig& config) {
    PushRequest request{mac, config};
    std::lock_guard lock(impl_->mutex);
    const uint64_t id = impl_->next_push_id++;
    impl_->push_requests.push_back(std::move(request));
    impl_->push_ids.push_back(id);
    return id;
}

// ---- the loop -------------------------------------------------------------------------------

void TavikService::Impl::run() {
    // Nothing in a pass waits for the network, so the 20 ms sleep sets the pace: at most about 50
    // passes a second, and a stop request is seen after the current pass and sleep.
    while (!stop.load()) {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close_all_for_stop();
    // Must stay the last statement: it destroys every member, including the detached thread
    // object.
    if (orphaned) delete this;
}

void TavikService::Impl::close_all_for_stop() {
    // Runs after the last pass. Whatever is still in an outbox is dropped, and only open
    // connections get a farewell frame.
    for (auto& [key, d] : devices) {
        if (d.socket != invalid_socket && d.state == open) send_close_now(d.socket, 1000, "Cuevane is closing", mask_key());
        close_socket(d.socket);
    }
}

void TavikService::Impl::step() {
    // Taken once, so that all devices in a pass are judged by the same time.
    const double now = seconds();
    try {
        pass(now);
    } catch (...) {
        // An exception leaving the thread function would end the program. The pass is abandoned
        // here and the next one starts afresh.
        errors.report_unknown();
    }
    // The panels see what the pass did, whatever stopped it.
    try {
        publish();
    } catch (...) {
        errors.report_unknown();
    }
}

// Builds the list anew each time. The devices are walked in key order, so the keys under a MAC are
// sorted; a MAC with one key is left out.
void TavikService::Impl::refresh_shared_macs() {
    std::map<std::string, std::vector<std::string>> by_mac;
    for (auto& [key, d] : devices) {
        std::string m = mac_of(d);
        if (!m.empty()) by_mac[m].push_back(key);
    }
    shared_macs.clear();
    for (auto& [m, keys] : by_mac)
        if (keys.size() > 1) shared_macs.emplace(m, std::move(keys));
}

void TavikService::Impl::pass(double now) {
    std::vector<AddressRequest> adds, forgets;
    std::vector<std::string> identifies, ask_again;
    std::vector<PushRequest> pushes;
    std::vector<uint64_t> ids;
    bool want_finding = false, changed = false;
    std::set<std::string> new_controlled;
    std::string new_show;
    {
        // Swapping with empty containers empties the queues and keeps the lock short. A request
        // that arrives later waits for the next pass.
        std::lock_guard lock(mutex);
        adds.swap(add_requests);
        forgets.swap(forget_requests);
        identifies.swap(identify_requests);
        ask_again.swap(ask_again_requests);
        pushes.swap(push_requests);
        ids.swap(push_ids);
        // A setting rather than an event, so it is read and not cleared, unlike
        // controlled_changed.
        want_finding = finding_wanted;
        changed = controlled_changed;
        controlled_changed = false;
        if (changed) {
            new_controlled = controlled_wanted;
            new_show = show_wanted;
        }
    }

    if (changed) {
        // A MAC taken off the list loses its refusal, so putting it back asks the device again.
        // This has to compare with the old list, so it runs before `controlled` is replaced.
        for (const std::string& m : controlled)
            if (!new_controlled.count(m)) refusals.erase(m);
        controlled = std::move(new_controlled);
        show = std::move(new_show);
    }
    for (const std::string& m : ask_again) refusals.erase(m);

    for (const AddressRequest& r : adds) {
        // The same "host:port" form as for advertised services, so a device both added by its IPv4
        // address and advertised shares one entry.
        const std::string key = r.host + ":" + std::to_string(r.port);
        Device& d = devices[key];
        d.tavik.key = key;
        d.tavik.address = r.host;
        // A negative port becomes 0. service_device accepts 1 to 65535 only, so such an entry
        // shows as a failed connection.
        d.tavik.port = static_cast<uint32_t>(std::max<int32_t>(r.port, 0));
        d.tavik.added_by_address = true;
        log_info("Watching " + key + " (added by address).");
    }
    for (const AddressRequest& r : forgets) {
        const std::string key = r.host + ":" + std::to_string(r.port);
        auto it = devices.find(key);
        if (it == devices.end()) continue;
        // An advertised device stays in the list and merely loses its mark; any other is erased
        // here, which closes its socket.
        it->second.tavik.added_by_address = false;
        if (!it->second.tavik.advertised) devices.erase(it);
    }

    if (want_finding != finding) {
        finding = want_finding;
        if (finding) {
            log_info("Looking for Taviks (mDNS) and watching them.");
            // Makes the first query go out in this very pass instead of up to 10 s later.
            next_query = 0;
        } else {
            for (auto& [key, d] : devices) {
                // Comes first, so that a running push ends with a stated result before its
                // connection goes.
                fail_push(d, "Cuevane stopped watching Taviks");
                if (d.socket != invalid_socket && d.state == open)
                    send_close_now(d.socket, 1000, "Cuevane stopped watching", mask_key());
                close_socket(d.socket);
                // Idle, not waiting: when watching resumes, the device is dialled in that pass
                // without regard to retry_at.
                d.state = idle;
                d.tavik.controller = false;
            }
            close_socket(mdns_socket);
            log_info("Stopped watching Taviks.");
        }
    }

    // The last pass may have learnt MACs from the devices after its own refresh, and the pushes
    // below rely on this list.
    refresh_shared_macs();
    for (std::size_t i = 0; i < pushes.size(); ++i) {
        const PushRequest& request = pushes[i];
        const uint64_t id = i < ids.size() ? ids[i] : 0;
        const std::string mac = normalize_mac(request.mac);
        // Without watching there are no open connections, so no device is even looked up.
        Device* d = finding ? find_by_mac(mac) : nullptr;
        std::string refusal;
        if (d) {
            auto shared = shared_macs.find(mac);
            if (shared == shared_macs.end()) {
                start_push(*d, id, request.config, now);
                continue;
            }
            // A second device answering with the same MAC may be a spoofer: push to neither.
            refusal = "Two Taviks answer with this MAC (" + shared->second[0] + " and " + shared->second[1] +
                      "); nothing is pushed until only one does.";
        } else {
            refusal = finding ? "No Tavik with that MAC is answering on the network."
                              : "Not looking for Taviks (Taviks panel).";
        }
        // Recorded even when no device has this MAC; publish then reports it in the separate
        // push_results list.
        PushResult& slot = push_results[mac];
        slot = PushResult{id, failed, refusal, lu::config_fingerprint(request.config), 0};
        log_warn("Push to " + request.mac + " not sent: " + refusal);
    }

    // Devices added by address are served below this line too, so they also rest while watching is
    // off.
    if (!finding) return;

    open_mdns();
    if (mdns_socket != invalid_socket) {
        if (now >= next_query) {
            const std::vector<uint8_t> query = mdns_query(kServiceType, 0);
            udp_send_to(mdns_socket,
                        std::string_view(reinterpret_cast<const char*>(query.data()), query.size()), kMdnsGroup,
                        static_cast<int>(mdns_port));
            next_query = now + 10;
        }
        // Reads at most 64 datagrams a pass, so heavy mDNS traffic cannot keep the devices from
        // being served. An error, an empty queue or an empty datagram ends the round, and what is
        // left waits for the next pass.
        for (int i = 0; i < 64; ++i) {
            datagram.resize(9000);
            const ssize_t n = ::recv(mdns_socket, datagram.data(), datagram.size(), MSG_DONTWAIT);
            if (n < 1) break;
            mdns_parse(browser, datagram.data(), static_cast<std::size_t>(n), now);
        }
    }
    browser.expire(now);
    // The flag is worked out anew: cleared everywhere, then set for each service that is still in
    // the browser after expiry.
    for (auto& [key, d] : devices) d.tavik.advertised = false;
    for (const MdnsService& s : browser.services()) {
        const std::string key = s.address + ":" + std::to_string(s.port);
        // Must be asked before devices[key], which creates the entry.
        const bool is_new = devices.find(key) == devices.end();
        Device& d = devices[key];
        Tavik& t = d.tavik;
        t.key = key;
        t.address = s.address;
        t.port = s.port;
        t.advertised = true;
        d.unadvertised_since = -1;
        t.instance = s.instance;
        if (t.name.empty() || d.state != open) t.name = s.name;
        // While the connection is open, the device's own answers count and the advertisement may
        // not overwrite them. The MAC matters most, since control and pushes go by it.
        if (d.state != open) {
            t.mac = s.mac;
            rekey_refusal(d);
            t.tier = s.tier;
            t.firmware = s.fw;
            t.outputs = s.out;
            t.show = s.show;
            t.config_generation = s.cfg;
        }
        // A first sighting only records the value. If 7 is known and 8 arrives while the
        // connection is open, the full information is asked for again; the info reply then updates
        // config_generation.
        if (s.cfg != d.advertised_cfg || !d.advertised_cfg_seen) {
            if (d.state == open && d.advertised_cfg_seen) d.info_wanted = true;
            d.advertised_cfg = s.cfg;
            d.advertised_cfg_seen = true;
        }
        t.proto = s.proto;
        if (is_new) log_info("Found " + (s.name.empty() ? s.instance : s.name) + " at " + key + ".");
    }

    // Repeated because the advertisements may just have brought new MACs, and should_control below
    // must already see a clash.
    refresh_shared_macs();
    for (auto it = devices.begin(); it != devices.end();) {
        Device& d = it->second;
        try {
            if (!d.tavik.advertised && !d.tavik.added_by_address) {
                if (d.unadvertised_since < 0) d.unadvertised_since = now;
                // Gives 30 s of grace: missed since 100, a device is still kept at 130 and
                // forgotten after that. An open connection keeps it listed however long the
                // advertisement is missing.
                if (d.state != open && now - d.unadvertised_since > 30) {
                    log_info(device_label(d) + ": no longer advertised; forgotten.");
                    it = devices.erase(it);
                    continue;
                }
            }
            if (options.before_device) options.before_device(it->first);
            // The role is stated in the hello only, so a change of role needs a new connection.
            // The comparison runs every pass and so picks up changes to the list, the refusals and
            // the shared MACs alike.
            if (d.state == open && d.as_controller != should_control(d)) {
                const bool take = should_control(d);
                log_info(device_label(d) +
                         (take ? ": taking control (D-161)." : ": releasing control; back to observing."));
                change_role(d, take ? "Cuevane is taking control" : "Cuevane released control");
            }
            // Only one information request is under way at a time; the wish stays set until the
            // present one is answered or times out.
            if (d.info_wanted && d.state == open && d.pending_info < 0) {
                d.pending_info = d.next_id++;
                d.info_sent = now;
                send_text(d, tavik_msg_get_info(d.pending_info));
                d.info_wanted = false;
            }
            for (const std::string& key : identifies) {
                // A request for a device that is not open is dropped, as the list does not outlive
                // this pass.
                if (key != it->first || d.state != open) continue;
                send_text(d, tavik_msg_identify(d.next_id++, 10000));
                log_info(device_label(d) + ": identify (10 s).");
            }
            service_device(d, now);
        } catch (const std::exception& e) {
            // One device's trouble must not stop the others being served.
            errors.report(device_label(d) + ": " + e.what());
        } catch (...) {
            errors.report(device_label(d) + ": unknown exception");
        }
        ++it;
    }
}

void TavikService::Impl::publish() {
    Status s;
    s.available = true;
    s.listening = mdns_socket != invalid_socket;
    std::set<std::string> listed_macs;
    for (const auto& [key, d] : devices) {
        // A copy, so the control and push fields added below exist only in the snapshot and never
        // flow back into the loop's state.
        Tavik t = d.tavik;
        t.faults.clear();
        for (const auto& [code, f] : d.faults) t.faults.push_back(f);
        const std::string m = mac_of(d);
        t.wanted = !m.empty() && controlled.count(m) > 0;
        // Must use the same choice of MAC or key as on_close does when it stores the refusal.
        auto refusal = refusals.find(m.empty() ? key : m);
        t.refusal = refusal != refusals.end() ? refusal->second : std::string();
        if (!m.empty()) {
            listed_macs.insert(m);
            auto r = push_results.find(m);
            if (r != push_results.end()) {
                t.push_id = r->second.id;
                t.push_state = r->second.state;
                t.push_message = r->second.message;
                t.push_fingerprint = r->second.fingerprint;
                t.pushed_generation = r->second.generation;
            }
        }
        s.taviks.push_back(std::move(t));
    }
    std::sort(s.taviks.begin(), s.taviks.end(), tavik_sort_less);
    // Results whose MAC no listed device has would otherwise be lost to the caller, such as a push
    // to a device that is not there.
    for (const auto& [m, r] : push_results)
        if (!listed_macs.count(m)) s.push_results.emplace(m, r);
    std::lock_guard lock(mutex);
    // Shows the wish, so a switch appears here even before the loop has acted on it.
    s.finding = finding_wanted;
    // `published` is replaced whole, so the mDNS message and the pass count have to be carried
    // over.
    s.message = std::move(published.message);
    s.passes = published.passes + 1;
    published = std::move(s);
}

// Called in every pass while watching; it returns at once when the socket is there and otherwise
// tries again.
void TavikService::Impl::open_mdns() {
    if (mdns_socket != invalid_socket) return;
    std::unique_ptr<SocketHandle> socket = open_udp_socket();
    // Address reuse is asked for before the bind, as other mDNS software on this host commonly
    // holds the same port.
    bool ok = socket && set_reuse_address(socket->get(), true) && bind_udp_port(socket->get(), static_cast<int>(mdns_port));
    if (!ok) {
        const std::string port = std::to_string(mdns_port);
        std::lock_guard lock(mutex);
        // An empty message marks the first failure. Without this test the retry in every pass
        // would write the warning many times a second.
        if (published.message.empty())
            log_warn("UDP port " + port + " (mDNS) could not be opened; Taviks can be added by address.");
        published.message = "mDNS port " + port + " could not be opened: add Taviks by address.";
        return;
    }
    const NativeSocket s = socket->get();
    join_multicast_group(s, kMdnsGroup, "");
    // A TTL of 255 is what mDNS prescribes, and loopback lets responders on this same host hear
    // the query.
    const unsigned char loop = 1, ttl = 255;
    ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    // Leaves invalid_socket in the handle, so the descriptor now belongs to the Impl alone.
    mdns_socket = std::exchange(socket->value(), invalid_socket);
    std::lock_guard lock(mutex);
    published.message.clear();
}

// ---- one device's connection ----------------------------------------------------------------

void TavikService::Impl::send_text(Device& d, const std::string& message) { d.outbox += ws_frame(1, message, mask_key()); }

// A new connection must not begin with half a frame or an old request id from the last one.
// Socket, state and faults are left to the caller.
void TavikService::Impl::reset_connection(Device& d) {
    d.outbox.clear();
    d.handshake.clear();
    d.frames = WsParser{};
    d.pending_info = -1;
    d.pending_telemetry = -1;
}

// The common way out for a connection that did not work. The push is failed first, while its data
// still describe it, and the state is read for the log before it changes. A device that stays away
// is tried every 5 s but logged only when the reason changes.
void TavikService::Impl::fail_connection(Device& d, const std::string& text, bool refused) {
    fail_push(d, "the connection was lost during the push (" + text + "); push again");
    if (d.state == open) {
        log_warn(device_label(d) + ": " + (refused ? "refused: " : "lost: ") + text + ". Trying again every 5 s.");
    } else if (text != d.tavik.problem) {
        log_info(device_label(d) + ": " + (refused ? "refused: " : "not reached: ") + text + ".");
    }
    close_socket(d.socket);
    d.state = waiting;
    d.tavik.link = refused ? TavikService::refused : unreachable;
    d.tavik.problem = text;
    d.tavik.telemetry_valid = false;
    d.tavik.controller = false;
    d.retry_at = seconds() + 5;
    reset_connection(d);
}

// Sends until the outbox is empty or the kernel takes no more. If 500 of 1200 bytes go out, the
// other 700 stay for the next call. A real error puts the device in waiting, which the caller has
// to check.
void TavikService::Impl::flush(Device& d) {
    while (!d.outbox.empty() && d.socket != invalid_socket) {
        const ssize_t n = ::send(d.socket, d.outbox.data(), d.outbox.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && would_block(errno)) return;
        if (n == 0) return;
        if (n < 0) {
            fail_connection(d, "the connection broke", false);
            return;
        }
        d.outbox.erase(0, static_cast<std::size_t>(n));
    }
}

void TavikService::Impl::set_faults(Device& d, uint32_t mask) {
    std::map<std::string, Fault> next;
    for (const std::string& code : tavik_fault_names(mask)) {
        auto held = d.faults.find(code);
        // The mask carries only codes. A fault already held keeps its entry, because that may hold
        // the device's own message from a fault notice; codes missing from the mask drop out.
        next[code] = held != d.faults.end() ? held->second : Fault{code, tavik_fault_text(code), ""};
    }
    d.faults = std::move(next);
}

// Takes the connection as far as it can go without waiting. The stages follow each other without
// else, so several may be passed in one call. After any failure it must return, as the socket is
// then closed.
void TavikService::Impl::service_device(Device& d, double now) {
    Tavik& t = d.tavik;
    if (d.state == idle || (d.state == waiting && now >= d.retry_at)) {
        t.link = pending;
        // Fixed here for the life of the connection; the hello announces it, and on_close judges a
        // refusal by it.
        d.as_controller = should_control(d);
        close_socket(d.socket);
        in_addr address{};
        std::unique_ptr<SocketHandle> socket = open_tcp_socket();
        // The address must be IPv4 text; a host name is not looked up and ends as a failed
        // connection.
        bool started = socket && parse_ipv4(t.address, address) && t.port >= 1 && t.port <= 65535;
        if (started) {
            const int one = 1;
            ::setsockopt(socket->get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr = address;
            to.sin_port = htons(static_cast<uint16_t>(t.port));
            // EINPROGRESS is the usual answer of a non-blocking connect: the attempt goes on and
            // its outcome is read below.
            if (::connect(socket->get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
                errno != EINPROGRESS && !would_block(errno))
                started = false;
        }
        if (!started) {
            fail_connection(d, "could not start a connection", false);
            return;
        }
        d.socket = std::exchange(socket->value(), invalid_socket);
        d.state = connecting;
        d.since = now;
    }
    if (d.state == connecting) {
        // Looks without waiting. A socket turns writable when the attempt is over, whether it
        // worked or not, so SO_ERROR has to tell which.
        pollfd p{d.socket, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready == 0) {
            if (now - d.since > 3) fail_connection(d, "no answer on port " + std::to_string(t.port), false);
            return;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (ready < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) ||
            ::getsockopt(d.socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            fail_connection(d, "no answer on port " + std::to_string(t.port), false);
            return;
        }
        sockaddr_in local{};
        socklen_t local_length = sizeof local;
        // Our own address on this connection, which on_close looks for in the device's refusal
        // text.
        d.local_address.clear();
        if (::getsockname(d.socket, reinterpret_cast<sockaddr*>(&local), &local_length) == 0 && local.sin_family == AF_INET)
            d.local_address = ipv4_text(local.sin_addr);
        std::array<uint8_t, 16> key_bytes{};
        for (uint8_t& b : key_bytes) b = random_byte();
        d.ws_key = ws_key_text(key_bytes);
        d.outbox += ws_upgrade_request(t.address, static_cast<int32_t>(t.port), "/lu", d.ws_key);
        d.state = upgrading;
        // Restarted at each stage, so connecting, upgrading and greeting have 3 s each.
        d.since = now;
        d.last_heard = now;
    }
    flush(d);
    // The exit for a device whose retry is not yet due, and equally for one whose connection just
    // broke in flush.
    if (d.state == waiting) return;

    // Only noted for now. A close frame may have arrived just before the end of the stream, and
    // its reason must be handled before the bare loss is reported.
    bool closed = false;
    char buffer[4096];
    // At most 64 reads of 4096 bytes, 256 KiB, so one busy device cannot hold up the others.
    for (int i = 0; i < 64; ++i) {
        const ssize_t n = ::recv(d.socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && would_block(errno)) break;
        if (n <= 0) {
            if (d.state == upgrading) {
                fail_connection(d, "it closed during the handshake", false);
                return;
            }
            closed = true;
            break;
        }
        d.last_heard = now;
        const std::string_view bytes(buffer, static_cast<std::size_t>(n));
        if (d.state != upgrading) {
            d.frames.feed(bytes);
            continue;
        }
        d.handshake.append(bytes);
        bool accepted = false;
        std::string problem;
        const std::size_t header = ws_check_accept(d.handshake, d.ws_key, accepted, problem);
        // 0 means that the header is not complete yet, so more bytes are awaited up to the size
        // limit.
        if (header == 0) {
            if (d.handshake.size() > kMaxHandshake) {
                fail_connection(d, "its answer to the upgrade is over 8 KiB (is it a Tavik?)", true);
                return;
            }
            continue;
        }
        if (!accepted) {
            fail_connection(d, valid_utf8(problem, kMaxProblem), true);
            return;
        }
        // Bytes after the header are already WebSocket frames: with a header of 129 bytes and 150
        // received, 21 go to the parser. The view points into the handshake text, so that is
        // cleared only afterwards.
        d.frames.feed(std::string_view(d.handshake).substr(header));
        d.handshake.clear();
        d.state = greeting;
        d.since = now;
        send_text(d, tavik_msg_hello(d.next_id++, !d.as_controller, show,
                                     std::string("vanehost ") + product_version));
    }

    if ((d.state == upgrading || d.state == greeting) && now - d.since > 3) {
        fail_connection(d, d.state == upgrading ? "no websocket answer (is it a Tavik?)" : "no reply to hello", false);
        return;
    }

    WsFrame frame;
    while (ws_parse(d.frames, frame)) {
        if (frame.opcode == 1) {
            on_message(d, frame.payload, now);
        } else if (frame.opcode == 9) {
            // A ping (9) is answered by a pong (10) with the same payload, as the protocol
            // demands.
            d.outbox += ws_frame(10, frame.payload, mask_key());
        } else if (frame.opcode == 8) {
            on_close(d, frame.close_code, frame.close_reason, now);
            // on_close has closed the socket and reset the parser, so neither may be used further
            // here.
            return;
        }
    }
    // Checked after the loop, so the frames before the faulty one still take effect.
    if (d.frames.broken) {
        fail_connection(d, "it broke the websocket protocol", false);
        return;
    }
    if (closed) {
        fail_connection(d, "it closed the connection", false);
        return;
    }

    if (d.state == open) {
        // Telemetry is asked for every second, so 3 s of silence is more than a slow answer.
        // During a push the limit is 6 s, above the 5 s given to each push message, so a slow save
        // fails the push and not the whole connection.
        const int limit = d.pushing ? 6 : 3;
        if (now - d.last_heard > limit) {
            fail_connection(d, "nothing heard from it for " + std::to_string(limit) + " s (its cable, power or network?)",
                            false);
            return;
        }
    }
    if (d.pushing && now - d.push_sent > 5) {
        const char kind = d.push_next < d.push_kinds.size() ? d.push_kinds[d.push_next] : 'k';
        // Ends the push only; the connection stays open.
        fail_push(d, "the Tavik did not answer the " + kind_word(kind) + " within 5 s");
    }
    if (d.state == open) {
        // The next request waits for the previous answer, but no longer than 3 s past its due
        // time. One sent at 10 makes the next due at 11; without an answer a new one goes out
        // after 14, and its new id makes a late reply to the old one count for nothing.
        if (now >= d.next_telemetry && (d.pending_telemetry < 0 || now - d.next_telemetry > 3)) {
            d.pending_telemetry = d.next_id++;
            send_text(d, tavik_msg_get_telemetry(d.pending_telemetry));
            d.next_telemetry = now + 1;
        }
        if (d.pending_info >= 0 && now - d.info_sent > 3) {
            // Gives up on the old id and asks again in the next pass.
            d.pending_info = -1;
            d.info_wanted = true;
        }
    }
    flush(d);
}

void TavikService::Impl::on_close(Device& d, int32_t code, const std::string& reason_in, double now) {
    const std::string reason = reason_in.empty() ? "closed (" + std::to_string(code) + ")" : valid_utf8(reason_in);
    // Close codes from 4000 up are the application's own and count as a refusal by the device,
    // lower ones as a lost connection. Only 4009 on a connection made as controller is handled
    // below, because it means that the controller slot is taken.
    if (!(code == 4009 && d.as_controller)) {
        fail_connection(d, reason, code >= 4000);
        return;
    }
    if (tavik_text_names_address(reason, d.local_address) && d.slot_retries < 10) {
        // The device still holds our previous connection in its controller slot.
        if (d.slot_retries++ == 0)
            log_info(device_label(d) + ": the controller slot is still held by our old session; asking again.");
        close_socket(d.socket);
        d.state = waiting;
        d.retry_at = now + 1;
        d.tavik.link = pending;
        d.tavik.problem = "waiting for the old session to close";
        d.tavik.telemetry_valid = false;
        d.tavik.controller = false;
        reset_connection(d);
        return;
    }
    d.slot_retries = 0;
    const std::string m = mac_of(d);
    // From here on should_control is false for this device, so the next connection asks for the
    // observer role.
    refusals[m.empty() ? d.tavik.key : m] = reason;
    log_warn(device_label(d) + ": control refused: " + trim_end_dots(reason) +
             ". Cuevane stays an observer; Take control to ask again.");
    // Set beforehand, so that fail_connection finds the text unchanged and does not log the
    // refusal a second time when the connection was not yet open.
    d.tavik.problem = "control refused: " + reason;
    fail_connection(d, d.tavik.problem, true);
    // Replaces the 5 s wait just set, so the device is back as an observer in the next pass.
    d.retry_at = now;
}

void TavikService::Impl::on_message(Device& d, const std::string& text, double now) {
    const TavikReply reply = tavik_parse_reply(text);
    using Kind = TavikReply::Kind;
    Tavik& t = d.tavik;
    // Must come before the switch, which would take the answer for an ordinary ack or nack. Only
    // the id of the message in flight counts.
    if (d.pushing && (reply.kind == Kind::ack || reply.kind == Kind::nack) && d.push_next < d.push_msg_ids.size() &&
        reply.id == d.push_msg_ids[d.push_next]) {
        on_push_reply(d, reply, now);
        return;
    }
    switch (reply.kind) {
    case Kind::hello_ack:
        d.state = open;
        t.link = connected;
        t.problem.clear();
        t.controller = d.as_controller;
        d.slot_retries = 0;
        // An empty field leaves what the advertisement said in place.
        if (!reply.firmware.empty()) t.firmware = reply.firmware;
        if (!reply.mac.empty()) t.mac = reply.mac;
        // The device may have named its MAC for the first time, and a refusal stored under its key
        // has to follow.
        rekey_refusal(d);
        if (!reply.tier.empty()) t.tier = reply.tier;
        t.show = reply.show;
        t.config_generation = reply.config_generation;
        set_faults(d, reply.fault_mask);
        log_info(device_label(d) + (d.as_controller ? ": Cuevane is its controller (D-161)."
                                                    : ": watching (observer; Velloria can still take control)."));
        d.pending_info = d.next_id++;
        d.info_sent = now;
        send_text(d, tavik_msg_get_info(d.pending_info));
        // Due at once, so the first telemetry request leaves in this same pass.
        d.next_telemetry = now;
        return;
    case Kind::nack:
        log_warn(device_label(d) + " said no: " + reply.message + " (" + reply.reason + ")");
        // Frees the slot for the next request without waiting for the timeout. A refused
        // information request is not repeated until something sets info_wanted again.
        if (reply.id == d.pending_telemetry) d.pending_telemetry = -1;
        if (reply.id == d.pending_info) d.pending_info = -1;
        return;
    case Kind::fault:
        if (reply.asserted) {
            const std::string wording = tavik_fault_text(reply.fault);
            // Keeps the device's message, which later fault masks do not carry; set_faults
            // preserves it while the bit stays set.
            d.faults[reply.fault] = Fault{reply.fault, wording, reply.message};
            log_warn(device_label(d) + ": " + wording + ". " + reply.message);
        } else {
            d.faults.erase(reply.fault);
            log_info(device_label(d) + ": cleared: " + tavik_fault_text(reply.fault) + ".");
        }
        return;
    case Kind::ack:
        if (reply.id == d.pending_info) {
            TavikInfo info;
            // If the result cannot be read, the old values stay; the request counts as answered
            // all the same.
            if (tavik_parse_status(reply.result, info)) {
                if (!info.name.empty()) t.name = info.name;
                if (!info.mac.empty()) t.mac = info.mac;
                t.show = info.show;
                t.config_generation = info.generation;
                t.outputs = info.outputs;
                t.protocol = info.protocol;
                t.output_driver = info.output_driver;
                t.start_universe = info.start_universe;
                t.start_address = info.start_address;
                t.control_universe = info.control_universe;
                t.control_address = info.control_address;
                t.cols = info.cols;
                t.rows = info.rows;
                t.universes = info.universes;
                t.canvases = info.canvases;
                t.uptime = info.uptime_ms;
                t.map_generation = info.map_generation;
            }
            d.pending_info = -1;
        } else if (reply.id == d.pending_telemetry) {
            TavikTelemetry tel;
            if (tavik_parse_telemetry(reply.result, tel)) {
                t.telemetry_valid = true;
                // Microseconds to milliseconds: 22000 becomes 22.0.
                t.worst_frame = static_cast<double>(tel.worst_frame_us) / 1000.0;
                t.frame_budget = static_cast<double>(tel.frame_budget_us) / 1000.0;
                t.canvas_output = tel.canvas_output;
                t.fixture_mode = tel.fixture_mode;
                t.fixture_level = tel.fixture_level;
                t.fixture_source = tel.fixture_source;
                t.pixels_own = tel.pixels_own;
                t.pixels_canvas = tel.pixels_canvas;
                t.pixels_dark = tel.pixels_dark;
                t.pixels_starved = tel.pixels_starved;
                set_faults(d, tel.fault_mask);
            }
            d.pending_telemetry = -1;
        }
        return;
    default: return;
    }
}

// ---- control and pushes ---------------------------------------------------------------------

bool TavikService::Impl::should_control(const Device& d) const {
    // A device with an unknown MAC is never taken. It is greeted as an observer, and once the MAC
    // is learnt the next pass sees the difference and changes the role.
    const std::string m = mac_of(d);
    // While two devices answer with one MAC, neither is taken: one of them may be a spoofer.
    return !m.empty() && controlled.count(m) > 0 && refusals.count(m) == 0 && shared_macs.count(m) == 0;
}

void TavikService::Impl::rekey_refusal(Device& d) {
    const std::string m = mac_of(d);
    if (m.empty()) return;
    auto by_key = refusals.find(d.tavik.key);
    if (by_key == refusals.end()) return;
    // emplace keeps a refusal already stored under the MAC; the entry under the key goes in either
    // case.
    refusals.emplace(m, by_key->second);
    refusals.erase(d.tavik.key);
}

// Closes the connection so that the next hello can state the new role. It waits only 0.5 s and
// reports the link as pending, since this is no failure.
void TavikService::Impl::change_role(Device& d, const std::string& reason) {
    fail_push(d, "control was released during the push");
    if (d.socket != invalid_socket) send_close_now(d.socket, 1000, reason, mask_key());
    close_socket(d.socket);
    d.state = waiting;
    d.retry_at = seconds() + 0.5;
    d.tavik.link = pending;
    d.tavik.controller = false;
    d.tavik.telemetry_valid = false;
    reset_connection(d);
}

// Returns the first match in key order. pass() checks shared_macs afterwards, so a MAC held by two
// devices does not get a push.
TavikService::Device* TavikService::Impl::find_by_mac(const std::string& mac) {
    if (mac.empty()) return nullptr;
    for (auto& [key, d] : devices)
        if (mac_of(d) == mac) return &d;
    return nullptr;
}

// Queues the first message only; on_push_reply sends each further one. The caller has made sure
// that exactly one device answers with this MAC.
void TavikService::Impl::start_push(Device& d, uint64_t id, const TavikConfig& config, double now) {
    const std::string fingerprint = lu::config_fingerprint(config);
    PushResult& slot = push_results[mac_of(d)];
    auto refuse = [&](const std::string& text) {
        slot = PushResult{id, failed, text, fingerprint, 0};
        log_warn(device_label(d) + ": push not sent: " + text);
    };
    if (d.state != open || !d.as_controller) {
        refuse("Cuevane is not this Tavik's controller. Take control first.");
        return;
    }
    if (d.pushing) {
        refuse("a push to this Tavik is already under way.");
        return;
    }
    d.push_messages.clear();
    d.push_msg_ids.clear();
    d.push_kinds.clear();
    const int32_t config_id = d.next_id++;
    d.push_messages.push_back(tavik_msg_set_config(config_id, config));
    d.push_msg_ids.push_back(config_id);
    d.push_kinds.push_back('c');
    if (config.has_pixel_block) {
        // The writer gets the first free id, and the loop below takes one id per chunk in the same
        // order. With configuration id 7 and three chunks, the chunks are 8, 9 and 10 and the
        // commit is 11.
        const std::vector<std::string> chunks = tavik_msg_set_map(tavik_config_points(config), d.next_id);
        for (const std::string& chunk : chunks) {
            d.push_messages.push_back(chunk);
            d.push_msg_ids.push_back(d.next_id++);
            d.push_kinds.push_back('m');
        }
    }
    // The commit has to be last: its acknowledgement is what ends the push.
    const int32_t commit_id = d.next_id++;
    d.push_messages.push_back(tavik_msg_commit(commit_id));
    d.push_msg_ids.push_back(commit_id);
    d.push_kinds.push_back('k');
    d.push_id = id;
    d.push_fingerprint = fingerprint;
    d.push_next = 0;
    d.push_sent = now;
    d.map_not_implemented = false;
    d.pushing = true;
    slot = PushResult{id, sending, "Sending…", fingerprint, 0};
    std::string line = device_label(d) + ": pushing the configuration";
    if (config.has_pixel_block) line += " and map";
    if (!config.no_pixel_block.empty()) line += " (no pixel block: " + config.no_pixel_block + ")";
    log_info(line + ".");
    send_text(d, d.push_messages[0]);
}

void TavikService::Impl::on_push_reply(Device& d, const TavikReply& reply, double now) {
    // In range, because on_message compared push_next with push_msg_ids, which has the same
    // length.
    const char kind = d.push_kinds[d.push_next];
    if (reply.kind == TavikReply::Kind::nack) {
        if (kind == 'm' && reply.reason == "not_implemented") {
            // A device that knows no maps still gets its configuration saved: the remaining chunks
            // are skipped and the commit goes next. With the kinds c, m, m, m, k and a refusal at
            // index 1, push_next moves to 4.
            d.map_not_implemented = true;
            while (d.push_next < d.push_kinds.size() && d.push_kinds[d.push_next] != 'k') ++d.push_next;
        } else {
            std::string text = "the Tavik refused the " + kind_word(kind) + ": " +
                               (reply.message.empty() ? std::string("no reason given") : reply.message);
            if (!reply.reason.empty()) text += " (" + reply.reason + ")";
            // Nothing further is sent, so the commit does not follow a refused part.
            fail_push(d, text);
            return;
        }
    } else {
        ++d.push_next;
        if (kind == 'k') {
            PushResult& slot = push_results[mac_of(d)];
            // Written again because a second push, refused while this one ran, has put its own id
            // and fingerprint in the slot.
            slot.id = d.push_id;
            slot.fingerprint = d.push_fingerprint;
            slot.generation = tavik_result_generation(reply.result);
            const std::string generation = std::to_string(slot.generation);
            if (d.map_not_implemented) {
                // Reported as failed because the map is missing, although the configuration was
                // saved and its generation is filled in.
                slot.state = failed;
                slot.message = "The configuration was pushed and saved, but this Tavik's firmware is older than "
                               "Lucimesh A-031 and cannot take a pixel map. It runs its layout's own map. Flash "
                               "current firmware to push maps.";
                log_warn(device_label(d) + ": " + slot.message);
            } else {
                slot.state = saved;
                slot.message = "Pushed and saved on the Tavik (configuration " + generation + ").";
                log_info(device_label(d) + ": pushed and saved (configuration " + generation + ").");
            }
            d.pushing = false;
            // Fetches the values that are now in force on the device.
            d.info_wanted = true;
            return;
        }
    }
    if (d.push_next < d.push_messages.size()) {
        // Each message has its own 5 s for an answer, so a map of many chunks may take longer in
        // all.
        d.push_sent = now;
        send_text(d, d.push_messages[d.push_next]);
    } else {
        d.pushing = false;
    }
}

// Does nothing when no push is running, so every path that ends a connection can call it without
// asking. It must run before the device's MAC or push data change, as the result is filed by them.
void TavikService::Impl::fail_push(Device& d, const std::string& text) {
    if (!d.pushing) return;
    PushResult& slot = push_results[mac_of(d)];
    slot.id = d.push_id;
    slot.state = failed;
    slot.message = text;
    slot.fingerprint = d.push_fingerprint;
    log_warn(device_label(d) + ": push failed: " + text);
    d.pushing = false;
}

}  // namespace vh
