// A save or autosave writer held by the test until it lets it go; then it writes for real, or
// fails without touching the folder. The write on the controller's worker owns what it waits on,
// and a writer going lets it go, so that a test ending early (a failed ASSERT) leaves the rig's
// worker a write that ends.
#pragma once

#include "show/show_folder.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

namespace vh::test {

class HeldWriter {
public:
    HeldWriter() = default;
    HeldWriter(const HeldWriter&) = delete;
    HeldWriter& operator=(const HeldWriter&) = delete;
    ~HeldWriter() { let_go(); }

    // The writer for set_save_writer or set_autosave_writer, writing with `real` once let go.
    template <class Real>
    auto writer(Real real) {
        return [state = state_, real](const std::filesystem::path& folder, const Show& show) {
            std::unique_lock lock(state->mutex);
            ++state->entered;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->open; });
            if (state->fail) return WriteResult{false, "The disk is full.", {}};
            lock.unlock();
            return real(folder, show);
        };
    }
    void let_go() {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }
    // Writes from now on fail with "The disk is full." (or write again).
    void set_fail(bool fail) {
        std::lock_guard lock(state_->mutex);
        state_->fail = fail;
    }
    // The writes begun so far.
    int calls() {
        std::lock_guard lock(state_->mutex);
        return state_->entered;
    }
    bool wait_entered(int n) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(20), [&] { return state_->entered >= n; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool fail = false;
        int entered = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vh::test
