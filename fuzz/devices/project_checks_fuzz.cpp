// Reads any text as a pixel project and runs every check the panels and the controller run on
// it. Nothing may crash; the results must keep their own promises.
#include "fuzz/fuzz_target.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "devices/project/fingerprint.h"
#include "devices/project/follow.h"
#include "devices/project/patch_check.h"
#include "devices/project/pattern_holds.h"
#include "devices/project/project_json.h"

namespace vh_fuzz_project_checks {

namespace {

// Aborting, where returning would pass unnoticed, is what makes libFuzzer keep the input as a
// crash.
void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

VH_FUZZ_TARGET(project_checks)(const uint8_t* data, size_t size) {
  // With exceptions off, text that is not JSON comes back as a discarded value, which ends the run
  // on the line below.
  const nlohmann::json value =
      nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (value.is_discarded()) return 0;
  vh::lu::Project project;
  std::vector<std::string> warnings;
  std::string error;
  if (!vh::lu::read_project(value, project, warnings, error)) return 0;

  // Canvases and taviks share one set because a finding's key may name either; an empty key names
  // no object and is allowed.
  std::set<std::string> ids;
  for (const vh::lu::Canvas& c : project.canvases) ids.insert(c.id);
  for (const vh::lu::Tavik& t : project.taviks) ids.insert(t.id);
  for (const vh::lu::PatchProblem& p : vh::lu::check_patch(project))
    if (!p.key.empty() && !ids.count(p.key)) fail("a finding names no object of the project");

  for (const vh::lu::Tavik& t : project.taviks) {
    const vh::TavikConfig config = vh::lu::tavik_config(project, t);
    // Exactly one of the two must hold: a pixel block with an empty reason, or no block with a
    // reason given. Both together, or neither, fails.
    if (config.has_pixel_block != config.no_pixel_block.empty()) fail("a pixel block and a reason for none");
    // An RGB pixel takes three channels, so 510 is the last start that fits: 510, 511 and 512.
    if (config.has_pixel_block && (config.start_address < 1 || config.start_address > 510))
      fail("a pixel start no RGB pixel fits at");
    if (vh::lu::config_fingerprint(config).size() != 16) fail("a fingerprint not 16 digits long");
    (void)vh::lu::tavik_universes(project, t);
  }

  std::vector<vh::lu::PatternOutput> outputs;
  for (const vh::lu::FollowChoice& choice : vh::lu::follow_choices(project)) {
    if (choice.label.size() > 255) fail("a follow label above 255 bytes");
    const vh::lu::FollowInfo info = vh::lu::describe_follow(project, choice.key);
    // The limits bind only a follow marked ok; one that is not may hold other numbers.
    if (info.ok && (info.width < 1 || info.width > 512 || info.height < 1 || info.height > 512 ||
                    info.universe < 1 || info.universe > 63999 || info.address < 1 || info.address > 510))
      fail("a usable follow outside its limits");
    // Numbers run from 1, as the size is read before the push: the first choice becomes output 1,
    // the second output 2.
    outputs.push_back({static_cast<std::int32_t>(outputs.size() + 1), "", true, true, choice.key});
  }
  for (const vh::lu::TestHold& h : vh::lu::test_pattern_holds(outputs, project))
    if (h.universe <= 0 || h.address <= 0) fail("an unpatched fixture held");
  (void)vh::lu::console_universes(project, {});
  return 0;
}

}  // namespace vh_fuzz_project_checks
