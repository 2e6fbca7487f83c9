// The renderer's core: display requests and release tickets, the service step, the worker
// that builds targets, the render step's phases, collection of finished GPU objects, timing
// and shutdown.
#include "output/output_renderer.h"

#include "app/log.h"
#include "engine/engine_commands.h"
#include "output/gpu_context.h"
#include "output/pixel_frame_store.h"
#include "output/test_patterns.h"
#include "output/vk_helpers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace vh {

namespace {

using Clock = std::chrono::steady_clock;

double elapsed_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void keep_longest(double& longest, double ms) { longest = std::max(longest, ms); }

// Besides log lines, this text serves as a comparison key: service() matches a finished screen
// picture against the size in picture_jobs_, so both sides must use the same form, such as
// "1920x1080".
std::string size_text(int32_t width, int32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// Rounds to whole milliseconds, so 12.6 becomes "13".
std::string ms_text(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", ms);
    return text;
}

}  // namespace

// A null device is allowed: the object then only answers requests and reports outputs as not
// showing. The font table is packed once here because build_target copies it into the parameter
// block of each frame slot.
OutputRenderer::OutputRenderer(GpuContext& context) : context_(context), device_(context.device) {
    pack_font_table(font_table_.data());
    if (device_) {
        VkPhysicalDeviceProperties props{};
        vkGetPhysicalDeviceProperties(context_.physical_device, &props);
        // A CPU device needs an extra empty submission at the end of render(), so the device type
        // is looked up once and kept.
        software_gpu_ = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    }
}

OutputRenderer::~OutputRenderer() { shutdown(); }

// ---- Requests from the output host (main thread) ----

void OutputRenderer::attach_window(int32_t number, VkSurfaceKHR surface, int32_t width, int32_t height,
                                   const std::string& name) {
    Request r;
    r.kind = RequestKind::window;
    r.number = number;
    r.surface = surface;
    r.width = width;
    r.height = height;
    r.name = name;
    // The observer runs before the mutex is taken, so a hook that itself calls back into the
    // request methods does not deadlock.
    if (request_observer) request_observer(r, 0);
    std::lock_guard<std::mutex> lock(request_mutex_);
    // Once shutdown() has closed the queue, a request is dropped silently, since no service step
    // will take it again.
    if (!requests_closed_) requests_.push_back(std::move(r));
}

void OutputRenderer::set_pixel_output(int32_t number, int32_t width, int32_t height, const std::string& name) {
    Request r;
    r.kind = RequestKind::pixel;
    r.number = number;
    // Out-of-range sizes are pulled in rather than refused: 0 becomes 1 and 600 becomes 512.
    r.width = std::clamp(width, 1, 512);
    r.height = std::clamp(height, 1, 512);
    r.name = name.empty() ? output_label(number) : name;
    if (request_observer) request_observer(r, 0);
    std::lock_guard<std::mutex> lock(request_mutex_);
    if (!requests_closed_) requests_.push_back(std::move(r));
}

// Queues a ticketed release and sleeps on released_ until service() has raised released_ticket_
// far enough. The surface may be given back only after a true result; on false the engine may
// still hold a target made from it.
bool OutputRenderer::release_output(int32_t number, int32_t deadline_ms) {
    if (request_observer) {
        Request seen;
        seen.kind = RequestKind::release;
        seen.number = number;
        request_observer(seen, deadline_ms);
    }
    std::unique_lock<std::mutex> lock(request_mutex_);
    // After shutdown nothing is held any more: every release is done at once.
    if (requests_closed_) return true;
    Request r;
    r.kind = RequestKind::release;
    r.number = number;
    // The ticket is drawn under the same lock as the push, so queue order and ticket order agree.
    // Tickets start at 1 and released_ticket_ at 0, so a new ticket never looks done already.
    r.ticket = next_ticket_++;
    const uint64_t ticket = r.ticket;
    requests_.push_back(std::move(r));
    if (deadline_ms > 0) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(deadline_ms);
        // Waiting gives up request_mutex_, which service() needs to take the release. The
        // predicate guards against spurious wakes and against wakes meant for another ticket.
        released_.wait_until(lock, deadline, [&] { return released_ticket_ >= ticket; });
    }
    if (released_ticket_ >= ticket) return true;
    // The lock is dropped before logging so that the engine thread is not held up at
    // request_mutex_ meanwhile.
    lock.unlock();
    Log::get().error("Output", output_label(number) + ": the engine did not release its display in time.");
    return false;
}

// The returned set belongs to the picture that was drawn last, not to the one being drawn next. It
// comes from layer_pool_ and is freed by destroy_target, so a caller must not keep it beyond the
// picture's life.
VkDescriptorSet OutputRenderer::screen_picture(const std::string& screen_id) const {
    auto it = screen_pictures_.find(screen_id);
    if (it == screen_pictures_.end()) return VK_NULL_HANDLE;
    const Target& t = *it->second;
    // latest stays at -1 until a first picture exists, and testing it here also keeps the index
    // below from going negative.
    if (t.failed || t.latest < 0) return VK_NULL_HANDLE;
    return t.picture_sets[static_cast<size_t>(t.latest)];
}

// ---- The worker ----

bool OutputRenderer::start_worker() {
    if (worker_.joinable()) return true;
    try {
        if (faults.worker_start.load() > 0) {
            // The injected fault throws the same exception type as a real failed thread start, so
            // both take the catch below.
            faults.worker_start.fetch_sub(1);
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "thread creation");
        }
        worker_ = std::thread([this] { worker_entry(); });
    } catch (const std::system_error& e) {
        // Since a retry may come every frame, the failure is logged once, and the flag is cleared
        // again when a start succeeds.
        if (!worker_failure_told_) {
            worker_failure_told_ = true;
            Log::get().error("Output", std::string("The output renderer's worker thread could not start (") +
                                           e.what() + "); new outputs and screen pictures wait for it.");
        }
        return false;
    }
    if (worker_failure_told_) {
        worker_failure_told_ = false;
        Log::get().info("Output", "The output renderer's worker thread started.");
    }
    return true;
}

void OutputRenderer::worker_entry() { run_picture_worker(); }

// Takes jobs one at a time, builds without holding worker_mutex_, and hands each result back
// through finished_ or stage_finished_. Failed builds are handed back too, because service() must
// count the job as ended.
void OutputRenderer::run_picture_worker() {
    for (;;) {
        Request job;
        {
            std::unique_lock<std::mutex> lock(worker_mutex_);
            worker_wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            // Stopping wins over waiting jobs: whatever is still in jobs_ is left unbuilt and
            // shutdown() clears it.
            if (stop_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        const auto start = Clock::now();
        if (job.kind == RequestKind::stage_view) {
            auto picture = std::make_unique<StageViewPicture>();
            picture->width = job.width;
            picture->height = job.height;
            if (!build_stage_view_pipelines(*picture)) picture->failed = true;
            // The lock is taken only after the pipelines are built, so the engine thread can queue
            // and collect work during a long build.
            std::lock_guard<std::mutex> lock(worker_mutex_);
            stage_finished_.push_back(std::move(picture));
            continue;
        }
        auto target = std::make_unique<Target>();
        target->number = job.number;
        target->surface = job.surface;
        target->name = job.name;
        target->width = job.width;
        target->height = job.height;
        // Window jobs leave offscreen false, and that flag later chooses between swapchain and
        // picture code in build_target, destroy_target and render().
        target->offscreen = job.kind == RequestKind::pixel || job.kind == RequestKind::screen_picture;
        target->is_screen = job.kind == RequestKind::screen_picture;
        target->screen_id = job.screen_id;
        target->pixel_width = job.width;
        target->pixel_height = job.height;
        build_target(*target);
        const double ms = elapsed_ms(start);
        std::lock_guard<std::mutex> lock(worker_mutex_);
        finished_.emplace_back(std::move(target), ms);
    }
}

// Makes what both slots need, then the swapchain or the offscreen pictures. On failure it sets
// failed and returns with the objects made so far still in the target; destroy_target frees them
// later. Layer pipelines and sampling sets are left to finish_target on the engine thread.
bool OutputRenderer::build_target(Target& t) {
    // The engine thread made the pattern renderer before it queued the job; a failed one is final.
    if (!pattern_ready_) {
        t.failed = true;
        return false;
    }
    // Each of the two slots allocates one parameter set from this pool. The sets are not freed
    // singly; they go when destroy_target destroys the pool.
    if (vk::make_descriptor_pool(device_, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2, 2, false, t.pool) != VK_SUCCESS) {
        t.failed = true;
        return false;
    }
    const std::string label = t.is_screen ? "Screen " + t.name : output_label(t.number);
    for (FrameSlot& s : t.slots) {
        // The fence starts signalled because collect_garbage reads an unsignalled one as work in
        // progress. A slot never submitted has submitted_step 0, so an unsignalled fence there
        // would keep every retired texture from being freed.
        bool ok = vk::make_command_buffer(device_, context_.queue_family, VK_COMMAND_POOL_CREATE_TRANSIENT_BIT,
                                          s.command_pool, s.command_buffer) == VK_SUCCESS &&
                  vk::make_fence(device_, true, s.fence) == VK_SUCCESS;
        if (ok) {
            VkSemaphoreCreateInfo si{};
            si.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
            ok = vkCreateSemaphore(device_, &si, nullptr, &s.acquired) == VK_SUCCESS;
            // A failed creation leaves no usable handle, so it is set to null before
            // destroy_target gets to see it.
            if (!ok) s.acquired = VK_NULL_HANDLE;
        }
        if (!ok) {
            Log::get().error("Output", label + ": could not create its command buffers.");
            t.failed = true;
            return false;
        }
        void* mapped = nullptr;
        ok = bool(vk::make_buffer(context_.physical_device, device_, sizeof(PatternParams),
                                  VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, vk::Memory::host, s.params_buffer,
                                  s.params_memory, &mapped));
        if (!ok) {
            Log::get().error("Output", "Output " + std::to_string(t.number) +
                                           ": no host-visible memory for pattern parameters.");
            t.failed = true;
            return false;
        }
        // The font never changes: it goes in once, with the rest zero until the first frame.
        std::memset(mapped, 0, sizeof(PatternParams));
        // The buffer stays mapped for the life of the slot, so later frames can write their
        // parameters straight through this pointer.
        s.params = static_cast<PatternParams*>(mapped);
        std::memcpy(s.params->font, font_table_.data(), sizeof s.params->font);

        VkDescriptorSetAllocateInfo dai{};
        dai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        dai.descriptorPool = t.pool;
        dai.descriptorSetCount = 1;
        dai.pSetLayouts = &pattern_set_layout_;
        if (vkAllocateDescriptorSets(device_, &dai, &s.params_set) != VK_SUCCESS) {
            s.params_set = VK_NULL_HANDLE;
            Log::get().error("Output", label + ": could not create its command buffers.");
            t.failed = true;
            return false;
        }
        VkDescriptorBufferInfo buffer{s.params_buffer, 0, sizeof(PatternParams)};
        VkWriteDescriptorSet w{};
        w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w.dstSet = s.params_set;
        w.dstBinding = 0;
        w.descriptorCount = 1;
        w.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        w.pBufferInfo = &buffer;
        // The set points at the slot's own buffer, which is never replaced while the slot lives,
        // so this one write is enough. Two slots with separate buffers let one be written while
        // the GPU reads the other.
        vkUpdateDescriptorSets(device_, 1, &w, 0, nullptr);
    }
    return t.offscreen ? build_pictures(t) : build_swapchain(t);
}

// The engine-thread half of building, run by service() before it puts a working target into use.
// It leaves the target as it is when the layer renderer is not ready, and it skips parts that
// already exist, so a repeated call makes nothing twice.
void OutputRenderer::finish_target(Target& t) {
    if (!layers_ready_.load() || t.failed) return;
    if (t.render_pass && !t.layer_pipelines[0]) build_layer_pipelines(t);
    if (!t.is_screen) return;
    for (size_t i = 0; i < 2; ++i) {
        if (t.picture_sets[i] || !t.pictures[i].view) continue;
        // The sampling set takes two views, as for a texture with two planes. A screen picture has
        // one image, so the same view fills both places.
        const VkImageView views[2] = {t.pictures[i].view, t.pictures[i].view};
        // Feeds draw nothing while it has none.
        vk::make_sampled_set(device_, layer_pool_, layer_set_layout_, sampler_, views, t.picture_sets[i]);
    }
}

// Frees all GPU objects of a target, whether its build succeeded, failed halfway or never got
// used. Target has no destructor that does this, so it must be called before the owning pointer is
// dropped or overwritten.
void OutputRenderer::destroy_target(Target& t) {
    if (!device_) return;
    {
        std::lock_guard<std::mutex> lock(context_.output_queue_mutex);
        // Vulkan requires outside locking for a queue, hence the mutex. The wait covers everything
        // submitted to the output queue, not just this target's work, so the calling thread may
        // stall here.
        vkQueueWaitIdle(context_.output_queue);
    }
    if (t.offscreen)
        destroy_pictures(t);
    else
        destroy_swapchain_images(t, false);
    for (VkDescriptorSet& set : t.picture_sets) {
        // These sets come from the pool shared by all layers and pictures, so they are returned
        // one by one; the pool itself must still exist at this point.
        if (set && layer_pool_) vkFreeDescriptorSets(device_, layer_pool_, 1, &set);
        set = VK_NULL_HANDLE;
    }
    destroy_pipelines(t);
    for (FrameSlot& s : t.slots) {
        vk::free_buffer(device_, s.params_buffer, s.params_memory, s.params);
        vk::destroy(device_, s.acquired, s.fence, s.command_pool);
        // Clears the handles and submitted_step, so nothing stale is left that a second destroy
        // could free again.
        s = FrameSlot{};
    }
    vk::destroy(device_, t.pool);
}

void OutputRenderer::destroy_pipelines(Target& t) {
    vk::destroy(device_, t.pattern_pipeline);
    for (VkPipeline& p : t.layer_pipelines) vk::destroy(device_, p);
    vk::destroy(device_, t.render_pass);
    t.pipelines_format = VK_FORMAT_UNDEFINED;
}

// The caller must hold output_queue_mutex. The step is noted only on success; after a failure the
// slot keeps the step of its last real submission, which is what collect_garbage compares with.
VkResult OutputRenderer::submit(const VkSubmitInfo& info, VkFence fence, uint64_t& submitted_step,
                                std::atomic<int>& fault) {
    if (fault.load() > 0) {
        fault.fetch_sub(1);
        return VK_ERROR_DEVICE_LOST;
    }
    const VkResult r = vkQueueSubmit(context_.output_queue, 1, &info, fence);
    if (r == VK_SUCCESS) {
        submitted_step = frame_counter_;
        // render() reads this at the end of the step to decide whether a software GPU needs its
        // extra empty submission.
        submitted_this_step_ = true;
    }
    return r;
}

VkResult OutputRenderer::submit_one(VkCommandBuffer cmd, VkFence fence, uint64_t& submitted_step,
                                    std::atomic<int>& fault) {
    std::lock_guard<std::mutex> lock(context_.output_queue_mutex);
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    return submit(si, fence, submitted_step, fault);
}

void OutputRenderer::retire(std::unique_ptr<LayerTexture> texture) {
    // The step after this one: a submission already recorded in this step may still use it.
    texture->retired_step = frame_counter_ + 1;
    retired_.push_back(std::move(texture));
}

// A timeout of 0 turns the wait into a poll. Errors such as a lost device also give false, not
// just a fence that is still pending.
bool OutputRenderer::fence_done(VkFence fence) const {
    return fence && vkWaitForFences(device_, 1, &fence, VK_TRUE, 0) == VK_SUCCESS;
}

void OutputRenderer::rearm_fence(VkFence& fence) {
    vk::destroy(device_, fence);
    vk::make_fence(device_, true, fence);
}

// ---- Service step (engine thread, start of every frame) ----

void OutputRenderer::service() {
    const auto start = Clock::now();
    if (!device_) {
        // No GPU device (an interface without outputs): releases are done, nothing is built.
        std::vector<Request> taken;
        {
            std::lock_guard<std::mutex> lock(request_mutex_);
            // Without a device, window and pixel requests are taken and dropped, while releases
            // are marked done so the main thread does not wait out its deadline.
            taken.swap(requests_);
            for (const Request& r : taken)
                if (r.kind == RequestKind::release) released_ticket_ = std::max(released_ticket_, r.ticket);
        }
        released_.notify_all();
        if (!taken.empty() && !no_device_told_) {
            no_device_told_ = true;
            Log::get().warn("Output", "Outputs cannot be drawn: there is no GPU device.");
        }
        return;
    }

    std::vector<std::pair<std::unique_ptr<Target>, double>> built;
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        // Swapping empties the shared list in a moment; logging, finishing and the queue waits in
        // destroy_target then run without blocking the worker.
        built.swap(finished_);
    }
    take_stage_pictures();
    for (auto& [target, ms] : built) {
        Target& t = *target;
        if (t.is_screen) {
            auto job = picture_jobs_.find(t.screen_id);
            // The size may have changed while the worker was building. If 1920x1080 is now asked
            // for and a 1280x720 picture arrives, it is destroyed and the job entry stays for the
            // right one.
            const bool wanted = job != picture_jobs_.end() && job->second == size_text(t.pixel_width, t.pixel_height);
            if (wanted) picture_jobs_.erase(job);
            if (wanted && !t.failed) {
                finish_target(t);
                forget_screen_picture(t.screen_id);
                Log::get().info("Output", "Screen " + t.name + ": " + size_text(t.pixel_width, t.pixel_height) +
                                              " picture ready (made in " + ms_text(ms) + " ms).");
                screen_pictures_[t.screen_id] = std::move(target);
            } else {
                // The failed size and the current render step are stored so that the pause before
                // a new try can be counted in steps. An unwanted picture records nothing.
                if (wanted) picture_failures_[t.screen_id] = {size_text(t.pixel_width, t.pixel_height), frame_counter_};
                destroy_target(t);
            }
            continue;
        }
        auto in_flight = jobs_in_flight_.find(t.number);
        // Counts builds per output: after two quick resizes the count is 2, drops to 1 with the
        // first target and is erased with the second. Releases test for the entry itself, so a
        // zero must not stay behind.
        if (in_flight != jobs_in_flight_.end() && --in_flight->second <= 0) jobs_in_flight_.erase(in_flight);
        auto old = targets_.find(t.number);
        // The old target's GPU objects must go before the assignment below, which would otherwise
        // delete the struct and lose the handles.
        if (old != targets_.end()) destroy_target(*old->second);
        if (!t.failed) {
            Log::get().info("Output", output_label(t.number) + " ready (made in " + ms_text(ms) +
                                          " ms, off the engine thread).");
            finish_target(t);
        }
        // A failed target is stored as well. render() then finds it and reports the output as not
        // showing, and a later release frees its partial objects.
        targets_[t.number] = std::move(target);
    }

    std::vector<Request> taken;
    {
        std::lock_guard<std::mutex> lock(request_mutex_);
        taken.swap(requests_);
    }
    std::vector<Request> kept;
    uint64_t highest_done = 0;
    bool released_any = false;
    bool worker_down = false;
    for (Request& r : taken) {
        // Once the worker cannot start, this and every later request wait for the next step,
        // in their order, so a release never overtakes the window it belongs to.
        if (worker_down) {
            kept.push_back(std::move(r));
            continue;
        }
        if (r.kind == RequestKind::window || r.kind == RequestKind::pixel) {
            // The shared renderer is made here because build_target reads pattern_ready_ on the
            // worker; queuing the job under worker_mutex_ makes the result visible there. If it
            // fails, the job still goes out and comes back as a failed target.
            if (ensure_pattern_renderer()) ensure_layer_renderer();
            if (!start_worker()) {
                worker_down = true;
                kept.push_back(std::move(r));
                continue;
            }
            // Counted before the move below, which gives the request away. The map is touched by
            // the engine thread alone while the worker runs, so it needs no lock.
            ++jobs_in_flight_[r.number];
            {
                std::lock_guard<std::mutex> lock(worker_mutex_);
                jobs_.push_back(std::move(r));
            }
            worker_wake_.notify_one();
            continue;
        }
        // A release waits while a target of the output is still being built, so a surface
        // is never given back while a target made from it can still appear.
        if (jobs_in_flight_.count(r.number)) {
            kept.push_back(std::move(r));
            continue;
        }
        auto it = targets_.find(r.number);
        if (it != targets_.end()) {
            if (it->second->offscreen) PixelFrameStore::instance().erase(r.number);
            destroy_target(*it->second);
            targets_.erase(it);
        }
        // A release for an output that has no target also counts as done, since nothing of it is
        // held.
        highest_done = std::max(highest_done, r.ticket);
        released_any = true;
    }
    if (!kept.empty()) {
        std::lock_guard<std::mutex> lock(request_mutex_);
        // Kept requests go back in front of those the main thread queued in the meantime, so older
        // ones are seen first in the next step.
        requests_.insert(requests_.begin(), std::make_move_iterator(kept.begin()),
                         std::make_move_iterator(kept.end()));
    }
    if (released_any) {
        {
            std::lock_guard<std::mutex> lock(request_mutex_);
            // Raised under request_mutex_, so a waiter cannot test the old value and then fall
            // asleep after the notification has passed. By now the released targets are already
            // destroyed.
            released_ticket_ = std::max(released_ticket_, highest_done);
        }
        released_.notify_all();
    }
    keep_longest(longest_service_, elapsed_ms(start));
}

// ---- Render step (engine thread, end of every frame) ----

void OutputRenderer::render(const FrameInfo& frame, std::vector<OutputStatus>& statuses) {
    // This step number tags submissions and retired textures, so it must rise before anything in
    // the step is submitted or retired.
    ++frame_counter_;
    if (!device_) {
        for (OutputStatus& s : statuses) {
            s.showing = false;
            s.width = 0;
            s.height = 0;
        }
        return;
    }
    submitted_this_step_ = false;
    auto start = Clock::now();
    upload_frames(frame);
    keep_longest(longest_upload_, elapsed_ms(start));
    start = Clock::now();
    collect_garbage(false);
    keep_longest(longest_gc_, elapsed_ms(start));

    sync_screens(frame);
    // A picture that only one window output shows, whole and unscaled, is drawn there directly.
    direct_screens_.clear();
    for (const auto& [n, t] : targets_)
        if (const std::string* id = sole_screen(*t, frame)) direct_screens_.push_back(id);
    prepare_stage_view(frame);
    // Each picture something samples in this step is brought up to date, once, however many
    // outputs and feeds show it; one that nothing samples waits until something does.
    mark_read_pictures(frame);
    render_screens(frame);

    for (OutputStatus& s : statuses) {
        auto it = targets_.find(s.number);
        if (it == targets_.end()) {
            // An output with a status but no target, for instance while the worker still builds
            // its first one, is reported as not showing with size 0.
            s.showing = false;
            s.width = 0;
            s.height = 0;
            continue;
        }
        Target& t = *it->second;
        if (t.offscreen) {
            // The status fields below are copied after drawing, so they carry this step's counts
            // and time.
            draw_pixel_output(t, s, frame);
            s.showing = !t.failed && t.pictures[0].image != VK_NULL_HANDLE;
            s.width = static_cast<uint32_t>(t.pixel_width);
            s.height = static_cast<uint32_t>(t.pixel_height);
            s.present_mode = "canvas";
        } else {
            draw_window_output(t, s, frame);
            s.showing = !t.failed && t.swapchain != VK_NULL_HANDLE;
            s.width = t.extent_width;
            s.height = t.extent_height;
            s.present_mode = present_mode_name(t.present_mode);
        }
        s.presented = t.presented;
        s.skipped = t.skipped;
        s.last_frame_time = t.last_frame_time;
    }

    start = Clock::now();
    draw_stage_view(frame);
    last_stage_view_ms_ = elapsed_ms(start);
    collect_stage_view_garbage(false);

    // The software GPU (lavapipe) starts a submission's work only when another submission
    // follows it: without this empty one, the last frame's fences would never signal once
    // every output skips, and the outputs would stop for good.
    if (software_gpu_ && submitted_this_step_) {
        VkSubmitInfo kick{};
        kick.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        std::lock_guard<std::mutex> lock(context_.output_queue_mutex);
        // It has no command buffers and no fence, so it changes no slot's state.
        vkQueueSubmit(context_.output_queue, 1, &kick, VK_NULL_HANDLE);
    }
}

void OutputRenderer::collect_garbage(bool wait) {
    if (retired_.empty()) return;
    // The waiting form, used by shutdown(), idles the queue and can then free everything without
    // looking at fences or steps.
    if (wait) {
        {
            std::lock_guard<std::mutex> lock(context_.output_queue_mutex);
            vkQueueWaitIdle(context_.output_queue);
        }
        for (auto& texture : retired_) destroy_texture(*texture);
        retired_.clear();
        return;
    }
    // Every slot is submitted again only after its fence signalled, so a pending fence holds
    // just its last submission. A texture retired at step R is free once no submission from
    // before R is pending: waiting for every fence at once would never happen while the
    // outputs draw and movies upload at the frame rate.
    uint64_t oldest_pending = UINT64_MAX;
    auto note = [&](VkFence fence, uint64_t step) {
        if (fence && !fence_done(fence)) oldest_pending = std::min(oldest_pending, step);
    };
    for (const UploadSlot& u : uploads_) note(u.fence, u.submitted_step);
    for (const auto& [n, t] : targets_)
        for (const FrameSlot& s : t->slots) note(s.fence, s.submitted_step);
    for (const auto& [id, t] : screen_pictures_)
        for (const FrameSlot& s : t->slots) note(s.fence, s.submitted_step);
    auto freed = std::remove_if(retired_.begin(), retired_.end(), [&](std::unique_ptr<LayerTexture>& texture) {
        // A texture retired in step 7 carries retired_step 8. A pending submission from step 7
        // keeps it, as 8 > 7; once the oldest pending one is from step 8, it is freed.
        if (texture->retired_step > oldest_pending) return false;
        destroy_texture(*texture);
        return true;
    });
    retired_.erase(freed, retired_.end());
}

// Reading resets the figures, so each text gives the longest times since the previous call, not
// since the start.
std::string OutputRenderer::timing_text() {
    char text[160];
    std::snprintf(text, sizeof text,
                  "service %.1f, upload %.1f, gc %.1f, acquire %.1f, record %.1f, submit %.1f, present %.1f ms",
                  longest_service_, longest_upload_, longest_gc_, longest_acquire_, longest_record_,
                  longest_submit_, longest_present_);
    longest_service_ = longest_upload_ = longest_gc_ = longest_acquire_ = 0;
    longest_record_ = longest_submit_ = longest_present_ = 0;
    return text;
}

// The order matters: the worker ends first, then targets and pictures go, then textures, and last
// the shared pool, layouts and shaders they were made from. The flag makes the destructor's second
// call return at once.
void OutputRenderer::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        stop_ = true;
    }
    worker_wake_.notify_all();
    // After the join nobody else touches the job and result lists, so the code below reads and
    // clears them without worker_mutex_.
    if (worker_.joinable()) worker_.join();

    // Targets that were built but never collected by service() still own GPU objects and are freed
    // here.
    for (auto& [target, ms] : finished_) destroy_target(*target);
    finished_.clear();

    // Pictures still on their way and the current one go with the rest; the layouts and shaders
    // they were built with outlive them.
    for (auto& picture : stage_finished_) retired_pictures_.push_back(std::move(picture));
    stage_finished_.clear();
    if (stage_picture_) retired_pictures_.push_back(std::move(stage_picture_));
    collect_stage_view_garbage(true);
    if (device_) {
        vk::destroy(device_, scene_layout_, glow_layout_, glow_set_layout_);
        for (VkShaderModule& m : stage_modules_) vk::destroy(device_, m);
    }
    stage_shaders_ready_ = false;

    jobs_.clear();
    jobs_in_flight_.clear();

    for (auto& [n, t] : targets_) destroy_target(*t);
    targets_.clear();
    for (auto& [id, t] : screen_pictures_) destroy_target(*t);
    screen_pictures_.clear();
    picture_jobs_.clear();

    for (auto& [key, texture] : textures_) retire(std::move(texture));
    textures_.clear();
    // Runs while layer_pool_ and the sampler still exist, and waits for the queue because the
    // textures were retired just above.
    if (device_) collect_garbage(true);
    retired_.clear();

    if (device_) {
        for (UploadSlot& u : uploads_) {
            vk::destroy(device_, u.fence, u.command_pool);
            u = UploadSlot{};
        }
        vk::destroy(device_, layer_pool_, sampler_, layer_layout_, layer_set_layout_, layer_module_, pattern_layout_,
                    pattern_set_layout_, pattern_module_, vertex_module_);
    }
    layer_pool_ = VK_NULL_HANDLE;
    sampler_ = VK_NULL_HANDLE;
    layer_layout_ = VK_NULL_HANDLE;
    layer_set_layout_ = VK_NULL_HANDLE;
    layer_module_ = VK_NULL_HANDLE;
    layers_ready_ = false;
    pattern_layout_ = VK_NULL_HANDLE;
    pattern_set_layout_ = VK_NULL_HANDLE;
    pattern_module_ = VK_NULL_HANDLE;
    vertex_module_ = VK_NULL_HANDLE;
    pattern_ready_ = false;

    {
        std::lock_guard<std::mutex> lock(request_mutex_);
        // next_ticket_ is one above the last ticket given out: if that was 7, this stores 8 and
        // any waiter's test passes. It comes after the targets are destroyed, so a woken waiter
        // finds its surface no longer in use.
        released_ticket_ = next_ticket_;
        requests_closed_ = true;
        requests_.clear();
    }
    released_.notify_all();
}

}  // namespace vh
