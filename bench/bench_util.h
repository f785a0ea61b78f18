// What the benchmark programs share: timing.
#pragma once

#include <chrono>

namespace bench {

// Seconds elapsed since `since`.
inline double SecondsSince(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace bench
