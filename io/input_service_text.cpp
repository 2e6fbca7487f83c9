// The OSC and text-strings inputs of the inputs service, and learn capture for both.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "app/log.h"
#include "io/input_service_impl.h"
#include "io/input_texts.h"
#include "io/osc_input.h"

namespace vh {

namespace {
using input_log::category;
}

// The packet is counted before it is parsed, so a malformed one still shows as activity. Its
// messages are then handled one by one, in packet order: learn capture first, trigger dispatch
// second. The mutex covers only the status and learn fields; parsing, dispatch, logging and fire
// run with it released.
void InputService::Impl::on_osc(const std::uint8_t* data, std::size_t length, const std::string& sender) {
  {
    std::lock_guard lock(mutex);
    ++status.osc_count;
    status.osc_last = now_ns();
  }
  std::vector<OscMessage> messages;
  if (!parse_osc_packet(data, length, messages)) {
    record_input("OSC from " + sender + ": not a valid OSC packet", false);
    return;
  }
  std::vector<std::string> lines;
  for (const OscMessage& message : messages) {
    const bool release = is_osc_release(message);
    {
      std::lock_guard lock(mutex);
      // Learning takes one message: the first that is not a release disarms it, so a later message
      // in the same packet cannot replace the capture. The learned message is still dispatched
      // below, and fires any trigger that already matches it.
      if (learn_armed && learn_kind == input_kind_osc && !release) {
        learned_binding = InputBinding{};
        learned_binding.kind = input_kind_osc;
        learned_binding.address = message.address;
        learned = true;
        learn_armed = false;
        status.learning = false;
      }
    }
    // Both lists are reused, so they are emptied for each message; the "no trigger" test and the
    // fire below must see this message's results alone.
    actions_scratch.clear();
    lines.clear();
    dispatch_osc(matcher, message, actions_scratch, lines);
    for (std::string& line : lines) {
      Log::get().warn(category, line);
      record_input(std::move(line), false);
    }
    // The lines were moved from above, but the vector keeps its size, so empty() still tells
    // whether dispatch reported anything.
    if (actions_scratch.empty() && lines.empty()) record_input("OSC " + message.describe() + " (no trigger)", false);
    fire(actions_scratch);
  }
}

// Handles one pass over the string sockets. TCP may split or join lines, so each sender owns a
// LineBuffer that keeps its unfinished tail between passes. `lines` and `overflow` are scratch
// shared by the steps and must be reset before each use.
void InputService::Impl::read_strings(const ReadableSet& readable) {
  std::vector<std::string> lines;
  bool overflow = false;
  const std::string longer = std::string(": a line longer than ") + std::to_string(max_text_line) +
                             " characters was dropped";

  // 1. UDP: each datagram is lines of its own; nothing carries over.
  if (readable.readable(strings_udp_socket)) {
    read_datagrams(strings_udp_socket, [&](const std::uint8_t* data, std::size_t length, const sockaddr_in& from) {
      LineBuffer buffer;
      lines.clear();
      overflow = false;
      buffer.feed(data, length, lines, overflow);
      // The end of a datagram also ends its last line, so "GO" sent without a line break still
      // counts.
      buffer.flush(lines);
      const std::string source = "UDP " + ipv4_text(from.sin_addr);
      if (overflow) record_input(source + longer, false);
      for (const std::string& line : lines) on_strings_line(line, source);
    });
  }

  // 2. New TCP senders.
  if (readable.readable(strings_tcp_listener)) {
    // The limit per pass keeps a burst of connections from holding up the other inputs.
    for (int n = 0; n < datagrams_per_pass; ++n) {
      sockaddr_in from{};
      socklen_t from_length = sizeof from;
      const int fd = ::accept4(strings_tcp_listener->get(), reinterpret_cast<sockaddr*>(&from), &from_length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      // The descriptor gets an owner at once. When the list is full, that owner is destroyed at
      // the end of this turn.
      auto socket = std::make_unique<SocketHandle>(fd);
      const std::string address = ipv4_text(from.sin_addr);
      if (strings_senders.size() < max_strings_senders) {
        strings_senders.push_back(StringsSender{std::move(socket), address, {}});
        Log::get().info(category, "Strings: TCP sender " + address + " connected.");
      } else {
        Log::get().warn(category, "Strings: a TCP sender from " + address + " was refused: " +
                                      std::to_string(max_strings_senders) + " are connected already.");
      }
    }
  }

  // 3. Connected senders, in the order they came.
  for (std::size_t i = 0; i < strings_senders.size();) {
    StringsSender& sender = strings_senders[i];
    bool gone = false;
    if (readable.readable(sender.socket)) {
      const std::string source = "TCP " + sender.address;
      // A sender that never pauses is left after this many reads; the rest waits in the socket for
      // the next pass.
      for (int n = 0; n < datagrams_per_pass; ++n) {
        const ssize_t got = ::recv(sender.socket->get(), receive_buffer.data(), receive_size, 0);
        if (got > 0) {
          lines.clear();
          overflow = false;
          sender.buffer.feed(receive_buffer.data(), static_cast<std::size_t>(got), lines, overflow);
          if (overflow) record_input(source + longer, false);
          for (const std::string& line : lines) on_strings_line(line, source);
          continue;
        }
        // These errors end the reading for now and keep the connection. A result of 0, an orderly
        // close, falls through to the code below.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        // The peer closed, or the connection failed: its unended line still counts.
        lines.clear();
        sender.buffer.flush(lines);
        for (const std::string& line : lines) on_strings_line(line, source);
        gone = true;
        break;
      }
    }
    if (gone) {
      // Logged before the erase, because `sender` refers into the vector.
      Log::get().info(category, "Strings: TCP sender " + sender.address + " disconnected.");
      strings_senders.erase(strings_senders.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }

  // 4. Status.
  std::lock_guard lock(mutex);
  status.strings_senders = static_cast<std::uint32_t>(strings_senders.size());
}

// Both transports end here, one call for each line, so a datagram of three lines adds three to the
// count.
void InputService::Impl::on_strings_line(const std::string& line, const std::string& source) {
  const bool command = is_strings_command(line);
  {
    std::lock_guard lock(mutex);
    ++status.strings_count;
    status.strings_last = now_ns();
    // Command lines are never captured as trigger text. The line is stored as received, not
    // escaped.
    if (learn_armed && learn_kind == input_kind_string && !command) {
      learned_binding = InputBinding{};
      learned_binding.kind = input_kind_string;
      learned_binding.text = line;
      learned = true;
      learn_armed = false;
      status.learning = false;
    }
  }
  std::vector<FiredAction> actions;
  std::vector<std::string> lines;
  dispatch_strings(matcher, line, source, actions, lines);
  for (std::string& text : lines) {
    Log::get().warn(category, text);
    record_input(std::move(text), false);
  }
  // Escaping is for display only; dispatch has already matched the raw line.
  if (actions.empty() && lines.empty()) record_input(source + " \"" + escape_text(line) + "\" (no trigger)", false);
  fire(actions);
}

}  // namespace vh
