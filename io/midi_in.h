#pragma once
// The computer's MIDI inputs, through RtMidi: ALSA's sequencer when it opens, else a running
// JACK server; with neither there are no inputs. The driver's thread only queues raw bytes;
// the inputs loop takes them and parses them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RtMidiIn;

namespace vh {

struct MidiInputInfo {
  std::string id;    // the port's index in the system's list, in decimal
  std::string name;  // the port's name, without ALSA's " client:port" numbers
  bool operator==(const MidiInputInfo&) const = default;
};

// Bytes received from one open input: one whole message as the driver delivers it.
struct MidiPacket {
  std::int32_t input = 0;  // index among the open inputs
  std::vector<std::uint8_t> bytes;
};

// The MIDI inputs present now (the Inputs panel's list).
std::vector<MidiInputInfo> list_midi_inputs();
// A port name without the trailing " <client>:<port>" numbers ALSA adds, which change
// between boots; other names are kept whole.
std::string midi_port_name(const std::string& system_name);
// A saved name selects an input by its id, or by its name with or without those numbers.
bool midi_name_matches(const std::string& wanted, const MidiInputInfo& input);

class MidiIn {
public:
  static constexpr std::size_t queue_limit = 4096;  // packets; later ones are dropped

  MidiIn();
  ~MidiIn();
  MidiIn(const MidiIn&) = delete;
  MidiIn& operator=(const MidiIn&) = delete;

  // Closes every input, then opens every input the name selects (all when it is empty).
  // Returns how many are open; each input the system refuses adds a sentence to `problem`.
  int open(const std::string& name, std::string& problem);
  void close();
  // Moves every queued packet, in arrival order, to the end of `out`.
  void take_packets(std::vector<MidiPacket>& out);
  // Every input the last open() opened, by index, those gone since included.
  const std::vector<MidiInputInfo>& inputs() const { return inputs_; }
  bool is_open(std::size_t index) const;
  std::size_t open_count() const;
  std::size_t gone_count() const { return inputs_.size() - open_count(); }

  // An input whose port left the system's list, or whose driver reported an error since it
  // opened, is closed in its place: returns the indexes closed now. Its index stays its own.
  std::vector<std::int32_t> drop_lost();
  // Opens again, in its own place, every gone input whose name the system lists again;
  // returns the indexes opened. One the system refuses stays gone, marked refused.
  std::vector<std::int32_t> reopen_gone();
  // The last reopen_gone() found the gone input listed, and the system refused it.
  bool refused(std::size_t index) const;
  // Readable while packets wait, so the inputs loop's wait ends when MIDI arrives rather
  // than at its end; take_packets clears it. -1 when the system gave none.
  int wake_fd() const { return wake_fd_; }

  // The driver's side, on its own thread: a copy of the bytes joins the queue unless it
  // is full, and the first one wakes the loop. Takes the queue's lock briefly; never logs.
  void queue_packet(std::int32_t input, const std::uint8_t* bytes, std::size_t count);
  // What the driver reports going wrong with an open input (also on its own thread); the
  // next drop_lost() closes that input.
  void driver_error(std::int32_t input, const std::string& text);

  struct Record;

private:
  std::unique_ptr<Record> open_port(const MidiInputInfo& info, std::int32_t index);

  std::vector<MidiInputInfo> inputs_;
  std::vector<std::unique_ptr<Record>> handles_;  // null where the input is gone
  std::vector<bool> refused_;                     // by index, of the last reopen_gone()
  int api_ = 0;                                   // the RtMidi system of the last open()
  std::unique_ptr<RtMidiIn> lister_;              // lists the system's ports while inputs are open
  std::mutex lock_;
  std::vector<MidiPacket> queue_;  // under lock_
  std::map<std::int32_t, std::string> driver_errors_;  // under lock_: by input index
  int wake_fd_ = -1;  // an eventfd, signalled when the queue stops being empty
};

}  // namespace vh
