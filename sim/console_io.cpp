#include "sim/console_io.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "sim/formats.h"

sigset_t waiting_mask() {
    sigset_t waiting;
    sigprocmask(SIG_SETMASK, nullptr, &waiting);
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGHUP);
    return waiting;
}

double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

namespace {

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

double byte_time(const console_io& io) {
    return 10.0 / static_cast<double>(io.line_rate);
}

// What a person at the console would read: line ends as newlines, other control bytes gone.
void show_on_screen(const console_io& io, const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\n' || (byte >= 0x20 && byte < 0x7f)) std::fputc(byte, io.screen);
    }
    std::fflush(io.screen);
}

void log_bytes(console_io& io, char direction, const char* bytes, std::size_t count, bool masked) {
    if (io.screen != nullptr && (direction == '>' || direction == '=')) {
        show_on_screen(io, bytes, count);
    }
    if (io.transcript == nullptr) return;
    write_transcript_line(io.transcript, monotonic_seconds() - io.started, direction, bytes, count,
                          masked);
}

enum noise_direction { to_console = 0, from_console = 1 };

void draw_clean_bits(line_noise& noise, int direction) {
    std::geometric_distribution<std::uint64_t> gap(noise.rate);
    noise.clean_bits[direction] = gap(noise.generator[direction]);
}

// Flips the bits that the noise hits; true when any was.
bool add_noise(line_noise& noise, int direction, char* bytes, std::size_t count) {
    if (noise.rate <= 0) return false;
    bool hit = false;
    std::uint64_t left = static_cast<std::uint64_t>(count) * 8;
    std::uint64_t at = 0;
    while (noise.clean_bits[direction] < left) {
        at += noise.clean_bits[direction];
        left -= noise.clean_bits[direction] + 1;
        bytes[at / 8] = static_cast<char>(bytes[at / 8] ^ (1 << (at % 8)));
        ++at;
        hit = true;
        draw_clean_bits(noise, direction);
    }
    noise.clean_bits[direction] -= left;
    return hit;
}

// What the tool wrote, as it wrote it, then as the console gets it.
void take_from_tool(console_io& io, char* chunk, std::size_t count) {
    log_bytes(io, '<', chunk, count, io.mask_input);
    if (add_noise(io.noise, to_console, chunk, count)) {
        log_bytes(io, '!', chunk, count, io.mask_input);
    }
}

// Takes the bytes already through the receiving line out of the queue.
std::size_t take_arrived(console_io& io, char* buffer, std::size_t capacity) {
    const double now = monotonic_seconds();
    std::size_t taken = 0;
    while (taken < capacity && !io.arriving.empty() && io.arriving.front().first <= now) {
        buffer[taken++] = io.arriving.front().second;
        io.arriving.pop_front();
    }
    return taken;
}

}  // namespace

void block_stop_signals() {
    const sigset_t signals = stop_signals();
    sigprocmask(SIG_BLOCK, &signals, nullptr);
}

void unblock_stop_signals() {
    const sigset_t signals = stop_signals();
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

void start_io(console_io& io, int master, long line_rate, FILE* transcript) {
    // Paced bytes are timed to a tenth of a millisecond: the default 50 us of timer slack is
    // too much of that.
    if (line_rate > 0) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    io.master = master;
    io.line_rate = line_rate;
    io.transcript = transcript;
    io.started = monotonic_seconds();
}

void io_set_noise(console_io& io, double rate, unsigned long seed, std::size_t console) {
    io.noise.rate = rate;
    if (rate <= 0) return;
    for (const int direction : {to_console, from_console}) {
        std::seed_seq seeds{static_cast<unsigned long>(direction), seed,
                            static_cast<unsigned long>(console)};
        io.noise.generator[direction].seed(seeds);
        draw_clean_bits(io.noise, direction);
    }
}

void io_queue(console_io& io, const char* bytes, std::size_t count, send_kind kind) {
    if (count == 0) return;
    const char direction = kind == send_kind::echo ? '=' : '>';
    io.pending.append(bytes, count);
    if (!io.pending_parts.empty() && io.pending_parts.back().first == direction) {
        io.pending_parts.back().second += count;
    } else {
        io.pending_parts.emplace_back(direction, count);
    }
}

bool io_flush(console_io& io) {
    const std::string sent_bytes = std::move(io.pending);
    const auto parts = std::move(io.pending_parts);
    io.pending.clear();
    io.pending_parts.clear();
    if (sent_bytes.empty()) return true;
    std::string bytes = sent_bytes;
    const bool noisy = add_noise(io.noise, from_console, bytes.data(), bytes.size());

    // The runs of up to fifo bytes, each handed over once its last byte is through the line.
    const double now = monotonic_seconds();
    const double start = std::max(now, io.line_free);
    const double per_byte = io.line_rate > 0 ? byte_time(io) : 0.0;
    const std::size_t fifo = io.line_rate > 0 ? io.fifo : bytes.size();
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t run = std::min(fifo, bytes.size() - done);
        io.runs.emplace_back(start + per_byte * static_cast<double>(done + run),
                             bytes.substr(done, run));
        done += run;
    }
    io.line_free = start + per_byte * static_cast<double>(bytes.size());
    // Logged once the last byte is out: its time stamp is when the tool can have it.
    std::size_t at = 0;
    for (const auto& [direction, length] : parts) {
        log_bytes(io, direction, sent_bytes.data() + at, length, false);
        if (noisy && sent_bytes.compare(at, length, bytes, at, length) != 0) {
            log_bytes(io, '!', bytes.data() + at, length, false);
        }
        at += length;
    }
    // What is due already (all of it, unpaced) goes now.
    return io_pump(io);
}

bool io_pause(console_io& io, long ms) {
    if (ms <= 0) return true;
    // What is queued (an echo) goes before the wait, as on a console of its own.
    if (!io_flush(io)) return false;
    io.line_free = std::max(io.line_free, monotonic_seconds()) + static_cast<double>(ms) / 1e3;
    return true;
}

bool io_pump(console_io& io) {
    const double now = monotonic_seconds();
    while (!io.runs.empty() && io.runs.front().first <= now) {
        std::string& run = io.runs.front().second;
        const ssize_t written = write(io.master, run.data(), run.size());
        if (written < 0 && errno == EAGAIN) {
            if (io.blocked_since < 0) io.blocked_since = now;
            // Looked at again every tenth of a second: the pseudo-terminal does not always wake
            // a writer when the other end's line discipline frees room.
            io.retry_at = now + 0.1;
            if (now - io.blocked_since >= stall_seconds) {
                io.stalled = true;
                io.runs.clear();
                return false;
            }
            return true;
        }
        if (written <= 0) return false;
        io.blocked_since = -1;
        run.erase(0, static_cast<std::size_t>(written));
        if (run.empty()) io.runs.pop_front();
    }
    return true;
}

double io_slack(const console_io& io) {
    return io.line_rate > 0 ? 0.5 * static_cast<double>(io.fifo) * byte_time(io) : 0.0;
}

double io_next_due(const console_io& io) {
    double due = -1;
    if (!io.runs.empty()) {
        due = io.blocked_since >= 0 ? io.retry_at : io.runs.front().first;
    }
    if (!io.arriving.empty() && (due < 0 || io.arriving.front().first < due)) {
        due = io.arriving.front().first;
    }
    return due;
}

namespace {

// What the tool wrote goes onto the receiving line: paced, it is taken in once all of it has
// come through, so that the console answers a line at a time and the exchange runs in turn.
void put_on_the_line(console_io& io, const char* chunk, std::size_t total) {
    double start = monotonic_seconds();
    if (io.arrival_free > start) start = io.arrival_free;
    const double per_byte = io.line_rate > 0 ? byte_time(io) : 0.0;
    for (std::size_t i = 0; i < total; ++i) {
        io.arriving.emplace_back(start + per_byte * static_cast<double>(total), chunk[i]);
    }
    io.arrival_free = start + per_byte * static_cast<double>(total);
}

}  // namespace

ssize_t io_take_input(console_io& io, char* buffer, std::size_t capacity) {
    for (;;) {
        char chunk[4096];
        const ssize_t count = read(io.master, chunk, sizeof chunk);
        if (count < 0 && errno == EAGAIN) break;
        if (count <= 0) return io_gone;
        take_from_tool(io, chunk, static_cast<std::size_t>(count));
        put_on_the_line(io, chunk, static_cast<std::size_t>(count));
    }
    return static_cast<ssize_t>(take_arrived(io, buffer, capacity));
}
