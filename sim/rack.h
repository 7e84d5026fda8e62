// A rack of simulated consoles in one process: each its own pseudo-terminal, switch and line,
// served by a loop (one a core for a large rack) that sleeps until the next run of output,
// arriving byte or log message of any of its consoles, so that consoles due at the same moment
// are served in one wake-up.
#pragma once

#include <string>
#include <vector>

#include "sim/console_io.h"
#include "sim/pty.h"
#include "sim/switch.h"

struct rack_console {
    std::string name;  // "sw1", "sw2"...
    console_pty pty;
    console_io io;
    simulated_switch sw;
    bool done = false;  // hung up, or its other end took nothing for a second (io.stalled)
};

// Serves every console until stop_fd (if not -1) is readable, a stop signal comes, or every
// console is done.
void serve_rack(std::vector<rack_console>& consoles, int stop_fd);

// The same loop for a console a caller holds: until stop_fd (if not -1) is readable, a stop
// signal comes, the console hangs up (the pseudo-terminal is then closed), or the other end has
// stopped reading (io.stalled).
void serve_console(simulated_switch& sw, console_io& io, console_pty& pty, int stop_fd);
