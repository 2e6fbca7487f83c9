/*
 * Hands requested times to a decoding thread and takes pictures back through one mutex-guarded
 * Shared, which that thread co-owns. request_time() raises a counter and wakes run(), which
 * decodes with the mutex released and then publishes the picture. picture() falls back on its
 * cached copy whenever the lock is taken.
 */
#include "media/still_reader.h"

#include "media/decoder_factory.h"
#include "media/reader_reaper.h"

#include <cmath>

namespace vh {

StillReader::StillReader(std::string path) : shared_(std::make_shared<Shared>()) {
    shared_->path = std::move(path);
    ReaderReaper::instance(); // made before any reader thread exists, so it outlives them
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->thread = std::thread(run, shared_);
}

StillReader::~StillReader() {
    retire_reader_thread(*shared_);
}

void StillReader::request_time(double time) {
    std::unique_lock<std::mutex> lock(shared_->mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    // A repeated time makes no new request. A call dropped on a busy lock leaves the stored time
    // alone, so asking again still counts as new.
    if (std::fabs(time - shared_->request_time) <= 1e-9) return;
    shared_->request_time = time;
    ++shared_->requests;
    lock.unlock();
    shared_->wake.notify_one();
}

std::shared_ptr<const VideoFrame> StillReader::picture() {
    std::unique_lock<std::mutex> lock(shared_->mutex, std::try_to_lock);
    if (lock.owns_lock()) cached_ = shared_->picture;
    return cached_;
}

uint64_t StillReader::served() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->served;
}

void StillReader::run(std::shared_ptr<Shared> s) {
    std::unique_ptr<VideoDecoder> decoder = make_video_decoder(s->path);
    std::string error;
    if (!decoder->open(s->path, error)) return;
    double last = -1;
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        s->wake.wait(lock, [&] { return s->stop || s->requests != s->served; });
        if (s->stop) return;
        const double t = s->request_time;
        // Copied together with the time: a request that arrives during the decode leaves requests
        // != served, so the next wait falls straight through.
        const uint64_t g = s->requests;
        lock.unlock();

        auto frame = std::make_shared<VideoFrame>();
        bool made = false;
        if (std::fabs(t - last) > 1e-9) {
            made = decoder->seek(t) && decoder->read(*frame);
            const VideoInfo& info = decoder->info();
            if (!made && info.length > 0) {
                // A time past the end shows the last frame.
                const double d = info.frame_rate > 0 ? 1.0 / info.frame_rate : 0.04;
                *frame = VideoFrame{};
                made = decoder->seek(std::max(info.length - d, 0.0)) && decoder->read(*frame);
            }
        }

        lock.lock();
        if (made) {
            s->picture = frame;
            last = t;
        }
        // Set even when nothing was decoded; otherwise the wait would pass at once and the loop
        // would spin on a failing time.
        s->served = g;
        lock.unlock();
        frame.reset();
        lock.lock();
    }
}

} // namespace vh
