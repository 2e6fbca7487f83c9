/*
 * Turns the pixel-driver project into JSON and back, and imports a project.json from disk. Reading
 * fills a fresh Project, canvases first and Taviks after them, then upgrades older formats, and
 * only then replaces the caller's project. A bad entry does not stop a read: it is skipped or
 * gives way to a default, usually with a line in the shared warnings list. Writing uses the same
 * keys, so its output reads back through read_project. The folder import finds and parses the
 * file, hands the value to read_project and then drops the push and control state it carried.
 */
#include "devices/project/project_json.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

namespace vh::lu {

using nlohmann::json;

namespace {

// Velloria's words for a key of the wrong kind; a null key is an absent one.
const FieldWording project_wording{'"', " is not what was expected; default used.", true};

// An empty text becomes null, which read_optional_text turns back into an empty field, so "not
// set" survives a save and a load.
json optional_text(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

}  // namespace

ProjectReadContext::ProjectReadContext(std::vector<std::string>& list, std::string where_text)
    : FieldReader(list, std::move(where_text), project_wording) {}

// Differs from read_text on an absent or null key: read_text leaves the field alone, this one
// empties it. A value that is not an object leaves the field as it is, without a warning.
void ProjectReadContext::read_optional_text(const json& obj, const char* key, std::string& field) {
    if (!obj.is_object()) return;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        field.clear();
        return;
    }
    if (it->is_string()) {
        field = it->get<std::string>();
        return;
    }
    // Nothing is assigned here. read_project passes fields of fresh records, which start out
    // empty, so they stay empty after the warning.
    warnings.push_back(where + ": \"" + key + "\" is not text; left empty.");
}

// Only a value that is not an object fails. Anything wrong further down costs at most its own
// field or entry, so callers should show the warnings even when this returns true.
bool read_project(const json& value, Project& project, std::vector<std::string>& warnings, std::string& error) {
    if (!value.is_object()) {
        error = "The Lucimesh project is not a JSON object.";
        return false;
    }
    // Everything is read into this record and moved to the caller's at the end, so the early
    // return above cannot leave a half-filled project.
    Project fresh;
    ProjectReadContext ctx{warnings, "Lucimesh project"};
    // Starts at 0, not 2, so a project without a version counts as older than format 2 and goes
    // through the upgrade below.
    std::int32_t version = 0;
    ctx.read_int(value, "version", version);
    ctx.read_text(value, "name", fresh.name);
    ctx.read_text(value, "show_id", fresh.show_id);
    if (version > 2)
        warnings.push_back("The Lucimesh project was saved by a newer Velloria (format " + std::to_string(version) +
                           "); what this version does not know is dropped on save.");

    auto canvases = value.find("canvases");
    if (canvases != value.end() && canvases->is_array()) {
        int j = 0;
        for (const json& e : *canvases) {
            // Counted before the check, so labels and made-up ids follow the place in the file:
            // when entry 1 is skipped, entry 2 is still "Lucimesh canvas 2".
            ++j;
            std::string label = "Lucimesh canvas " + std::to_string(j);
            if (!e.is_object()) {
                warnings.push_back(label + " is not an object; skipped.");
                continue;
            }
            Canvas c;
            c.layers.clear();
            ProjectReadContext cc{warnings, label};
            cc.read_text(e, "id", c.id);
            cc.read_text(e, "name", c.name);
            cc.read_float(e, "width", c.width);
            cc.read_float(e, "height", c.height);
            cc.read_float(e, "mm_per_unit", c.mm_per_unit);
            cc.read_int(e, "control_universe", c.control_universe);
            cc.read_int(e, "control_address", c.control_address);
            auto layers = e.find("layers");
            if (layers != e.end() && layers->is_array()) {
                for (const json& l : *layers) {
                    // A layer without a usable name is kept as "Layer" rather than dropped, so the
                    // layers after it keep their positions.
                    if (l.is_object() && l.contains("name") && l["name"].is_string())
                        c.layers.push_back(l["name"].get<std::string>());
                    else
                        c.layers.push_back("Layer");
                }
            } else {
                // Only a missing list, or one that is not an array, gets "Layer 1" to "Layer 4";
                // an empty array means a canvas with no layers and stays empty.
                for (int n = 1; n <= 4; ++n) c.layers.push_back("Layer " + std::to_string(n));
            }
            auto pt = e.find("passthrough");
            // Without this object the canvas keeps the Passthrough defaults: disabled, universe
            // 15, address 1, a 32 x 32 matrix.
            if (pt != e.end() && pt->is_object()) {
                ProjectReadContext pc{warnings, label + " pixels"};
                pc.read_flag(*pt, "enabled", c.passthrough.enabled);
                pc.read_int(*pt, "start_universe", c.passthrough.start_universe);
                pc.read_int(*pt, "start_address", c.passthrough.start_address);
                pc.read_int(*pt, "matrix_w", c.passthrough.matrix_w);
                pc.read_int(*pt, "matrix_h", c.passthrough.matrix_h);
                pc.read_float(*pt, "x", c.passthrough.x);
                pc.read_float(*pt, "y", c.passthrough.y);
                pc.read_float(*pt, "w", c.passthrough.w);
                pc.read_float(*pt, "h", c.passthrough.h);
                pc.read_int(*pt, "opacity", c.passthrough.opacity);
            }
            cc.read_optional_text(e, "background", c.background);
            cc.read_float(e, "background_opacity", c.background_opacity);
            // Taviks refer to canvases by id, so a canvas may not go without one. The third entry
            // of the file would get "canvas-3".
            if (c.id.empty()) {
                c.id = "canvas-" + std::to_string(j);
                warnings.push_back(label + " had no id; given one.");
            }
            fresh.canvases.push_back(std::move(c));
        }
    }

    auto taviks = value.find("taviks");
    if (taviks != value.end() && taviks->is_array()) {
        int i = 0;
        for (const json& e : *taviks) {
            ++i;
            if (!e.is_object()) {
                warnings.push_back("Lucimesh Tavik " + std::to_string(i) + " is not an object; skipped.");
                continue;
            }
            Tavik t;
            ProjectReadContext tc{warnings, "Tavik " + std::to_string(i)};
            tc.read_text(e, "id", t.id);
            tc.read_text(e, "name", t.name);
            // Warnings name the Tavik by its place until the name has been read, and by its name
            // from here on. Reading id and name first is what makes this possible.
            tc.where = "Tavik \"" + t.name + "\"";
            tc.read_int(e, "control_universe", t.control_universe);
            tc.read_int(e, "control_address", t.control_address);
            tc.read_optional_text(e, "canvas_id", t.canvas_id);
            tc.read_text_list(e, "canvas_ids", t.canvas_ids);
            tc.read_int(e, "pt_universe", t.pt_universe);
            tc.read_int(e, "pt_address", t.pt_address);
            std::string text;
            tc.read_text(e, "pt_target", text);
            // "strand" is the one text that selects the strand; an absent key or any other text
            // means the canvas layer, with no warning.
            t.pt_target = text == "strand" ? target_strand : target_canvas_layer;
            // read_text leaves the field alone when the key is absent, so without this a Tavik
            // with pt_target "strand" and no protocol would be warned about a protocol "strand".
            text.clear();
            tc.read_text(e, "protocol", text);
            // An absent protocol leaves the text empty and takes SK9822 silently; only a text that
            // is present and unknown warns.
            if (!text.empty() && text != "sk9822" && text != "ws2812")
                warnings.push_back(tc.where + ": protocol \"" + text + "\" is not known; SK9822 used.");
            t.protocol = text == "ws2812" ? protocol_ws2812 : protocol_sk9822;
            tc.read_text(e, "color_order", t.color_order);
            // Checked after the read, so an absent key passes with the default "native". Later
            // code can count on finding the order in color_orders.
            if (std::find(color_orders.begin(), color_orders.end(), t.color_order) == color_orders.end()) {
                warnings.push_back(tc.where + ": colour order \"" + t.color_order + "\" is not known; native used.");
                t.color_order = "native";
            }
            auto layout = e.find("layout");
            if (layout != e.end() && layout->is_object()) {
                std::string kind;
                tc.read_text(*layout, "kind", kind);
                // Each kind reads only its own fields; those of the other kinds keep their
                // defaults. Taviks with no layout object stay on the default 8 x 8 grid without a
                // warning.
                if (kind == "strip") {
                    t.layout.kind = layout_strip;
                    tc.read_int(*layout, "count", t.layout.count);
                    tc.read_float(*layout, "spacing", t.layout.spacing);
                } else if (kind == "points") {
                    t.layout.kind = layout_points;
                    auto points = layout->find("points");
                    if (points != layout->end() && points->is_array()) {
                        for (const json& p : *points) {
                            // A malformed point is left out silently and leaves no gap, so the
                            // points after it move up one place. Values after the first two are
                            // ignored.
                            if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) continue;
                            double x = p[0].get<double>(), y = p[1].get<double>();
                            const double most = std::numeric_limits<float>::max();
                            // Converting a double outside float's range is undefined, so 1e39 is
                            // turned away before the cast. The test is written as "not within
                            // range" because comparisons with NaN are false, which makes this form
                            // reject NaN as well.
                            if (!(std::fabs(x) <= most && std::fabs(y) <= most)) continue;
                            t.layout.points.push_back(LayoutPoint{static_cast<float>(x), static_cast<float>(y)});
                        }
                    }
                } else {
                    // A layout object without a kind also lands here: its kind is empty, so it
                    // warns, but cols, rows and serpentine are still read.
                    if (kind != "grid")
                        warnings.push_back(tc.where + ": layout \"" + kind + "\" is not known; an 8 x 8 grid used.");
                    t.layout.kind = layout_grid;
                    tc.read_int(*layout, "cols", t.layout.cols);
                    tc.read_int(*layout, "rows", t.layout.rows);
                    tc.read_flag(*layout, "serpentine", t.layout.serpentine);
                }
            }
            auto transform = e.find("transform");
            if (transform != e.end() && transform->is_object()) {
                tc.read_float(*transform, "x", t.transform.x);
                tc.read_float(*transform, "y", t.transform.y);
                tc.read_float(*transform, "z", t.transform.z);
                tc.read_float(*transform, "scale_x", t.transform.scale_x);
                tc.read_float(*transform, "scale_y", t.transform.scale_y);
                tc.read_float(*transform, "rotation", t.transform.rotation);
            }
            for_each_object(e, "overrides", [&](const json& o, size_t) {
                // Each override starts from zeros, so one without an index applies to pixel 0.
                PointOverride p;
                tc.read_int(o, "index", p.index);
                tc.read_float(o, "x", p.x);
                tc.read_float(o, "y", p.y);
                tc.read_float(o, "z", p.z);
                t.overrides.push_back(p);
            });
            auto device = e.find("device");
            if (device != e.end() && device->is_object()) {
                // The presence of the object is what binds a Tavik, whatever its fields hold; null
                // or an absent key leaves it unbound. A null reported_outputs is passed over and
                // stays -1, not reported.
                t.bound = true;
                tc.read_text(*device, "mac", t.device.mac);
                tc.read_optional_text(*device, "ip", t.device.ip);
                tc.read_optional_text(*device, "firmware", t.device.firmware);
                tc.read_optional_text(*device, "tier", t.device.tier);
                tc.read_int(*device, "reported_outputs", t.device.reported_outputs);
            }
            tc.read_optional_text(e, "pushed", t.pushed);
            tc.read_flag(e, "controller", t.controller);
            if (t.id.empty()) {
                t.id = "tavik-" + std::to_string(i);
                warnings.push_back(tc.where + " had no id; given one.");
            }
            fresh.taviks.push_back(std::move(t));
        }
    }

    // Before format 2 the pixel patch belonged to the canvas. Each Tavik takes over the patch of
    // its default canvas: a canvas starting at universe 20, address 1 gives its Taviks 20 and 1,
    // replacing what was read for them. This must run after both lists are read, since it looks
    // canvases up by id. A Tavik whose canvas is not found keeps its own values.
    if (version < 2) {
        for (Tavik& t : fresh.taviks) {
            if (const Canvas* c = fresh.find_canvas(t.canvas_id)) {
                t.pt_universe = c->passthrough.start_universe;
                t.pt_address = c->passthrough.start_address;
            }
            // An older Tavik may name just its default canvas; that one becomes its list, and a
            // list that has entries is left alone.
            if (t.canvas_ids.empty() && !t.canvas_id.empty()) t.canvas_ids = {t.canvas_id};
        }
        // An empty project, such as a show that never used pixel drivers, is upgraded without a
        // message.
        if (!fresh.canvases.empty() || !fresh.taviks.empty())
            warnings.push_back(
                "The Lucimesh project was format 1; each Tavik now has its own pixel patch (Lucimesh A-012).");
    }
    // The record now has the format 2 shape whether it came from an older or a newer one, and
    // write_project stores this number.
    fresh.version = 2;
    project = std::move(fresh);
    return true;
}

// Keys and value kinds must match what read_project looks for: a key renamed on one side alone
// would be lost on the next load.
json write_project(const Project& project) {
    json o = json::object();
    o["version"] = project.version;
    o["name"] = project.name;
    o["show_id"] = project.show_id;
    json canvases = json::array();
    for (const Canvas& c : project.canvases) {
        json layers = json::array();
        // Layers are written as objects because the reader takes a name only from an object; a
        // bare text would come back as "Layer".
        for (const std::string& l : c.layers) layers.push_back(json{{"name", l}});
        const Passthrough& p = c.passthrough;
        canvases.push_back(json{{"id", c.id},
                                {"name", c.name},
                                {"width", c.width},
                                {"height", c.height},
                                {"mm_per_unit", c.mm_per_unit},
                                {"control_universe", c.control_universe},
                                {"control_address", c.control_address},
                                {"layers", std::move(layers)},
                                {"passthrough", json{{"enabled", p.enabled},
                                                     {"start_universe", p.start_universe},
                                                     {"start_address", p.start_address},
                                                     {"matrix_w", p.matrix_w},
                                                     {"matrix_h", p.matrix_h},
                                                     {"x", p.x},
                                                     {"y", p.y},
                                                     {"w", p.w},
                                                     {"h", p.h},
                                                     {"opacity", p.opacity}}},
                                {"background", optional_text(c.background)},
                                {"background_opacity", c.background_opacity}});
    }
    o["canvases"] = std::move(canvases);
    json taviks = json::array();
    for (const Tavik& t : project.taviks) {
        json layout = json::object();
        // Only the fields of the current kind are saved. A strip that still holds cols 12 from its
        // time as a grid comes back with the default 8. Any kind other than strip or points is
        // saved as a grid.
        if (t.layout.kind == layout_strip) {
            layout = json{{"kind", "strip"}, {"count", t.layout.count}, {"spacing", t.layout.spacing}};
        } else if (t.layout.kind == layout_points) {
            json points = json::array();
            for (const LayoutPoint& pt : t.layout.points) points.push_back(json::array({pt.x, pt.y}));
            layout = json{{"kind", "points"}, {"points", std::move(points)}};
        } else {
            layout = json{{"kind", "grid"}, {"cols", t.layout.cols}, {"rows", t.layout.rows},
                          {"serpentine", t.layout.serpentine}};
        }
        json overrides = json::array();
        for (const PointOverride& p : t.overrides)
            overrides.push_back(json{{"index", p.index}, {"x", p.x}, {"y", p.y}, {"z", p.z}});
        json device = nullptr;
        // An unbound Tavik is saved with a null device, so whatever its device record still holds
        // is not kept.
        if (t.bound)
            device = json{{"mac", t.device.mac},
                          {"ip", optional_text(t.device.ip)},
                          {"firmware", optional_text(t.device.firmware)},
                          {"tier", optional_text(t.device.tier)},
                          {"reported_outputs",
                           t.device.reported_outputs < 0 ? json(nullptr) : json(t.device.reported_outputs)}};
        taviks.push_back(json{{"id", t.id},
                              {"name", t.name},
                              {"control_universe", t.control_universe},
                              {"control_address", t.control_address},
                              {"canvas_id", optional_text(t.canvas_id)},
                              {"canvas_ids", t.canvas_ids},
                              {"pt_universe", t.pt_universe},
                              {"pt_address", t.pt_address},
                              {"pt_target", t.pt_target == target_strand ? "strand" : "canvas_layer"},
                              {"protocol", t.protocol == protocol_ws2812 ? "ws2812" : "sk9822"},
                              {"color_order", t.color_order},
                              {"layout", std::move(layout)},
                              {"transform", json{{"x", t.transform.x},
                                                 {"y", t.transform.y},
                                                 {"z", t.transform.z},
                                                 {"scale_x", t.transform.scale_x},
                                                 {"scale_y", t.transform.scale_y},
                                                 {"rotation", t.transform.rotation}}},
                              {"overrides", std::move(overrides)},
                              {"device", std::move(device)},
                              {"pushed", optional_text(t.pushed)},
                              {"controller", t.controller}});
    }
    o["taviks"] = std::move(taviks);
    return o;
}

// On failure `error` names the file and the project is left as it was. The path is tried as a
// folder first; one that does not exist is treated as a file and fails when opened.
bool import_velloria_folder(const std::filesystem::path& path, Project& project, std::vector<std::string>& warnings,
                            std::string& error) {
    std::error_code ec;
    // The error_code overload returns false instead of throwing when the path cannot be examined.
    std::filesystem::path file = std::filesystem::is_directory(path, ec) ? path / "project.json" : path;
    const std::string file_text = file.generic_string();
    std::ifstream in(file, std::ios::binary);
    // The second test catches a directory that is itself called project.json, since some platforms
    // let a stream open one.
    if (!in || std::filesystem::is_directory(file, ec)) {
        error = "Could not read " + file_text + " (a Velloria project folder holds project.json).";
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    json value;
    try {
        // The arguments after the text mean no callback, exceptions on and comments not accepted,
        // so a file with // comments is reported as not JSON.
        value = json::parse(text, nullptr, true, false);
    } catch (const json::exception& e) {
        std::string what = e.what();
        if (!what.empty() && what[0] == '[') {
            auto close = what.find("] ");
            if (close != std::string::npos) what.erase(0, close + 2);
        }
        error = file_text + " is not JSON: " + what;
        return false;
    }
    // read_project accepts any object, even an empty one, so the "canvases" key is what tells a
    // project from other JSON.
    if (value.is_object() && value.contains("canvases")) {
        if (!read_project(value, project, warnings, error)) return false;
        // The fingerprint stands for a push from the show that holds the project, and this show
        // has not pushed to these Taviks yet. Control is cleared too, so importing a file does not
        // by itself make this show their controller.
        for (Tavik& t : project.taviks) {
            t.pushed.clear();
            t.controller = false;
        }
        return true;
    }
    error = file_text + " is not a Lucimesh Velloria project.";
    return false;
}

}  // namespace vh::lu
