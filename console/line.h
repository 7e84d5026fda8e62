// Claiming the serial device wired to the switch's console and setting up its line.
#pragma once

#include <cstddef>

struct console_line {
    int fd;            // non-blocking; closed only by the process exit
    const char* path;  // heads every message about the device
};

// Returns only on success; every failure ends the process.
console_line open_console();

// Writes all count bytes to the console, waiting for it to take them (a short write, EAGAIN) for
// up to write_wait in all; every failure ends the process.
void write_whole(int console_fd, const char* device_path, const char* bytes, std::size_t count);
