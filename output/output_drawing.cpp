// What an output shows: the pattern pass, the video layers drawn directly on it and its
// feeds of screen pictures; the shared pattern and layer renderers, each target's render pass
// and pipelines, and the screen pictures drawn before any output.
#include "output/output_renderer.h"

#include "app/log.h"
#include "engine/engine_commands.h"
#include "output/gpu_context.h"
#include "output/layer_shader.h"
#include "output/test_patterns.h"
#include "output/vk_helpers.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace vh {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A pixel output is drawn at four times its cells, so a feed's place in cells scales by 4.
int32_t times_four(int32_t v) {
    // The product is formed in 64 bits, where it cannot overflow, and only then limited:
    // 600,000,000 would become 2,400,000,000 and is cut to 2,147,483,647, while 25 simply gives
    // 100.
    const int64_t x = int64_t{v} * 4;
    return static_cast<int32_t>(std::clamp<int64_t>(x, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Builds the two shader modules and the layouts that all targets share, once. A missing device
// returns false without marking a failure, so a later call can still succeed; a failed Vulkan step
// sets pattern_failed_ and is not tried again, which also keeps the error from being logged anew
// at each call.
bool OutputRenderer::ensure_pattern_renderer() {
    if (pattern_ready_) return true;
    if (pattern_failed_ || !device_) return false;
    const char* what = nullptr;
    // From here on each step runs only while `what` is null, so the first failure skips the rest
    // and gives its name to the log message.
    vertex_module_ = vk::shader_module(device_, fullscreen_vertex_spirv());
    if (!vertex_module_) what = "vertex shader";
    if (!what) {
        pattern_module_ = vk::shader_module(device_, pattern_fragment_spirv());
        if (!pattern_module_) what = "fragment shader";
    }
    if (!what && vk::make_set_layout(device_, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, pattern_set_layout_) != VK_SUCCESS)
        what = "descriptor layout";
    if (!what && vk::make_pipeline_layout(device_, pattern_set_layout_, 0, 0, pattern_layout_) != VK_SUCCESS)
        what = "pipeline layout";
    if (what) {
        Log::get().error("Output", std::string("Could not create the pattern renderer: ") + what + ".");
        pattern_failed_ = true;
        return false;
    }
    pattern_ready_ = true;
    return true;
}

// Needs ensure_pattern_renderer to have succeeded, because make_pipeline pairs the layer fragment
// shader with the vertex module made there. When the pattern side is not ready it returns false
// without setting layers_failed_; a failure of its own steps is final, and outputs go on with
// patterns alone.
bool OutputRenderer::ensure_layer_renderer() {
    if (layers_ready_.load()) return true;
    if (layers_failed_ || !pattern_ready_) return false;
    const char* what = nullptr;
    layer_module_ = vk::shader_module(device_, layer_fragment_spirv());
    if (!layer_module_) what = "shader";
    if (!what &&
        vk::make_set_layout(device_, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2, layer_set_layout_) != VK_SUCCESS)
        what = "descriptor layout";
    if (!what && vk::make_pipeline_layout(device_, layer_set_layout_, VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(LayerPush),
                                          layer_layout_) != VK_SUCCESS)
        what = "pipeline layout";
    if (!what && vk::make_linear_sampler(device_, sampler_) != VK_SUCCESS) what = "sampler";
    if (!what && vk::make_descriptor_pool(device_, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 256, 128, true,
                                          layer_pool_) != VK_SUCCESS)
        what = "descriptor pool";
    // Each upload slot gets its own command buffer, pool and fence. The check at the top of the
    // loop also skips the slots when an earlier step has already failed.
    for (UploadSlot& u : uploads_) {
        if (what) break;
        if (vk::make_command_buffer(device_, context_.queue_family, VK_COMMAND_POOL_CREATE_TRANSIENT_BIT,
                                    u.command_pool, u.command_buffer) != VK_SUCCESS) {
            what = "command pool";
            break;
        }
        if (vk::make_fence(device_, true, u.fence) != VK_SUCCESS) what = "fence";
    }
    if (what) {
        Log::get().error("Output", std::string("Could not create the video layer renderer: ") + what +
                                       ". Outputs show patterns only.");
        layers_failed_ = true;
        return false;
    }
    // The flag goes up before the targets are finished: build_layer_pipelines gives up while it is
    // false, so targets made earlier have a pattern pipeline but no layer pipelines yet.
    layers_ready_ = true;
    for (auto& [n, t] : targets_) finish_target(*t);
    for (auto& [id, t] : screen_pictures_) finish_target(*t);
    return true;
}

// Both kinds of pipeline use the same fullscreen vertex shader and differ in fragment shader,
// layout and blending. The pattern passes a null blend state, as it is the base of the picture;
// layers pass one of the four layer_blend_states.
VkPipeline OutputRenderer::make_pipeline(VkShaderModule fragment, VkPipelineLayout layout, VkRenderPass render_pass,
                                         const VkPipelineColorBlendAttachmentState* blend) {
    return vk::pipeline(device_, {.vertex = vertex_module_,
                                  .fragment = fragment,
                                  .layout = layout,
                                  .render_pass = render_pass,
                                  .blend = blend});
}

// Makes the target's render pass and pipelines from scratch for its current format. A failed pass
// or pattern pipeline marks the target failed; failed layer pipelines do not, so their result is
// ignored here and the target still shows patterns. The first dependency needs no source access
// flags, since waiting for earlier reads before writing takes only an execution dependency.
bool OutputRenderer::build_pattern_pipeline(Target& t, VkImageLayout final_layout) {
    destroy_pipelines(t);

    // The final layout alone tells the three kinds of target apart: shader-read is a screen
    // picture, transfer-source a pixel output, and anything else is treated as a window.
    const bool screen = final_layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    const bool pixels = final_layout == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // A screen picture is drawn again while earlier frames may still sample it; afterwards it is
    // sampled, a pixel output's is copied, a window's is presented.
    const auto deps = vk::pass_dependencies(
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | (screen ? VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT : 0), 0,
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
        screen   ? VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT
        : pixels ? VK_PIPELINE_STAGE_TRANSFER_BIT
                 : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
        screen ? VK_ACCESS_SHADER_READ_BIT : pixels ? VK_ACCESS_TRANSFER_READ_BIT : 0);
    // The pattern covers every pixel: nothing to load.
    const VkResult made =
        vk::create_colour_pass(device_, t.format, VK_ATTACHMENT_LOAD_OP_DONT_CARE, final_layout, deps, &t.render_pass);
    if (made != VK_SUCCESS) {
        t.failed = true;
        return false;
    }
    t.pattern_pipeline = make_pipeline(pattern_module_, pattern_layout_, t.render_pass, nullptr);
    if (!t.pattern_pipeline) {
        Log::get().error("Output", "Output " + std::to_string(t.number) + ": could not build the pattern pipeline.");
        t.failed = true;
        return false;
    }
    // Recorded only after the pattern pipeline exists, so it names the format that the present
    // pipelines were really built for.
    t.pipelines_format = t.format;
    build_layer_pipelines(t);
    return true;
}

// Expects t.render_pass to exist already, since each pipeline is made for it. It makes one
// pipeline per blend state, in the order of layer_blend_states, so that a blend index picks its
// pipeline directly.
bool OutputRenderer::build_layer_pipelines(Target& t) {
    if (!layers_ready_.load()) return false;
    for (size_t i = 0; i < 4; ++i) {
        t.layer_pipelines[i] = make_pipeline(layer_module_, layer_layout_, t.render_pass, &layer_blend_states[i]);
        if (!t.layer_pipelines[i]) {
            Log::get().error("Output", "Output " + std::to_string(t.number) +
                                           ": could not build the video layer pipelines; it shows patterns only.");
            // The four are given up together. The drawing methods test only layer_pipelines[0]
            // before they bind one of them, so a partly filled array would pass that test and then
            // bind a missing pipeline.
            for (VkPipeline& p : t.layer_pipelines) vk::destroy(device_, p);
            return false;
        }
    }
    return true;
}

// Must be recorded inside an open render pass and before any layer or feed: it writes the whole
// target, and the viewport it sets is the one the later draws in the same command buffer rely on.
// The three vertices form the fullscreen triangle; no vertex buffer is bound.
void OutputRenderer::record_pattern(Target& t, FrameSlot& slot, VkCommandBuffer cmd) {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, t.pattern_pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pattern_layout_, 0, 1, &slot.params_set, 0, nullptr);
    vk::set_viewport(cmd, t.extent_width, t.extent_height);
    vkCmdDraw(cmd, 3, 1, 0, 0);
}

// Starts the slot's command buffer and leaves the render pass open behind the pattern, so that the
// caller can add layers or feeds and then end both. The slot's fence must have signalled
// beforehand: resetting a command pool while the GPU still executes a buffer from it is not
// allowed.
VkCommandBuffer OutputRenderer::begin_target_pass(Target& t, FrameSlot& slot, VkFramebuffer framebuffer) {
    VkCommandBuffer cmd = slot.command_buffer;
    vkResetCommandPool(device_, slot.command_pool, 0);
    vk::begin_one_time(cmd);
    vk::begin_pass(cmd, t.render_pass, framebuffer, t.extent_width, t.extent_height);
    record_pattern(t, slot, cmd);
    return cmd;
}

// Draws the layers that go straight to this output, on top of the pattern. Layers that belong to a
// screen it shows are left to draw_feeds, and both methods ask sole_screen, so they agree on who
// draws what.
void OutputRenderer::draw_layers(Target& t, const OutputStatus& status, const FrameInfo& frame, VkCommandBuffer cmd) {
    // The same conditions as in draw_feeds: during a blackout, while identifying, or with the show
    // off, nothing is added to what the pattern pass drew.
    if (!status.shows_show || status.blackout || status.identify || frame.blackout_all) return;
    if (!frame.layers || frame.layers->empty()) return;
    // The one screen it shows covers it opaquely: nothing drawn under it would be seen.
    if (sole_screen(t, frame)) return;
    // Screens this output shows through a feed: their layers reach it through the picture.
    fed_screens_.clear();
    // The list holds pointers into the frame's own strings, so it is good only during this call
    // and is rebuilt each time.
    if (frame.feeds)
        for (const RenderFeed& f : *frame.feeds)
            if (f.output == status.number && !f.screen.empty()) fed_screens_.push_back(&f.screen);
    const int32_t number = status.number;
    draw_layer_list(t, frame, cmd, [&](const VideoLayer& layer) {
        if (!layer.on_outputs) return false;
        // An empty list of outputs means every output. With outputs {2, 3} the layer is drawn on
        // output 2 and left out on output 1.
        if (!layer.outputs.empty() && std::find(layer.outputs.begin(), layer.outputs.end(), number) == layer.outputs.end())
            return false;
        // One fed screen among the layer's screens is enough to keep it off the direct path, even
        // if the layer is also on screens that this output does not show.
        for (const std::string& s : layer.screens)
            for (const std::string* fed : fed_screens_)
                if (s == *fed) return false;
        return true;
    });
}

// Calls fn for each layer that passes the filter and has a ready texture, in the order of
// frame.layers. Drawing and the change test in render_screen both go through here, so they see the
// same layers with the same push constants for the target's size and the frame's master.
void OutputRenderer::visit_layers(const Target& t, const FrameInfo& frame,
                                  const std::function<bool(const VideoLayer&)>& filter,
                                  const std::function<void(const LayerTexture&, const LayerPush&, int)>& fn) const {
    if (!frame.layers) return;
    for (const VideoLayer& layer : *frame.layers) {
        if (!filter(layer)) continue;
        auto it = textures_.find(layer.key);
        // A layer whose texture is missing or not ready is passed over without an error; the
        // layers after it are still visited.
        if (it == textures_.end() || !it->second->ready) continue;
        const LayerTexture& tex = *it->second;
        LayerPicture picture;
        picture.format = tex.format;
        picture.has_alpha = tex.has_alpha;
        picture.width = tex.width;
        picture.height = tex.height;
        picture.alloc_width = tex.alloc_width;
        picture.alloc_height = tex.alloc_height;
        const LayerPush push = video_layer_push(static_cast<float>(t.extent_width), static_cast<float>(t.extent_height),
                                                layer, picture, frame.master);
        fn(tex, push, layer_blend_index(layer.blend));
    }
}

// The layers are drawn in the order given, as later ones blend over earlier ones, so they cannot
// be sorted by blend mode to save binds. Without layer pipelines nothing is recorded.
void OutputRenderer::draw_layer_list(Target& t, const FrameInfo& frame, VkCommandBuffer cmd,
                                     const std::function<bool(const VideoLayer&)>& filter) {
    if (!frame.layers || frame.layers->empty() || !t.layer_pipelines[0]) return;
    // No blend index is negative, so the first layer always binds. After that a pipeline is bound
    // only on a change: blends 0, 0, 2, 0 take three binds for four draws.
    int bound = -1;
    visit_layers(t, frame, filter, [&](const LayerTexture& tex, const LayerPush& push, int blend) {
        if (blend != bound) {
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, t.layer_pipelines[static_cast<size_t>(blend)]);
            ++layer_pipeline_binds_;
            bound = blend;
        }
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layer_layout_, 0, 1, &tex.set, 0, nullptr);
        vkCmdPushConstants(cmd, layer_layout_, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push, &push);
        vkCmdDraw(cmd, 3, 1, 0, 0);
    });
}

// Returns the screen's id when this window shows exactly one screen, pixel for pixel and whole,
// and no other feed uses that screen; otherwise null. The caller can then draw the screen's layers
// straight into the window. The pointer leads into frame.feeds and must not outlive the frame.
const std::string* OutputRenderer::sole_screen(const Target& t, const FrameInfo& frame) const {
    // The stage view samples the pictures: while it is asked for, every picture is drawn.
    if (t.offscreen || !frame.feeds || !frame.screens || frame.stage_view) return nullptr;
    const RenderFeed* only = nullptr;
    for (const RenderFeed& f : *frame.feeds) {
        if (f.output != t.number || f.screen.empty()) continue;
        // A second feed on the same output ends the shortcut: the two pictures have to be
        // composed.
        if (only) return nullptr;
        only = &f;
    }
    if (!only) return nullptr;
    for (const RenderFeed& f : *frame.feeds)
        if (&f != only && f.screen == only->screen) return nullptr;  // another output shows the picture too
    const RenderScreen* screen = nullptr;
    for (const RenderScreen& s : *frame.screens)
        if (s.id == only->screen) screen = &s;
    if (!screen || screen->pixels_across <= 0 || screen->pixels_down <= 0) return nullptr;
    const auto w = static_cast<uint32_t>(screen->pixels_across), h = static_cast<uint32_t>(screen->pixels_down);
    // The sizes must match exactly. A 1920x1080 screen on a 1280x720 window has to be scaled, so
    // it goes through its picture.
    if (w != t.extent_width || h != t.extent_height) return nullptr;
    // A width or height below 1 stands for the whole area, whatever x and y say. Otherwise the
    // rectangle must start at 0,0 and have the full size; the casts to unsigned are reached only
    // with values of at least 1.
    auto whole = [](int32_t x, int32_t y, int32_t rw, int32_t rh, uint32_t pw, uint32_t ph) {
        return rw < 1 || rh < 1 ||
               (x == 0 && y == 0 && static_cast<uint32_t>(rw) == pw && static_cast<uint32_t>(rh) == ph);
    };
    if (!whole(only->region_x, only->region_y, only->region_width, only->region_height, w, h) ||
        !whole(only->place_x, only->place_y, only->place_width, only->place_height, w, h))
        return nullptr;
    return &only->screen;
}

// Draws the screens this output shows over whatever is already in the pass. Expects render_screens
// to have run for the frame, since a feed samples its screen's latest picture.
void OutputRenderer::draw_feeds(Target& t, const OutputStatus& status, const FrameInfo& frame, VkCommandBuffer cmd) {
    if (!frame.feeds || frame.feeds->empty()) return;
    if (!status.shows_show || status.blackout || status.identify || frame.blackout_all) return;
    // The picture is opaque and covers the window: the screen's layers over the black base
    // are the same pixels, drawn once instead of twice.
    if (const std::string* id = sole_screen(t, frame)) {
        // Takes the layers by the same rule as render_screen, which is that the layer names this
        // screen. on_outputs and the layer's list of outputs play no part on this path.
        draw_layer_list(t, frame, cmd, [&](const VideoLayer& layer) {
            return std::find(layer.screens.begin(), layer.screens.end(), *id) != layer.screens.end();
        });
        return;
    }
    // Feeds are drawn in list order, so where two overlap the later one lies on top.
    for (const RenderFeed& feed : *frame.feeds) {
        if (feed.output != t.number || feed.screen.empty()) continue;
        // Applies to pixel outputs alone: a screen picture is offscreen too, hence the second
        // test. A place of 20x8 cells at 10,5 becomes 80x32 at 40,20. The region stays as it is,
        // because it is measured in the screen picture's pixels. A place without a size is passed
        // on unscaled.
        if (t.offscreen && !t.is_screen && feed.place_width > 0 && feed.place_height > 0) {
            RenderFeed scaled = feed;
            scaled.place_x = times_four(feed.place_x);
            scaled.place_y = times_four(feed.place_y);
            scaled.place_width = times_four(feed.place_width);
            scaled.place_height = times_four(feed.place_height);
            draw_feed(t, scaled, cmd);
        } else {
            draw_feed(t, feed, cmd);
        }
    }
}

// Samples the picture of a screen as if it were a layer, using the first blend pipeline. If the
// picture does not exist yet, has failed or was never drawn, it records nothing and what lies
// beneath stays visible.
bool OutputRenderer::draw_feed(Target& t, const RenderFeed& feed, VkCommandBuffer cmd) {
    auto it = screen_pictures_.find(feed.screen);
    if (it == screen_pictures_.end() || !t.layer_pipelines[0]) return false;
    const Target& picture = *it->second;
    // `latest` is negative until a first picture has been submitted; testing it here also keeps it
    // from being used as an index below.
    if (picture.failed || picture.latest < 0) return false;
    const VkDescriptorSet set = picture.picture_sets[static_cast<size_t>(picture.latest)];
    if (!set) return false;
    const LayerPush push = feed_layer_push(static_cast<float>(t.extent_width), static_cast<float>(t.extent_height),
                                           feed, picture.pixel_width, picture.pixel_height);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, t.layer_pipelines[0]);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layer_layout_, 0, 1, &set, 0, nullptr);
    vkCmdPushConstants(cmd, layer_layout_, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push, &push);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    return true;
}

void OutputRenderer::forget_screen_picture(const std::string& screen_id) {
    auto it = screen_pictures_.find(screen_id);
    if (it == screen_pictures_.end()) return;
    destroy_target(*it->second);  // frees its two picture sets too
    screen_pictures_.erase(it);
}

// Brings screen_pictures_ in line with the frame's screens: drops pictures whose screen is gone or
// whose drawing failed, forgets notes about absent screens, then asks the worker for pictures that
// are missing or have another size. A picture of the wrong size is not removed here, so it can
// still be shown while its replacement is being made.
void OutputRenderer::sync_screens(const FrameInfo& frame) {
    auto in_frame = [&](const std::string& id) {
        if (!frame.screens) return false;
        for (const RenderScreen& s : *frame.screens)
            if (s.id == id) return true;
        return false;
    };
    for (auto it = screen_pictures_.begin(); it != screen_pictures_.end();) {
        const Target& picture = *it->second;
        if (in_frame(it->first) && !picture.failed) {
            ++it;
            continue;
        }
        // A picture whose drawing failed is made anew (after a pause) instead of staying dark.
        const std::string id = it->first;
        // Notes the size that failed and the step it happened at; the request loop below uses both
        // to decide when to try again.
        if (picture.failed)
            picture_failures_[id] = {std::to_string(picture.pixel_width) + "x" + std::to_string(picture.pixel_height),
                                     frame_counter_};
        // The iterator moves on before the entry is erased, since erasing from a map invalidates
        // only iterators to the erased element.
        ++it;
        forget_screen_picture(id);
    }
    // Only the note is removed; a request already in jobs_ is not taken back here.
    for (auto it = picture_jobs_.begin(); it != picture_jobs_.end();)
        it = in_frame(it->first) ? std::next(it) : picture_jobs_.erase(it);
    for (auto it = picture_failures_.begin(); it != picture_failures_.end();)
        it = in_frame(it->first) ? std::next(it) : picture_failures_.erase(it);
    if (!frame.screens) return;

    for (const RenderScreen& screen : *frame.screens) {
        if (screen.pixels_across <= 0 || screen.pixels_down <= 0) continue;
        auto have = screen_pictures_.find(screen.id);
        if (have != screen_pictures_.end() && have->second->pixel_width == screen.pixels_across &&
            have->second->pixel_height == screen.pixels_down) {
            if (!picture_jobs_.empty()) picture_jobs_.erase(screen.id);
            if (!picture_failures_.empty()) picture_failures_.erase(screen.id);
            continue;
        }
        const std::string size = std::to_string(screen.pixels_across) + "x" + std::to_string(screen.pixels_down);
        auto job = picture_jobs_.find(screen.id);
        // The same size is already on order. If the screen was resized in the meantime, the texts
        // differ, for example 1920x1080 against 1280x720, and a new request follows.
        if (job != picture_jobs_.end() && job->second == size) continue;
        auto failure = picture_failures_.find(screen.id);
        // The pause holds only for the size that failed. Another size is tried at once.
        if (failure != picture_failures_.end() && failure->second.size == size &&
            frame_counter_ - failure->second.step < picture_retry_steps)
            continue;
        if (ensure_pattern_renderer()) ensure_layer_renderer();
        // Checked before the job is noted. If it were noted without a running worker, the test
        // above would take the picture as being on order and never ask again.
        if (!start_worker()) continue;  // asked again next frame
        picture_jobs_[screen.id] = size;
        Request r;
        r.kind = RequestKind::screen_picture;
        r.screen_id = screen.id;
        r.name = screen.id;
        r.number = 0;
        r.width = screen.pixels_across;
        r.height = screen.pixels_down;
        {
            // The lock covers only the push, so the worker does not wake up just to wait for the
            // mutex.
            std::lock_guard<std::mutex> lock(worker_mutex_);
            jobs_.push_back(std::move(r));
        }
        worker_wake_.notify_one();
    }
}

// Decides who reads each screen picture in this frame and must run before render_screens, which
// draws only marked pictures. The marks are cleared first, so a screen that is no longer shown
// stops costing GPU time. direct_screens_ must already be filled.
void OutputRenderer::mark_read_pictures(const FrameInfo& frame) {
    for (auto& [id, t] : screen_pictures_) t->read_by_output = t->read_by_view = false;
    auto mark = [&](const std::string& id, bool output) {
        auto it = screen_pictures_.find(id);
        if (it == screen_pictures_.end()) return;
        (output ? it->second->read_by_output : it->second->read_by_view) = true;
    };
    if (frame.feeds)
        for (const RenderFeed& f : *frame.feeds) {
            if (f.screen.empty()) continue;
            auto out = targets_.find(f.output);
            if (out == targets_.end() || out->second->failed) continue;
            // A screen drawn directly into its window needs no picture for that output, but the
            // stage view may still mark it below.
            bool direct = false;
            for (const std::string* d : direct_screens_) direct = direct || *d == f.screen;
            if (!direct) mark(f.screen, true);
        }
    const StageViewRequest* view = frame.stage_view;
    if (!stage_due_ || !view || !frame.screens) return;
    // With reuse on, the stored geometry says which screens have something to draw and are in
    // view; otherwise each visible screen that has vertices counts.
    if (stage_view_reuse) {
        for (const StageScreenGeometry::Screen& s : stage_screens_.screens)
            if (s.count > 0 && s.in_view && !stage_screen_hidden(*view, s.id)) mark(s.id, false);
    } else {
        for (const RenderScreen& s : *frame.screens)
            if (!s.vertices.empty() && !stage_screen_hidden(*view, s.id)) mark(s.id, false);
    }
}

// Pictures that outputs read are all brought up to date first, without a limit. Pictures only the
// view reads then share two small budgets, one for updates and one for first pictures.
void OutputRenderer::render_screens(const FrameInfo& frame) {
    for (auto& [id, t] : screen_pictures_)
        if (t->read_by_output) render_screen(*t, frame);
    // The 3D view shows its screens' pictures small and at most 30 times a second. Those only it
    // reads are brought up to date a few a step, in turn, so that many playing screens never
    // load one step (and the GPU queue everything waits behind) with all of them: the view is
    // drawn at its rate with the pictures it has, and each catches up at its turn. First
    // pictures, which the view waits for (it is not drawn meanwhile), come a few more a step.
    constexpr int kViewPicturesPerStep = 2;
    constexpr int kViewFirstPicturesPerStep = 4;
    // Cleared before the early return, so that it cannot stay set after the last picture has gone.
    view_first_pictures_due_ = false;
    if (screen_pictures_.empty()) return;
    int updates = kViewPicturesPerStep, firsts = kViewFirstPicturesPerStep;
    // Starts with the screen after the one drawn last. With screens A to E and the turn at B, two
    // updates go to C and D and the next step starts at E. This works by order of the ids, so it
    // holds even if the screen at the turn has been removed.
    auto it = screen_pictures_.upper_bound(view_picture_turn_);
    // The count limits the walk to one lap, so no picture is looked at twice in a step even when
    // the budgets are not used up.
    for (size_t n = 0; n < screen_pictures_.size() && (updates > 0 || firsts > 0); ++n, ++it) {
        if (it == screen_pictures_.end()) it = screen_pictures_.begin();
        Target& t = *it->second;
        if (t.read_by_output || !t.read_by_view) continue;
        int& budget = t.latest < 0 ? firsts : updates;
        // Only a picture that was really drawn costs budget and moves the turn. Unchanged ones and
        // those whose slot is still busy return false and let the next in line have its chance.
        if (budget == 0 || !render_screen(t, frame)) continue;
        --budget;
        view_picture_turn_ = it->first;
    }
    for (const auto& [id, t] : screen_pictures_)
        if (t->read_by_view && !t->read_by_output && t->latest < 0 && !t->failed) view_first_pictures_due_ = true;
}

// Draws one screen's picture if its content has changed. Returns true only when a new picture was
// submitted; false covers unchanged, GPU still busy and failed alike, and in the first two cases
// the previous picture remains in use.
bool OutputRenderer::render_screen(Target& t, const FrameInfo& frame) {
    if (t.failed) return false;
    // A screen picture's background is the black base of an output that shows the show.
    OutputStatus status;
    status.number = 0;
    status.pattern = 0;
    status.grid_divisions = 10;
    status.shows_show = true;
    const std::string& id = t.screen_id;
    const auto on_screen = [&](const VideoLayer& layer) {
        return std::find(layer.screens.begin(), layer.screens.end(), id) != layer.screens.end();
    };
    // What it would show now: whether it can draw layers, then each layer's texture, frame and
    // push constants.
    picture_layers_.clear();
    // The leading byte makes a picture drawn before the layer pipelines existed differ from one
    // drawn after, even when no layer is on the screen.
    picture_layers_.push_back(t.layer_pipelines[0] ? 1 : 0);
    if (t.layer_pipelines[0])
        visit_layers(t, frame, on_screen, [&](const LayerTexture& tex, const LayerPush& push, int) {
            const auto append = [&](const void* p, size_t n) {
                const auto* b = static_cast<const uint8_t*>(p);
                picture_layers_.insert(picture_layers_.end(), b, b + n);
            };
            append(&tex.made, sizeof tex.made);
            append(&tex.serial, sizeof tex.serial);
            append(&push, sizeof push);
        });
    // Unchanged since its latest picture (whose pattern block is still in that slot): kept. Its
    // block is made of its size and name, which a picture keeps, the frame rate and the time
    // (which no pattern shows), so only another rate needs it made again to compare.
    if (t.latest >= 0 && picture_layers_ == t.drawn_layers) {
        bool same = t.drawn_rate == frame.rate;
        if (!same) {
            pack_pattern_params(picture_pattern_, status, t.extent_width, t.extent_height, frame.rate, false,
                                frame.time, t.name, false);
            same = same_pattern_picture(picture_pattern_, *t.slots[static_cast<size_t>(t.latest)].params);
            // Remembering the new rate spares the packing and comparing on the following steps.
            if (same) t.drawn_rate = frame.rate;
        }
        if (same) {
            ++t.presented;
            return false;
        }
    }

    // The two slots take turns, so this one is never the slot that `latest` names: the previous
    // picture and its pattern block stay untouched while the new one is recorded.
    FrameSlot& slot = t.slots[static_cast<size_t>(t.slot)];
    // Asks without waiting. If the GPU has not finished with this slot, the step goes on with the
    // older picture and the change is picked up at a later step, as drawn_layers has not been
    // updated.
    if (!fence_done(slot.fence)) {
        ++t.skipped;
        return false;
    }
    vkResetFences(device_, 1, &slot.fence);
    const auto start = Clock::now();
    // Written only after the fence check, because the GPU may read the slot's parameters until
    // then.
    pack_pattern_params(*slot.params, status, t.extent_width, t.extent_height, frame.rate, false, frame.time, t.name,
                        false);
    VkCommandBuffer cmd = begin_target_pass(t, slot, t.pictures[static_cast<size_t>(t.slot)].framebuffer);
    draw_layer_list(t, frame, cmd, on_screen);
    vkCmdEndRenderPass(cmd);
    vkEndCommandBuffer(cmd);
    const VkResult r = submit_one(cmd, slot.fence, slot.submitted_step, faults.frame_submit);
    // Time spent on the CPU for packing, recording and submitting; the GPU's drawing time is not
    // part of it.
    t.last_frame_time = ms_since(start);
    if (r != VK_SUCCESS) {
        Log::get().error("Output", "Screen " + t.name + ": drawing its picture failed (" + std::to_string(r) + ").");
        t.failed = true;
        // The fence was reset above and the failed submit will not signal it, so without this
        // anything waiting on it would wait in vain. The failed mark makes sync_screens drop the
        // picture and ask for another.
        rearm_fence(slot.fence);
        return false;
    }
    // Set only after a successful submit, together with the content it was drawn from. Were
    // drawn_layers updated earlier, a skipped or failed drawing would count as shown.
    t.latest = t.slot;
    t.drawn_layers.swap(picture_layers_);
    t.drawn_rate = frame.rate;
    ++t.presented;
    ++t.submits;
    t.slot ^= 1;
    return true;
}

}  // namespace vh
