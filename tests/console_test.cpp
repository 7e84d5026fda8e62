// The console link through the real kernel tty layer: claiming the device, the receive loop, and
// the whole conversation byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/switch.h"
#include "tests/harness.h"

namespace {

const std::vector<std::string> credentials = {"SW_USER=admin", "SW_PASS=pw"};

using course_turn = console_turn;

// The normal course, prompt by prompt, and what the console may print beside a prompt: log
// messages and notices change nothing; an error line after a port line has it sent again.
const std::vector<course_turn> normal_turns = course_turns("admin", "pw");

struct course_variant {
    const char* name;
    std::vector<course_turn> turns;  // the prompt goes after "\r\n" and any text it carries
};

void PrintTo(const course_variant& c, std::ostream* out) {
    *out << c.name;
}

// The normal turns with text put in front of the prompt of turn `at`.
std::vector<course_turn> with(std::size_t at, const std::string& text) {
    std::vector<course_turn> turns = normal_turns;
    turns[at].prompt = text + turns[at].prompt;
    return turns;
}

// The normal turns with the line of turn `at` refused once: it goes again.
std::vector<course_turn> refused(std::size_t at, const std::string& error) {
    std::vector<course_turn> turns = normal_turns;
    turns.insert(turns.begin() + static_cast<long>(at) + 1,
                 {error + "Switch(config-if)#", normal_turns[at].line});
    return turns;
}

// The normal turns with each port line in turn refused once, by each error in turn: each goes
// again (the same line refused twice in a row would end the run).
std::vector<course_turn> refused_once_each(const std::vector<std::string>& errors) {
    constexpr std::size_t port_lines[] = {7, 8, 9, 12, 13, 14};
    EXPECT_LE(errors.size(), std::size(port_lines));
    std::vector<course_turn> turns = normal_turns;
    // From the last, so that the turns before keep their places.
    for (std::size_t i = std::min(errors.size(), std::size(port_lines)); i-- > 0;) {
        const std::size_t at = port_lines[i];
        turns.insert(turns.begin() + static_cast<long>(at) + 1,
                     {errors[i] + "Switch(config-if)#", normal_turns[at].line});
    }
    return turns;
}

constexpr char caret_error[] = "         ^\r\n% Invalid input detected at '^' marker.\r\n\r\n";

class conversation : public testing::TestWithParam<course_variant> {};

constexpr char session_ended[] =
    "\r\n\r\nSwitch con0 is now available\r\n\r\n\r\n\r\n\r\n\r\nPress RETURN to get started.\r\n";

// Plays the turns to kestrin's "set 100 3 5t", then the privileged prompt that ends the job, and
// the end of the session that its logout brings.
child_result play(scripted_console& console, child_process& child,
                  const std::vector<course_turn>& turns) {
    EXPECT_TRUE(play_turns(console, turns));
    console.say("\r\nSwitch#");
    EXPECT_EQ(console.take_line(), "exit\r");
    console.say("exit" + std::string(session_ended));
    return finish(child);
}

TEST_P(conversation, is_the_eot_byte_and_the_lines_of_the_table) {
    scripted_console console;
    child_process child = spawn_kestrin({"set", "100", "3", "5t"}, console.path(), credentials);

    EXPECT_EQ(console.take_line(), kestrin_wake);
    const child_result result = play(console, child, GetParam().turns);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(console.take_all(50), "");
}

INSTANTIATE_TEST_SUITE_P(
    all, conversation,
    testing::Values(
        course_variant{"normal_course", normal_turns},
        course_variant{"log_messages_are_no_refusal",
                       with(8,
                            "\r\n%LINK-3-UPDOWN: Interface gi3, changed state to "
                            "up\r\n%SYS-5-CONFIG_I: Configured from console\r\n")},
        course_variant{"a_notice_is_no_refusal", with(10,
                                                      "\r\n% Access VLAN does not exist. "
                                                      "Creating vlan 100\r\n")},
        course_variant{"refused_port_lines_are_sent_again",
                       refused(7, caret_error) /* no shutdown */},
        course_variant{"refused_mode_line_is_sent_again", refused(8, caret_error)},
        course_variant{
            "each_kind_of_error_line_has_it_sent_again",
            refused_once_each({"% Incomplete command.\r\n\r\n", "% Ambiguous command:  \"sw\"\r\n",
                               "%Error: line noise\r\n", "% unrecognized command\r\n",
                               "%  Invalid number\r\n", "% Unknown command or computer name\r\n"})},
        course_variant{"each_other_kind_of_error_line_has_it_sent_again",
                       refused_once_each({"% Invalid command at '^' marker.\r\n",
                                          "Command rejected: Bad VLAN list\r\n"})},
        course_variant{"an_error_after_an_exit_changes_nothing", with(11, caret_error)}),
    [](const testing::TestParamInfo<course_variant>& info) {
        return std::string(info.param.name);
    });

// After the logout: a login prompt or "Press RETURN" ends the run with status 0; the same user
// or privileged prompt again, or an exit the console did not show, gets one more, and a console
// still logged in after the last ends the run with status 1.
struct logout_case {
    const char* name;
    std::vector<course_turn> after;  // what the console says, and the line it gets ("": none)
    const char* still_at = nullptr;  // the prompt the console stayed at, when it did not log out
};

void PrintTo(const logout_case& c, std::ostream* out) {
    *out << c.name;
}

class logout : public testing::TestWithParam<logout_case> {};

TEST_P(logout, ends_the_run_logged_out_or_says_so) {
    const logout_case& c = GetParam();
    scripted_console console;
    child_process child = spawn_kestrin({"set", "100", "3", "5t"}, console.path(), credentials);
    EXPECT_EQ(console.take_line(), kestrin_wake);
    for (const course_turn& turn : normal_turns) {
        console.say("\r\n" + turn.prompt);
        ASSERT_EQ(console.take_line(), turn.line) << "at " << turn.prompt;
    }
    console.say("\r\nSwitch#");
    EXPECT_EQ(console.take_line(), "exit\r");
    for (const course_turn& turn : c.after) {
        console.say(turn.prompt);
        if (!turn.line.empty()) {
            EXPECT_EQ(console.take_line(), turn.line) << turn.prompt;
        }
    }
    const child_result result = finish(child, 10);
    if (c.still_at == nullptr) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, console.path() + ": the job is done, but the console did not log " +
                                  "out (last \"" + c.still_at + "\"), give up...\n");
    }
    EXPECT_EQ(console.take_all(50), "");
}

INSTANTIATE_TEST_SUITE_P(
    all, logout,
    testing::Values(
        logout_case{"press_return", {{std::string("exit") + session_ended, ""}}},
        logout_case{"login_prompt", {{"exit\r\n\r\nUsername: ", ""}}},
        logout_case{"its_echo_then_silence", {{"exit\r\n", ""}}},
        logout_case{"user_mode_then_the_login",
                    {{"exit\r\nSwitch>", "exit\r"}, {"exit\r\nUsername: ", ""}}},
        logout_case{"garbled_then_the_login",
                    {{"exmt\r\n% Invalid input detected at '^' marker.\r\n\r\nSwitch#", "exit\r"},
                     {"exit\r\n\r\nUsername: ", ""}}},
        logout_case{
            "user_mode_three_times",
            {{"exit\r\nSwitch>", "exit\r"}, {"exit\r\nSwitch>", "exit\r"}, {"exit\r\nSwitch>", ""}},
            "Switch>"},
        logout_case{"privileged_again_and_again",
                    {{"exmt\r\n% Invalid input detected at '^' marker.\r\n\r\nSwitch#", "exit\r"},
                     {"exmt\r\n% Invalid input detected at '^' marker.\r\n\r\nSwitch#", ""}},
                    "Switch#"}),
    [](const testing::TestParamInfo<logout_case>& info) { return std::string(info.param.name); });

// An error line before about 5 KB of log lines, more than the window holds before the prompt.
std::string error_then_five_kilobytes_of_log() {
    std::string text = "% Invalid input detected at '^' marker.\r\n";
    while (text.size() < std::size_t{5} * 1024)
        text += "%LINK-3-UPDOWN: Interface GigabitEthernet9, changed state to down\r\n";
    return text;
}

// Refusals in other words, after spaces or in colour, and one that more log than the window holds
// follows: each has the line sent again.
INSTANTIATE_TEST_SUITE_P(
    refusal_texts, conversation,
    testing::Values(
        course_variant{
            "each_refusal_text_has_it_sent_again",
            refused_once_each({"Command authorization failed.\r\n", "% VLAN does not exist.\r\n",
                               "% Interface is busy.\r\n", "% Bad VLAN list\r\n",
                               "%Command rejected: not allowed\r\n",
                               "   % Invalid input detected at '^' marker.\r\n"})},
        course_variant{"a_refusal_in_colour_has_it_sent_again",
                       refused(9, "\x1b[31m% Invalid input detected at '^' marker.\x1b[0m\r\n")},
        course_variant{"an_error_line_before_5_kb_of_log_has_it_sent_again",
                       refused(9, error_then_five_kilobytes_of_log())}),
    [](const testing::TestParamInfo<course_variant>& info) {
        return std::string(info.param.name);
    });

// A console that refuses a port line whatever comes: the message names the line, the port and
// the console's error, shown without the escape sequences and control bytes it came with.
TEST(conversation, a_refusal_that_never_ends_is_reported_with_the_console_text_made_safe) {
    scripted_console console;
    child_process child = spawn_kestrin({"set", "100", "3"}, console.path(), credentials);
    EXPECT_EQ(console.take_line(), kestrin_wake);
    for (std::size_t turn = 0; turn < 10; ++turn) {
        console.say("\r\n" + normal_turns[turn].prompt);
        EXPECT_EQ(console.take_line(), normal_turns[turn].line);
    }
    int resent = 0;
    for (int refusal = 0; refusal < 40; ++refusal) {
        console.say("\r\n% Invalid input\x1b[1;31m detected\x1b[0m\a\x1b]0;owned\a at\x01 " +
                    std::string(200, '.') + "\r\nSwitch(config-if)#");
        if (console.take_line(1000) != "switchport access vlan 100\r") break;
        ++resent;
    }
    EXPECT_EQ(resent, 1);  // once: refused again, it will not get through
    const child_result result = finish(child);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, console.path() +
                              ": \"switchport access vlan 100\" on gi3 refused (% Invalid input "
                              "detected at " +
                              std::string(52, '.') + "), give up...\n");
}

// An echoing console, as a switch's is: each line comes back as it was typed (the password
// aside), then its line end and what the console says before the next prompt. Notices that come
// with a line taken are no refusal: every line goes once, in the order of the course.
TEST(echoing_console, notices_are_no_refusal) {
    scripted_console console;
    child_process child = spawn_kestrin({"set", "100", "3", "5t"}, console.path(), credentials);
    EXPECT_EQ(console.take_line(), kestrin_wake);
    std::vector<std::string> said_after(normal_turns.size());
    said_after[5] = "% Applying VLAN changes may take few minutes. Please wait...\r\n";  // exit
    said_after[9] = "% Access VLAN does not exist. Creating vlan 100\r\n";
    console.say("\r\n" + normal_turns[0].prompt + " ");
    for (std::size_t turn = 0; turn < normal_turns.size(); ++turn) {
        const std::string line = normal_turns[turn].line;
        ASSERT_EQ(console.take_line(), line) << "at turn " << turn;
        const std::string echo = turn == 1 ? "" : line.substr(0, line.size() - 1);
        const std::string next =
            turn + 1 < normal_turns.size() ? normal_turns[turn + 1].prompt : "Switch#";
        console.say(echo + "\r\n" + said_after[turn] + next);
    }
    EXPECT_EQ(console.take_line(), "exit\r");  // the logout; its echo and then silence end the run
    console.say("exit\r\n");
    const child_result result = finish(child);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(console.take_all(50), "");
}

// A console that never echoes gives kestrin nothing to count by: every prompt is answered, and a
// port line whose prompt came only after a nudge may have been lost, so it goes again.
TEST(silent_echo_console, gets_the_same_bytes_as_ever) {
    scripted_console console;
    child_process child = spawn_kestrin({"set", "100", "3", "5t"}, console.path(), credentials);
    EXPECT_EQ(console.take_line(), kestrin_wake);
    for (std::size_t turn = 0; turn < normal_turns.size(); ++turn) {
        console.say("\r\n" + normal_turns[turn].prompt);
        EXPECT_EQ(console.take_line(), normal_turns[turn].line) << "at turn " << turn;
        if (normal_turns[turn].line == "switchport mode access\r") {
            // Silence: the nudge comes, its prompt, and the line again.
            EXPECT_EQ(console.take_line(), "\r");
            console.say("\r\nSwitch(config-if)#");
            EXPECT_EQ(console.take_line(), "switchport mode access\r");
        }
    }
    console.say("\r\nSwitch#");
    EXPECT_EQ(console.take_line(), "exit\r");
    const child_result result = finish(child);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(console.take_all(50), "");
}

// The line settings kestrin leaves alone must survive it, set or cleared.
struct line_setup {
    const char* name;
    tcflag_t cflag_on;
    tcflag_t iflag_on;
    bool cooked = false;  // canonical input, echo, signals and output processing on at the start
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
    if (setup.cooked) {
        before.c_iflag |= ICRNL;
        before.c_oflag |= OPOST | ONLCR;
        before.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    }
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
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(after.c_oflag & OPOST, 0u);
    EXPECT_EQ(after.c_iflag & ICRNL, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    all, console_claim,
    testing::Values(line_setup{"all_set", kept_cflags, IXOFF},
                    // A pseudo-terminal keeps its receiver enabled whatever it is told.
                    line_setup{"all_cleared", CREAD, 0},
                    line_setup{"starts_cooked", CREAD, 0, true}),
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
    std::string path = std::string(TEST_SCRATCH_DIR) + "/not-a-terminal";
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

// A line the kernel won't let kestrin set: it runs as the leader of the session whose terminal
// the device is, in a background process group that is orphaned (its parent is in another
// session) and with SIGTTOU at its default, so every change to the line is refused with EIO.
TEST(console_claim, a_line_that_cannot_be_set_is_reported) {
    scripted_console console;
    const std::string device = console.path();
    environment_change env{{"SW_TTY=" + device}, {}};
    env.in_child = [&] {
        const int terminal = setsid() < 0 ? -1 : open(device.c_str(), O_RDWR);
        if (terminal < 0) _exit(90);
        const pid_t foreground = fork();
        if (foreground == 0) {
            // Holds the foreground until kestrin has gone.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;) pause();
        }
        if (setpgid(foreground, foreground) != 0 || tcsetpgrp(terminal, foreground) != 0) _exit(90);
        close(terminal);
        signal(SIGTTOU, SIG_DFL);
        sigset_t ttou;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
    };
    child_process child = spawn(kestrin_path(), {"kestrin", "set", "100", "3"}, env);
    const child_result result = finish(child, 10);
    EXPECT_EQ(result.err, device + ": couldn't set the line (5)\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(console.take_all(50), "");
}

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

    environment_change env;
    env.in_child = [&] {
        if (unshare(CLONE_NEWNS) != 0) _exit(90);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(90);
        if (mount(console.path().c_str(), "/dev/ttyS0", nullptr, MS_BIND, nullptr) != 0) _exit(90);
        struct stat bound {};
        if (stat("/dev/ttyS0", &bound) != 0 || bound.st_rdev != pty.st_rdev) _exit(90);
    };
    child_process child = spawn(kestrin_path(), {"kestrin", "set", "100", "3"}, env);
    const std::string first = console.take_line(2000);
    hang_up(console.pty);
    const child_result result = finish(child);
    if (result.status == 90) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(first, kestrin_wake);
    EXPECT_TRUE(ended_by_hang_up(result, "/dev/ttyS0"));
}

// The open flags of pid's descriptor for path, as the kernel shows them; -1 if it has none.
long open_flags(pid_t pid, const std::string& path) {
    const std::string proc = "/proc/" + std::to_string(pid);
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) != path) continue;
        const std::string info = slurp(proc + "/fdinfo/" + entry.path().filename().string());
        const std::size_t at = info.find("flags:");
        if (at == std::string::npos) return -1;
        return std::strtol(info.c_str() + at + 6, nullptr, 8);
    }
    return -1;
}

// The device number of pid's controlling terminal; 0 for none.
long controlling_terminal(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string state, parent, group, session;
    long terminal = -1;
    fields >> state >> parent >> group >> session >> terminal;
    return terminal;
}

// Run from cron or a service, kestrin has no controlling terminal: opening the device must not
// make it one, or a hang-up would kill the run by SIGHUP with no message. And an open that
// waited for carrier on a real UART would wait for ever.
TEST(console_claim, opens_without_blocking_and_without_taking_the_line_as_its_terminal) {
    scripted_console console;
    environment_change env{{"SW_TTY=" + console.path()}, {}};
    env.in_child = [] { setsid(); };
    child_process child = spawn(kestrin_path(), {"kestrin", "set", "100", "3"}, env);
    ASSERT_EQ(console.take_line(), kestrin_wake);

    const long flags = open_flags(child.pid, console.path());
    ASSERT_NE(flags, -1) << "no descriptor for " << console.path();
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    EXPECT_NE(flags & O_NONBLOCK, 0);
    EXPECT_EQ(controlling_terminal(child.pid), 0);

    hang_up(console.pty);
    EXPECT_TRUE(ended_by_hang_up(finish(child), console.path()));
}

TEST(console_claim, discards_what_the_console_said_before_the_run) {
    scripted_console console;
    termios raw{};
    ASSERT_EQ(tcgetattr(console.pty.slave, &raw), 0);
    cfmakeraw(&raw);  // no echo: the old prompt only waits in the device's input queue
    ASSERT_EQ(tcsetattr(console.pty.slave, TCSANOW, &raw), 0);
    const std::string stale = "\r\nUsername:";
    console.say(stale);
    int queued = 0;
    for (int tries = 0; tries < 200 && queued < static_cast<int>(stale.size()); ++tries) {
        ASSERT_EQ(ioctl(console.pty.slave, FIONREAD, &queued), 0);
        usleep(5 * 1000);
    }
    ASSERT_EQ(queued, static_cast<int>(stale.size()));

    child_process child = spawn_kestrin({"set", "100", "3"}, console.path(), credentials);
    EXPECT_EQ(console.take_line(), kestrin_wake);
    console.say("Password:");
    EXPECT_EQ(console.take_line(), "pw\r");
    hang_up(console.pty);
    finish(child);
}

// A lock that can never be had is refused, not waited for: kestrin holds a lock on another file
// from before its exec, and the holder of the device's lock waits for that file.
TEST(console_claim, a_lock_that_would_deadlock_is_refused) {
    scripted_console console;
    const std::string other = std::string(TEST_SCRATCH_DIR) + "/held-by-kestrin";
    close(open(other.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    int ready[2];
    int go[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);

    environment_change env{{"SW_TTY=" + console.path()}, {}};
    env.in_child = [&] {
        const int held = open(other.c_str(), O_RDWR);  // kept open through the exec
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (held < 0 || fcntl(held, F_SETLK, &lock) != 0) _exit(90);
        char byte = 0;
        if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(90);
    };
    child_process child = spawn(kestrin_path(), {"kestrin", "set", "100", "3"}, env);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    // Opened only after the fork: the child's exec would close its copy, and closing any
    // descriptor of a file drops the process's locks on that file.
    const int waiter = open(other.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(waiter, 0);

    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(console.pty.slave, F_SETLK, &lock), 0);
    std::thread waiting([&] { fcntl(waiter, F_SETLKW, &lock); });
    EXPECT_TRUE(waits_for_a_lock(getpid(), 1000));
    EXPECT_EQ(write(go[1], &byte, 1), 1);

    const child_result result = finish(child, 10);
    waiting.join();
    EXPECT_EQ(result.err, console.path() + ": couldn't lock (35)\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(console.take_all(50), "");
    for (const int fd : {waiter, ready[0], ready[1], go[0], go[1]}) close(fd);
}

// The loop on the real clock and a real poll, once: its waits and nudges in the loop's own time,
// as every other case of them, are in loop_test.cpp.
TEST(receive_loop, nudges_a_silent_console_four_times_then_gives_up) {
    scripted_console console;
    const double started = monotonic_seconds();
    child_process child = spawn_kestrin({"set", "100", "3"}, console.path());
    const child_result result = finish(child);
    const double elapsed = monotonic_seconds() - started;

    EXPECT_EQ(console.take_all(50), kestrin_wake + std::string("\r\r\r\r"));
    EXPECT_EQ(result.err, console.path() + " doesn't reply, give up...\n");
    EXPECT_EQ(result.status, 1);
    // Five waits of a second: the upper bound leaves a loaded machine five seconds of room.
    EXPECT_GE(elapsed, 4.9);
    EXPECT_LT(elapsed, 10.0);
}

// A read that fails while the console is still there: kestrin runs in a background process
// group of the session whose terminal the device is, with SIGTTIN ignored, so reading gives EIO.
TEST(receive_loop, a_failed_read_is_reported) {
    scripted_console console;
    const std::string device = console.path();
    environment_change env{{"SW_TTY=" + device}, {}};
    env.in_child = [&] {
        if (setsid() < 0 || open(device.c_str(), O_RDWR) < 0) _exit(90);  // now its terminal
        const pid_t run = fork();
        if (run == 0) {
            setpgid(0, 0);
            signal(SIGTTIN, SIG_IGN);
            signal(SIGTTOU, SIG_IGN);
            return;
        }
        // The session leader stays, so that the terminal stays, until the run has ended.
        int status = 0;
        for (int waits = 0; waits < 200 && waitpid(run, &status, WNOHANG) == 0; ++waits) {
            usleep(50 * 1000);
        }
        if (waitpid(run, &status, WNOHANG) == 0) {
            kill(run, SIGKILL);
            waitpid(run, &status, 0);
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    };
    child_process child = spawn(kestrin_path(), {"kestrin", "set", "100", "3"}, env);
    EXPECT_EQ(console.take_line(), kestrin_wake);
    console.say("Username:");
    const child_result result = finish(child, 15);
    EXPECT_EQ(result.err, device + ": couldn't read (5)\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(console.take_all(50), "");
}

// A wait that fails: once kestrin may hold no descriptor, it can't wait for one.
TEST(receive_loop, a_failed_wait_is_reported) {
    scripted_console console;
    // A sanitized build's leak check at exit needs descriptors of its own.
    child_process child =
        spawn_kestrin({"set", "100", "3"}, console.path(), {"ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_EQ(console.take_line(), kestrin_wake);
    rlimit descriptors{};
    ASSERT_EQ(prlimit(child.pid, RLIMIT_NOFILE, nullptr, &descriptors), 0);
    descriptors.rlim_cur = 0;
    ASSERT_EQ(prlimit(child.pid, RLIMIT_NOFILE, &descriptors, nullptr), 0);
    console.say("\r\n");
    const child_result result = finish(child, 10);
    EXPECT_EQ(result.err, "poll failed: 22\n");
    EXPECT_EQ(result.status, 1);
}

// kestrin started against a scripted console and past its EOT byte; hanging up ends the run.
class started_run {
  protected:
    scripted_console console;
    child_process child;

    void start() {
        child = spawn_kestrin({"set", "100", "3"}, console.path(), credentials);
        EXPECT_EQ(console.take_line(), kestrin_wake);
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

// One read holding two prompts: the newest stands, the rest of the window goes.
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

TEST_P(receive_loop_recognition, answers_the_newest_prompt_once) {
    const arrival_case& arrival = GetParam();
    console.say(arrival.text);
    EXPECT_EQ(console.take_line(), arrival.answer);
    EXPECT_EQ(console.take_all(300), "");
}

INSTANTIATE_TEST_SUITE_P(
    all, receive_loop_recognition,
    testing::Values(
        arrival_case{"privileged_then_config", "Switch#\r\nSwitch(config)#", "vlan 100\r"},
        arrival_case{"config_then_privileged", "Switch(config)#\r\nSwitch#", "config\r"},
        // A prompt counts where a line starts, with nothing after it on its line: neither here,
        // so the console is nudged.
        arrival_case{"another_prompt_on_the_prompts_line", "Switch(config-if)#Switch>", "\r"},
        arrival_case{"prompt_twice_in_one_read", "Password:\r\nPassword:", "pw\r"},
        arrival_case{"text_after_the_prompt_on_its_line", "banner\r\nUsername: more text", "\r"},
        arrival_case{"text_after_the_prompts_line", "banner\r\nUsername: \r\nmore text",
                     "admin\r"}),
    [](const testing::TestParamInfo<arrival_case>& info) { return std::string(info.param.name); });

// What the console says in turns, and what kestrin answers after each ("": nothing at all).
struct window_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> turns;
};

void PrintTo(const window_case& c, std::ostream* out) {
    *out << c.name;
}

class receive_loop_window : public testing::TestWithParam<window_case>, protected started_run {
  protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }
};

TEST_P(receive_loop_window, answers_each_turn) {
    int turn = 0;
    for (const auto& [text, answer] : GetParam().turns) {
        console.say(text);
        if (answer.empty()) {
            EXPECT_EQ(console.take_all(300), "") << "turn " << turn;
        } else {
            EXPECT_EQ(console.take_line(), answer) << "turn " << turn;
        }
        ++turn;
    }
}

// With 4014 bytes held no read can slide the window; "Usern" brings it past the point where the
// next read slides it first, so the prompt's two parts lie on either side of the slide.
INSTANTIATE_TEST_SUITE_P(
    all, receive_loop_window,
    testing::Values(
        window_case{"prompt_split_across_two_reads", {{"\r\nUsern", ""}, {"ame:", "admin\r"}}},
        window_case{"prompt_split_across_the_slide",
                    {{std::string(4012, '.') + "\r\n", ""}, {"Usern", ""}, {"ame:", "admin\r"}}},
        window_case{"zero_bytes_are_dropped", {{std::string("\r\n\0User\0name:", 13), "admin\r"}}},
        window_case{"short_read_after_a_prompt_sees_nothing_of_the_earlier_text",
                    {{"1234567890\r\nUsername:", "admin\r"}, {"0123456789", ""}}}),
    [](const testing::TestParamInfo<window_case>& info) { return std::string(info.param.name); });

TEST_F(receive_loop_at_a_prompt, flood_without_prompts_then_a_prompt) {
    std::string flood;
    for (int i = 0; i < 5000; ++i) flood += "%LINK-3-UPDOWN: noise " + std::to_string(i) + "\n";
    console.say(flood);
    console.say("Username:");
    EXPECT_EQ(console.take_line(), "admin\r");
}

}  // namespace
