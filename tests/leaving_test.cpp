// How kestrin leaves the console: free for the next run and the next user, logged out, a refused
// login not hammered, and nothing typed on it or printed that was not asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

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

}  // namespace
