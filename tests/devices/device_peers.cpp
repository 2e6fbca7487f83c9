#include "device_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "app/subprocess.h"

extern char** environ;

namespace vh::devtest {

namespace {

bool write_proc_file(const char* path, const std::string& text) {
  std::ofstream f(path);
  f << text;
  return static_cast<bool>(f.flush());
}

// Made before main, while the process has one thread, so every child shares it.
struct DevicesNetwork {
  bool ready = false;
  std::string why;

  DevicesNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) {
      const uid_t uid = ::getuid();
      const gid_t gid = ::getgid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        why = std::string("no private network namespace: ") + std::strerror(errno);
        return;
      }
      write_proc_file("/proc/self/setgroups", "deny");
      write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
      write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
      why = std::string("loopback not found: ") + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return;
    }
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_MULTICAST);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) {
      why = std::string("loopback not brought up: ") + std::strerror(errno);
      ::close(fd);
      return;
    }
    rtentry route{};
    auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    dst->sin_family = AF_INET;
    dst->sin_addr.s_addr = inet_addr("224.0.0.0");
    auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = inet_addr("240.0.0.0");
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    if (::ioctl(fd, SIOCADDRT, &route) != 0) {
      why = std::string("no multicast route: ") + std::strerror(errno);
      ::close(fd);
      return;
    }
    ::close(fd);
    ready = true;
  }
};

DevicesNetwork g_devices_network;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool private_network(std::string& why) {
  why = g_devices_network.why;
  return g_devices_network.ready;
}

std::filesystem::path peers_dir() { return std::filesystem::path(VH_SOURCE_DIR) / "tests" / "devices" / "peers"; }

bool npm_peers_installed(std::string& why) {
  for (const char* package : {"ws", "multicast-dns"}) {
    if (!std::filesystem::exists(peers_dir() / "node_modules" / package / "package.json")) {
      why = std::string("npm package ") + package + " is not installed in " + peers_dir().string() +
            " (tools/setup.sh installs it)";
      return false;
    }
  }
  if (tool("node").empty()) {
    why = "node is not installed (tools/setup.sh installs it)";
    return false;
  }
  return true;
}

std::filesystem::path scratch_dir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(VH_BINARY_DIR) / "test_devices" /
                                    (name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string tool(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  return vh::find_on_path(name).string();
}

Peer::~Peer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool Peer::start(const std::vector<std::string>& argv, const std::filesystem::path& log, std::string& error) {
  const std::string program = tool(argv.at(0));
  if (program.empty()) {
    error = argv[0] + " is not installed (tools/setup.sh installs it)";
    return false;
  }
  log_ = log;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  copy[0] = program;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    error = "could not start " + program + ": " + std::strerror(rc);
    return false;
  }
  return true;
}

std::string Peer::output() const {
  std::ifstream f(log_);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Peer::wait_for_text(const std::string& text, double seconds) const {
  const auto start = std::chrono::steady_clock::now();
  while (output().find(text) == std::string::npos) {
    if (seconds_since(start) > seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void Peer::signal(int number) {
  if (pid_ > 0) ::kill(pid_, number);
}

int Peer::wait(double seconds) {
  if (pid_ <= 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (seconds_since(start) > seconds) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

// Sends UDP datagrams holding `mark` to the loopback's discard port until the capture file holds
// it: dumpcap writes what it has read every half second or so, and packets on the loopback keep
// their order, so once the mark is in the file so is everything sent before it. A fixed pause
// is not enough on a loaded machine, where dumpcap may not read for seconds.
bool wait_for_mark(const std::filesystem::path& file, const std::string& mark, double seconds) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto start = std::chrono::steady_clock::now();
  bool seen = false;
  auto last_send = start - std::chrono::seconds(1);
  while (!seen && seconds_since(start) < seconds) {
    if (std::chrono::steady_clock::now() - last_send > std::chrono::milliseconds(200)) {
      ::sendto(fd, mark.data(), mark.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      last_send = std::chrono::steady_clock::now();
    }
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    seen = bytes.find(mark) != std::string::npos;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(fd);
  return seen;
}

}  // namespace

bool Capture::start(const std::filesystem::path& file, std::string& error) {
  file_ = file;
  if (!dumpcap_.start({"dumpcap", "-q", "-i", "lo", "-w", file.string()}, file.string() + ".log", error))
    return false;
  // dumpcap says "File: ..." once it has opened the file; it captures once a mark comes back.
  if (!dumpcap_.wait_for_text("File:", 30) || !wait_for_mark(file, "vh-capture-start", 60)) {
    error = "dumpcap did not start capturing: " + dumpcap_.output();
    return false;
  }
  return true;
}

void Capture::stop() {
  // Everything sent so far is in the file once the closing mark is; a capture stopped before
  // that loses the last packets read.
  wait_for_mark(file_, "vh-capture-end", 60);
  dumpcap_.signal(SIGINT);
  dumpcap_.wait(30);
}

int run_program(const std::vector<std::string>& argv, std::string& output) {
  const std::string program = tool(argv.at(0));
  if (program.empty()) {
    output = argv[0] + " is not installed (tools/setup.sh installs it)";
    return -1;
  }
  std::string error;
  int code = -1;
  if (!vh::run_and_capture(program, std::vector<std::string>(argv.begin() + 1, argv.end()), output, code, error)) {
    output = error;
    return -1;
  }
  return code;
}

bool tshark_lines(const std::vector<std::string>& args, std::vector<std::string>& lines, std::string& error) {
  std::vector<std::string> argv = {"tshark"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  lines.clear();
  if (run_program(argv, output) != 0) {
    error = output;
    return false;
  }
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Running as user", 0) != 0) lines.push_back(line);
  return true;
}

WsTestClient::~WsTestClient() {
  if (fd_ >= 0) ::close(fd_);
}

WsMask WsTestClient::random_mask() {
  WsMask m;
  for (auto& b : m) {
    seed_ = seed_ * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed_ >> 24);
  }
  return m;
}

bool WsTestClient::open(int port, const std::string& path, double seconds) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    problem_ = std::string("connect: ") + std::strerror(errno);
    return false;
  }
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::array<std::uint8_t, 16> random{};
  for (std::size_t i = 0; i < random.size(); i += 4) {
    const WsMask m = random_mask();
    std::copy(m.begin(), m.end(), random.begin() + static_cast<std::ptrdiff_t>(i));
  }
  key_ = ws_key_text(random);
  const std::string request = ws_upgrade_request("127.0.0.1", port, path, key_);
  if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    problem_ = "the request could not be sent";
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const std::size_t header = ws_check_accept(received_, key_, accepted_, problem_);
    if (header > 0) {
      parser_.feed(std::string_view(received_).substr(header));
      return true;
    }
    if (closed_ || !read_some(seconds - seconds_since(start))) {
      problem_ = "no answer to the upgrade";
      return false;
    }
  }
}

bool WsTestClient::read_some(double seconds) {
  if (closed_ || seconds <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(seconds * 1000) + 1) <= 0) return false;
  char chunk[4096];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  if (accepted_ || !problem_.empty())
    parser_.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
  else
    received_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

void WsTestClient::send_frame(std::uint8_t opcode, const std::string& payload) {
  const std::string bytes = ws_frame(opcode, payload, random_mask());
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

void WsTestClient::send_text(const std::string& text) { send_frame(1, text); }

void WsTestClient::send_close(std::uint16_t code, const std::string& reason) {
  const std::string bytes = ws_close_frame(code, reason, random_mask());
  (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void WsTestClient::finish(double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (!closed_ && seconds_since(start) < seconds) read_some(seconds - seconds_since(start));
  ::close(fd_);
  fd_ = -1;
}

bool WsTestClient::next(WsFrame& frame, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (ws_parse(parser_, frame)) return true;
    if (parser_.broken) return false;
    if (!read_some(seconds - seconds_since(start))) return false;
  }
}

}  // namespace vh::devtest
