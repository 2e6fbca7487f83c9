/*
 * Draws the inspector part where a cue is locked for flattening, its picture format and renderer
 * are chosen, and rendering progress is shown. Each frame it asks for a fresh plan of the cue,
 * stops early when nothing can be merged, and otherwise derives frame and pixel totals from the
 * controller's jobs, or from a 1080p guess when there are none. Those totals feed both the file
 * sizes and the render times. Changes go straight out through the controller or the renderer
 * setter, and the next frame draws whatever they left behind.
 */
#include "media/flatten/flatten_section.h"

#include "app/size_text.h"
#include "controller/flatten_state.h"
#include "controller/show_controller.h"
#include "show/lengths.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace vh {

namespace {

// 1920 x 1080 pixels, the picture size the standard timers measure. Dividing a pixel total by it
// scales a measured time to the real outputs.
constexpr double full_hd = 2073600.0;

// The arguments go through C varargs, so a std::string must be passed as c_str(). Text beyond 511
// bytes is cut off.
std::string format(const char* f, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, f, args...);
    return text;
}

// Seconds are used below a minute and a half and minutes below an hour and a half, so small counts
// stay readable: 0.3 gives "about 1 s", 600 gives "about 10 min" and 5400 gives "about 1.5 h".
std::string time_estimate(double seconds) {
    if (seconds < 90) return format("about %.0f s", std::max(1.0, std::round(seconds)));
    if (seconds < 5400) return format("about %.0f min", seconds / 60);
    return format("about %.1f h", seconds / 3600);
}

// A radio button whose label wraps: in a narrow inspector a long label (lavapipe's device name
// in the GPU choice) would otherwise run past the right edge. The label selects too.
bool wrapped_radio(const std::string& label, bool active, int id) {
    // All buttons share the hidden label "##choice", so the id pushed here is what tells them
    // apart. It must be unique among the radios drawn in the same ID scope.
    ImGui::PushID(id);
    bool pressed = ImGui::RadioButton("##choice", active);
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(label.c_str());
    ImGui::PopTextWrapPos();
    // This asks about the item drawn last, which is the label text. Drawing anything between the
    // text and this test would make the wrong item clickable.
    if (ImGui::IsItemClicked()) pressed = true;
    ImGui::PopID();
    return pressed;
}

}  // namespace

// True only when the group's lowest layer is certain to cover the whole picture, fully solid, from
// start to end. Every doubtful case returns false, which here leads to the larger size estimate
// with alpha.
bool group_bottom_fills_screen(ShowController& c, const Cue& cue, const FlattenPlan::Group& group) {
    if (group.layer_ids.empty() || cue.videos.empty()) return false;
    const Video* bottom = nullptr;
    for (const Video& v : cue.videos)
        if (v.id == group.layer_ids.front()) bottom = &v;
    if (!bottom) return false;
    const Video& v = *bottom;
    const std::optional<FlattenMedia> media = flatten_media(c, v);
    // The codec found in the media itself goes before the one stored with the video, which serves
    // only when the media is unknown or names none.
    const std::string codec = media && !media->codec.empty() ? media->codec : v.codec;
    // These two formats carry no alpha. Any other codec, including an unknown one, is taken as
    // possibly see-through.
    if (codec != "HAP" && codec != "HAP Q") return false;
    if (v.fit != fit_fill && v.fit != fit_stretch) return false;
    // Any shift or rotation is refused, even where a larger scale would still cover the edges; the
    // test does not work out the real outline.
    if (v.scale < 1 || v.x != 0 || v.y != 0 || v.rotation != 0) return false;
    if (v.crop_left > 0 || v.crop_right > 0 || v.crop_top > 0 || v.crop_bottom > 0) return false;
    // Keys are refused without looking at their values, since they can change the layer over time.
    // A late start or a fade in would leave the first frames uncovered or partly clear.
    if (v.opacity < 1 || !v.keys.empty() || v.fade_in > 0 || v.start > 0) return false;
    // A layer that stops at its end must last as long as the cue: an 8 s video in a 10 s cue
    // leaves the last 2 s bare. The tiny margin keeps rounding in the two lengths from failing an
    // equal pair. Layers with another end behaviour skip these checks.
    if (v.at_end == at_end_stop) {
        if (v.fade_out > 0) return false;
        if (cue_length(cue) > cue_length(v) + 0.000001) return false;
    }
    return true;
}

FlattenSection::FlattenSection(ShowController& controller) : controller_(controller) {}

void FlattenSection::draw(const Cue& cue) {
    // Cleared before the first return, so the rectangle below counts only when the checkbox was
    // drawn in this very frame. A cue with fewer than two videos leaves it false.
    lock_drawn = false;
    if (cue.videos.size() < 2) return;
    ImGui::PushID("flatten");
    ui::divider();
    ui::section_caption("Lock and flatten");
    // ImGui needs a variable it can write to and the cue is const, so the box works on a copy and
    // the change goes through the controller.
    bool locked = cue.flatten;
    if (ImGui::Checkbox("Lock and flatten this cue", &locked)) controller_.set_flatten(cue.id, locked);
    lock_drawn = true;
    // These calls read the last item drawn, so they and the hover test must follow the checkbox
    // before anything else is drawn.
    lock_min[0] = ImGui::GetItemRectMin().x;
    lock_min[1] = ImGui::GetItemRectMin().y;
    lock_max[0] = ImGui::GetItemRectMax().x;
    lock_max[1] = ImGui::GetItemRectMax().y;
    if (ImGui::IsItemHovered())
        ui::tooltip("Renders the layers that can be merged into one picture per output, ahead of time,\nso the show "
                    "machine plays fewer videos at once. They play live until it is ready.\nEditing a locked cue "
                    "re-renders only the 2-second blocks the edit changes.");

    const FlattenPlan plan = plan_cue_flatten(controller_, cue);
    // Each early return from here on has to pop the "flatten" ID pushed above, or ImGui's ID stack
    // is left unbalanced.
    if (!plan.ok) {
        ui::text_wrapped_colored(ui::pal::muted, "It can't be flattened: " + plan.reason);
        ImGui::PopID();
        return;
    }
    // Only a locked cue is flattened; an unlocked one is told what locking it would do.
    const std::string summary = flatten_summary(plan);
    ui::text_wrapped_colored(plan.groups.empty() ? ui::pal::muted : ui::pal::dim,
                             cue.flatten            ? "Flattened: " + summary
                             : plan.groups.empty() ? summary
                                                   : "Locked, it plays " + summary);
    for (const FlattenPlan::Group& g : plan.groups)
        ui::text_wrapped_colored(ui::pal::dim, format("Videos %d to %d become one picture.", g.first + 1, g.last + 1));
    for (const FlattenPlan::Layer& l : plan.layers)
        if (l.plays && !l.reason.empty())
            ui::text_wrapped_colored(ui::pal::muted, format("Video %d stays live: %s", l.index + 1, l.reason.c_str()));
    if (plan.groups.empty()) {
        ImGui::PopID();
        return;
    }

    // Estimates.
    const CueFlattenInfo* info = controller_.flatten_info(cue.id);
    int32_t frames = 0;
    double pixels = 0;
    double layer_pixels = 0;
    if (info) {
        for (const FlattenGroupStatus& g : info->groups) {
            // The jobs belong to the plan stored beside them, so layers are counted there and not
            // in the fresh plan above. A group number outside that plan counts as no layers.
            const size_t layers =
                size_t(g.group) < info->plan.groups.size() ? info->plan.groups[size_t(g.group)].layer_ids.size() : 0;
            for (const FlattenOutputJob& j : g.jobs) {
                // Outputs render the same stretch of time, so frames takes the longest job while
                // pixels add up. Two 1080p outputs of a 3-layer group give 4,147,200 pixels and
                // 12,441,600 layer pixels.
                frames = std::max(frames, j.frames);
                pixels += double(j.width) * double(j.height);
                layer_pixels += double(j.width) * double(j.height) * double(layers);
            }
        }
    }
    // Without usable jobs, one 1080p output per group at 30 frames a second is assumed: a 10 s cue
    // with one group gives 300 frames of 2,073,600 pixels.
    if (!(frames > 0 && pixels > 0)) {
        frames = int32_t(std::ceil(plan.length * 30));
        pixels = double(plan.groups.size()) * full_hd;
    }
    // Tested apart from the totals above, because jobs can supply frames and pixels while their
    // group yields no layer count. The render time would then leave out the drawing.
    if (!(layer_pixels > 0)) {
        layer_pixels = 0;
        for (const FlattenPlan::Group& g : plan.groups) layer_pixels += double(g.layer_ids.size()) * full_hd;
    }
    // An estimate in bytes for all frames and outputs together. One 1080p output over 300 frames
    // gives about 498 MB, and about 746 MB with alpha. The factor of 1.5 is also why the texts
    // call HAP Q a third smaller.
    const double hap_q = pixels * double(frames) * 0.8;
    const double hap_q_alpha = 1.5 * hap_q;
    // One group whose bottom layer may leave gaps is enough to show the alpha size for the whole
    // cue.
    bool all_fill = true;
    for (const FlattenPlan::Group& g : plan.groups)
        if (!group_bottom_fills_screen(controller_, cue, g)) {
            all_fill = false;
            break;
        }

    ui::section_caption("Picture");
    struct Option {
        const char* key;
        const char* label;
        double size;
        const char* description;
    };
    // The keys are the values stored in the cue's flatten_picture, so renaming one would leave
    // cues that hold the old word with no button selected.
    const Option options[] = {
        {"auto", "Automatic", all_fill ? hap_q : hap_q_alpha,
         all_fill ? "Recommended: the bottom video fills the screen the whole time, so it is kept as HAP Q, a third "
                    "smaller than with alpha."
                  : "Recommended: keeps see-through parts only if the picture has them. Every frame is checked; if all "
                    "are solid it is kept as HAP Q, a third smaller."},
        {"alpha", "Always HAP Q Alpha", hap_q_alpha, "Always keeps see-through parts, even if every frame is solid. The largest."},
        {"black", "HAP Q over black", hap_q,
         "The smallest. See-through parts become black, so anything under this cue there (the cue before, during the "
         "crossfade; layers tracking in) is covered."},
    };
    for (const Option& o : options) {
        const bool is_auto = std::string(o.key) == "auto";
        const std::string solid = is_auto && !all_fill ? " (" + size_text(hap_q) + " if all solid)" : "";
        const std::string label = format("%s  ·  up to about %s%s%s", o.label, size_text(o.size).c_str(), solid.c_str(),
                                         is_auto ? "  ·  recommended" : "");
        // The position in the array serves as the radio's ID. The last comparison keeps a click on
        // the option already selected from being sent as a change.
        if (wrapped_radio(label, cue.flatten_picture == o.key, int(&o - options)) && cue.flatten_picture != o.key)
            controller_.set_flatten_picture(cue.id, o.key);
        ui::text_wrapped_colored(is_auto ? ui::pal::dim : ui::pal::muted, o.description);
    }
    if (frames > 0)
        ui::text_wrapped_colored(ui::pal::muted,
                                 format("Sizes are estimates for %d frames%s.", frames,
                                        info ? "" : " on a 1080p output at 30 frames a second (lock it for this show's outputs)"));
    draw_renderer(frames, pixels, layer_pixels);

    if (cue.flatten) {
        const FlattenSettings s = flatten_settings(controller_);
        const bool idle = controller_.status.playback.running.empty();
        if (s.choice == flatten_renderer_auto && s.timing)
            ui::text_wrapped_colored(ui::pal::accent,
                                     idle ? "Timing the renderers: rendering starts when that is done (a second or "
                                            "so). Its layers play live meanwhile."
                                          : "Waiting to time the renderers (cues running): rendering starts once the "
                                            "cues stop and the timings are taken. Its layers play live meanwhile.");
        if (info) {
            for (const FlattenGroupStatus& g : info->groups) {
                if (!g.message.empty())
                    ui::text_wrapped_colored(ui::pal::accent, "Not rendered: " + g.message + " Its layers play live.");
                for (const FlattenOutputJob& j : g.jobs) {
                    const media::FlattenService::Status& st = j.status;
                    // This range test relies on the order of the service's states: whatever lies
                    // from queued to joining is shown as work in progress.
                    if (st.state >= media::FlattenService::queued && st.state <= media::FlattenService::joining) {
                        const double p = media::FlattenService::progress(st);
                        const std::string text =
                            format("%dx%d: %s %d of %d blocks · %.0f%%", j.width, j.height,
                                   st.state == media::FlattenService::joining ? "joining" : "rendering", st.done,
                                   st.blocks, p * 100);
                        ImGui::ProgressBar(float(p), ImVec2(-1, 0), text.c_str());
                        ui::text_wrapped_colored(ui::pal::muted,
                                                 idle ? "Its layers play live until it is ready."
                                                      : "Waits while cues run, so the show never waits. Its layers "
                                                        "play live meanwhile.");
                    } else if (st.state == media::FlattenService::done) {
                        ui::pill("Flattened", ui::pill_green, true);
                        ImGui::SameLine();
                        ui::text_wrapped_colored(ui::pal::dim,
                                                 format("Ready, %dx%d: %s, %s. Plays from the next GO.", j.width,
                                                        j.height, st.opaque ? "HAP Q" : "HAP Q Alpha",
                                                        size_text(double(st.size)).c_str()));
                        // The flattened picture plays as a layer named "flat/" plus the job's
                        // name, which is how the playing layer is matched to this output.
                        for (const VideoLayerStatus& v : controller_.status.video_layers)
                            if (v.cue_id == cue.id && v.layer_id == "flat/" + j.name && (v.state == 2 || v.state == 3))
                                ui::pill(format("Showing the flattened picture %.1f of %.1f s", v.layer_time, v.length),
                                         ui::pill_green, true);
                    } else if (st.state == media::FlattenService::failed) {
                        ui::text_wrapped_colored(ui::pal::red, "Not flattened: " + st.message + " Its layers play live.");
                    }
                }
            }
        }
        // A negative count means there is no number to show, so the line is left out; zero is
        // still printed.
        const int32_t count = controller_.live_picture_count(cue.id);
        if (count >= 0)
            ui::text_wrapped_colored(ui::pal::muted, format("Plays %d picture%s at once now (%d live).", count,
                                                            count == 1 ? "" : "s", plan.playing));
    }
    ImGui::PopID();
}

// Estimates how long each renderer would take by scaling the measured times to this cue's pixels.
// Encoding grows with the output pixels, whereas drawing grows with the output pixels times the
// layers, which is why both totals are passed in.
void FlattenSection::draw_renderer(int32_t frames, double pixels, double layer_pixels) {
    ui::section_caption("Rendered by (this computer)");
    const FlattenSettings s = flatten_settings(controller_);
    const double encode = s.encode_time * pixels / full_hd;
    auto seconds = [&](double frame_ms) {
        // An unknown time must not enter the sum: a stored -1 would shorten the estimate. The -1
        // returned here shows up as "time not known", or "timing…" while the timers run.
        if (frame_ms <= 0 || s.encode_time <= 0 || frames < 1) return -1.0;
        // 6220800 is three layers of 1920 x 1080, the frame that was timed. With 20 ms to encode
        // and 30 ms to draw, one 1080p output of 3 layers over 300 frames takes (20 + 30) * 300 /
        // 1000 = 15 s, and two such outputs take 30 s.
        return (encode + frame_ms * layer_pixels / 6220800.0) * double(frames) / 1000.0;
    };
    const double gpu = seconds(s.gpu_time);
    const double cpu = seconds(s.cpu_time);
    const bool idle = controller_.status.playback.running.empty();
    const std::string gpu_label = "GPU (" + (s.gpu_name.empty() ? std::string("the GPU") : s.gpu_name) + ")";
    const std::string auto_text =
        s.timing ? (idle ? "Recommended: takes whichever is faster on this computer. Timing both now; rendering starts "
                           "when that is done."
                         : "Recommended: takes whichever is faster on this computer. Waiting to time the renderers "
                           "(cues running).")
                 : "Recommended: " + s.explanation;
    const std::string gpu_text =
        s.gpu_made ? "Draws with the outputs' own shader, so filtering matches live exactly; also draws HAP R. Uses "
                     "the GPU the outputs use, only while no cue runs."
                   : "Not available here" + (s.gpu_error.empty() ? std::string(".") : ": " + s.gpu_error + ".");
    struct Option {
        std::string label;
        double time;
        bool enabled;
        std::string description;
    };
    // The order must match flatten_renderer_auto, _gpu and _cpu (0, 1, 2), because the loop
    // compares the index with the stored choice and saves it as the new one.
    const Option options[] = {
        {"Automatic", s.timing ? -1.0 : (s.gpu_faster ? gpu : cpu), true, auto_text},
        {gpu_label, gpu, s.gpu_made, gpu_text},
        {"CPU", cpu, true,
         "Uses this computer's cores and leaves the GPU alone. Better where the GPU is weak or busy; HAP R layers "
         "stay live."},
    };
    for (int i = 0; i < 3; ++i) {
        const Option& o = options[i];
        const std::string time = o.time > 0 ? time_estimate(o.time) : s.timing ? "timing…" : "time not known";
        const std::string label =
            format("%s  ·  %s%s", o.label.c_str(), time.c_str(), i == 0 ? "  ·  recommended" : "");
        ImGui::BeginDisabled(!o.enabled);
        // IDs start at 100 to stay clear of the picture options, which use 0 to 2 in the same
        // "flatten" scope.
        if (wrapped_radio(label, s.choice == i, 100 + i) && s.choice != i)
            set_flatten_renderer(controller_, uint8_t(i));
        ImGui::EndDisabled();
        ui::text_wrapped_colored(i == 0 ? ui::pal::dim : ui::pal::muted, o.description);
    }
    ui::text_wrapped_colored(ui::pal::muted,
                             "The file size is the same either way. This choice is kept on this computer, not in the "
                             "show: blocks rendered by one are not mixed with the other's.");
}

}  // namespace vh
