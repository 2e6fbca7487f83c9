// The pixel project's per-frame checks on a project of 200 devices and 15 canvases: the patch
// check, and for every device its push configuration with its fingerprint and its universes.
// The Lucimesh panel calls these several times a frame, so each is printed as a share of a
// 16.7 ms frame, beside a plain copy of the same project measured in the same run.
//
//   bench_project_checks [--reps N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "devices/project/fingerprint.h"
#include "devices/project/follow.h"
#include "devices/project/patch_check.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameUs = 1e6 / 60;

// A show-sized project: 15 canvases with 32 x 16 matrices on, 200 devices spread over them
// (every tenth sends to its strand), 8 x 8 grids, each on its default canvas and one more.
vh::lu::Project big_project() {
  vh::lu::Project p;
  p.show_id = "0123456789abcdef";
  for (int i = 0; i < 15; ++i) {
    vh::lu::Canvas c = vh::lu::new_canvas("Canvas " + std::to_string(i + 1));
    c.control_universe = 1 + i / 6;
    c.control_address = 1 + (i % 6) * 84;
    c.passthrough.enabled = true;
    c.passthrough.start_universe = 100 + i * 4;
    c.passthrough.matrix_w = 32;
    c.passthrough.matrix_h = 16;
    p.canvases.push_back(c);
  }
  for (int i = 0; i < 200; ++i) {
    vh::lu::Tavik t = vh::lu::new_tavik("Tavik " + std::to_string(i + 1));
    t.control_universe = 10 + i / 170;
    t.control_address = 1 + (i % 170) * 3;
    t.canvas_id = p.canvases[i % 15].id;
    t.canvas_ids = {t.canvas_id, p.canvases[(i + 1) % 15].id};
    t.pt_universe = 200 + i;
    t.pt_target = i % 10 == 0 ? vh::lu::target_strand : vh::lu::target_canvas_layer;
    t.transform.rotation = float(i);
    p.taviks.push_back(t);
  }
  return p;
}

// Microseconds per call: the best of five runs of `reps` calls.
double time_us(int reps, const std::function<void()>& work) {
  double best = 1e300;
  for (int run = 0; run < 5; ++run) {
    const auto t0 = Clock::now();
    for (int r = 0; r < reps; ++r) work();
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / reps;
    best = std::min(best, us);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 50;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--reps") reps = std::max(1, std::atoi(argv[i + 1]));

  const vh::lu::Project project = big_project();
  std::size_t sink = 0;
  const double copy_us = time_us(reps, [&] {
    vh::lu::Project copy = project;
    sink += copy.taviks.size();
  });
  std::size_t findings = 0;
  const double check_us = time_us(reps, [&] {
    findings = vh::lu::check_patch(project).size();
    sink += findings;
  });
  const double config_us = time_us(reps, [&] {
    for (const vh::lu::Tavik& t : project.taviks) sink += vh::lu::config_fingerprint(vh::lu::tavik_config(project, t)).size();
  });
  const double universes_us = time_us(reps, [&] {
    for (const vh::lu::Tavik& t : project.taviks) sink += vh::lu::tavik_universes(project, t).size();
  });
  const double follow_us = time_us(reps, [&] { sink += vh::lu::follow_choices(project).size(); });

  std::printf("project: %zu canvases, %zu devices; the patch check finds %zu; %d calls a run, best of 5\n",
              project.canvases.size(), project.taviks.size(), findings, reps);
  std::printf("%-46s %10s %12s %12s\n", "", "us a call", "frame share", "x a copy");
  const auto row = [&](const char* what, double us) {
    std::printf("%-46s %10.1f %11.2f%% %12.1f\n", what, us, 100.0 * us / kFrameUs, us / copy_us);
  };
  row("project copy (peer)", copy_us);
  row("check_patch", check_us);
  row("tavik_config + config_fingerprint, 200 devices", config_us);
  row("tavik_universes, 200 devices", universes_us);
  row("follow_choices", follow_us);
  const double all_us = check_us + config_us + universes_us;
  row("check, configs, fingerprints and universes", all_us);
  std::printf("%s\n", all_us > 1000 ? "above 1 ms a frame in all: cache the results by edit revision"
                                     : "under 1 ms a frame in all");
  return sink == 0 ? 1 : 0;
}
