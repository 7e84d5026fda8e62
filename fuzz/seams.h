// Link-time seams for fuzzing: the tool's calls to exit, poll, read, write, the clock and the
// formatted message are wrapped (-Wl,--wrap=...), so the production code runs unchanged while a
// fuzz input plays the console, in time of its own, and a run that ends comes back to the fuzzer
// instead of ending it.
#pragma once

#include <sys/types.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>

struct fuzz_seams {
    bool active = false;  // outside a fuzz run every wrapper passes the call through
    std::jmp_buf ended;   // where exit() comes back to, with setjmp returning 1
    int status = -1;
    char message[8192] = {};  // the last vdprintf (the failure message)
    char help[256] = {};      // what puts wrote

    // The console's side, for the conversation: events decoded from the input.
    const std::uint8_t* events = nullptr;
    std::size_t events_left = 0;
    std::size_t chunk_left = 0;  // bytes of the current data chunk not yet read
    int timeouts = 0;
    bool timed_out = false;        // the last wait timed out
    std::int64_t now_ns = 0;       // the clock the loop reads: waits and slow reads move it on
    bool read_error_mark = false;  // a read brought '%' or 'C', with which every error line starts
    bool clock_steps = false;      // event_clock_step steps the clock; otherwise it is a data byte

    // Called for every write to the console, with what it writes (zero-terminated).
    void (*on_line)(const char* line) = nullptr;
    // Called with the bytes of every read.
    void (*on_read)(const char* bytes, std::size_t count) = nullptr;
    // Called once the failure message is formatted, before anything the failure path does next.
    void (*on_message)() = nullptr;
};

extern fuzz_seams seams;

// Event bytes of the conversation input: anything below data_limit starts a chunk of
// (byte & 0x7f) + 1 data bytes that the next reads return.
enum : std::uint8_t {
    event_data_limit = 0xf0,
    event_clock_step = 0xfa,  // with clock_steps: an hour passes at once (the process stopped)
    event_slow = 0xfb,        // the wait that follows ends with input just short of its time
    event_read_fails = 0xfc,  // the read fails with EIO
    event_read_again = 0xfd,  // the read finds nothing (EAGAIN)
    event_poll_fails = 0xfe,  // the wait is interrupted
    event_timeout = 0xff,     // the wait times out at its time (a slow start included)
};
