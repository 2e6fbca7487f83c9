// The "stage" section of the show file and the checks of references to the stage.
#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "show/new_id.h"
#include "show/read_context.h"
#include "show/show.h"
#include "show/show_json.h"
#include "stage/stage.h"

namespace vh {

using nlohmann::json;

namespace {

// Rounded to the nearest whole number, halves away from zero, inside the 32-bit range.
int32_t pixel_count(double v, int32_t fallback) {
    // NaN and infinity are caught first: std::round passes them through, and casting either to an
    // integer is undefined.
    if (!std::isfinite(v)) return fallback;
    double r = std::round(v);
    // The range is tested while the value is still a double, because casting one outside int32_t
    // is undefined. So 1e12 becomes 2147483647, while 1079.5 becomes 1080 and -0.4 becomes 0.
    if (r < -2147483648.0) return INT32_MIN;
    if (r > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(r);
}

}  // namespace

// True when stage_to_json would write at least one key. An empty stage gives {}, which
// stage_from_json reports as unreadable, so this tells whether the section is worth writing.
bool stage_has_content(const Stage& stage) { return !stage.screens.empty() || !stage.canvas_places.empty(); }

// An empty list is left out rather than written as []. Sizes, positions and rotations are arrays
// whose order stage_from_json relies on, such as turn, tilt, roll.
json stage_to_json(const Stage& stage) {
    json o = json::object();
    if (!stage.screens.empty()) {
        json list = json::array();
        for (const Screen& s : stage.screens) {
            json e{{"id", s.id},
                   {"name", s.name},
                   {"shape", screen_shape_key(s.shape)},
                   {"size", json::array({s.width, s.height})},
                   {"pixels", json::array({s.pixels_across, s.pixels_down})},
                   {"position", json::array({s.x, s.y, s.z})},
                   {"rotation", json::array({s.turn, s.tilt, s.roll})}};
            // Keys that belong to one shape are written for that shape alone: a curve value still
            // held by a plane does not survive a save and load.
            if (s.shape == ScreenShape::curved) e["curve"] = s.curve;
            if (s.shape == ScreenShape::mesh) {
                e["mesh"] = s.mesh_path;
                e["mesh_units"] = s.mesh_units;
                e["mesh_up"] = s.mesh_y_up ? "y" : "z";
            }
            list.push_back(std::move(e));
        }
        o["screens"] = std::move(list);
    }
    if (!stage.canvas_places.empty()) {
        json list = json::array();
        for (const CanvasPlace& p : stage.canvas_places)
            list.push_back(json{{"canvas", p.canvas},
                                {"position", json::array({p.x, p.y, p.z})},
                                {"rotation", json::array({p.turn, p.tilt, p.roll})}});
        o["canvas_places"] = std::move(list);
    }
    return o;
}

// Adds what can be read to `stage` and clears nothing first, so entries already there stay in
// front. Problems go to `warnings` and reading carries on.
void stage_from_json(const json& value, std::vector<std::string>& warnings, Stage& stage) {
    const bool is_object = value.is_object();
    // The order of the tests matters: operator[] on a const json throws for a value that is not an
    // object and is undefined for a missing key.
    const bool has_screen_list = is_object && value.contains("screens") && value["screens"].is_array();
    if (!has_screen_list && !(is_object && !value.contains("screens") && value.contains("canvas_places")))
        warnings.push_back("The stage could not be read; it is left empty.");
    if (has_screen_list) {
        std::unordered_set<std::string> ids;
        int position = 0;
        for (const json& e : value["screens"]) {
            // Counted before an entry can be skipped, so the number in a warning is the place in
            // the file: after a bad first entry the next is still Screen 2.
            ++position;
            if (!e.is_object()) continue;
            Screen s;
            ReadContext ctx(warnings, "Screen " + std::to_string(position));
            ctx.read_text(e, "id", s.id);
            // The first screen with an id keeps it and a later one gets a fresh id, so videos and
            // feeds that name the id go on meaning the first.
            if (s.id.empty() || ids.count(s.id)) {
                ctx.warn(": a missing or repeated id; it was given a new one.");
                s.id = new_id();
            }
            ids.insert(s.id);
            ctx.read_text(e, "name", s.name);
            // Warnings from here on name the screen; the earlier ones have only its position, as
            // the name was not read yet.
            if (!s.name.empty()) ctx.where = "Screen " + s.name;
            std::string shape = "plane";
            ctx.read_text(e, "shape", shape);
            if (!parse_screen_shape(shape, s.shape)) ctx.warn(": unknown shape '" + shape + "'; a plane.");
            ctx.read_two_numbers(e, "size", s.width, s.height);
            // The reader fills doubles but the counts are whole numbers, so they pass through
            // here; a count it leaves alone converts back to itself.
            double across = s.pixels_across, down = s.pixels_down;
            ctx.read_two_numbers(e, "pixels", across, down);
            s.pixels_across = pixel_count(across, 1920);
            s.pixels_down = pixel_count(down, 1080);
            ctx.read_three_numbers(e, "position", s.x, s.y, s.z);
            ctx.read_three_numbers(e, "rotation", s.turn, s.tilt, s.roll);
            ctx.read_number(e, "curve", s.curve);
            ctx.read_number(e, "mesh_units", s.mesh_units);
            ctx.read_text(e, "mesh", s.mesh_path);
            show_file_path(s.mesh_path);
            if (e.contains("mesh_up")) {
                const json& up = e["mesh_up"];
                // get_ref throws on a value of another type, so is_string comes first.
                if (up.is_string() && up.get_ref<const std::string&>() == "y")
                    s.mesh_y_up = true;
                else if (up.is_string() && up.get_ref<const std::string&>() == "z")
                    s.mesh_y_up = false;
                else
                    ctx.warn(": mesh_up is not \"y\" or \"z\"; Y up is taken.");
            }
            std::vector<std::string> texts;
            clamp_screen(s, &texts);
            for (const std::string& t : texts) ctx.warn(": " + t);
            stage.screens.push_back(std::move(s));
        }
    }
    if (is_object && value.contains("canvas_places")) {
        const json& list = value["canvas_places"];
        if (!list.is_array()) {
            warnings.push_back("The stage's placed canvases could not be read; none are placed.");
        } else {
            std::unordered_set<std::string> placed;
            int position = 0;
            for (const json& e : list) {
                ++position;
                if (!e.is_object()) continue;
                CanvasPlace p;
                ReadContext ctx(warnings, "Placed canvas " + std::to_string(position));
                ctx.read_text(e, "canvas", p.canvas);
                // A repeated screen id can be replaced, but a canvas id points into the pixel
                // project, so here the first place is kept and the later entry dropped.
                if (p.canvas.empty() || placed.count(p.canvas)) {
                    ctx.warn(": no canvas, or a canvas placed twice; left out.");
                    continue;
                }
                placed.insert(p.canvas);
                ctx.read_three_numbers(e, "position", p.x, p.y, p.z);
                ctx.read_three_numbers(e, "rotation", p.turn, p.tilt, p.roll);
                std::vector<std::string> texts;
                clamp_canvas_place(p, &texts);
                for (const std::string& t : texts) ctx.warn(": " + t);
                stage.canvas_places.push_back(std::move(p));
            }
        }
    }
}

// Only reports: a dangling reference stays in the show and works again once its screen or canvas
// returns. Call it after the stage, project, cues and outputs are all filled in, or parts not read
// yet count as missing. Each reference is reported by itself, so a video on two absent screens
// adds the same text twice.
void check_stage_references(const Show& show, std::vector<std::string>& warnings) {
    for (const CanvasPlace& p : show.stage.canvas_places)
        if (!show.lucimesh.find_canvas(p.canvas))
            warnings.push_back(
                "The stage places a Lucimesh canvas that is not in the show's project; it draws nothing until the "
                "canvas is back.");
    for (const Cue& cue : show.main_list().cues)
        for (const Video& v : cue.videos)
            for (const std::string& id : v.screens)
                if (!show.stage.find_screen(id))
                    warnings.push_back("Cue " + cue.number +
                                       ": a video is on a screen that is not on the stage; it is not drawn there.");
    for (const OutputConfig& out : show.outputs)
        for (const OutputFeed& f : out.feeds)
            if (!show.stage.find_screen(f.screen))
                warnings.push_back("Output " + std::to_string(out.id) +
                                   " has a feed from a screen that is not on the stage; that feed shows nothing until "
                                   "the screen is back.");
}

}  // namespace vh
