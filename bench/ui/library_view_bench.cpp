// The Media panel's Library page headless with a folder of 5,000 media files listed, against the
// interface frame's budget of 16.7 ms (the goal: well under 1 ms), beside the same window drawn
// empty; and the memory of 1,008 thumbnails: the pictures as the thumbnailer keeps them, and
// their atlas pages on lavapipe (host and GPU).
#include "app/folders.h"
#include "controller/show_controller.h"
#include "headless_gpu.h"
#include "media/library/library_view.h"
#include "output/ui_renderer.h"
#include "show/show.h"
#include "ui/images.h"
#include "ui_fixture.h"
#include "ui_render_target.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Takes a copy, so the caller's order is kept. The list must not be empty; with 101 frames the
// value is the one at index 50, and an even count gives the upper of the two middle ones.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    vh::test::UiFixture fx(1.0f, ImVec2(1600, 900));
    vh::test::MainWindowRig rig;
    vh::ShowController& c = rig.controller();
    const fs::path show = rig.folder / "Show";
    fs::create_directories(show / "media");
    // The files are empty, since the listing needs names and not media. The kinds take turns: clip
    // 0 is a .wav, clip 1 a .mov, clip 2 a .png, clip 3 a .wav again.
    for (int i = 0; i < 5000; ++i) {
        const char* ext = i % 3 == 0 ? ".wav" : i % 3 == 1 ? ".mov" : ".png";
        std::FILE* f = std::fopen((show / "media" / ("clip " + std::to_string(i) + ext)).c_str(), "w");
        if (f) std::fclose(f);
    }
    vh::Show s;
    vh::Cue cue;
    cue.id = "c1";
    for (int i = 0; i < 20; ++i) {
        vh::Video v;
        v.id = "v" + std::to_string(i);
        // i * 3 + 1 lands on the .mov files made above, from clip 1 to clip 58, so the cue uses
        // media that is in the folder. The paths are relative to the show's folder, which reset()
        // is given below.
        v.file = "media/clip " + std::to_string(i * 3 + 1) + ".mov";
        cue.videos.push_back(v);
    }
    s.ensure_main_list().cues.push_back(cue);
    c.history.reset(s, show, false);
    vh::LibraryView view(c);
    // A whole interface frame (new frame, the window, its draw lists), with the page or empty.
    auto frame = [&](bool library) {
        const auto t0 = clock_type::now();
        fx.frame_in_window(
            [&] {
                if (library) view.draw();
            },
            ImVec2(1200, 800));
        return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
    };
    // Frames are drawn until the page has listed its source folder. The test for an empty source
    // matters, because two empty names would compare equal before anything was listed. After 2,000
    // tries, at least 10 s, it goes on regardless, and the count printed next tells how far it
    // got.
    for (int i = 0; i < 2000 && !(view.listed_folder == view.source && !view.source.empty()); ++i) {
        frame(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("listed: %zu entries\n", view.entries.size());
    std::vector<double> lib, empty, filtered;
    for (int f = 0; f < 101; ++f) lib.push_back(frame(true));
    // The text matches clip 4, 40 to 49, 400 to 499 and 4000 to 4999 apart from case, 1,111 of the
    // 5,000 names. It is set after the unfiltered frames are timed, and the empty frames don't
    // draw the view.
    std::snprintf(view.filter, sizeof view.filter, "%s", "CLIP 4");
    for (int f = 0; f < 101; ++f) filtered.push_back(frame(true));
    for (int f = 0; f < 101; ++f) empty.push_back(frame(false));
    std::printf("frame with the library page, 5,000 entries: %.3f ms (filtered: %.3f ms); the same frame with the "
                "window empty: %.3f ms; budget 16.7 ms: the page's frame is %.1f%% of it\n",
                median(lib), median(filtered), median(empty), 100.0 * median(lib) / 16.7);

    // 1,008 thumbnails as the thumbnailer's cache holds them (shared pictures by path), measured
    // as heap in use.
    const std::size_t heap0 = mallinfo2().uordblks;
    std::map<std::string, std::shared_ptr<const vh::Thumbnail>> cache;
    for (int i = 0; i < vh::ThumbnailAtlas::max_cells; ++i) {
        auto t = std::make_shared<vh::Thumbnail>();
        // The fill writes every byte, so the memory is really in use. The value wraps at 256, so
        // picture 256 looks like picture 0.
        t->pixels.assign(vh::Thumbnail::bytes, static_cast<std::uint8_t>(i));
        // The paths are just distinct keys here, as a repeated one would be dropped by the map; no
        // file is opened. The figure taken after the loop thus also holds the map's nodes and the
        // path strings.
        cache.emplace((show / "media" / ("clip " + std::to_string(i) + ".mov")).string(), std::move(t));
    }
    const double cache_mb = static_cast<double>(mallinfo2().uordblks - heap0) / 1e6;
    // Their atlas: every cell placed through the real atlas and copied up, frame after frame.
    vh::test::HeadlessGpu gpu;
    std::string reason;
    // Without a device the thumbnailer's figure is still printed, and the run counts as a success.
    if (!gpu.init(reason, false)) {
        std::printf("1,008 thumbnails: %.1f MB in the thumbnailer; no Vulkan device for the atlas: %s\n", cache_mb,
                    reason.c_str());
        return 0;
    }
    {
        vh::test::UiRenderTarget target(gpu, 16, 16);
        vh::UiRenderer renderer;
        if (!target.init_renderer(renderer)) return 1;
        // One shared instance, which gets its device and renderer before the atlas places anything
        // in it.
        vh::UiImages& images = vh::UiImages::instance();
        images.init(gpu.physical_device, gpu.device);
        images.attach_renderer(&renderer);
        // Read after the renderer is set up, so the later difference leaves out the renderer's own
        // heap.
        const std::size_t heap1 = mallinfo2().uordblks;
        {
            // In a block of its own, so the atlas is gone before destroy_all() takes the images
            // down.
            vh::ThumbnailAtlas atlas;
            for (const auto& [path, thumb] : cache) atlas.place(path, thumb->pixels);
            // waiting starts at 1 to let the first frame run. Each frame records uploads and then
            // adds up the regions still waiting in all images; the loop stops at none, or after
            // 100 frames. If the first frame copies everything, frames ends as 1.
            int frames = 0, waiting = 1;
            for (; waiting > 0 && frames < 100; ++frames) {
                VkCommandBuffer cmd = gpu.begin();
                renderer.record_uploads(cmd, static_cast<std::uint32_t>(frames % 2));
                // Waiting for each submit means the GPU has finished with a frame slot before the
                // alternating index comes back to it.
                gpu.submit_and_wait(cmd);
                waiting = 0;
                for (int i = 0; i < images.size(); ++i) waiting += images.waiting_regions(i);
            }
            std::size_t host = 0;
            for (int i = 0; i < images.size(); ++i) host += images.host_bytes(i);
            const double gpu_mb = 3.0 * vh::ThumbnailAtlas::page_width * vh::ThumbnailAtlas::page_height * 4 / 1e6;
            // Printed while the atlas still lives, as the heap difference is read in this call and
            // would miss what the atlas frees on its way out.
            std::printf("1,008 thumbnails: %.1f MB in the thumbnailer; atlas of %d pages: %.1f MB of host staging "
                        "(%.1f MB more heap once copied up, in %d frames), %.1f MB on the GPU\n",
                        cache_mb, images.size(), static_cast<double>(host) / 1e6,
                        static_cast<double>(mallinfo2().uordblks - heap1) / 1e6, frames, gpu_mb);
        }
        // Images and renderer are destroyed only once the device is idle, and inside this block,
        // while the GPU they were made on still exists.
        vkDeviceWaitIdle(gpu.device);
        images.destroy_all();
        renderer.shutdown();
    }
    return 0;
}
