/*
 * Reads the monotonic clock in nanoseconds and turns waits into poll()'s milliseconds: 1,500,000
 * ns becomes 2.
 */
#include "console/clock.h"

#include <ctime>

std::int64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * second_ns + now.tv_nsec;
}

int poll_ms(std::int64_t wait_ns) {
    if (wait_ns <= 0) return 0;
    return static_cast<int>((wait_ns + 999'999) / 1'000'000);
}
