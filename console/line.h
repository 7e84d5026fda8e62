// Claiming the serial device wired to the switch's console, setting up its line, and writing to
// it.
#pragma once

#include <chrono>
#include <cstddef>

struct console_line {
    int fd;            // non-blocking; closed only by the process exit
    const char* path;  // heads every message about the device
};

// Returns only on success; every failure ends the process.
console_line open_console();

// How long one write may wait in all for a console that takes its bytes slowly or not at all
// (flow control held off, a console server's buffer full).
constexpr std::chrono::seconds write_wait{5};

// Writes all count bytes to the non-blocking console, waiting for room whenever it takes only
// part of them; returns only once all are written. A console that has not taken them within
// `within` of the start, or a failed write, ends the run.
void write_whole(int console_fd, const char* device_path, const char* bytes, std::size_t count,
                 std::chrono::nanoseconds within = write_wait);

// Whether SIGINT, SIGTERM or SIGHUP has come since the console was claimed: the first is left to
// the receive loop, which leaves the console and ends the run; a second ends it at once, as any
// before the claim does.
bool ending_signal_came();
