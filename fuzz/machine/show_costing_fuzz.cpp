// Any text read as a show and costed as the controller does: against the show machine's own
// profile when it reads, against a well-equipped and a bare computer otherwise. The costing must
// neither throw nor run on forever, and must give one cost per cue.
#include "fuzz/fuzz_target.h"
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/cue_costing.h"
#include "machine/machine_profile.h"
#include "show/show_file.h"

namespace vh_fuzz_show_costing {

namespace {

vh::CostInputs inputs_of(const vh::Show& show) {
    vh::CostInputs in;
    in.frame_rate = show.frame_rate.den != 0 ? double(show.frame_rate.num) / double(show.frame_rate.den) : 60.0;
    in.crossfade = show.crossfade;
    for (const vh::OutputConfig& o : show.outputs) {
        vh::CostInputs::Output out;
        out.id = o.id;
        if (o.is_pixel) {
            out.width = o.pixel_width * 4;
            out.height = o.pixel_height * 4;
        }
        for (const vh::OutputFeed& f : o.feeds) {
            out.feeds.push_back(f.screen);
            out.feed_pixels += f.place.is_whole() ? double(out.width) * out.height
                                                  : double(f.place.width) * f.place.height * (o.is_pixel ? 16 : 1);
        }
        in.outputs.push_back(std::move(out));
    }
    for (const vh::Screen& s : show.stage.screens) in.screens.push_back({s.id, s.pixels_across, s.pixels_down});
    // Sizes for every layer, some of them absent, so both kinds of disk costing run.
    for (const vh::Cue& c : show.main_list().cues) {
        for (const vh::Video& v : c.videos)
            if (v.id.size() % 3 != 0) in.file_bytes[v.id] = v.id.size() * 123456789ull;
        for (const vh::Sound& s : c.sounds)
            if (s.id.size() % 3 != 1) in.file_bytes[s.id] = s.id.size() * 98765ull;
    }
    return in;
}

void cost(const vh::Show& show, const vh::MachineProfile& profile, const vh::CostInputs& in) {
    const vh::CueList& list = show.main_list();
    const std::vector<vh::CueCost> costs = vh::cost_cues(list, profile, in, vh::CostModel{});
    if (costs.size() != list.cues.size()) {
        std::fprintf(stderr, "%zu costs for %zu cues\n", costs.size(), list.cues.size());
        std::abort();
    }
    for (const vh::CueCost& c : costs) {
        if (c.problems.size() > 5) std::abort();
        (void)c.summary();
    }
}

}  // namespace

VH_FUZZ_TARGET(show_costing)(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const vh::OpenShowResult opened = vh::show_from_json_text(text);
    if (!opened.ok) return 0;
    const vh::CostInputs in = inputs_of(opened.show);

    vh::MachineProfile show_machine;
    std::string error;
    if (!opened.show.machine_profile.empty() && vh::read_machine_profile(opened.show.machine_profile, show_machine, error))
        cost(opened.show, show_machine, in);

    vh::MachineProfile big;
    big.cpu_cores = 8;
    big.unpack_bytes_per_s_core = 1.5e9;
    big.drive_bytes_per_s = 2e9;
    big.gpus = {{"GPU", "Vendor", "integrated", 8000000000ull, true}};
    cost(opened.show, big, in);
    cost(opened.show, vh::MachineProfile{}, vh::CostInputs{});
    return 0;
}

}  // namespace vh_fuzz_show_costing
