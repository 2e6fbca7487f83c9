// The show document as a whole: envelope, version, the show's own keys and setup sections,
// the reading order with the checks after reading, and the writer's text settings.
#include "show/show_file.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "app/texts.h"
#include "devices/project/project_json.h"
#include "show/json_text.h"
#include "show/cue_edits.h"
#include "show/edit_history.h"
#include "show/layer_ends.h"
#include "show/named_values.h"
#include "show/read_context.h"
#include "show/show_json.h"
#include "tracking/service/tracker_ref_json.h"

namespace vh {

using nlohmann::json;

namespace {

// Stored in the order x, y, width, height. Callers leave the key out when the rectangle is whole,
// so a rectangle in the file is a real crop or placement.
json rect_to_json(const FeedRect& r) { return json::array({r.x, r.y, r.width, r.height}); }

// A setting held as JSON text: an object is written as itself. A text that is not an object
// (which this program never makes) is written as a JSON string so that nothing is lost.
json setting_text_to_json(const std::string& text) {
    // read_setting_text does the reverse when the show is opened. The text {"a":1} is written as
    // an object and comes back as compact text, while [1,2] parses but is no object, so it is
    // written as the string "[1,2]" and comes back as that same text.
    json value;
    JsonParse p = parse_json_bounded(text, value);
    if (p.ok && value.is_object()) return value;
    return json(text);
}

bool layer_fades_implied(const LayerFades& k, double fade_in, double fade_out) {
    return fade_keys_implied(k, fade_in, fade_out);
}

// A single vamp whose crossfade equals the layer's own loop crossfade does not raise the version.
// With a loop crossfade of 0.5, one vamp at 0.5 gives false and one at 0.2 gives true; two vamps
// give true whatever their crossfades are.
bool vamps_need_version_3(const std::vector<Vamp>& vamps, double loop_crossfade) {
    return vamps.size() >= 2 || (vamps.size() == 1 && !(vamps[0].crossfade == loop_crossfade));
}

}  // namespace

// Looks for the highest need first. The version 3 pass goes through the whole list before the
// version 2 pass starts, because the second pass returns at its first hit: with an eased fade in
// cue 1 and two vamps in cue 2, a single mixed pass would answer 2 where 3 is needed.
int show_format_version(const std::vector<Cue>& cues) {
    if (cues.empty()) return 1;
    for (const Cue& c : cues) {
        for (const Sound& s : c.sounds)
            if (vamps_need_version_3(s.vamps, s.loop_crossfade)) return 3;
        for (const Video& v : c.videos)
            if (vamps_need_version_3(v.vamps, v.loop_crossfade)) return 3;
    }
    // Nothing here needs version 3 any more. Fade keys not implied by the two fade times, an end
    // tied to something else, or a fade shape or curve other than the plain one needs version 2. A
    // new layer feature that older readers would drop belongs in one of these passes.
    for (const Cue& c : cues) {
        for (const Sound& s : c.sounds)
            if (!layer_fades_implied(s.fade_keys, s.fade_in, s.fade_out) || !s.end.after.empty() ||
                s.fade_shape == fade_shape_ease || s.fade_out_shape == fade_shape_ease)
                return 2;
        for (const Video& v : c.videos)
            if (!layer_fades_implied(v.fade_keys, v.fade_in, v.fade_out) || !v.end.after.empty() ||
                v.fade_in_curve != curve_linear || v.fade_out_curve != curve_linear)
                return 2;
        for (const TavikItem& t : c.taviks)
            if (!layer_fades_implied(t.fade_keys, t.fade, t.fade_out) || !t.end.after.empty() ||
                t.fade_out_curve != curve_linear)
                return 2;
    }
    return 1;
}

// ---- outputs ------------------------------------------------------------------------------

json output_to_json(const OutputConfig& out) {
    // The inverse of output_from_json. Id, display, mode, pattern, grid and solid are written
    // every time; the canvas, Lucimesh and feed parts appear only when they say something the
    // reader's defaults would not.
    json o = json::object();
    o["id"] = out.id;
    o["display"] = json{{"key", out.display_key}, {"name", out.display_name}};
    o["mode"] = out.shows_show ? "show" : "pattern";
    o["pattern"] = test_pattern_key(out.pattern);
    o["grid_divisions"] = out.grid_divisions;
    o["solid"] = json::array({static_cast<double>(out.solid[0]), static_cast<double>(out.solid[1]),
                              static_cast<double>(out.solid[2])});
    // The presence of "canvas" is itself the mark of a pixel output: no separate flag is written,
    // and the reader sets is_pixel on finding the object.
    if (out.is_pixel) {
        json canvas{{"width", out.pixel_width}, {"height", out.pixel_height}, {"name", out.pixel_name}};
        // The tested values are the defaults in OutputConfig, so leaving the section out reads
        // back the same. Once one of them differs, all three are written: universe 2 alone gives
        // send false, universe 2, address 1. A changed default in the struct has to be matched
        // here.
        if (out.send || out.universe != 1 || out.address != 1 || !out.follows.empty()) {
            json lm{{"send", out.send}, {"universe", out.universe}, {"address", out.address}};
            if (!out.follows.empty()) lm["follows"] = out.follows;
            canvas["lucimesh"] = std::move(lm);
        }
        o["canvas"] = std::move(canvas);
    }
    // One feed that fills the whole output takes the short form "screen". Two or more feeds, or
    // one with its own place, take the list form "feeds". The two are never written together, and
    // an output with no feeds writes neither.
    if (out.feeds.size() == 1 && out.feeds[0].place_is_whole()) {
        json screen{{"id", out.feeds[0].screen}};
        if (!out.feeds[0].region_is_whole()) screen["region"] = rect_to_json(out.feeds[0].region);
        o["screen"] = std::move(screen);
    } else if (!out.feeds.empty()) {
        json feeds = json::array();
        for (const OutputFeed& f : out.feeds) {
            json e{{"screen", f.screen}};
            if (!f.region_is_whole()) e["region"] = rect_to_json(f.region);
            if (!f.place_is_whole()) e["place"] = rect_to_json(f.place);
            feeds.push_back(std::move(e));
        }
        o["feeds"] = std::move(feeds);
    }
    return o;
}

// Returns false only for an unusable id, and then the caller drops the output. Other bad values
// keep a default or are limited, so one wrong setting does not cost the user the whole output.
// `ids` must be the same set for all outputs of one document.
bool output_from_json(const json& value, std::vector<std::string>& warnings, std::set<int32_t>& ids,
                      OutputConfig& out) {
    // The reset matters because the branches below rely on the defaults: an unknown mode leaves
    // shows_show true, and an unknown pattern leaves the grid.
    out = OutputConfig{};
    ReadContext ctx(warnings, "Output");
    ctx.read_int(value, "id", out.id);
    // A missing id leaves 0, which fails the first test. Of two outputs with id 3 the first in the
    // file stays and the second is skipped; it gets no new number, unlike a cue with a repeated
    // id.
    if (out.id < 1 || ids.count(out.id)) {
        warnings.push_back("An output with a missing or repeated id was skipped.");
        return false;
    }
    ids.insert(out.id);
    // From here the context names the output by its number, such as "Output 3"; before this the id
    // was not yet known to be usable.
    ctx.where = "Output " + std::to_string(out.id);
    // `value` is const, and operator[] on a const json object is undefined for a missing key, so
    // each lookup in this function comes after a contains test.
    if (value.contains("display") && value["display"].is_object()) {
        ctx.read_text(value["display"], "key", out.display_key);
        ctx.read_text(value["display"], "name", out.display_name);
    }
    // Preset to the words for the defaults, so that a file without these keys passes the checks
    // below with no warning.
    std::string pattern = "grid", mode = "show";
    ctx.read_text(value, "pattern", pattern);
    ctx.read_text(value, "mode", mode);
    if (mode == "pattern")
        out.shows_show = false;
    else if (mode != "show")
        ctx.warn(": unknown mode '" + mode + "'; using Show.");
    if (auto p = parse_test_pattern(pattern))
        out.pattern = *p;
    else
        ctx.warn(": unknown pattern '" + pattern + "'.");
    ctx.read_int(value, "grid_divisions", out.grid_divisions);
    // Limited without a warning: 1 becomes 2 and 100 becomes 64.
    out.grid_divisions = std::clamp(out.grid_divisions, 2, 64);

    if (value.contains("canvas")) {
        const json& c = value["canvas"];
        if (!c.is_object()) {
            ctx.warn(": canvas is not an object; it is treated as a display output.");
        } else {
            // Even an empty canvas object makes a pixel output, with the 32 by 32 cells
            // OutputConfig starts with.
            out.is_pixel = true;
            ctx.read_int(c, "width", out.pixel_width);
            ctx.read_int(c, "height", out.pixel_height);
            ctx.read_text(c, "name", out.pixel_name);
            // The test has to come before the clamps, since afterwards no size would be out of
            // range. A canvas of 600 by 0 gives one warning and becomes 512 by 1.
            if (out.pixel_width < 1 || out.pixel_width > 512 || out.pixel_height < 1 || out.pixel_height > 512)
                ctx.warn(": canvas size out of range; limited to 1 to 512 cells each way.");
            out.pixel_width = std::clamp(out.pixel_width, 1, 512);
            out.pixel_height = std::clamp(out.pixel_height, 1, 512);
            if (c.contains("lucimesh") && c["lucimesh"].is_object()) {
                const json& lm = c["lucimesh"];
                ctx.read_bool(lm, "send", out.send);
                ctx.read_int(lm, "universe", out.universe);
                ctx.read_int(lm, "address", out.address);
                if (out.universe < 1 || out.universe > 63999 || out.address < 1 || out.address > 510)
                    ctx.warn(": Lucimesh universe or address out of range; limited.");
                out.universe = std::clamp(out.universe, 1, 63999);
                out.address = std::clamp(out.address, 1, 510);
                ctx.read_text(lm, "follows", out.follows);
            }
            // A pixel output keeps no display key, even when the file gave one above; the display
            // name is left as read.
            out.display_key.clear();
        }
    }

    if (value.contains("screen")) {
        const json& s = value["screen"];
        if (!s.is_object()) {
            ctx.warn(": screen is not an object; it shows its own layers.");
        } else {
            // A feed without a region or place in the file keeps the rectangles OutputFeed starts
            // with, which is why the writer may leave whole ones out.
            OutputFeed feed;
            ctx.read_text(s, "id", feed.screen);
            if (s.contains("region"))
                ctx.read_feed_rect(s["region"], "region", feed.region.x, feed.region.y, feed.region.width,
                                   feed.region.height);
            // An empty screen id adds no feed here and gives no warning, while a nameless entry in
            // "feeds" below is reported.
            if (!feed.screen.empty()) out.feeds.push_back(std::move(feed));
        }
    }
    if (value.contains("feeds")) {
        // When both forms are present the feed from "screen" stays first, and the entries of
        // "feeds" follow it in file order.
        if (!out.feeds.empty()) ctx.warn(": has both \"screen\" and \"feeds\"; the screen is read as one more feed.");
        const json& list = value["feeds"];
        if (!list.is_array()) {
            ctx.warn(": feeds is not a list; it shows its own layers.");
        } else {
            for (const json& e : list) {
                if (!e.is_object()) continue;
                OutputFeed feed;
                ctx.read_text(e, "screen", feed.screen);
                if (feed.screen.empty()) {
                    ctx.warn(": a feed names no screen; dropped.");
                    continue;
                }
                if (e.contains("region"))
                    ctx.read_feed_rect(e["region"], "region", feed.region.x, feed.region.y, feed.region.width,
                                       feed.region.height);
                if (e.contains("place"))
                    ctx.read_feed_rect(e["place"], "place", feed.place.x, feed.place.y, feed.place.width,
                                       feed.place.height);
                out.feeds.push_back(std::move(feed));
            }
        }
    }

    if (value.contains("solid") && value["solid"].is_array() && value["solid"].size() == 3) {
        // Filled on the side and copied to the output only when all three parts are readable, so a
        // bad blue cannot leave a colour that is half new and half grey.
        std::array<float, 3> rgb{};
        bool ok = true;
        for (size_t i = 0; i < 3 && ok; ++i) {
            const json& e = value["solid"][i];
            double d;
            if (e.is_boolean())
                d = e.get<bool>() ? 1.0 : 0.0;
            else if (e.is_number())
                d = e.get<double>();
            else {
                ok = false;
                break;
            }
            // Limited as a double first: a double beyond float's range cannot be converted.
            if (std::isnan(d)) d = 0;
            // NaN is replaced before this line because clamp would hand it back unchanged.
            // Otherwise 1.7 becomes 1 and -0.2 becomes 0.
            rgb[i] = static_cast<float>(std::clamp(d, 0.0, 1.0));
        }
        if (ok)
            out.solid = rgb;
        else
            ctx.warn(": solid colour unreadable; using grey.");
    }
    return true;
}

// ---- writing ------------------------------------------------------------------------------

std::string show_to_json_text(const Show& show) {
    // The order of the assignments below does not shape the file: nlohmann's default object keeps
    // its keys sorted.
    json o = json::object();
    o["format"] = "vanehost-show";
    // The file carries the highest version among the lists, counting those after the first
    // although only the first is used, because all of them are written. Lists needing 1 and 3 give
    // 3; no lists give 1.
    int version = 1;
    for (const CueList& l : show.cue_lists) version = std::max(version, show_format_version(l.cues));
    o["version"] = version;
    o["id"] = show.id;
    o["name"] = show.name;
    o["frame_rate"] = json{{"num", show.frame_rate.num}, {"den", show.frame_rate.den}};
    json outputs = json::array();
    for (const OutputConfig& out : show.outputs) outputs.push_back(output_to_json(out));
    o["outputs"] = std::move(outputs);
    o["audio"] = json{{"device", show.audio_device}, {"buffer_ms", show.audio_buffer_ms}};
    o["inputs"] = inputs_to_json(show.inputs);
    if (!show.tindrel.empty()) o["tindrel"] = setting_text_to_json(show.tindrel);
    if (!show.tindrel_follow_targets.empty()) o["tindrel_follow_targets"] = write_follow_targets(show.tindrel_follow_targets);
    if (!show.tindrel_fixtures.empty()) o["tindrel_fixtures"] = setting_text_to_json(show.tindrel_fixtures);
    if (!show.machine_profile.empty()) {
        o["machine"] = json{{"profile", setting_text_to_json(show.machine_profile)},
                            {"cost_against", show.machine_cost_against}};
    } else if (!show.machine_cost_against) {
        // Without a profile the choice would otherwise be lost on the next save.
        o["machine"] = json{{"cost_against", false}};
    }
    // From here on a setting is written only when it differs from its default in Show, and the
    // reader starts from a default Show. The two that default to true are written only as false,
    // and pause_keeps_fading only as true. Changing a default in the struct would therefore change
    // the meaning of files already saved without the key.
    if (!show.jump_tracking) o["jump_tracking"] = false;
    if (!show.go_ends_previous) o["go_ends_previous"] = false;
    if (!show.library_folders.empty()) o["library_folders"] = show.library_folders;
    if (!show.media.empty()) o["media"] = show.media;
    if (stage_has_content(show.stage)) o["stage"] = stage_to_json(show.stage);
    if (show.pause_keeps_fading) o["pause_keeps_fading"] = true;
    // A missing crossfade reads as 0, not as the 1.0 that make_new_show sets, so a new show does
    // write this key.
    if (!(show.crossfade == 0)) o["crossfade"] = show.crossfade;
    if (!show.lucimesh.empty()) o["lucimesh"] = lu::write_project(show.lucimesh);
    // An output that is off, at priority 150 and with no interface writes no section. Priority 120
    // alone is enough to write both "on" and "priority"; the interface is added only when named.
    if (show.dmx_out.on || show.dmx_out.priority != 150 || !show.dmx_out.iface.empty()) {
        json d{{"on", show.dmx_out.on}, {"priority", show.dmx_out.priority}};
        if (!show.dmx_out.iface.empty()) d["iface"] = show.dmx_out.iface;
        o["dmx_out"] = std::move(d);
    }
    o["fade_out_all"] = show.fade_out_all;
    json lists = json::array();
    for (const CueList& l : show.cue_lists) {
        json cues = json::array();
        for (const Cue& c : l.cues) cues.push_back(cue_to_json(c));
        json e{{"id", l.id}, {"name", l.name}, {"cues", std::move(cues)}};
        if (!l.groups.empty()) {
            json groups = json::array();
            for (const CueGroup& g : l.groups) groups.push_back(json{{"id", g.id}, {"name", g.name}});
            e["groups"] = std::move(groups);
        }
        lists.push_back(std::move(e));
    }
    o["cue_lists"] = std::move(lists);
    std::string text = dump_indented(o);
    text += '\n';
    return text;
}

// ---- reading ------------------------------------------------------------------------------

namespace {

// A setting kept as JSON text: an object becomes compact text; a string is the text a
// previous save kept because it was not an object, and is kept again.
bool read_setting_text(const json& value, std::string& text, std::vector<std::string>& warnings,
                       const std::string& kept_message) {
    // On false `text` is untouched and the caller adds its own "left out" warning. On true from a
    // string, kept_message has been added here. An empty string counts as unreadable.
    if (value.is_object()) {
        text = dump_compact(value);
        return true;
    }
    if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
        text = value.get<std::string>();
        warnings.push_back(kept_message);
        return true;
    }
    return false;
}

// Reads one list and appends it to the show. `cue_ids` is shared by all lists of the document, so
// a cue id stays unique across the show and not only within its list.
void read_cue_list(const json& lo, Show& show, std::unordered_set<std::string>& cue_ids,
                   std::vector<std::string>& warnings) {
    CueList list;
    ReadContext ctx(warnings, "Cue list");
    ctx.read_text(lo, "id", list.id);
    ctx.read_text(lo, "name", list.name);
    if (lo.contains("cues") && lo["cues"].is_array()) {
        size_t position = 0;
        for (const json& e : lo["cues"]) {
            // Counts entries that are skipped as well, so the position handed to cue_from_json is
            // the place in the file: in a list of cue, number, cue, the second cue gets 2.
            size_t here = position++;
            if (!e.is_object()) continue;
            Cue cue = cue_from_json(e, warnings, here);
            // The first cue with an id keeps it and later ones get a new one. Without this,
            // CueList::index_of would find only the first of them.
            if (cue.id.empty() || cue_ids.count(cue.id)) {
                cue.id = new_id();
                warnings.push_back("A cue had a missing or repeated id; it was given a new one.");
            }
            cue_ids.insert(cue.id);
            list.cues.push_back(std::move(cue));
        }
    }
    if (lo.contains("groups") && lo["groups"].is_array()) {
        for (const json& e : lo["groups"]) {
            if (!e.is_object()) continue;
            CueGroup g;
            ctx.read_text(e, "id", g.id);
            ctx.read_text(e, "name", g.name);
            // Groups without an id, and repeats of an id already in the list, are dropped without
            // a warning; the first one's name stays.
            bool known = std::any_of(list.groups.begin(), list.groups.end(),
                                     [&](const CueGroup& other) { return other.id == g.id; });
            if (!g.id.empty() && !known) list.groups.push_back(std::move(g));
        }
    }
    // These steps work on the list as a whole, so they wait until its cues and groups are in.
    // derive_starts overwrites whatever `starts` a cue came with: follows of A, B, C give starts
    // of none, A, B.
    derive_starts(list);
    normalise_groups(list);
    resolve_layer_ends(list);
    if (list.id.empty()) list.id = new_id();
    check_repeated_layer_ids(list, warnings);
    show.cue_lists.push_back(std::move(list));
}

}  // namespace

// Until the format check has passed nothing is written to r.show, so a refused text returns a
// default Show and an error. After it, problems only add warnings and the reading goes on to the
// end.
OpenShowResult show_from_json_text(const std::string& text) {
    OpenShowResult r;
    json root;
    JsonParse parsed = parse_json_bounded(text, root);
    if (!parsed.ok) {
        r.error = "The show file is not readable JSON" + error_in_brackets(parsed.error) + ".";
        return r;
    }
    // The order of the tests matters: get_ref throws when the value is not a string, so is_string
    // has to be true before the text is compared.
    if (!root.is_object() || !root.contains("format") || !root["format"].is_string() ||
        root["format"].get_ref<const std::string&>() != "vanehost-show") {
        r.error = "This file is not a show file.";
        return r;
    }
    std::vector<std::string>& warnings = r.warnings;
    Show& show = r.show;
    if (parsed.pruned)
        warnings.push_back("Show: values nested deeper than " + std::to_string(json_depth_limit) +
                           " levels were left out.");
    ReadContext ctx(warnings, "Show");

    // A file without a version leaves 0 and gives no warning. A number above 3 warns, but
    // everything this program knows is still read.
    int32_t version = 0;
    ctx.read_int(root, "version", version);
    if (version > 3)
        warnings.push_back("This show was saved by a newer version (format " + std::to_string(version) +
                           "). It opens, but saving it here may drop things this version does not know.");
    ctx.read_text(root, "id", show.id);
    ctx.read_text(root, "name", show.name);

    if (root.contains("frame_rate") && root["frame_rate"].is_object()) {
        // Read into a copy so that numerator and denominator are accepted or refused together.
        // Starting from 60/1, a file giving only "num" 30 is tried as 30/1. Zero and negative
        // parts are refused before the table of standard rates is asked.
        FrameRate rate = show.frame_rate;
        ctx.read_int64(root["frame_rate"], "num", rate.num);
        ctx.read_int64(root["frame_rate"], "den", rate.den);
        if (rate.num <= 0 || rate.den <= 0 || standard_frame_rate_index(rate) < 0)
            warnings.push_back("Show: frame rate is not one this version supports; using " +
                               frame_rate_text(show.frame_rate) + ".");
        else
            show.frame_rate = rate;
    }

    if (root.contains("outputs") && root["outputs"].is_array()) {
        std::set<int32_t> ids;
        for (const json& e : root["outputs"]) {
            if (!e.is_object()) continue;
            OutputConfig out;
            if (output_from_json(e, warnings, ids, out)) show.outputs.push_back(std::move(out));
        }
    }

    // The warning depends on both tests: a show without the section is silent, and only a section
    // that is present but refused is reported. The fixture definitions below work the same way.
    if (root.contains("tindrel") &&
        !read_setting_text(root["tindrel"], show.tindrel, warnings,
                           "Tindrel: the show's Tindrel section was saved as text that is not JSON; it is kept as "
                           "it was."))
        warnings.push_back("Tindrel: the show's Tindrel section is not an object; it was left out.");
    if (root.contains("lucimesh")) {
        std::string reason;
        if (!lu::read_project(root["lucimesh"], show.lucimesh, warnings, reason))
            warnings.push_back(reason + " The Lucimesh project was not read.");
    }
    if (root.contains("tindrel_follow_targets"))
        show.tindrel_follow_targets = read_follow_targets(root["tindrel_follow_targets"], warnings);
    if (root.contains("tindrel_fixtures") &&
        !read_setting_text(root["tindrel_fixtures"], show.tindrel_fixtures, warnings,
                           "Tindrel: the show's fixture definitions were saved as text that is not JSON; they are "
                           "kept as they were."))
        warnings.push_back("Tindrel: the show's fixture definitions are not an object; they were left out.");
    // Three cases: only "cost_against", a readable profile with or without it, and anything else.
    // In the last case cost_against is not read either and stays true. The first case needs its
    // own branch, or a show saved without a profile would be warned about on opening.
    if (root.contains("machine")) {
        const json& m = root["machine"];
        ReadContext mctx(warnings, "Show machine");
        if (m.is_object() && !m.contains("profile") && m.contains("cost_against")) {
            // What this program writes for a show that costs against no machine.
            mctx.read_bool(m, "cost_against", show.machine_cost_against);
        } else if (m.is_object() && m.contains("profile") &&
                   read_setting_text(m["profile"], show.machine_profile, warnings,
                                     "Show machine: the show's machine profile was saved as text that is not a JSON "
                                     "object; it is kept as it was.")) {
            mctx.read_bool(m, "cost_against", show.machine_cost_against);
        } else {
            warnings.push_back("Show machine: the show's machine profile is not an object; it was left out.");
        }
    }
    if (root.contains("dmx_out") && root["dmx_out"].is_object()) {
        const json& d = root["dmx_out"];
        ReadContext dctx(warnings, "DMX out");
        dctx.read_bool(d, "on", show.dmx_out.on);
        dctx.read_int(d, "priority", show.dmx_out.priority);
        // A priority out of range goes back to 150 and not to the nearest limit: 250 becomes 150,
        // not 200.
        if (show.dmx_out.priority < 1 || show.dmx_out.priority > 200) {
            warnings.push_back("DMX out: priority must be 1 to 200; using 150.");
            show.dmx_out.priority = 150;
        }
        dctx.read_text(d, "iface", show.dmx_out.iface);
    }

    if (root.contains("inputs")) inputs_from_json(root["inputs"], warnings, show.inputs);

    if (root.contains("audio") && root["audio"].is_object()) {
        ReadContext actx(warnings, "Sound settings");
        actx.read_text(root["audio"], "device", show.audio_device);
        actx.read_number(root["audio"], "buffer_ms", show.audio_buffer_ms);
        // Comes before the clamp because NaN would pass through it. A finite value is moved to the
        // nearest limit, so 1 becomes 2 and 500 becomes 200.
        if (!std::isfinite(show.audio_buffer_ms)) show.audio_buffer_ms = 10.0;
        show.audio_buffer_ms = std::clamp(show.audio_buffer_ms, 2.0, 200.0);
    }

    ctx.read_seconds(root, "fade_out_all", show.fade_out_all);
    show.fade_out_all = std::min(show.fade_out_all, 600.0);

    if (root.contains("cue_lists") && root["cue_lists"].is_array()) {
        std::unordered_set<std::string> cue_ids;
        for (const json& lo : root["cue_lists"])
            if (lo.is_object()) read_cue_list(lo, show, cue_ids, warnings);
    }

    ctx.read_bool(root, "jump_tracking", show.jump_tracking);
    ctx.read_bool(root, "go_ends_previous", show.go_ends_previous);

    if (root.contains("stage")) stage_from_json(root["stage"], warnings, show.stage);
    // Takes the whole show, so it has to run after the outputs, the cue lists and the stage have
    // been read.
    check_stage_references(show, warnings);

    if (root.contains("library_folders") && root["library_folders"].is_array()) {
        for (const json& e : root["library_folders"])
            if (e.is_string() && !e.get_ref<const std::string&>().empty()) {
                show.library_folders.push_back(e.get<std::string>());
                // Converts the stored path in place, so the entry is added first and then changed
                // through back().
                show_file_path(show.library_folders.back());
            }
    }
    if (root.contains("media") && root["media"].is_array()) {
        // "media" keeps only files that no layer uses. layer_files needs the cues, so this part
        // must stay after the cue lists.
        std::unordered_set<std::string> used;
        for (const auto& [layer, file] : layer_files(show)) used.insert(file);
        std::unordered_set<std::string> kept;
        for (const json& e : root["media"]) {
            if (!e.is_string()) continue;
            std::string file = e.get<std::string>();
            // Converted before the comparisons, so that two spellings that turn into the same path
            // count as one file, and a path that becomes empty is dropped.
            show_file_path(file);
            if (file.empty() || used.count(file) || kept.count(file)) continue;
            kept.insert(file);
            show.media.push_back(file);
        }
    }

    ctx.read_bool(root, "pause_keeps_fading", show.pause_keeps_fading);
    if (root.contains("crossfade")) {
        ctx.read_seconds(root, "crossfade", show.crossfade);
        show.crossfade = std::min(show.crossfade, 600.0);
    }
    // Given all the lists at once, so it waits until the last of them has been read.
    check_layer_end_cues(show.cue_lists, warnings);
    if (show.id.empty()) show.id = new_id();
    // A file with no "cue_lists", or with none that is an object, still opens with one empty
    // "Main" list.
    show.ensure_main_list();
    r.ok = true;
    return r;
}

}  // namespace vh
