// The simulated console's end of the wire: a pseudo-terminal whose slave stands in for the serial
// device and whose master the console holds.
#pragma once

struct console_pty {
    int master = -1;
    int slave = -1;  // kept open so the master never sees a hang-up before the tool opens it
    char slave_path[128] = {};
};

// Returns false, with errno set, when no pseudo-terminal can be had.
bool open_console_pty(console_pty& pty);

// Hangs up the line: the tool's end sees the device close under it.
void hang_up(console_pty& pty);
