// The console link through the real kernel tty layer: claiming the device, the receive loop, and
// the whole conversation byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sim/switch.h"
#include "tests/harness.h"

namespace {

const std::vector<std::string> credentials = {"SW_USER=admin", "SW_PASS=pw"};

TEST(conversation, normal_course_is_the_eot_byte_and_the_lines_of_the_table) {
    scripted_console console;
    child_process child = spawn_kestrin({"set", "100", "3", "5t"}, console.path(), credentials);

    EXPECT_EQ(console.take_line(), "\x04");
    const std::vector<std::pair<std::string, std::string>> turns = {
        {"Username:", "admin\r"},
        {"Password:", "pw\r"},
        {"Switch>", "enable\r"},
        {"Switch#", "config\r"},
        {"Switch(config)#", "vlan 100\r"},
        {"Switch(config-vlan)#", "exit\r"},
        {"Switch(config)#", "interface gi3\r"},
        {"Switch(config-if)#", "no shutdown\r"},
        {"Switch(config-if)#", "switchport mode access\r"},
        {"Switch(config-if)#", "switchport access vlan 100\r"},
        {"Switch(config-if)#", "exit\r"},
        {"Switch(config)#", "interface gi5\r"},
        {"Switch(config-if)#", "no shutdown\r"},
        {"Switch(config-if)#", "switchport mode trunk\r"},
        {"Switch(config-if)#", "switchport trunk allowed vlan add 100\r"},
        {"Switch(config-if)#", "exit\r"},
        {"Switch(config)#", "exit\r"},
    };
    for (const auto& [prompt, line] : turns) {
        console.say("\r\n" + prompt);
        EXPECT_EQ(console.take_line(), line) << "at " << prompt;
    }
    console.say("\r\nSwitch#");
    const child_result result = finish(child);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(console.take_all(50), "");
}

// The line settings kestrin leaves alone must survive it, set or cleared.
struct line_setup {
    const char* name;
    tcflag_t cflag_on;
    tcflag_t iflag_on;
};

void PrintTo(const line_setup& setup, std::ostream* out) {
    *out << setup.name;
}

class console_claim : public testing::TestWithParam<line_setup> {};

constexpr tcflag_t kept_cflags = CSTOPB | CRTSCTS | CLOCAL | CREAD;

TEST_P(console_claim, makes_the_line_raw_at_115200_and_keeps_the_rest) {
    const line_setup& setup = GetParam();
    scripted_console console;
    termios before{};
    ASSERT_EQ(tcgetattr(console.pty.slave, &before), 0);
    before.c_cflag = (before.c_cflag & ~kept_cflags) | setup.cflag_on;
    before.c_iflag = (before.c_iflag & ~IXOFF) | setup.iflag_on;
    cfsetspeed(&before, B9600);
    ASSERT_EQ(tcsetattr(console.pty.slave, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(console.pty.slave, &before), 0);

    simulated_switch sw;
    start_switch(sw, {});
    child_process child = spawn_kestrin({"set", "100", "3"}, console.path());
    const child_result result = serve_switch(console, sw, child);
    ASSERT_EQ(result.status, 0) << result.err;

    termios after{};
    ASSERT_EQ(tcgetattr(console.pty.slave, &after), 0);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetispeed(&after), static_cast<speed_t>(B115200));
    termios raw = before;
    cfmakeraw(&raw);
    EXPECT_EQ(after.c_iflag, raw.c_iflag);
    EXPECT_EQ(after.c_oflag, raw.c_oflag);
    EXPECT_EQ(after.c_lflag, raw.c_lflag);
    EXPECT_EQ(after.c_cflag & ~CBAUD, raw.c_cflag & ~CBAUD);
    EXPECT_EQ(after.c_cc[VMIN], 1);
    EXPECT_EQ(after.c_cc[VTIME], 0);
    EXPECT_EQ(after.c_cflag & kept_cflags, before.c_cflag & kept_cflags);
    EXPECT_EQ(after.c_iflag & IXOFF, before.c_iflag & IXOFF);
}

INSTANTIATE_TEST_SUITE_P(
    all, console_claim,
    testing::Values(line_setup{"all_set", kept_cflags, IXOFF},
                    // A pseudo-terminal keeps its receiver enabled whatever it is told.
                    line_setup{"all_cleared", CREAD, 0}),
    [](const testing::TestParamInfo<line_setup>& info) { return std::string(info.param.name); });

struct refused_device {
    const char* name;
    std::string path;
    const char* failure;
};

void PrintTo(const refused_device& device, std::ostream* out) {
    *out << device.name;
}

std::string regular_file() {
    const std::string path = std::string(TEST_SCRATCH_DIR) + "/not-a-terminal";
    close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    return path;
}

class console_claim_fails : public testing::TestWithParam<refused_device> {};

TEST_P(console_claim_fails, with_the_path_and_errno) {
    const refused_device& device = GetParam();
    const child_result result = run_kestrin({"set", "100", "3"}, device.path);
    EXPECT_EQ(result.err, device.path + ": " + device.failure + "\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(all, console_claim_fails,
                         testing::Values(refused_device{"missing", "/tmp/kestrin-no-such-device",
                                                        "couldn't open (2)"},
                                         refused_device{"empty_path", "", "couldn't open (2)"},
                                         refused_device{"null_device", "/dev/null",
                                                        "couldn't put into exclusive mode (25)"},
                                         refused_device{"regular_file", regular_file(),
                                                        "couldn't put into exclusive mode (25)"}),
                         [](const testing::TestParamInfo<refused_device>& info) {
                             return std::string(info.param.name);
                         });

// /dev/ttyS0 is this machine's own console: the default is shown with a pseudo-terminal bound
// over it in a mount namespace of the child's own, never with the real device.
TEST(console_claim, defaults_to_dev_ttyS0) {
    struct stat real {};
    if (geteuid() != 0 || stat("/dev/ttyS0", &real) != 0) {
        GTEST_SKIP() << "needs root and a /dev/ttyS0 to stand in for";
    }
    scripted_console console;
    struct stat pty {};
    ASSERT_EQ(stat(console.path().c_str(), &pty), 0);

    child_process child;
    child.out = memfd_create("stdout", MFD_CLOEXEC);
    child.err = memfd_create("stderr", MFD_CLOEXEC);
    child.pid = fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        dup2(child.out, 1);
        dup2(child.err, 2);
        if (unshare(CLONE_NEWNS) != 0) _exit(90);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(90);
        if (mount(console.path().c_str(), "/dev/ttyS0", nullptr, MS_BIND, nullptr) != 0) _exit(90);
        struct stat bound {};
        if (stat("/dev/ttyS0", &bound) != 0 || bound.st_rdev != pty.st_rdev) _exit(90);
        unsetenv("SW_TTY");
        execl(kestrin_path().c_str(), "kestrin", "set", "100", "3", static_cast<char*>(nullptr));
        _exit(91);
    }
    const std::string first = console.take_line(2000);
    hang_up(console.pty);
    const child_result result = finish(child);
    if (result.status == 90) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(first, "\x04");
    EXPECT_EQ(result.err, "/dev/ttyS0: unexpectedly closed\n");
    EXPECT_EQ(result.status, 1);
}

TEST(receive_loop, nudges_a_silent_console_four_times_then_gives_up) {
    scripted_console console;
    const double started = monotonic_seconds();
    child_process child = spawn_kestrin({"set", "100", "3"}, console.path());
    const child_result result = finish(child);
    const double elapsed = monotonic_seconds() - started;

    EXPECT_EQ(console.take_all(50), "\x04\r\r\r\r");
    EXPECT_EQ(result.err, console.path() + " doesn't reply, give up...\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_GE(elapsed, 4.9);
    EXPECT_LT(elapsed, 7.0);
}

TEST(receive_loop, text_without_a_prompt_does_not_reset_the_silence_count) {
    scripted_console console;
    child_process child = spawn_kestrin({"set", "100", "3"}, console.path());
    EXPECT_EQ(console.take_line(), "\x04");
    EXPECT_EQ(console.take_line(), "\r");
    EXPECT_EQ(console.take_line(), "\r");
    console.say("\r\nSwitch starting up, please wait\r\n");
    const child_result result = finish(child);
    EXPECT_EQ(console.take_all(50), "\r\r");
    EXPECT_EQ(result.err, console.path() + " doesn't reply, give up...\n");
    EXPECT_EQ(result.status, 1);
}

// kestrin started against a scripted console and past its EOT byte; hanging up ends the run.
class started_run {
  protected:
    scripted_console console;
    child_process child;

    void start() {
        child = spawn_kestrin({"set", "100", "3"}, console.path(), credentials);
        EXPECT_EQ(console.take_line(), "\x04");
    }
    void stop() {
        hang_up(console.pty);
        finish(child);
    }
};

class receive_loop_at_a_prompt : public testing::Test, protected started_run {
  protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }
};

TEST_F(receive_loop_at_a_prompt, a_prompt_resets_the_silence_count) {
    for (const auto& [prompt, answer] :
         {std::pair{"Username:", "admin\r"}, {"Password:", "pw\r"}}) {
        for (int nudge = 0; nudge < 3; ++nudge) EXPECT_EQ(console.take_line(), "\r");
        console.say(prompt);
        EXPECT_EQ(console.take_line(), answer);
    }
}

TEST_F(receive_loop_at_a_prompt, recognises_a_prompt_split_across_two_writes) {
    console.say("\r\nUsern");
    EXPECT_EQ(console.take_all(200), "");
    console.say("ame:");
    EXPECT_EQ(console.take_line(), "admin\r");
}

// One read holding two prompts: the first row of the table wins, the rest of the window goes.
struct arrival_case {
    const char* name;
    std::string text;
    std::string answer;
};

void PrintTo(const arrival_case& c, std::ostream* out) {
    *out << c.name;
}

class receive_loop_recognition : public testing::TestWithParam<arrival_case>,
                                 protected started_run {
  protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }
};

TEST_P(receive_loop_recognition, answers_once_in_table_order) {
    const arrival_case& arrival = GetParam();
    console.say(arrival.text);
    EXPECT_EQ(console.take_line(), arrival.answer);
    EXPECT_EQ(console.take_all(300), "");
}

INSTANTIATE_TEST_SUITE_P(
    all, receive_loop_recognition,
    testing::Values(
        arrival_case{"privileged_then_config", "Switch#\r\nSwitch(config)#", "config\r"},
        arrival_case{"config_then_privileged", "Switch(config)#\r\nSwitch#", "config\r"},
        arrival_case{"interface_then_user_exec", "Switch(config-if)#Switch>", "enable\r"},
        arrival_case{"prompt_twice_in_one_read", "Password:\r\nPassword:", "pw\r"},
        arrival_case{"text_around_the_prompt", "banner\r\nUsername: more text", "admin\r"}),
    [](const testing::TestParamInfo<arrival_case>& info) { return std::string(info.param.name); });

TEST_F(receive_loop_at_a_prompt, zero_byte_hides_the_prompt_until_the_window_slides) {
    console.say(std::string("\r\n\0Username:", 12));
    EXPECT_EQ(console.take_all(300), "");
    // Enough text to make the window slide past the zero byte; then the prompt.
    console.say(std::string(4100, '.') + "Username:");
    EXPECT_EQ(console.take_line(), "admin\r");
}

TEST_F(receive_loop_at_a_prompt, flood_without_prompts_then_a_prompt) {
    std::string flood;
    for (int i = 0; i < 5000; ++i) flood += "%LINK-3-UPDOWN: noise " + std::to_string(i) + "\n";
    console.say(flood);
    console.say("Username:");
    EXPECT_EQ(console.take_line(), "admin\r");
}

}  // namespace
