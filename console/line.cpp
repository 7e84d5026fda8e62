#include "console/line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/report.h"
#include "console/clock.h"
#include "console/prompt.h"

namespace {

constexpr char default_device[] = "/dev/ttyS0";

// The path as messages show it: made printable, as console text is.
constexpr std::size_t shown_path_size = 256;
char shown_path[shown_path_size];

// A pseudo-terminal keeps exclusive mode after the process has gone, for as long as its other
// side is open: whatever this run set, it clears at every end but SIGKILL. -1: nothing to clear.
volatile sig_atomic_t exclusive_fd = -1;

char interrupted_message[shown_path_size + 32];
std::size_t interrupted_length = 0;
volatile sig_atomic_t console_claimed = 0;
volatile sig_atomic_t signal_came = 0;

void release_exclusive_mode() {
    if (exclusive_fd >= 0) ioctl(exclusive_fd, TIOCNXCL);
}

// Only what is safe in a signal handler: a flag; or one ioctl, one write, _exit. The first signal
// once the console is claimed is the loop's to act on; a signal before, a second one, or one
// while a failure is being reported ends the run here.
void interrupted(int) {
    if (console_claimed != 0 && signal_came == 0 && !failure_reported()) {
        signal_came = 1;
        return;
    }
    release_exclusive_mode();
    if (!failure_reported()) {
        const ssize_t written = write(2, interrupted_message, interrupted_length);
        static_cast<void>(written);
    }
    _exit(1);
}

sigset_t ending_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

void take_ending_signals() {
    struct sigaction ending {};
    ending.sa_handler = interrupted;
    ending.sa_mask = ending_signals();
    sigaction(SIGINT, &ending, nullptr);
    sigaction(SIGTERM, &ending, nullptr);
    sigaction(SIGHUP, &ending, nullptr);
}

constexpr speed_t line_speed = B115200;

// What cfmakeraw sets or clears: the line must read back so, or it is not in raw mode.
constexpr tcflag_t raw_iflags = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON;
constexpr tcflag_t raw_oflags = OPOST;
constexpr tcflag_t raw_lflags = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
constexpr tcflag_t raw_cflags = CSIZE | PARENB;

termios read_settings(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        report_and_exit("%s: couldn't read the line settings (%d)\n", shown_path, errno);
    }
    return settings;
}

}  // namespace

bool same_raw_line(const termios& wanted, const termios& taken) {
    return cfgetospeed(&taken) == cfgetospeed(&wanted) &&
           cfgetispeed(&taken) == cfgetispeed(&wanted) &&
           (taken.c_iflag & raw_iflags) == (wanted.c_iflag & raw_iflags) &&
           (taken.c_oflag & raw_oflags) == (wanted.c_oflag & raw_oflags) &&
           (taken.c_lflag & raw_lflags) == (wanted.c_lflag & raw_lflags) &&
           (taken.c_cflag & raw_cflags) == (wanted.c_cflag & raw_cflags) &&
           taken.c_cc[VMIN] == wanted.c_cc[VMIN] && taken.c_cc[VTIME] == wanted.c_cc[VTIME];
}

namespace {

// 0 once the line has taken the settings, else why not: tcsetattr succeeds when it made any of
// the changes, and a driver drops what its hardware can't do (a speed, a character size), so the
// line is read back. EINVAL: it reads back otherwise.
int set_line(int fd, const termios& wanted) {
    if (tcsetattr(fd, TCSAFLUSH, &wanted) != 0) return errno;
    return same_raw_line(wanted, read_settings(fd)) ? 0 : EINVAL;
}

}  // namespace

console_line open_console() {
    const char* path = std::getenv("SW_TTY");
    if (path == nullptr) path = default_device;
    make_printable(path, std::strlen(path), shown_path, sizeof shown_path);
    const int length = std::snprintf(interrupted_message, sizeof interrupted_message,
                                     "%s: interrupted, give up...\n", shown_path);
    interrupted_length = static_cast<std::size_t>(length);
    take_ending_signals();
    std::atexit(release_exclusive_mode);

    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) report_and_exit("%s: couldn't open (%d)\n", shown_path, errno);

    // The lock comes before any change to the line, so a waiting second run disturbs nothing.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (fcntl(fd, F_SETLKW, &lock) < 0) {
        report_and_exit("%s: couldn't lock (%d)\n", shown_path, errno);
    }

    // A line that some other program holds exclusive is left so; a signal between setting the
    // mode and noting it would leave it set.
    int was_exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &was_exclusive) < 0) was_exclusive = 0;
    const sigset_t signals = ending_signals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &signals, &before);
    const bool claimed = ioctl(fd, TIOCEXCL) == 0;
    const int claim_error = errno;
    if (claimed && was_exclusive == 0) exclusive_fd = fd;
    console_claimed = claimed ? 1 : 0;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (!claimed) {
        report_and_exit("%s: couldn't put into exclusive mode (%d)\n", shown_path, claim_error);
    }

    // Stop bits, flow control, CLOCAL and CREAD stay as the device had them: the wiring decides.
    termios settings = read_settings(fd);
    cfmakeraw(&settings);
    cfsetospeed(&settings, line_speed);
    cfsetispeed(&settings, line_speed);
    if (const int error = set_line(fd, settings); error != 0) {
        report_and_exit("%s: couldn't set the line (%d)\n", shown_path, error);
    }
    if (tcflush(fd, TCIOFLUSH) != 0)
        report_and_exit("%s: couldn't flush (%d)\n", shown_path, errno);
    return {fd, shown_path};
}

namespace {

[[noreturn]] void write_failed(const char* device_path, int error) {
    report_and_exit("%s: couldn't write (%d)\n", device_path, error);
}

// Returns once the console has room, within wait_ns of began; a poll that times out has waited
// all that was left, so it ends the run without a look at the clock.
void wait_for_room(int console_fd, const char* device_path, std::int64_t began,
                   std::int64_t wait_ns) {
    for (;;) {
        const std::int64_t left_ns = wait_ns - (now_ns() - began);
        if (left_ns <= 0) write_failed(device_path, EAGAIN);
        pollfd room{console_fd, POLLOUT, 0};
        const int ready = poll(&room, 1, poll_ms(left_ns));
        if (ready > 0) return;
        if (ready == 0) write_failed(device_path, EAGAIN);
        if (errno != EINTR) write_failed(device_path, errno);
    }
}

}  // namespace

void write_whole(int console_fd, const char* device_path, const char* bytes, std::size_t count,
                 std::int64_t within_ns) {
    const std::int64_t began = now_ns();
    std::size_t written = 0;
    while (written < count) {
        const ssize_t taken = write(console_fd, bytes + written, count - written);
        if (taken < 0 && errno == EINTR) continue;
        if (taken < 0 && errno != EAGAIN) write_failed(device_path, errno);
        if (taken > 0) written += static_cast<std::size_t>(taken);
        // A non-blocking line that took only part is full: the rest waits for room.
        if (written < count) wait_for_room(console_fd, device_path, began, within_ns);
    }
}

bool ending_signal_came() {
    return signal_came != 0;
}
