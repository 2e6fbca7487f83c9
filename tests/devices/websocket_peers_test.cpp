// The WebSocket codec against real servers in the test's private network: npm ws 8 and Debian's
// python3-websockets, a raw Node server that answers badly, and tshark's dissector reading
// what the client sent.
#include <gtest/gtest.h>

#include <csignal>

#include "device_peers.h"

namespace {

using vh::WsFrame;
using vh::devtest::Peer;
using vh::devtest::WsTestClient;

constexpr double kWsWait = 20;  // seconds; a busy CI machine may be slow to start a peer

#define REQUIRE_NETWORK()                                                      \
  do {                                                                         \
    std::string why_;                                                          \
    if (!vh::devtest::private_network(why_)) GTEST_FAIL() << why_;             \
  } while (0)

// One conversation with a server: texts both ways, a fragmented message with a ping between
// its fragments, a large message each way, then a close with a code and reason from each side.
void talk_to(Peer& server, int port, const std::string& path) {
  WsTestClient client;
  ASSERT_TRUE(client.open(port, path, kWsWait)) << client.problem() << "\n" << server.output();
  ASSERT_TRUE(client.accepted()) << client.problem();

  WsFrame f;
  client.send_text("hello \xC3\xA9");
  ASSERT_TRUE(client.next(f, kWsWait)) << server.output();
  EXPECT_EQ(f.opcode, 1);
  EXPECT_EQ(f.payload, "got:hello \xC3\xA9");

  client.send_text("fragments");
  ASSERT_TRUE(client.next(f, kWsWait));
  EXPECT_EQ(f.opcode, 9) << "the ping comes before the end of the message";
  EXPECT_EQ(f.payload, "between");
  client.send_frame(10, f.payload);
  ASSERT_TRUE(client.next(f, kWsWait));
  EXPECT_EQ(f.opcode, 1);
  EXPECT_EQ(f.payload, "part1-part2-part3");

  client.send_text("big");
  ASSERT_TRUE(client.next(f, kWsWait));
  EXPECT_EQ(f.payload, std::string(70000, 'y')) << "a 64-bit length from the server";
  client.send_text(std::string(65536, 'z'));
  ASSERT_TRUE(client.next(f, kWsWait));
  EXPECT_EQ(f.payload, "len:65536:text") << "a 64-bit length from the client";
  client.send_text(std::string(300, 'z'));
  ASSERT_TRUE(client.next(f, kWsWait));
  EXPECT_EQ(f.payload, "len:300:text") << "a 16-bit length from the client";

  // The server closes with a code and reason; the client answers with its own close.
  client.send_text("close");
  ASSERT_TRUE(client.next(f, kWsWait));
  EXPECT_EQ(f.opcode, 8);
  EXPECT_EQ(f.close_code, 4009);
  EXPECT_EQ(f.close_reason, "controller slot held by 10.0.0.9");
  client.send_close(1000, "Cuevane is closing");
  // The server ends the TCP stream after the closing handshake; then the client lets go.
  client.finish(kWsWait);
  EXPECT_TRUE(client.peer_closed());
  EXPECT_TRUE(server.wait_for_text("client closed 1000 Cuevane is closing", kWsWait)) << server.output();
  EXPECT_FALSE(client.parser().broken);
}

}  // namespace

TEST(WebSocketPeers, NodeWsServer) {
  REQUIRE_NETWORK();
  std::string why;
  if (!vh::devtest::npm_peers_installed(why)) GTEST_FAIL() << why;
  const std::filesystem::path dir = vh::devtest::scratch_dir("ws_node");
  // Capture everything on the loopback while the conversation runs, for the dissector.
  vh::devtest::Capture capture;
  ASSERT_TRUE(capture.start(dir / "ws.pcapng", why)) << why;
  Peer server;
  ASSERT_TRUE(server.start({"node", (vh::devtest::peers_dir() / "ws_server.js").string(), "8080"}, dir / "server.log", why))
      << why;
  ASSERT_TRUE(server.wait_for_text("listening", kWsWait)) << server.output();
  talk_to(server, 8080, "/lu");
  // The server saw no header but the ones a handshake needs.
  EXPECT_NE(server.output().find(R"(headers ["Host","127.0.0.1:8080","Upgrade","websocket","Connection","Upgrade",)"
                                 R"("Sec-WebSocket-Key",)"),
            std::string::npos)
      << server.output();
  EXPECT_NE(server.output().find(R"("Sec-WebSocket-Version","13"])"), std::string::npos) << server.output();
  capture.stop();

  // tshark's WebSocket dissector (HTTP on 8080 upgrades to it): every frame the client sent is
  // final and masked; the opcodes are the ones sent.
  std::vector<std::string> lines;
  ASSERT_TRUE(vh::devtest::tshark_lines({"-r", capture.file().string(), "-Y", "websocket && tcp.dstport == 8080", "-T",
                                         "fields", "-e", "websocket.fin", "-e", "websocket.mask", "-e", "websocket.opcode"},
                                        lines, why))
      << why;
  std::vector<std::string> opcodes;
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string fin, mask, opcode;
    fields >> fin >> mask >> opcode;
    EXPECT_EQ(fin, "1") << line;
    EXPECT_EQ(mask, "1") << line;
    opcodes.push_back(opcode);
  }
  // hello, fragments, pong, big, 65536 bytes, 300 bytes, close, then our close.
  EXPECT_EQ(opcodes, (std::vector<std::string>{"1", "1", "10", "1", "1", "1", "1", "8"}));
  ASSERT_TRUE(vh::devtest::tshark_lines({"-r", capture.file().string(), "-Y", "_ws.malformed"}, lines, why)) << why;
  EXPECT_TRUE(lines.empty()) << "tshark found malformed packets: " << lines[0];
}

TEST(WebSocketPeers, PythonWebsocketsServer) {
  REQUIRE_NETWORK();
  std::string why;
  const std::filesystem::path dir = vh::devtest::scratch_dir("ws_python");
  Peer server;
  ASSERT_TRUE(server.start({"/usr/bin/python3", (vh::devtest::peers_dir() / "ws_server.py").string(), "8090"},
                           dir / "server.log", why))
      << why;
  ASSERT_TRUE(server.wait_for_text("listening", kWsWait)) << server.output();
  talk_to(server, 8090, "/lu");
}

TEST(WebSocketPeers, BadAnswers) {
  REQUIRE_NETWORK();
  std::string why;
  if (!vh::devtest::npm_peers_installed(why)) GTEST_FAIL() << why;
  const std::filesystem::path dir = vh::devtest::scratch_dir("ws_raw");
  Peer server;
  ASSERT_TRUE(server.start({"node", (vh::devtest::peers_dir() / "raw_server.js").string(), "8070"}, dir / "server.log", why))
      << why;
  ASSERT_TRUE(server.wait_for_text("listening", kWsWait)) << server.output();

  {
    WsTestClient c;
    ASSERT_TRUE(c.open(8070, "/status200", kWsWait)) << c.problem();
    EXPECT_FALSE(c.accepted());
    EXPECT_EQ(c.problem(), "the Tavik did not switch to a websocket (HTTP/1.1 200 OK)");
  }
  {
    WsTestClient c;
    ASSERT_TRUE(c.open(8070, "/wrongaccept", kWsWait)) << c.problem();
    EXPECT_FALSE(c.accepted());
    EXPECT_EQ(c.problem(), "the answer's Sec-WebSocket-Accept is wrong");
  }
  {
    WsTestClient c;
    ASSERT_TRUE(c.open(8070, "/spacedaccept", kWsWait)) << c.problem();
    EXPECT_TRUE(c.accepted()) << c.problem();
  }
  {
    WsTestClient c;
    ASSERT_TRUE(c.open(8070, "/masked", kWsWait)) << c.problem();
    ASSERT_TRUE(c.accepted()) << c.problem();
    WsFrame f;
    EXPECT_FALSE(c.next(f, kWsWait));
    EXPECT_TRUE(c.parser().broken) << "a masked server frame breaks the stream";
  }
  {
    WsTestClient c;
    ASSERT_TRUE(c.open(8070, "/huge", kWsWait)) << c.problem();
    ASSERT_TRUE(c.accepted()) << c.problem();
    WsFrame f;
    EXPECT_FALSE(c.next(f, kWsWait));
    EXPECT_TRUE(c.parser().broken) << "broken on the header alone, no payload sent";
    EXPECT_FALSE(c.peer_closed()) << "the server still waits: the break came from the header";
  }
  {
    WsTestClient c;
    ASSERT_TRUE(c.open(8070, "/dribble", kWsWait)) << c.problem();
    ASSERT_TRUE(c.accepted()) << c.problem();
    WsFrame f;
    ASSERT_TRUE(c.next(f, kWsWait));
    EXPECT_EQ(f.payload, "dribbled in two-byte steps");
  }
}
