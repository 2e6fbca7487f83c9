// The Tavik JSON messages: writers byte for byte, readers on good and bad device texts.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "devices/tavik_json.h"
#include "devices/tavik_messages.h"

namespace {

using Kind = vh::TavikReply::Kind;

// One canvas slot with every field set, while the fields of the pixel block keep their defaults.
// pt_x is 0.1f because that value has no exact binary form and so shows how the writer prints
// floats.
vh::TavikConfig sample_config() {
  vh::TavikConfig c;
  c.name = "Foyer";
  c.show = "Gala";
  c.control_universe = 3;
  c.control_address = 101;
  c.default_canvas = 2;
  vh::TavikConfig::CanvasSlot slot;
  slot.index = 2;
  slot.universe = 5;
  slot.address = 1;
  slot.pt_enabled = true;
  slot.pt_universe = 15;
  slot.pt_address = 4;
  slot.matrix_w = 32;
  slot.matrix_h = 16;
  slot.pt_x = 0.1f;
  slot.pt_y = 2;
  slot.pt_w = 256;
  slot.pt_h = -1.5f;
  c.canvases.push_back(slot);
  return c;
}

}  // namespace

TEST(TavikMessages, Requests) {
  // Keys come out in alphabetical order, and an empty show or client is left out instead of being
  // written as "". A byte that is not valid UTF-8 becomes U+FFFD (EF BF BD), so the text sent
  // stays valid JSON.
  const struct {
    std::string text, expected;
  } cases[] = {
      {vh::tavik_msg_hello(4, true, "", ""), R"({"id":4,"proto":1,"role":"observer","t":"hello"})"},
      {vh::tavik_msg_hello(5, false, "Gala \xC3\xA9t\xC3\xA9", "vanehost 0.1.8"),
       "{\"client\":\"vanehost 0.1.8\",\"id\":5,\"proto\":1,\"role\":\"controller\",\"show\":\"Gala \xC3\xA9t\xC3\xA9\",\"t\":\"hello\"}"},
      {vh::tavik_msg_hello(6, true, "bad \xFF byte", ""),
       "{\"id\":6,\"proto\":1,\"role\":\"observer\",\"show\":\"bad \xEF\xBF\xBD byte\",\"t\":\"hello\"}"},
      {vh::tavik_msg_hello(7, true, "q\"uote\\\n", ""), R"({"id":7,"proto":1,"role":"observer","show":"q\"uote\\\n","t":"hello"})"},
      {vh::tavik_msg_get_info(-1), R"({"id":-1,"t":"get_info"})"},
      {vh::tavik_msg_get_telemetry(2147483647), R"({"id":2147483647,"t":"get_telemetry"})"},
      {vh::tavik_msg_commit(9), R"({"id":9,"t":"commit"})"},
      {vh::tavik_msg_identify(10, 10000), R"({"durationMs":10000,"id":10,"t":"identify"})"},
      {vh::tavik_msg_identify(11, 4294967295u), R"({"durationMs":4294967295,"id":11,"t":"identify"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(TavikMessages, SetConfigWithAndWithoutItsPixelBlock) {
  vh::TavikConfig c = sample_config();
  // The floats are widened to double before printing, so 0.1f appears as 0.10000000149011612, and
  // whole values keep their ".0". The pixel block is off here, so startUniverse, cols and the rest
  // are absent.
  EXPECT_EQ(vh::tavik_msg_set_config(12, c),
            R"({"canvases":[{"address":1,"index":2,"matrixH":16,"matrixW":32,"ptAddress":4,"ptEnabled":true,"ptH":-1.5,)"
            R"("ptUniverse":15,"ptW":256.0,"ptX":0.10000000149011612,"ptY":2.0,"universe":5}],"controlAddress":101,)"
            R"("controlUniverse":3,"defaultCanvas":2,"id":12,"name":"Foyer","show":"Gala","t":"set_config"})");
  // Switching the block on adds its keys among the others in alphabetical order. startUniverse 15
  // and startAddress 1 were not set here: they are the defaults of TavikConfig.
  c.has_pixel_block = true;
  c.cols = 20;
  c.rows = 3;
  c.serpentine = true;
  c.protocol = "ws2812";
  c.color_order = "grb";
  c.pt_target = "strand";
  c.canvases.clear();
  EXPECT_EQ(vh::tavik_msg_set_config(13, c),
            R"({"canvases":[],"colorOrder":"grb","cols":20,"controlAddress":101,"controlUniverse":3,"defaultCanvas":2,)"
            R"("id":13,"name":"Foyer","protocol":"ws2812","ptTarget":"strand","rows":3,"serpentine":true,"show":"Gala",)"
            R"("startAddress":1,"startUniverse":15,"t":"set_config"})");
  // Without the block none of its keys appear, however the fields are set.
  c.has_pixel_block = false;
  const std::string text = vh::tavik_msg_set_config(14, c);
  // Each key is searched together with its quotes, so only the complete quoted word counts as a
  // hit.
  for (const char* key : {"startUniverse", "startAddress", "cols", "rows", "serpentine", "protocol", "colorOrder", "ptTarget"})
    EXPECT_EQ(text.find(std::string("\"") + key + "\""), std::string::npos) << key;
  // The canvases array does not belong to the block: it is written even when it is empty.
  EXPECT_NE(text.find(R"("canvases":[])"), std::string::npos);
}

TEST(TavikMessages, Replies) {
  // Each row gives a device text, the kind and id it must read as, and an optional check of
  // further fields. Rows with nullptr test only kind and id.
  const struct {
    const char* text;
    Kind kind;
    std::int32_t id;
    std::function<void(const vh::TavikReply&)> check;
  } cases[] = {
      {R"({"t":"hello_ack","id":1,"role":"controller","firmware":"A-031","mac":"aa:bb","tier":"pro","show":"Gala","cfg":4.9,"faultMask":17,"proto":1})",
       Kind::hello_ack, 1,
       [](const vh::TavikReply& r) {
         EXPECT_EQ(r.role, "controller");
         EXPECT_EQ(r.firmware, "A-031");
         EXPECT_EQ(r.mac, "aa:bb");
         EXPECT_EQ(r.tier, "pro");
         EXPECT_EQ(r.show, "Gala");
         // A fraction is cut off, not rounded: 4.9 reads as 4.
         EXPECT_EQ(r.config_generation, 4u);
         EXPECT_EQ(r.fault_mask, 17u);
         EXPECT_EQ(r.proto, 1);
       }},
      {R"({"t":"hello_ack","id":2,"firmware":7,"cfg":true,"proto":"1","faultMask":-3,"mac":null})", Kind::hello_ack, 2,
       [](const vh::TavikReply& r) {
         // A field of the wrong type reads as its default and the message stays a hello_ack: the
         // number 7 is no text, and neither is null.
         EXPECT_EQ(r.firmware, "");
         EXPECT_EQ(r.config_generation, 1u) << "a 32-bit field takes true as 1";
         EXPECT_EQ(r.proto, 0);
         EXPECT_EQ(r.fault_mask, 0u) << "negative numbers do not wrap into a mask";
         EXPECT_EQ(r.mac, "");
       }},
      {R"({"t":"ack","id":7})", Kind::ack, 7, [](const vh::TavikReply& r) { EXPECT_EQ(r.result, ""); }},
      {R"({"t":"ack","id":7,"result":{"generation":3}})", Kind::ack, 7,
       [](const vh::TavikReply& r) {
         // The result is kept as JSON text and not interpreted here; tavik_result_generation reads
         // it in a second step. A missing result gives an empty string, while an explicit null
         // gives the text "null", so the two can be told apart.
         EXPECT_EQ(r.result, R"({"generation":3})");
         EXPECT_EQ(vh::tavik_result_generation(r.result), 3u);
       }},
      {R"({"t":"ack","id":8,"result":null})", Kind::ack, 8, [](const vh::TavikReply& r) { EXPECT_EQ(r.result, "null"); }},
      {R"({"t":"nack","id":9,"reason":"not_implemented","message":"no maps","generation":12})", Kind::nack, 9,
       [](const vh::TavikReply& r) {
         EXPECT_EQ(r.reason, "not_implemented");
         EXPECT_EQ(r.message, "no maps");
         // In a nack the key "generation" fills the same field that "cfg" fills in a hello_ack.
         EXPECT_EQ(r.config_generation, 12u);
       }},
      {R"({"t":"fault","fault":"link_down","asserted":true,"message":"cable"})", Kind::fault, 0,
       [](const vh::TavikReply& r) {
         EXPECT_EQ(r.fault, "link_down");
         EXPECT_TRUE(r.asserted);
         EXPECT_EQ(r.message, "cable");
       }},
      {R"({"t":"fault","fault":"no_source","asserted":1})", Kind::fault, 0,
       [](const vh::TavikReply& r) { EXPECT_FALSE(r.asserted) << "a flag takes only true or false"; }},
      {R"({"t":"status"})", Kind::other, 0, nullptr},
      {R"({"id":3})", Kind::other, 3, nullptr},
      {R"({"t":"ACK","id":3})", Kind::other, 3, nullptr},
      {"hello", Kind::invalid, 0, nullptr},
      {R"([{"t":"ack","id":1}])", Kind::invalid, 0, nullptr},
      {R"({"t":"ack","id":1)", Kind::invalid, 0, nullptr},
      {"", Kind::invalid, 0, nullptr},
      {"{\"t\":\"ack\",\"id\":1,\"x\":\"\xFF\"}", Kind::invalid, 0, nullptr},
      // Ids of every number form, saturated into 32 bits.
      {R"({"t":"ack","id":-7.9})", Kind::ack, -7, nullptr},
      {R"({"t":"ack","id":1e300})", Kind::ack, 2147483647, nullptr},
      {R"({"t":"ack","id":-1e300})", Kind::ack, -2147483647 - 1, nullptr},
      {R"({"t":"ack","id":18446744073709551615})", Kind::ack, 2147483647, nullptr},
      {R"({"t":"ack","id":-9223372036854775808})", Kind::ack, -2147483647 - 1, nullptr},
      {R"({"t":"ack","id":4294967297})", Kind::ack, 2147483647, nullptr},
      {R"({"t":"ack","id":false})", Kind::ack, 0, nullptr},
  };
  for (const auto& c : cases) {
    const vh::TavikReply r = vh::tavik_parse_reply(c.text);
    // An object with an unknown or missing "t" is Kind::other and keeps its id; the match is
    // case-sensitive, so "ACK" lands there too. Text that is no JSON object is Kind::invalid with
    // id 0, even where the broken text shows an id.
    EXPECT_EQ(r.kind, c.kind) << c.text;
    // Saturation matters because ids pair answers with requests: 4294967297 is 2^32 + 1, and
    // cutting it to 32 bits would give 1, which could be the id of a real request.
    EXPECT_EQ(r.id, c.id) << c.text;
    // A row with nullptr holds an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (c.check) c.check(r);
  }
}

TEST(TavikMessages, InfoAnswer) {
  vh::TavikInfo info;
  ASSERT_TRUE(vh::tavik_parse_status(
      R"({"name":"Foyer","show":"Gala","mac":"AA","hostname":"tavik-1","tier":"pro","firmware":"A-031","protocol":"sk9822",)"
      R"("outputDriver":"rmt","ptTarget":"canvas","interface":"eth0","generation":9,"startUniverse":15,"startAddress":4,)"
      R"("controlUniverse":1,"controlAddress":101,"cols":20,"rows":3,"outputs":2,"clients":1,"uptimeMs":12345678901234,)"
      R"("universes":[15,16.5,"17",18,null,true,-2],"canvases":[{},{},{}],"map":{"generation":77,"count":60},"extra":[1,2]})",
      info));
  EXPECT_EQ(info.name, "Foyer");
  EXPECT_EQ(info.hostname, "tavik-1");
  EXPECT_EQ(info.output_driver, "rmt");
  EXPECT_EQ(info.interface_name, "eth0");
  EXPECT_EQ(info.generation, 9u);
  EXPECT_EQ(info.start_address, 4);
  EXPECT_EQ(info.control_address, 101);
  EXPECT_EQ(info.outputs, 2);
  EXPECT_EQ(info.clients, 1);
  // This value is far above the 32-bit range, so it shows that the uptime is kept in 64 bits.
  EXPECT_EQ(info.uptime_ms, 12345678901234);
  // List entries are treated more strictly than single fields: 16.5 is dropped here and not cut to
  // 16, and true is not taken as 1.
  EXPECT_EQ(info.universes, (std::vector<std::int32_t>{15, 18, -2})) << "entries that are not integers are skipped";
  // Only the number of array elements is kept, so three empty objects give 3.
  EXPECT_EQ(info.canvases, 3);
  // The generation of the map is separate from that of the configuration, which is 9 in the same
  // message.
  EXPECT_EQ(info.map_generation, 77u);
  EXPECT_EQ(info.map_count, 60);

  vh::TavikInfo bare;
  // Each value has the wrong container type and reads as empty, but the message as a whole is
  // accepted. The object under "canvases" has one member and must not count as one canvas.
  ASSERT_TRUE(vh::tavik_parse_status(R"({"universes":5,"canvases":{"a":1},"map":[1]})", bare));
  EXPECT_TRUE(bare.universes.empty());
  EXPECT_EQ(bare.canvases, 0);
  EXPECT_EQ(bare.map_generation, 0u);

  vh::TavikInfo kept;
  // A failed parse must leave the caller's struct as it was. Valid JSON that is not an object,
  // such as 42 or a list, fails in the same way as broken text.
  kept.name = "unchanged";
  for (const char* text : {"not json", "[1,2]", "\"text\"", "42", ""}) {
    EXPECT_FALSE(vh::tavik_parse_status(text, kept)) << text;
    EXPECT_EQ(kept.name, "unchanged") << text;
  }
}

TEST(TavikMessages, TelemetryAnswer) {
  vh::TavikTelemetry t;
  ASSERT_TRUE(vh::tavik_parse_telemetry(
      R"({"worstFrameUs":18000,"faultMask":3,"canvas":{"output":"A","active":2,"requested":3,"member":false},)"
      R"("universes":[{"universe":15,"seen":100,"accepted":99.9,"topPriority":100,"contenders":2,"equalPriority":true},7,)"
      R"({"universe":16}],"map":{"pixels":{"own":60,"canvas":4,"dark":1,"starved":2}}})",
      t));
  EXPECT_EQ(t.worst_frame_us, 18000);
  EXPECT_EQ(t.frame_budget_us, 22000) << "its default";
  EXPECT_EQ(t.fault_mask, 3u);
  EXPECT_EQ(t.canvas_output, "A");
  EXPECT_EQ(t.canvas_requested, 3);
  EXPECT_FALSE(t.canvas_member);
  // The message has no "fixture" object, so the fixture values keep their defaults: full intensity
  // and level, and no source.
  EXPECT_EQ(t.fixture_intensity, 255);
  EXPECT_EQ(t.fixture_level, 255);
  EXPECT_FALSE(t.fixture_source);
  ASSERT_EQ(t.universes.size(), 2u) << "entries that are not objects are skipped";
  EXPECT_EQ(t.universes[0].seen, 100);
  EXPECT_EQ(t.universes[0].accepted, 99);
  EXPECT_TRUE(t.universes[0].equal_priority);
  // The second kept entry is the third in the message, because the bare 7 between them takes no
  // place in the list.
  EXPECT_EQ(t.universes[1].universe, 16);
  EXPECT_EQ(t.universes[1].seen, 0);
  EXPECT_EQ(t.pixels_own, 60);
  EXPECT_EQ(t.pixels_starved, 2);

  vh::TavikTelemetry odd;
  ASSERT_TRUE(vh::tavik_parse_telemetry(R"({"canvas":[],"fixture":"x","map":{"pixels":5},"universes":{}})", odd));
  // Membership defaults to true, so a "canvas" of the wrong type does not read as a device outside
  // its canvas.
  EXPECT_TRUE(odd.canvas_member);
  EXPECT_EQ(odd.fixture_level, 255);
  EXPECT_TRUE(odd.universes.empty());
  EXPECT_FALSE(vh::tavik_parse_telemetry("[]", odd));
}

// A device that sends true or false in a 64-bit field reads that field as its default, as any
// other wrong type: it must not end the handling of the message, let alone the loop's pass.
TEST(TavikMessages, BooleansInSixtyFourBitFieldsReadAsDefaults) {
  vh::TavikInfo info;
  ASSERT_TRUE(vh::tavik_parse_status(R"({"uptimeMs":true,"name":"after"})", info));
  // This differs from the 32-bit fields, where true reads as 1, as with "cfg" in the replies
  // above.
  EXPECT_EQ(info.uptime_ms, 0);
  EXPECT_EQ(info.name, "after");
  vh::TavikTelemetry t;
  ASSERT_TRUE(vh::tavik_parse_telemetry(
      R"({"worstFrameUs":true,"frameBudgetUs":false,"universes":[{"seen":true,"accepted":false,"universe":4}],"faultMask":2})",
      t));
  EXPECT_EQ(t.worst_frame_us, 0);
  EXPECT_EQ(t.frame_budget_us, 22000);
  ASSERT_EQ(t.universes.size(), 1u);
  EXPECT_EQ(t.universes[0].seen, 0);
  EXPECT_EQ(t.universes[0].accepted, 0);
  EXPECT_EQ(t.universes[0].universe, 4);
  EXPECT_EQ(t.fault_mask, 2u);
  // Huge values saturate instead of wrapping or overflowing a conversion.
  ASSERT_TRUE(vh::tavik_parse_status(R"({"uptimeMs":1e300,"generation":5e9,"cols":-5e9})", info));
  EXPECT_EQ(info.uptime_ms, std::numeric_limits<std::int64_t>::max());
  // 5e9 lies above 4294967295 and -5e9 below -2147483648, so each stops at the nearer end of its
  // field's range.
  EXPECT_EQ(info.generation, 4294967295u);
  EXPECT_EQ(info.cols, std::numeric_limits<std::int32_t>::min());
  // 18446744073709551615 is 2^64 - 1; taken bit for bit as a signed value it would turn into -1.
  ASSERT_TRUE(vh::tavik_parse_status(R"({"uptimeMs":18446744073709551615})", info));
  EXPECT_EQ(info.uptime_ms, std::numeric_limits<std::int64_t>::max());
}

TEST(TavikMessages, ResultGeneration) {
  // 0 stands for "no generation" in every bad case: a quoted number, a missing key, a value that
  // is not an object, and text that is not JSON.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {R"({"generation":3})", 3}, {R"({"generation":"3"})", 0}, {"{}", 0},     {"[3]", 0},
      {"3", 0},                   {"not json", 0},              {R"({"generation":4294967295})", 4294967295u}};
  for (const auto& [text, gen] : cases) EXPECT_EQ(vh::tavik_result_generation(text), gen) << text;
}

TEST(TavikMessages, DeepNestingIsNotJson) {
  // 64 open brackets are the deepest nesting accepted; one more makes the whole text invalid.
  const std::string shallow = std::string(64, '[') + std::string(64, ']');
  EXPECT_TRUE(vh::tavik_parse_json(shallow).has_value());
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  EXPECT_FALSE(vh::tavik_parse_json(deep).has_value());
  // Brackets inside strings do not count.
  EXPECT_TRUE(vh::tavik_parse_json("\"" + std::string(1000, '[') + "\\\"\"").has_value());
  // Half a megabyte of nesting in an ack's result: read as invalid, quickly and without a crash.
  const std::string bomb = R"({"t":"ack","id":1,"result":)" + std::string(500000, '[') + std::string(500000, ']') + "}";
  // The kind is invalid even though "t" and "id" come before the nesting: a value that is too deep
  // rejects the whole message and not just its own field.
  EXPECT_EQ(vh::tavik_parse_reply(bomb).kind, Kind::invalid);
}

TEST(TavikMessages, FaultCodes) {
  EXPECT_EQ(vh::tavik_fault_names(0), std::vector<std::string>{});
  // Bits 0, 4 and 12 are set, and the names come in bit order. Bit 12 has no name of its own, so
  // its number makes the code.
  EXPECT_EQ(vh::tavik_fault_names((1u << 0) | (1u << 4) | (1u << 12)),
            (std::vector<std::string>{"link_down", "config_rejected", "fault_12"}));
  EXPECT_EQ(vh::tavik_fault_text("fault_12"), "Unknown fault");
  const std::vector<std::string> all = vh::tavik_fault_names(0xFFFFFFFFu);
  ASSERT_EQ(all.size(), 32u);
  // With all 32 bits set, the index in the list equals the bit number. The named codes end at bit
  // 8, and numbered ones follow from bit 9.
  EXPECT_EQ(all[8], "no_pixel_source");
  EXPECT_EQ(all[9], "fault_9");
  EXPECT_EQ(all[31], "fault_31");
  const std::pair<const char*, const char*> texts[] = {
      {"link_down", "Ethernet link down"},
      {"no_source", "No sACN source"},
      {"sources_exceeded", "Too many sources"},
      {"equal_priority", "Equal-priority sources"},
      {"config_rejected", "Stored configuration refused"},
      {"output_mismatch", "Output count mismatch"},
      {"universe_not_joined", "A universe not joined"},
      {"canvas_not_member", "Canvas not a member"},
      {"no_pixel_source", "No pixel source"},
      {"LINK_DOWN", "Unknown fault"},
      {"", "Unknown fault"},
  };
  // The lookup is case-sensitive, and an unknown or empty code still gives a text that can be
  // shown.
  for (const auto& [code, text] : texts) EXPECT_EQ(vh::tavik_fault_text(code), text) << code;
}
