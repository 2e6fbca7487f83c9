#pragma once
// Plays one video layer: a reader thread of its own opens the movie, decodes ahead into a short
// queue and carries out the in and out points, loops (with a crossfade through a second
// decoder), ping-pong and vamps. The engine takes frames with a try-lock and never waits.
#include "media/video_decoder.h"
#include "show/cue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vh {

class VideoPlayer {
public:
    // Seconds before its own time that a frame is due: layer times are sums of clock steps and
    // offsets, and one that should land on a frame's time can fall a hair short of it.
    static constexpr double due_early_by = 1e-6;

    struct Params {
        std::string path;
        double in_point = 0;   // below 0 counts as 0
        double out_point = 0;  // 0 or less: the file's end
        bool loop = false;
        bool ping_pong = false; // vamps are then ignored
        double loop_crossfade = 0;
        std::vector<Vamp> vamps;
        bool follows_sound = false; // vamps kept in step with a sound layer
        double start = 0;           // layer time to begin at (a late start)
    };

    // One queued frame; its frame's time is layer time.
    struct Entry {
        std::shared_ptr<const VideoFrame> frame;
        std::shared_ptr<const VideoFrame> partner; // the other picture of a crossfade
        float weight = 1;                          // how far the crossfade has gone
        double position = 0;                       // media time minus the in point
    };

    // One start of a repeat.
    struct Pass {
        int32_t pass = 0;
        double time = 0;     // layer time of the repeat's first frame
        double position = 0; // media time minus the in point where it starts
    };

    struct Shared {
        Params params;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Entry> queue;
        std::deque<Pass> pass_log;
        int64_t depth = 4;
        bool stop = false;
        bool done = false;
        // The reader sleeps until the queue has room, holding nothing: tests wait for it to
        // know that a question asked now finds the queue as they left it.
        bool waiting_for_room = false;
        uint8_t state = 0; // 0 opening, 1 playing, 2 failed
        std::string error;
        std::string codec_to_convert; // failed as a movie that plays once converted to HAP
        VideoInfo info;
        double play_length = 0;
        double crossfade_length = 0;
        std::thread thread;
        std::atomic<bool> devamp_request{false};
        std::atomic<int32_t> min_passes{0};
        std::atomic<int32_t> segment_limit{0};
        std::atomic<bool> ended{false};
        std::atomic<int32_t> passes{0};
        std::atomic<int32_t> segment{0};
        std::atomic<double> request_time{-1.0};
    };

    // Starts the reader thread and returns at once; throws std::system_error without a thread.
    explicit VideoPlayer(Params params);
    // Never waits for the reader: its thread goes to the reader reaper.
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // The frame to show at that layer time (null until the first is due). Never blocks; also
    // sets partner(), weight(), position(), late() and finished().
    std::shared_ptr<const VideoFrame> frame_at(double time);

    uint8_t state();
    std::string error();
    // Failed: the file is a movie of this codec, which plays once converted to HAP ("H.264");
    // empty for any other failure.
    std::string codec_to_convert();
    double play_length();
    double crossfade_length();

    void devamp() { shared_->devamp_request.exchange(true); }
    bool devamp_pending() const { return shared_->devamp_request.load(); }
    // The pass count and vamp index of the sound layer this video follows.
    void set_loop_limits(int32_t min_passes, int32_t segment_limit) {
        shared_->min_passes.exchange(min_passes);
        shared_->segment_limit.exchange(segment_limit);
    }
    int32_t passes() const { return shared_->passes.load(); }
    int32_t segment() const { return shared_->segment.load(); }
    bool ended() const { return shared_->ended.load(); }
    // The newest logged start of that repeat; false when none is kept.
    bool find_pass(int32_t pass, double& time, double& position);

    const std::shared_ptr<const VideoFrame>& current() const { return current_; }
    const std::shared_ptr<const VideoFrame>& partner() const { return partner_; }
    float weight() const { return weight_; }
    double position() const { return position_; }
    uint64_t late() const { return late_.load(); }
    bool finished() const { return finished_; }

    // Test hook: the Shared, to hold its mutex as the reader would.
    const std::shared_ptr<Shared>& shared() const { return shared_; }

private:
    static void run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<const VideoFrame> current_;
    std::shared_ptr<const VideoFrame> partner_;
    float weight_ = 1;
    double position_ = 0;
    std::atomic<uint64_t> late_{0};
    bool finished_ = false;
};

// Puts the replacement into the slot first, then lets the old reader go.
template <class Reader>
void release_reader(std::unique_ptr<Reader>& slot, std::unique_ptr<Reader> replacement) {
    std::unique_ptr<Reader> old = std::move(slot);
    slot = std::move(replacement);
    old.reset();
}

} // namespace vh
