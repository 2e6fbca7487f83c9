// The "inputs" section of the show file: which inputs listen, PosiStageNet line-ups, triggers.
#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "io/inputs_config.h"
#include "io/timecode.h"
#include "show/named_values.h"
#include "show/new_id.h"
#include "show/read_context.h"
#include "show/show_json.h"

namespace vh {

using nlohmann::json;

namespace {

// Words for the file; the reader's kind branches compare against these same strings, so both must
// change together. Besides OSC itself, a value that matches no case is written as "osc".
const char* kind_word(int kind) {
    switch (kind) {
        case input_kind_sacn: return "sacn";
        case input_kind_midi: return "midi";
        case input_kind_timecode: return "timecode";
        case input_kind_string: return "string";
        case input_kind_artnet: return "artnet";
        default: return "osc";
    }
}

// The midi branch of inputs_from_json does the reverse with 1, 2 and 0, so these three types come
// back as the same numbers.
const char* midi_type_word(int type) {
    switch (type) {
        case 1: return "controller";
        case 2: return "program";
        default: return "note";
    }
}

// The contains test has to come first, because operator[] on a const json must not be called with
// an absent key. A value that is not an object contains no keys, so it gives false too.
bool is_obj(const json& o, const char* key) { return o.contains(key) && o[key].is_object(); }

// A port read into a signed temporary so that a negative or huge number is caught.
void read_port(ReadContext& ctx, const json& o, std::uint32_t& port, std::uint32_t fallback, const char* message) {
    // The range test runs before the cast back, so -1 is caught as -1 and not as 4294967295. A
    // port such as 70000 adds the message and is replaced by the fallback.
    int32_t p = static_cast<int32_t>(port);
    ctx.read_int(o, "port", p);
    if (p < 1 || p > 65535) {
        ctx.warnings.push_back(message);
        p = static_cast<int32_t>(fallback);
    }
    port = static_cast<std::uint32_t>(p);
}

}  // namespace

// "osc", "sacn" and "bindings" are written on each call; the other sections only when they hold
// something to keep. The reader leaves settings alone when their section is absent, so what is
// left out here comes from the config passed to it.
json inputs_to_json(const InputsConfig& in) {
    const InputsConfig def;
    json o = json::object();
    o["osc"] = json{{"on", in.osc_on}, {"port", in.osc_port}};
    o["sacn"] = json{{"on", in.sacn_on}};
    json bindings = json::array();
    for (const InputBinding& b : in.bindings) {
        json e{{"id", b.id}, {"kind", kind_word(b.kind)}, {"action", trigger_action_key(b.action)}};
        switch (b.kind) {
            case input_kind_osc: e["address"] = b.address; break;
            case input_kind_sacn:
            case input_kind_artnet:
                e["universe"] = b.universe;
                e["channel"] = b.channel;
                break;
            case input_kind_midi:
                e["midi"] = json{{"type", midi_type_word(b.midi_type)}, {"channel", b.midi_channel},
                                 {"number", b.midi_number}};
                break;
            case input_kind_string: e["text"] = b.text; break;
            case input_kind_timecode: e["timecode"] = b.timecode; break;
            default: break;
        }
        // The cue is stored for actions that take one. Devamp may go without, so its cue and layer
        // are stored only when filled in. The reader takes cue, layer and output for whichever
        // action, without these conditions.
        if (action_takes_cue(b.action) || (b.action == action_devamp && !b.cue.empty())) e["cue"] = b.cue;
        if (b.action == action_devamp && !b.layer.empty()) e["layer"] = b.layer;
        if (b.action == action_output_blackout) e["output"] = b.output;
        bindings.push_back(std::move(e));
    }
    o["bindings"] = std::move(bindings);
    if (in.midi_on || !in.midi_device.empty()) o["midi"] = json{{"on", in.midi_on}, {"device", in.midi_device}};
    if (in.artnet_on) o["artnet"] = json{{"on", true}};
    json sources = json::array();
    for (const PsnSource& s : in.psn_sources) {
        if (!s.has_alignment() || s.address.empty()) continue;
        json e{{"address", s.address}, {"offset", json::array({s.offset_x, s.offset_y, s.offset_z})}, {"turn", s.turn}};
        if (!s.name.empty()) e["name"] = s.name;
        sources.push_back(std::move(e));
    }
    // The section is also written with PSN off when there are aligned sources, so that turning the
    // input off does not lose them.
    if (in.psn_on || !sources.empty()) {
        json psn{{"on", in.psn_on}};
        if (!sources.empty()) psn["sources"] = std::move(sources);
        o["psn"] = std::move(psn);
    }
    if (in.strings_on || in.strings_port != def.strings_port)
        o["strings"] = json{{"on", in.strings_on}, {"port", in.strings_port}};
    if (in.msc_device != 127) o["msc_device"] = in.msc_device;
    // Written as soon as one setting differs from off, LTC, no device and channel 1, so that a
    // source or device set up while the input is off survives a save.
    if (in.timecode_on || in.timecode_source == 1 || !in.ltc_device.empty() || in.ltc_channel != 1)
        o["timecode"] = json{{"on", in.timecode_on},
                             {"source", in.timecode_source == 1 ? "mtc" : "ltc"},
                             {"ltc_device", in.ltc_device},
                             {"ltc_channel", in.ltc_channel}};
    return o;
}

// Updates the config in place: a section that is absent or not an object leaves its settings
// alone, while PSN sources and bindings are appended to the lists. A bad entry is skipped or
// repaired rather than ending the load.
void inputs_from_json(const json& value, std::vector<std::string>& warnings, InputsConfig& in) {
    if (!value.is_object()) return;
    ReadContext ctx(warnings, "Inputs");
    if (is_obj(value, "osc")) {
        const json& o = value["osc"];
        ctx.read_bool(o, "on", in.osc_on);
        read_port(ctx, o, in.osc_port, 53000, "Inputs: OSC port must be 1 to 65535; using 53000.");
    }
    if (is_obj(value, "sacn")) ctx.read_bool(value["sacn"], "on", in.sacn_on);
    if (is_obj(value, "midi")) {
        ctx.read_bool(value["midi"], "on", in.midi_on);
        ctx.read_text(value["midi"], "device", in.midi_device);
    }
    if (is_obj(value, "artnet")) ctx.read_bool(value["artnet"], "on", in.artnet_on);
    if (is_obj(value, "psn")) {
        const json& p = value["psn"];
        ctx.read_bool(p, "on", in.psn_on);
        if (p.contains("sources") && p["sources"].is_array()) {
            for (const json& e : p["sources"]) {
                if (!e.is_object()) continue;
                PsnSource s;
                ReadContext sc(warnings, "PSN source");
                sc.read_text(e, "address", s.address);
                sc.read_text(e, "name", s.name);
                sc.read_number(e, "turn", s.turn);
                if (e.contains("offset")) {
                    const json& off = e["offset"];
                    // The size test guards the three index reads, and the type tests guard
                    // get<double>, which throws on a value such as a string. A two-number offset
                    // is ignored with a warning, but the turn is still used.
                    if (off.is_array() && off.size() == 3 && off[0].is_number() && off[1].is_number() &&
                        off[2].is_number()) {
                        s.offset_x = off[0].get<double>();
                        s.offset_y = off[1].get<double>();
                        s.offset_z = off[2].get<double>();
                    } else {
                        warnings.push_back("PSN source " + s.address + ": 'offset' must be three numbers; using none.");
                    }
                }
                // One value that is not finite resets all four, so a source is never left with
                // half an alignment.
                if (!std::isfinite(s.turn) || !std::isfinite(s.offset_x) || !std::isfinite(s.offset_y) ||
                    !std::isfinite(s.offset_z)) {
                    warnings.push_back("PSN source " + s.address + ": its offset or turn is not a number; using none.");
                    s.turn = s.offset_x = s.offset_y = s.offset_z = 0;
                }
                // The duplicate search covers sources already in the config as well as those read
                // so far. A source with no alignment is dropped without a warning, and since it is
                // not added, a later one with the same address can still be taken.
                if (s.address.empty()) {
                    warnings.push_back("PSN source with no address: left out.");
                } else if (find_psn_source(in.psn_sources, s.address)) {
                    warnings.push_back("PSN source " + s.address + " is given twice: the first is kept.");
                } else if (s.has_alignment()) {
                    in.psn_sources.push_back(std::move(s));
                }
            }
        }
    }
    if (is_obj(value, "strings")) {
        const json& s = value["strings"];
        ctx.read_bool(s, "on", in.strings_on);
        read_port(ctx, s, in.strings_port, 53100, "Inputs: the strings port must be 1 to 65535; using 53100.");
    }
    ctx.read_int(value, "msc_device", in.msc_device);
    // The gap from 112 to 126 is refused as well: 112 becomes 127 with a warning.
    if ((in.msc_device < 0 || in.msc_device > 111) && in.msc_device != 127) {
        warnings.push_back("Inputs: MSC device ID must be 0 to 111 or 127 (all-call); using 127.");
        in.msc_device = 127;
    }
    if (is_obj(value, "timecode")) {
        const json& t = value["timecode"];
        ctx.read_bool(t, "on", in.timecode_on);
        std::string source = "ltc";
        ctx.read_text(t, "source", source);
        in.timecode_source = source == "mtc" ? 1 : 0;
        ctx.read_text(t, "ltc_device", in.ltc_device);
        ctx.read_int(t, "ltc_channel", in.ltc_channel);
        // Clamped without a warning: 0 becomes 1 and 5 becomes 2.
        in.ltc_channel = in.ltc_channel < 1 ? 1 : (in.ltc_channel > 2 ? 2 : in.ltc_channel);
    }
    if (value.contains("bindings") && value["bindings"].is_array()) {
        std::unordered_set<std::string> ids;
        int position = 0;
        for (const json& e : value["bindings"]) {
            // Counted before the object test, so the number in a warning is the entry's place in
            // the file, starting at 1, even after skipped entries.
            ++position;
            if (!e.is_object()) continue;
            ReadContext bc(warnings, "Inputs, trigger " + std::to_string(position));
            InputBinding b;
            bc.read_text(e, "id", b.id);
            // Ids must be unique within the section. The first entry keeps its id and a later one
            // with the same id gets a new one; ids of entries skipped further down count as taken
            // too.
            if (b.id.empty() || ids.count(b.id)) b.id = new_id();
            ids.insert(b.id);
            std::string kind = "osc", action = "go";
            bc.read_text(e, "kind", kind);
            bc.read_text(e, "action", action);
            if (!parse_trigger_action(action, b.action)) {
                bc.warn(": unknown action '" + action + "'; skipped.");
                continue;
            }
            bool keep = true;
            if (kind == "osc") {
                b.kind = input_kind_osc;
                bc.read_text(e, "address", b.address);
                if (b.address.empty() || b.address[0] != '/') {
                    bc.warn(": OSC address must start with '/'; skipped.");
                    keep = false;
                }
            } else if (kind == "sacn") {
                b.kind = input_kind_sacn;
                bc.read_int(e, "universe", b.universe);
                bc.read_int(e, "channel", b.channel);
                if (b.universe < 1 || b.universe > 63999 || b.channel < 1 || b.channel > 512) {
                    bc.warn(": sACN universe 1 to 63999 and channel 1 to 512; skipped.");
                    keep = false;
                }
            } else if (kind == "midi") {
                b.kind = input_kind_midi;
                if (is_obj(e, "midi")) {
                    const json& m = e["midi"];
                    std::string type = "note";
                    bc.read_text(m, "type", type);
                    b.midi_type = type == "controller" ? 1 : (type == "program" ? 2 : 0);
                    bc.read_int(m, "channel", b.midi_channel);
                    bc.read_int(m, "number", b.midi_number);
                }
                // This test also runs when the "midi" object is missing, and then checks the
                // values InputBinding starts with. Channel 0 is accepted in addition to the
                // sixteen MIDI channels.
                if (b.midi_channel < 0 || b.midi_channel > 16 || b.midi_number < 0 || b.midi_number > 127) {
                    bc.warn(": MIDI channel 0 to 16 and number 0 to 127; skipped.");
                    keep = false;
                }
            } else if (kind == "artnet") {
                b.kind = input_kind_artnet;
                // Art-Net universes start at 0 and sACN ones at 1, so the value is set to 0 before
                // the read for an entry that gives no universe.
                b.universe = 0;
                bc.read_int(e, "universe", b.universe);
                bc.read_int(e, "channel", b.channel);
                if (b.universe < 0 || b.universe > 32767 || b.channel < 1 || b.channel > 512) {
                    bc.warn(": Art-Net universe 0 to 32767 and channel 1 to 512; skipped.");
                    keep = false;
                }
            } else if (kind == "string") {
                b.kind = input_kind_string;
                bc.read_text(e, "text", b.text);
                // Trimming is only for the test: a text of blanks alone is refused, but a kept
                // text is stored with its blanks.
                if (trim_blanks(b.text).empty()) {
                    bc.warn(": a string trigger with no text; skipped.");
                    keep = false;
                }
            } else if (kind == "timecode") {
                b.kind = input_kind_timecode;
                bc.read_text(e, "timecode", b.timecode);
                // The parsed result is used only to check the text; the binding keeps the string,
                // which is also what inputs_to_json writes.
                Timecode tc;
                if (!parse_timecode(b.timecode, tc)) {
                    bc.warn(": timecode '" + b.timecode + "' is not HH:MM:SS:FF; skipped.");
                    keep = false;
                }
            } else {
                bc.warn(": unknown kind '" + kind + "'; skipped.");
                keep = false;
            }
            if (!keep) continue;
            bc.read_text(e, "cue", b.cue);
            bc.read_text(e, "layer", b.layer);
            bc.read_int(e, "output", b.output);
            in.bindings.push_back(std::move(b));
        }
    }
}

}  // namespace vh
