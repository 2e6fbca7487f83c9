// Draws every engine frame on the outputs: display outputs into their windows' swapchains,
// pixel outputs offscreen with a read-back into cells, and one offscreen picture per stage
// screen that outputs show through their feeds. The engine thread owns every GPU object in
// use; the main thread only queues display requests; a worker thread builds new targets so
// that no engine frame waits for a swapchain, an image or a pipeline to be made.
#pragma once

#include "media/video_decoder.h"
#include "output/output_sink.h"
#include "output/stage_view_copier.h"
#include "output/stage_view_geometry.h"
#include "output/test_patterns.h"

#include <volk.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vh {

class GpuContext;
struct LayerPush;

class OutputRenderer : public OutputSink {
public:
    // One frame slot of a target; the two slots are used in turn so that one frame is
    // recorded while the GPU still draws the other.
    struct FrameSlot {
        VkCommandPool command_pool = VK_NULL_HANDLE;
        VkCommandBuffer command_buffer = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;        // made signalled
        VkSemaphore acquired = VK_NULL_HANDLE;  // the swapchain image acquired in this slot
        VkBuffer params_buffer = VK_NULL_HANDLE;
        VkDeviceMemory params_memory = VK_NULL_HANDLE;
        PatternParams* params = nullptr;  // persistent mapping
        VkDescriptorSet params_set = VK_NULL_HANDLE;
        uint64_t submitted_step = 0;  // the render step of the last submission with `fence`
    };

    // One offscreen image of a pixel output or a screen picture; picture i is drawn by slot i.
    struct Picture {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        VkBuffer readback_buffer = VK_NULL_HANDLE;  // pixel outputs only, from here on
        VkDeviceMemory readback_memory = VK_NULL_HANDLE;
        const uint8_t* readback = nullptr;
        bool coherent = true;
        bool pending = false;  // drawn and copied; its cells not taken yet
        double time = 0;       // engine time of the frame drawn into it
    };

    // A display output, a pixel output or a screen picture.
    struct Target {
        int32_t number = 0;  // 0 for a screen picture
        VkSurfaceKHR surface = VK_NULL_HANDLE;  // the output host's
        std::string name;
        int32_t width = 0, height = 0;  // asked for
        VkSwapchainKHR swapchain = VK_NULL_HANDLE;
        VkFormat format = VK_FORMAT_UNDEFINED;
        uint32_t extent_width = 0, extent_height = 0;  // drawn size
        VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
        std::vector<VkImage> images;
        std::vector<VkImageView> views;
        std::vector<VkFramebuffer> framebuffers;
        std::vector<VkSemaphore> done_semaphores;
        VkRenderPass render_pass = VK_NULL_HANDLE;
        VkPipeline pattern_pipeline = VK_NULL_HANDLE;
        std::array<VkPipeline, 4> layer_pipelines{};  // by blend mode
        VkFormat pipelines_format = VK_FORMAT_UNDEFINED;
        std::array<FrameSlot, 2> slots{};
        VkDescriptorPool pool = VK_NULL_HANDLE;
        int32_t slot = 0;
        bool offscreen = false;
        int32_t pixel_width = 0, pixel_height = 0;  // cells, or a screen picture's pixels
        std::array<Picture, 2> pictures{};
        std::vector<uint8_t> cells;
        bool is_screen = false;
        std::string screen_id;
        int32_t latest = -1;
        // A screen picture: an output samples it in this render step; the 3D view does.
        bool read_by_output = false;
        bool read_by_view = false;
        std::array<VkDescriptorSet, 2> picture_sets{};
        bool out_of_date = false;
        bool failed = false;
        // A display or pixel output: frames presented. A screen picture: frames in which its
        // latest picture was up to date for something that reads it, drawn anew or kept.
        uint64_t presented = 0;
        uint64_t skipped = 0;
        uint64_t submits = 0;  // frames submitted to the GPU
        double last_frame_time = 0;
        // A screen picture: the layers its latest picture shows (each one's texture, frame and
        // push constants) and whether it had layer pipelines; with the pattern block still in
        // the latest slot, what it is drawn again only when it changes from.
        std::vector<uint8_t> drawn_layers;
        FrameRate drawn_rate;  // its pattern block's only input that can change but the time
    };

    enum class RequestKind : int32_t { window = 0, pixel = 1, screen_picture = 2, stage_view = 3, release = 4 };

    // A display request from the output host, or a job for the worker.
    struct Request {
        RequestKind kind = RequestKind::window;
        std::string screen_id;
        int32_t number = 0;
        VkSurfaceKHR surface = VK_NULL_HANDLE;
        int32_t width = 0, height = 0;
        std::string name;
        uint64_t ticket = 0;  // releases only
    };

    struct UploadSlot {
        VkCommandPool command_pool = VK_NULL_HANDLE;
        VkCommandBuffer command_buffer = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;  // made signalled
        uint64_t submitted_step = 0;
    };

    struct TexturePlane {
        VkFormat vk_format = VK_FORMAT_UNDEFINED;
        uint64_t bytes = 0;
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        std::array<VkBuffer, 2> staging{};  // one per upload slot
        std::array<VkDeviceMemory, 2> staging_memory{};
        std::array<uint8_t*, 2> staging_data{};
    };

    // A video layer's picture on the GPU, found by the layer's key.
    struct LayerTexture {
        std::string key;
        uint32_t width = 0, height = 0;
        uint32_t alloc_width = 0, alloc_height = 0;  // whole 4x4 blocks for block formats
        PixelFormat format = PixelFormat::RGBA8;
        bool has_alpha = false;
        std::array<TexturePlane, 2> planes{};
        VkDescriptorSet set = VK_NULL_HANDLE;
        uint64_t serial = 0;  // of the last frame uploaded
        bool ready = false;   // an upload ran: the images hold a picture
        uint64_t last_used = 0;
        uint64_t retired_step = 0;  // no submission from this render step on uses it
        uint64_t made = 0;          // which texture this is: no two ever made share the number
    };

    // One image of the 3D stage view with its memory and view.
    struct StageImage {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
    };

    // One of the two sets of resources a stage view picture alternates between.
    struct StageViewFrame {
        StageImage scene_colour, depth, glow_a, glow_b, output;
        VkFramebuffer scene_framebuffer = VK_NULL_HANDLE;
        VkFramebuffer glow_a_framebuffer = VK_NULL_HANDLE;
        VkFramebuffer glow_b_framebuffer = VK_NULL_HANDLE;
        VkFramebuffer output_framebuffer = VK_NULL_HANDLE;
        // Downsample, across, down, composite with glow, composite without.
        std::array<VkDescriptorSet, 5> sets{};
        VkBuffer readback_buffer = VK_NULL_HANDLE;
        VkDeviceMemory readback_memory = VK_NULL_HANDLE;
        uint8_t* readback_data = nullptr;
        bool readback_coherent = true;
        VkBuffer vertex_buffer = VK_NULL_HANDLE;
        VkDeviceMemory vertex_memory = VK_NULL_HANDLE;
        uint8_t* vertex_data = nullptr;
        VkDeviceSize vertex_capacity = 0;
        VkCommandPool command_pool = VK_NULL_HANDLE;
        VkCommandBuffer command_buffer = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;  // made signalled
        bool readback_pending = false;
        uint64_t screens_made = 0;  // which making of the screens' triangles the buffer's start holds
    };

    // Everything the 3D stage view draws with at one size; built on the worker.
    struct StageViewPicture {
        int32_t width = 0;
        int32_t height = 0;
        VkFormat depth_format = VK_FORMAT_UNDEFINED;
        VkRenderPass scene_pass = VK_NULL_HANDLE;
        VkRenderPass glow_pass = VK_NULL_HANDLE;
        VkRenderPass composite_pass = VK_NULL_HANDLE;
        VkPipeline picture_triangles = VK_NULL_HANDLE;
        VkPipeline flat_triangles = VK_NULL_HANDLE;
        VkPipeline lines = VK_NULL_HANDLE;
        VkPipeline points = VK_NULL_HANDLE;
        VkPipeline glow_down = VK_NULL_HANDLE;
        VkPipeline glow_blur = VK_NULL_HANDLE;
        VkPipeline glow_composite = VK_NULL_HANDLE;
        VkSampler sampler = VK_NULL_HANDLE;
        VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
        int32_t glow_width = 1, glow_height = 1;
        std::array<StageViewFrame, 2> frames{};
        int32_t current_frame = 0;
        bool failed = false;
        double failed_at = 0;  // engine time
    };

    // Test hooks: each counter makes that many of the next such calls fail as the GPU or the
    // system would, so the recovery paths can be proven.
    struct Faults {
        std::atomic<int> upload_submit{0};  // an upload submission returns VK_ERROR_DEVICE_LOST
        std::atomic<int> frame_submit{0};   // a target's frame submission returns VK_ERROR_DEVICE_LOST
        std::atomic<int> worker_start{0};   // starting the worker thread throws
        std::atomic<int> image_objects{0};  // a swapchain image's view, framebuffer or semaphore
        std::atomic<int> stage_buffer{0};   // the stage view's vertex buffer cannot grow
        std::atomic<int> stage_submit{0};   // a stage view submission returns VK_ERROR_DEVICE_LOST
        std::atomic<int> stage_build{0};    // a stage view picture cannot be built
    };

    explicit OutputRenderer(GpuContext& context);
    ~OutputRenderer() override;
    OutputRenderer(const OutputRenderer&) = delete;
    OutputRenderer& operator=(const OutputRenderer&) = delete;

    // Main thread (the output host). A display output's window: its surface (the host keeps
    // it), framebuffer size and label "Display N name".
    void attach_window(int32_t number, VkSurfaceKHR surface, int32_t width, int32_t height, const std::string& name);
    // Makes or resizes a pixel output of width x height cells (each clamped to 1..512).
    void set_pixel_output(int32_t number, int32_t width, int32_t height, const std::string& name);
    // Asks the engine thread to release the output and waits until it did or the deadline
    // (ms; 0 or less does not wait) passed. False on a timeout: the release stays queued.
    bool release_output(int32_t number, int32_t deadline_ms);

    // Engine thread: the sampling set of a screen's latest picture, null when none is drawn.
    VkDescriptorSet screen_picture(const std::string& screen_id) const;

    void render(const FrameInfo& frame, std::vector<OutputStatus>& statuses) override;
    void service() override;
    std::string timing_text() override;

    // Stops the worker and frees every GPU object; program main calls it before the GPU
    // context shuts down, and the destructor again (which then finds nothing).
    void shutdown();

    // Read by tests and benchmarks on the engine thread.
    const std::map<int32_t, std::unique_ptr<Target>>& targets() const { return targets_; }
    const std::map<std::string, std::unique_ptr<Target>>& screen_pictures() const { return screen_pictures_; }
    const std::map<std::string, std::unique_ptr<LayerTexture>>& textures() const { return textures_; }
    size_t retired_textures() const { return retired_.size(); }
    uint64_t frame_counter() const { return frame_counter_; }
    uint64_t planes_uploaded() const { return planes_uploaded_; }
    uint64_t layer_pipeline_binds() const { return layer_pipeline_binds_; }
    bool layers_ready() const { return layers_ready_.load(); }
    const StageViewPicture* stage_picture() const { return stage_picture_.get(); }
    size_t retired_stage_pictures() const { return retired_pictures_.size(); }
    uint64_t stage_draws() const { return stage_draws_; }
    // No 3D view picture waits for the copier or is being copied to the interface.
    bool stage_copier_idle() const { return stage_copier_.idle(); }
    // Engine-thread time of the last render step's stage view call, in milliseconds.
    double last_stage_view_ms() const { return last_stage_view_ms_; }

    Faults faults;
    // Test switch: false draws the 3D view as it was first made, every screen's triangles copied
    // into each draw, none left out of view, and a draw whenever one may be made.
    bool stage_view_reuse = true;
    // Test hook: sees every display request of the main thread before it is queued, with a
    // release's deadline in ms (0 for the others).
    std::function<void(const Request&, int32_t deadline_ms)> request_observer;

private:
    // Shared renderers (engine thread, once).
    bool ensure_pattern_renderer();
    bool ensure_layer_renderer();
    bool build_pattern_pipeline(Target& target, VkImageLayout final_layout);
    bool build_layer_pipelines(Target& target);
    VkPipeline make_pipeline(VkShaderModule fragment, VkPipelineLayout layout, VkRenderPass render_pass,
                             const VkPipelineColorBlendAttachmentState* blend);

    // Worker.
    bool start_worker();
    void worker_entry();
    void run_picture_worker();
    bool build_target(Target& target);
    void finish_target(Target& target);
    void destroy_target(Target& target);
    // The target's pattern and layer pipelines and its render pass.
    void destroy_pipelines(Target& target);

    // Window outputs.
    bool build_swapchain(Target& target);
    void destroy_swapchain_images(Target& target, bool keep_swapchain);
    void draw_window_output(Target& target, const OutputStatus& status, const FrameInfo& frame);

    // Offscreen targets.
    bool build_pictures(Target& target);
    void destroy_pictures(Target& target);
    void draw_pixel_output(Target& target, const OutputStatus& status, const FrameInfo& frame);

    // Layers, feeds, screen pictures.
    void draw_layers(Target& target, const OutputStatus& status, const FrameInfo& frame, VkCommandBuffer cmd);
    void draw_feeds(Target& target, const OutputStatus& status, const FrameInfo& frame, VkCommandBuffer cmd);
    bool draw_feed(Target& target, const RenderFeed& feed, VkCommandBuffer cmd);
    void draw_layer_list(Target& target, const FrameInfo& frame, VkCommandBuffer cmd,
                         const std::function<bool(const VideoLayer&)>& filter);
    // Calls `fn` for each layer of the frame that the filter lets through and whose texture
    // holds a picture, in list order, with that texture and what it is drawn with on `target`.
    void visit_layers(const Target& target, const FrameInfo& frame,
                      const std::function<bool(const VideoLayer&)>& filter,
                      const std::function<void(const LayerTexture&, const LayerPush&, int blend)>& fn) const;
    // Marks the screen pictures something samples in this render step: a feed of an output
    // that has a target (not one that draws the screen's layers itself), or the 3D view when it
    // may draw and the screen is in it. Only those are drawn, and only when what they show changed.
    void mark_read_pictures(const FrameInfo& frame);
    // Draws the pictures that need it: every one an output shows, and of those only the 3D view
    // shows, a few a step, in turn; notes whether any of the latter has no picture yet.
    void render_screens(const FrameInfo& frame);
    void sync_screens(const FrameInfo& frame);
    // The screen whose picture is all that a window output shows (its one feed, the whole
    // picture onto the whole window at the picture's own size): the output draws that screen's
    // layers itself instead of copying the picture. Null when there is none.
    const std::string* sole_screen(const Target& target, const FrameInfo& frame) const;
    // Brings the picture up to date; true when it submitted a new one.
    bool render_screen(Target& target, const FrameInfo& frame);
    void forget_screen_picture(const std::string& screen_id);
    // Records the pattern pass (the test pattern, or the black base) into an open render pass.
    void record_pattern(Target& target, FrameSlot& slot, VkCommandBuffer cmd);
    // Starts the slot's commands afresh with the target's render pass into `framebuffer` and
    // the pattern pass recorded; the caller draws on, then ends the pass and the commands.
    VkCommandBuffer begin_target_pass(Target& target, FrameSlot& slot, VkFramebuffer framebuffer);

    // Uploads and retirement.
    void upload_frames(const FrameInfo& frame);
    bool create_texture(LayerTexture& texture);
    void destroy_texture(LayerTexture& texture);
    void collect_garbage(bool wait);

    // Submission on the output queue (the caller holds its mutex), noting the render step
    // with the fence; `fault` makes it fail for tests.
    VkResult submit(const VkSubmitInfo& info, VkFence fence, uint64_t& submitted_step, std::atomic<int>& fault);
    // The same for one command buffer that waits for nothing, taking the queue's mutex itself.
    VkResult submit_one(VkCommandBuffer cmd, VkFence fence, uint64_t& submitted_step, std::atomic<int>& fault);
    // Moves a texture to the retired ones, to be freed once no pending submission can use it.
    void retire(std::unique_ptr<LayerTexture> texture);
    // A fence reset for a submission that did not go in would never signal: make it anew,
    // signalled, so nothing waits for work that does not exist.
    void rearm_fence(VkFence& fence);
    // Whether the fence has signalled, without waiting; false for a null fence.
    bool fence_done(VkFence fence) const;

    // The 3D stage view (engine thread; pictures are built on the worker).
    void draw_stage_view(const FrameInfo& frame);
    bool ensure_stage_view_shaders();
    bool build_stage_view_pipelines(StageViewPicture& picture);
    void collect_stage_view_garbage(bool wait);
    void destroy_stage_view_picture(StageViewPicture& picture);
    bool upload_stage_geometry(StageViewPicture& picture, StageViewFrame& frame, const StageViewRequest& request,
                               VkDeviceSize& points_at);
    void record_stage_view(StageViewPicture& picture, StageViewFrame& frame, const StageViewRequest& request,
                           VkDeviceSize points_at);
    void stage_view_fullscreen_pass(VkCommandBuffer cmd, VkRenderPass pass, VkFramebuffer framebuffer, int32_t width,
                                    int32_t height, VkPipeline pipeline, VkDescriptorSet set, float ax, float ay);
    void fail_stage_picture(StageViewPicture& picture);
    void take_stage_pictures();
    // Before the screen pictures: the screens' triangles made for this list, which of them the
    // camera sees, and whether the 3D view may draw in this step.
    void prepare_stage_view(const FrameInfo& frame);
    // The pictures the 3D view shows now: each drawn screen's sampling set and its picture's
    // submissions, in its order.
    void stage_view_pictures(const StageViewRequest& request, const FrameInfo& frame,
                             std::vector<std::pair<VkDescriptorSet, uint64_t>>& out) const;

    GpuContext& context_;
    VkDevice device_ = VK_NULL_HANDLE;

    double longest_service_ = 0, longest_upload_ = 0, longest_gc_ = 0, longest_acquire_ = 0,
           longest_record_ = 0, longest_submit_ = 0, longest_present_ = 0;

    // Pattern renderer.
    VkShaderModule vertex_module_ = VK_NULL_HANDLE;
    VkShaderModule pattern_module_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout pattern_set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout pattern_layout_ = VK_NULL_HANDLE;
    bool pattern_ready_ = false;
    bool pattern_failed_ = false;
    std::array<uint32_t, 256> font_table_{};

    // Layer renderer.
    VkShaderModule layer_module_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout layer_set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout layer_layout_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkDescriptorPool layer_pool_ = VK_NULL_HANDLE;
    std::array<UploadSlot, 2> uploads_{};
    int32_t upload_index_ = 0;
    uint64_t frame_counter_ = 0;
    std::atomic<bool> layers_ready_{false};
    bool layers_failed_ = false;
    uint64_t planes_uploaded_ = 0;
    // What this frame's upload changed, put back when its submission does not go in.
    struct UploadUndo {
        LayerTexture* texture = nullptr;
        uint64_t serial = 0;
        bool ready = false;
    };
    std::vector<UploadUndo> upload_undo_;

    std::map<int32_t, std::unique_ptr<Target>> targets_;
    std::map<std::string, std::unique_ptr<Target>> screen_pictures_;
    std::map<std::string, std::string> picture_jobs_;
    // A screen picture that could not be made is asked for again at that size only after a
    // pause, so a picture too large for the GPU does not stall every frame with a rebuild.
    struct PictureFailure {
        std::string size;
        uint64_t step = 0;
    };
    std::map<std::string, PictureFailure> picture_failures_;
    static constexpr uint64_t picture_retry_steps = 300;
    std::vector<const std::string*> fed_screens_;     // draw_layers' scratch list
    std::vector<const std::string*> direct_screens_;  // render's: pictures drawn on their output
    uint64_t layer_pipeline_binds_ = 0;
    // render_screen's: the pattern block and the layers a picture would be drawn with now.
    PatternParams picture_pattern_{};
    std::vector<uint8_t> picture_layers_;
    std::string view_picture_turn_;  // the last picture drawn for the 3D view alone
    bool view_first_pictures_due_ = false;  // some picture only the 3D view reads has none yet
    uint64_t textures_made_ = 0;
    std::map<std::string, std::unique_ptr<LayerTexture>> textures_;
    std::vector<std::unique_ptr<LayerTexture>> retired_;

    // Display requests (main thread and engine thread).
    std::mutex request_mutex_;
    std::vector<Request> requests_;
    std::condition_variable released_;
    uint64_t next_ticket_ = 1;
    uint64_t released_ticket_ = 0;
    bool requests_closed_ = false;  // shut down: every release counts as done at once

    // Worker (engine thread and worker).
    std::thread worker_;
    std::mutex worker_mutex_;
    std::condition_variable worker_wake_;
    std::deque<Request> jobs_;
    std::vector<std::pair<std::unique_ptr<Target>, double>> finished_;
    bool stop_ = false;
    std::map<int32_t, int32_t> jobs_in_flight_;
    bool worker_failure_told_ = false;

    // Stage view.
    std::unique_ptr<StageViewPicture> stage_picture_;
    std::vector<std::unique_ptr<StageViewPicture>> retired_pictures_;
    std::vector<std::unique_ptr<StageViewPicture>> stage_finished_;  // under worker_mutex_
    std::string pending_size_;
    double pending_failed_at_ = -1;  // engine time a picture of pending_size_ could not be built
    double last_stage_draw_ = -1.0;
    double stage_now_ = 0;
    bool stage_shaders_ready_ = false;
    bool stage_shaders_failed_ = false;
    // Scene vertex, picture, flat, point vertex, point, full-screen, downsample, blur, composite.
    std::array<VkShaderModule, 9> stage_modules_{};
    VkDescriptorSetLayout glow_set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout scene_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout glow_layout_ = VK_NULL_HANDLE;
    StageGeometry stage_geometry_;  // scratch lists of the engine thread
    StageScreenGeometry stage_screens_;
    bool stage_due_ = false;  // the 3D view may draw in this render step
    // What the last picture drawn shows; an unchanged view is not drawn again (but once a
    // second, for a view that did not get the last one).
    struct StageDrawn {
        const StageViewPicture* picture = nullptr;  // null: nothing to compare with
        uint64_t screens_made = 0;
        StageViewRequest request;
        std::vector<std::pair<VkDescriptorSet, uint64_t>> pictures;
    };
    StageDrawn stage_drawn_;
    double stage_waited_since_ = -1;  // engine time the view began waiting for first pictures
    std::vector<std::pair<VkDescriptorSet, uint64_t>> stage_pictures_now_;
    StageViewCopier stage_copier_;  // takes finished pictures to the interface
    bool stage_buffer_told_ = false;
    bool stage_submit_told_ = false;
    uint64_t stage_draws_ = 0;
    double last_stage_view_ms_ = 0;

    bool software_gpu_ = false;         // a CPU device, whose queue needs a nudge (see render)
    bool submitted_this_step_ = false;
    bool no_device_told_ = false;
    bool shut_down_ = false;
};

}  // namespace vh
