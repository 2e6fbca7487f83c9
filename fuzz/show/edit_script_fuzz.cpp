// The input is an edit script: each step takes a few bytes that choose an edit and its
// arguments. Besides the operator's edits there are raw ones that put into the show what a
// show file can hold (repeated ids, ends and fades aimed anywhere, groups in pieces). After
// every edit the lists must be tidy, and undo must bring back exactly the show before it.
#include "fuzz/fuzz_target.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "show/cue_edits.h"
#include "show/cue_wording.h"
#include "show/edit_history.h"
#include "show/key_edits.h"
#include "show/references.h"

namespace vh_fuzz_edit_script {

namespace {

// A cursor over the script. Once the bytes run out next() gives 0, so an edit cut short still
// finishes, with zeros for its remaining arguments. below(m) gives 0 to m - 1; for m of 0 or less
// it gives 0 and uses up no byte.
struct Bytes {
  const std::uint8_t* p;
  std::size_t n;
  bool empty() const { return n == 0; }
  int next() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  int below(int m) { return m <= 0 ? 0 : next() % m; }
};

const char* const files[] = {"a.wav", "b.wav", "c.mov", "", "C:\\x\\d.png"};

// Gives the id of a cue in the list, or "missing" for an empty list or a draw divisible by 8, so
// edits also meet ids that no cue need have. Exhausted input draws 0 and so gives "missing" too.
std::string cue_id(const vh::CueList& l, Bytes& in) {
  if (l.cues.empty() || in.below(8) == 0) return "missing";
  return l.cues[static_cast<std::size_t>(in.below(int(l.cues.size())))].id;
}

// Does one edit on the main list, drawing its arguments from the script as it goes. The cue index
// is drawn before the switch, whatever the op. With an empty list c is null, so a case that uses c
// must test it first.
void run(int op, vh::Show& s, Bytes& in) {
  vh::CueList& l = s.ensure_main_list();
  const int n = static_cast<int>(l.cues.size());
  const int i = in.below(n);
  vh::EditMessages m;
  vh::Cue* c = n > 0 ? &l.cues[static_cast<std::size_t>(i)] : nullptr;
  switch (op) {
    // The position runs from -2 to n, past both ends of the list: with 4 cues the draw is 0 to 6
    // and the position -2 to 4.
    case 0: vh::insert_new_cue(l, in.below(n + 3) - 2, "c"); break;
    case 1: {
      vh::CueIds ids{cue_id(l, in), cue_id(l, in)};
      // References are fixed while the cues are still in the list, and only then are the cues
      // removed. The two ids may be equal, or name no cue.
      vh::fix_references_after_delete(s, ids, &m);
      vh::remove_cues(s.ensure_main_list(), ids, &m);
      break;
    }
    case 2: vh::move_cues(l, {cue_id(l, in), cue_id(l, in)}, in.below(n + 3) - 1); break;
    case 3: {
      // A paste can add two cues, so long lists take no more of them; this bounds the work of the
      // queries below and of the whole-show comparisons.
      if (n > 30) return;
      std::vector<vh::Cue> copies;
      if (c) copies.push_back(*c);
      if (c && in.below(2)) copies.push_back(l.cues[static_cast<std::size_t>(in.below(n))]);
      vh::insert_pasted(l, in.below(n + 2) - 1, copies, in.below(2), &m);
      break;
    }
    case 4: vh::renumber(l, {cue_id(l, in)}, std::to_string(in.next()), in.below(2) ? "0.001" : "0"); break;
    case 5:
      if (!c) return;
      // Groups are added with ids "0" to "3", without looking for one already there, while a cue
      // can be put in "0" to "4". So group ids can repeat, and a cue can name a group that is not
      // in the list.
      if (in.below(2)) l.groups.push_back({std::to_string(in.below(4)), ""});
      c->group = std::to_string(in.below(5));
      break;
    case 6: if (c) c->starts = static_cast<std::uint8_t>(in.below(4)); break;
    case 7: {  // a layer, with a raw end
      if (!c) return;
      vh::LayerEnd e;
      e.kind = static_cast<std::uint8_t>(in.below(4));
      e.cue = cue_id(l, in);
      e.at = in.below(3);
      e.group = in.below(4) == 0;
      if (in.below(4) == 0) e.after = cue_id(l, in);
      // One draw in four gives the shared id "dup", so layers in the same cue or in different cues
      // can carry equal ids.
      const std::string id = in.below(4) ? vh::new_id() : "dup";
      switch (in.below(3)) {
        case 0: { vh::Sound x; x.id = id; x.file = files[in.below(5)]; x.end = e; x.replace = in.below(2); c->sounds.push_back(x); break; }
        case 1: { vh::Video x; x.id = id; x.file = files[in.below(5)]; x.end = e; x.replace = in.below(2); if (in.below(2)) x.outputs = {in.below(4)}; c->videos.push_back(x); break; }
        default: { vh::TavikItem x; x.id = id; x.fixture = in.below(2) ? "canvas:a" : "tavik:b"; x.set_level(in.below(90) - 2, in.next()); x.end = e; c->taviks.push_back(x); break; }
      }
      break;
    }
    case 8: {  // keys
      if (!c) return;
      // The id is that of the first video, else the first sound, else "dup", which may match no
      // layer. A cue with taviks may use its first one instead.
      std::string id = c->videos.empty() ? (c->sounds.empty() ? "dup" : c->sounds[0].id) : c->videos[0].id;
      if (!c->taviks.empty() && in.below(2)) id = c->taviks[0].id;
      // Times run from -0.5 to 1.25 in quarter steps. So few values, all exact in binary, make
      // later edits land on the times of earlier keys.
      const double t = in.below(8) * 0.25 - 0.5;
      switch (in.below(6)) {
        case 0: vh::add_key(*c, id, in.below(40) - 2, t); break;
        case 1: vh::delete_key(*c, id, in.below(40) - 2, t); break;
        case 2: vh::move_key(*c, id, in.below(40) - 2, t, t + in.below(5) - 2); break;
        case 3: vh::set_keys(*c, t, in.below(2) ? vh::LayerFilter{} : [](vh::LayerKind, const std::string&) { return true; }); break;
        case 4: vh::delete_keys_at(*c, t); break;
        default: vh::set_key_curve(*c, id, t, static_cast<vh::KeyCurve>(in.below(3))); break;
      }
      break;
    }
    case 9: {  // layer keys and references
      if (!c) return;
      if (in.below(2)) {
        vh::put_layer_key(*c, cue_id(l, in), in.below(2), in.below(4), {}, in.next() - 128, static_cast<std::uint8_t>(in.next()));
      } else {
        vh::FadeAction f;
        f.cue = cue_id(l, in);
        c->fades.push_back(f);
        vh::InputBinding b;
        b.cue = cue_id(l, in);
        s.inputs.bindings.push_back(b);
      }
      break;
    }
    default:  // a raw repeated cue id
      // Both cues are drawn from the same list, so this may also copy a cue's id onto itself.
      if (c && n > 1) c->id = l.cues[static_cast<std::size_t>(in.below(n))].id;
      break;
  }
  // Read-only queries over whatever the list holds now.
  for (int k = -1; k <= n; ++k) {
    (void)vh::up_layers(l, k);
    (void)vh::cue_row_details(l, k);
    (void)vh::key_summary_text(l, k);
  }
  (void)vh::check_ends_after_move(l);
}

// Holds after an edit, however raw: a listed group has at least one cue, with no other group's cue
// between its first and last.
void check_tidy(const vh::Show& show) {
  for (const vh::CueList& l : show.cue_lists) {
    for (const vh::CueGroup& g : l.groups) {
      const auto [first, last] = l.group_range(g.id);
      if (first < 0) std::abort();
      for (int k = first; k <= last; ++k)
        if (l.cues[static_cast<std::size_t>(k)].group != g.id) std::abort();
    }
    // The first cue has nothing before it to start from, so its starts is 0. For the others, the
    // cue before mirrors the value in follow: if the third cue's starts is 2, the second's follow
    // must be 2. The last cue's follow is not checked.
    if (!l.cues.empty() && l.cues[0].starts != 0) std::abort();
    for (std::size_t j = 1; j < l.cues.size(); ++j)
      if (l.cues[j - 1].follow != l.cues[j].starts) std::abort();
  }
}

}  // namespace

VH_FUZZ_TARGET(edit_script)(const std::uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  vh::EditHistory h;
  std::int64_t now = 0;
  // The history takes its time from now, which only the script moves, so the same input gives the
  // same times on each run. The lambda holds now by reference.
  h.set_clock([&] { return now; });
  int steps = 0;
  while (!in.empty() && steps++ < 200) {
    const int op = in.below(12);
    now += in.below(4) * 1'000'000'000LL;
    // Ops 0 to 9 pick the numbered cases in run, 10 falls to its default, and 11 is a plain undo.
    // Its result is ignored because there may be nothing to undo. The step it takes back is left
    // for redo, so the next edit is made with redo steps waiting.
    if (op == 11) {
      h.undo();
      continue;
    }
    const vh::Show before = h.show();
    const bool own_step = in.below(2) == 0;  // no merge key: always a step of its own
    // The edit must be accepted even when run returns early and changes nothing.
    if (!h.apply("Fuzz", [&](vh::Show& s) { run(op, s, in); }, own_step ? "" : "k")) std::abort();
    check_tidy(h.show());
    if (h.undo_steps().size() + h.redo_steps().size() > vh::EditHistory::max_steps) std::abort();
    const vh::Show after = h.show();
    if (!h.undo()) std::abort();
    // With the key "k" the edit may have merged into an earlier step, and undo then goes back
    // further than before. Only a step of its own can be compared with it.
    if (own_step && !(h.show() == before)) std::abort();
    // Redo must give the edited show in both cases, and it leaves the edit in place for the next
    // step to build on.
    if (!h.redo() || !(h.show() == after)) std::abort();
  }
  return 0;
}

}  // namespace vh_fuzz_edit_script
