// Runs that cannot succeed still end by themselves, with one clear line and status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

bool is_device_message(const std::string& err, const std::string& rest) {
    return err.rfind("/dev/pts/", 0) == 0 && err.size() > rest.size() &&
           err.compare(err.size() - rest.size(), rest.size(), rest) == 0 &&
           err.find('\n') == err.size() - 1;
}

std::size_t lines_received(const std::string& transcript) {
    std::size_t count = 0;
    for (std::size_t at = transcript.find(" < \""); at != std::string::npos;
         at = transcript.find(" < \"", at + 1)) {
        ++count;
    }
    return count;
}

struct endless_case {
    const char* name;
    std::vector<std::string> sim_args;
    std::vector<std::string> kestrin_args;
};

void PrintTo(const endless_case& c, std::ostream* out) {
    *out << c.name;
}

class refusing_console : public testing::TestWithParam<endless_case> {};

TEST_P(refusing_console, ends_the_run_once_it_stops_getting_anywhere) {
    const endless_case& c = GetParam();
    const sim_run run = run_sim(c.name, c.sim_args, c.kestrin_args);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_TRUE(is_device_message(run.result.err, ": no progress in 32 prompts, give up...\n"))
        << run.result.err;
    // It kept trying for the whole bound before it gave up, and not much longer.
    EXPECT_GE(lines_received(run.transcript), 32u);
    EXPECT_LT(lines_received(run.transcript), 64u);
}

INSTANTIATE_TEST_SUITE_P(
    all, refusing_console,
    testing::Values(
        endless_case{"login_refused", {"--refuse-login"}, {"set", "100", "3"}},
        endless_case{"vlan_line_refused", {"--refuse-vlan"}, {"set", "100", "3"}},
        endless_case{"vlan_line_lost", {"--drop-line", "5"}, {"set", "100", "3"}},
        endless_case{"port_the_switch_does_not_have", {"--ports", "4"}, {"set", "100", "3", "5"}}),
    [](const testing::TestParamInfo<endless_case>& info) { return std::string(info.param.name); });

TEST(faulty_console, hanging_up_in_the_middle_of_a_port_ends_the_run) {
    const sim_run run = run_sim("hang_up_mid_port", {"--hang-up-after", "9"}, {"set", "100", "3"});
    EXPECT_EQ(run.result.status, 1);
    EXPECT_TRUE(is_device_message(run.result.err, ": unexpectedly closed\n")) << run.result.err;
}

TEST(faulty_console, a_silent_console_is_given_up_on) {
    const sim_run run = run_sim("silent", {"--silent"}, {"set", "100", "3"});
    EXPECT_EQ(run.result.status, 1);
    EXPECT_TRUE(is_device_message(run.result.err, " doesn't reply, give up...\n"))
        << run.result.err;
}

TEST(faulty_console, device_that_disappears_under_the_run) {
    scripted_console console;
    child_process child = spawn_kestrin({"set", "100", "3"}, console.path(), {"SW_USER=u"});
    EXPECT_EQ(console.take_line(), "\x04");
    console.say("Username:");
    EXPECT_EQ(console.take_line(), "u\r");
    const std::string path = console.path();
    hang_up(console.pty);
    struct stat gone {};
    EXPECT_NE(stat(path.c_str(), &gone), 0) << "the device node should be gone";
    const child_result result = finish(child);
    EXPECT_EQ(result.err, path + ": unexpectedly closed\n");
    EXPECT_EQ(result.status, 1);
}

}  // namespace
