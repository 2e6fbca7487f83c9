/*
 * Turns a movie's in and out points, repeats and vamps into a queue of frames stamped with layer
 * time. Each turn of Reader::run(), on its own thread, waits for room, reads from the active
 * decoder and either queues the frame or settles what follows the end of the current span.
 * frame_at() takes due entries off the queue and stores the time it was asked for, which paces a
 * reader that follows sound. The mutex in Shared guards the queue and the descriptive fields;
 * devamp, pass and segment signals are atomics, so passing them needs no lock.
 */
#include "media/video_player.h"

#include "media/decoder_factory.h"
#include "media/reader_reaper.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace vh {

namespace {

constexpr size_t kPassLogSize = 64;
constexpr int kMaxVamps = 16;
constexpr const char* kNoFrames = "The file has no frames between its in and out points.";

// The reader thread's running values and the steps it shares between them.
class Reader {
public:
    explicit Reader(std::shared_ptr<VideoPlayer::Shared> s) : s_(std::move(s)), p_(s_->params) {}

    void run();

private:
    bool wait_for_room();
    void queue(std::shared_ptr<VideoFrame> frame, std::shared_ptr<VideoFrame> partner, float weight,
               double position);
    void log_pass(int32_t n, double time, double position);
    bool crossfade_pair(const std::shared_ptr<VideoFrame>& f);
    void switch_decoders();
    double next_start() const { return in_tail_ ? in_ : vamps_[size_t(v_)].from; }
    bool decide_leave(double m);
    void finish();

    // Must stay declared before p_, which is a reference into the Shared that s_ keeps alive.
    std::shared_ptr<VideoPlayer::Shared> s_;
    const VideoPlayer::Params& p_;
    std::unique_ptr<VideoDecoder> a_, b_;
    VideoDecoder* active_ = nullptr;
    VideoDecoder* other_ = nullptr;
    std::vector<Vamp> vamps_;
    int32_t k_ = 0;
    // P_ is the length of the played span, D_ one frame's duration, and H_ half of that, the
    // tolerance for comparing frame times.
    double in_ = 0, end_ = 0, P_ = 0, D_ = 0.04, H_ = 0.02;
    // Layer time is media time - in_ + O_. X_ is the offset of a crossfade's incoming side and W_
    // the fade's length; Q_ is the last media time played forward and R_ the next backward seek
    // target.
    double O_ = 0, X_ = 0, W_ = 0, Q_ = -1, R_ = 0;
    // Start and end, in media time, of the span being played: a vamp, or the whole in-to-out range
    // once in the tail.
    double Y_ = 0, Z_ = 0;
    // n_ counts repeats of any kind, v_ is the current vamp, c_ its repeats so far, and t_ the
    // repeats over all vamps.
    int32_t n_ = 0, v_ = 0, c_ = 0, t_ = 0;
    bool in_tail_ = true, backward_ = false, crossfading_ = false;
    // The previous backward frame's media time: a backward run ends when it stops falling.
    double back_last_ = std::numeric_limits<double>::infinity();
    // Something was queued since the span last started again: a span with no frame in it
    // would otherwise repeat forever without queuing anything.
    bool queued_since_restart_ = true;
};

bool Reader::wait_for_room() {
    std::unique_lock<std::mutex> lock(s_->mutex);
    s_->wake.wait(lock, [&] {
        const bool go = s_->stop || int64_t(s_->queue.size()) < s_->depth;
        s_->waiting_for_room = !go;
        return go;
    });
    return !s_->stop;
}

void Reader::queue(std::shared_ptr<VideoFrame> frame, std::shared_ptr<VideoFrame> partner,
                   float weight, double position) {
    queued_since_restart_ = true;
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->queue.push_back({std::move(frame), std::move(partner), weight, position});
    // State 1 means that a frame was queued, not just that the file opened; finish() relies on
    // this to detect a file without frames.
    if (s_->state == 0) s_->state = 1;
}

void Reader::log_pass(int32_t n, double time, double position) {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->pass_log.push_back({n, time, position});
    while (s_->pass_log.size() > kPassLogSize) s_->pass_log.pop_front();
}

// Pairs outgoing frame f with the next frame of the other decoder, which becomes the entry's main
// picture. With in_ 0, a span of 0 to 10 and a 2 s fade, f at 9 gives weight (9 - 8) / 2 = 0.5,
// and the incoming frame at 1 gets layer time 1 + 8 = 9. False means the incoming side has run
// out.
bool Reader::crossfade_pair(const std::shared_ptr<VideoFrame>& f) {
    auto g = std::make_shared<VideoFrame>();
    if (!other_->read(*g)) return false;
    const float weight = W_ > 0 ? float(std::clamp((f->time - (Z_ - W_)) / W_, 0.0, 1.0)) : 1.0f;
    const double position = g->time - in_;
    g->time = position + X_;
    queue(std::move(g), f, weight, position);
    return true;
}

// The incoming decoder simply reads on from where the fade left it, under its own offset. The old
// one is parked at the next start, ready for another crossfade.
void Reader::switch_decoders() {
    crossfading_ = false;
    std::swap(active_, other_);
    O_ = X_;
    other_->seek(next_start());
}

bool Reader::decide_leave(double m) {
    const Vamp& vamp = vamps_[size_t(v_)];
    // c_ counts finished repeats, so times = 3 leaves when c_ is 2, after three passes. A pending
    // devamp is cleared with it, so that it does not also end the next vamp.
    if (vamp.times >= 1 && c_ + 1 >= vamp.times) {
        s_->devamp_request.store(false);
        return true;
    }
    if (!p_.follows_sound) return s_->devamp_request.exchange(false);
    for (;;) {
        // The sound has made more passes than this video, so repeat once more.
        if (uint32_t(t_) < uint32_t(s_->min_passes.load())) return false;
        if (uint32_t(v_) < uint32_t(s_->segment_limit.load())) {
            s_->devamp_request.store(false);
            return true;
        }
        // The sound has not decided yet. Poll until the engine's time is within one frame of when
        // frame m is due, then let a devamp request alone decide: at 25 frames/s, a frame due at
        // 10 s waits until 9.96 s.
        if (s_->request_time.load() >= (m - in_ + O_) - D_) return s_->devamp_request.exchange(false);
        std::unique_lock<std::mutex> lock(s_->mutex);
        s_->wake.wait_for(lock, std::chrono::milliseconds(5));
        if (s_->stop) return false;
    }
}

void Reader::finish() {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->done = true;
    if (s_->state == 0) {
        s_->state = 2;
        s_->error = kNoFrames;
    }
}

void Reader::run() {
    a_ = make_video_decoder(p_.path);
    std::string error;
    if (!a_->open(p_.path, error)) {
        std::string convert = codec_to_convert(a_->info());
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->state = 2;
        s_->error = error;
        s_->codec_to_convert = std::move(convert);
        return;
    }
    const VideoInfo info = a_->info();
    in_ = std::max(p_.in_point, 0.0);
    end_ = p_.out_point > 0 ? p_.out_point : info.length;
    if (info.length > 0 && info.length < end_) end_ = info.length;
    P_ = end_ - in_ > 0 ? end_ - in_ : 0;

    if (!p_.ping_pong) {
        double after = in_;
        for (const Vamp& vp : p_.vamps) {
            if (int32_t(vamps_.size()) >= kMaxVamps) break;
            // Vamps must run in order without overlapping: after 2 to 4, one from 3 to 5 is
            // dropped and one from 6 to 8 is kept.
            if (!(vp.from < vp.to) || vp.from < after - 1e-9) continue;
            if (P_ > 0 && vp.to > end_ + 1e-9) continue;
            vamps_.push_back(vp);
            after = vp.to;
        }
    }
    k_ = int32_t(vamps_.size());
    if (k_ == 0) s_->ended.store(true);

    bool want_b = false;
    if (P_ > 0) {
        want_b = p_.loop && !p_.ping_pong && p_.loop_crossfade > 0;
        for (const Vamp& vp : vamps_) want_b = want_b || vp.crossfade > 0;
    }
    if (want_b) {
        b_ = make_video_decoder(p_.path);
        std::string ignored;
        // Failing to open the second decoder is not an error: without b_ the fade length below
        // becomes 0 and repeats are plain cuts.
        if (b_->open(p_.path, ignored)) b_->seek(k_ > 0 ? vamps_[0].from : in_);
        else b_.reset();
    }
    uint64_t frame_size = info.frame_bytes;
    if (frame_size == 0)
        frame_size = uint64_t(std::max(info.width, 1)) * uint64_t(std::max(info.height, 1)) * 4;
    {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->info = info;
        s_->play_length = P_;
        if (!b_) s_->crossfade_length = 0;
        else if (p_.loop) s_->crossfade_length = std::min(P_ / 2, p_.loop_crossfade);
        else s_->crossfade_length = k_ > 0 ? vamps_[0].crossfade : 0;
        // Large frames get a shorter queue: 1920x1080 at 4 bytes a pixel gives 8, held to 6, while
        // 3840x2160 gives 2.
        s_->depth = std::clamp<int64_t>(int64_t(67108864 / frame_size), 2, 6);
        s_->pass_log.push_back({0, 0, 0});
    }
    if (in_ > 0) a_->seek(in_);
    D_ = info.frame_rate > 0 ? 1.0 / info.frame_rate : 0.04;
    H_ = D_ / 2;
    active_ = a_.get();
    other_ = b_.get();
    in_tail_ = k_ == 0;

    double S = p_.start;
    if (S > 0 && k_ == 0 && P_ > 0) {
        if (p_.ping_pong) {
            // One cycle is forward plus backward. With P_ = 10 and a start of 33, O_ is 20 and the
            // remaining 13 lies in the backward half, so R_ is in_ + 7 less one frame.
            O_ = 2 * P_ * std::floor(S / (2 * P_));
            S -= O_;
            if (S < P_) {
                a_->seek(in_ + S);
            } else {
                backward_ = true;
                R_ = in_ + std::max(2 * P_ - S - D_, 0.0);
                Q_ = end_ - H_;
            }
        } else if (p_.loop) {
            // A crossfade overlaps two passes, so each one advances layer time by less than the
            // span. With P_ = 10, a 2 s fade and a start of 27, L is 8: pass 3 began at 24 and the
            // seek goes to in_ + 3.
            const double L = P_ - (b_ ? std::min(P_ / 2, p_.loop_crossfade) : 0.0);
            if (L > 0) {
                n_ = int32_t(std::floor(S / L));
                O_ = n_ * L;
                if (n_ != 0) log_pass(n_, O_, 0);
                a_->seek(in_ + S - O_);
            } else {
                a_->seek(in_ + S);
            }
        } else {
            a_->seek(in_ + std::min(S, std::max(P_ - D_, 0.0)));
        }
    }

    for (;;) {
        // Each turn queues at most one entry, so one wait per turn keeps the queue within its
        // depth.
        if (!wait_for_room()) return;
        auto f = std::make_shared<VideoFrame>();

        if (backward_) {
            if (R_ < in_ - 1e-9) {
                backward_ = false;
                O_ += 2 * P_;
                active_->seek(in_);
                continue;
            }
            const bool ok = active_->seek(R_) && active_->read(*f);
            const double m = f->time;
            if (ok && m < back_last_) {
                back_last_ = m;
                // Mirrors the media time around the turn. With P_ = 10 at 25 frames/s, the frame
                // at 9.96 plays again at 20 - 9.96 - 0.04 = 10, and the first frame lands at
                // 19.96, just before the next cycle at 20.
                f->time = 2 * P_ + O_ - (m - in_) - D_;
                queue(f, nullptr, 1.0f, m - in_);
                // Half a frame before this frame's time, to aim at the one preceding it.
                R_ = m - H_;
            } else {
                // Also when the frame did not move back (the movie's first frame starts after
                // the in point): the backward run is over.
                backward_ = false;
                O_ += 2 * P_;
                active_->seek(in_);
            }
            continue;
        }

        if (crossfading_) {
            const bool ok = active_->read(*f);
            if (ok && f->time < Z_ - H_ && crossfade_pair(f)) continue;
            // Reached when the outgoing side nears the span's end or either decoder runs out; the
            // frame just read from the outgoing side is dropped.
            switch_decoders();
            continue;
        }

        bool looping;
        double e;
        if (!in_tail_) {
            const Vamp& vp = vamps_[size_t(v_)];
            Y_ = vp.from;
            Z_ = vp.to;
            looping = true;
            e = vp.crossfade;
        } else {
            Y_ = in_;
            Z_ = end_;
            looping = p_.loop;
            e = p_.loop_crossfade;
        }
        // At most half the span, so that the fade in and the fade out of one pass cannot overlap.
        const double d = (b_ && looping && Z_ > Y_) ? std::max(std::min((Z_ - Y_) / 2, e), 0.0) : 0.0;
        const bool ok = active_->read(*f);
        const double m = f->time;
        // With no known end, frames are queued until a read fails. The half-frame margin keeps a
        // frame meant for the end itself out of the span, even if its time falls slightly short.
        if (ok && (!(Z_ > 0) || m < Z_ - d - H_)) {
            f->time = m - in_ + O_;
            queue(f, nullptr, 1.0f, m - in_);
            Q_ = m;
            continue;
        }
        // The file ran out inside a vamp: skip the remaining vamps and let the tail decide whether
        // to loop or finish.
        if (!ok && !in_tail_) {
            v_ = k_;
            c_ = 0;
            s_->segment.store(k_);
            in_tail_ = true;
            s_->ended.store(true);
            if (b_) other_->seek(in_);
            continue;
        }
        if (!in_tail_) {
            // At the vamp's end. A repeat that queued nothing would never queue anything.
            if (!queued_since_restart_ || decide_leave(m)) {
                v_ = std::min(v_ + 1, k_);
                c_ = 0;
                s_->segment.store(v_);
                if (v_ >= k_) {
                    in_tail_ = true;
                    s_->ended.store(true);
                }
                if (b_) other_->seek(next_start());
                // Leaving needs no seek: the frame already read is the next one to show, so it is
                // queued with the offset unchanged.
                f->time = m - in_ + O_;
                queue(f, nullptr, 1.0f, m - in_);
                Q_ = m;
                continue;
            }
            ++t_;
            ++c_;
            s_->passes.store(t_);
        }

        // The end of the span.
        if (p_.ping_pong && P_ > 0 && Q_ >= 0) {
            backward_ = true;
            R_ = Q_;
            back_last_ = std::numeric_limits<double>::infinity();
            continue;
        }
        if (!looping || Z_ <= Y_ || !queued_since_restart_) {
            finish();
            return;
        }
        ++n_;
        // Cleared before crossfade_pair(), whose queue() sets it again; in the other order a good
        // repeat would count as empty and end playback.
        queued_since_restart_ = false;
        if (d > 0 && ok) {
            // Makes the incoming frame at Y_ share the layer time of the outgoing frame at Z_ - d.
            X_ = Z_ - d + O_ - Y_;
            W_ = d;
            log_pass(n_, (Y_ - in_) + X_, Y_ - in_);
            crossfading_ = true;
            if (!crossfade_pair(f)) switch_decoders();
        } else {
            // The repeat starts at the layer time where the span ended: with in_ = 1, O_ = 0 and a
            // vamp from 4 to 6, O_ becomes 2 and media time 4 plays at 5.
            O_ += Z_ - Y_;
            log_pass(n_, O_ + (Y_ - in_), Y_ - in_);
            active_->seek(Y_);
        }
    }
}

} // namespace

VideoPlayer::VideoPlayer(Params params) : shared_(std::make_shared<Shared>()) {
    shared_->params = std::move(params);
    ReaderReaper::instance(); // made before any reader thread exists, so it outlives them
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->thread = std::thread(run, shared_);
}

VideoPlayer::~VideoPlayer() {
    retire_reader_thread(*shared_);
}

void VideoPlayer::run(std::shared_ptr<Shared> shared) {
    Reader reader(std::move(shared));
    reader.run();
}

std::shared_ptr<const VideoFrame> VideoPlayer::frame_at(double x) {
    // Stored before trying the lock, so decide_leave() sees time advance even when this call gets
    // no frame.
    shared_->request_time.store(x);
    std::unique_lock<std::mutex> lock(shared_->mutex, std::try_to_lock);
    if (!lock.owns_lock()) return current_;
    bool took = false;
    auto& q = shared_->queue;
    // Takes every due entry and keeps the last, so a late caller skips frames rather than falling
    // behind.
    while (!q.empty() && x + due_early_by >= q.front().frame->time) {
        Entry& front = q.front();
        current_ = std::move(front.frame);
        partner_ = std::move(front.partner);
        weight_ = partner_ ? front.weight : 1.0f;
        position_ = front.position;
        q.pop_front();
        took = true;
    }
    const bool done = shared_->done;
    const double D = shared_->info.frame_rate > 0 ? 1.0 / shared_->info.frame_rate : 0.04;
    const bool empty = q.empty();
    lock.unlock();
    if (took) shared_->wake.notify_one();
    // At 25 frames/s with the last frame at 9.96, playback finishes at 10. If the reader is not
    // done, each call past 10.04 counts as late.
    if (empty && current_) {
        if (done) {
            if (x >= current_->time + D - 1e-6) finished_ = true;
        } else if (x > current_->time + 2 * D) {
            late_.fetch_add(1);
        }
    }
    return current_;
}

uint8_t VideoPlayer::state() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->state;
}

std::string VideoPlayer::error() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->error;
}

std::string VideoPlayer::codec_to_convert() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->codec_to_convert;
}

double VideoPlayer::play_length() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->play_length;
}

double VideoPlayer::crossfade_length() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->crossfade_length;
}

bool VideoPlayer::find_pass(int32_t pass, double& time, double& position) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    for (auto it = shared_->pass_log.rbegin(); it != shared_->pass_log.rend(); ++it) {
        if (it->pass == pass) {
            time = it->time;
            position = it->position;
            return true;
        }
    }
    return false;
}

} // namespace vh
