// Input: a show file's text, a zero byte, then the script: each three bytes one sequencer
// operation (which, and two bytes choosing its cue, layer or size). Without a zero byte the
// whole input is the show and a fixed script plays it.
#include "fuzz/fuzz_target.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/cue_spec.h"
#include "show/show_file.h"
#include "tests/engine/sequencer_checks.h"

namespace vh_fuzz_cue_script {

namespace {

void fail(const std::string& problem, std::size_t step) {
    std::fprintf(stderr, "step %zu: %s\n", step, problem.c_str());
    std::abort();
}

}  // namespace

VH_FUZZ_TARGET(cue_script)(const uint8_t* data, size_t size) {
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const std::size_t text_size = zero ? static_cast<std::size_t>(zero - data) : size;
    vh::OpenShowResult read = vh::show_from_json_text(std::string(reinterpret_cast<const char*>(data), text_size));
    if (!read.ok) return 0;
    const vh::Show& show = read.show;
    const vh::CueList& list = show.main_list();

    // Compiling with both lookups and the project: one spec per cue, whatever the show holds.
    const vh::CueSpecList specs = vh::compile_cue_specs(
        list, "/show", show.fade_out_all,
        [](const std::string& path) { return static_cast<int>(path.size() % 3) - 1; },
        show.crossfade, [](const vh::Video& v) { return v.id.size() % 2 ? std::string() : "/copies/" + v.id; },
        &show.lucimesh);
    if (specs->size() != list.cues.size()) fail("compiled list has the wrong length", 0);

    vh::seqcheck::Driver driver(list, show.crossfade, show.fade_out_all);
    driver.seq.jump_tracking = show.jump_tracking;
    driver.seq.go_ends_previous = show.go_ends_previous;
    if (std::string f = vh::seqcheck::fault(driver.seq); !f.empty()) fail(f, 0);

    static const uint8_t fixed[] = {0, 0, 0, 6, 4, 0, 18, 0, 0, 2, 3, 0, 6, 7, 0, 4, 0, 0, 5, 0, 0, 6, 9, 0};
    const uint8_t* script = zero ? zero + 1 : fixed;
    const std::size_t script_size = zero ? size - text_size - 1 : sizeof fixed;
    for (std::size_t i = 0; i + 3 <= script_size && i < 3 * 400; i += 3) {
        const std::string problem = driver.step(script[i], script[i + 1], script[i + 2]);
        if (!problem.empty()) fail(problem, i / 3);
    }
    return 0;
}

}  // namespace vh_fuzz_cue_script
