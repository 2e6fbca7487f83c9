// The quick paths of the show model's look-ups (an index of cue ids, the carried-layer queries that
// test the id before looking the end cue up, a vamp test that builds no list, lengths handed out
// by the timing table) against the plain forms they replace, on generated lists with repeated
// ids, missing and earlier end cues, replacing layers and keys on carried layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "show/cue_id_index.h"
#include "show/cue_times.h"
#include "show/cue_wording.h"
#include "show/key_edits.h"
#include "show/layer_ends.h"
#include "show/lengths.h"
#include "show/references.h"

namespace vh {
namespace cue_lookup_test {

// --- the plain forms --------------------------------------------------------------------------

bool plain_carries_to(const CueList& list, int a, const LayerEnd& end, int i) {
    // Tells whether a layer started in cue a is still up at cue i. An end of neither kind tested
    // here finishes with its own cue and carries nowhere.
    if (end.kind == end_until_stopped) return true;
    if (end.kind != end_at_cue) return false;
    const int j = list.index_of(end.cue);
    // An end cue at or before the layer's own cue carries it nowhere, since the list has already
    // passed that point.
    if (j <= a) return false;
    // An end with a delay outlasts the start of its end cue. With the end cue at index 5, the
    // layer is up at 4 in both cases, but at 5 only if `at` is above 0.
    return j > i || (j == i && end.at > 0);
}

std::vector<UpLayer> plain_up_layers(const CueList& list, int i) {
    std::vector<UpLayer> out;
    // The two bounds let i be out of range: -1 gives an empty result and the list's size asks what
    // is still up after the last cue. The result is ordered by starting cue with sounds before
    // videos, and the comparison with the quick path includes that order.
    for (int a = 0; a < i && a < static_cast<int>(list.cues.size()); ++a) {
        const Cue& cue = list.cues[static_cast<std::size_t>(a)];
        for (const Sound& s : cue.sounds)
            if (!s.file.empty() && plain_carries_to(list, a, s.end, i) &&
                !replaced_between(list, a, i, false, output_channels(s)))
                out.push_back(UpLayer{a, s.id, false, false, s.file, s.end});
        for (const Video& v : cue.videos)
            if (!v.file.empty() && plain_carries_to(list, a, v.end, i) && !replaced_between(list, a, i, true, v.outputs))
                out.push_back(UpLayer{a, v.id, true, false, v.file, v.end});
    }
    return out;
}

bool plain_ends_at(const CueList& list, int a, const LayerEnd& end, const std::string& id) {
    // Ids may repeat in the generated lists, and index_of gives one position for an id. The cue
    // asked about is therefore matched by id, while the position only has to lie after cue a;
    // comparing positions would miss the other cues of the same id.
    return end.kind == end_at_cue && list.index_of(end.cue) > a && end.cue == id;
}

std::vector<UpLayer> plain_layers_ending_at(const CueList& list, int i) {
    std::vector<UpLayer> out;
    // Unlike plain_up_layers, this reads the cue at i itself, so an index outside the list must
    // return before that.
    if (i < 0 || i >= static_cast<int>(list.cues.size())) return out;
    const std::string& id = list.cues[static_cast<std::size_t>(i)].id;
    for (int a = 0; a < i; ++a) {
        const Cue& cue = list.cues[static_cast<std::size_t>(a)];
        for (const Sound& s : cue.sounds)
            if (!s.file.empty() && plain_ends_at(list, a, s.end, id) &&
                !replaced_between(list, a, i, false, output_channels(s)))
                out.push_back(UpLayer{a, s.id, false, false, s.file, s.end});
        for (const Video& v : cue.videos)
            if (!v.file.empty() && plain_ends_at(list, a, v.end, id) && !replaced_between(list, a, i, true, v.outputs))
                out.push_back(UpLayer{a, v.id, true, false, v.file, v.end});
    }
    return out;
}

std::vector<UpLayer> plain_items_ending_at(const CueList& list, int i) {
    std::vector<UpLayer> out;
    if (i < 0 || i >= static_cast<int>(list.cues.size())) return out;
    const std::string& id = list.cues[static_cast<std::size_t>(i)].id;
    // Items are listed whatever their fixture, and no later cue replaces them, so the file and
    // replacement tests made for sounds and videos have no counterpart here.
    for (int a = 0; a < i; ++a)
        for (const TavikItem& t : list.cues[static_cast<std::size_t>(a)].taviks)
            if (plain_ends_at(list, a, t.end, id)) out.push_back(UpLayer{a, t.id, false, true, t.fixture, t.end});
    return out;
}

std::vector<UpLayer> plain_up_items(const CueList& list, int i) {
    std::vector<UpLayer> out;
    for (int a = 0; a < i && a < static_cast<int>(list.cues.size()); ++a)
        for (const TavikItem& t : list.cues[static_cast<std::size_t>(a)].taviks)
            if (plain_carries_to(list, a, t.end, i)) out.push_back(UpLayer{a, t.id, false, true, t.fixture, t.end});
    return out;
}

// `up` is what plain_up_layers gives for cue a.
int plain_key_target_state(const CueList& list, int a, const std::vector<UpLayer>& up, const std::string& layer_id) {
    const int o = owner_of_layer(list, layer_id);
    if (o < 0) return key_target_no_layer;
    // A layer owned by cue a itself or by a later one can't have been carried in, so this answers
    // before `up` is searched. What passes has an earlier owner and may still have ended or been
    // replaced, which the search then settles.
    if (o >= a) return key_target_not_carried;
    for (const UpLayer& u : up)
        if (u.id == layer_id) return key_target_carried_in;
    return key_target_not_carried;
}

// --- generated lists --------------------------------------------------------------------------

class LookupGen {
public:
    // A fixed seed repeats the same lists from run to run with one standard library. Each draw
    // advances the shared generator, so adding or reordering a call changes everything generated
    // after it, including the totals checked at the end of the tests.
    explicit LookupGen(unsigned seed) : rng_(seed) {}

    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(double p) { return real(0, 1) < p; }

    LayerEnd end(int n) {
        LayerEnd e;
        // Out of ten picks, three keep the default end, five end at a cue and two run until
        // stopped.
        const int pick = integer(0, 9);
        if (pick < 3) return e;
        if (pick < 8) {
            e.kind = end_at_cue;
            // Cue ids run from c0 to at most c(n-1), so the draws -1 and n name no cue. Other
            // draws may fall on the layer's own cue or an earlier one, which are ends that carry
            // nothing.
            e.cue = "c" + std::to_string(integer(-1, n));
            e.at = chance(0.5) ? 0 : 1;
        } else {
            e.kind = end_until_stopped;
        }
        return e;
    }

    std::vector<Vamp> vamps() {
        std::vector<Vamp> out;
        for (int k = integer(0, 3); k > 0; --k) {
            Vamp v;
            v.from = real(-2, 12);
            // The end may fall up to a second before the start, and the start may be negative or
            // beyond the file, so unusable vamps are generated along with usable ones.
            v.to = v.from + real(-1, 4);
            v.times = integer(0, 3);
            out.push_back(v);
        }
        return out;
    }

    // Layer ids come from a small pool, so that some repeat across cues.
    std::string layer_id() { return "L" + std::to_string(integer(0, 3 * size_)); }

    CueList list() {
        CueList l;
        size_ = integer(0, 70);  // across the size at which the id index is made
        for (int i = 0; i < size_; ++i) {
            Cue c;
            // About one cue in twenty takes an earlier cue's id. Cue 7 might become c3, which
            // repeats c3 and leaves c7 naming no cue unless a later one picks it. The i > 0 test
            // keeps the draw's range valid, as it would be 0 to -1 for the first cue.
            c.id = chance(0.05) && i > 0 ? "c" + std::to_string(integer(0, i - 1)) : "c" + std::to_string(i);
            c.number = chance(0.1) ? "" : std::to_string(i + 1);
            c.follow = static_cast<decltype(c.follow)>(integer(0, 2));
            c.length_follows_files = chance(0.7);
            c.duration = real(0, 10);
            for (int k = integer(0, 2); k > 0; --k) {
                Sound s;
                s.id = layer_id();
                s.file = chance(0.9) ? "a.wav" : "";
                s.file_length = real(0, 12);
                s.in = chance(0.5) ? 0 : real(0, 2);
                // Length 0 leaves the length to be worked out by play_length, so most sounds take
                // that path and one in five has a set length.
                s.length = chance(0.8) ? 0 : real(0, 5);
                s.loop = chance(0.1);
                s.replace = chance(0.15);
                if (chance(0.3)) s.routes = {SoundRoute{0, integer(0, 3), 0}};
                s.vamps = vamps();
                s.end = end(size_);
                c.sounds.push_back(s);
            }
            for (int k = integer(0, 2); k > 0; --k) {
                Video v;
                v.id = layer_id();
                v.file = chance(0.9) ? (chance(0.2) ? "b.png" : "b.mov") : "";
                v.file_length = real(0, 12);
                v.in = chance(0.5) ? 0 : real(0, 2);
                v.at_end = static_cast<decltype(v.at_end)>(integer(0, 3));
                v.speed = chance(0.7) ? 1 : real(0.5, 2);
                v.replace = chance(0.15);
                // The outputs are an input to replaced_between, so leaving them empty on some
                // videos and naming one on others varies which layers replace which.
                if (chance(0.4)) v.outputs = {integer(1, 3)};
                v.vamps = vamps();
                v.end = end(size_);
                c.videos.push_back(v);
            }
            if (chance(0.2)) {
                TavikItem t;
                t.id = layer_id();
                t.end = end(size_);
                c.taviks.push_back(t);
            }
            for (int k = chance(0.3) ? integer(1, 3) : 0; k > 0; --k) {
                LayerKeys keys;
                // Drawn from the pool without regard to this cue, so the keys may name its own
                // layer, a carried one, a later one or none at all.
                keys.layer = layer_id();
                keys.keys = {VideoKey{}};
                c.layer_keys.push_back(keys);
            }
            l.cues.push_back(c);
        }
        return l;
    }

private:
    std::mt19937 rng_;
    // Set by list() before its first layer is made, because layer_id() and end() depend on it. It
    // keeps the latest list's size afterwards, so the extra layer ids drawn by the test come from
    // the same pool as that list.
    int size_ = 0;
};

TEST(CueLookups, QuickPathsAnswerAsThePlainForms) {
    LookupGen gen(1217);
    // These count how often the interesting cases came up, since two empty answers agree without
    // proving anything.
    int carried = 0, ending = 0, keyed_carried = 0, indexed = 0;
    for (int round = 0; round < 150; ++round) {
        const CueList list = gen.list();
        SCOPED_TRACE("round " + std::to_string(round));
        const int n = static_cast<int>(list.cues.size());
        const CueIdIndex ids(list);
        // Runs from c-1 to c(n+1), so ids missing at both ends are looked up too. Where an id
        // repeats, the index must pick the same position as the plain search.
        for (int probe = -1; probe <= n + 1; ++probe) {
            const std::string id = "c" + std::to_string(probe);
            ASSERT_EQ(ids.index_of(id), list.index_of(id)) << id;
        }
        // Sizes 0 to 70 are equally likely and 39 of the 71 reach 32, so about 82 of the 150
        // rounds should count here, well above the 25 required.
        if (n >= 32) ++indexed;
        // Both ends go one step outside the list. At i equal to n no end cue can lie at or after
        // i, so only layers that run until stopped remain up.
        for (int i = -1; i <= n; ++i) {
            SCOPED_TRACE("cue " + std::to_string(i));
            const std::vector<UpLayer> up = up_layers(list, i);
            ASSERT_EQ(up, plain_up_layers(list, i));
            const std::vector<UpLayer> ends = layers_ending_at(list, i);
            ASSERT_EQ(ends, plain_layers_ending_at(list, i));
            ASSERT_EQ(up_tavik_items(list, i), plain_up_items(list, i));
            ASSERT_EQ(tavik_items_ending_at(list, i), plain_items_ending_at(list, i));
            carried += static_cast<int>(up.size());
            ending += static_cast<int>(ends.size());
            // The list queries above accept an index outside the list, but the checks below read
            // the cue itself.
            if (i < 0 || i >= n) continue;
            const Cue& cue = list.cues[static_cast<std::size_t>(i)];
            // The same check exists with the id index and with the list, and both must give the
            // same verdict on ends that are missing, earlier or repeated.
            for (const Sound& s : cue.sounds) ASSERT_EQ(check_layer_end(ids, i, s.end), check_layer_end(list, i, s.end));
            for (const Video& v : cue.videos) ASSERT_EQ(check_layer_end(ids, i, v.end), check_layer_end(list, i, v.end));
            // Keys on layers: the cue's own key records, the layers carried in and a few of the pool.
            std::vector<std::string> layers;
            for (const LayerKeys& k : cue.layer_keys) layers.push_back(k.layer);
            for (const UpLayer& u : up) layers.push_back(u.id);
            // Ids from the pool add layers that are not up here, or that no cue owns, so the
            // negative answers are tested as well.
            for (int k = 0; k < 4; ++k) layers.push_back(gen.layer_id());
            for (const std::string& layer : layers) {
                const int state = key_target_state(list, i, layer);
                ASSERT_EQ(state, plain_key_target_state(list, i, up, layer)) << layer;
                ASSERT_EQ(is_up_layer(list, i, layer),
                          std::any_of(up.begin(), up.end(), [&](const UpLayer& u) { return u.id == layer; }))
                    << layer;
                keyed_carried += state == key_target_carried_in ? 1 : 0;
            }
        }
    }
    // The lists reach what matters: layers carried in, layers ending at cues, keys on carried
    // layers, and lists long enough for the id index.
    EXPECT_GT(carried, 1000);
    EXPECT_GT(ending, 100);
    EXPECT_GT(keyed_carried, 100);
    EXPECT_GT(indexed, 25);
}

TEST(CueLookups, VampTestAndHandedOutLengthsMatchThePlainForms) {
    LookupGen gen(1718);
    int with_plays = 0;
    for (int round = 0; round < 300; ++round) {
        const CueList list = gen.list();
        SCOPED_TRACE("round " + std::to_string(round));
        // Holds one length for each sound and video, cue by cue with sounds first. Layers without
        // a file are included and Tavik items are not, so a reader of the handed-out lengths can
        // walk the list in the same order.
        std::vector<double> expected;
        for (const Cue& c : list.cues) {
            for (const Sound& s : c.sounds) {
                ASSERT_EQ(has_vamp_plays(s), !vamp_plays(s).empty());
                with_plays += has_vamp_plays(s) ? 1 : 0;
                expected.push_back(s.length > 0.0 ? s.length : play_length(s));
            }
            for (const Video& v : c.videos) {
                ASSERT_EQ(has_vamp_plays(v), !vamp_plays(v).empty());
                // Videos fall back to cue_length where sounds use play_length; a length set on the
                // layer wins in both cases.
                expected.push_back(v.length > 0.0 ? v.length : cue_length(v));
            }
            std::vector<double> lengths;
            // Asking for the lengths must not change the answer, so the two forms are compared on
            // the same cue.
            EXPECT_EQ(content_length(c, lengths), content_length(c));
        }
        std::vector<double> lengths = {42.0};  // whatever it held is replaced
        const CueTimes with = cue_times(list, lengths);
        const CueTimes without = cue_times(list);
        // These comparisons are exact, without a tolerance, so both forms must do the same
        // arithmetic in the same order. Summing in another order could differ in the last bit and
        // fail.
        EXPECT_EQ(with.times, without.times);
        EXPECT_EQ(with.sections, without.sections);
        EXPECT_EQ(with.total, without.total);
        EXPECT_EQ(lengths, expected);
    }
    EXPECT_GT(with_plays, 100);
}

}  // namespace cue_lookup_test
}  // namespace vh
