// Reading and writing the master side as a serial line would carry it: paced at a line rate
// (8N1: ten bits a byte) in both directions, with a timestamped transcript of what crossed.
// Paced, the console takes in each write of the tool once all of it is through the line, and
// hands its own output over in runs of up to fifo bytes, as a UART's FIFO does.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <vector>

// Bits flipped on the line, each with the same probability, in each direction from a generator of
// its own: the same bytes get the same flips however the reads and writes split them.
struct line_noise {
    double rate = 0;  // 0: a clean line
    std::mt19937_64 generator[2];
    std::uint64_t clean_bits[2] = {0, 0};  // bits to let through before the next flip
};

struct console_io {
    int master = -1;
    long line_rate = 0;     // bits a second; 0 carries every byte at once
    std::size_t fifo = 16;  // paced: output bytes handed over at once
    // "<" for what the console received, ">" sent, "=" echoed; with line noise, a "!" line after
    // one of these holds what reached the other end where it differs.
    FILE* transcript = nullptr;
    FILE* screen = nullptr;   // what the console showed, output and echo, as plain lines
    bool mask_input = false;  // a password is being typed: the transcript shows '*'
    double started = 0;
    double line_free = 0;                          // when the console's sending line is idle again
    double arrival_free = 0;                       // when the receiving line is idle again
    std::deque<std::pair<double, char>> arriving;  // read, but not yet through the line
    std::string pending;                           // queued output, written at the next flush
    std::vector<std::pair<char, std::size_t>> pending_parts;  // transcript direction, length
    bool stalled = false;  // the other end took nothing for stall_seconds
    line_noise noise;

    // io_flush queues the runs of output at the times they are due and never waits; the serve
    // loop writes them with io_pump.
    std::deque<std::pair<double, std::string>> runs;  // when each may be handed over
    double blocked_since = -1;                        // a due run that the other end won't take
    double retry_at = -1;                             // when such a run is tried again
};

constexpr double stall_seconds = 1.0;

double monotonic_seconds();

// The signal mask for a wait: the stop signals are taken there, and only there.
sigset_t waiting_mask();

// SIGINT, SIGTERM and SIGHUP stop the console. Blocked with this, they are taken only while it
// waits for input, so that one that comes while it writes or sleeps is not lost; a process that
// runs a command unblocks them in the command's process before the exec.
void block_stop_signals();
void unblock_stop_signals();
void start_io(console_io& io, int master, long line_rate, FILE* transcript);

// Flips each bit in both directions with probability rate (0 up to 1) from here on: the same
// bits for the same seed and console (0 for a console of its own and a rack's first).
void io_set_noise(console_io& io, double rate, unsigned long seed, std::size_t console = 0);

enum class send_kind { output, echo };

// Output is queued, then put on the line by io_flush, in runs at the times they are due, of
// which it writes those due already (see io_pump). Nothing here waits: a loop does, until
// io_next_due or the other end's next write.
void io_queue(console_io& io, const char* bytes, std::size_t count, send_kind kind);
bool io_flush(console_io& io);

// The next output comes ms milliseconds later: the line's own clock moves on.
bool io_pause(console_io& io, long ms);

// Writes the runs that are due without waiting; false when the other end is gone or has taken
// nothing for stall_seconds (stalled). io_take_input reads what the other end wrote (without
// waiting) into the line, and returns what has come through it, or io_gone. io_next_due is the
// time of the next due run or arriving byte (-1: none).
bool io_pump(console_io& io);

// How late a loop may serve what is due, so that one wake-up serves many consoles: half a run's
// time on a paced line (its due times stay on the line's own clock, so lateness never adds up
// from run to run); none unpaced, where every exchange would wait for it.
double io_slack(const console_io& io);
ssize_t io_take_input(console_io& io, char* buffer, std::size_t capacity);
double io_next_due(const console_io& io);

enum : ssize_t { io_gone = -1 };
