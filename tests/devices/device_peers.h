// Helpers of the device tests: the test program's private network, the peer programs (Node,
// Python, dumpcap) run as children with their output in a file, and a plain blocking WebSocket
// client that speaks through the codec only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/websocket.h"

namespace vh::devtest {

// True when this process runs in a network namespace of its own (made before main: loopback up
// with multicast and a 224.0.0.0/4 route), so each test program has every port to itself.
bool private_network(std::string& why);

// tests/devices/peers, and whether its npm packages are installed (tools/setup.sh does it).
std::filesystem::path peers_dir();
bool npm_peers_installed(std::string& why);
// A fresh folder for one test's files under the build folder.
std::filesystem::path scratch_dir(const std::string& name);
// A program found on PATH, or empty.
std::string tool(const std::string& name);

// A child process whose standard output and error go to a file.
class Peer {
public:
  Peer() = default;
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool start(const std::vector<std::string>& argv, const std::filesystem::path& log, std::string& error);
  std::string output() const;
  bool wait_for_text(const std::string& text, double seconds) const;
  void signal(int number);
  // The exit code once it ended (128 + signal when a signal ended it); -1 when it was still
  // running after `seconds` (it is then killed).
  int wait(double seconds);

private:
  pid_t pid_ = -1;
  std::filesystem::path log_;
};

// dumpcap on the loopback interface of the private network, written to a pcapng file.
class Capture {
public:
  bool start(const std::filesystem::path& file, std::string& error);
  // Ends the capture and waits until the file is complete.
  void stop();
  const std::filesystem::path& file() const { return file_; }

private:
  Peer dumpcap_;
  std::filesystem::path file_;
};

// Runs a program to its end and returns its exit code (-1 when it did not run); output holds
// its standard output and error.
int run_program(const std::vector<std::string>& argv, std::string& output);

// tshark's output lines for the arguments given (its note on running as root left out); false
// with the output in `error` when it failed.
bool tshark_lines(const std::vector<std::string>& args, std::vector<std::string>& lines, std::string& error);

// A blocking TCP client on 127.0.0.1 that owns its socket and speaks WebSocket only through
// the codec. Every wait has a time limit.
class WsTestClient {
public:
  ~WsTestClient();
  // Connects and sends the upgrade request; then reads until the answer is decided.
  bool open(int port, const std::string& path, double seconds);
  bool accepted() const { return accepted_; }
  const std::string& problem() const { return problem_; }
  const std::string& key() const { return key_; }

  void send_text(const std::string& text);
  void send_frame(std::uint8_t opcode, const std::string& payload);
  void send_close(std::uint16_t code, const std::string& reason);
  // The next message or control frame; false on a time-out, a closed stream or a broken parser.
  bool next(WsFrame& frame, double seconds);
  const WsParser& parser() const { return parser_; }
  // Whether the peer closed the connection (end of stream seen).
  bool peer_closed() const { return closed_; }
  // Waits up to `seconds` for the peer to end the stream, then closes the socket.
  void finish(double seconds);

private:
  bool read_some(double seconds);
  WsMask random_mask();

  int fd_ = -1;
  std::string received_;
  std::string key_;
  bool accepted_ = false;
  bool closed_ = false;
  std::string problem_;
  WsParser parser_;
  std::uint32_t seed_ = 0x2545F491u;
};

}  // namespace vh::devtest
