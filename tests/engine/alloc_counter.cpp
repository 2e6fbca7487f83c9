/*
 * Replaces the global allocation operators with ones built on malloc and free, so that a test can
 * count what its own thread allocates or make one allocation fail. The operator new forms ask
 * note_allocation() first, which works on thread-local flags, so other threads are not affected.
 * Under ThreadSanitizer the replacements are left out and available() returns false.
 */
#include "alloc_counter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define VH_KEEP_RUNTIME_NEW 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VH_KEEP_RUNTIME_NEW 1
#endif
#endif

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local bool fail_next = false;
}  // namespace

namespace vh::alloctest {
#ifdef VH_KEEP_RUNTIME_NEW
bool available() { return false; }
#else
bool available() { return true; }
#endif
void start_counting() {
    allocations = 0;
    counting = true;
}
long stop_counting() {
    counting = false;
    return allocations;
}
void fail_next_allocation() { fail_next = true; }
}  // namespace vh::alloctest

#ifndef VH_KEEP_RUNTIME_NEW

namespace {
// False when this allocation is to fail.
bool note_allocation() {
    // Counted before the failure check, so an allocation made to fail is in the total too.
    if (counting) ++allocations;
    if (!fail_next) return true;
    fail_next = false;
    return false;
}
}  // namespace

// GCC takes the plain free of a replaced delete for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
    if (!note_allocation()) throw std::bad_alloc();
    // malloc(0) may return null, which would be taken for exhausted memory here, so a zero-size
    // request asks for 1 byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (!note_allocation()) return nullptr;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#endif
