#pragma once
// One process-wide thread that joins reader threads after their owners let go, so that no
// destructor on the engine thread ever waits for a reader to finish a decode.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vh {

class ReaderReaper {
public:
    // Made, with its thread, on the first call; joins every pending thread at process exit.
    static ReaderReaper& instance();

    // Takes the thread over; an empty thread object is accepted and skipped.
    void add(std::thread thread);

    // Joins every thread handed over so far and stops the reaper's own thread; later adds
    // are joined at once on the caller. For an orderly shutdown before static destruction.
    void shutdown();

    ReaderReaper();
    ~ReaderReaper();
    ReaderReaper(const ReaderReaper&) = delete;
    ReaderReaper& operator=(const ReaderReaper&) = delete;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::thread> pending_;
    bool stop_ = false;
    std::thread thread_;
};

// Tells a reader thread to stop and hands it to the reaper, so a destructor never waits on a
// decode. `Shared` holds the reader's `mutex`, `stop`, `thread` and `wake`.
template <class Shared>
void retire_reader_thread(Shared& shared) {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.stop = true;
        thread = std::move(shared.thread);
    }
    shared.wake.notify_all();
    ReaderReaper::instance().add(std::move(thread));
}

} // namespace vh
