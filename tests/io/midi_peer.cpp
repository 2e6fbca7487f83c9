/*
 * Runs two child processes for the MIDI tests: a jackd with the dummy driver, and a python3 that
 * executes the embedded script and sends the MIDI. Settings reach the children through environment
 * variables, so the JackServer has to be constructed before the MidoPeer that should use it. Each
 * MidoPeer call becomes one text line down a pipe and blocks in command() until one answer line
 * returns. Both destructors wait a bounded time for their child and then kill it, so no process
 * outlives its object.
 */
#include "midi_peer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vh::test {

namespace {

using Clock = std::chrono::steady_clock;

// The console: commands on standard input, one answer line each ("ok" or "error ...").
const char* const peer_script = R"PY(
import os, sys, time
import mido
backend = mido.Backend('mido.backends.rtmidi/' + os.environ.get('VH_MIDI_API', 'UNIX_JACK'))
ports = {}

def quarter_frames(port, h, m, s, f, fps, seconds):
    code = {24: 0, 25: 1, 30: 3}[fps]
    start = ((h * 60 + m) * 60 + s) * fps + f
    total = int(seconds * fps * 4)
    t0 = time.monotonic()
    for q in range(total):
        piece = q % 8
        if piece == 0:
            n = start + (q // 8) * 2
            ff, n = n % fps, n // fps
            ss, n = n % 60, n // 60
            mm, hh = n % 60, (n // 60) % 24
            nibbles = [ff & 15, ff >> 4, ss & 15, ss >> 4, mm & 15, mm >> 4, hh & 15, (hh >> 4) | (code << 1)]
        port.send(mido.Message('quarter_frame', frame_type=piece, frame_value=nibbles[piece]))
        wait = t0 + (q + 1) / (fps * 4.0) - time.monotonic()
        if wait > 0:
            time.sleep(wait)

def stream(port, per_second, count, path):
    times = []
    t0 = time.monotonic()
    for i in range(count):
        wait = t0 + i / float(per_second) - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        message = mido.Message('note_on', note=i % 128, velocity=1 + (i // 128) % 127)
        times.append(time.monotonic_ns())
        port.send(message)
    with open(path, 'w') as f:
        f.write('\n'.join(str(t) for t in times) + '\n')

for line in sys.stdin:
    w = line.split()
    try:
        if w[0] == 'open':
            ports[w[1]] = backend.open_output(w[2], client_name=w[1])
        elif w[0] == 'close':
            ports.pop(w[1]).close()
        elif w[0] == 'send':
            ports[w[1]].send(mido.Message.from_bytes([int(x, 16) for x in w[2:]]))
        elif w[0] == 'mtc':
            quarter_frames(ports[w[1]], *[int(x) for x in w[2:7]], float(w[7]))
        elif w[0] == 'stream':
            stream(ports[w[1]], int(w[2]), int(w[3]), w[4])
        print('ok', flush=True)
    except Exception as e:
        print('error %r' % (e,), flush=True)
)PY";

void quiet_jack(const char*) {}

// Probes by opening and closing a client on the server JACK_DEFAULT_SERVER names.
// JackNoStartServer keeps the library from launching a server itself, which would make the probe
// succeed for the wrong one. Failures are expected while jackd starts, hence the silenced
// messages.
bool jack_answers() {
  jack_set_error_function(quiet_jack);
  jack_set_info_function(quiet_jack);
  jack_status_t status{};
  jack_client_t* c = jack_client_open("vh-test-probe", JackNoStartServer, &status);
  if (!c) return false;
  jack_client_close(c);
  return true;
}

}  // namespace

// Needs read and write permission, not just the device's existence: a sequencer this user may not
// open counts as absent, and JACK is used.
bool alsa_sequencer_present() { return ::access("/dev/snd/seq", R_OK | W_OK) == 0; }

// Synchronous: each cycle waits for every client, so a client the busy machine runs late
// still gets that cycle's MIDI instead of losing it.
JackServer::JackServer(int frames_per_period) {
  // pid_ stays -1 on this path, so the destructor has nothing to stop.
  if (alsa_sequencer_present()) {
    ready_ = true;  // RtMidi takes ALSA's sequencer: no JACK needed
    return;
  }
  // The process id keeps test programs running side by side on separate servers. The variables are
  // set before the fork so that jackd, this process's own clients and a later python3 all see the
  // same name.
  const std::string name = "vh-test-" + std::to_string(::getpid());
  ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  ::setenv("VH_MIDI_API", "UNIX_JACK", 1);
  const std::string period = std::to_string(frames_per_period);
  pid_ = ::fork();
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // A client timeout of 20 s, not the 0.5 s default: on a loaded machine a client's opening
    // handshake or its cycle can take longer, and the server then refuses or drops it.
    ::execlp("jackd", "jackd", "--no-realtime", "--sync", "-t", "20000", "-d", "dummy", "-r", "48000", "-p",
             period.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid_ < 0) {
    why_ = "jackd could not be started";
    return;
  }
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < until) {
    int status = 0;
    // Also catches a failed exec, where the child leaves with 127.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped, so its id may be reused; forgetting it keeps the destructor from
      // signalling a stranger.
      pid_ = -1;
      why_ = "jackd ended at once (is jackd2 installed? tools/setup.sh installs it)";
      return;
    }
    if (jack_answers()) {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // pid_ is kept here, so the destructor still ends the silent server.
  why_ = "jackd did not answer within 20 s";
}

JackServer::~JackServer() {
  // Also essential because kill() with -1 would signal every process this user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid_, &status, WNOHANG) == 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Zero means still running after the 10 s. If the loop above already reaped the child, this call
  // returns -1 and the kill is skipped.
  if (::waitpid(pid_, &status, WNOHANG) == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
}

MidoPeer::MidoPeer() {
  // Must precede the fork; without it the script falls back to UNIX_JACK.
  if (alsa_sequencer_present()) ::setenv("VH_MIDI_API", "LINUX_ALSA", 1);
  int in[2], out[2];
  // Close-on-exec matters: if python3 inherited the write end of its own input, it would never see
  // end of input when the parent closes its end. The dup2 copies on 0 and 1 do survive the exec.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execl("/usr/bin/python3", "python3", "-c", peer_script, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // With the child's ends closed here, a read reports end of file once python3 exits instead of
  // blocking.
  to_ = in[1];
  from_ = out[0];
  if (pid_ < 0) {
    ::close(to_);
    ::close(from_);
    to_ = from_ = -1;
  }
}

MidoPeer::~MidoPeer() {
  if (to_ >= 0) ::close(to_);  // end of input: the script ends
  if (from_ >= 0) ::close(from_);
  if (pid_ <= 0) return;
  int status = 0;
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (::waitpid(pid_, &status, WNOHANG) == 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (::waitpid(pid_, &status, WNOHANG) == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
}

// Sends one line and waits up to `seconds` for one answer line. True only for exactly "ok";
// otherwise answer_ holds the script's error text or the reason set here.
bool MidoPeer::command(const std::string& line, double seconds) {
  answer_.clear();
  if (to_ < 0) {
    answer_ = "python3 did not start";
    return false;
  }
  const std::string text = line + "\n";
  if (::write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    answer_ = "the peer is gone";
    return false;
  }
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Looks in the buffer before polling, since a read may deliver part of a line or more than
    // one. With "ok\n" buffered, end is 2: "ok" is taken and three characters are erased.
    const auto end = buffer_.find('\n');
    if (end != std::string::npos) {
      answer_ = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return answer_ == "ok";
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) {
      answer_ = "no answer to: " + line;
      return false;
    }
    pollfd p{from_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the remaining time decides.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[512];
    const ssize_t got = ::read(from_, chunk, sizeof chunk);
    // End of file typically means the script died before answering, for instance on a failed
    // import.
    if (got <= 0) {
      answer_ = "the peer ended (is python3-mido installed? tools/setup.sh installs it)";
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

bool MidoPeer::open(const std::string& client, const std::string& port) {
  // The script splits lines at whitespace, so neither name may contain a space.
  return command("open " + client + " " + port);
}

bool MidoPeer::close(const std::string& client) { return command("close " + client); }

bool MidoPeer::send(const std::string& client, const std::vector<unsigned char>& bytes) {
  std::string line = "send " + client;
  // Holds a space, two hex digits and the terminator: {0x90, 60, 100} to Console becomes "send
  // Console 90 3c 64".
  char hex[4];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, " %02x", b);
    line += hex;
  }
  return command(line);
}

bool MidoPeer::mtc(const std::string& client, int h, int m, int s, int f, int fps, double seconds) {
  // The script answers only after the last quarter frame, so the limit is the playing time plus 30
  // s: 32 s for 2 s of timecode. A rate other than 24, 25 or 30 comes back as an error answer.
  return command("mtc " + client + " " + std::to_string(h) + " " + std::to_string(m) + " " + std::to_string(s) + " " +
                     std::to_string(f) + " " + std::to_string(fps) + " " + std::to_string(seconds),
                 seconds + 30);
}

bool MidoPeer::stream(const std::string& client, int per_second, int count, const std::string& times_file) {
  // The cast avoids integer division: 100 messages at 40 a second take 2.5 s, giving a 32.5 s
  // limit. The path must contain no space.
  return command("stream " + client + " " + std::to_string(per_second) + " " + std::to_string(count) + " " + times_file,
                 static_cast<double>(count) / per_second + 30);
}

}  // namespace vh::test
