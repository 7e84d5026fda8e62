// Writing to the console through the real kernel tty layer: a pseudo-terminal whose other side
// takes the bytes slowly, or not at all.
#include "console/line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "sim/pty.h"
#include "tests/harness.h"

namespace {

// More than a pseudo-terminal holds unread (its buffer and its reader's queue, some 68 KiB), in
// a pattern that shows a byte lost, doubled or out of place.
std::string big_block() {
    std::string block(std::size_t{256} * 1024, '\0');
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

// A real-time smoke test: it takes the whole wait once.
TEST_F(console_write, to_a_console_that_takes_nothing_gives_up_after_the_write_wait) {
    const double wait = std::chrono::duration<double>(write_wait).count();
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

}  // namespace
