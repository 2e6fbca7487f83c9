#pragma once
// A small multicast-DNS browser for one service type: the PTR query the device loop sends, a
// reader of DNS responses, tables of the PTR, SRV, TXT and A records heard with their expiry,
// and the list of services that are complete. No socket and no thread: the loop calls it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vh {

struct MdnsRecord {
  std::string name;  // lower-cased
  std::uint16_t type = 0;  // 1 A, 12 PTR, 16 TXT, 33 SRV; others are read and left alone
  std::uint32_t ttl = 0;   // seconds
  std::string target;      // the PTR's name or the SRV's host, lower-cased
  std::uint16_t port = 0;  // SRV
  std::string address;     // A: dotted decimal; empty unless the data is 4 bytes
  std::vector<std::string> txt;  // TXT strings, bytes as sent
  double expiry = 0;       // seconds on the caller's clock
};

struct MdnsService {
  std::string instance;  // the instance label(s), without the service type; valid UTF-8
  std::string host;      // the SRV target
  std::uint16_t port = 0;
  std::string address;   // the host's A record
  // TXT keys (lower-cased) to values; both valid UTF-8 of at most 255 bytes.
  std::map<std::string, std::string> txt_values;
  std::int32_t proto = 0;
  std::string mac, tier, fw, name, show;
  std::int32_t out = 0;
  std::uint32_t cfg = 0;

  // "key=value" strings in order: keys lower-cased, a later key replaces an earlier one, a
  // string without "=" is a key with an empty value. Then reads the known keys.
  void apply_txt(const std::vector<std::string>& strings);
  // The value of a key, empty when absent.
  std::string txt(const std::string& key) const;
};

// A table of names with an expiry each, bounded: when a new name arrives at a full table, the
// entry due to expire soonest makes room.
template <class V>
class MdnsTable {
public:
  const std::map<std::string, V>& entries() const { return entries_; }
  const V* find(const std::string& name) const;
  void put(const std::string& name, V value, std::size_t limit);
  void erase(const std::string& name);
  void expire(double now);  // drops every entry whose expiry is earlier than now

private:
  std::map<std::string, V> entries_;
  std::set<std::pair<double, std::string>> by_expiry_;
};

class MdnsBrowser {
public:
  // A LAN host may announce any number of names with TTLs of up to 2^32 s: each table is
  // bounded, and no record is kept longer than max_ttl seconds without being heard again.
  static constexpr std::size_t max_entries = 1024;
  static constexpr std::uint32_t max_ttl = 4500;

  explicit MdnsBrowser(std::string_view service_type);

  const std::string& service_type() const { return type_; }
  void expire(double now);
  // The services whose PTR, SRV, TXT and the SRV host's A record are all held, in ascending
  // order of instance full name.
  std::vector<MdnsService> services() const;

  const MdnsTable<double>& ptr() const { return ptr_; }  // instance full name -> expiry
  const MdnsTable<MdnsRecord>& srv() const { return srv_; }
  const MdnsTable<MdnsRecord>& txt() const { return txt_; }
  const MdnsTable<MdnsRecord>& a() const { return a_; }  // host name -> record

private:
  friend void mdns_parse(MdnsBrowser& browser, const std::uint8_t* data, std::size_t size, double now);
  bool has_suffix(const std::string& name) const;

  std::string type_;  // lower-cased
  MdnsTable<double> ptr_;
  MdnsTable<MdnsRecord> srv_, txt_, a_;
};

// The standard query for the PTR records of `name`: id, flags 0, one question, class IN with the
// unicast-response bit clear.
std::vector<std::uint8_t> mdns_query(std::string_view name, std::uint16_t id);

// Reads one datagram into the browser's tables; a datagram with any error counts for nothing.
void mdns_parse(MdnsBrowser& browser, const std::uint8_t* data, std::size_t size, double now);
inline void mdns_parse(MdnsBrowser& browser, const std::vector<std::uint8_t>& datagram, double now) {
  mdns_parse(browser, datagram.data(), datagram.size(), now);
}

// Appends the name as DNS labels (each cut to 63 bytes) and the closing zero byte.
void dns_write_name(std::string_view name, std::vector<std::uint8_t>& out);
// Reads the name at `pos` (compression allowed: at most 16 pointers, at most 255 characters,
// all inside the message). `next` is the position after the name as written there.
bool dns_read_name(const std::uint8_t* message, std::size_t size, std::size_t pos, std::string& name,
                   std::size_t& next);
// Every record of a response, names lower-cased. False, with no record, for a message that is
// not a response or has any error.
bool dns_read_records(const std::uint8_t* message, std::size_t size, std::vector<MdnsRecord>& records);

}  // namespace vh
