// The 3D view's finished picture, handed from the engine thread to the interface. The writer
// swaps its buffer in under the mutex; the reader swaps it out, so no pixels are copied while
// the lock is held. One for the program, never destroyed: a process ending through exit() (the
// X library does so when the X server goes away) runs the exit handlers while the engine
// thread still hands pictures in. Header only, like the request.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vh {

struct StageViewImage {
    std::mutex mutex;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA, rows from the top; emptied by the reader that takes it
    std::uint64_t generation = 0;      // one more with every picture
    // The view could not be drawn since the last picture: what is shown is not live.
    bool not_drawn = false;
    // A view found the last picture taken by another and has none of its own: the renderer draws
    // one although nothing it shows changed. Set by the interface, taken by the engine thread,
    // which never waits for the mutex.
    std::atomic<bool> wanted{false};

    static StageViewImage& instance() {
        static StageViewImage* image = new StageViewImage;
        return *image;
    }
};

}  // namespace vh
