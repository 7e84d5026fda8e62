#include "sim/rack.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

constexpr std::size_t consoles_a_loop = 32;

// A console as the loop sees it: a rack's own, or one a caller holds.
struct served_console {
    console_pty* pty;
    console_io* io;
    simulated_switch* sw;
    bool* done;
};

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

// Input that has come through the line, the log messages due, and the output due: as a console
// of its own does them, in that order.
void serve(const served_console& console, bool readable) {
    console_io& io = *console.io;
    if (readable || (!io.arriving.empty() && io.arriving.front().first <= monotonic_seconds())) {
        char bytes[4096];
        const ssize_t got = io_take_input(io, bytes, sizeof bytes);
        if (got == io_gone) {
            *console.done = true;
            return;
        }
        if (got > 0 && !switch_input(*console.sw, io, bytes, static_cast<std::size_t>(got))) {
            if (!io.stalled) hang_up(*console.pty);  // the console's own hang-up (a fault)
            *console.done = true;
            return;
        }
    }
    switch_tick(*console.sw, io);
    io_flush(io);
    if (!io_pump(io)) *console.done = true;
}

// One loop over a group of consoles, until stop_fd or the rack's own stop (any loop that ends
// so ends them all) is readable, or a stop signal comes, or every console of the group is done.
void serve_group(const served_console* group, std::size_t count, int stop_fd,
                 const int stop_rack[2]) {
    std::vector<pollfd> waiters(count + 2);
    for (;;) {
        double due = -1;
        const double now = monotonic_seconds();
        std::size_t serving = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const served_console& console = group[i];
            // Only a console with something due is served: the rest cost a look at two times.
            const double next = earliest(io_next_due(*console.io), next_log_due(*console.sw));
            if (!*console.done && next >= 0 && next <= now) serve(console, false);
            if (*console.done) {
                waiters[i] = {-1, 0, 0};
                continue;
            }
            ++serving;
            // Never served early; in a loop of many, late by at most the line's slack, so that
            // the consoles due meanwhile are served in the same wake-up. A console alone gets
            // nothing from waiting.
            const double line_due = io_next_due(*console.io);
            const double slack = count > 1 ? io_slack(*console.io) : 0.0;
            due = earliest(
                due, earliest(line_due < 0 ? -1 : line_due + slack, next_log_due(*console.sw)));
            const short blocked = console.io->blocked_since >= 0 ? POLLOUT : 0;
            waiters[i] = {console.pty->master, static_cast<short>(POLLIN | blocked), 0};
        }
        if (serving == 0) return;
        waiters[count] = {stop_fd, POLLIN, 0};
        waiters[count + 1] = {stop_rack[0], POLLIN, 0};
        const timespec wait_for = span_until(due);
        const sigset_t waiting = waiting_mask();
        const int ready =
            ppoll(waiters.data(), waiters.size(), due < 0 ? nullptr : &wait_for, &waiting);
        if (ready < 0 || (waiters[count].revents & POLLIN) ||
            (waiters[count + 1].revents & POLLIN)) {
            break;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (!*group[i].done && (waiters[i].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR))) {
                serve(group[i], true);
            }
        }
    }
    const char stop = 1;
    while (write(stop_rack[1], &stop, 1) < 0 && errno == EINTR) {
    }
}

void serve_consoles(std::vector<served_console>& consoles, int stop_fd) {
    for (const served_console& console : consoles) {
        switch_greet(*console.sw, *console.io);
        io_flush(*console.io);
    }
    // A loop a core, for large racks: one loop's every wake-up looks at each of its consoles.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t loops =
        std::min(cores, (consoles.size() + consoles_a_loop - 1) / consoles_a_loop);
    const std::size_t share = (consoles.size() + loops - 1) / loops;
    int stop_rack[2];
    if (pipe2(stop_rack, O_CLOEXEC) != 0) return;
    std::vector<std::thread> others;
    for (std::size_t from = share; from < consoles.size(); from += share) {
        const std::size_t count = std::min(share, consoles.size() - from);
        others.emplace_back(serve_group, consoles.data() + from, count, stop_fd, stop_rack);
    }
    serve_group(consoles.data(), std::min(share, consoles.size()), stop_fd, stop_rack);
    for (std::thread& other : others) other.join();
    close(stop_rack[0]);
    close(stop_rack[1]);
}

}  // namespace

void serve_rack(std::vector<rack_console>& consoles, int stop_fd) {
    std::vector<served_console> served(consoles.size());
    std::transform(consoles.begin(), consoles.end(), served.begin(), [](rack_console& console) {
        return served_console{&console.pty, &console.io, &console.sw, &console.done};
    });
    serve_consoles(served, stop_fd);
}

void serve_console(simulated_switch& sw, console_io& io, console_pty& pty, int stop_fd) {
    bool done = false;
    std::vector<served_console> served = {{&pty, &io, &sw, &done}};
    serve_consoles(served, stop_fd);
}
