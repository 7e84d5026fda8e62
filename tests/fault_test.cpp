// Runs that cannot succeed still end by themselves, with one clear line and status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "sim/formats.h"
#include "tests/harness.h"

namespace {

bool is_device_message(const std::string& err, const std::string& rest) {
    const std::string device = pts_device_of(err);
    return !device.empty() && err == device + rest;
}

std::size_t lines_received(const std::string& transcript) {
    std::size_t count = 0;
    for (const transcript_line& line : read_transcript(transcript)) count += line.direction == '<';
    return count;
}

struct endless_case {
    const char* name;
    std::vector<std::string> sim_args;
    std::vector<std::string> kestrin_args;
    std::string message;       // after the device
    std::size_t fewest_lines;  // the console received at least so many lines
    std::size_t most_lines;    // and fewer than so many
};

void PrintTo(const endless_case& c, std::ostream* out) {
    *out << c.name;
}

class refusing_console : public testing::TestWithParam<endless_case> {};

// A line refused twice in a row ends the run there; a console that gets nowhere otherwise ends it
// at the bound, after trying for all of it and not much longer.
TEST_P(refusing_console, ends_the_run_once_it_stops_getting_anywhere) {
    const endless_case& c = GetParam();
    const sim_run run = run_sim(c.name, c.sim_args, c.kestrin_args);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_TRUE(is_device_message(run.result.err, c.message)) << run.result.err;
    EXPECT_GE(lines_received(run.transcript), c.fewest_lines);
    EXPECT_LT(lines_received(run.transcript), c.most_lines);
}

constexpr char caret[] = "(% Invalid input detected at '^' marker.), give up...\n";

INSTANTIATE_TEST_SUITE_P(
    all, refusing_console,
    testing::Values(
        endless_case{"port_the_switch_does_not_have",
                     {"--ports", "4"},
                     {"set", "100", "3", "5"},
                     std::string(": \"interface gi5\" refused ") + caret,
                     12,
                     24},
        endless_case{
            "port_line_always_refused",
            {"--refuse-port-line", "switchport trunk"},
            {"set", "100", "3", "5t"},
            std::string(": \"switchport trunk allowed vlan add 100\" on gi5 refused ") + caret,
            14,
            24},
        endless_case{"port_line_refused_on_the_first_port",
                     {"--refuse-port-line", "switchport access vlan"},
                     {"set", "100", "12"},
                     std::string(": \"switchport access vlan 100\" on gi12 refused ") + caret,
                     9,
                     20},
        endless_case{"exit_always_refused",
                     {"--refuse-port-line", "exit"},
                     {"set", "100", "3"},
                     std::string(": no progress in 32 prompts at \"exit\" ") + caret,
                     32,
                     64}),
    [](const testing::TestParamInfo<endless_case>& info) { return std::string(info.param.name); });

// A refusal of no known wording, the same after the line went again: the run ends there, naming
// the line and quoting the console (a lost vlan line is sent again: see one_line_at_fault).
TEST(refusal_of_no_known_wording, ends_the_run_at_the_second) {
    const sim_run run = run_sim("vlan_line_refused", {"--refuse-vlan"}, {"set", "100", "3"});
    EXPECT_EQ(run.result.status, 1);
    EXPECT_TRUE(is_device_message(
        run.result.err, ": \"vlan 100\" refused (% VLAN database is locked.), give up...\n"))
        << run.result.err;
    EXPECT_LT(lines_received(run.transcript), 12u);
}

// Lines the console received masked, as it masks what is typed at a password prompt.
std::size_t secrets_received(const std::string& transcript) {
    std::size_t count = 0;
    for (const transcript_line& line : read_transcript(transcript))
        count += line.direction == '<' && line.quoted.starts_with('*');
    return count;
}

struct refusal_case {
    const char* name;
    std::vector<std::string> sim_args;
    std::vector<std::string> env;
    std::string message;  // after the device
    std::size_t secrets;  // password lines sent, the login's and the enable password's
};

void PrintTo(const refusal_case& c, std::ostream* out) {
    *out << c.name;
}

class refused_password : public testing::TestWithParam<refusal_case> {};

// A switch that blocks logins, or a server that locks the account after a few failures, is
// then locked for everyone: a wrong password goes out twice and no more.
TEST_P(refused_password, goes_out_twice_then_the_run_ends) {
    const refusal_case& c = GetParam();
    const sim_run run = run_sim(c.name, c.sim_args, {"set", "100", "3"}, c.env);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_TRUE(is_device_message(run.result.err, c.message)) << run.result.err;
    EXPECT_EQ(secrets_received(run.transcript), c.secrets) << run.transcript;
}

INSTANTIATE_TEST_SUITE_P(
    all, refused_password,
    testing::Values(refusal_case{"wrong_password",
                                 {},
                                 {"SW_PASS=other"},
                                 ": login refused (% Login invalid), give up...\n",
                                 2},
                    refusal_case{"login_refused",
                                 {"--refuse-login"},
                                 {},
                                 ": login refused (% Login invalid), give up...\n",
                                 2},
                    refusal_case{"wrong_enable_password",
                                 {"--enable-secret", "of-its-own"},
                                 {},
                                 ": enable password refused, give up...\n",
                                 3}),
    [](const testing::TestParamInfo<refusal_case>& info) { return std::string(info.param.name); });

TEST(faulty_console, hanging_up_in_the_middle_of_a_port_ends_the_run) {
    const sim_run run = run_sim("hang_up_mid_port", {"--hang-up-after", "9"}, {"set", "100", "3"});
    EXPECT_TRUE(ended_by_hang_up(run.result, pts_device_of(run.result.err)));
}

TEST(faulty_console, device_that_disappears_under_the_run) {
    scripted_console console;
    child_process child = spawn_kestrin({"set", "100", "3"}, console.path(), {"SW_USER=u"});
    EXPECT_EQ(console.take_line(), kestrin_wake);
    console.say("Username:");
    EXPECT_EQ(console.take_line(), "u\r");
    const std::string path = console.path();
    struct stat device {};
    ASSERT_EQ(stat(path.c_str(), &device), 0);
    hang_up(console.pty);
    // The kernel hands a freed pseudo-terminal's number, and so its path and device number, to
    // the next one opened; one made after this one has a later change time.
    struct stat now {};
    if (stat(path.c_str(), &now) == 0) {
        EXPECT_TRUE(now.st_rdev != device.st_rdev || now.st_ctim.tv_sec != device.st_ctim.tv_sec ||
                    now.st_ctim.tv_nsec != device.st_ctim.tv_nsec)
            << "the device should be gone";
    }
    EXPECT_TRUE(ended_by_hang_up(finish(child), path));
}

}  // namespace
