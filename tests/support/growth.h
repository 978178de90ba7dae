// How the cost of some work grows with its size, measured without the wall
// clock: the processor time this thread spends (time the machine gives to
// other work does not count), the fastest of a few tries at each of two
// sizes, as a ratio. Work that is linear in its size gives about the ratio
// of the sizes; work that rescans what it has done gives about its square.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>

namespace quorvane::testing {

inline double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// cost(large) / cost(small) for `work(size)`.
inline double cost_ratio(const std::function<void(std::size_t)>& work, std::size_t small,
                         std::size_t large, int tries = 3) {
    auto fastest = [&](std::size_t size) {
        double best = std::numeric_limits<double>::max();
        for (int i = 0; i < tries; ++i) {
            const double begin = thread_cpu_seconds();
            work(size);
            best = std::min(best, thread_cpu_seconds() - begin);
        }
        return std::max(best, 1e-9);
    };
    return fastest(large) / fastest(small);
}

}  // namespace quorvane::testing
