// The mDNS browser on hand-made datagrams.
#include <gtest/gtest.h>

#include "devices/mdns.h"
#include "devices/utf8_text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kType = "_lucimesh._tcp.local";

struct Rr {
  std::string name;
  std::uint16_t type;
  std::uint32_t ttl;
  Bytes data;
};

void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v >> 16));
  put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
}
Bytes name_bytes(const std::string& name) {
  Bytes b;
  vh::dns_write_name(name, b);
  return b;
}
Bytes ptr_data(const std::string& target) { return name_bytes(target); }
Bytes srv_data(std::uint16_t port, const std::string& target) {
  Bytes b = {0, 0, 0, 0};
  put16(b, port);
  const Bytes n = name_bytes(target);
  b.insert(b.end(), n.begin(), n.end());
  return b;
}
Bytes txt_data(const std::vector<std::string>& strings) {
  Bytes b;
  for (const std::string& s : strings) {
    b.push_back(static_cast<std::uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  return b;
}
Bytes a_data(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) { return {a, b, c, d}; }

// A response: questions none, `answers` then `additional` records; flags 0x8400.
Bytes response(const std::vector<Rr>& answers, const std::vector<Rr>& additional = {}, std::uint16_t flags = 0x8400) {
  Bytes b;
  put16(b, 0);
  put16(b, flags);
  put16(b, 0);
  put16(b, static_cast<std::uint16_t>(answers.size()));
  put16(b, 0);
  put16(b, static_cast<std::uint16_t>(additional.size()));
  for (const auto* list : {&answers, &additional}) {
    for (const Rr& r : *list) {
      const Bytes n = name_bytes(r.name);
      b.insert(b.end(), n.begin(), n.end());
      put16(b, r.type);
      put16(b, 0x8001);  // IN with the cache-flush bit: the class is not looked at
      put32(b, r.ttl);
      put16(b, static_cast<std::uint16_t>(r.data.size()));
      b.insert(b.end(), r.data.begin(), r.data.end());
    }
  }
  return b;
}

std::vector<Rr> announcement(const std::string& instance, const std::string& host, std::uint16_t port,
                             const std::vector<std::string>& txt, std::uint32_t ttl = 120) {
  const std::string full = instance + "." + kType;
  return {{kType, 12, ttl, ptr_data(full)},
          {full, 33, ttl, srv_data(port, host)},
          {full, 16, ttl, txt_data(txt)},
          {host, 1, ttl, a_data(10, 0, 0, 7)}};
}

std::vector<std::string> instances(const vh::MdnsBrowser& b) {
  std::vector<std::string> out;
  for (const vh::MdnsService& s : b.services()) out.push_back(s.instance);
  return out;
}

}  // namespace

TEST(Mdns, QueryBytes) {
  const Bytes q = vh::mdns_query(kType, 0);
  const Bytes expected = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  // id 0, standard query, one question
                          9, '_', 'l', 'u', 'c', 'i', 'm', 'e', 's', 'h', 4, '_', 't', 'c', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0,
                          0, 12, 0, 1};
  EXPECT_EQ(q, expected);
  EXPECT_EQ(vh::mdns_query(kType, 0xBEEF)[0], 0xBE);
  // A label over 63 bytes is cut; empty labels are not written (a zero would end the name).
  const Bytes n = name_bytes(std::string(70, 'x') + "..local.");
  ASSERT_EQ(n.size(), 1u + 63 + 1 + 5 + 1);
  EXPECT_EQ(n[0], 63);
  EXPECT_EQ(n[64], 5);
}

TEST(Mdns, ListsACompleteServiceWithItsKeys) {
  vh::MdnsBrowser b(kType);
  mdns_parse(b, response(announcement("Foyer", "tavik-1.local", 8080,
                                      {"mac=AA:BB:CC:01:02:03", "Name=Foyer", "tier=pro", "fw=A-031", "show=Gala", "proto=1",
                                       "out=4", "cfg=17", "Extra"})),
             0);
  const std::vector<vh::MdnsService> list = b.services();
  ASSERT_EQ(list.size(), 1u);
  const vh::MdnsService& s = list[0];
  EXPECT_EQ(s.instance, "foyer");
  EXPECT_EQ(s.host, "tavik-1.local");
  EXPECT_EQ(s.port, 8080);
  EXPECT_EQ(s.address, "10.0.0.7");
  EXPECT_EQ(s.mac, "AA:BB:CC:01:02:03");
  EXPECT_EQ(s.name, "Foyer");  // key lower-cased, value as sent
  EXPECT_EQ(s.tier, "pro");
  EXPECT_EQ(s.fw, "A-031");
  EXPECT_EQ(s.show, "Gala");
  EXPECT_EQ(s.proto, 1);
  EXPECT_EQ(s.out, 4);
  EXPECT_EQ(s.cfg, 17u);
  EXPECT_EQ(s.txt("extra"), "");
  EXPECT_EQ(s.txt_values.count("extra"), 1u);
}

TEST(Mdns, TxtValues) {
  const struct {
    std::vector<std::string> strings;
    std::uint32_t cfg;
    std::int32_t proto;
    std::string name;
  } cases[] = {
      {{"cfg=17"}, 17, 0, ""},
      {{"cfg"}, 0, 0, ""},
      {{"cfg="}, 0, 0, ""},
      {{"cfg=4294967295", "proto=-3"}, 4294967295u, -3, ""},
      {{"cfg=4294967296", "proto=2147483648"}, 0, 0, ""},
      {{"cfg=-1", "proto=1x"}, 0, 0, ""},
      {{"cfg=5", "CFG=6", "name=a=b"}, 6, 0, "a=b"},
      {{"NAME=First", "name=Second"}, 0, 0, "Second"},
  };
  for (const auto& c : cases) {
    vh::MdnsService s;
    s.apply_txt(c.strings);
    EXPECT_EQ(s.cfg, c.cfg) << c.strings[0];
    EXPECT_EQ(s.proto, c.proto) << c.strings[0];
    EXPECT_EQ(s.name, c.name) << c.strings[0];
  }
  vh::MdnsService s;
  s.apply_txt({"cfg"});
  EXPECT_EQ(s.txt_values.at("cfg"), "");
}

TEST(Mdns, TxtBytesBecomeValidUtf8OfAtMost255Bytes) {
  const std::string invalid = "name=" + std::string(249, '\xFF');  // 254 bytes, one TXT string
  const std::string mixed = std::string("fw=A\xC3") + "\xA9" + "\xC0\xAF" + "\xED\xA0\x80" + "\xF4\x90\x80\x80" + "z";
  const std::string valid = "mac=" + std::string(250, 'a');
  vh::MdnsService s;
  s.apply_txt({invalid, mixed, valid, std::string("sh\xFFow=x")});
  // 249 replacement characters would take 747 bytes: cut at a whole character at 255.
  EXPECT_EQ(s.name.size(), 255u);
  EXPECT_EQ(vh::valid_utf8(s.name), s.name);
  EXPECT_EQ(s.name.substr(0, 3), "\xEF\xBF\xBD");
  // Overlong, surrogate and beyond-U+10FFFF forms are not let through; é is kept.
  EXPECT_EQ(s.fw, std::string("A\xC3\xA9") +
                      "\xEF\xBF\xBD\xEF\xBF\xBD"                            // C0 AF
                      "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"                // ED A0 80
                      "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"    // F4 90 80 80
                      "z");
  EXPECT_EQ(s.mac, std::string(250, 'a'));
  EXPECT_EQ(s.txt_values.count("sh\xEF\xBF\xBDow"), 1u);
}

TEST(Mdns, AdditionalRecordsWithoutPtrAndLateAddress) {
  vh::MdnsBrowser b(kType);
  const std::string full = std::string("Bar.") + kType;
  // SRV, TXT and an A for another host, all in the additional section, no PTR.
  mdns_parse(b, response({}, {{full, 33, 120, srv_data(8080, "bar.local")}, {full, 16, 120, txt_data({"cfg=2"})},
                              {"other.local", 1, 120, a_data(10, 0, 0, 9)}}),
             0);
  EXPECT_TRUE(instances(b).empty()) << "the SRV's host has no address yet";
  EXPECT_EQ(b.ptr().entries().count("bar._lucimesh._tcp.local"), 1u) << "the SRV made its PTR";
  mdns_parse(b, response({{"bar.local", 1, 120, a_data(10, 0, 0, 8)}}), 1);
  ASSERT_EQ(instances(b), std::vector<std::string>{"bar"});
  EXPECT_EQ(b.services()[0].address, "10.0.0.8");
}

TEST(Mdns, NamesMatchWhateverTheirCase) {
  vh::MdnsBrowser b("_Lucimesh._TCP.Local");
  EXPECT_EQ(b.service_type(), kType);
  const std::string full = "Stage LEFT._LUCIMESH._tcp.LOCAL";
  mdns_parse(b, response({{"_LuciMesh._Tcp.local", 12, 60, ptr_data(full)}, {full, 33, 60, srv_data(1, "HOST.Local")},
                          {full, 16, 60, txt_data({})}, {"host.local", 1, 60, a_data(1, 2, 3, 4)}}),
             0);
  ASSERT_EQ(instances(b), std::vector<std::string>{"stage left"});
  EXPECT_EQ(b.services()[0].host, "host.local");
}

TEST(Mdns, GoodbyesAndExpiry) {
  vh::MdnsBrowser b(kType);
  mdns_parse(b, response(announcement("Foyer", "f.local", 80, {"cfg=1"})), 0);
  mdns_parse(b, response(announcement("Wings", "w.local", 81, {"cfg=2"}, 4000000000u)), 0);
  ASSERT_EQ(instances(b), (std::vector<std::string>{"foyer", "wings"}));

  // A goodbye for the PTR alone: the SRV still lives, so the PTR comes back.
  mdns_parse(b, response({{kType, 12, 0, ptr_data(std::string("Foyer.") + kType)}}), 1);
  EXPECT_EQ(instances(b), (std::vector<std::string>{"foyer", "wings"}));
  // A goodbye for the SRV removes the service from the next listing.
  mdns_parse(b, response({{std::string("foyer.") + kType, 33, 0, srv_data(80, "f.local")}}), 2);
  EXPECT_EQ(instances(b), std::vector<std::string>{"wings"});

  // TTLs count from when a record was read; a TTL of 4e9 s is kept at most 4500 s.
  b.expire(4499);
  EXPECT_EQ(instances(b), std::vector<std::string>{"wings"});
  EXPECT_EQ(b.a().entries().count("f.local"), 0u) << "f.local's 120 s ran out";
  b.expire(4501);
  EXPECT_TRUE(instances(b).empty());
  EXPECT_TRUE(b.ptr().entries().empty() && b.srv().entries().empty() && b.txt().entries().empty() &&
              b.a().entries().empty());
}

TEST(Mdns, RecordsThatAreNotOursAreLeftAlone) {
  vh::MdnsBrowser b(kType);
  const std::string other = "printer._ipp._tcp.local";
  mdns_parse(b, response({{"_ipp._tcp.local", 12, 60, ptr_data(other)},
                          {kType, 12, 60, ptr_data(other)},             // a PTR to another type's instance
                          {kType, 12, 60, ptr_data(kType)},             // the type itself is no instance
                          {other, 33, 60, srv_data(631, "p.local")},
                          {std::string("x") + kType, 33, 60, srv_data(1, "p.local")},  // no dot before the type
                          {"p.local", 28, 60, Bytes(16, 1)},            // AAAA
                          {"q.local", 1, 60, Bytes(16, 1)}}),           // an A of 16 bytes has no address
             0);
  EXPECT_TRUE(b.ptr().entries().empty());
  EXPECT_TRUE(b.srv().entries().empty());
  EXPECT_TRUE(b.a().entries().empty());
}

TEST(Mdns, AnyErrorDropsTheWholeDatagram) {
  const std::vector<Rr> good = announcement("Foyer", "f.local", 80, {"cfg=1"});
  Bytes name_loop = response(good);
  // A record whose name is a pointer to itself.
  const std::size_t at = name_loop.size();
  name_loop.insert(name_loop.end(), {0xC0, 0x00, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 1, 2, 3, 4});
  name_loop[at] = static_cast<std::uint8_t>(0xC0 | (at >> 8));
  name_loop[at + 1] = static_cast<std::uint8_t>(at & 0xFF);
  name_loop[11] = static_cast<std::uint8_t>(name_loop[11] + 1);

  Bytes bad_txt = response(good);
  bad_txt[11] = static_cast<std::uint8_t>(bad_txt[11] + 1);
  {
    const Bytes n = name_bytes(std::string("foyer.") + kType);
    bad_txt.insert(bad_txt.end(), n.begin(), n.end());
    bad_txt.insert(bad_txt.end(), {0, 16, 0, 1, 0, 0, 0, 60, 0, 3, 5, 'a', 'b'});  // a string of 5 in 3 bytes
  }
  Bytes short_srv = response(good, {{"s._lucimesh._tcp.local", 33, 60, Bytes{0, 0, 0, 0, 0, 80}}});
  Bytes past_end = response(good);
  past_end[11] = static_cast<std::uint8_t>(past_end[11] + 1);  // one more record than the message holds
  Bytes data_past_end = response(good, {{"a.local", 1, 60, a_data(1, 2, 3, 4)}});
  data_past_end.pop_back();
  Bytes bad_label = response(good);
  bad_label[11] = static_cast<std::uint8_t>(bad_label[11] + 1);
  bad_label.insert(bad_label.end(), {64, 'x', 0, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 1, 2, 3, 4});
  Bytes query = response(good, {}, 0x0000);  // QR clear: a query, not ours to read

  const struct {
    const char* what;
    Bytes datagram;
  } cases[] = {
      {"a name pointing at itself", name_loop},  {"a TXT string running past its data", bad_txt},
      {"an SRV shorter than 7 bytes", short_srv}, {"a record count past the end", past_end},
      {"data past the end", data_past_end},        {"a label length of 64", bad_label},
      {"the QR bit clear", query},                  {"11 bytes", Bytes(11, 0x84)},
  };
  for (const auto& c : cases) {
    vh::MdnsBrowser b(kType);
    mdns_parse(b, c.datagram, 0);
    EXPECT_TRUE(b.ptr().entries().empty() && b.srv().entries().empty() && b.txt().entries().empty() &&
                b.a().entries().empty())
        << c.what;
  }
  // The same records without the fault are taken.
  vh::MdnsBrowser b(kType);
  mdns_parse(b, response(good), 0);
  EXPECT_EQ(instances(b).size(), 1u);
}

TEST(Mdns, NameLimits) {
  // A chain of pointers: name "a" at 12, then pointer k points at pointer k-1.
  const auto chain = [](int pointers) {
    Bytes m(12, 0);
    m.insert(m.end(), {1, 'a', 0});
    std::size_t previous = 12;
    for (int k = 0; k < pointers; ++k) {
      const std::size_t here = m.size();
      m.push_back(static_cast<std::uint8_t>(0xC0 | (previous >> 8)));
      m.push_back(static_cast<std::uint8_t>(previous & 0xFF));
      previous = here;
    }
    return std::make_pair(m, previous);
  };
  for (const auto& [pointers, ok] : std::vector<std::pair<int, bool>>{{1, true}, {16, true}, {17, false}}) {
    const auto [m, start] = chain(pointers);
    std::string name;
    std::size_t next = 0;
    EXPECT_EQ(vh::dns_read_name(m.data(), m.size(), start, name, next), ok) << pointers << " pointers";
    if (ok) {
      EXPECT_EQ(name, "a");
      EXPECT_EQ(next, start + 2) << "the position after the first pointer";
    }
  }
  // 255 characters is the longest name: four labels of 63 and dots make 255.
  const std::string l63(63, 'n');
  for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{
           {l63 + "." + l63 + "." + l63 + "." + l63, true}, {l63 + "." + l63 + "." + l63 + "." + l63 + ".x", false}}) {
    Bytes m = name_bytes(text);
    std::string name;
    std::size_t next = 0;
    EXPECT_EQ(vh::dns_read_name(m.data(), m.size(), 0, name, next), ok) << text.size();
    if (ok) {
      EXPECT_EQ(next, m.size());
    }
  }
  // Pointers and names that leave the message.
  for (const Bytes& m : {Bytes{0xC0}, Bytes{0xC0, 0x05}, Bytes{3, 'a', 'b'}, Bytes{1, 'a'}, Bytes{0x80, 0}}) {
    std::string name;
    std::size_t next = 0;
    EXPECT_FALSE(vh::dns_read_name(m.data(), m.size(), 0, name, next)) << m.size();
  }
}

TEST(Mdns, TablesAreBoundedAndDropTheSoonestToExpire) {
  vh::MdnsBrowser b(kType);
  // 1,500 hosts, each with its own TTL: the 1,024 that live longest stay.
  for (int i = 0; i < 1500; ++i) {
    const std::string host = "h" + std::to_string(i) + ".local";
    mdns_parse(b, response({{host, 1, static_cast<std::uint32_t>(10 + i), a_data(10, 0, 0, 1)}}), 0);
  }
  EXPECT_EQ(b.a().entries().size(), vh::MdnsBrowser::max_entries);
  EXPECT_EQ(b.a().entries().count("h475.local"), 0u);
  EXPECT_EQ(b.a().entries().count("h476.local"), 1u);
  EXPECT_EQ(b.a().entries().count("h1499.local"), 1u);
  // Heard again, a host already held replaces itself without pushing another out.
  mdns_parse(b, response({{"h476.local", 1, 9000, a_data(10, 0, 0, 2)}}), 0);
  EXPECT_EQ(b.a().entries().size(), vh::MdnsBrowser::max_entries);
  EXPECT_EQ(b.a().find("h476.local")->expiry, 4500.0);

  // Services: a flood of SRVs fills the SRV and PTR tables to their bound, no further.
  for (int i = 0; i < 1300; ++i) {
    const std::string full = "s" + std::to_string(i) + "." + kType;
    mdns_parse(b, response({{full, 33, 100, srv_data(1, "h1499.local")}, {full, 16, 100, txt_data({})}}), i);
  }
  EXPECT_EQ(b.srv().entries().size(), vh::MdnsBrowser::max_entries);
  EXPECT_EQ(b.ptr().entries().size(), vh::MdnsBrowser::max_entries);
  EXPECT_EQ(b.services().size(), vh::MdnsBrowser::max_entries);
}
