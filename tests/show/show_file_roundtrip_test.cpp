// Files this program writes read back into the same show and write out byte for byte the same,
// over a corpus of generated shows that use every section and every written form.
#include <random>

#include <gtest/gtest.h>

#include "show/clipboard.h"
#include "show/show_file.h"

namespace vh {
namespace {

// Builds random shows whose values stay inside the ranges the reader hands back unchanged. This
// matters because the tests compare the show read back with the show built: a value the reader
// would limit, drop or derive differently makes the comparison fail although the file code is
// right. When a field gets a new limit or a stored form changes, the draw for it here has to
// follow.
class Gen {
public:
    // The seed fixes the choices drawn from rng_. Ids come from new_id() instead, so rerunning a
    // seed repeats the shape of a show but need not repeat its ids.
    explicit Gen(uint32_t seed) : rng_(seed) {}

    bool coin(double p = 0.5) { return std::bernoulli_distribution(p)(rng_); }
    // Both ends are included, so an index into n entries needs pick(0, n - 1).
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    std::string id() { return new_id(); }
    // The words exercise JSON escaping (quote, backslash, tab), raw UTF-8 and the empty string.
    // The bound 6 belongs to the seven entries; a new word needs a higher bound or it is not
    // drawn.
    std::string text() {
        static const char* const words[] = {"", "Intro", "Fête", "a\"quote", "back\\slash", "日本", "tab\there"};
        return words[pick(0, 6)];
    }
    uint8_t curve() { return coin() ? curve_ease : curve_linear; }

    // Kind 1 names a cue, and the names offered are those of cues further down the list. The last
    // cue of a list has none to offer, so kind 1 falls back to 0 there and the cue name, time and
    // fade keep their defaults.
    LayerEnd end(const std::vector<std::string>& later_cues) {
        LayerEnd e;
        int kind = pick(0, 2);
        if (kind == 1 && later_cues.empty()) kind = 0;
        e.kind = static_cast<uint8_t>(kind);
        if (kind == 1) {
            e.cue = later_cues[pick(0, static_cast<int>(later_cues.size()) - 1)];
            e.at = real(0, 5);
            e.fade = coin() ? -1 : real(0, 600);  // only the cue form stores a fade
        }
        return e;
    }

    // In about seven of ten draws just the two typed flags are set, from whether the fade has any
    // length. The rest draw the six fields independently, which also covers odd pairs such as a
    // fade of zero length marked as typed.
    LayerFades fades(double in, double out) {
        LayerFades f;
        f.in_typed = in > 0;
        f.out_typed = out > 0;
        if (coin(0.3)) {
            f.in_typed = coin();
            f.in_at = coin() ? 0 : real(0, 10);
            f.in_moved = coin();
            f.out_typed = coin();
            f.out_at = coin() ? 0 : real(0, 10);
            f.out_moved = coin();
        }
        return f;
    }

    // Start points accumulate, so the list is in ascending order of from, and to is not before its
    // own from. Neighbours may still overlap: from 2 to 6 can be followed by from 3 to 4. Half of
    // the crossfades copy the loop's own, because a vamp that matches the loop and one that
    // differs are written in different ways.
    std::vector<Vamp> vamps(double loop_crossfade) {
        std::vector<Vamp> list;
        int n = pick(0, 3);
        double from = 0;
        for (int i = 0; i < n; ++i) {
            Vamp v;
            from += real(0, 5);
            v.from = from;
            v.to = from + real(0, 5);
            v.times = pick(0, 1000);
            v.crossfade = coin() ? loop_crossfade : real(0, 60);
            list.push_back(v);
        }
        return list;
    }

    // Order matters inside: fades() reads the fade lengths and vamps() reads the loop crossfade,
    // so those members are drawn first. An out point is either 0 or at least 10, while in stays at
    // 10 or below, so a non-zero out does not come before in.
    Sound sound(const std::vector<std::string>& later) {
        Sound s;
        s.id = id();
        s.file = coin() ? "media/s" + std::to_string(pick(0, 9)) + ".wav" : "";
        s.name = text();
        s.start = real(0, 100);
        s.level_db = real(-120, 12);
        s.fade_in = coin() ? 0 : real(0, 10);
        s.fade_out = coin() ? 0 : real(0, 10);
        s.fade_shape = static_cast<uint8_t>(pick(0, 2));
        s.fade_out_shape = static_cast<uint8_t>(pick(0, 2));
        s.fade_keys = fades(s.fade_in, s.fade_out);
        s.in = real(0, 10);
        s.out = coin() ? 0 : real(10, 20);
        s.loop = coin();
        s.loop_crossfade = coin() ? 0 : real(0, 60);
        s.vamps = vamps(s.loop_crossfade);
        s.length = coin() ? 0 : real(0.1, 100);
        double t = 0;
        for (int i = pick(0, 3); i > 0; --i) {
            // A step of at least 0.01 keeps the key times rising, with no two keys at the same
            // time.
            t += real(0.01, 3);
            s.keys.push_back(SoundKey{t, curve(), real(-120, 12)});
        }
        // Braces evaluate their members left to right, so the three draws happen in a fixed order.
        // The arguments of a plain function call have no such order, and the same seed could then
        // give different shows under different compilers.
        for (int i = pick(0, 2); i > 0; --i) s.routes.push_back(SoundRoute{pick(0, 7), pick(0, 63), real(-120, 12)});
        s.fade_out_all = coin() ? -1 : real(0, 600);
        s.file_length = real(0, 500);
        s.file_channels = pick(0, 8);
        s.end = end(later);
        s.replace = coin();
        return s;
    }

    // The screens passed in are ids that show() has already put on the stage, so the video's own
    // screen references resolve.
    Video video(const std::vector<std::string>& later, const std::vector<std::string>& screens) {
        Video v;
        v.id = id();
        v.file = coin() ? "media/v" + std::to_string(pick(0, 9)) + ".mov" : "";
        v.name = text();
        v.start = real(0, 100);
        v.in = real(0, 10);
        v.out = coin() ? 0 : real(10, 20);
        v.at_end = static_cast<uint8_t>(pick(0, 3));
        v.speed = real(0.1, 4);
        v.loop_crossfade = coin() ? 0 : real(0, 60);
        v.vamps = vamps(v.loop_crossfade);
        v.length = coin() ? 0 : real(0.1, 100);
        v.opacity = real(0, 1);
        v.fade_in = coin() ? 0 : real(0, 10);
        v.fade_out = coin() ? 0 : real(0, 10);
        v.fade_in_curve = curve();
        v.fade_out_curve = curve();
        v.fade_keys = fades(v.fade_in, v.fade_out);
        v.fade_out_all = coin() ? -1 : real(0, 600);
        // Output numbers 1 to 4 are drawn without looking at the show's outputs; show() adds at
        // most two, so some of these numbers may match none.
        for (int o = 1; o <= 4; ++o)
            if (coin(0.3)) v.outputs.push_back(o);
        for (const std::string& s : screens)
            if (coin(0.4)) v.screens.push_back(s);
        // A video on no screen is put on the outputs without a draw; with at least one screen,
        // either state is possible.
        v.on_outputs = v.screens.empty() || coin();
        v.fit = static_cast<uint8_t>(pick(0, 2));
        v.x = real(-2, 2);
        v.y = real(-2, 2);
        v.scale = real(0.01, 10);
        v.rotation = real(-360, 360);
        v.crop_left = real(0, 1);
        v.crop_bottom = real(0, 1);
        if (coin(0.3)) {
            v.follow.tracker.kind = coin() ? TrackerKind::tindrel : TrackerKind::psn;
            v.follow.tracker.id = pick(0, 50);
            // The source is filled for a psn tracker and left at its default for a tindrel one,
            // matching the empty source show() gives its tindrel rows.
            if (v.follow.tracker.kind == TrackerKind::psn) v.follow.tracker.source = "10.0.0." + std::to_string(pick(1, 9));
            v.follow.how = static_cast<uint8_t>(pick(0, 1));
            v.follow.scale_x = real(-1, 1);
            v.follow.offset_y = real(-1, 1);
            v.follow.y_from = static_cast<uint8_t>(pick(0, 1));
            if (coin()) v.follow.screen = "screen";
        }
        v.blend = static_cast<uint8_t>(pick(0, 3));
        v.mute = coin();
        v.solo = coin();
        v.locked = coin();
        v.audio_channels = pick(-1, 64);
        v.sound_on = coin();
        v.sound_db = real(-120, 12);
        v.file_length = real(0, 500);
        v.width = pick(0, 4096);
        v.height = pick(0, 2160);
        v.fps = real(0, 120);
        v.codec = coin() ? "hap" : "";
        if (coin()) {
            v.source = "src/clip " + std::to_string(pick(1, 9)) + ".mp4";
            v.source_codec = "h264";
        }
        if (coin()) v.fingerprint = "0123456789abcdef0123456789abcdef";
        double t = 0;
        for (int i = pick(0, 3); i > 0; --i) {
            t += real(0.01, 3);
            VideoKey k;
            k.t = t;
            k.curve = curve();
            // Starting at 1 keeps the mask from being empty, so a key holds at least one value.
            k.mask = static_cast<uint8_t>(pick(1, 31));
            k.values = LayerValues{real(0, 1), real(-2, 2), real(-2, 2), real(0.01, 10), real(-360, 360), real(0.1, 4)};
            // A value the mask leaves out takes the layer's own value in place of the random one.
            // The tests compare the unmasked fields too: with just value_scale set, opacity,
            // position, rotation and speed must equal the layer's after reading, so a random
            // leftover there would fail. The layer's values are therefore drawn before its keys.
            if (!(k.mask & value_opacity)) k.values.opacity = v.opacity;
            if (!(k.mask & value_position)) k.values.x = v.x, k.values.y = v.y;
            if (!(k.mask & value_scale)) k.values.scale = v.scale;
            if (!(k.mask & value_rotation)) k.values.rotation = v.rotation;
            if (!(k.mask & value_speed)) k.values.speed = v.speed;
            v.keys.push_back(k);
        }
        v.end = end(later);
        v.replace = coin();
        return v;
    }

    TavikItem tavik(const std::vector<std::string>& later) {
        TavikItem t;
        t.id = id();
        t.name = text();
        t.start = real(0, 10);
        // These names match the ids show() gives its tavik and canvas. When show() adds neither,
        // the fixture names something the project does not have, and that too must survive the
        // file.
        t.fixture = coin() ? "tavik:t1" : "canvas:c1";
        for (int ch = 1; ch <= 3; ++ch)
            if (coin()) t.set_level(ch, pick(0, 255));
        t.fade = real(0, 3600);
        t.curve = curve();
        t.fade_out = coin() ? 0 : real(0, 3600);
        t.fade_out_curve = curve();
        t.fade_keys = fades(t.fade, t.fade_out);
        t.end = end(later);
        t.locked = coin();
        double time = 0;
        // A tavik without levels gets no keys, since a key draws its channels from those levels.
        // With channels 1 and 3 set, a key may hold 1, 3, both or neither, but not 2.
        for (int i = pick(0, 2); i > 0 && !t.levels.empty(); --i) {
            time += real(0.01, 3);
            TavikKey k{time, curve(), {}};
            for (const ChannelLevel& l : t.levels)
                if (coin()) k.levels.push_back(ChannelLevel{l.channel, pick(0, 255)});
            t.keys.push_back(k);
        }
        return t;
    }

    // The id drawn here is temporary when called from show(), which replaces it with one chosen
    // beforehand. The value -1 lies outside the 0 to 600 range of the optional fades and is drawn
    // half of the time as a case of its own.
    Cue cue(const std::vector<std::string>& later, const std::vector<std::string>& screens) {
        Cue c;
        c.id = id();
        c.number = coin(0.8) ? std::to_string(pick(1, 500)) : "";
        c.name = text();
        c.notes = text();
        c.colour = static_cast<uint8_t>(pick(0, 6));
        c.trigger = coin(0.9) ? "go" : "timecode";
        c.prewait = real(0, 10);
        c.duration = real(0, 100);
        c.length_follows_files = coin();
        c.until_stopped = coin();
        c.fade_out_all = coin() ? -1 : real(0, 600);
        c.follow = static_cast<uint8_t>(pick(0, 2));
        // The flag and the value are set together, so a wait is not present without its flag. It
        // may be negative.
        if (coin(0.3)) {
            c.has_planned_wait = true;
            c.planned_wait = real(-86400, 86400);
        }
        c.crossfade_in = coin() ? -1 : real(0, 600);
        c.crossfade_out = coin() ? -1 : real(0, 600);
        for (int i = pick(0, 2); i > 0; --i) c.sounds.push_back(sound(later));
        for (int i = pick(0, 2); i > 0; --i) c.videos.push_back(video(later, screens));
        for (int i = pick(0, 1); i > 0; --i) c.devamps.push_back(DevampAction{id(), real(0, 5), coin() ? "" : "x", coin() ? "" : "y", ""});
        for (int i = pick(0, 1); i > 0; --i) {
            FadeAction f;
            f.id = id();
            f.at = real(0, 5);
            f.cue = coin() ? "" : "x";
            f.duration = real(0, 3600);
            f.curve = curve();
            f.level_db = real(-120, 12);
            f.opacity = real(0, 1);
            f.stop = coin();
            c.fades.push_back(f);
        }
        for (int i = pick(0, 1); i > 0; --i) c.taviks.push_back(tavik(later));
        if (coin(0.3)) {
            LayerKeys lk;
            lk.layer = id();
            // At least one of the two key lists is filled: sound alone in half of the draws, video
            // alone in a quarter, both in a quarter. With sound alone, values is fixed at 1.
            bool video_keys = coin(), sound_keys = !video_keys || coin();
            lk.values = static_cast<uint8_t>(video_keys ? pick(1, 31) : 1);
            if (video_keys) {
                VideoKey k;
                k.t = real(0, 5);
                k.curve = curve();
                k.mask = value_all;
                k.values = LayerValues{real(0, 1), real(-2, 2), real(-2, 2), real(0.01, 10), real(-360, 360), real(0.1, 4)};
                lk.keys.push_back(k);
            }
            if (sound_keys) lk.level_keys.push_back(SoundKey{real(0, 5), curve(), real(-120, 12)});
            if (!video_keys) lk.values = 1;
            c.layer_keys.push_back(lk);
        }
        c.copies = coin();
        c.flatten = coin(0.2);
        // The picture is chosen just for a flattened cue; otherwise it keeps its default.
        if (c.flatten) c.flatten_picture = coin() ? "alpha" : "black";
        return c;
    }

    // The sections are built in the order they depend on each other: the project before canvas
    // places, screens before the outputs and cues that refer to them, and the cue list last.
    Show show() {
        Show s;
        make_new_show(s);
        s.name = text();
        // The reader replaces a rate it does not support with 60 Hz, so the rate has to come from
        // the standard table.
        s.frame_rate = standard_frame_rate(pick(0, 5));
        s.fade_out_all = real(0, 600);
        s.crossfade = coin() ? 0 : real(0, 600);
        s.jump_tracking = coin();
        s.go_ends_previous = coin();
        s.pause_keeps_fading = coin();
        s.audio_device = text();
        // These are the reader's own limits: a buffer below 2 reads as 2 and one above 200 reads
        // as 200.
        s.audio_buffer_ms = real(2, 200);
        s.dmx_out.on = coin();
        s.dmx_out.priority = coin() ? 150 : pick(1, 200);
        if (coin()) s.dmx_out.iface = "10.0.0.2";
        // These settings come back as compact JSON with sorted keys. The literals are written in
        // that form, without spaces and with "anchors" before "name" before "z"; any other
        // spelling would read back as a different string.
        if (coin()) s.tindrel = R"({"anchors":[{"eui":"a1"}],"name":"Rig","z":1.5})";
        if (coin()) s.tindrel_fixtures = R"({"fixtures":[]})";
        if (coin()) s.machine_profile = R"({"cpu":"x","gpus":[1,2]})";
        s.machine_cost_against = coin();
        for (int i = pick(0, 2); i > 0; --i) {
            FollowTargetRow r;
            r.value = pick(1, 100);
            if (coin()) r.tracker = TrackerRef{TrackerKind::tindrel, pick(-5, 50), ""};
            s.tindrel_follow_targets.push_back(r);
        }
        if (coin()) {
            lu::Canvas c = lu::new_canvas("Wall");
            // Fixed ids let taviks, outputs and canvas places refer to this canvas without passing
            // its id around.
            c.id = "c1";
            s.lucimesh.canvases.push_back(c);
            lu::Tavik t = lu::new_tavik("Left");
            t.id = "t1";
            t.canvas_ids = {"c1"};
            s.lucimesh.taviks.push_back(t);
        }
        std::vector<std::string> screens;
        for (int i = pick(0, 2); i > 0; --i) {
            Screen sc;
            sc.id = id();
            sc.name = text();
            sc.shape = static_cast<ScreenShape>(pick(0, 2));
            sc.width = real(0.01, 200);
            sc.pixels_across = pick(16, 16384);
            sc.x = real(-1000, 1000);
            sc.turn = real(-360, 360);
            // Curve is written for a curved screen and dropped for a plane, so setting it on the
            // wrong shape would lose it on the way back. The mesh members below are likewise set
            // for a mesh alone.
            if (sc.shape == ScreenShape::curved) sc.curve = real(-350, 350);
            if (sc.shape == ScreenShape::mesh) {
                sc.mesh_path = "meshes/m.glb";
                sc.mesh_units = real(0.001, 1000);
                sc.mesh_y_up = coin();
            }
            screens.push_back(sc.id);
            s.stage.screens.push_back(sc);
        }
        // Placing a canvas the project lacks would draw a warning that the test does not accept.
        if (!s.lucimesh.canvases.empty() && coin()) {
            CanvasPlace p;
            p.canvas = "c1";
            p.z = real(-1000, 1000);
            s.stage.canvas_places.push_back(p);
        }
        for (int i = pick(0, 2); i > 0; --i) {
            OutputConfig o;
            // Ids count up from the current size, so they are non-zero and unique; the reader
            // skips an output whose id is missing or repeated.
            o.id = static_cast<int32_t>(s.outputs.size()) + 1;
            o.display_name = text();
            o.shows_show = coin();
            o.pattern = static_cast<uint8_t>(pick(0, 4));
            o.grid_divisions = pick(2, 64);
            o.solid = {static_cast<float>(real(0, 1)), 0.25f, 1.0f};
            if (coin()) {
                o.is_pixel = true;
                o.pixel_width = pick(1, 512);
                o.send = coin();
                o.universe = pick(1, 63999);
                if (coin()) o.follows = "canvas:c1";
            } else {
                // A pixel output has no display, and the reader clears its key, so the key is set
                // on this branch alone.
                o.display_key = "display-" + std::to_string(i);
            }
            for (const std::string& sc : screens)
                if (coin())
                    o.feeds.push_back(OutputFeed{sc, coin() ? FeedRect{} : FeedRect{0, 0, 640, 360},
                                                 coin() ? FeedRect{} : FeedRect{10, 10, 100, 100}});
            s.outputs.push_back(o);
        }
        InputsConfig& in = s.inputs;
        in.osc_on = coin();
        in.osc_port = static_cast<uint32_t>(pick(1, 65535));
        in.psn_on = coin();
        // The 1.5 is needed: a source with no offset and no turn is not kept by the reader.
        if (coin()) in.psn_sources.push_back(PsnSource{"10.0.0.9", text(), 1.5, 0, 0, 0});
        in.midi_on = coin();
        // The values 112 to 126 are left out because the reader replaces them with 127.
        in.msc_device = coin() ? 127 : pick(0, 111);
        in.timecode_on = coin();
        in.timecode_source = static_cast<uint8_t>(pick(0, 1));
        in.ltc_channel = pick(1, 2);
        in.strings_on = coin();
        in.strings_port = coin() ? 53100 : 6000;
        static const uint8_t actions[] = {0, 1, 8, 9, 11};
        for (int i = pick(0, 3); i > 0; --i) {
            InputBinding b;
            b.id = id();
            b.kind = static_cast<uint8_t>(pick(0, 5));
            b.action = actions[pick(0, 4)];
            // Only the members of its kind are stored.
            switch (b.kind) {
                case input_kind_osc: b.address = "/go"; break;
                case input_kind_sacn:
                case input_kind_artnet:
                    // Art-Net universes start at 0 and sACN ones at 1; a trigger outside its range
                    // would be skipped on reading.
                    b.universe = b.kind == input_kind_artnet ? pick(0, 32767) : pick(1, 63999);
                    b.channel = pick(1, 512);
                    break;
                case input_kind_midi:
                    b.midi_type = pick(0, 2);
                    b.midi_channel = pick(0, 16);
                    b.midi_number = pick(0, 127);
                    break;
                case input_kind_string: b.text = "GO"; break;
                default: b.timecode = "01:02:03:04"; break;
            }
            // As with the kinds, members that belong to another action keep their defaults, so
            // nothing is set that the file would not carry.
            if (b.action == 1 || b.action == 9 || b.action == 8) b.cue = coin() ? "" : "c";
            if (b.action == 8 && coin()) b.layer = "l";
            if (b.action == 11) b.output = pick(1, 4);
            in.bindings.push_back(b);
        }

        // Index 0 relies on make_new_show having left a cue list in the show.
        CueList& list = s.cue_lists[0];
        int n = pick(0, 6);
        std::vector<std::string> ids;
        // Ids are drawn before any cue is built, so that a cue can name ones that do not exist
        // yet. With three cues, the first may refer to the second and third, the second to the
        // third, and the last to none.
        for (int i = 0; i < n; ++i) ids.push_back(id());
        for (int i = 0; i < n; ++i) {
            std::vector<std::string> later(ids.begin() + i + 1, ids.end());
            Cue c = cue(later, screens);
            c.id = ids[i];
            list.cues.push_back(std::move(c));
        }
        for (size_t i = 0; i < list.cues.size(); ++i)
            list.cues[i].starts = i == 0 ? follow_none : list.cues[i - 1].follow;
        if (n >= 2 && coin()) {
            // The members are neighbours on purpose, as the reader pulls a cue lying between two
            // members into the group.
            list.groups.push_back(CueGroup{"g", "Group"});
            list.cues[0].group = "g";
            list.cues[1].group = "g";
        }
        // Forward slashes are needed, because the reader turns backslashes into them.
        if (coin()) s.library_folders = {"/media/shared", "C:/media"};
        // No generated cue uses this name, as theirs are s or v and a digit; the reader removes a
        // media entry that a cue already uses.
        if (coin()) s.media = {"media/kept.wav"};
        return s;
    }

private:
    // Every random draw shares this engine, so adding, removing or moving one changes what a seed
    // produces from there on. The standard distributions may also give other values with another
    // standard library.
    std::mt19937 rng_;
};

TEST(ShowFileRoundTrip, GeneratedShowsWriteBackByteForByte) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        Gen gen(seed);
        Show show = gen.show();
        const std::string text = show_to_json_text(show);
        OpenShowResult r = show_from_json_text(text);
        ASSERT_TRUE(r.ok) << seed << ": " << r.error;
        ASSERT_EQ(show_to_json_text(r.show), text) << "seed " << seed;
        // Equal texts do not prove equal shows: a member the writer forgot is missing from both.
        // Comparing the structures catches that, and doing it by section first shows where a
        // difference lies before the whole show is compared.
        EXPECT_EQ(r.show.cue_lists, show.cue_lists) << "seed " << seed;
        EXPECT_EQ(r.show.stage, show.stage) << "seed " << seed;
        EXPECT_EQ(r.show.inputs, show.inputs) << "seed " << seed;
        EXPECT_EQ(r.show.outputs, show.outputs) << "seed " << seed;
        EXPECT_EQ(r.show.lucimesh, show.lucimesh) << "seed " << seed;
        EXPECT_EQ(r.show, show) << "seed " << seed;
        // Warnings only about references, never about values this program wrote.
        for (const std::string& w : r.warnings)
            EXPECT_TRUE(w.find("is not on the stage") != std::string::npos ||
                        w.find("same id as a layer") != std::string::npos ||
                        w.find("treated as GO and kept") != std::string::npos)
                << "seed " << seed << ": " << w;
    }
}

TEST(ShowFileRoundTrip, ClipboardCarriesGeneratedCues) {
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        Gen gen(seed);
        Show show = gen.show();
        const std::vector<Cue>& cues = show.cue_lists[0].cues;
        std::string text = cues_to_clipboard_text(cues, show.id);
        std::string source;
        std::vector<Cue> back = cues_from_clipboard_text(text, &source);
        EXPECT_EQ(source, show.id);
        // This must stop the test on a mismatch, since the loop below indexes back by the
        // positions of cues. An empty list passes through here as well.
        ASSERT_EQ(back.size(), cues.size()) << seed;
        for (size_t i = 0; i < cues.size(); ++i) {
            Cue expected = cues[i];
            expected.starts = follow_none;  // not stored; derived when a list is read
            EXPECT_EQ(back[i], expected) << "seed " << seed << " cue " << i;
        }
        // Writing the cues that were read must give the first text again, so copying a pasted cue
        // adds no drift.
        EXPECT_EQ(cues_to_clipboard_text(back, show.id), text);
    }
}

}  // namespace
}  // namespace vh
