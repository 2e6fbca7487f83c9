/*
 * Checks GPU selection on hand-built GpuInfo records, then the taking of two mutexes while another
 * thread holds one. Results are positions in the list passed in, with -1 for no usable GPU, so the
 * order of entries in each list is part of the expectation. The environment override receives the
 * automatic choice as its first argument and falls back to it when the value is rejected.
 */
#include "output/gpu_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace vh {
namespace {

// Memory is given in MiB and shifted to bytes: 512 becomes 536870912. A record that cannot present
// also gets family -1, so the two fields agree.
GpuInfo gpu(const char* name, uint32_t type, uint64_t memory_mb, bool present = true) {
    GpuInfo g;
    g.name = name;
    g.device_type = type;
    g.device_memory = memory_mb << 20;
    g.can_present = present;
    g.present_family = present ? 0 : -1;
    return g;
}

constexpr uint32_t kDiscrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr uint32_t kIntegrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr uint32_t kCpu = VK_PHYSICAL_DEVICE_TYPE_CPU;

TEST(GpuChoice, RanksByTypeThenMemoryAndKeepsTheFirstOnATie) {
    // Memory runs against type here: the 256 MiB discrete GPU at index 2 must beat the CPU device
    // with 2048.
    EXPECT_EQ(choose_gpu({gpu("cpu", kCpu, 2048), gpu("igpu", kIntegrated, 512), gpu("dgpu", kDiscrete, 256)}), 2);
    EXPECT_EQ(choose_gpu({gpu("a", kDiscrete, 8192), gpu("b", kDiscrete, 8192)}), 0);
    EXPECT_EQ(choose_gpu({gpu("a", kDiscrete, 8192), gpu("b", kDiscrete, 16384)}), 1);
    // A better GPU that cannot present to the window is passed over.
    EXPECT_EQ(choose_gpu({gpu("cpu", kCpu, 2048), gpu("dgpu", kDiscrete, 8192, false)}), 0);
    EXPECT_EQ(choose_gpu({gpu("dgpu", kDiscrete, 8192, false)}), -1);
    EXPECT_EQ(choose_gpu({}), -1);
}

TEST(GpuChoice, EnvironmentVariableTakesOnlyAListedPresentableIndex) {
    const std::vector<GpuInfo> gpus = {gpu("llvmpipe", kCpu, 2048), gpu("Headless", kDiscrete, 4096, false),
                                       gpu("Radeon", kDiscrete, 8192)};
    struct Case { const char* value; int index; const char* message; };
    // The automatic choice is 2 in every row, so only an accepted value of 0 can change the index.
    // Messages repeat the value verbatim, hence the double blank after "0 ".
    const Case cases[] = {
        {"", 2, ""},
        {"0", 0, "VH_GPU=0 selects llvmpipe."},
        {" 0", 0, "VH_GPU= 0 selects llvmpipe."},  // strtol takes leading blanks
        {"+2", 2, "VH_GPU=+2 selects Radeon."},
        {"0 ", 2, "VH_GPU=0  is not a listed GPU index; using automatic choice."},
        {"abc", 2, "VH_GPU=abc is not a listed GPU index; using automatic choice."},
        {"-1", 2, "VH_GPU=-1 is not a listed GPU index; using automatic choice."},
        {"3", 2, "VH_GPU=3 is not a listed GPU index; using automatic choice."},
        {"99999999999999999999", 2, "VH_GPU=99999999999999999999 is not a listed GPU index; using automatic choice."},
        {"1", 2, "VH_GPU=1 (Headless) cannot present to the window; using automatic choice."},
    };
    for (const Case& c : cases) {
        // Starts non-empty so that the row with an empty value passes only if the call clears it.
        std::string message = "stale";
        EXPECT_EQ(GpuContext::gpu_from_env(2, c.value, message, gpus), c.index) << c.value;
        EXPECT_EQ(message, c.message) << c.value;
    }
    // No presentable GPU at all: the choice stays none and start-up reports it.
    std::string message;
    EXPECT_EQ(GpuContext::gpu_from_env(-1, "1", message, gpus), -1);
}

// A holder of one queue mutex that then wants the other must not deadlock shutdown.
TEST(GpuQueues, TakingBothLocksGivesWayToAHolderOfEither) {
    std::mutex a, b;
    std::atomic<bool> holder_has_b{false};
    std::thread holder([&] {
        std::lock_guard<std::mutex> lb(b);
        holder_has_b = true;
        // Keeps b held long enough for the other thread to enter lock_both and meet the
        // contention.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard<std::mutex> la(a);  // would deadlock against a plain a-then-b lock
    });
    while (!holder_has_b) std::this_thread::yield();
    // Runs on its own thread so that a deadlock shows up as a timeout below; a deferred task would
    // never report ready.
    auto done = std::async(std::launch::async, [&] {
        lock_both(a, b);
        // lock_both returns with both mutexes held, and unlocking them is left to the caller; the
        // holder may need a to finish.
        a.unlock();
        b.unlock();
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    holder.join();
}

}  // namespace
}  // namespace vh
