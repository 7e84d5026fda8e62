#include "sim/rack.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>

namespace {

// The earliest of two times, either of which may be -1 (none).
double earliest(double a, double b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

timespec span_until(double when) {
    const double left = when - monotonic_seconds();
    timespec span{};
    if (left <= 0) return span;
    span.tv_sec = static_cast<time_t>(left);
    span.tv_nsec = static_cast<long>((left - static_cast<double>(span.tv_sec)) * 1e9);
    return span;
}

sigset_t waiting_mask() {
    sigset_t waiting;
    sigprocmask(SIG_SETMASK, nullptr, &waiting);
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGTERM);
    return waiting;
}

// Input that has come through the line, the log messages due, and the output due: as a console
// of its own does them, in that order.
void serve(rack_console& console, bool readable) {
    console_io& io = console.io;
    if (readable || (!io.arriving.empty() && io.arriving.front().first <= monotonic_seconds())) {
        char bytes[4096];
        const ssize_t got = io_take_input(io, bytes, sizeof bytes);
        if (got == io_gone) {
            console.done = true;
            return;
        }
        if (got > 0 && !switch_input(console.sw, io, bytes, static_cast<std::size_t>(got)) &&
            !io.stalled) {
            hang_up(console.pty);
            console.done = true;
            return;
        }
    }
    switch_tick(console.sw, io);
    io_flush(io);
    if (!io_pump(io)) console.done = true;
}

}  // namespace

void serve_rack(std::vector<rack_console>& consoles, int stop_fd) {
    for (rack_console& console : consoles) {
        console.io.scheduled = true;
        switch_greet(console.sw, console.io);
        io_flush(console.io);
    }
    std::vector<pollfd> waiters(consoles.size() + 1);
    for (;;) {
        double due = -1;
        for (std::size_t i = 0; i < consoles.size(); ++i) {
            rack_console& console = consoles[i];
            serve(console, false);
            if (console.done) {
                waiters[i] = {-1, 0, 0};
                continue;
            }
            due = earliest(due, earliest(io_next_due(console.io), next_log_due(console.sw)));
            const short blocked = console.io.blocked_since >= 0 ? POLLOUT : 0;
            waiters[i] = {console.pty.master, static_cast<short>(POLLIN | blocked), 0};
        }
        waiters.back() = {stop_fd, POLLIN, 0};
        const timespec wait_for = span_until(due);
        const sigset_t waiting = waiting_mask();
        const int ready =
            ppoll(waiters.data(), waiters.size(), due < 0 ? nullptr : &wait_for, &waiting);
        if (ready < 0 && errno == EINTR) return;
        if (ready < 0) return;
        if (stop_fd >= 0 && (waiters.back().revents & POLLIN)) return;
        for (std::size_t i = 0; i < consoles.size(); ++i) {
            if (!consoles[i].done && (waiters[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                serve(consoles[i], true);
            }
        }
    }
}
