#include "io/midi_in.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cctype>

#include "io/input_texts.h"

namespace vh {

struct MidiIn::Record {
  std::unique_ptr<RtMidiIn> in;
  MidiIn* owner = nullptr;
  std::int32_t index = 0;
  std::atomic<bool> closing{false};
  std::string error;  // under owner->lock_: what the system said while the port was opened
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
  if (::access("/dev/snd/seq", R_OK | W_OK) == 0) {
    try {
      RtMidiIn probe(RtMidi::LINUX_ALSA, client_name);
      return RtMidi::LINUX_ALSA;
    } catch (const RtMidiError&) {
    }
  }
  static const bool quiet = [] {
    jack_set_error_function(quiet_jack);
    jack_set_info_function(quiet_jack);
    return true;
  }();
  (void)quiet;
  jack_status_t status{};
  jack_client_t* client = jack_client_open(client_name, JackNoStartServer, &status);
  if (!client) return RtMidi::UNSPECIFIED;
  jack_client_close(client);
  return RtMidi::UNIX_JACK;
}

std::unique_ptr<RtMidiIn> make_input(RtMidi::Api api) {
  try {
    auto in = std::make_unique<RtMidiIn>(api, client_name);
    in->setErrorCallback(ignore_error, nullptr);
    return in;
  } catch (const RtMidiError&) {
    return {};
  }
}

std::vector<MidiInputInfo> list_ports(RtMidiIn& in) {
  std::vector<MidiInputInfo> out;
  const unsigned count = in.getPortCount();
  for (unsigned i = 0; i < count; ++i) {
    const std::string name = in.getPortName(i);
    if (name.empty()) continue;  // gone while listing
    out.push_back({std::to_string(i), midi_port_name(name)});
  }
  return out;
}

void on_event(double, std::vector<unsigned char>* message, void* user) {
  auto* record = static_cast<MidiIn::Record*>(user);
  if (!message || message->empty() || record->closing.load(std::memory_order_acquire)) return;
  record->owner->queue_packet(record->index, message->data(), message->size());
}

}  // namespace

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
  close();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

int MidiIn::open(const std::string& name, std::string& problem) {
  close();
  const RtMidi::Api api = midi_system();
  if (api == RtMidi::UNSPECIFIED) return 0;
  auto lister = make_input(api);
  if (!lister) return 0;
  for (const MidiInputInfo& info : list_ports(*lister)) {
    if (!name.empty() && !midi_name_matches(name, info)) continue;
    auto record = std::make_unique<Record>();
    record->owner = this;
    record->index = static_cast<std::int32_t>(inputs_.size());
    bool opened = false;
    try {
      record->in = std::make_unique<RtMidiIn>(api, client_name);
      auto report = [](RtMidiError::Type type, const std::string& text, void* user) {
        if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
        auto* r = static_cast<Record*>(user);
        std::lock_guard lock(r->owner->lock_);
        r->error = text;
      };
      record->in->setErrorCallback(report, record.get());
      // RtMidi drops system exclusive (MSC, full frames) and time code (quarter frames)
      // unless asked for them; active sensing stays out.
      record->in->ignoreTypes(false, false, true);
      record->in->setCallback(on_event, record.get());
      // The list may have changed since it was read: find the port by its name again.
      unsigned port = static_cast<unsigned>(std::stoul(info.id));
      if (midi_port_name(record->in->getPortName(port)) != info.name) {
        const auto now = list_ports(*record->in);
        port = ~0u;
        for (const MidiInputInfo& again : now)
          if (again.name == info.name) {
            port = static_cast<unsigned>(std::stoul(again.id));
            break;
          }
      }
      if (port != ~0u) {
        record->in->openPort(port, "in " + std::to_string(record->index + 1));
        std::lock_guard lock(lock_);
        opened = record->in->isPortOpen() && record->error.empty();
      }
    } catch (const std::exception&) {
      opened = false;
    }
    if (!opened) {
      if (record->in) {
        record->closing.store(true, std::memory_order_release);
        record->in.reset();
      }
      if (!problem.empty()) problem += " ";
      problem += escape_text(info.name) + " could not be opened (another program may have it).";
      continue;
    }
    inputs_.push_back(info);
    handles_.push_back(std::move(record));
  }
  return static_cast<int>(inputs_.size());
}

void MidiIn::close() {
  for (auto& record : handles_) {
    // Set before the port closes, so nothing the driver still hands over is queued.
    record->closing.store(true, std::memory_order_release);
    try {
      record->in->closePort();
    } catch (const std::exception&) {
    }
    record->in.reset();  // the driver's thread has ended once this returns
  }
  handles_.clear();
  inputs_.clear();
  std::vector<MidiPacket> dropped;
  take_packets(dropped);  // also clears the wake-up
}

void MidiIn::take_packets(std::vector<MidiPacket>& out) {
  std::lock_guard lock(lock_);
  if (queue_.empty()) return;
  for (MidiPacket& p : queue_) out.push_back(std::move(p));
  queue_.clear();
  std::uint64_t signals;
  if (wake_fd_ >= 0) (void)!::read(wake_fd_, &signals, sizeof signals);
}

void MidiIn::queue_packet(std::int32_t input, const std::uint8_t* bytes, std::size_t count) {
  MidiPacket packet{input, std::vector<std::uint8_t>(bytes, bytes + count)};
  std::lock_guard lock(lock_);
  if (queue_.size() >= queue_limit) return;
  queue_.push_back(std::move(packet));
  if (queue_.size() == 1 && wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }
}

}  // namespace vh
