// Claiming the serial device wired to the switch's console, setting up its line, and writing to
// it.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "console/clock.h"

struct console_line {
    int fd;            // non-blocking; closed only by the process exit
    const char* path;  // heads every message about the device
};

// Returns only on success; every failure ends the process.
console_line open_console();

// Whether the settings a line reads back are the raw line that was asked for: the speeds,
// everything that cfmakeraw sets or clears (the character size and parity among them), VMIN and
// VTIME. What raw mode leaves alone (stop bits, flow control, the modem lines) may differ.
bool same_raw_line(const termios& wanted, const termios& taken);

// How long one write may wait in all for a console that takes its bytes slowly or not at all
// (flow control held off, a console server's buffer full).
constexpr std::int64_t write_wait_ns = 5 * second_ns;

// Writes all count bytes to the non-blocking console, waiting for room whenever it takes only
// part of them; returns only once all are written. A console that has not taken them within
// within_ns of the start, or a failed write, ends the run.
void write_whole(int console_fd, const char* device_path, const char* bytes, std::size_t count,
                 std::int64_t within_ns = write_wait_ns);

// Whether SIGINT, SIGTERM or SIGHUP has come since the console was claimed: the first is left to
// the receive loop, which leaves the console and ends the run; a second ends it at once, as any
// before the claim does.
bool ending_signal_came();
