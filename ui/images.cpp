/*
 * Keeps the pictures the interface draws as GPU images, and decodes the PNGs embedded in the
 * program. New pixels first go to a mapped staging buffer or a waiting list; the renderer's upload
 * hook later records their copies into the frame's command buffer. Each staging buffer carries the
 * frame slot whose copy reads it and is written again only after that slot comes round or the
 * device was idle. The device and the renderer must both be set before an image is made, because
 * its texture is registered with the renderer. The embedded pictures need neither: they are
 * decoded on first use and kept.
 */
#include "ui/images.h"

#include "app/log.h"
#include "output/ui_renderer.h"
#include "output/vk_helpers.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstring>
#include <string>

// Only PNG: the built-in pictures; stb's functions stay private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuseless-cast"
#endif
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The built-in pictures (assets/icons, embedded at build time).
extern const unsigned char vh_icon_16[], vh_icon_32[], vh_icon_48[], vh_icon_64[], vh_icon_256[], vh_mark[];
// The arrays are declared without a bound, so sizeof cannot give their lengths; these do.
extern const std::size_t vh_icon_16_size, vh_icon_32_size, vh_icon_48_size, vh_icon_64_size, vh_icon_256_size,
    vh_mark_size;

namespace vh {

// The static lives until program exit, so destroy_all has to be called earlier, while the Vulkan
// device still exists.
UiImages& UiImages::instance() {
    static UiImages images;
    return images;
}

UiImages::~UiImages() {
    // The device is gone by now (or never was): nothing may be freed through it.
    records_.clear();
}

void UiImages::init(VkPhysicalDevice physical_device, VkDevice device) {
    physical_device_ = physical_device;
    device_ = device;
}

// Null detaches. The hooks capture this object, so a renderer being replaced loses them first; it
// must therefore still exist when this is called.
void UiImages::attach_renderer(UiRenderer* renderer) {
    if (renderer_ && renderer_ != renderer) {
        renderer_->upload_hook = nullptr;
        renderer_->idle_hook = nullptr;
    }
    renderer_ = renderer;
    if (!renderer_) return;
    renderer_->upload_hook = [this](VkCommandBuffer cmd, uint32_t slot) { record_uploads(cmd, slot); };
    renderer_->idle_hook = [this] { device_idle(); };
}

// Also clears up a record that create could not finish, so some handles may still be null. The
// texture goes before the view it was made from. No GPU copy may still be using the image or its
// staging buffers.
void UiImages::free_record(Record& r) {
    if (r.texture && renderer_) renderer_->remove_texture(r.texture);
    vk::free_image(device_, r.image, r.memory, r.view);
    for (Staging& s : r.staging) {
        vk::free_buffer(device_, s.buffer, s.memory, s.mapped);
        s = Staging{};
    }
    // With the handles reset, a second call has nothing left to free.
    r = Record{};
}

// The record is built on the side and joins records_ only when complete, so a failure leaves no
// half-made entry. Single records are not removed, which keeps an index valid until destroy_all.
int UiImages::create(int w, int h, const char* picture, bool report, Uploads uploads) {
    if (!device_ || w < 1 || h < 1) return -1;
    Record r;
    r.width = w;
    r.height = h;
    r.uploads = uploads;
    const VkDeviceSize whole = static_cast<VkDeviceSize>(w) * static_cast<VkDeviceSize>(h) * 4;
    // Size of one of the four buffers. A 1024 x 1024 image needs 4194304 bytes for whole pictures
    // but 262144 for regions; a 100 x 100 one takes 40000 either way.
    r.staging_bytes = uploads == Uploads::regions ? std::min<VkDeviceSize>(whole, region_staging_bytes) : whole;
    const char* step = nullptr;
    // Notes which step failed for the log message and returns false, so make can leave in one
    // statement.
    auto fail = [&](const char* name) {
        step = name;
        return false;
    };
    auto make = [&]() -> bool {
        const vk::Made image =
            vk::make_image(physical_device_, device_, VK_FORMAT_R8G8B8A8_UNORM, static_cast<uint32_t>(w),
                           static_cast<uint32_t>(h), VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                           VK_IMAGE_ASPECT_COLOR_BIT, r.image, r.memory, r.view);
        if (!image)
            return fail(image.failed == vk::Made::object   ? "image"
                        : image.failed == vk::Made::memory ? "memory"
                                                           : "view");
        for (Staging& s : r.staging) {
            const vk::Made staging = vk::make_buffer(physical_device_, device_, r.staging_bytes,
                                                     VK_BUFFER_USAGE_TRANSFER_SRC_BIT, vk::Memory::host, s.buffer,
                                                     s.memory, &s.mapped);
            if (!staging)
                return fail(staging.failed == vk::Made::object   ? "staging"
                            : staging.failed == vk::Made::memory ? "staging memory"
                                                                 : "map");
        }
        r.texture = renderer_ ? renderer_->add_texture(r.view) : VK_NULL_HANDLE;
        if (!r.texture) return fail("descriptor");
        return true;
    };
    if (!make()) {
        if (report)
            Log::get().error("Interface",
                             std::string("Could not make a picture for ") + picture + " (" + step + ").");
        free_record(r);
        return -1;
    }
    records_.push_back(r);
    return static_cast<int>(records_.size()) - 1;
}

// Looks once round the ring: with next_slot 3 it tries 3, 0, 1, 2. A slot written but not yet
// recorded has no copy in flight, so it counts as free.
int UiImages::free_slot(const Record& r) {
    for (int k = 0; k < ring; ++k) {
        const int c = (r.next_slot + k) % ring;
        if (r.staging[c].in_flight < 0) return c;
    }
    return -1;
}

// The newest picture wins. Two updates before one frame may fill slots 0 and 1; pending_slot then
// names 1, and only that one is copied.
void UiImages::update(int index, const uint8_t* pixels, int width, int height) {
    if (index < 0 || index >= size() || !pixels) return;
    Record& r = records_[static_cast<size_t>(index)];
    if (r.uploads != Uploads::whole) return;
    const int w = std::min(r.width, width), h = std::min(r.height, height);
    if (w <= 0 || h <= 0) return;
    // The next slot in the ring, passing over any a GPU copy still reads; the pending slot
    // (not recorded yet) may always be written again.
    const int s = free_slot(r);
    // With every buffer in flight there is no pending picture either, so the image keeps the last
    // one recorded. Each skip is counted, but the warning is logged once for all images together.
    if (s < 0) {
        ++skipped_;
        if (!skip_told_) {
            skip_told_ = true;
            Log::get().warn("Interface", "A picture was skipped: every staging buffer was still being read by the GPU.");
        }
        return;
    }
    r.next_slot = (s + 1) % ring;
    // Row by row: a picture wider than the image keeps its own row length.
    auto* to = static_cast<uint8_t*>(r.staging[s].mapped);
    const size_t row = static_cast<size_t>(w) * 4, from_row = static_cast<size_t>(width) * 4;
    // Rows are packed tightly in the staging buffer. For an image 100 wide and a picture 120 wide,
    // 400 bytes are taken from every 480; equal lengths go in one copy.
    if (from_row == row) {
        std::memcpy(to, pixels, row * static_cast<size_t>(h));
    } else {
        for (int y = 0; y < h; ++y)
            std::memcpy(to + row * static_cast<size_t>(y), pixels + from_row * static_cast<size_t>(y), row);
    }
    r.pending_slot = s;
    r.pending_width = w;
    r.pending_height = h;
    r.has_pixels = true;
}

void UiImages::update_region(int index, int x, int y, const uint8_t* pixels, int width, int height) {
    if (index < 0 || index >= size() || !pixels || width < 1 || height < 1 || x < 0 || y < 0) return;
    Record& r = records_[static_cast<size_t>(index)];
    if (r.uploads != Uploads::regions || x + width > r.width || y + height > r.height) return;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    // Because a waiting region fits an empty staging buffer, record_region_copies can take at
    // least the first one and the queue moves on. A 256 x 256 region is exactly 262144 bytes.
    if (bytes > r.staging_bytes) return;
    Record::Waiting* slot = nullptr;
    // Regions are matched by their corner alone: a rewrite with another size also replaces the
    // waiting one and keeps its place in the queue.
    for (Record::Waiting& w : r.waiting)
        if (w.x == x && w.y == y) slot = &w;
    if (!slot) {
        r.waiting.push_back(Record::Waiting{x, y, width, height, {}});
        slot = &r.waiting.back();
    }
    slot->width = width;
    slot->height = height;
    slot->pixels.assign(pixels, pixels + bytes);
    // Goes back to false even if an earlier picture was already copied here, until the new one is
    // recorded.
    r.regions[{x, y}] = false;
    // Drawable from this frame on: each region says itself when its copy is recorded, which is
    // before the frame that samples it.
    r.has_pixels = true;
}

// True means recorded, not finished by the GPU. A corner never written gives false.
bool UiImages::region_uploaded(int index, int x, int y) const {
    if (index < 0 || index >= size()) return false;
    const Record& r = records_[static_cast<size_t>(index)];
    auto it = r.regions.find({x, y});
    return it != r.regions.end() && it->second;
}

int UiImages::waiting_regions(int index) const {
    return index < 0 || index >= size() ? 0 : static_cast<int>(records_[static_cast<size_t>(index)].waiting.size());
}

std::size_t UiImages::host_bytes(int index) const {
    if (index < 0 || index >= size()) return 0;
    const Record& r = records_[static_cast<size_t>(index)];
    std::size_t bytes = static_cast<std::size_t>(r.staging_bytes) * ring;
    // Capacity, not size: a region rewritten with a smaller picture may keep its larger storage.
    for (const Record::Waiting& w : r.waiting) bytes += w.pixels.capacity();
    return bytes;
}

// Called only with regions waiting. Packs them one after another into a single staging buffer and
// copies them with one call.
void UiImages::record_region_copies(VkCommandBuffer cmd, Record& r, uint32_t frame_slot) {
    // A staging buffer no GPU copy reads; none free: the regions wait for a later frame.
    const int s = free_slot(r);
    if (s < 0) return;
    std::vector<VkBufferImageCopy> copies;
    VkDeviceSize offset = 0;
    std::size_t taken = 0;
    auto* to = static_cast<uint8_t*>(r.staging[s].mapped);
    for (; taken < r.waiting.size(); ++taken) {
        const Record::Waiting& w = r.waiting[taken];
        // Stops at the first region that does not fit, so later ones do not overtake it. Five
        // waiting 128 x 128 regions are 65536 bytes each: four fill the buffer and the fifth
        // waits.
        if (offset + w.pixels.size() > r.staging_bytes) break;
        std::memcpy(to + offset, w.pixels.data(), w.pixels.size());
        VkBufferImageCopy region{};
        region.bufferOffset = offset;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageOffset = {w.x, w.y, 0};
        region.imageExtent = {static_cast<uint32_t>(w.width), static_cast<uint32_t>(w.height), 1};
        copies.push_back(region);
        offset += w.pixels.size();
        r.regions[{w.x, w.y}] = true;
    }
    r.next_slot = (s + 1) % ring;
    // An image filled by regions is opaque black where no region has come yet.
    const VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
    // The clear colour is passed only for the first upload; later it would wipe the regions
    // already there.
    vk::upload_to_sampled(cmd, r.staging[s].buffer, r.image, r.uploaded, copies, r.uploaded ? nullptr : &black);
    r.staging[s].in_flight = frame_slot;
    r.uploaded = true;
    // The copied regions sit at the front, so the rest keep their order.
    r.waiting.erase(r.waiting.begin(), r.waiting.begin() + static_cast<std::ptrdiff_t>(taken));
    if (r.waiting.empty()) r.waiting.shrink_to_fit();
}

// The caller must know that the GPU has finished the previous submission of frame_slot, since its
// staging buffers are released here.
void UiImages::record_uploads(VkCommandBuffer cmd, uint32_t frame_slot) {
    if (!device_) return;
    for (Record& r : records_) {
        // Released before anything is recorded, so the region copies below can use these buffers
        // in the same frame.
        for (Staging& s : r.staging)
            if (s.in_flight == static_cast<int64_t>(frame_slot)) s.in_flight = -1;
        if (!r.waiting.empty()) record_region_copies(cmd, r, frame_slot);
        // An image takes one path only: update refuses region images, so their pending_slot stays
        // -1, and whole images have no waiting regions.
        if (r.pending_slot < 0) continue;
        VkBufferImageCopy region{};
        // The buffer row length left at zero means tightly packed rows, as update wrote them.
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {static_cast<uint32_t>(r.pending_width), static_cast<uint32_t>(r.pending_height), 1};
        vk::upload_to_sampled(cmd, r.staging[r.pending_slot].buffer, r.image, r.uploaded, {&region, 1});
        r.staging[r.pending_slot].in_flight = frame_slot;
        r.pending_slot = -1;
        r.uploaded = true;
    }
}

// Frees only the in-flight marks; pictures and regions not yet recorded go on waiting.
void UiImages::device_idle() {
    for (Record& r : records_)
        for (Staging& s : r.staging) s.in_flight = -1;
}

void* UiImages::texture(int index) const {
    if (index < 0 || index >= size()) return nullptr;
    const Record& r = records_[static_cast<size_t>(index)];
    return r.has_pixels ? reinterpret_cast<void*>(r.texture) : nullptr;
}

VkImage UiImages::image(int index) const {
    return index < 0 || index >= size() ? VK_NULL_HANDLE : records_[static_cast<size_t>(index)].image;
}
int UiImages::next_slot(int index) const {
    return index < 0 || index >= size() ? -1 : records_[static_cast<size_t>(index)].next_slot;
}
int UiImages::pending_slot(int index) const {
    return index < 0 || index >= size() ? -1 : records_[static_cast<size_t>(index)].pending_slot;
}

// The records go first, because free_record removes their textures through the renderer. With the
// device null, create then returns -1 and record_uploads does nothing until init is called again.
void UiImages::destroy_all() {
    if (device_)
        for (Record& r : records_) free_record(r);
    records_.clear();
    attach_renderer(nullptr);
    physical_device_ = VK_NULL_HANDLE;
    device_ = VK_NULL_HANDLE;
}

bool decode_png_rgba(const uint8_t* data, size_t length, AppPicture& picture) {
    // Emptied first, so a failed decode does not leave an earlier picture behind.
    picture = AppPicture{};
    // The limit, 67108864 bytes, also keeps the length within the int that stb_image takes.
    if (!data || length == 0 || length > 64u * 1024 * 1024) return false;
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds; channels receives the file's own count
    // and is not used.
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(length), &w, &h, &channels, 4);
    if (!pixels) return false;
    if (w <= 0 || h <= 0) {
        stbi_image_free(pixels);
        return false;
    }
    picture.width = w;
    picture.height = h;
    picture.rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(pixels);
    return true;
}

// The static's initialiser runs once, so a failed decode is not tried again and each warning
// appears at most once.
const AppImages& app_images() {
    static const AppImages images = [] {
        AppImages a;
        const struct {
            const unsigned char* data;
            std::size_t size;
            AppPicture* into;
        } icons[] = {{vh_icon_16, vh_icon_16_size, &a.icon16},
                     {vh_icon_32, vh_icon_32_size, &a.icon32},
                     {vh_icon_48, vh_icon_48_size, &a.icon48},
                     {vh_icon_64, vh_icon_64_size, &a.icon64},
                     {vh_icon_256, vh_icon_256_size, &a.icon256}};
        a.all_icons = true;
        for (const auto& icon : icons)
            if (!decode_png_rgba(icon.data, icon.size, *icon.into)) {
                // The first failure ends the loop: if the 32 px icon fails, the 16 px one is kept
                // and the larger ones stay empty.
                a.all_icons = false;
                break;
            }
        // Decoded apart from the icons: a failure here leaves all_icons alone.
        if (!decode_png_rgba(vh_mark, vh_mark_size, a.mark))
            Log::get().warn("App", "The Brackenfold mark could not be read; the About box shows the name only.");
        if (!a.all_icons)
            Log::get().warn("App", "The app icon could not be read; windows keep the system's default icon.");
        return a;
    }();
    return images;
}

// The reference stays valid until program exit, but the picture is empty, with width 0, if it was
// not decoded.
const AppPicture& about_icon() { return app_images().icon64; }
const AppPicture& maker_mark() { return app_images().mark; }

void set_window_icon(GLFWwindow* window) {
    if (!window) return;
    const AppImages& a = app_images();
    // One missing size means no icon at all, so GLFW is not handed an empty picture.
    if (!a.all_icons) return;
    GLFWimage icons[4];
    const AppPicture* pictures[4] = {&a.icon16, &a.icon32, &a.icon48, &a.icon256};
    for (int i = 0; i < 4; ++i) {
        icons[i].width = pictures[i]->width;
        icons[i].height = pictures[i]->height;
        // GLFW copies the pixels and never writes them.
        icons[i].pixels = const_cast<unsigned char*>(pictures[i]->rgba.data());
    }
    glfwSetWindowIcon(window, 4, icons);
}

}  // namespace vh
