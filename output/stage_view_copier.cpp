/*
 * Passes pictures through a one-slot mailbox: post fills the slot, and run empties it, copies the
 * pixels with no lock held and swaps the result into StageViewImage. Two mutexes are used and
 * never held together: mutex_ guards the slot, the source being copied and the stop flag, while
 * the image's own mutex guards failures_ and the picture. Once stop has run, later posts are
 * ignored.
 */
#include "output/stage_view_copier.h"

#include "stage/stage_view_image.h"

namespace vh {

StageViewCopier::~StageViewCopier() { stop(); }

void StageViewCopier::post(const std::uint8_t* source, std::int32_t width, std::int32_t height) {
    if (!source || width <= 0 || height <= 0) return;
    std::uint64_t epoch = 0;
    {
        std::lock_guard<std::mutex> lock(StageViewImage::instance().mutex);
        // With failures_ at 2 the job carries 2; if failed raises it to 3 during the copy, run
        // finds the two unequal and leaves the image alone.
        epoch = failures_;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
        waiting_ = Job{source, width, height, epoch};
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

bool StageViewCopier::reading(const std::uint8_t* source) const {
    // An empty slot also holds null, so without this test a null source would count as being read.
    if (!source) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.source == source || copying_ == source;
}

bool StageViewCopier::idle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !waiting_.source && !copying_;
}

void StageViewCopier::failed() {
    StageViewImage& image = StageViewImage::instance();
    std::lock_guard<std::mutex> lock(image.mutex);
    ++failures_;
    image.not_drawn = true;
}

void StageViewCopier::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        waiting_ = Job{};
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

std::uint64_t StageViewCopier::delivered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
}

void StageViewCopier::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || waiting_.source; });
            if (stop_) return;
            // The source moves from waiting_ to copying_ under one lock, so reading never misses
            // it in between.
            job = waiting_;
            waiting_ = Job{};
            copying_ = job.source;
        }
        // Sized by the copy itself: the buffer that comes back from the interface may be empty
        // or of another size, and its bytes are written once, not cleared first.
        const std::size_t bytes = static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height) * 4;
        buffer_.assign(job.source, job.source + bytes);
        {
            StageViewImage& image = StageViewImage::instance();
            std::lock_guard<std::mutex> lock(image.mutex);
            // A failure after the post: the picture is older than the failure, so it is not live.
            if (failures_ == job.epoch) {
                image.width = job.width;
                image.height = job.height;
                image.pixels.swap(buffer_);
                ++image.generation;
                image.not_drawn = false;
            }
        }
        // Cleared only after the swap, so a source stays reported as read until its picture has
        // been dealt with.
        std::lock_guard<std::mutex> lock(mutex_);
        copying_ = nullptr;
        ++delivered_;
    }
}

}  // namespace vh
