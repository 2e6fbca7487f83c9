// Real MIDI for the input tests: a JACK server of this test program's own with the dummy
// back end (or ALSA's sequencer where the machine has one), and python3-mido over
// python3-rtmidi as the sending console, driven line by line.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vh::test {

// True where ALSA's sequencer is there: RtMidi (ours and the peer's) then uses it, not JACK.
bool alsa_sequencer_present();

// `jackd --no-realtime -d dummy` under a server name of this process's own, which
// JACK_DEFAULT_SERVER names to every client started afterwards. Stopped when destroyed.
class JackServer {
public:
  explicit JackServer(int frames_per_period = 128);
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;
  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }

private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string why_;
};

// One python3 process with mido's MIDI outputs. Each call waits for the peer's answer.
class MidoPeer {
public:
  MidoPeer();
  ~MidoPeer();
  MidoPeer(const MidoPeer&) = delete;
  MidoPeer& operator=(const MidoPeer&) = delete;
  bool running() const { return pid_ > 0; }

  // A virtual output port `port` of a MIDI client `client` ("<client>:<port>" to others).
  bool open(const std::string& client, const std::string& port);
  bool close(const std::string& client);
  // One message as its bytes.
  bool send(const std::string& client, const std::vector<unsigned char>& bytes);
  // Quarter frames in real time from the time at `fps` (24, 25 or 30), for `seconds`.
  bool mtc(const std::string& client, int h, int m, int s, int f, int fps, double seconds);
  // `count` note-ons at `per_second`, message i on note i % 128 with velocity
  // 1 + (i / 128) % 127; the monotonic time (ns) just before each send goes to `times_file`,
  // one a line. Answers once all are sent.
  bool stream(const std::string& client, int per_second, int count, const std::string& times_file);
  const std::string& last_answer() const { return answer_; }

private:
  bool command(const std::string& line, double seconds = 30);
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
  std::string answer_;
};

}  // namespace vh::test
