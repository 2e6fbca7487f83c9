// The WebSocket codec on hand-made answers and frames.
#include <gtest/gtest.h>

#include "devices/websocket.h"

namespace {

using vh::WsFrame;
using vh::WsParser;

// A frame as a device sends it: unmasked unless asked, with the shortest length form.
std::string device_frame(bool fin, int opcode, const std::string& payload, bool masked = false) {
  // The first byte is the FIN bit, 0x80, with the opcode in the low four bits: a final text frame
  // starts with 0x81, an unfinished one with 0x01.
  std::string out;
  out += static_cast<char>((fin ? 0x80 : 0) | opcode);
  const char mask_bit = masked ? static_cast<char>(0x80) : 0;
  const std::size_t n = payload.size();
  // The low seven bits of the second byte hold lengths up to 125. 126 and 127 are markers: two or
  // eight length bytes follow, high byte first. So 300 is sent as 126, 0x01, 0x2C.
  if (n <= 125) {
    out += static_cast<char>(mask_bit | static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    out += static_cast<char>(mask_bit | 126);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xFF);
  } else {
    out += static_cast<char>(mask_bit | 127);
    // The length is widened first, since a shift by 56 needs a 64-bit value. The counter is signed
    // so that it can fall below 0 and end the loop.
    for (int s = 56; s >= 0; s -= 8) out += static_cast<char>((std::uint64_t(n) >> s) & 0xFF);
  }
  if (masked) out += std::string("\x01\x02\x03\x04", 4);
  out += payload;  // (a masked test frame's payload is left as is: its contents do not matter)
  return out;
}

// The header of a final, unmasked text frame in the 64-bit form, whatever the length. With it a
// test can announce a size without building the payload, or give a small length in the long form:
// 3 becomes 0x81, 0x7F, seven zero bytes and 0x03.
std::string ws_long_header(std::uint64_t length) {
  std::string out = "\x81\x7F";
  for (int s = 56; s >= 0; s -= 8) out += static_cast<char>((length >> s) & 0xFF);
  return out;
}

// Takes out what is ready. The loop ends both when more bytes are needed and when the stream is
// broken, so a caller who cares must look at p.broken.
std::vector<WsFrame> parse_all(WsParser& p) {
  std::vector<WsFrame> frames;
  WsFrame f;
  while (vh::ws_parse(p, f)) frames.push_back(f);
  return frames;
}

// `header` is the count of bytes before the four-byte mask, and the payload starts right after the
// mask. XOR with the same mask byte, chosen by i % 4, undoes the masking.
std::string unmask(const std::string& frame, std::size_t header) {
  std::string payload = frame.substr(header + 4);
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<char>(payload[i] ^ frame[header + i % 4]);
  return payload;
}

}  // namespace

TEST(WebSocket, KeyAndAcceptOfTheRfcSample) {
  // RFC 6455 section 1.3: this key's accept value is "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=".
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  // Nothing follows the blank line here, so the length returned must be that of the whole text.
  const std::string answer =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
  bool accepted = false;
  std::string problem;
  EXPECT_EQ(vh::ws_check_accept(answer, key, accepted, problem), answer.size());
  EXPECT_TRUE(accepted) << problem;
  EXPECT_EQ(problem, "");

  // The sample key is the Base64 of its 16 bytes "the sample nonce".
  std::array<std::uint8_t, 16> nonce{};
  const std::string text = "the sample nonce";
  // The text is exactly 16 bytes long and fills the array; a longer one would be written past its
  // end.
  std::copy(text.begin(), text.end(), nonce.begin());
  EXPECT_EQ(vh::ws_key_text(nonce), key);
  // 16 bytes make five groups of three, 20 characters, and one byte over, which becomes two
  // characters and "==": 24 in all, with the padding at position 22. The fills include bytes with
  // the top bit set.
  for (std::uint8_t fill : {0x00, 0x7F, 0xFF}) {
    nonce.fill(fill);
    const std::string k = vh::ws_key_text(nonce);
    EXPECT_EQ(k.size(), 24u);
    EXPECT_EQ(k.substr(22), "==");
  }
}

TEST(WebSocket, UpgradeRequestByteForByte) {
  // Compared as one string, so the order of the fields, the CRLF line ends and the closing blank
  // line are fixed as well, and an added field would fail.
  EXPECT_EQ(vh::ws_upgrade_request("192.168.1.20", 8080, "/lu", "dGhlIHNhbXBsZSBub25jZQ=="),
            "GET /lu HTTP/1.1\r\nHost: 192.168.1.20:8080\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
}

TEST(WebSocket, AnswerChecks) {
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  // Base64 tells capitals from small letters, so this value must match exactly, while the name of
  // the field may be in any case.
  const std::string good = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
  // Ends its own line, so a case can append fields directly, but has to supply the blank line
  // itself.
  const std::string up = "HTTP/1.1 101 Switching Protocols\r\n";
  const struct {
    const char* what;
    std::string answer;
    std::size_t length;  // 0: undecided
    bool accepted;
    std::string problem;
  } cases[] = {
      {"nothing yet", "", 0, false, ""},
      {"header cut before its blank line", up + "Sec-WebSocket-Accept: " + good + "\r\n", 0, false, ""},
      {"three of the four blank-line bytes", up + "Sec-WebSocket-Accept: " + good + "\r\n\r", 0, false, ""},
      {"a refusal", "HTTP/1.1 200 OK\r\n\r\n", 19, false, "the Tavik did not switch to a websocket (HTTP/1.1 200 OK)"},
      {"a refusal with headers", "HTTP/1.1 404 Not Found\r\nServer: x\r\n\r\n", 37, false,
       "the Tavik did not switch to a websocket (HTTP/1.1 404 Not Found)"},
      {"status line in other case", "http/1.1 101 Switching\r\nSec-WebSocket-Accept: " + good + "\r\n\r\n", 0, false,
       "the Tavik did not switch to a websocket (http/1.1 101 Switching)"},
      {"HTTP/1.0", "HTTP/1.0 101 x\r\n\r\n", 18, false, "the Tavik did not switch to a websocket (HTTP/1.0 101 x)"},
      {"no accept field", up + "Upgrade: websocket\r\n\r\n", 0, false, "no Sec-WebSocket-Accept in the answer"},
      {"accept on the status line only", "HTTP/1.1 101 Sec-WebSocket-Accept: " + good + "\r\n\r\n", 0, false,
       "no Sec-WebSocket-Accept in the answer"},
      {"wrong value", up + "Sec-WebSocket-Accept: " + good.substr(1) + "\r\n\r\n", 0, false,
       "the answer's Sec-WebSocket-Accept is wrong"},
      {"value in other case", up + "Sec-WebSocket-Accept: S3PPLMBITXAQ9KYGZZHZRBK+XOO=\r\n\r\n", 0, false,
       "the answer's Sec-WebSocket-Accept is wrong"},
      {"name in any case, spaces around", up + "sEC-websocket-ACCEPT:    " + good + "   \r\n\r\n", 0, true, ""},
      {"no space after the colon", up + "Sec-WebSocket-Accept:" + good + "\r\n\r\n", 0, true, ""},
      {"field last in the header", up + "X: y\r\nSec-WebSocket-Accept: " + good + "\r\n\r\n", 0, true, ""},
      {"frames after the header", up + "Sec-WebSocket-Accept: " + good + "\r\n\r\n\x81\x02hi", 0, true, ""},
  };
  for (const auto& c : cases) {
    // Both start with values a decided answer must replace: a refusal has to set accepted to
    // false, and a success has to empty the problem.
    bool accepted = true;
    std::string problem = "untouched";
    const std::size_t n = vh::ws_check_accept(c.answer, key, accepted, problem);
    // In a decided case a table length of 0 stands for the header's length, which is worked out
    // below; the cases with a number state it outright, such as 15 + 4 = 19 for "HTTP/1.1 200 OK"
    // and its two line ends.
    std::size_t expected = c.length;
    // Not accepted and no problem given marks the undecided cases, where the header's end has not
    // come yet.
    if (!c.accepted && c.problem.empty()) {
      EXPECT_EQ(n, 0u) << c.what;
      EXPECT_EQ(problem, "untouched") << c.what << ": an undecided answer decides nothing";
      continue;
    }
    // The length ends right after the blank line. In the case with a frame behind the header, its
    // four bytes are not counted, so they are left for the frame parser.
    if (expected == 0) expected = c.answer.find("\r\n\r\n") + 4;
    EXPECT_EQ(n, expected) << c.what;
    EXPECT_EQ(accepted, c.accepted) << c.what;
    EXPECT_EQ(problem, c.problem) << c.what;
  }
}

TEST(WebSocket, ClientFramesAreFinalMaskedAndSizedInThreeForms) {
  // Four different bytes, so a mask applied in the wrong order or from the wrong offset changes
  // the result.
  const vh::WsMask mask = {0xA1, 0x02, 0xFF, 0x40};
  const struct {
    std::size_t length;
    // The lengths lie on both sides of the two limits: 125 and 126, then 65535 and 65536.
    std::size_t header;  // bytes before the mask
  } cases[] = {{0, 2}, {1, 2}, {125, 2}, {126, 4}, {65535, 4}, {65536, 10}, {70000, 10}};
  for (const auto& c : cases) {
    std::string payload(c.length, '\0');
    // Runs through the 256 byte values, zero and those above 0x7F included, before it repeats.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + 3);
    const std::string f = vh::ws_frame(1, payload, mask);
    // Header, mask and payload: for 126 bytes that is 4 + 4 + 126 = 134. It is an ASSERT because
    // the lines below index into the frame by these sizes.
    ASSERT_EQ(f.size(), c.header + 4 + c.length) << c.length;
    EXPECT_EQ(static_cast<std::uint8_t>(f[0]), 0x81) << c.length;
    EXPECT_EQ(static_cast<std::uint8_t>(f[1]) & 0x80, 0x80) << c.length;
    // Right as it stands for the two-byte header. For the longer ones this is the marker, and the
    // length is put together again from the bytes after it, high byte first.
    std::uint64_t announced = static_cast<std::uint8_t>(f[1]) & 0x7F;
    if (c.header == 4) announced = std::uint64_t(std::uint8_t(f[2])) << 8 | std::uint8_t(f[3]);
    if (c.header == 10) {
      EXPECT_EQ(static_cast<std::uint8_t>(f[1]) & 0x7F, 127);
      announced = 0;
      for (int i = 2; i < 10; ++i) announced = announced << 8 | std::uint8_t(f[i]);
    }
    EXPECT_EQ(announced, c.length);
    EXPECT_EQ(f.substr(c.header, 4), std::string("\xA1\x02\xFF\x40", 4));
    EXPECT_EQ(unmask(f, c.header), payload) << c.length;
  }
  // A pong carries the ping's payload.
  const std::string pong = vh::ws_frame(10, "between", mask);
  // 0x8A is the FIN bit with opcode 10.
  EXPECT_EQ(static_cast<std::uint8_t>(pong[0]), 0x8A);
  EXPECT_EQ(unmask(pong, 2), "between");
}

TEST(WebSocket, CloseFrameCarriesTheCodeAndAtMost123ReasonBytes) {
  const vh::WsMask mask = {1, 2, 3, 4};
  const std::string c = vh::ws_close_frame(1000, std::string(200, 'r'), mask);
  // A control frame's payload may hold 125 bytes. The code takes two, which leaves 123 of the 200
  // reason bytes, and 125 still fits the short length form.
  ASSERT_EQ(c.size(), 2u + 4 + 125);
  EXPECT_EQ(static_cast<std::uint8_t>(c[0]), 0x88);
  EXPECT_EQ(static_cast<std::uint8_t>(c[1]), 0x80 | 125);
  // The code goes first, high byte first: 1000 is 0x03E8, and 4009 below is 0x0FA9.
  EXPECT_EQ(unmask(c, 2), std::string("\x03\xE8", 2) + std::string(123, 'r'));

  const std::string s = vh::ws_close_frame(4009, "Cuevane is closing", mask);
  EXPECT_EQ(unmask(s, 2), std::string("\x0F\xA9", 2) + "Cuevane is closing");
  // A reason of multi-byte characters is cut at byte 123, even inside a character.
  const std::string euros = vh::ws_close_frame(1000, std::string(50 * 3, '\xE2'), mask);
  // 150 bytes are cut to 123, and two for the code make 125. Just the size is checked, not which
  // bytes are left.
  EXPECT_EQ(unmask(euros, 2).size(), 125u);
}

TEST(WebSocket, ParserYieldsMessagesAndControlFrames) {
  // Opcode 0 continues the message begun before it, and a joined message comes out under the
  // opcode of its first fragment. It is delivered when its final fragment is in, so a ping sent
  // between fragments comes out ahead of it.
  const struct {
    const char* what;
    std::vector<std::string> frames;
    std::vector<std::pair<int, std::string>> expected;  // opcode, payload
  } cases[] = {
      {"one text", {device_frame(true, 1, "hello")}, {{1, "hello"}}},
      {"empty text", {device_frame(true, 1, "")}, {{1, ""}}},
      {"binary", {device_frame(true, 2, std::string("\0\1\2", 3))}, {{2, std::string("\0\1\2", 3)}}},
      {"three fragments, a ping between the second and third",
       {device_frame(false, 1, "part1-"), device_frame(false, 0, "part2-"), device_frame(true, 9, "between"),
        device_frame(true, 0, "part3")},
       {{9, "between"}, {1, "part1-part2-part3"}}},
      {"a stray continuation is dropped", {device_frame(true, 0, "lost"), device_frame(true, 1, "kept")}, {{1, "kept"}}},
      {"a new data frame replaces an unfinished message",
       {device_frame(false, 1, "old"), device_frame(false, 2, "new-"), device_frame(true, 0, "end")},
       {{2, "new-end"}}},
      {"control frames pass whatever their FIN bit",
       {device_frame(false, 9, "p"), device_frame(true, 10, "q"), device_frame(true, 11, "r"), device_frame(true, 15, "")},
       {{9, "p"}, {10, "q"}, {11, "r"}, {15, ""}}},
      {"other data opcodes pass", {device_frame(true, 3, "three"), device_frame(true, 7, "seven")}, {{3, "three"}, {7, "seven"}}},
      {"16-bit and 64-bit lengths", {device_frame(true, 1, std::string(300, 'a')), device_frame(true, 1, std::string(70000, 'b'))},
       {{1, std::string(300, 'a')}, {1, std::string(70000, 'b')}}},
      {"a 64-bit length form holding a small length", {ws_long_header(3) + "abc"}, {{1, "abc"}}},
      {"reserved bits are not looked at", {std::string("\xF1\x02ok", 4)}, {{1, "ok"}}},
  };
  for (const auto& c : cases) {
    WsParser p;
    // The case's frames are in the buffer before the first parse, so the parser must also find
    // where one ends and the next begins.
    for (const std::string& f : c.frames) p.feed(f);
    const std::vector<WsFrame> got = parse_all(p);
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].opcode, c.expected[i].first) << c.what;
      EXPECT_EQ(got[i].payload, c.expected[i].second) << c.what;
    }
    EXPECT_FALSE(p.broken) << c.what;
    // Frames that yield nothing, such as the stray continuation, must have been taken out of the
    // buffer too.
    EXPECT_EQ(p.pending(), 0u) << c.what;
  }
}

TEST(WebSocket, ParserReadsCloseCodes) {
  // A code needs two bytes. A single byte gives code 0 and stays in the payload; with two or more,
  // the code and the reason are taken out and the payload is left empty.
  const struct {
    std::string payload;
    int code;
    std::string reason, rest;
  } cases[] = {
      {"", 0, "", ""},
      {"\x03", 0, "", "\x03"},
      {"\x03\xE8", 1000, "", ""},
      {"\x0F\xA9held by 192.168.1.5", 4009, "held by 192.168.1.5", ""},
  };
  for (const auto& c : cases) {
    WsParser p;
    // 0x03 0xE8 reads as 3 * 256 + 232 = 1000.
    p.feed(device_frame(true, 8, c.payload));
    WsFrame f;
    ASSERT_TRUE(vh::ws_parse(p, f));
    EXPECT_EQ(f.opcode, 8);
    EXPECT_EQ(f.close_code, c.code);
    EXPECT_EQ(f.close_reason, c.reason);
    EXPECT_EQ(f.payload, c.rest);
  }
}

TEST(WebSocket, ParserWaitsOnPartialFrames) {
  // One frame for each of the 16-bit, 64-bit and short length forms, so the byte-by-byte feed
  // stops at every place inside each kind of header.
  const std::string frames = device_frame(true, 1, std::string(300, 'x')) + device_frame(true, 1, std::string(70000, 'y')) +
                             device_frame(true, 1, "tail");
  // Fed one byte at a time, every prefix waits and no frame comes early or twice.
  WsParser p;
  std::vector<WsFrame> got;
  for (char byte : frames) {
    p.feed(std::string_view(&byte, 1));
    // Parsed after each byte, which is 304 + 70,010 + 6 = 70,320 times; a frame given out too soon
    // or twice would raise the count checked below.
    for (WsFrame& f : parse_all(p)) got.push_back(std::move(f));
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].payload, std::string(300, 'x'));
  EXPECT_EQ(got[1].payload, std::string(70000, 'y'));
  EXPECT_EQ(got[2].payload, "tail");

  // A 2-byte prefix yields nothing and keeps the bytes; the rest completes it.
  WsParser q;
  const std::string f = device_frame(true, 1, "abc");
  q.feed(f.substr(0, 2));
  WsFrame out;
  EXPECT_FALSE(vh::ws_parse(q, out));
  // The two header bytes still count as pending: the parser takes nothing out of the buffer until
  // the frame is whole.
  EXPECT_EQ(q.pending(), 2u);
  q.feed(f.substr(2));
  ASSERT_TRUE(vh::ws_parse(q, out));
  EXPECT_EQ(out.payload, "abc");
  // A 64-bit length whose bytes are not all there yet waits too.
  WsParser r;
  // Nine of the ten header bytes. The full length is one over the limit and would break the
  // stream, so an unbroken parser shows that a length is not judged before its last byte is in.
  r.feed(ws_long_header(1048577).substr(0, 9));
  EXPECT_FALSE(vh::ws_parse(r, out));
  EXPECT_FALSE(r.broken);
}

TEST(WebSocket, ParserBreaksOnMaskedOrOversizedFramesAndStaysBroken) {
  // The limit is 1 MiB, 1,048,576 bytes. ws_parse returns false for a broken stream and for one
  // that waits, so `broken` is what tells the cases apart.
  const struct {
    const char* what;
    std::string bytes;
    bool broken;
  } cases[] = {
      {"a masked frame", device_frame(true, 1, "hi", true), true},
      {"a masked control frame", device_frame(true, 9, "", true), true},
      {"1,048,577 bytes announced, no payload yet", ws_long_header(1048577), true},
      {"2^63 announced", ws_long_header(std::uint64_t(1) << 63), true},
      {"exactly 1 MiB announced waits for its payload", ws_long_header(1048576), false},
  };
  for (const auto& c : cases) {
    WsParser p;
    p.feed(c.bytes);
    WsFrame f;
    EXPECT_FALSE(vh::ws_parse(p, f)) << c.what;
    EXPECT_EQ(p.broken, c.broken) << c.what;
    // The waiting case ends here: more bytes would simply count as its payload.
    if (!c.broken) continue;
    // Sticky: a good frame afterwards yields nothing, and nothing more is kept.
    const std::size_t held = p.buffer.size();
    p.feed(device_frame(true, 1, "after"));
    EXPECT_FALSE(vh::ws_parse(p, f)) << c.what;
    EXPECT_EQ(p.buffer.size(), held) << c.what;
  }

  // Exactly 1 MiB in one frame is a message; 1 MiB plus one byte over fragments breaks.
  WsParser whole;
  whole.feed(device_frame(true, 1, std::string(1048576, 'm')));
  WsFrame f;
  ASSERT_TRUE(vh::ws_parse(whole, f));
  EXPECT_EQ(f.payload.size(), 1048576u);

  WsParser fragmented;
  // The first fragment alone reaches the limit exactly and is held. The one byte of the last
  // fragment brings the sum to 1,048,577, so the limit applies to the joined message and not just
  // to a frame.
  fragmented.feed(device_frame(false, 1, std::string(1048576, 'm')));
  fragmented.feed(device_frame(true, 9, "ping"));
  fragmented.feed(device_frame(true, 0, "!"));
  // The ping behind the full fragment still comes out, as the break happens at the fragment after
  // it.
  ASSERT_TRUE(vh::ws_parse(fragmented, f));
  EXPECT_EQ(f.opcode, 9);
  EXPECT_FALSE(vh::ws_parse(fragmented, f));
  EXPECT_TRUE(fragmented.broken);
  EXPECT_TRUE(fragmented.message.empty()) << "the assembly is let go";
}
