// Time of one edit through the edit history on a 1,000-cue show with layers and keys, beside a
// bare deep copy of the show (what a step costs when each step copies the whole show) and a
// whole-show comparison (what finding the changed cues costs), and the resident memory that
// 200 undo steps hold. The interface applies an edit per drag step, so an edit
// must stay well inside the 16.7 ms frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "show/cue_edits.h"
#include "show/edit_history.h"
#include "show/layer_values.h"

namespace {

using Clock = std::chrono::steady_clock;

// The generator is seeded, so the same n and seed give the same lengths, levels and key values on
// each call; the ids come from vh::new_id instead.
vh::Show make_show(int n, unsigned seed) {
  std::mt19937 rng(seed);
  auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  vh::Show show;
  vh::make_new_show(show);
  vh::CueList& l = show.ensure_main_list();
  for (int i = 0; i < n; ++i) {
    vh::Cue c;
    c.id = vh::new_id();
    c.number = std::to_string(i + 1);
    c.name = "Scene " + std::to_string(i / 10) + " cue " + std::to_string(i);
    // Cues at i = 3, 7, 11 and so on get 2 here, the rest 0.
    c.starts = static_cast<std::uint8_t>(i % 4 == 3 ? 2 : 0);
    // The first three cues of each ten share a group. Cue 10 adds the record "g10", and cues 11
    // and 12 then name it through i - i % 10, so the record is there before its later members.
    if (i % 10 < 3) {
      if (i % 10 == 0) l.groups.push_back({"g" + std::to_string(i), "Group"});
      c.group = "g" + std::to_string(i - i % 10);
    }
    for (int k = 0; k < 2; ++k) {
      vh::Sound s;
      s.id = vh::new_id();
      s.file = "media/sound-" + std::to_string(i % 50) + "-" + std::to_string(k) + ".wav";
      s.start = real(0, 2);
      s.file_length = real(5, 60);
      s.routes = {{0, 0, 0}, {1, 1, 0}};
      for (int j = 0; j < 5; ++j) vh::put_sound_key(s.keys, {j * 1.5, vh::curve_linear, -real(0, 20)});
      if (k == 1 && i % 8 == 0) {
        s.end.kind = vh::end_until_stopped;
        s.end.group = true;
      }
      c.sounds.push_back(s);
    }
    for (int k = 0; k < 2; ++k) {
      vh::Video v;
      v.id = vh::new_id();
      v.file = "media/movie-" + std::to_string(i % 80) + "-" + std::to_string(k) + ".mov";
      v.start = real(0, 2);
      v.file_length = real(5, 120);
      v.outputs = {k + 1};
      for (int j = 0; j < 10; ++j) {
        vh::VideoKey key;
        key.t = j * 0.8;
        key.mask = vh::value_all;
        key.values.opacity = real(0, 1);
        key.values.x = real(-1, 1);
        vh::put_video_key(v.keys, key);
      }
      c.videos.push_back(v);
    }
    vh::TavikItem t;
    t.id = vh::new_id();
    t.fixture = "canvas:c1";
    for (int ch = 1; ch <= 10; ++ch) t.set_level(ch, ch * 10);
    for (int j = 0; j < 5; ++j) {
      vh::TavikKey key;
      key.t = j;
      // With j from 0 to 4 the levels run 0 to 160 and 255 down to 95, so both stay within a byte.
      key.levels = {{1, j * 40}, {2, 255 - j * 40}};
      vh::put_tavik_key(t.keys, key);
    }
    c.taviks.push_back(t);
    vh::FadeAction f;
    f.id = vh::new_id();
    f.at = 2.0;
    c.fades.push_back(f);
    l.cues.push_back(std::move(c));
  }
  // Some ends at later cues and after a later cue's GO.
  for (int i = 0; i + 5 < n; i += 7) {
    // A second pass is needed because a layer can point only at a cue whose id is already made.
    // The bound i + 5 < n keeps i + 3 and i + 5 inside the list: with 1,000 cues the last i is
    // 994, which points at cues 997 and 999.
    vh::LayerEnd& e = l.cues[static_cast<std::size_t>(i)].videos[0].end;
    e.kind = vh::end_at_cue;
    e.cue = l.cues[static_cast<std::size_t>(i + 5)].id;
    l.cues[static_cast<std::size_t>(i)].sounds[0].end.after = l.cues[static_cast<std::size_t>(i + 3)].id;
  }
  vh::tidy_after_edit(show, vh::layer_files(show));
  return show;
}

// The second number in statm counts resident pages, hence the page size factor. Returns -1 when
// the file can't be opened or parsed.
long resident_bytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long size = 0, resident = 0;
  const int got = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return got == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

// Passes the run's index to f so that each run can edit another place. Needs at least one run; for
// an even count it takes the upper of the two middle times, such as index 25 of 50.
template <typename F>
double median_ms(int runs, F&& f) {
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    f(r);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void run(int n) {
  const vh::Show show = make_show(n, 7);
  std::printf("%d cues:\n", n);

  volatile std::size_t sink = 0;
  // The copy dies inside the lambda, so its time includes freeing it. The volatile sink keeps the
  // compiler from dropping the work.
  const double copy = median_ms(50, [&](int) {
    vh::Show c = show;
    sink = sink + c.cue_lists[0].cues.size();
  });
  vh::Show tidied = show;
  const double passes = median_ms(50, [&](int) { vh::tidy_after_edit(tidied, vh::layer_files(tidied)); });
  const double compare = median_ms(50, [&](int) { sink = sink + (tidied == show); });

  // Hands back heap pages freed by the copies above. Left resident, they could be reused by the
  // history and make its memory look smaller.
  malloc_trim(0);
  const long rss0 = resident_bytes();
  vh::EditHistory h;
  std::int64_t now = 0;
  // The history reads now by reference, so its time moves only where the runs below advance it, in
  // nanoseconds.
  h.set_clock([&] { return now; });
  h.reset(show, {}, false);
  const long rss_show = resident_bytes();

  // Unmerged edits: one step each, 3 s apart; the first 200 fill the undo list.
  auto level_edit = [](int r) {
    // r is captured by value because the returned edit outlives this call's parameter.
    return [r](vh::Show& s) {
      vh::CueList& l = s.ensure_main_list();
      // The step of 37 shares no factor with 1,000, so 300 runs reach 300 different cues: r = 75
      // sets cue index 775 to -15 dB.
      l.cues[static_cast<std::size_t>(r * 37 % l.cues.size())].sounds[0].level_db = -r % 60;
    };
  };
  const double unmerged = median_ms(300, [&](int r) {
    now += 3'000'000'000;
    h.apply("Sound level", level_edit(r));
  });
  malloc_trim(0);
  const long rss_full = resident_bytes();

  // A drag: the same merge key every frame.
  const double merged = median_ms(300, [&](int r) {
    // Time advances 16 ms a run, about one frame. The merge key stays the same although each run
    // changes another cue.
    now += 16'000'000;
    h.apply("Sound level", level_edit(r), "level");
  });
  const double structural = median_ms(100, [&](int r) {
    now += 3'000'000'000;
    h.apply("Move cues", [r](vh::Show& s) {
      vh::CueList& l = s.ensure_main_list();
      // For r = 40 this moves the cue at index 520 with target 160. The target wraps at 1000, the
      // show size main passes.
      vh::move_cues(l, {l.cues[static_cast<std::size_t>(r * 13 % l.cues.size())].id}, r * 29 % 1000);
    });
  });
  // Undo has to run before redo, which replays what was undone; the first steps taken back are the
  // cue moves just made.
  const double undo = median_ms(100, [&](int) { h.undo(); });
  const double redo = median_ms(100, [&](int) { h.redo(); });

  std::printf("  deep copy of the show           %8.3f ms  (what a step costs when it copies the show)\n", copy);
  std::printf("  tidying passes, whole-show form  %8.3f ms\n", passes);
  std::printf("  comparing two equal shows       %8.3f ms\n", compare);
  std::printf("  apply, new step                 %8.3f ms  (%.2f x copy, %.1f%% of a 16.7 ms frame)\n",
              unmerged, unmerged / copy, 100.0 * unmerged / 16.7);
  std::printf("  apply, merged drag step         %8.3f ms  (%.2f x copy)\n", merged, merged / copy);
  std::printf("  apply, move a cue               %8.3f ms\n", structural);
  std::printf("  undo / redo                     %8.3f / %.3f ms\n", undo, redo);
  std::printf("  resident: one show %.1f MiB; 200 undo steps %.1f MiB (%.2f MiB a step)\n",
              (rss_show - rss0) / 1048576.0, (rss_full - rss_show) / 1048576.0,
              (rss_full - rss_show) / 1048576.0 / static_cast<double>(h.undo_steps().size()));
  std::printf("  steps held: %zu undo\n", h.undo_steps().size());
}

}  // namespace

int main() {
  run(1000);
  return 0;
}
