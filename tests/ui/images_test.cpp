// The interface images on lavapipe with synchronization validation on: pictures handed over,
// copied at the start of a frame and read back; the staging ring under several hand-overs a
// frame; the built-in icons.
#include "ui/images.h"

#include "app/log.h"
#include "output/ui_renderer.h"

#include "headless_gpu.h"
#include "ui_fixture.h"
#include "ui_render_target.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vh {
namespace images_test {

struct ImagesRig {
    test::UiFixture fx;  // the renderer uploads the widget library's font atlas
    int size;
    test::HeadlessGpu gpu;
    std::unique_ptr<test::UiRenderTarget> target;
    UiRenderer renderer;
    UiImages images;
    bool ok = false;

    explicit ImagesRig(int target_size = 64) : fx(1.0f, ImVec2(float(target_size), float(target_size))), size(target_size) {
        // The validation layer reads this when the instance is made.
        setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 1);
        std::string reason;
        ok = gpu.init(reason);
        unsetenv("VK_LAYER_ENABLES");
        if (!ok) {
            ADD_FAILURE() << "no Vulkan device: " << reason;
            return;
        }
        target = std::make_unique<test::UiRenderTarget>(gpu, uint32_t(size), uint32_t(size));
        ok = target->init_renderer(renderer);
        images.init(gpu.physical_device, gpu.device);
        images.attach_renderer(&renderer);
    }
    ~ImagesRig() {
        if (!gpu.device) return;
        vkDeviceWaitIdle(gpu.device);
        images.destroy_all();
        renderer.shutdown();
        target.reset();
    }
    // One interface frame's copies in frame slot `slot`, submitted and waited for.
    void frame(uint32_t slot = 0) {
        VkCommandBuffer cmd = gpu.begin();
        renderer.record_uploads(cmd, slot);
        gpu.submit_and_wait(cmd);
    }
    // One interface frame drawing the image over the whole target at its own size, read back:
    // the copies are recorded before the render pass that samples them.
    std::vector<uint8_t> read(int index, uint32_t slot = 0) {
        fx.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
            ImGui::Begin("picture", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
            if (void* t = images.texture(index)) ImGui::Image(t, ImGui::GetIO().DisplaySize);
            ImGui::End();
            ImGui::PopStyleVar(2);
        });
        target->draw(renderer, slot);
        return target->pixels;
    }
};

// A picture whose every pixel tells where it is: red = x, green = y, blue = the tag.
std::vector<uint8_t> picture(int w, int h, uint8_t tag) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &p[(static_cast<size_t>(y) * w + x) * 4];
            px[0] = static_cast<uint8_t>(x);
            px[1] = static_cast<uint8_t>(y);
            px[2] = tag;
            px[3] = 255;
        }
    return p;
}

const uint8_t* at(const std::vector<uint8_t>& p, int w, int x, int y) {
    return &p[(static_cast<size_t>(y) * w + x) * 4];
}

TEST(UiImages, PicturesReachTheImageWholeAndUnsheared) {
    ImagesRig rig;
    ASSERT_TRUE(rig.ok);
    UiImages& images = rig.images;
    const uint64_t mark = test::log_mark();
    EXPECT_EQ(images.create(0, 10), -1);
    EXPECT_EQ(images.create(10, -1), -1);
    EXPECT_EQ(test::log_since(mark), "") << "a size below 1 is refused without a message";

    const int index = images.create(64, 64);
    ASSERT_GE(index, 0);
    EXPECT_EQ(images.texture(index), nullptr) << "no texture before the first picture";

    // 32 x 32 into 64 x 64: the top-left corner.
    // A first full picture, then 32 x 32 over its top-left corner.
    images.update(index, picture(64, 64, 3).data(), 64, 64);
    EXPECT_NE(images.texture(index), nullptr);
    rig.read(index, 0);
    images.update(index, picture(32, 32, 7).data(), 32, 32);
    std::vector<uint8_t> got = rig.read(index, 1);
    EXPECT_EQ(at(got, 64, 31, 31)[0], 31);
    EXPECT_EQ(at(got, 64, 31, 31)[1], 31);
    EXPECT_EQ(at(got, 64, 31, 31)[2], 7);
    EXPECT_EQ(at(got, 64, 5, 20)[2], 7);
    EXPECT_EQ(at(got, 64, 40, 20)[2], 3) << "outside the corner the earlier picture stays";
    EXPECT_EQ(at(got, 64, 40, 20)[0], 40);

    // A picture wider than the image: each row is its own row, cut at the image's edge.
    images.update(index, picture(100, 64, 9).data(), 100, 64);
    got = rig.read(index, 0);
    for (int y : {0, 1, 17, 63})
        for (int x : {0, 40, 63}) {
            const uint8_t* px = at(got, 64, x, y);
            EXPECT_EQ(px[0], x) << x << "," << y;
            EXPECT_EQ(px[1], y) << x << "," << y;
            EXPECT_EQ(px[2], 9);
        }

    // Five hand-overs between two frames: slots 0 (used above), 1 ... only the last is copied.
    rig.frame(1);
    rig.frame(0);
    const int first = images.next_slot(index);
    for (uint8_t tag = 20; tag < 25; ++tag) images.update(index, picture(64, 64, tag).data(), 64, 64);
    EXPECT_EQ(images.pending_slot(index), first % UiImages::ring) << "the fifth went round the ring";
    EXPECT_EQ(images.next_slot(index), (first + 1) % UiImages::ring);
    got = rig.read(index, 1);
    EXPECT_EQ(at(got, 64, 10, 10)[2], 24);

    EXPECT_TRUE(rig.gpu.messages.empty()) << "validation: " << rig.gpu.messages.front();
}

TEST(UiImages, AStagingBufferBeingCopiedIsNeverWrittenAgain) {
    ImagesRig rig(16);
    ASSERT_TRUE(rig.ok);
    UiImages& images = rig.images;
    const int index = images.create(16, 16);
    ASSERT_GE(index, 0);
    // Frame slot 0 records a copy and is not waited for: its staging buffer stays in use until
    // slot 0 comes round again.
    images.update(index, picture(16, 16, 1).data(), 16, 16);
    const int busy = images.pending_slot(index);
    VkCommandBuffer cmd = rig.gpu.begin();
    rig.renderer.record_uploads(cmd, 0);
    for (uint8_t tag = 2; tag < 12; ++tag) {
        images.update(index, picture(16, 16, tag).data(), 16, 16);
        EXPECT_NE(images.pending_slot(index), busy) << "hand-over " << int(tag);
    }
    rig.gpu.submit_and_wait(cmd);
    EXPECT_EQ(rig.read(index, 1)[2], 11);
    // Slot 0 came round: the buffer is free again and the ring uses it.
    rig.frame(0);
    bool used = false;
    for (int i = 0; i < UiImages::ring; ++i) {
        images.update(index, picture(16, 16, 50).data(), 16, 16);
        used = used || images.pending_slot(index) == busy;
    }
    EXPECT_TRUE(used);
    EXPECT_EQ(images.skipped(), 0u);
    EXPECT_TRUE(rig.gpu.messages.empty()) << "validation: " << rig.gpu.messages.front();
}

// The thumbnails' pages: cells written as regions reach their place whole, the rest of the
// page stays black, and a staging buffer a copy still reads is passed over.
TEST(UiImages, RegionsReachTheirCellsWholeAndBusyBuffersArePassedOver) {
    ImagesRig rig;
    ASSERT_TRUE(rig.ok);
    UiImages& images = rig.images;
    const int index = images.create(64, 64, "the test's cells", true, UiImages::Uploads::regions);
    ASSERT_GE(index, 0);
    const std::vector<uint8_t> cell = picture(16, 16, 5);
    images.update_region(index, 16, 0, picture(16, 16, 99).data(), 16, 16);
    images.update_region(index, 16, 0, cell.data(), 16, 16);  // again before its copy: replaces it
    images.update_region(index, 48, 48, picture(16, 16, 6).data(), 16, 16);
    images.update_region(index, 60, 0, cell.data(), 16, 16);  // past the edge: refused
    images.update(index, cell.data(), 16, 16);                // a whole picture: refused here
    EXPECT_EQ(images.waiting_regions(index), 2);
    EXPECT_FALSE(images.region_uploaded(index, 16, 0));
    EXPECT_FALSE(images.region_uploaded(index, 60, 0));
    std::vector<uint8_t> got = rig.read(index, 0);
    EXPECT_TRUE(images.region_uploaded(index, 16, 0));
    EXPECT_TRUE(images.region_uploaded(index, 48, 48));
    EXPECT_EQ(images.waiting_regions(index), 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* px = at(got, 64, x, y);
            if (x >= 16 && x < 32 && y < 16) {
                ASSERT_EQ(px[0], x - 16) << x << "," << y;
                ASSERT_EQ(px[1], y);
                ASSERT_EQ(px[2], 5);
            } else if (x >= 48 && y >= 48) {
                ASSERT_EQ(px[0], x - 48) << x << "," << y;
                ASSERT_EQ(px[2], 6);
            } else {
                ASSERT_EQ(px[0] | px[1] | px[2], 0) << "black elsewhere: " << x << "," << y;
                ASSERT_EQ(px[3], 255);
            }
        }
    // Frame slot 0's buffer stays in use until slot 0 comes round: frames 1 to 3 use the others.
    const int busy = (images.next_slot(index) + UiImages::ring - 1) % UiImages::ring;
    for (uint32_t slot = 1; slot < 4; ++slot) {
        images.update_region(index, 0, 16 * int(slot), picture(16, 16, uint8_t(10 + slot)).data(), 16, 16);
        got = rig.read(index, slot);
        const int used = (images.next_slot(index) + UiImages::ring - 1) % UiImages::ring;
        EXPECT_NE(used, busy) << "frame slot " << slot;
        EXPECT_EQ(at(got, 64, 3, 16 * int(slot) + 2)[2], 10 + slot);
        EXPECT_EQ(at(got, 64, 20, 2)[2], 5) << "earlier cells stay";
    }
    EXPECT_TRUE(rig.gpu.messages.empty()) << "validation: " << rig.gpu.messages.front();
}

// A page of thumbnails: more cells than one staging buffer holds go up over several frames,
// each frame's batch through a buffer no copy reads; while every buffer is busy the cells wait
// and none is lost. The page's host memory is its staging buffers, not a copy of the page.
TEST(UiImages, ManyCellsGoUpInBatchesAndWaitForAFreeBuffer) {
    constexpr int side = 640, cell = 32;
    ImagesRig rig(side);
    ASSERT_TRUE(rig.ok);
    UiImages& images = rig.images;
    const int index = images.create(side, side, "the test's cells", true, UiImages::Uploads::regions);
    ASSERT_GE(index, 0);
    EXPECT_EQ(images.host_bytes(index), UiImages::region_staging_bytes * UiImages::ring);
    EXPECT_LT(images.host_bytes(index), std::size_t(side) * side * 4) << "less than one copy of the page";
    constexpr int per_row = side / cell, cells = per_row * per_row;  // 400 cells of 4 KiB
    constexpr int per_batch = int(UiImages::region_staging_bytes / (cell * cell * 4));
    static_assert(cells > per_batch * UiImages::ring, "more cells than every buffer holds");
    auto tag_of = [](int n) { return uint8_t(1 + n % 250); };
    for (int n = 0; n < cells; ++n)
        images.update_region(index, (n % per_row) * cell, (n / per_row) * cell, picture(cell, cell, tag_of(n)).data(),
                             cell, cell);
    // Every buffer in use by frames not yet finished: nothing is written, nothing recorded.
    std::vector<VkCommandBuffer> open;
    for (uint32_t slot = 0; slot < UiImages::ring; ++slot) {
        open.push_back(rig.gpu.begin());
        images.record_uploads(open.back(), slot);
        EXPECT_EQ(images.waiting_regions(index), cells - per_batch * int(slot + 1)) << "slot " << slot;
    }
    const int left = images.waiting_regions(index);
    VkCommandBuffer again = rig.gpu.begin();
    images.record_uploads(again, UiImages::ring);  // a slot no earlier frame used: no buffer is free
    EXPECT_EQ(images.waiting_regions(index), left);
    for (VkCommandBuffer cmd : open) rig.gpu.submit_and_wait(cmd);
    rig.gpu.submit_and_wait(again);
    // The frames come round again: the rest goes up.
    std::vector<uint8_t> got;
    for (uint32_t slot = 0; images.waiting_regions(index) > 0 && slot < 8; ++slot) got = rig.read(index, slot % UiImages::ring);
    EXPECT_EQ(images.waiting_regions(index), 0);
    for (int n = 0; n < cells; ++n) {
        const int x = (n % per_row) * cell, y = (n / per_row) * cell;
        ASSERT_TRUE(images.region_uploaded(index, x, y)) << n;
        for (auto [dx, dy] : {std::pair{0, 0}, {cell - 1, cell - 1}, {5, 27}}) {
            const uint8_t* px = at(got, side, x + dx, y + dy);
            ASSERT_EQ(px[0], dx) << "cell " << n;
            ASSERT_EQ(px[1], dy) << "cell " << n;
            ASSERT_EQ(px[2], tag_of(n)) << "cell " << n;
        }
    }
    EXPECT_EQ(images.host_bytes(index), UiImages::region_staging_bytes * UiImages::ring) << "no waiting copies kept";
    EXPECT_TRUE(rig.gpu.messages.empty()) << "validation: " << rig.gpu.messages.front();
}

TEST(UiImages, NoDeviceNoImagesAndFailuresNameTheirPicture) {
    UiImages images;
    EXPECT_EQ(images.create(8, 8), -1);
    images.update(0, nullptr, 8, 8);
    EXPECT_EQ(images.texture(0), nullptr);
    images.destroy_all();  // nothing to free, no device to call

    ImagesRig rig;
    ASSERT_TRUE(rig.ok);
    rig.images.attach_renderer(nullptr);  // no renderer: no texture can be registered
    const uint64_t mark = test::log_mark();
    EXPECT_EQ(rig.images.create(8, 8, "the About box's icon"), -1);
    EXPECT_EQ(rig.images.create(8, 8, "the About box's icon", false), -1);
    const std::string log = test::log_since(mark);
    const std::string line = "ERROR [Interface] Could not make a picture for the About box's icon (descriptor).";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "a quiet retry logs nothing";
    EXPECT_TRUE(rig.gpu.messages.empty()) << "validation: " << rig.gpu.messages.front();
}

TEST(AppImages, IconsAndMarkDecodeAtTheirSizes) {
    const AppImages& a = app_images();
    ASSERT_TRUE(a.all_icons);
    const std::pair<const AppPicture*, int> icons[] = {
        {&a.icon16, 16}, {&a.icon32, 32}, {&a.icon48, 48}, {&a.icon64, 64}, {&a.icon256, 256}};
    for (auto [p, size] : icons) {
        EXPECT_EQ(p->width, size);
        EXPECT_EQ(p->height, size);
        EXPECT_EQ(p->rgba.size(), static_cast<size_t>(size) * size * 4);
    }
    EXPECT_EQ(a.mark.width, 121);
    EXPECT_EQ(a.mark.height, 96);
    EXPECT_EQ(&about_icon(), &a.icon64);

    AppPicture p;
    const uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_FALSE(decode_png_rgba(junk, sizeof junk, p));
    EXPECT_EQ(p.width, 0);
    EXPECT_TRUE(p.rgba.empty());
    EXPECT_FALSE(decode_png_rgba(nullptr, 10, p));
}

}  // namespace images_test
}  // namespace vh
