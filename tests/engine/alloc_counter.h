// Counts the heap allocations of one thread, and can make its next allocation fail. The test
// program replaces the global operator new for this (alloc_counter.cpp).
#pragma once

namespace vh::alloctest {

// False where the sanitizer's runtime owns operator new (ThreadSanitizer): nothing is counted
// and no allocation fails; the tests that need it skip there.
bool available();

// Starts counting the calling thread's allocations from 0.
void start_counting();
// Stops counting on the calling thread and returns how many there were.
long stop_counting();
// The calling thread's next allocation throws std::bad_alloc (once; nothrow forms return null).
void fail_next_allocation();

}  // namespace vh::alloctest
