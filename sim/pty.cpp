#include "sim/pty.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

bool open_console_pty(console_pty& pty) {
    if (openpty(&pty.master, &pty.slave, pty.slave_path, nullptr, nullptr) != 0) return false;
    // A wire does not echo: with the kernel's default echo on, what the console says would come
    // back to it as input once a client closes the line without having made it raw (ser2net
    // puts back the settings it found), and the console would answer itself for ever.
    termios line{};
    tcgetattr(pty.slave, &line);
    cfmakeraw(&line);
    tcsetattr(pty.slave, TCSANOW, &line);
    fcntl(pty.master, F_SETFD, FD_CLOEXEC);
    fcntl(pty.slave, F_SETFD, FD_CLOEXEC);
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    return true;
}

void hang_up(console_pty& pty) {
    if (pty.slave >= 0) close(pty.slave);
    if (pty.master >= 0) close(pty.master);
    pty.slave = -1;
    pty.master = -1;
}
