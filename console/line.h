// Claiming the serial device wired to the switch's console and setting up its line.
#pragma once

struct console_line {
    int fd;            // non-blocking; closed only by the process exit
    const char* path;  // heads every message about the device
};

// Returns only on success; every failure ends the process.
console_line open_console();
