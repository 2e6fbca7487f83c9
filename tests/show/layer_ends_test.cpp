/*
 * Checks when a layer stops, given its LayerEnd and the way cues group into sections, a section
 * being a cue started by GO plus the cues that follow it by themselves. Nearly all tests use the
 * same five-cue list, so expected indexes can be read against its sections. The first tests cover
 * section lookup, then the end section, state and sentence worked out from an end. The last two
 * make end records with end_here and check that resolve_layer_ends keeps them right after the list
 * is edited.
 */
#include "show/layer_ends.h"

#include <gtest/gtest.h>

#include <string>

namespace vh {
namespace {

// Five cues numbered "1" to "5"; only cue 3 starts by itself (cue 2 auto-follows).
// Sections {1}, {2, 3}, {4}, {5}, named 0, 1, 3 and 4.
CueList five() {
    CueList l;
    for (int i = 1; i <= 5; ++i) {
        Cue c;
        c.id = "c" + std::to_string(i);
        c.number = std::to_string(i);
        l.cues.push_back(c);
    }
    l.cues[1].follow = 2;
    return l;
}

// Kind 1 ends the layer at a named cue, `at` seconds into it; 0 means as that cue is taken.
LayerEnd at_cue(const std::string& id, double at = 0) {
    LayerEnd e;
    e.kind = 1;
    e.cue = id;
    e.at = at;
    return e;
}

// Kind 2 has no end cue. `after` names the cue whose next GO should end the layer once such a GO
// exists.
LayerEnd until_stopped(const std::string& after = "") {
    LayerEnd e;
    e.kind = 2;
    e.after = after;
    return e;
}

TEST(LayerEnds, SectionsAndNextGo) {
    const CueList l = five();
    // A section is named by the index of its first cue, so index 2 gives 1. Indexes outside the
    // list give -1.
    const int starts[] = {0, 1, 1, 3, 4};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(section_start(l, i), starts[i]) << i;
    EXPECT_EQ(section_start(l, 5), -1);
    EXPECT_EQ(section_start(l, -1), -1);
    // From index 1 the next GO is 3, since index 2 starts by itself. A negative index gives 1, the
    // same as index 0. The largest int is there because adding 1 to it would overflow.
    const struct {
        int a, next;
    } rows[] = {{0, 1}, {1, 3}, {2, 3}, {3, 4}, {4, -1}, {-1, 1}, {99, -1}, {2147483647, -1}};
    for (const auto& r : rows) EXPECT_EQ(next_go_index(l, r.a), r.next) << r.a;
}

// Each row: the layer's cue, its end, the section it stops in, its state and its sentence.
TEST(LayerEnds, EndSectionsStatesAndSentences) {
    const CueList l = five();
    LayerEnd late_group = LayerEnd{};
    late_group.group = true;
    // The section is the last one the layer plays in. Ending at cue 4 with `at` 0 gives 1, because
    // the layer stops as section 3 begins; with 2.5 it plays into section 3. Cue 3 cannot be taken
    // by GO, so an end there lasts until cue 4. States: 0 default, 1 ends at a cue, 2 until
    // stopped, 3 cue not found, 4 cue not later than the layer's. The last two fall back to the
    // default sentence and section.
    const struct {
        int cue;
        LayerEnd end;
        int section;
        int state;
        const char* text;
    } rows[] = {
        {0, LayerEnd{}, 0, 0, "Ends with this cue, when cue 2 is taken."},
        {4, LayerEnd{}, 4, 0, "Ends with this cue."},
        {0, late_group, 0, 0, "Ends with this cue, when cue 2 is taken."},
        {0, at_cue("c4"), 1, 1, "Plays on through cue 2; ends when cue 4 is taken."},
        {0, at_cue("c4", 2.5), 3, 1, "Plays on through cues 2 to 4, ending some seconds into cue 4."},
        {0, at_cue("c5"), 3, 1, "Plays on through cues 2 to 4; ends when cue 5 is taken."},
        {0, at_cue("c3"), 1, 1, "Plays on through cue 2; ends when cue 4 is taken."},
        {1, at_cue("c3"), 1, 1, "Ends with this cue, when cue 4 is taken."},
        {1, at_cue("c3", 1), 1, 1, "Ends with this cue, when cue 4 is taken."},
        {0, until_stopped(), -1, 2, "Plays on through to the end of the list: until Stop, or its own end."},
        {0, until_stopped("c5"), -1, 2,
         "Plays on through to the end of the list; ends at the next GO after cue 5 once there is one."},
        {0, at_cue("gone"), 0, 3, "Ends with this cue, when cue 2 is taken."},
        {0, at_cue("c1"), 0, 4, "Ends with this cue, when cue 2 is taken."},
        {3, at_cue("c2"), 3, 4, "Ends with this cue, when cue 5 is taken."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(end_section(l, r.cue, r.end), r.section);
        EXPECT_EQ(check_layer_end(l, r.cue, r.end), r.state);
        EXPECT_EQ(layer_end_text(l, r.cue, r.end), r.text);
    }
}

TEST(LayerEnds, UnnumberedCuesInEveryPhrase) {
    CueList l = five();
    l.cues[1].number.clear();
    l.cues[3].number.clear();
    EXPECT_EQ(layer_end_text(l, 0, LayerEnd{}), "Ends with this cue, when an unnumbered cue is taken.");
    EXPECT_EQ(layer_end_text(l, 0, at_cue("c4", 2.5)),
              "Plays on through cues an unnumbered cue to an unnumbered cue, ending some seconds "
              "into an unnumbered cue.");
    EXPECT_EQ(layer_end_text(l, 0, at_cue("c5")),
              "Plays on through cues an unnumbered cue to an unnumbered cue; ends when cue 5 is taken.");
    // An index outside the list still yields a usable phrase, "a cue", which differs from the one
    // for a cue without a number.
    EXPECT_EQ(end_cue_phrase(l, 1), "an unnumbered cue");
    EXPECT_EQ(end_cue_phrase(l, 0), "cue 1");
    EXPECT_EQ(end_cue_phrase(l, 7), "a cue");
}

TEST(LayerEnds, LayerUpAtACue) {
    const CueList l = five();
    // A layer is up at cue b when it plays on beyond b's section. Ending at cue 4 gives end
    // section 1, so only b = 0 (section 0) is true; with 2.5 the end section is 3, so b = 1 and 2
    // (section 1) are true as well. The default end stops in its own section and is false even at
    // b = 0.
    const struct {
        LayerEnd end;
        bool up[5];
    } rows[] = {
        {at_cue("c4"), {true, false, false, false, false}},
        {at_cue("c4", 2.5), {true, true, true, false, false}},
        {until_stopped(), {true, true, true, true, true}},
        {LayerEnd{}, {false, false, false, false, false}},
    };
    for (const auto& r : rows)
        for (int b = 0; b < 5; ++b)
            EXPECT_EQ(layer_up_at(l, 0, r.end, b), r.up[b]) << r.end.cue << " " << b;
}

TEST(LayerEnds, EndRecordsMadeForTheInterface) {
    const CueList l = five();
    EXPECT_EQ(end_at_cue_start(l, 3), at_cue("c4"));
    EXPECT_EQ(end_at_cue_start(l, 5), LayerEnd{});
    EXPECT_EQ(end_at_cue_start(l, -1), LayerEnd{});

    // "End after cue 2" is stored as the next GO, cue 4, with cue 2 remembered in `after` so that
    // the end can be worked out again later.
    LayerEnd e = end_here(l, 0, 1);
    EXPECT_EQ(e.kind, 1);
    EXPECT_EQ(e.cue, "c4");
    EXPECT_EQ(e.after, "c2");
    EXPECT_EQ(e.at, 0);
    EXPECT_EQ(e.fade, -1);
    EXPECT_FALSE(e.group);

    // No GO follows the last cue, so the end becomes until stopped but still remembers cue 5.
    e = end_here(l, 0, 4);
    EXPECT_EQ(e.kind, 2);
    EXPECT_EQ(e.cue, "");
    EXPECT_EQ(e.after, "c5");

    EXPECT_EQ(end_here(l, 1, 2), LayerEnd{}) << "cue 3 lies in cue 2's section";
    EXPECT_EQ(end_here(l, 3, 0), LayerEnd{}) << "an earlier cue";
    EXPECT_EQ(end_here(l, 0, 9), LayerEnd{});
    EXPECT_EQ(end_here(l, -1, 2).after, "c3") << "a layer out of range counts as before all";
}

TEST(LayerEnds, EndsAfterACueFollowTheNextGoThroughEdits) {
    // Takes the list by value and returns the changed copy, so each case below starts from a fresh
    // list. All three layer kinds get the same end, with a fade and a group flag set to show what
    // resolving keeps.
    auto with_after_end = [](CueList l) {
        Sound s;
        s.end = end_here(l, 0, 1);
        s.end.fade = 2.5;
        s.end.group = true;
        l.cues[0].sounds = {s};
        Video v;
        v.end = s.end;
        l.cues[0].videos = {v};
        TavikItem t;
        t.end = s.end;
        l.cues[0].taviks = {t};
        return l;
    };

    // Cue 4 deleted: the end moves to cue 5, keeping its fade and its cue.
    CueList l = with_after_end(five());
    // The stored "c4" no longer exists. Resolving starts from `after` instead and finds cue 5 as
    // the next GO after cue 2.
    l.cues.erase(l.cues.begin() + 3);
    resolve_layer_ends(l);
    for (const LayerEnd* e : {&l.cues[0].sounds[0].end, &l.cues[0].videos[0].end,
                              &l.cues[0].taviks[0].end}) {
        EXPECT_EQ(e->kind, 1);
        EXPECT_EQ(e->cue, "c5");
        EXPECT_EQ(e->after, "c2");
        EXPECT_EQ(e->fade, 2.5);
        EXPECT_FALSE(e->group) << "an after end wins over a group end";
    }

    // Cues 4 and 5 deleted: no GO after cue 2 any more, so it runs until stopped.
    l = with_after_end(five());
    // Cues 1 to 3 remain, and cue 3 follows cue 2 by itself, so no GO is left to end on.
    l.cues.resize(3);
    resolve_layer_ends(l);
    EXPECT_EQ(l.cues[0].sounds[0].end.kind, 2);
    EXPECT_EQ(l.cues[0].sounds[0].end.after, "c2");
    EXPECT_EQ(l.cues[0].sounds[0].end.fade, 2.5);

    // Cue 2 deleted: back to the default end, fade and all.
    l = with_after_end(five());
    // Without the cue named in `after` there is nothing to work from, so the whole record is
    // reset, including the 2.5 fade.
    l.cues.erase(l.cues.begin() + 1);
    resolve_layer_ends(l);
    EXPECT_EQ(l.cues[0].sounds[0].end, LayerEnd{});
    EXPECT_EQ(l.cues[0].taviks[0].end, LayerEnd{});

    // Cue 2 joined into cue 1's section: no longer a later section, so the default end.
    l = with_after_end(five());
    // A follow on cue 1 puts cue 2 into section 0, where the layer itself lives.
    l.cues[0].follow = 1;
    resolve_layer_ends(l);
    EXPECT_EQ(l.cues[0].videos[0].end, LayerEnd{});

    // Running it again changes nothing; ends without `after` are left alone.
    l = with_after_end(five());
    l.cues[2].sounds = {Sound{}};
    // This end also names a cue that does not exist, but having no `after` it must come through
    // unchanged.
    l.cues[2].sounds[0].end = at_cue("gone");
    resolve_layer_ends(l);
    const CueList once = l;
    resolve_layer_ends(l);
    EXPECT_EQ(l.cues[0].sounds[0].end, once.cues[0].sounds[0].end);
    EXPECT_EQ(l.cues[2].sounds[0].end, at_cue("gone"));
}

}  // namespace
}  // namespace vh
