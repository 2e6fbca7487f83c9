// Runs a function when its scope ends, a failed ASSERT's early return included: a test stops the
// workers it handed its locals to (or lets go of what holds them) before those locals go.
#pragma once

#include <utility>

namespace vh::test {

template <class F>
class OnExit {
public:
    explicit OnExit(F f) : f_(std::move(f)) {}
    ~OnExit() { f_(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    F f_;
};

}  // namespace vh::test
