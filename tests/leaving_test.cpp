// How kestrin leaves the console: free for the next run and the next user, logged out, a refused
// login not hammered, and nothing typed on it or printed that was not asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sim/console_io.h"
#include "sim/formats.h"
#include "sim/switch.h"
#include "tests/harness.h"

namespace {

bool exclusive(const scripted_console& console) {
    int set = 0;
    return ioctl(console.pty.slave, TIOCGEXCL, &set) == 0 && set != 0;
}

// On a pseudo-terminal exclusive mode outlives the process while the other side is open: after
// a run the next one must get through the open, as an ordinary user, whom the mode keeps out.
TEST(leaving_the_console, three_runs_in_a_row_as_an_ordinary_user_all_succeed_logged_out) {
    scripted_console console;
    const ordinary_user as(console.path());
    if (!as.skip_reason.empty()) GTEST_SKIP() << as.skip_reason;
    simulated_switch sw;
    start_switch(sw, {});
    for (int run = 0; run < 3; ++run) {
        const int vlan = 100 + run;
        child_process child = as.spawn_kestrin(
            {"set", std::to_string(vlan), std::to_string(run + 3)}, console.path());
        const child_result result = serve_switch(console, sw, child);
        EXPECT_EQ(result.status, 0) << "run " << run << ": " << result.err;
        EXPECT_FALSE(exclusive(console)) << "run " << run;
        EXPECT_FALSE(session_open(sw)) << "run " << run << " left the console logged in";
        EXPECT_TRUE(sw.running.vlans.test(static_cast<std::size_t>(vlan))) << "run " << run;
        EXPECT_EQ(sw.running.ports[run + 2].access_vlan, vlan) << "run " << run;
    }
}

class ended_by_signal : public testing::TestWithParam<int> {};

TEST_P(ended_by_signal, clears_exclusive_mode_and_says_so) {
    const int signal_number = GetParam();
    scripted_console console;
    const ordinary_user as(console.path());
    if (!as.skip_reason.empty()) GTEST_SKIP() << as.skip_reason;
    child_process child = as.spawn_kestrin({"set", "100", "3"}, console.path(), {"SW_USER=u"});
    ASSERT_EQ(console.take_line(), kestrin_wake);
    console.say("\r\nUsername: ");
    ASSERT_EQ(console.take_line(), "u\r");
    kill(child.pid, signal_number);
    const child_result ended = finish(child);
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err, console.path() + ": interrupted, give up...\n");
    EXPECT_FALSE(exclusive(console));

    child_process next = as.spawn_kestrin({"set", "100", "3"}, console.path());
    EXPECT_EQ(console.take_line(), kestrin_wake) << "the next run didn't get through the open";
    kill(next.pid, SIGTERM);
    EXPECT_EQ(finish(next).status, 1);
}

INSTANTIATE_TEST_SUITE_P(all, ended_by_signal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// Before the console is claimed (waiting for another's lock) a signal ends the run at once, as
// it always did: nothing on the line is kestrin's yet.
TEST(leaving_the_console, a_signal_while_waiting_for_the_lock_ends_the_run_at_once) {
    scripted_console console;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(console.pty.slave, F_SETLK, &lock), 0);
    child_process child = spawn_kestrin({"set", "100", "3"}, console.path());
    ASSERT_TRUE(waits_for_a_lock(child.pid));
    kill(child.pid, SIGINT);
    const child_result ended = finish(child, 10);
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err, console.path() + ": interrupted, give up...\n");
    EXPECT_EQ(console.take_all(300), "");
}

// Root gets through another program's exclusive mode; what that program set stays set.
TEST(leaving_the_console, leaves_exclusive_mode_that_it_did_not_set) {
    if (geteuid() != 0) GTEST_SKIP() << "only root gets through exclusive mode";
    scripted_console console;
    ASSERT_EQ(ioctl(console.pty.slave, TIOCEXCL), 0);
    simulated_switch sw;
    start_switch(sw, {});
    child_process child = spawn_kestrin({"set", "100", "3"}, console.path());
    const child_result result = serve_switch(console, sw, child);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(exclusive(console));
}

// Plays a console that refuses the login: "% Login invalid" after each password.
void refuse_logins(scripted_console& console, int refusals) {
    ASSERT_EQ(console.take_line(), kestrin_wake);
    console.say("\r\nUsername: ");
    for (int refusal = 0; refusal < refusals; ++refusal) {
        ASSERT_EQ(console.take_line(), "u\r");
        console.say("\r\nPassword: ");
        ASSERT_EQ(console.take_line(), "pw\r");
        console.say("\r\n% Login invalid\r\n\r\nUsername: ");
    }
}

// With descriptors 0 to 2 closed the device would become one of them, and the message would be
// typed into the switch's CLI.
TEST(leaving_the_console, with_the_standard_descriptors_closed_no_message_reaches_the_console) {
    scripted_console console;
    environment_change env{{"SW_TTY=" + console.path(), "SW_USER=u", "SW_PASS=pw"}, {}};
    env.in_child = [] {
        close(0);
        close(1);
        close(2);
    };
    child_process child = spawn(kestrin_path(), {"kestrin", "set", "100", "3"}, env);
    refuse_logins(console, 2);
    const child_result result = finish(child);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(console.take_all(300), "");
    EXPECT_FALSE(exclusive(console));
}

TEST(leaving_the_console, a_refused_login_ends_at_the_second_refusal_with_the_console_error) {
    scripted_console console;
    child_process child =
        spawn_kestrin({"set", "100", "3"}, console.path(), {"SW_USER=u", "SW_PASS=pw"});
    refuse_logins(console, 2);
    const child_result result = finish(child);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, console.path() + ": login refused (% Login invalid), give up...\n");
    EXPECT_EQ(console.take_all(300), "");
    EXPECT_FALSE(exclusive(console));
}

// A credential goes out as one line: a control byte in it would end or edit that line (the rest
// run as CLI lines), and a line longer than a write takes at once would go out cut.
struct credential_case {
    const char* name;
    const char* variable;
    std::string value;
    const char* why;
};

void PrintTo(const credential_case& c, std::ostream* out) {
    *out << c.name;
}

class unsendable_credential : public testing::TestWithParam<credential_case> {};

TEST_P(unsendable_credential, ends_the_run_before_the_device_is_opened) {
    const credential_case& c = GetParam();
    scripted_console console;
    const child_result result =
        run_kestrin({"set", "100", "3"}, console.path(), {std::string(c.variable) + "=" + c.value});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string("bad ") + c.variable + ": " + c.why + "\n");
    EXPECT_EQ(console.take_all(300), "");
}

INSTANTIATE_TEST_SUITE_P(
    all, unsendable_credential,
    testing::Values(
        credential_case{"carriage_returns_in_the_password", "SW_PASS",
                        "tulka\renable\rconfig\rhostname pwned\rend\rdisable", "control character"},
        credential_case{"line_feed_in_the_user_name", "SW_USER", "admin\nenable",
                        "control character"},
        credential_case{"escape_in_the_user_name", "SW_USER", "\x1b[2J", "control character"},
        credential_case{"delete_in_the_enable_password", "SW_ENABLE_PASS", "pw\x7f",
                        "control character"},
        credential_case{"a_password_longer_than_a_line", "SW_PASS", std::string(1025, 'p'),
                        "too long"}),
    [](const testing::TestParamInfo<credential_case>& info) {
        return std::string(info.param.name);
    });

TEST(sendable_credential, of_1024_bytes_goes_out_whole) {
    scripted_console console;
    const std::string user(1024, 'u');
    child_process child = spawn_kestrin({"set", "100", "3"}, console.path(), {"SW_USER=" + user});
    ASSERT_EQ(console.take_line(), kestrin_wake);
    console.say("\r\nUsername: ");
    EXPECT_EQ(console.take_line(), user + "\r");
    hang_up(console.pty);
    finish(child);
}

// A console whose error lines quote the input must not put a credential into the message.
TEST(leaving_the_console, console_text_in_a_message_never_shows_a_credential) {
    scripted_console console;
    child_process child =
        spawn_kestrin({"set", "100", "3"}, console.path(), {"SW_USER=ops", "SW_PASS=S3cretPW"});
    ASSERT_EQ(console.take_line(), kestrin_wake);
    // Up to the first port's "no shutdown", which the console then refuses.
    ASSERT_TRUE(play_turns(console, course_turns("ops", "S3cretPW"), 0, 8));
    console.say("\r\n% Invalid input \"S3cretPW\" here\r\nSwitch(config-if)#");
    ASSERT_EQ(console.take_line(), "no shutdown\r");
    console.say("\r\n% Invalid input \"S3cretPW\" here\r\nSwitch(config-if)#");
    const child_result result = finish(child);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, console.path() +
                              ": \"no shutdown\" on gi3 refused (% Invalid input \"***\" "
                              "here), give up...\n");
}

// The switch restarts when it takes line N: its running configuration back to the startup one,
// the console back at the login. Every position ends with the job done or with status 1.
TEST(restarting_switch, at_any_line_ends_with_the_switch_as_asked_or_status_1) {
    const std::vector<std::string> job = {"set", "100", "3", "5t"};
    const sim_run clean = run_sim("restart_none", {}, job);
    ASSERT_EQ(clean.result.status, 0) << clean.result.err;
    // Every line up to the one that finishes the job; the logout's comes after it.
    long lines = -1;
    for (const transcript_line& line : read_transcript(clean.transcript)) {
        if (line.direction == '<' && !line.bytes.starts_with(kestrin_wake)) ++lines;
    }
    ASSERT_GT(lines, 10);
    int done = 0;
    int failed = 0;
    for (long n = 1; n <= lines; ++n) {
        const sim_run run = run_sim("restart_after_" + std::to_string(n),
                                    {"--restart-after", std::to_string(n)}, job);
        if (run.result.status == 1) {
            ++failed;
            EXPECT_NE(run.result.err, "") << "line " << n;
            continue;
        }
        ASSERT_EQ(run.result.status, 0) << "line " << n << ": " << run.result.err;
        ++done;
        const json_value state = state_of(run.json);
        EXPECT_EQ(vlans_of(state), (std::vector<int>{1, 100})) << "line " << n;
        const port_state access = port_of(state, 3);
        EXPECT_TRUE(access.enabled && !access.trunk && access.access_vlan == 100)
            << "line " << n << ": " << run.json;
        const port_state trunk = port_of(state, 5);
        EXPECT_TRUE(trunk.enabled && trunk.trunk) << "line " << n << ": " << run.json;
        EXPECT_EQ(state.member("logged_in").type, json_value::kind::boolean) << "line " << n;
        EXPECT_FALSE(state.member("logged_in").boolean) << "line " << n;
    }
    std::printf("restart at each of %ld lines: %d done as asked, %d status 1\n", lines, done,
                failed);
}

TEST(restarting_switch, twice_ends_the_run) {
    scripted_console console;
    child_process child =
        spawn_kestrin({"set", "100", "3"}, console.path(), {"SW_USER=u", "SW_PASS=pw"});
    ASSERT_EQ(console.take_line(), kestrin_wake);
    // Up to the "vlan" line, where the switch restarts, twice.
    for (int restart = 0; restart < 2; ++restart)
        ASSERT_TRUE(play_turns(console, course_turns("u", "pw"), 0, 5)) << "restart " << restart;
    console.say("\r\nSystem restarting...\r\n\r\nUsername: ");
    const child_result result = finish(child);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              console.path() + ": the console restarted the session twice, give up...\n");
    EXPECT_EQ(console.take_all(300), "");
}

// A run's standard error read through a pipe as it comes: the text, and the time from the end
// of its first line (the message) to the end of all of it (the run's exit, when every process
// that had it is gone).
struct read_error {
    std::string text;
    double after_message_s = -1;
};

read_error read_until_closed(int pipe_read, double timeout_s,
                             const std::function<void()>& on_message = nullptr) {
    read_error error;
    double message_at = -1;
    const double deadline = monotonic_seconds() + timeout_s;
    char bytes[1024];
    for (;;) {
        pollfd readable{pipe_read, POLLIN, 0};
        const int left = static_cast<int>((deadline - monotonic_seconds()) * 1000.0);
        if (left <= 0 || poll(&readable, 1, left) <= 0) break;
        const ssize_t count = read(pipe_read, bytes, sizeof bytes);
        if (count <= 0) break;
        error.text.append(bytes, static_cast<std::size_t>(count));
        if (message_at < 0 && error.text.find('\n') != std::string::npos) {
            message_at = monotonic_seconds();
            if (on_message) on_message();
        }
    }
    if (message_at >= 0) error.after_message_s = monotonic_seconds() - message_at;
    close(pipe_read);
    return error;
}

// The lines kestrin wrote, as the console received them (a secret masked), each with its
// carriage return.
std::vector<std::string> lines_written(const std::string& transcript) {
    std::string all;
    for (const transcript_line& line : read_transcript(transcript)) {
        if (line.direction == '<') all += line.bytes;
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = all.find('\r'); end != std::string::npos; end = all.find('\r', start)) {
        lines.push_back(all.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

// A failure or a signal after a mode prompt, through the simulator. Where the console's newest
// prompt is a user, privileged or configuration prompt and no login line waits for its answer,
// the console is left logged out (out of configuration mode with "end", then "exit"); anywhere
// else nothing more is typed. Either way the message comes first and alone, and the run ends
// within the way out's bound after it.
struct failure_case {
    const char* name;
    std::vector<std::string> sim_args;
    std::vector<std::string> kestrin_args;
    std::vector<std::string> env;
    std::string message;            // after the device
    bool logged_in;                 // the simulator's JSON at the end
    std::vector<std::string> tail;  // the last lines kestrin wrote
    int signal_number = 0;          // sent once the console has received signal_after
    const char* signal_after = nullptr;
};

void PrintTo(const failure_case& c, std::ostream* out) {
    *out << c.name;
}

class failure_after_a_mode_prompt : public testing::TestWithParam<failure_case> {};

// The way out takes at most 2 s; the rest is room for a loaded machine.
constexpr double way_out_s = 2.0 + 2.0;

TEST_P(failure_after_a_mode_prompt, leaves_the_console_as_the_rule_says) {
    const failure_case& c = GetParam();
    const std::string scratch = std::string(TEST_SCRATCH_DIR) + "/failure_" + c.name;
    const std::string json = scratch + ".json";
    const std::string transcript = scratch + ".transcript";
    const std::string pid_file = scratch + ".pid";
    for (const std::string& file : {json, transcript, pid_file}) std::remove(file.c_str());
    std::vector<std::string> argv = {"kestrin-switch-sim", "--json", json, "--transcript",
                                     transcript};
    argv.insert(argv.end(), c.sim_args.begin(), c.sim_args.end());
    // The shell becomes kestrin, so that the signal reaches kestrin itself.
    std::string command = "echo $$ > '" + pid_file + "'; exec '" + kestrin_path() + "'";
    for (const std::string& arg : c.kestrin_args) command += " " + arg;
    argv.insert(argv.end(), {"--", "/bin/sh", "-c", command});
    int error_pipe[2];
    ASSERT_EQ(pipe(error_pipe), 0);
    const int error_write = error_pipe[1];
    environment_change env{c.env, {}};
    env.in_child = [error_write] { dup2(error_write, 2); };
    child_process sim = spawn(switch_sim_path(), argv, env);
    close(error_write);
    if (c.signal_number != 0) {
        // Mid-job: once the console has received the line, as the transcript shows it.
        const double deadline = monotonic_seconds() + 30;
        while (slurp(transcript).find(c.signal_after) == std::string::npos) {
            ASSERT_LT(monotonic_seconds(), deadline) << "never got to " << c.signal_after;
            usleep(5 * 1000);
        }
        kill(std::stoi(slurp(pid_file)), c.signal_number);
    }
    const read_error error = read_until_closed(error_pipe[0], 90);
    const child_result result = finish(sim);
    EXPECT_EQ(result.status, 1);
    const std::string device = pts_device_of(error.text);
    EXPECT_EQ(error.text, device + c.message);
    EXPECT_LT(error.after_message_s, way_out_s);
    const json_value state = state_of(slurp(json));
    EXPECT_EQ(state.member("logged_in").type, json_value::kind::boolean);
    EXPECT_EQ(state.member("logged_in").boolean, c.logged_in) << slurp(json);
    const std::vector<std::string> lines = lines_written(slurp(transcript));
    ASSERT_GE(lines.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.tail.size()), lines.end()),
              c.tail);
}

const std::string caret = "(% Invalid input detected at '^' marker.), give up...\n";

INSTANTIATE_TEST_SUITE_P(
    all, failure_after_a_mode_prompt,
    testing::Values(failure_case{"no_progress",
                                 {"--refuse-port-line", "exit"},
                                 {"set", "100", "3"},
                                 {},
                                 ": no progress in 32 prompts at \"exit\" " + caret,
                                 false,
                                 {"exit\r", "end\r", "exit\r"}},
                    failure_case{"a_port_refused_twice",
                                 {"--ports", "8"},
                                 {"set", "100", "3", "10"},
                                 {},
                                 ": \"interface gi10\" refused " + caret,
                                 false,
                                 {"interface gi10\r", "end\r", "exit\r"}},
                    failure_case{"a_port_line_refused_twice",
                                 {"--refuse-port-line", "switchport mode"},
                                 {"set", "100", "3"},
                                 {},
                                 ": \"switchport mode access\" on gi3 refused " + caret,
                                 false,
                                 {"switchport mode access\r", "end\r", "exit\r"}},
                    failure_case{
                        "the_vlan_refused_twice",
                        {"--refuse-vlan"},
                        {"set", "100", "3"},
                        {},
                        ": \"vlan 100\" refused (% VLAN database is locked.), give up...\n",
                        false,
                        {"vlan 100\r", "end\r", "exit\r"}},
                    // Refused in user mode: "exit" alone.
                    failure_case{"an_empty_enable_secret_refused_at_the_user_prompt",
                                 {"--enable-secret", "s3"},
                                 {"set", "100", "3"},
                                 {"SW_ENABLE_PASS="},
                                 ": enable password refused (% Access denied), give up...\n",
                                 false,
                                 {"\r", "exit\r"}},
                    // At the enable "Password:" nothing is typed: the console stays in user mode.
                    failure_case{"a_wrong_enable_secret",
                                 {"--enable-secret", "s3"},
                                 {"set", "100", "3"},
                                 {"SW_ENABLE_PASS=wrong"},
                                 ": enable password refused, give up...\n",
                                 true,
                                 {"enable\r", "*****\r", "*****\r"}},
                    failure_case{"sigint_mid_job",
                                 {"--reply-delay", "50"},
                                 {"set", "100", "3", "5t"},
                                 {},
                                 ": interrupted, give up...\n",
                                 false,
                                 {"end\r", "exit\r"},
                                 SIGINT,
                                 "< \"no shutdown\\r\""},
                    failure_case{"sigterm_mid_job",
                                 {"--reply-delay", "50"},
                                 {"set", "100", "3", "5t"},
                                 {},
                                 ": interrupted, give up...\n",
                                 false,
                                 {"end\r", "exit\r"},
                                 SIGTERM,
                                 "< \"switchport mode trunk\\r\""},
                    failure_case{"sighup_entering_configuration_mode",
                                 {"--reply-delay", "50"},
                                 {"set", "100", "3"},
                                 {},
                                 ": interrupted, give up...\n",
                                 false,
                                 {"end\r", "exit\r"},
                                 SIGHUP,
                                 "< \"config\\r\""}),
    [](const testing::TestParamInfo<failure_case>& info) { return std::string(info.param.name); });

// kestrin with its standard error a pipe, which read_until_closed reads.
child_process spawn_kestrin_with_error_pipe(const std::vector<std::string>& args,
                                            const std::string& tty, int& error_read) {
    int error_pipe[2];
    if (pipe(error_pipe) != 0) return {};
    const int error_write = error_pipe[1];
    std::vector<std::string> argv = {"kestrin"};
    argv.insert(argv.end(), args.begin(), args.end());
    environment_change env{{"SW_TTY=" + tty, "SW_USER=u", "SW_PASS=pw"}, {}};
    env.in_child = [error_write] { dup2(error_write, 2); };
    child_process child = spawn(kestrin_path(), argv, env);
    close(error_write);
    error_read = error_pipe[0];
    return child;
}

// Asked about a line, kestrin declines and gives up; the prompt that the decline brings back is
// the way out's start.
TEST(way_out, after_a_question_about_a_line_starts_once_the_prompt_is_back) {
    scripted_console console;
    child_process child =
        spawn_kestrin({"set", "100", "3"}, console.path(), {"SW_USER=u", "SW_PASS=pw"});
    ASSERT_EQ(console.take_line(), kestrin_wake);
    ASSERT_TRUE(play_turns(console, course_turns("u", "pw"), 0, 5));  // up to "vlan 100"
    console.say("\r\nProceed with the change? [y/n]");
    char declined = 0;
    ASSERT_EQ(console.receive(&declined, 1, 3000), 1);
    EXPECT_EQ(declined, 'n');
    console.say("\r\nSwitch(config)#");
    EXPECT_EQ(console.take_line(), "end\r");
    console.say("\r\nSwitch#");
    EXPECT_EQ(console.take_line(), "exit\r");
    console.say("\r\nUsername: ");
    const child_result result = finish(child);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, console.path() +
                              ": \"vlan 100\" asked \"Proceed with the change? [y/n]\", give "
                              "up...\n");
    EXPECT_EQ(console.take_all(300), "");
}

// A console that stops in the middle of the job, played here: kestrin types nothing on the way
// out but the nudges before the message, and ends within the way out's bound. "enable" taken and
// never answered leaves the console free to show any prompt (its password prompt), so not even a
// privileged prompt after the message gets an "exit"; a port line unanswered is waited on no
// longer than the bound.
struct stopping_case {
    const char* name;
    std::size_t turns;          // of course_turns played, the last line unanswered
    std::string then;           // what the console says after that line
    std::string after_message;  // and once the message is out
    std::string message;        // after the device
};

void PrintTo(const stopping_case& c, std::ostream* out) {
    *out << c.name;
}

class console_that_stops : public testing::TestWithParam<stopping_case> {};

TEST_P(console_that_stops, gets_one_message_and_nothing_typed_on_the_way_out) {
    const stopping_case& c = GetParam();
    scripted_console console;
    int error_read = -1;
    child_process child =
        spawn_kestrin_with_error_pipe({"set", "100", "3"}, console.path(), error_read);
    ASSERT_GE(error_read, 0);
    ASSERT_EQ(console.take_line(), kestrin_wake);
    ASSERT_TRUE(play_turns(console, course_turns("u", "pw"), 0, c.turns));
    if (!c.then.empty()) console.say(c.then);
    const read_error error = read_until_closed(error_read, 60, [&console, &c] {
        if (!c.after_message.empty()) console.say(c.after_message);
    });
    const child_result result = finish(child);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(error.text, console.path() + c.message);
    EXPECT_LT(error.after_message_s, way_out_s);
    const std::string since = console.take_all(300);
    EXPECT_EQ(since, std::string(since.size(), '\r'));
}

INSTANTIATE_TEST_SUITE_P(
    all, console_that_stops,
    testing::Values(stopping_case{"after_enable", 3, "enable\r\n", "\r\nSwitch#",
                                  ": no answer to \"enable\" in 30 s, give up...\n"},
                    stopping_case{"after_a_port_line", 9, "", "", " doesn't reply, give up...\n"}),
    [](const testing::TestParamInfo<stopping_case>& info) { return std::string(info.param.name); });

}  // namespace
