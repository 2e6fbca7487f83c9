/*
 * Finds services of one type on the local network from the mDNS answers it is fed. mdns_parse
 * decodes a packet into records through dns_read_records and files them in the browser's four
 * tables, for PTR, SRV, TXT and A records, each with an absolute expiry time. services() then
 * joins the tables into complete services, and expire() drops what has run out. Times come in as
 * `now` from the caller, so all calls must use the same clock. mdns_query builds the question to
 * send.
 */
#include "devices/mdns.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "devices/utf8_text.h"

namespace vh {

namespace {

constexpr std::uint16_t kTypeA = 1, kTypePtr = 12, kTypeTxt = 16, kTypeSrv = 33;

void lower_in_place(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t read32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The two overloads let one table template serve both kinds of value: a bare double is its own
// expiry, a record carries one.
double expiry_of(double e) { return e; }
double expiry_of(const MdnsRecord& r) { return r.expiry; }

// A whole decimal number; 0 when the text is not one or does not fit.
template <class T>
T decimal(const std::string& text) {
  T value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must reach the end of the text: "12" gives 12, while "12a" and an empty text give
  // 0.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

template <class V>
const V* MdnsTable<V>::find(const std::string& name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

// entries_ and by_expiry_ must change together. The index is keyed by expiry and name, so the old
// pair has to go while the old expiry can still be read from the entry.
template <class V>
void MdnsTable<V>::put(const std::string& name, V value, std::size_t limit) {
  const auto it = entries_.find(name);
  if (it != entries_.end()) {
    by_expiry_.erase({expiry_of(it->second), name});
    it->second = std::move(value);
    by_expiry_.insert({expiry_of(it->second), name});
    return;
  }
  // Only a new name can push another out, and the one soonest to expire goes first; renewing a
  // known name never evicts.
  if (entries_.size() >= limit && !by_expiry_.empty()) {
    entries_.erase(by_expiry_.begin()->second);
    by_expiry_.erase(by_expiry_.begin());
  }
  const double e = expiry_of(value);
  entries_.emplace(name, std::move(value));
  by_expiry_.insert({e, name});
}

template <class V>
void MdnsTable<V>::erase(const std::string& name) {
  const auto it = entries_.find(name);
  if (it == entries_.end()) return;
  by_expiry_.erase({expiry_of(it->second), name});
  entries_.erase(it);
}

template <class V>
void MdnsTable<V>::expire(double now) {
  // The index is sorted by expiry, so the loop stops at the first entry still alive. One that
  // expires exactly at now stays.
  while (!by_expiry_.empty() && by_expiry_.begin()->first < now) {
    entries_.erase(by_expiry_.begin()->second);
    by_expiry_.erase(by_expiry_.begin());
  }
}

// The template bodies live in this source file, so other files can link only against the value
// types instantiated here.
template class MdnsTable<double>;
template class MdnsTable<MdnsRecord>;

void MdnsService::apply_txt(const std::vector<std::string>& strings) {
  for (const std::string& s : strings) {
    // Splits at the first '=', so "Proto=2" gives key "proto" and value "2", and "a=b=c" gives
    // "b=c". A string without '=' becomes a key with an empty value.
    const std::size_t eq = s.find('=');
    std::string key = s.substr(0, eq);
    lower_in_place(key);
    // Raw bytes from the network become names and MACs that reach the show file.
    std::string value = eq == std::string::npos ? std::string() : valid_utf8(std::string_view(s).substr(eq + 1), 255);
    txt_values[valid_utf8(key, 255)] = std::move(value);
  }
  proto = decimal<std::int32_t>(txt("proto"));
  mac = txt("mac");
  tier = txt("tier");
  fw = txt("fw");
  name = txt("name");
  show = txt("show");
  out = decimal<std::int32_t>(txt("out"));
  cfg = decimal<std::uint32_t>(txt("cfg"));
}

std::string MdnsService::txt(const std::string& key) const {
  const auto it = txt_values.find(key);
  return it == txt_values.end() ? std::string() : it->second;
}

// Lowered once here because dns_read_records lowers record names and targets; the comparisons can
// then be exact.
MdnsBrowser::MdnsBrowser(std::string_view service_type) : type_(service_type) { lower_in_place(type_); }

bool MdnsBrowser::has_suffix(const std::string& name) const {
  // Asks for at least one character before the dot: with a type of 13 characters the name needs 15
  // or more. The size test comes first, as it also keeps the subtractions from wrapping below
  // zero.
  return name.size() > type_.size() + 1 && name.compare(name.size() - type_.size(), type_.size(), type_) == 0 &&
         name[name.size() - type_.size() - 1] == '.';
}

void MdnsBrowser::expire(double now) {
  ptr_.expire(now);
  srv_.expire(now);
  txt_.expire(now);
  a_.expire(now);
}

std::vector<MdnsService> MdnsBrowser::services() const {
  std::vector<MdnsService> out;
  for (const auto& [name, expiry] : ptr_.entries()) {
    (void)expiry;
    const MdnsRecord* srv = srv_.find(name);
    const MdnsRecord* txt = txt_.find(name);
    // A service is listed only once its SRV, its TXT and the A record of the SRV's target are all
    // present; until then it is passed over.
    if (!srv || !txt) continue;
    const MdnsRecord* a = a_.find(srv->target);
    if (!a) continue;
    MdnsService s;
    // Cuts the dot and the type off the end. Names enter ptr_ only after has_suffix, so the length
    // cannot wrap.
    s.instance = valid_utf8(std::string_view(name).substr(0, name.size() - type_.size() - 1));
    s.host = valid_utf8(srv->target);
    s.port = srv->port;
    s.address = a->address;
    s.apply_txt(txt->txt);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::uint8_t> mdns_query(std::string_view name, std::uint16_t id) {
  std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id & 0xFF),
                                   0, 0,   // a standard query
                                   0, 1,   // one question
                                   0, 0, 0, 0, 0, 0};
  dns_write_name(name, out);
  out.insert(out.end(), {0x00, 0x0C, 0x00, 0x01});  // PTR, IN with QU clear
  return out;
}

void dns_write_name(std::string_view name, std::vector<std::uint8_t>& out) {
  while (!name.empty()) {
    const std::size_t dot = name.find('.');
    std::string_view label = name.substr(0, dot);
    name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (label.empty()) continue;  // a zero length would end the name early
    // A label's length must fit in six bits, since the top two bits of that byte mark a pointer;
    // longer labels are cut.
    label = label.substr(0, 63);
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
  }
  out.push_back(0);
}

// Reads a name that may continue elsewhere in the message through compression pointers. `next` is
// the position after the name where it was first met, so it is set at the first pointer and not
// moved by later jumps.
bool dns_read_name(const std::uint8_t* message, std::size_t size, std::size_t pos, std::string& name,
                   std::size_t& next) {
  name.clear();
  int pointers = 0;
  bool jumped = false;
  for (;;) {
    if (pos >= size) return false;
    const std::uint8_t length = message[pos];
    if (length == 0) {
      if (!jumped) next = pos + 1;
      return true;
    }
    if (length >= 192) {
      if (pos + 1 >= size) return false;
      // Bounds the jumps, so pointers that lead back to each other end in failure and not in an
      // endless loop.
      if (++pointers > 16) return false;
      if (!jumped) next = pos + 2;
      jumped = true;
      // The pointer is the low six bits and the following byte: C0 0C leads to offset 12, right
      // after the header.
      pos = std::size_t(length & 0x3F) << 8 | message[pos + 1];
      continue;
    }
    if (length >= 64) return false;
    if (pos + 1 + length > size) return false;
    if (!name.empty()) name += '.';
    name.append(reinterpret_cast<const char*>(message + pos + 1), length);
    if (name.size() > 255) return false;
    pos += 1 + length;
  }
}

// Accepts responses only, by the top bit of the third byte. Answer, authority and additional
// records are read as one run. One malformed record fails the whole message and leaves `records`
// empty.
bool dns_read_records(const std::uint8_t* message, std::size_t size, std::vector<MdnsRecord>& records) {
  records.clear();
  if (size < 12 || (message[2] & 0x80) == 0) return false;
  const std::size_t questions = read16(message + 4);
  const std::size_t count = std::size_t(read16(message + 6)) + read16(message + 8) + read16(message + 10);
  std::size_t pos = 12;
  std::string name;
  for (std::size_t q = 0; q < questions; ++q) {
    // A successful name read leaves pos at or below size, so size - pos cannot wrap. The 4 bytes
    // are the question's type and class.
    if (!dns_read_name(message, size, pos, name, pos) || size - pos < 4) return false;
    pos += 4;
  }
  for (std::size_t r = 0; r < count; ++r) {
    MdnsRecord rec;
    // The fixed part after the name is 10 bytes: type, class, a four-byte TTL and the data length.
    if (!dns_read_name(message, size, pos, rec.name, pos) || size - pos < 10) {
      records.clear();
      return false;
    }
    lower_in_place(rec.name);
    rec.type = read16(message + pos);
    rec.ttl = read32(message + pos + 4);
    const std::size_t length = read16(message + pos + 8);
    pos += 10;
    if (size - pos < length) {
      records.clear();
      return false;
    }
    const std::uint8_t* data = message + pos;
    std::size_t after = 0;
    bool ok = true;
    switch (rec.type) {
      case kTypePtr:
        // Gets the whole message and not just the record's data, because a name can point back to
        // earlier bytes. `after` goes unused, as pos moves on by the stated length.
        ok = dns_read_name(message, size, pos, rec.target, after);
        lower_in_place(rec.target);
        break;
      case kTypeSrv:
        // Priority, weight and port take 6 bytes, and the target needs at least one more.
        ok = length >= 7 && dns_read_name(message, size, pos + 6, rec.target, after);
        if (ok) rec.port = read16(data + 4);
        lower_in_place(rec.target);
        break;
      case kTypeTxt:
        for (std::size_t i = 0; i < length && ok;) {
          const std::size_t n = data[i];
          // Each string is a length byte and its text, and must end within the record's data; a
          // length of 0 adds an empty string.
          if (i + 1 + n > length) {
            ok = false;
            break;
          }
          rec.txt.emplace_back(reinterpret_cast<const char*>(data + i + 1), n);
          i += 1 + n;
        }
        break;
      case kTypeA:
        // With any other length the address stays empty, and mdns_parse passes over such a record.
        if (length == 4) {
          char text[16];
          std::snprintf(text, sizeof text, "%u.%u.%u.%u", data[0], data[1], data[2], data[3]);
          rec.address = text;
        }
        break;
      default:
        break;
    }
    if (!ok) {
      records.clear();
      return false;
    }
    pos += length;
    records.push_back(std::move(rec));
  }
  return true;
}

void mdns_parse(MdnsBrowser& b, const std::uint8_t* data, std::size_t size, double now) {
  std::vector<MdnsRecord> records;
  if (!dns_read_records(data, size, records)) return;
  for (MdnsRecord& r : records) {
    // Turns the relative TTL into a point in time, capped so that a huge TTL cannot hold an entry
    // beyond max_ttl.
    r.expiry = now + std::min(r.ttl, MdnsBrowser::max_ttl);
    const bool goodbye = r.ttl == 0;
    const std::string name = r.name;  // r itself moves into a table
    // Filed under the target, which is the instance name that the SRV and TXT tables use as their
    // key too; that shared key is what services() joins on.
    if (r.type == kTypePtr && name == b.type_ && b.has_suffix(r.target)) {
      if (goodbye)
        b.ptr_.erase(r.target);
      else
        b.ptr_.put(r.target, r.expiry, MdnsBrowser::max_entries);
    } else if ((r.type == kTypeSrv || r.type == kTypeTxt) && b.has_suffix(name)) {
      MdnsTable<MdnsRecord>& table = r.type == kTypeSrv ? b.srv_ : b.txt_;
      if (goodbye)
        table.erase(name);
      else
        table.put(name, std::move(r), MdnsBrowser::max_entries);
    } else if (r.type == kTypeA && !r.address.empty()) {
      // A host name does not carry the service type, so addresses of unrelated hosts are kept too,
      // within max_entries.
      if (goodbye)
        b.a_.erase(name);
      else
        b.a_.put(name, std::move(r), MdnsBrowser::max_entries);
    }
  }
  // A device that announces only its SRV is found all the same.
  for (const auto& [name, srv] : b.srv_.entries())
    if (!b.ptr_.find(name)) b.ptr_.put(name, srv.expiry, MdnsBrowser::max_entries);
}

}  // namespace vh
