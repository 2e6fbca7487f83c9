// The interface images: pictures the interface draws that are not made of shapes (the stage
// view's picture, the About box's icon and mark, the library's thumbnail pages), each a GPU
// image filled from the CPU through four staging buffers, and the program's own built-in
// pictures (the app icon, the mark).
#pragma once

#include <volk.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <vector>

struct GLFWwindow;

namespace vh {

class UiRenderer;

class UiImages {
public:
    static constexpr int ring = 4;
    // How an image is filled: whole pictures (`update`), or small regions of it (`update_region`),
    // whose staging buffers hold a few regions each instead of the whole image.
    enum class Uploads { whole, regions };
    static constexpr std::size_t region_staging_bytes = 256 * 1024;

    static UiImages& instance();

    UiImages() = default;
    ~UiImages();
    UiImages(const UiImages&) = delete;
    UiImages& operator=(const UiImages&) = delete;

    // Stores the device the images are made on.
    void init(VkPhysicalDevice physical_device, VkDevice device);
    // The interface renderer that draws the images: registers their textures and records the
    // waiting copies at the start of each interface frame (its upload hook is set here).
    void attach_renderer(UiRenderer* renderer);

    // A new width x height image; its index (never changes), or -1. `picture` names what it is
    // for in the failure message; `report` false makes a retry quiet.
    int create(int width, int height, const char* picture = "the stage view", bool report = true,
               Uploads uploads = Uploads::whole);
    // Hands over a picture of width x height RGBA pixels (rows of `width`); the part that fits
    // the image is copied into its top-left corner at the next frame. Images made for regions
    // refuse it.
    void update(int index, const uint8_t* pixels, int width, int height);
    // Writes a width x height RGBA picture at (x, y) of an image made for regions, the rest kept
    // (black before anything was written there). Waiting regions are copied, oldest first, as
    // many as one staging buffer holds, at each frame that finds a buffer no GPU copy reads. A
    // region outside the image or larger than a staging buffer is refused; a region written
    // again before its copy replaces the waiting one.
    void update_region(int index, int x, int y, const uint8_t* pixels, int width, int height);
    // True once the region written at (x, y) has been copied into the image.
    bool region_uploaded(int index, int x, int y) const;
    // Records the waiting copies into cmd, before the render pass. frame_slot is the interface
    // frame whose earlier submission has completed: staging buffers it read are free again.
    void record_uploads(VkCommandBuffer cmd, uint32_t frame_slot = 0);
    // The device was idle: no copy is in flight any more.
    void device_idle();
    // The image's texture id (for ImGui::Image), null before its first picture.
    void* texture(int index) const;
    // Frees everything while the device still exists; afterwards nothing touches Vulkan.
    void destroy_all();

    // For tests.
    VkImage image(int index) const;
    int size() const { return static_cast<int>(records_.size()); }
    int next_slot(int index) const;
    int pending_slot(int index) const;
    uint64_t skipped() const { return skipped_; }
    int waiting_regions(int index) const;
    // Host memory the image holds: its staging buffers and the regions waiting for a copy.
    std::size_t host_bytes(int index) const;

private:
    struct Staging {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        void* mapped = nullptr;
        int64_t in_flight = -1;  // frame slot whose copy reads it, -1 when none
    };
    struct Record {
        int width = 0, height = 0;
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkDescriptorSet texture = VK_NULL_HANDLE;
        Staging staging[ring];
        int next_slot = 0;
        int pending_slot = -1;
        int pending_width = 0, pending_height = 0;
        bool uploaded = false;
        bool has_pixels = false;
        Uploads uploads = Uploads::whole;
        VkDeviceSize staging_bytes = 0;
        // Region updates: the regions waiting for a copy in the order written, and each region
        // written with whether its copy has been recorded.
        struct Waiting {
            int x = 0, y = 0, width = 0, height = 0;
            std::vector<uint8_t> pixels;
        };
        std::vector<Waiting> waiting;
        std::map<std::pair<int, int>, bool> regions;
    };
    void record_region_copies(VkCommandBuffer cmd, Record& r, uint32_t frame_slot);
    // A staging buffer of the record that no GPU copy reads, from its next slot on; -1 when none.
    static int free_slot(const Record& r);
    void free_record(Record& r);

    VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    UiRenderer* renderer_ = nullptr;
    std::vector<Record> records_;
    uint64_t skipped_ = 0;
    bool skip_told_ = false;
};

// One decoded picture, RGBA, top row first.
struct AppPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// The built-in pictures, decoded once.
struct AppImages {
    AppPicture icon16, icon32, icon48, icon64, icon256;
    AppPicture mark;  // the maker's mark, 121 x 96
    bool all_icons = false;
};

const AppImages& app_images();
const AppPicture& about_icon();
const AppPicture& maker_mark();
// False (the picture left empty) when the bytes are not a picture stb_image reads.
bool decode_png_rgba(const uint8_t* data, size_t length, AppPicture& picture);

// Gives a window the app icon at 16, 32, 48 and 256 px; nothing when the icons did not decode.
void set_window_icon(GLFWwindow* window);

}  // namespace vh
