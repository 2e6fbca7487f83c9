// The pixel-driver project's JSON: tolerant reading with one warning per bad value, the
// written key sets, format-1 migration and the import of a Velloria project folder.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "devices/project/project_json.h"

namespace vh::lu {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// Malformed text makes json::parse throw before read_project runs, so the texts passed here must
// be well-formed JSON. A refused project fails the calling test without stopping it, and the
// caller still gets p as read_project left it. The refusal test calls read_project directly, since
// this helper expects success.
Project read(const std::string& text, Lines& w) {
    Project p;
    std::string error;
    EXPECT_TRUE(read_project(json::parse(text), p, w, error)) << error;
    return p;
}

// The name is set beforehand so that a reader which reset the project before refusing it would be
// noticed.
TEST(ProjectJson, NotAnObject) {
    Project p;
    p.name = "kept";
    Lines w;
    std::string error;
    EXPECT_FALSE(read_project(json(5), p, w, error));
    EXPECT_EQ(error, "The Lucimesh project is not a JSON object.");
    EXPECT_EQ(p.name, "kept");
}

TEST(ProjectJson, Warnings) {
    // The expected lines are compared as a whole list, so their order and number count too.
    // Positions in the messages start at 1: in [{"width": "x"}, 4] the 4 is canvas 2. A Tavik with
    // a readable name is reported by that name, one that is no object by its position.
    struct Case {
        const char* text;
        Lines expected;
    } cases[] = {
        {"{}", {}},
        {R"({"version": 2, "name": 4})", {"Lucimesh project: \"name\" is not what was expected; default used."}},
        {R"({"version": 3})",
         {"The Lucimesh project was saved by a newer Velloria (format 3); what this version does not know is "
          "dropped on save."}},
        {R"({"version": 2, "canvases": [{"width": "x"}, 4]})",
         {"Lucimesh canvas 1: \"width\" is not what was expected; default used.",
          "Lucimesh canvas 1 had no id; given one.", "Lucimesh canvas 2 is not an object; skipped."}},
        {R"({"version": 2, "canvases": [{"id": "c", "width": 1e300, "control_universe": 1e12,
             "passthrough": {"enabled": 1}, "background": 3}]})",
         {"Lucimesh canvas 1: \"width\" is not what was expected; default used.",
          "Lucimesh canvas 1: \"control_universe\" is not what was expected; default used.",
          "Lucimesh canvas 1 pixels: \"enabled\" is not what was expected; default used.",
          "Lucimesh canvas 1: \"background\" is not text; left empty."}},
        {R"({"version": 2, "taviks": [{"name": "Left", "protocol": "apa102", "color_order": "",
             "layout": {"cols": 4, "rows": 2}, "canvas_ids": ["a", 1]}, "x"]})",
         {"Tavik \"Left\": \"canvas_ids\" is not what was expected; default used.",
          "Tavik \"Left\": protocol \"apa102\" is not known; SK9822 used.",
          "Tavik \"Left\": colour order \"\" is not known; native used.",
          "Tavik \"Left\": layout \"\" is not known; an 8 x 8 grid used.", "Tavik \"Left\" had no id; given one.",
          "Lucimesh Tavik 2 is not an object; skipped."}},
    };
    // Each case starts with an empty list, so lines from one text can't count for the next; a
    // failure prints the text that caused it.
    for (const Case& c : cases) {
        Lines w;
        read(c.text, w);
        EXPECT_EQ(w, c.expected) << c.text;
    }
}

// Without a version the text is read as format 1. The patch 7/100 sits on canvas c1 and has to end
// up on Tavik t, which names c1 as its canvas.
TEST(ProjectJson, ValuesAndMigration) {
    Lines w;
    Project p = read(R"({"canvases": [
        {"id": "c1", "layers": [{"name": "Top"}, 3], "passthrough": {"start_universe": 7, "start_address": 100}},
        {"id": "c2", "layers": []}, {"id": "c3"}],
      "taviks": [{"id": "t", "canvas_id": "c1", "protocol": "", "layout": {"kind": "points",
                  "points": [[1, 2], [3], [true, 1], [5, 6, 7]]}, "device": {}},
                 {"id": "u", "layout": {"kind": "grid", "cols": 4, "rows": 2}, "device": null}]})",
                     w);
    // The migration notice must be the only line: the layer that is a number, the unusable points
    // and the empty protocol are all replaced or dropped silently.
    EXPECT_EQ(w, Lines{"The Lucimesh project was format 1; each Tavik now has its own pixel patch (Lucimesh A-012)."});
    EXPECT_EQ(p.version, 2);
    // A layer that is not text becomes "Layer", an empty list stays empty, and only a missing list
    // gets the four default layers.
    EXPECT_EQ(p.canvases[0].layers, (std::vector<std::string>{"Top", "Layer"}));
    EXPECT_TRUE(p.canvases[1].layers.empty());
    EXPECT_EQ(p.canvases[2].layers, (std::vector<std::string>{"Layer 1", "Layer 2", "Layer 3", "Layer 4"}));
    const Tavik& t = p.taviks[0];
    EXPECT_EQ(t.pt_universe, 7);
    EXPECT_EQ(t.pt_address, 100);
    EXPECT_EQ(t.canvas_ids, std::vector<std::string>{"c1"});
    EXPECT_EQ(t.protocol, protocol_sk9822);
    // Of the four points, [3] is too short and [true, 1] is not numeric, so both go; [5, 6, 7]
    // keeps its first two values and moves up to index 1.
    ASSERT_EQ(t.layout.points.size(), 2u);
    EXPECT_EQ(t.layout.points[1].x, 5);
    // An empty device object still binds the Tavik, with -1 for the output count it doesn't give;
    // a null device leaves it unbound.
    EXPECT_TRUE(t.bound);
    EXPECT_EQ(t.device.reported_outputs, -1);
    EXPECT_FALSE(p.taviks[1].bound);
    EXPECT_EQ(p.taviks[1].layout.cols, 4);
}

TEST(ProjectJson, WrittenKeySetsAndRoundTrip) {
    Project p;
    p.name = "P";
    Canvas c = new_canvas("Wall");
    c.background = "bg.png";
    p.canvases.push_back(c);
    Tavik unbound = new_tavik("A");
    p.taviks.push_back(unbound);
    Tavik strip = new_tavik("B");
    strip.layout.kind = layout_strip;
    strip.layout.count = 30;
    strip.bound = true;
    strip.device.mac = "aa:bb";
    strip.device.reported_outputs = 2;
    strip.protocol = protocol_ws2812;
    strip.pt_target = target_strand;
    strip.overrides.push_back(PointOverride{3, 1.5f, 2, 0});
    p.taviks.push_back(strip);
    json j = write_project(p);
    // The key counts pin the written format, so a key added to or removed from the writer changes
    // them. They are checked before the null checks because operator[] on a non-const json inserts
    // a missing key as null, which would then pass is_null().
    EXPECT_EQ(j["canvases"][0].size(), 11u);
    EXPECT_EQ(j["canvases"][0]["passthrough"].size(), 10u);
    EXPECT_EQ(j["taviks"][0].size(), 17u);
    EXPECT_TRUE(j["taviks"][0]["canvas_id"].is_null());
    EXPECT_TRUE(j["taviks"][0]["pushed"].is_null());
    EXPECT_TRUE(j["taviks"][0]["device"].is_null());
    // A layout is written with the keys of its own kind only: cols, rows and serpentine for a
    // grid, count and spacing for a strip.
    EXPECT_EQ(j["taviks"][0]["layout"], json::parse(R"({"kind": "grid", "cols": 8, "rows": 8, "serpentine": false})"));
    EXPECT_EQ(j["taviks"][1]["layout"], json::parse(R"({"kind": "strip", "count": 30, "spacing": 1.0})"));
    EXPECT_EQ(j["taviks"][1]["device"].size(), 5u);
    EXPECT_TRUE(j["taviks"][1]["device"]["ip"].is_null());
    Lines w;
    Project back = read(j.dump(), w);
    EXPECT_TRUE(w.empty());
    EXPECT_EQ(back, p);
}

// The steps share one folder and project.json is overwritten on the way, so their order matters:
// no file, a refused project, broken JSON, then a good import. The process id keeps simultaneous
// runs apart.
TEST(ProjectJson, ImportVelloriaFolder) {
    auto dir = std::filesystem::temp_directory_path() / ("velloria-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Project p;
    Lines w;
    std::string error;
    EXPECT_FALSE(import_velloria_folder(dir, p, w, error));
    EXPECT_EQ(error, "Could not read " + (dir / "project.json").generic_string() +
                         " (a Velloria project folder holds project.json).");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // import opens it.
    std::ofstream(dir / "project.json") << R"({"taviks": []})";
    EXPECT_FALSE(import_velloria_folder(dir, p, w, error));
    EXPECT_EQ(error, (dir / "project.json").generic_string() + " is not a Lucimesh Velloria project.");
    std::ofstream(dir / "bad.json") << "{";
    // The path may name a file directly instead of its folder. Only the start of the message is
    // compared, leaving the parser's own wording open.
    EXPECT_FALSE(import_velloria_folder(dir / "bad.json", p, w, error));
    EXPECT_TRUE(error.starts_with((dir / "bad.json").generic_string() + " is not JSON: ")) << error;
    std::ofstream(dir / "project.json")
        << R"({"version": 2, "canvases": [], "taviks": [{"id": "t", "pushed": "abc", "controller": true}]})";
    // Stops here on failure, since the next lines index taviks[0]. The import succeeds but doesn't
    // take over the file's "pushed" and "controller" values.
    ASSERT_TRUE(import_velloria_folder(dir, p, w, error)) << error;
    EXPECT_EQ(p.taviks[0].pushed, "");
    EXPECT_FALSE(p.taviks[0].controller);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vh::lu
