// Reading and writing the master side as a serial line would carry it: paced at a line rate
// (8N1: ten bits a byte) in both directions, with a timestamped transcript of what crossed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <deque>

struct console_io {
    int master = -1;
    long line_rate = 0;            // bits a second; 0 carries every byte at once
    FILE* transcript = nullptr;    // "<" for what the console received, ">" sent, "=" echoed
    bool mask_input = false;       // a password is being typed: the transcript shows '*'
    double started = 0;
    double line_free = 0;          // when the console's sending line is idle again
    double arrival_free = 0;       // when the receiving line is idle again
    std::deque<std::pair<double, char>> arriving;  // read, but not yet through the line
    long bytes_sent = 0;
    long bytes_echoed = 0;
    long bytes_received = 0;
};

double monotonic_seconds();
void start_io(console_io& io, int master, long line_rate, FILE* transcript);

enum class send_kind { output, echo };

// Blocks until the last byte is through the line. Returns false when the tool's end is gone.
bool io_send(console_io& io, const char* bytes, std::size_t count, send_kind kind = send_kind::output);
bool io_send(console_io& io, const char* text, send_kind kind = send_kind::output);

enum : ssize_t { io_timeout = 0, io_gone = -1, io_stopped = -2 };

// Waits up to timeout_ms (-1: for ever) for bytes that have come through the line; returns
// their count, io_timeout, io_gone when the line failed, or io_stopped when stop_fd (if not -1)
// became readable.
ssize_t io_receive(console_io& io, char* buffer, std::size_t capacity, int timeout_ms,
                   int stop_fd = -1);

// Reads what the tool wrote, up to and including the first occurrence of marker, or until
// timeout_ms pass; returns what was read.
bool io_expect(console_io& io, const char* marker, int timeout_ms, char* seen = nullptr,
               std::size_t seen_capacity = 0);
