// The tool's one clock and the unit of its waits: every reading of time goes through now_ns()
// (the fuzz target and the loop's tests play it through the clock_gettime seam), every wait is
// declared in nanoseconds, and poll()'s milliseconds come only at the call.
#pragma once

#include <cstdint>

constexpr std::int64_t second_ns = 1'000'000'000;

// CLOCK_MONOTONIC: a step of the wall clock (an NTP correction, an operator's date) does not
// move it.
std::int64_t now_ns();

// A wait as poll() takes it: whole milliseconds, rounded up so that it never ends early; no
// wait at all for one already over.
int poll_ms(std::int64_t wait_ns);
