/*
 * Replaces the wrapped library calls while seams.active is set and hands them to the __real_
 * functions otherwise. exit jumps back to the setjmp point, writes land in buffers or go to
 * on_line, and poll, read and timespec_get play a console from one byte stream and a clock kept in
 * now_ns. poll takes the events that concern waiting and leaves the rest for read, which takes an
 * event byte and then the data bytes of its chunk.
 */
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
    return std::vsnprintf(seams.message, sizeof seams.message, format, arguments);
}

int __wrap_dprintf(int fd, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = 0;
    if (!seams.active) {
        result = __real_vdprintf(fd, format, arguments);
    } else {
        char line[512];
        // The result is the full length even when the buffer cuts the line, so the caller sees the
        // count a real write would give.
        result = std::vsnprintf(line, sizeof line, format, arguments);
        if (seams.on_line != nullptr) seams.on_line(format, line);
    }
    va_end(arguments);
    return result;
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
    seams.timed_out = false;
    if (seams.chunk_left == 0) {
        std::int64_t waited = 0;
        if (next_event() == event_slow) {
            take_event();
            // This is 999 ms; a timeout event right after it adds the last 1 ms.
            waited = one_second_ns - 1000000;
            seams.now_ns += waited;
        }
        const int event = next_event();
        if (event == event_timeout) {
            take_event();
            ++seams.timeouts;
            seams.timed_out = true;
            // The loop's waits are a second long: a slow wait that then times out has taken one
            // second in all, not two.
            seams.now_ns += one_second_ns - waited;
            return 0;
        }
        if (event == event_poll_fails) {
            take_event();
            errno = EINTR;
            return -1;
        }
    }
    // Events meant for read, and the end of the input, count as readable, so that read can then
    // deliver the data, the error or the end of file.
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

int __real_timespec_get(timespec* time, int base);

int __wrap_timespec_get(timespec* time, int base) {
    if (!seams.active) return __real_timespec_get(time, base);
    // A clock of 1500000000 ns becomes 1 s and 500000000 ns.
    time->tv_sec = static_cast<time_t>(seams.now_ns / one_second_ns);
    time->tv_nsec = static_cast<long>(seams.now_ns % one_second_ns);
    return base;
}

}  // extern "C"
