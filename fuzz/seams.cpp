#include "fuzz/seams.h"

#include <poll.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

fuzz_seams seams;

extern "C" {

[[noreturn]] void __real_exit(int status);
int __real_vdprintf(int fd, const char* format, va_list arguments);
int __real_puts(const char* text);
int __real_poll(pollfd* fds, nfds_t count, int timeout);
ssize_t __real_read(int fd, void* buffer, size_t count);

[[noreturn]] void __wrap_exit(int status) {
    if (!seams.active) __real_exit(status);
    seams.status = status;
    // The function that called setjmp must still be running. The status is stored first because
    // nothing after the jump runs.
    std::longjmp(seams.ended, 1);
}

int __wrap_vdprintf(int fd, const char* format, va_list arguments) {
    if (!seams.active) return __real_vdprintf(fd, format, arguments);
    const int length = std::vsnprintf(seams.message, sizeof seams.message, format, arguments);
    if (seams.on_message != nullptr) seams.on_message();
    return length;
}

ssize_t __real_write(int fd, const void* bytes, size_t count);

// The console takes every write whole.
ssize_t __wrap_write(int fd, const void* bytes, size_t count) {
    if (!seams.active) return __real_write(fd, bytes, count);
    char line[2048];
    const std::size_t kept = count < sizeof line - 1 ? count : sizeof line - 1;
    std::memcpy(line, bytes, kept);
    line[kept] = '\0';
    if (seams.on_line != nullptr) seams.on_line(line);
    return static_cast<ssize_t>(count);
}

int __wrap_puts(const char* text) {
    if (!seams.active) return __real_puts(text);
    std::snprintf(seams.help, sizeof seams.help, "%s", text);
    return 1;
}

// The next event, or -1 at the end of the input.
static int next_event() {
    if (seams.events_left == 0) return -1;
    return *seams.events;
}

// Call it only after next_event gave a byte; with nothing left, events_left would wrap round.
static void take_event() {
    ++seams.events;
    --seams.events_left;
}

constexpr std::int64_t one_second_ns = 1000000000;

int __wrap_poll(pollfd* fds, nfds_t count, int timeout) {
    if (!seams.active) return __real_poll(fds, count, timeout);
    if ((fds[0].events & POLLOUT) != 0) {
        fds[0].revents = POLLOUT;  // the console always has room
        return 1;
    }
    seams.timed_out = false;
    if (seams.chunk_left == 0) {
        const std::int64_t asked =
            timeout < 0 || timeout > 1000 ? one_second_ns : timeout * 1000000LL;
        std::int64_t waited = 0;
        if (seams.clock_steps && next_event() == event_clock_step) {
            take_event();
            seams.now_ns += 3600 * one_second_ns;
        }
        if (next_event() == event_slow) {
            take_event();
            waited = asked > 1000000 ? asked - 1000000 : asked;  // just short of the wait
            seams.now_ns += waited;
        }
        const int event = next_event();
        // A short wait (for the quiet after a prompt) ends in silence when the console has
        // nothing more to say, or is silent for a whole wait: that silence is still to come.
        if ((event < 0 || event == event_timeout) && timeout >= 0 && timeout < 100) {
            seams.timed_out = true;
            seams.now_ns += asked - waited;
            return 0;
        }
        if (event == event_timeout) {
            take_event();
            ++seams.timeouts;
            seams.timed_out = true;
            // A wait times out when it was asked to: a slow wait that then times out has taken
            // the wait in all, not the wait and the slow part.
            seams.now_ns += asked - waited;
            return 0;
        }
        if (event == event_poll_fails) {
            take_event();
            errno = EINTR;
            return -1;
        }
    }
    fds[0].revents = POLLIN;
    return 1;
}

ssize_t __wrap_read(int fd, void* buffer, size_t count) {
    if (!seams.active) return __real_read(fd, buffer, count);
    if (seams.chunk_left == 0) {
        const int event = next_event();
        if (event < 0) return 0;  // the console is gone: end of file
        take_event();
        if (event == event_read_again) {
            errno = EAGAIN;
            return -1;
        }
        if (event == event_read_fails) {
            errno = EIO;
            return -1;
        }
        seams.chunk_left = (static_cast<std::size_t>(event) & 0x7f) + 1;
        // Event 0x05 asks for 6 bytes; with 4 left the chunk is 4. This keeps chunk_left within
        // events_left, which the copy below relies on.
        if (seams.chunk_left > seams.events_left) seams.chunk_left = seams.events_left;
        if (seams.chunk_left == 0) return 0;
    }
    // A small buffer takes part of the chunk. While the rest waits, poll reports input at once and
    // takes no event.
    const std::size_t taken = count < seams.chunk_left ? count : seams.chunk_left;
    std::memcpy(buffer, seams.events, taken);
    if (std::memchr(seams.events, '%', taken) != nullptr ||
        std::memchr(seams.events, 'C', taken) != nullptr) {
        seams.read_error_mark = true;
    }
    if (seams.on_read != nullptr) seams.on_read(static_cast<const char*>(buffer), taken);
    seams.events += taken;
    seams.events_left -= taken;
    seams.chunk_left -= taken;
    return static_cast<ssize_t>(taken);
}

int __real_clock_gettime(clockid_t clock, timespec* time);

// The tool's clock alone: the fuzzer's own timing reads the real time of day.
int __wrap_clock_gettime(clockid_t clock, timespec* time) {
    if (!seams.active || clock != CLOCK_MONOTONIC) return __real_clock_gettime(clock, time);
    time->tv_sec = static_cast<time_t>(seams.now_ns / one_second_ns);
    time->tv_nsec = static_cast<long>(seams.now_ns % one_second_ns);
    return 0;
}

}  // extern "C"
