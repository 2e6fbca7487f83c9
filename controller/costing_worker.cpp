/*
 * Turns a job's shared cues into costs in two steps: costed_cue_list builds a private list with
 * flattened pictures and copy facts put in, then run_costing_job hands that list to cost_cues and
 * indexes the outcome. Both steps work on one size map, job.inputs.file_bytes. It has to be filled
 * from the job's sizes before the list is built, because building adds, replaces and erases
 * entries in it.
 */
#include "controller/costing_worker.h"

#include "app/folders.h"
#include "show/lengths.h"

#include <system_error>

namespace vh {

CueList costed_cue_list(const CostingJob& job, std::map<std::string, std::uint64_t>& file_bytes) {
    CueList list = job.rest ? job.rest->main_list() : CueList{};
    list.cues.clear();
    list.cues.reserve(job.cues.size());
    for (const std::shared_ptr<const Cue>& cue : job.cues) list.cues.push_back(*cue);
    for (const auto& [at, groups] : job.flat) {
        // Flat pictures are matched by position, so one that lies past the last cue is skipped
        // instead of indexing out of range.
        if (at >= list.cues.size()) continue;
        put_flat_pictures(list.cues[at], groups);
        for (const FlatPictureGroup& g : groups)
            for (const Video& picture : g.pictures) {
                std::error_code ec;
                // The error_code form does not throw: a picture whose size can't be read just
                // leaves the map as it was.
                const std::uintmax_t size = std::filesystem::file_size(path_from_utf8(picture.file), ec);
                if (!ec) file_bytes[picture.id] = size;
            }
    }
    for (Cue& cue : list.cues) {
        for (Video& v : cue.videos) {
            if (v.codec.rfind("HAP", 0) == 0 || is_still(v)) continue;
            const CostingCopyFacts* state = nullptr;
            if (job.copies) {
                const auto found = job.copies->find(v.id);
                if (found != job.copies->end()) state = &found->second;
            }
            // Without a usable state the video is costed as the source file it names.
            if (!state || state->status == MediaStatus::no_file || state->status == MediaStatus::missing) continue;
            const bool facts = state->from_copy && is_hap_codec_text(state->codec) && state->width > 0 &&
                               state->height > 0;
            if (state->status == MediaStatus::ready && facts) {
                v.codec = state->codec;
                v.width = state->width;
                v.height = state->height;
                if (state->fps > 0) v.fps = state->fps;
                if (state->bytes > 0) file_bytes[v.id] = std::uint64_t(state->bytes);
                else file_bytes.erase(v.id);
            } else if (v.width >= 1) {
                // Reached when the copy is not ready or its facts are incomplete. The source's
                // size must go, or it would pass for the copy's.
                v.codec = cue.copies ? "HAP" : "HAP Q";
                file_bytes.erase(v.id);
            }
        }
    }
    return list;
}

CostingResult run_costing_job(CostingJob& job) {
    static const CostModel model{};
    if (job.sizes) job.inputs.file_bytes = *job.sizes;
    const CueList list = costed_cue_list(job, job.inputs.file_bytes);
    CostingResult result;
    result.costs = cost_cues(list, job.profile, job.inputs, model);
    result.on_show_machine = job.on_show_machine;
    for (std::size_t i = 0; i < result.costs.size(); ++i) {
        result.index[result.costs[i].cue_id] = i;
        if (!result.costs[i].problems.empty()) ++result.over_budget;
    }
    return result;
}

}  // namespace vh
