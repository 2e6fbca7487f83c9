/*
 * Decodes OSC packets into messages and turns each message into fired actions. Parsing descends
 * through nested bundles and appends messages in packet order; dispatching then takes one message
 * through stages: the master level, output blackout, bound level triggers, and last the press-type
 * actions. The level stages come before the release test because 0 is a real position for a level
 * but means "let go" for a button. Nothing is remembered between calls: the matcher is only read,
 * and results are appended to the caller's vectors.
 */
#include "io/osc_input.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/input_matcher.h"
#include "io/input_texts.h"

namespace vh {

namespace {

// Bounds the recursion in parse_element, so deeply nested bundles cannot use up the stack. The
// outermost element has depth 0 and depth 8 is still read; an element at depth 9 fails the whole
// packet.
constexpr int max_bundle_depth = 8;

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }

// Length of the zero-terminated text at p within n bytes, padded to 4 with its zero; 0 when no
// zero byte lies inside or the padding runs past the end.
std::size_t padded_text(const std::uint8_t* p, std::size_t n, std::size_t& text_length) {
  const void* zero = std::memchr(p, 0, n);
  if (!zero) return 0;
  text_length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p);
  // Adding 4 before masking leaves room for the zero byte: a length of 3 gives 4, and a length of
  // 4 gives 8.
  const std::size_t padded = (text_length + 4) & ~std::size_t(3);
  return padded <= n ? padded : 0;
}

// Reads the address, the type tags and then one argument per tag, with `pos` stepping over each
// padded part. The message is built locally and moved to `out` only on success, so a refused
// message adds nothing.
bool parse_message(const std::uint8_t* p, std::size_t n, std::vector<OscMessage>& out) {
  std::size_t address_length = 0;
  const std::size_t address_padded = padded_text(p, n, address_length);
  if (address_padded == 0 || address_length == 0 || p[0] != '/') return false;
  OscMessage message;
  message.address.assign(reinterpret_cast<const char*>(p), address_length);
  std::size_t pos = address_padded;
  // A message that ends after its address, without a tag text, is accepted with no arguments. For
  // "/go" that is a plain press.
  if (pos == n) {
    out.push_back(std::move(message));
    return true;
  }
  std::size_t tags_length = 0;
  const std::size_t tags_padded = padded_text(p + pos, n - pos, tags_length);
  if (tags_padded == 0 || tags_length == 0 || p[pos] != ',') return false;
  const std::uint8_t* tags = p + pos + 1;
  const std::size_t tag_count = tags_length - 1;
  pos += tags_padded;
  for (std::size_t t = 0; t < tag_count; ++t) {
    const std::uint8_t tag = tags[t];
    // Every case checks `left` before it moves `pos`, so `pos` stays within `n` and this
    // subtraction cannot wrap.
    const std::size_t left = n - pos;
    OscArg arg;
    arg.tag = tag;
    switch (tag) {
      case 'i':
        if (left < 4) return false;
        arg.number = static_cast<std::int32_t>(be32(p + pos));
        pos += 4;
        break;
      case 'f': {
        if (left < 4) return false;
        const std::uint32_t bits = be32(p + pos);
        float f;
        // Copying the bits reads them as IEEE 754 without an aliasing violation: 0x3F000000
        // becomes 0.5.
        std::memcpy(&f, &bits, sizeof f);
        arg.number = f;
        pos += 4;
        break;
      }
      case 'd': {
        if (left < 8) return false;
        const std::uint64_t bits = be64(p + pos);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        arg.number = d;
        pos += 8;
        break;
      }
      case 'h':
        if (left < 8) return false;
        // A double holds whole numbers exactly only up to 2^53, so larger 64-bit values are
        // rounded.
        arg.number = static_cast<double>(static_cast<std::int64_t>(be64(p + pos)));
        pos += 8;
        break;
      case 't':
        if (left < 8) return false;
        // The time tag's bytes are skipped, but the argument is still added with number 0, so the
        // later arguments keep their positions.
        pos += 8;
        break;
      case 's':
      case 'S': {
        std::size_t text_length = 0;
        const std::size_t padded = left ? padded_text(p + pos, left, text_length) : 0;
        if (padded == 0) return false;
        arg.tag = 's';
        arg.text.assign(reinterpret_cast<const char*>(p + pos), text_length);
        pos += padded;
        break;
      }
      case 'T':
        arg.number = 1;
        break;
      case 'F':
      case 'N':
      case 'I':
        break;
      default:
        // Blobs and the rest are not read: the arguments before them stand.
        out.push_back(std::move(message));
        return true;
    }
    message.args.push_back(std::move(arg));
  }
  out.push_back(std::move(message));
  return true;
}

// Handles the packet itself and each element inside a bundle. A failure at any depth returns at
// once and leaves the messages read before it in `out`, so the result must be checked before they
// are used.
bool parse_element(const std::uint8_t* p, std::size_t n, int depth, std::vector<OscMessage>& out) {
  if (depth > max_bundle_depth || n < 4 || n % 4 != 0) return false;
  // The 8 compared bytes include the literal's closing zero. A bundle of exactly 16 bytes is empty
  // and succeeds without adding a message.
  if (n >= 16 && std::memcmp(p, "#bundle", 8) == 0) {
    std::size_t pos = 16;  // marker and time tag; everything is dispatched at once
    while (pos < n) {
      if (n - pos < 4) return false;
      const std::uint32_t size = be32(p + pos);
      pos += 4;
      // Comparing with the bytes that remain, rather than adding to `pos`, cannot overflow. A size
      // of 0 passes here but is refused by the nested call, which needs at least 4 bytes.
      if (size > n - pos) return false;
      if (!parse_element(p + pos, size, depth + 1, out)) return false;
      pos += size;
    }
    return true;
  }
  return parse_message(p, n, out);
}

// True and false count as the numbers 1 and 0, while nil, impulse, time tags and text are no
// value.
bool is_numeric_tag(std::uint8_t tag) {
  return tag == 'i' || tag == 'f' || tag == 'd' || tag == 'h' || tag == 'T' || tag == 'F';
}

// Looks past leading text, so the arguments "x" and 0.5 yield 0.5. The pointer refers into
// `message` and is valid only while its arguments stay unchanged.
const OscArg* first_numeric(const OscMessage& message) {
  for (const OscArg& arg : message.args)
    if (is_numeric_tag(arg.tag)) return &arg;
  return nullptr;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool ends_with(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// "/cue/N/rest": N and the rest after the first '/' at or after the sixth byte.
bool split_cue_address(const std::string& address, std::string& number, std::string& rest) {
  if (!starts_with(address, "/cue/")) return false;
  // Index 5 is the first byte after "/cue/". "/cue/2.5/go" gives "2.5" and "go", while
  // "/cue/a/b/go" leaves "b/go" and is refused. Both outputs may have been written even when the
  // result is false.
  const std::size_t slash = address.find('/', 5);
  if (slash == std::string::npos) return false;
  number = address.substr(5, slash - 5);
  rest = address.substr(slash + 1);
  return rest == "start" || rest == "go" || rest == "devamp";
}

// N of "/output/N/blackout": a decimal whole number 1..2147483647 (leading white space and a
// sign allowed, nothing after it). Anything that would not fit in 32 bits is refused.
bool output_number(const std::string& text, std::int32_t& number) {
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE) return false;
  if (value < 1 || value > INT32_MAX) return false;
  number = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

std::string OscMessage::describe() const {
  std::string out = address;
  for (const OscArg& arg : args) {
    switch (arg.tag) {
      case 'T': out += " true"; break;
      case 'F': out += " false"; break;
      case 'N': out += " nil"; break;
      case 'I': out += " inf"; break;
      case 's':
        out += " \"";
        out += arg.text;
        out += '"';
        break;
      default: {
        char text[64];
        // Whole numbers avoid %g, which would write 1000000 as 1e+06. Infinity and NaN fail this
        // test and are written by %g.
        if (arg.number == std::floor(arg.number) && std::fabs(arg.number) < 1e15)
          std::snprintf(text, sizeof text, " %.0f", arg.number);
        else
          std::snprintf(text, sizeof text, " %g", arg.number);
        out += text;
      }
    }
    // Tested after each argument, so one long text can still take the label past 200 bytes before
    // the loop ends.
    if (out.size() > 200) break;  // the label is cut at 120 bytes anyway
  }
  return escape_text(out);
}

bool parse_osc_packet(const std::uint8_t* data, std::size_t length, std::vector<OscMessage>& messages) {
  messages.clear();
  if (!data) return false;
  return parse_element(data, length, 0, messages);
}

bool is_builtin_osc_address(const OscMessage& message) {
  const std::string& a = message.address;
  static const char* const plain[] = {"/go",    "/stop",         "/back",  "/pause", "/resume",
                                      "/fade_out_all", "/panic", "/devamp", "/master"};
  for (const char* p : plain)
    if (a == p) return true;
  // The two fixed parts take 8 + 9 = 17 bytes, so a longer address has at least one byte between
  // them. dispatch_osc relies on this when it cuts the number out; whether it is a number is
  // decided there.
  if (a.size() > 17 && starts_with(a, "/output/") && ends_with(a, "/blackout")) return true;
  std::string number, rest;
  return split_cue_address(a, number, rest);
}

// A lone false is a release too, since its number is 0. No arguments, or two of them, are not a
// release.
bool is_osc_release(const OscMessage& message) {
  return message.args.size() == 1 && is_numeric_tag(message.args[0].tag) && message.args[0].number == 0;
}

void dispatch_osc(const InputMatcher& matcher, const OscMessage& message, std::vector<FiredAction>& actions,
                  std::vector<std::string>& lines) {
  const std::string label = "OSC " + message.describe();
  DispatchContext context{matcher, lines, label, actions};
  const std::string& address = message.address;
  const OscArg* number = first_numeric(message);

  if (address == "/master") {
    // A level that is not a number must never reach the master.
    if (!number || std::isnan(number->number))
      lines.push_back(label + ": /master needs a number, 0 to 1.");
    else
      add_value_action(actions, action_master, number->number, 0, label);
    return;
  }

  const bool builtin = is_builtin_osc_address(message);
  if (builtin && starts_with(address, "/output/")) {
    // "/output/12/blackout" has 19 bytes, so this takes 2 bytes from index 8: "12".
    const std::string text = address.substr(8, address.size() - 17);
    std::int32_t output = 0;
    if (!output_number(text, output)) {
      lines.push_back(label + ": " + escape_text(text) + " is not an output number.");
      return;
    }
    if (number && std::isnan(number->number)) return;  // neither black nor released
    // Without a number the message means black; otherwise 0.5 and above is black and anything
    // lower lifts it.
    const double value = !number || number->number >= 0.5 ? 1.0 : 0.0;
    add_value_action(actions, action_output_blackout, value, output, label);
    return;
  }

  // Level triggers run for built-in addresses as well, so a binding on "/go" can set a level and
  // the built-in go still follows. Every matching binding fires, and a message without a number
  // counts as 1.
  for (const InputBinding& b : matcher.config.bindings) {
    if (b.kind != input_kind_osc || b.address != address) continue;
    if (b.action != action_master && b.action != action_output_blackout) continue;
    double value = number ? number->number : 1.0;
    if (std::isnan(value)) continue;  // refused before it becomes an action
    if (b.action == action_output_blackout) value = value >= 0.5 ? 1.0 : 0.0;
    add_value_action(actions, b.action, value, b.output, label);
  }

  // From here on only presses are left: "/go" and "/go 1" fire, while "/go 0" stops here.
  if (is_osc_release(message)) return;

  if (builtin) {
    // Only the first argument can name a cue. "/go" with the text "12" goes to that cue, but with
    // 1 followed by "12" it is a plain go.
    const OscArg* first = message.args.empty() ? nullptr : &message.args.front();
    const bool first_is_text = first && first->tag == 's';
    std::string cue_number, rest;
    if (address == "/go") {
      if (first_is_text)
        context.go_cue_number(first->text);
      else
        add_cue_action(actions, action_go, "", label, "");
    } else if (address == "/devamp") {
      if (first_is_text)
        context.cue_number_action(first->text, action_devamp);
      else
        add_cue_action(actions, action_devamp, "", label, "");
    } else if (split_cue_address(address, cue_number, rest)) {
      context.cue_number_action(cue_number, rest == "devamp" ? action_devamp : action_go_cue);
    } else {
      static const struct {
        const char* address;
        std::uint8_t action;
      } plain[] = {{"/stop", action_stop},     {"/back", action_back},
                   {"/pause", action_pause},   {"/resume", action_resume},
                   {"/fade_out_all", action_fade_out_all}, {"/panic", action_panic}};
      for (const auto& p : plain)
        if (address == p.address) add_cue_action(actions, p.action, "", label, "");
    }
    // Ends here for built-in addresses, so press-type bindings on them are not consulted.
    return;
  }

  for (const InputBinding& b : matcher.config.bindings) {
    if (b.kind != input_kind_osc || b.address != address) continue;
    if (b.action == action_master || b.action == action_output_blackout) continue;
    // A go or load trigger without a cue has no target and is passed over without a line.
    if ((b.action == action_go_cue || b.action == action_load_cue) && b.cue.empty()) continue;
    add_cue_action(actions, b.action, b.cue, label, b.layer);
  }
}

}  // namespace vh
