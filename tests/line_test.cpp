// Setting up the console's line and writing to it through the real kernel tty layer: a
// pseudo-terminal whose other side takes the bytes slowly, or not at all, and one that takes
// settings but keeps some of its own.
#include "console/line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "sim/pty.h"
#include "tests/harness.h"

namespace {

// More than a pseudo-terminal holds unread (its buffer and its reader's queue, some 68 KiB), in
// a pattern that shows a byte lost, doubled or out of place.
std::string big_block(std::size_t size = std::size_t{256} * 1024) {
    std::string block(size, '\0');
    for (std::size_t at = 0; at < block.size(); ++at) block[at] = static_cast<char>(at % 251);
    return block;
}

// write_whole in a child process, with a signal every millisecond, so that waits and writes are
// cut short again and again. A failed write ends the child as it ends the tool.
child_process write_in_child(int fd, const char* device, const std::string& bytes) {
    child_process child;
    child.out = memfd_create("stdout", MFD_CLOEXEC);
    child.err = memfd_create("stderr", MFD_CLOEXEC);
    child.pid = fork();
    if (child.pid == 0) {
        dup2(child.out, 1);
        dup2(child.err, 2);
        struct sigaction tick {};
        tick.sa_handler = [](int) {};  // no SA_RESTART: each signal interrupts the call
        sigaction(SIGALRM, &tick, nullptr);
        const itimerval every_millisecond{{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &every_millisecond, nullptr);
        write_whole(fd, device, bytes.data(), bytes.size());
        _exit(0);
    }
    return child;
}

// The state letter that the kernel shows for process pid ('S': asleep, 'Z': ended), 0 when it
// has none.
char process_state(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= stat.size() ? '\0' : stat[name_end + 2];
}

// Whether pid sleeps in the kernel or has ended, within timeout_s. A writer that only ever sleeps
// in its wait for room is then waiting for it.
bool sleeps_or_ends(pid_t pid, double timeout_s) {
    const double until = monotonic_seconds() + timeout_s;
    for (;;) {
        const char state = process_state(pid);
        if (state == 'S' || state == 'Z' || state == '\0') return true;
        if (monotonic_seconds() > until) return false;
        usleep(1000);
    }
}

class console_write : public testing::Test {
  protected:
    console_pty pty;
    int device = -1;  // opened as the tool opens it

    void SetUp() override {
        ASSERT_TRUE(open_console_pty(pty));
        device = open(pty.slave_path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(device, 0);
    }
    void TearDown() override {
        close(device);
        hang_up(pty);
    }
};

TEST_F(console_write, to_a_console_that_takes_it_slowly_arrives_whole) {
    const std::string sent = big_block();
    child_process child = write_in_child(device, pty.slave_path, sent);
    // A few KiB at a time with a pause between: the writer finds the line full again and again.
    std::string received;
    char chunk[4096];
    const double until = monotonic_seconds() + 30;
    while (received.size() < sent.size() && monotonic_seconds() < until) {
        pollfd input{pty.master, POLLIN, 0};
        if (poll(&input, 1, 1000) <= 0) continue;
        const ssize_t count = read(pty.master, chunk, sizeof chunk);
        if (count > 0) received.append(chunk, static_cast<std::size_t>(count));
        usleep(2 * 1000);
    }
    const child_result result = finish(child, 10);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "the bytes arrived changed or out of order";
}

// Up to count bytes from the line's other side, within timeout_s.
std::string take_from(int master, std::size_t count, double timeout_s) {
    std::string taken;
    char chunk[4096];
    const double until = monotonic_seconds() + timeout_s;
    while (taken.size() < count && monotonic_seconds() < until) {
        pollfd input{master, POLLIN, 0};
        if (poll(&input, 1, 100) <= 0) continue;
        const ssize_t got = read(master, chunk, std::min(sizeof chunk, count - taken.size()));
        if (got > 0) taken.append(chunk, static_cast<std::size_t>(got));
    }
    return taken;
}

// The line's output held off (flow control, as a console or a UART's CTS holds it) when the
// write starts: the first write meets EAGAIN, and the rest waits for room instead of ending the
// run.
TEST_F(console_write, to_a_line_held_off_waits_until_it_is_let_go) {
    ASSERT_EQ(tcflow(device, TCOOFF), 0);
    const std::string line = "enable\r";
    child_process child = write_in_child(device, pty.slave_path, line);
    // Let go only once the writer has met the line held and waits.
    ASSERT_TRUE(sleeps_or_ends(child.pid, 10));
    ASSERT_EQ(tcflow(device, TCOON), 0);
    const child_result result = finish(child, 10);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(take_from(pty.master, line.size(), 10), line);
}

// A console that takes a little now and then, each time well within write_wait, but never all:
// the write gives up write_wait after it began, not after the last room it found.
TEST_F(console_write, to_a_console_that_takes_a_little_now_and_then_gives_up_after_the_write_wait) {
    const double wait = static_cast<double>(write_wait_ns) / second_ns;
    // What one write leaves unread on an idle line, for the check below.
    const std::string block = big_block(std::size_t{1024} * 1024);
    console_pty idle;
    ASSERT_TRUE(open_console_pty(idle));
    const int idle_device = open(idle.slave_path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const ssize_t held = write(idle_device, block.data(), block.size());
    close(idle_device);
    hang_up(idle);
    ASSERT_GT(held, 0);

    const double started = monotonic_seconds();
    child_process child = write_in_child(device, pty.slave_path, block);
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
    ASSERT_GE(ended, 0);
    // 1 KiB each 25 ms: the line gives its writer room each few KiB its other side reads, so
    // each of the writer's waits is a fraction of a second, and the block needs far longer than
    // write_wait. Taken for three times write_wait at most, or until the writer has gone.
    double last_taken = started;
    double longest_gap = 0;
    std::size_t taken = 0;
    while (monotonic_seconds() < started + 3 * wait) {
        pollfd gone{ended, POLLIN, 0};
        if (poll(&gone, 1, 25) > 0) break;
        char chunk[1024];
        const ssize_t count = read(pty.master, chunk, sizeof chunk);
        if (count <= 0) continue;
        taken += static_cast<std::size_t>(count);
        const double now = monotonic_seconds();
        longest_gap = std::max(longest_gap, now - last_taken);
        last_taken = now;
    }
    close(ended);
    const child_result result = finish(child, wait + 30);
    const double elapsed = monotonic_seconds() - started;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string(pty.slave_path) + ": couldn't write (11)\n");
    EXPECT_GE(elapsed, wait - 0.1);
    EXPECT_LT(elapsed, wait + 5);
    // The console took more than the line holds, so the writer found room after it had met the
    // line full, and never paused for a whole write_wait.
    EXPECT_GT(taken, static_cast<std::size_t>(held));
    EXPECT_LT(longest_gap, wait);
}

// A real-time smoke test: it takes the whole wait once.
TEST_F(console_write, to_a_console_that_takes_nothing_gives_up_after_the_write_wait) {
    const double wait = static_cast<double>(write_wait_ns) / second_ns;
    const double started = monotonic_seconds();
    child_process child = write_in_child(device, pty.slave_path, big_block());
    const child_result result = finish(child, wait + 30);
    const double elapsed = monotonic_seconds() - started;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string(pty.slave_path) + ": couldn't write (11)\n");
    // The wait counts from the start of the write, however often it is interrupted; a loaded
    // machine may add to it, never take away.
    EXPECT_GE(elapsed, wait - 0.1);
    EXPECT_LT(elapsed, wait + 5);
}

TEST_F(console_write, to_a_console_that_hung_up_fails_with_its_errno) {
    close(pty.master);  // the kernel hangs up the other side
    pty.master = -1;
    child_process child = write_in_child(device, pty.slave_path, "enable\r");
    const child_result result = finish(child, 10);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string(pty.slave_path) + ": couldn't write (5)\n");
}

// A line that takes tcsetattr but keeps some settings of its own reads back otherwise, and the run
// ends before a byte goes out. The kernel's lock on a terminal's settings (TIOCSLCKTRMIOS, which
// needs CAP_SYS_ADMIN) keeps the locked bits as they were, as a driver keeps what its hardware
// can't do. A pseudo-terminal forces 8 data bits and no parity whatever it is told, so the
// character size cannot be shown this way.
struct kept_setting {
    const char* name;
    void (*before)(termios&);  // the line's own setting
    void (*lock)(termios&);    // the bits it keeps
};

void PrintTo(const kept_setting& c, std::ostream* out) {
    *out << c.name;
}

class console_claim_read_back : public testing::TestWithParam<kept_setting> {
  protected:
    console_pty pty;

    void SetUp() override { ASSERT_TRUE(open_console_pty(pty)); }
    void TearDown() override { hang_up(pty); }
};

TEST_P(console_claim_read_back, otherwise_ends_the_run) {
    const kept_setting& kept = GetParam();
    termios line{};
    ASSERT_EQ(tcgetattr(pty.slave, &line), 0);
    kept.before(line);
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &line), 0);
    termios lock{};
    kept.lock(lock);
    if (ioctl(pty.slave, TIOCSLCKTRMIOS, &lock) != 0) {
        GTEST_SKIP() << "the line's settings cannot be locked here (" << errno << ")";
    }
    child_process child = spawn_kestrin({"set", "100", "3"}, pty.slave_path);
    const child_result result = finish(child, 10);
    EXPECT_EQ(result.err, std::string(pty.slave_path) + ": couldn't set the line (22)\n");
    EXPECT_EQ(result.status, 1);
    char byte = 0;
    EXPECT_LT(read(pty.master, &byte, 1), 0) << "kestrin wrote to a line it could not set";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(all, console_claim_read_back, testing::Values(
    kept_setting{"the_speed",
                 [](termios& t) { cfsetspeed(&t, B9600); },
                 [](termios& t) { t.c_cflag = CBAUD | CBAUDEX; }},
    kept_setting{"canonical_input",
                 [](termios& t) { t.c_lflag |= ICANON; },
                 [](termios& t) { t.c_lflag = ICANON; }},
    kept_setting{"carriage_returns_made_line_feeds",
                 [](termios& t) { t.c_iflag |= ICRNL; },
                 [](termios& t) { t.c_iflag = ICRNL; }},
    kept_setting{"output_processing",
                 [](termios& t) { t.c_oflag |= OPOST; },
                 [](termios& t) { t.c_oflag = OPOST; }},
    kept_setting{"a_read_timeout",
                 [](termios& t) { t.c_cc[VTIME] = 5; },
                 [](termios& t) { t.c_cc[VTIME] = 1; }}),
    [](const testing::TestParamInfo<kept_setting>& info) { return std::string(info.param.name); });
// clang-format on

// What the read-back holds the line to. A pseudo-terminal forces 8 data bits, so a line that
// keeps 7 (an adapter that can't do 8) shows only here: in the comparison the run's read-back
// makes, beside a setting of each kind that raw mode leaves as the device had it.
struct read_back_case {
    const char* name;
    void (*taken)(termios&);  // how the line reads back
    bool same;                // the line asked for
};

void PrintTo(const read_back_case& c, std::ostream* out) {
    *out << c.name;
}

class raw_line_read_back : public testing::TestWithParam<read_back_case> {};

TEST_P(raw_line_read_back, holds_the_line_to_raw_mode_alone) {
    const read_back_case& c = GetParam();
    termios wanted{};
    cfmakeraw(&wanted);
    cfsetspeed(&wanted, B115200);
    termios taken = wanted;
    c.taken(taken);
    EXPECT_EQ(same_raw_line(wanted, taken), c.same);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(all, raw_line_read_back, testing::Values(
    read_back_case{"as_asked", [](termios&) {}, true},
    read_back_case{"seven_data_bits", [](termios& t) { t.c_cflag = (t.c_cflag & ~CSIZE) | CS7; },
                   false},
    read_back_case{"even_parity", [](termios& t) { t.c_cflag |= PARENB; }, false},
    read_back_case{"another_input_speed", [](termios& t) { cfsetispeed(&t, B9600); }, false},
    read_back_case{"bytes_stripped_to_seven_bits", [](termios& t) { t.c_iflag |= ISTRIP; }, false},
    read_back_case{"two_stop_bits", [](termios& t) { t.c_cflag |= CSTOPB; }, true},
    read_back_case{"hardware_flow_control", [](termios& t) { t.c_cflag |= CRTSCTS; }, true},
    read_back_case{"modem_lines_ignored", [](termios& t) { t.c_cflag |= CLOCAL; }, true},
    read_back_case{"xon_xoff_of_input", [](termios& t) { t.c_iflag |= IXOFF; }, true}),
    [](const testing::TestParamInfo<read_back_case>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
