/*
 * Checks which network interfaces are offered as usable and how an address text is resolved
 * against them. The filter first runs on hand-linked ifaddrs lists, where flags and families are
 * under the test's control, then on this computer's own interfaces, where only general rules can
 * be asserted. The last test builds veth pairs in a private network namespace, so that the exact
 * result is known there too, and skips where that is not permitted.
 */
#include "app/net_interfaces.h"
#include "app/subprocess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <thread>

namespace vh {
namespace {

// A hand-made list as the system gives it, to show what the filter keeps.
class FakeList {
public:
    // AF_UNSPEC stands for an entry without an address, which head() turns into a null ifa_addr.
    // For families other than AF_INET just the family is filled in, so the rest of the sockaddr
    // has no meaning for them.
    void add(const char* name, unsigned flags, int family, const char* ipv4 = nullptr) {
        auto& e = entries_.emplace_back();
        e.name = name;
        e.addr.sin_family = static_cast<sa_family_t>(family);
        if (ipv4) inet_pton(AF_INET, ipv4, &e.addr.sin_addr);
        e.ifa.ifa_flags = flags;
        e.has_addr = family != AF_UNSPEC;
    }
    // Pointers are set here and not in add(), because a growing vector moves its entries, and with
    // them short names stored inside the string object. The returned list is therefore valid until
    // the next add() or the end of this FakeList; calling head() again links it anew.
    const ifaddrs* head() {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            auto& e = entries_[i];
            e.ifa.ifa_name = e.name.data();
            e.ifa.ifa_addr = e.has_addr ? reinterpret_cast<sockaddr*>(&e.addr) : nullptr;
            e.ifa.ifa_next = i + 1 < entries_.size() ? &entries_[i + 1].ifa : nullptr;
        }
        return entries_.empty() ? nullptr : &entries_.front().ifa;
    }

private:
    struct Entry {
        ifaddrs ifa{};
        sockaddr_in addr{};
        std::string name;
        bool has_addr = false;
    };
    std::vector<Entry> entries_;
};

std::vector<std::string> texts(const std::vector<NetworkInterface>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name + " " + e.address);
    return out;
}

TEST(NetworkInterfaces, KeepsIpv4OfInterfacesUpAndRunningButNotLoopback) {
    const unsigned up = IFF_UP | IFF_RUNNING;
    FakeList list;
    list.add("lo", up | IFF_LOOPBACK, AF_INET, "127.0.0.1");
    // One interface appears once per address and family, as getifaddrs reports it: of the four
    // eth0 entries the two AF_INET ones are kept, in list order.
    list.add("eth0", up, AF_PACKET);
    list.add("eth0", up, AF_INET, "192.0.2.10");
    list.add("eth0", up, AF_INET6);
    list.add("eth0", up, AF_INET, "192.0.2.11");
    list.add("eth1", 0, AF_INET, "198.51.100.1");          // down
    list.add("eth2", IFF_UP, AF_INET, "198.51.100.2");     // up, no carrier
    list.add("tun0", up, AF_UNSPEC);                       // no address at all
    list.add("eth3", up, AF_INET, "203.0.113.7");
    EXPECT_EQ(texts(usable_interfaces(list.head())),
              (std::vector<std::string>{"eth0 192.0.2.10", "eth0 192.0.2.11", "eth3 203.0.113.7"}));

    FakeList none;
    none.add("lo", up | IFF_LOOPBACK, AF_INET, "127.0.0.1");
    none.add("eth1", IFF_UP, AF_INET, "198.51.100.1");
    EXPECT_TRUE(usable_interfaces(none.head()).empty());
    EXPECT_TRUE(usable_interfaces(nullptr).empty());
}

TEST(NetworkInterfaces, ResolvesAgainstThisComputer) {
    bool found = false;
    // An empty text asks for no particular interface: it resolves to itself and counts as found.
    EXPECT_EQ(resolve_interface("", &found), "");
    EXPECT_TRUE(found);

    const auto list = list_network_interfaces();
    for (const auto& e : list) {
        in_addr a{};
        EXPECT_EQ(inet_pton(AF_INET, e.address.c_str(), &a), 1) << e.address;
        EXPECT_NE(e.address.rfind("127.", 0), 0u) << "loopback listed: " << e.name;
        found = false;
        EXPECT_EQ(resolve_interface(e.address, &found), e.address);
        EXPECT_TRUE(found);
    }
    for (const char* missing : {"127.0.0.1", "0.0.0.0", "not an address"}) {
        // `found` starts at the opposite of the expected value, so a call that forgot to write it
        // would fail the check.
        found = true;
        EXPECT_EQ(resolve_interface(missing, &found), "") << missing;
        EXPECT_FALSE(found) << missing;
    }
    EXPECT_EQ(resolve_interface("127.0.0.1"), "") << "found may be absent";
}

TEST(NetworkInterfaces, RealInterfacesInANetworkNamespace) {
    // A network namespace belongs to a thread: this one gets a fresh one, and the children it
    // starts set it up. v0 is up with two addresses (its peer up too), w0 is down, x0 is up
    // with its peer down (no carrier), and lo is up: only v0's addresses are usable.
    const std::string script =
        "set -e\n"
        "ip link add v0 type veth peer name v1\n"
        "ip addr add 198.51.100.1/24 dev v0\n"
        "ip addr add 198.51.100.2/24 dev v0\n"
        "ip link set v1 up\n"
        "ip link set v0 up\n"
        "ip link add w0 type veth peer name w1\n"
        "ip addr add 198.51.100.9/24 dev w0\n"
        "ip link add x0 type veth peer name x1\n"
        "ip addr add 198.51.100.20/24 dev x0\n"
        "ip link set x0 up\n"
        "ip link set lo up\n"
        "i=0; until ip -o link show v0 | grep -q 'state UP'; do\n"
        "  i=$((i+1)); [ $i -lt 50 ] || exit 1; sleep 0.1; done\n";
    std::string skip, setup;
    std::vector<std::string> listed, resolved;
    std::thread inside([&] {
        // unshare() moves just the calling thread, so the test runner's own thread keeps its
        // network. The namespace and its veth pairs go away once nothing uses them.
        if (::unshare(CLONE_NEWNET) != 0) {
            skip = std::string("no new network namespace: ") + std::strerror(errno);
            return;
        }
        std::string error;
        int code = -1;
        if (!run_and_capture("/bin/sh", {"-c", script}, setup, code, error) || code != 0) {
            skip = "no veth pairs here: " + error + setup;
            return;
        }
        listed = texts(list_network_interfaces());
        for (const char* a : {"198.51.100.2", "198.51.100.9", "198.51.100.20"}) {
            bool found = false;
            const std::string r = resolve_interface(a, &found);
            resolved.push_back(std::string(a) + (found ? " found [" : " missing [") + r + "]");
        }
    });
    inside.join();
    // GTEST_SKIP returns from the function it stands in, so the thread leaves its reason in `skip`
    // and the test body acts on it after join(), when the thread's writes are complete.
    if (!skip.empty()) GTEST_SKIP() << skip;

    EXPECT_EQ(listed, (std::vector<std::string>{"v0 198.51.100.1", "v0 198.51.100.2"}));
    EXPECT_EQ(resolved, (std::vector<std::string>{"198.51.100.2 found [198.51.100.2]",
                                                  "198.51.100.9 missing []",
                                                  "198.51.100.20 missing []"}));
}

}  // namespace
}  // namespace vh
