/*
 * Opens the MIDI ports a name selects, queues what they receive, and keeps each input's index
 * fixed while ports come and go. The driver's callback passes bytes to queue_packet, which signals
 * the eventfd; take_packets empties both on the loop's side. open() fills the parallel lists of
 * inputs and handles, drop_lost() empties the handles of lost ports, and reopen_gone() fills them
 * again. The lock guards only the queue and the driver's errors, so the methods that change the
 * lists must not run at the same time as each other.
 */
#include "io/midi_in.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "io/input_texts.h"

namespace vh {

// What the callbacks of one open port need. RtMidi holds its raw address, so it lives on the heap
// and must outlive `in`: reset `in` before the record is freed.
struct MidiIn::Record {
  std::unique_ptr<RtMidiIn> in;
  MidiIn* owner = nullptr;
  std::int32_t index = 0;
  std::atomic<bool> closing{false};
  std::string system_name;  // the port's whole name as the system lists it
};

namespace {

constexpr const char* client_name = "Cuevane";

void quiet_jack(const char*) {}

// RtMidi reports through this instead of throwing on the driver's thread; only what goes
// wrong while a port is being opened is kept, as a reason to refuse it.
void ignore_error(RtMidiError::Type, const std::string&, void*) {}

// Which system carries MIDI here: ALSA's sequencer when it opens, else a running JACK server.
// None: no inputs. Asking JACK first with its messages off keeps a machine without a server
// from printing JACK's complaints at every retry.
RtMidi::Api midi_system() {
  // Access to the device does not prove that the sequencer works, so a probe client is built too.
  // If its constructor throws, JACK is tried next.
  if (::access("/dev/snd/seq", R_OK | W_OK) == 0) {
    try {
      RtMidiIn probe(RtMidi::LINUX_ALSA, client_name);
      return RtMidi::LINUX_ALSA;
    } catch (const RtMidiError&) {
    }
  }
  // A static initialiser runs once, so the handlers are set once for the process, before the first
  // attempt to reach JACK.
  static const bool quiet = [] {
    jack_set_error_function(quiet_jack);
    jack_set_info_function(quiet_jack);
    return true;
  }();
  (void)quiet;
  jack_status_t status{};
  // The option makes the call fail instead of starting a server. The client is only a test and is
  // closed at once.
  jack_client_t* client = jack_client_open(client_name, JackNoStartServer, &status);
  if (!client) return RtMidi::UNSPECIFIED;
  jack_client_close(client);
  return RtMidi::UNIX_JACK;
}

// Clients made here only list ports. Null means that the system refused the client.
std::unique_ptr<RtMidiIn> make_input(RtMidi::Api api) {
  try {
    auto in = std::make_unique<RtMidiIn>(api, client_name);
    in->setErrorCallback(ignore_error, nullptr);
    return in;
  } catch (const RtMidiError&) {
    return {};
  }
}

// The ports' whole names, by index ("" for one gone while listing).
std::vector<std::string> system_ports(RtMidiIn& in) {
  std::vector<std::string> out;
  try {
    const unsigned count = in.getPortCount();
    // The position in the result is the port number, so empty names must keep their place.
    for (unsigned i = 0; i < count; ++i) out.push_back(in.getPortName(i));
  } catch (const std::exception&) {
    out.clear();  // the system itself is gone: no ports
  }
  return out;
}

std::vector<MidiInputInfo> list_ports(RtMidiIn& in) {
  std::vector<MidiInputInfo> out;
  const std::vector<std::string> names = system_ports(in);
  // Unnamed ports are skipped without renumbering the rest: "A", "", "B" give the ids 0 and 2.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!names[i].empty()) out.push_back({std::to_string(i), midi_port_name(names[i])});
  return out;
}

// Runs on the driver's thread. The acquire load pairs with the release store made before a port is
// closed, so late messages are dropped.
void on_event(double, std::vector<unsigned char>* message, void* user) {
  auto* record = static_cast<MidiIn::Record*>(user);
  if (!message || message->empty() || record->closing.load(std::memory_order_acquire)) return;
  record->owner->queue_packet(record->index, message->data(), message->size());
}

}  // namespace

// Reads backwards from the end: digits, a colon, digits, a blank. "Keys 1 20:0" gives "Keys 1",
// while "Keys 1" has no colon before its digits and is returned whole.
std::string midi_port_name(const std::string& system_name) {
  // "<name> <digits>:<digits>" at the very end.
  std::size_t end = system_name.size();
  std::size_t i = end;
  auto digits_before = [&](std::size_t at) {
    std::size_t j = at;
    while (j > 0 && std::isdigit(static_cast<unsigned char>(system_name[j - 1]))) --j;
    return j;
  };
  i = digits_before(end);
  if (i == end || i == 0 || system_name[i - 1] != ':') return system_name;
  const std::size_t colon = i - 1;
  i = digits_before(colon);
  if (i == colon || i == 0 || system_name[i - 1] != ' ') return system_name;
  return system_name.substr(0, i - 1);
}

bool midi_name_matches(const std::string& wanted, const MidiInputInfo& input) {
  return wanted == input.id || midi_port_name(wanted) == input.name;
}

std::vector<MidiInputInfo> list_midi_inputs() {
  const RtMidi::Api api = midi_system();
  if (api == RtMidi::UNSPECIFIED) return {};
  auto in = make_input(api);
  return in ? list_ports(*in) : std::vector<MidiInputInfo>{};
}

MidiIn::MidiIn() : wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

MidiIn::~MidiIn() {
  // The ports must be closed first, since their threads may write to the descriptor until then.
  close();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

int MidiIn::open(const std::string& name, std::string& problem) {
  close();
  const RtMidi::Api api = midi_system();
  if (api == RtMidi::UNSPECIFIED) return 0;
  api_ = api;
  auto lister = make_input(api);
  if (!lister) return 0;
  for (const MidiInputInfo& info : list_ports(*lister)) {
    if (!name.empty() && !midi_name_matches(name, info)) continue;
    // The index is the next free place, so a refused port uses none and the two lists stay in
    // step.
    auto record = open_port(info, static_cast<std::int32_t>(inputs_.size()));
    if (!record) {
      if (!problem.empty()) problem += " ";
      problem += escape_text(info.name) + " could not be opened (another program may have it).";
      continue;
    }
    inputs_.push_back(info);
    handles_.push_back(std::move(record));
  }
  // reopen_gone() writes to this by index, so it needs one entry for each input.
  refused_.assign(inputs_.size(), false);
  if (!inputs_.empty()) lister_ = std::move(lister);
  return static_cast<int>(inputs_.size());
}

std::unique_ptr<MidiIn::Record> MidiIn::open_port(const MidiInputInfo& info, std::int32_t index) {
  auto record = std::make_unique<Record>();
  record->owner = this;
  record->index = index;
  {
    std::lock_guard lock(lock_);
    // An error left from an earlier use of this index would make the check after opening refuse a
    // good port.
    driver_errors_.erase(index);
  }
  bool opened = false;
  try {
    const auto api = static_cast<RtMidi::Api>(api_);
    record->in = std::make_unique<RtMidiIn>(api, client_name);
    auto report = [](RtMidiError::Type type, const std::string& text, void* user) {
      // Warnings are not recorded, because a recorded error makes drop_lost() close the input.
      if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
      auto* r = static_cast<Record*>(user);
      r->owner->driver_error(r->index, text);
    };
    record->in->setErrorCallback(report, record.get());
    // RtMidi drops system exclusive (MSC, full frames) and time code (quarter frames)
    // unless asked for them; active sensing stays out.
    record->in->ignoreTypes(false, false, true);
    // Set before the port opens, so that the first messages go to the callback and not to RtMidi's
    // own queue.
    record->in->setCallback(on_event, record.get());
    // The list may have changed since it was read: find the port by its name again.
    unsigned port = static_cast<unsigned>(std::stoul(info.id));
    const std::vector<std::string> now = system_ports(*record->in);
    // The old number is kept while its name still fits, which tells two ports of the same name
    // apart. Otherwise the first port with that name is taken.
    if (port >= now.size() || midi_port_name(now[port]) != info.name) {
      port = ~0u;
      for (std::size_t i = 0; i < now.size(); ++i)
        if (!now[i].empty() && midi_port_name(now[i]) == info.name) {
          port = static_cast<unsigned>(i);
          break;
        }
    }
    if (port != ~0u) {
      record->system_name = now[port];
      record->in->openPort(port, "in " + std::to_string(index + 1));
      // The lock is taken only after openPort, which may report through driver_error() and so need
      // the same lock. With an error callback set, a failed open can return normally, hence both
      // checks.
      std::lock_guard lock(lock_);
      opened = record->in->isPortOpen() && !driver_errors_.count(index);
    }
  } catch (const std::exception&) {
    opened = false;
  }
  if (opened) return record;
  // The port is torn down before the record its callbacks point to is freed. The error entry is
  // erased last, so that errors reported during the teardown go too.
  if (record->in) {
    record->closing.store(true, std::memory_order_release);
    record->in.reset();
  }
  std::lock_guard lock(lock_);
  driver_errors_.erase(index);
  return {};
}

namespace {

// Closes one input: nothing the driver still hands over is queued, and once this returns the
// driver's thread for it has ended.
void close_record(MidiIn::Record& record) {
  record.closing.store(true, std::memory_order_release);
  try {
    record.in->closePort();
  } catch (const std::exception&) {
  }
  record.in.reset();
}

}  // namespace

void MidiIn::close() {
  // The ports end before the queue is drained; in the other order a driver thread could still add
  // packets afterwards.
  for (auto& record : handles_)
    if (record) close_record(*record);
  handles_.clear();
  inputs_.clear();
  refused_.clear();
  lister_.reset();
  std::vector<MidiPacket> dropped;
  // Takes the lock itself, so it must come before the guard below.
  take_packets(dropped);  // also clears the wake-up
  std::lock_guard lock(lock_);
  driver_errors_.clear();
}

bool MidiIn::is_open(std::size_t index) const { return index < handles_.size() && handles_[index]; }

std::size_t MidiIn::open_count() const {
  return static_cast<std::size_t>(std::count_if(handles_.begin(), handles_.end(), [](const auto& r) { return bool(r); }));
}

bool MidiIn::refused(std::size_t index) const { return index < refused_.size() && refused_[index]; }

std::vector<std::int32_t> MidiIn::drop_lost() {
  std::vector<std::int32_t> lost;
  if (open_count() == 0) return lost;
  // If the system itself has gone this list is empty, and every open input is dropped.
  const std::vector<std::string> listed = lister_ ? system_ports(*lister_) : std::vector<std::string>{};
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    if (!handles_[i]) continue;
    bool failed;
    {
      // The lock is released before close_record(). Closing waits for the driver's thread, which
      // may itself be waiting for this lock.
      std::lock_guard lock(lock_);
      failed = driver_errors_.count(static_cast<std::int32_t>(i)) > 0;
    }
    const bool listed_still = std::find(listed.begin(), listed.end(), handles_[i]->system_name) != listed.end();
    if (!failed && listed_still) continue;
    close_record(*handles_[i]);
    handles_[i].reset();
    lost.push_back(static_cast<std::int32_t>(i));
  }
  // With nothing open the next look starts from a fresh client: the system may be restarted.
  if (open_count() == 0) lister_.reset();
  return lost;
}

std::vector<std::int32_t> MidiIn::reopen_gone() {
  std::vector<std::int32_t> back;
  if (gone_count() == 0) return back;
  // Nothing was open, so the system is chosen afresh, and open_port() must use the same one as the
  // lister.
  if (!lister_) {
    const RtMidi::Api api = midi_system();
    if (api == RtMidi::UNSPECIFIED) return back;
    api_ = api;
    lister_ = make_input(api);
    if (!lister_) return back;
  }
  // A port another input has open is no one else's.
  std::vector<std::string> taken;
  for (const auto& record : handles_)
    if (record) taken.push_back(record->system_name);
  const std::vector<std::string> ports = system_ports(*lister_);
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    if (handles_[i]) continue;
    // Stays false when the name is not listed: the input is then gone, not refused.
    refused_[i] = false;
    for (std::size_t p = 0; p < ports.size(); ++p) {
      if (ports[p].empty() || midi_port_name(ports[p]) != inputs_[i].name) continue;
      if (std::find(taken.begin(), taken.end(), ports[p]) != taken.end()) continue;
      const MidiInputInfo info{std::to_string(p), inputs_[i].name};
      auto record = open_port(info, static_cast<std::int32_t>(i));
      if (!record) {
        // Each input gets one attempt per call; other ports of the same name are not tried.
        refused_[i] = true;
        break;
      }
      // Lets two gone inputs of the same name share out the ports: with "Keys 20:0" and "Keys
      // 24:0" listed, the first takes one and the second the other.
      taken.push_back(ports[p]);
      // The port number may have changed while the input was gone; its name and index have not.
      inputs_[i].id = info.id;
      handles_[i] = std::move(record);
      back.push_back(static_cast<std::int32_t>(i));
      break;
    }
  }
  if (open_count() == 0) lister_.reset();
  return back;
}

void MidiIn::take_packets(std::vector<MidiPacket>& out) {
  std::lock_guard lock(lock_);
  if (queue_.empty()) return;
  for (MidiPacket& p : queue_) out.push_back(std::move(p));
  queue_.clear();
  std::uint64_t signals;
  // The signal is cleared under the same lock as the queue, so the next packet finds the queue
  // empty and signals again.
  if (wake_fd_ >= 0) (void)!::read(wake_fd_, &signals, sizeof signals);
}

void MidiIn::driver_error(std::int32_t input, const std::string& text) {
  std::lock_guard lock(lock_);
  driver_errors_[input] = text.empty() ? std::string("error") : text;
}

void MidiIn::queue_packet(std::int32_t input, const std::uint8_t* bytes, std::size_t count) {
  // The driver's bytes are copied before the lock is taken, which keeps the time under it short.
  MidiPacket packet{input, std::vector<std::uint8_t>(bytes, bytes + count)};
  std::lock_guard lock(lock_);
  if (queue_.size() >= queue_limit) return;
  queue_.push_back(std::move(packet));
  // Only the step from empty to one packet needs a signal; after that the descriptor is readable
  // already.
  if (queue_.size() == 1 && wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }
}

}  // namespace vh
