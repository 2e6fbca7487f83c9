// Any bytes as mDNS datagrams from the LAN: read, taken into one browser, listed and expired.
// Input: datagrams, each preceded by a 2-byte length.
#include "fuzz/fuzz_target.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "devices/mdns.h"
#include "devices/utf8_text.h"

namespace vh_fuzz_mdns {

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

VH_FUZZ_TARGET(mdns)(const std::uint8_t* data, std::size_t size) {
  vh::MdnsBrowser browser("_lucimesh._tcp.local");
  std::vector<vh::MdnsRecord> records;
  double now = 0;
  while (size >= 2) {
    // The length is big-endian and limited to what follows it: bytes 01 02 ask for 258, but with
    // 10 bytes left n is 10. A length of 0 still consumes its two bytes, so the loop ends.
    const std::size_t n = std::min<std::size_t>(std::size_t(data[0]) << 8 | data[1], size - 2);
    data += 2;
    size -= 2;
    if (vh::dns_read_records(data, n, records)) {
      for (const vh::MdnsRecord& r : records) {
        check(r.name.size() <= 255 && r.target.size() <= 255);
        check(r.address.empty() || r.address.size() <= 15);
      }
    } else {
      // The vector is reused between datagrams, so a failed read must also drop the records of the
      // one before.
      check(records.empty());
    }
    vh::mdns_parse(browser, data, n, now);
    // Moves the clock on so that entries from different datagrams have different ages.
    now += 1000;
    data += n;
    size -= n;
  }
  for (const vh::MdnsService& s : browser.services()) {
    // Text that valid_utf8 returns unchanged needed no repair, so the browser must already hold it
    // in that form.
    check(vh::valid_utf8(s.instance) == s.instance);
    for (const auto& [key, value] : s.txt_values) {
      check(key.size() <= 255 && value.size() <= 255);
      check(vh::valid_utf8(key) == key && vh::valid_utf8(value) == value);
    }
  }
  for (const auto* table : {&browser.srv(), &browser.txt(), &browser.a()})
    check(table->entries().size() <= vh::MdnsBrowser::max_entries);
  check(browser.ptr().entries().size() <= vh::MdnsBrowser::max_entries);
  // The clock is now beyond the longest lifetime even for the last datagram's records, so no
  // service may remain.
  browser.expire(now + vh::MdnsBrowser::max_ttl + 1);
  check(browser.services().empty());
  return 0;
}

}  // namespace vh_fuzz_mdns
