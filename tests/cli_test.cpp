// The command line: what is accepted, what is rejected, and that a rejection never reaches the
// device.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <vector>

#include "cli/request.h"
#include "tests/harness.h"

namespace {

// Compared byte for byte with standard output, so a change of the model name, port count or VLAN
// limit in the tool has to be made here too.
constexpr char help_line[] =
    "kestrin: kestrin(TG-NET S3500-15G-2F), ports: 18 (cpu @ 15), vlans: 4094\n";
constexpr char usage[] = "usage: kestrin set VLAN PORT [PORT...]\n";

// With a count of 19 this goes one past the limit of 18, and the port text decides whether the
// entries are well formed.
std::vector<std::string> set_with_ports(const std::string& vlan, int count,
                                        const std::string& port) {
    std::vector<std::string> args = {"set", vlan};
    for (int i = 0; i < count; ++i) args.push_back(port);
    return args;
}

// One run that must end before it touches the device, with its exact output on both streams and
// its exit status.
struct ended_run {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the raw bytes of the struct.
void PrintTo(const ended_run& run, std::ostream* out) {
    *out << run.name;
}

class command_line_ending : public testing::TestWithParam<ended_run> {};

TEST_P(command_line_ending, writes_its_message_and_leaves_the_device_alone) {
    const ended_run& expected = GetParam();
    scripted_console console;
    // The line settings are taken before the run, to be compared with those after it.
    termios before{};
    ASSERT_EQ(tcgetattr(console.pty.slave, &before), 0);

    const child_result result = run_kestrin(expected.args, console.path());

    EXPECT_EQ(result.out, expected.out);
    EXPECT_EQ(result.err, expected.err);
    EXPECT_EQ(result.status, expected.status);
    // Not one byte may have reached the console, whatever the message was.
    EXPECT_EQ(console.take_all(50), "");
    termios after{};
    ASSERT_EQ(tcgetattr(console.pty.slave, &after), 0);
    // Setting a line to raw mode clears flags such as ECHO and ICANON here and ICRNL in c_iflag,
    // so a run that configured the device before checking its arguments would show up.
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

// The rows also fix the order of the checks. Too few arguments give the usage text even for an
// unknown command: "foo" alone does, "foo 10 1" names the command. A bad VLAN is reported before
// the port count, and the count before any single port, so nineteen times "x" is "too many ports"
// and not "bad port: x". Among the ports, the first bad one ends the run and the rest are not
// reported.
INSTANTIATE_TEST_SUITE_P(
    all, command_line_ending,
    testing::Values(
        ended_run{"help", {"help"}, help_line, "", 0},
        ended_run{"help_ignores_the_rest", {"help", "x", "y"}, help_line, "", 0},
        ended_run{"nothing", {}, "", usage, 1},
        ended_run{"set_without_ports", {"set", "10"}, "", usage, 1},
        ended_run{"unknown_alone", {"foo"}, "", usage, 1},
        ended_run{"help_is_case_sensitive", {"Help"}, "", usage, 1},
        ended_run{"unknown_command", {"foo", "10", "1"}, "", "unknown command: foo\n", 1},
        ended_run{"vlan_zero", {"set", "0", "1"}, "", "bad vlan: 0\n", 1},
        ended_run{"vlan_4095", {"set", "4095", "1"}, "", "bad vlan: 4095\n", 1},
        ended_run{"vlan_trailing_text", {"set", "10x", "1"}, "", "bad vlan: 10x\n", 1},
        ended_run{"vlan_hex", {"set", "0x10", "1"}, "", "bad vlan: 0x10\n", 1},
        ended_run{"vlan_negative", {"set", "-5", "1"}, "", "bad vlan: -5\n", 1},
        ended_run{"vlan_empty", {"set", "", "1"}, "", "bad vlan: \n", 1},
        ended_run{"vlan_trailing_space", {"set", "10 ", "1"}, "", "bad vlan: 10 \n", 1},
        ended_run{"vlan_largest_64_bit",
                  {"set", "18446744073709551615", "1"},
                  "",
                  "bad vlan: 18446744073709551615\n",
                  1},
        ended_run{"vlan_overflow",
                  {"set", "99999999999999999999999", "1"},
                  "",
                  "bad vlan: 99999999999999999999999\n",
                  1},
        ended_run{"port_zero", {"set", "10", "0"}, "", "bad port: 0\n", 1},
        ended_run{"port_19", {"set", "10", "19"}, "", "bad port: 19\n", 1},
        ended_run{"port_upper_case_t", {"set", "10", "5T"}, "", "bad port: 5T\n", 1},
        ended_run{"port_t_alone", {"set", "10", "t"}, "", "bad port: t\n", 1},
        ended_run{"port_double_t", {"set", "10", "5tt"}, "", "bad port: 5tt\n", 1},
        ended_run{"port_t_first", {"set", "10", "t5"}, "", "bad port: t5\n", 1},
        ended_run{"port_space_t", {"set", "10", "5 t"}, "", "bad port: 5 t\n", 1},
        ended_run{"port_negative", {"set", "10", "-1"}, "", "bad port: -1\n", 1},
        ended_run{
            "first_bad_port_ends_the_run", {"set", "10", "1", "x", "y"}, "", "bad port: x\n", 1},
        ended_run{"nineteen_ports", set_with_ports("10", 19, "1"), "",
                  "too many ports, limited to 18.\n", 1},
        ended_run{"nineteen_malformed_ports", set_with_ports("10", 19, "x"), "",
                  "too many ports, limited to 18.\n", 1},
        ended_run{"bad_vlan_before_port_count", set_with_ports("0", 19, "1"), "", "bad vlan: 0\n",
                  1}),
    [](const testing::TestParamInfo<ended_run>& info) { return std::string(info.param.name); });

TEST(command_line, usage_names_the_program_as_invoked) {
    scripted_console console;
    // The argument list holds only the program name, which is enough to get the usage text. That
    // name differs from the path being executed, so the message can only have come from argv[0].
    const child_result result =
        run(kestrin_path(), {"/opt/tools/vlan-setter"}, {{"SW_TTY=" + console.path()}, {}});
    EXPECT_EQ(result.err, "usage: /opt/tools/vlan-setter set VLAN PORT [PORT...]\n");
    EXPECT_EQ(result.status, 1);
}

// Arguments that must parse, with the request they must give. The ports are in the order typed,
// and tagged is 1 for a number followed by "t", otherwise 0.
struct accepted_request {
    const char* name;
    std::vector<std::string> args;
    std::uint64_t vlan;
    std::vector<port_setting> ports;
};

void PrintTo(const accepted_request& request, std::ostream* out) {
    *out << request.name;
}

class command_line_accepts : public testing::TestWithParam<accepted_request> {};

// Calls the parser inside the test process, without a device, so the request itself can be
// compared.
TEST_P(command_line_accepts, builds_the_request) {
    const accepted_request& expected = GetParam();
    std::vector<std::string> args = {"kestrin"};
    args.insert(args.end(), expected.args.begin(), expected.args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change or go away until the
    // parser is done. The null entry after them ends argv as it does in main.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const vlan_request request = parse_request(static_cast<int>(args.size()), argv.data());

    EXPECT_EQ(request.vlan, expected.vlan);
    // An assertion rather than an expectation, because the loop below indexes the request by the
    // expected count.
    ASSERT_EQ(request.port_count, static_cast<std::int32_t>(expected.ports.size()));
    for (std::size_t i = 0; i < expected.ports.size(); ++i) {
        EXPECT_EQ(request.ports[i].port, expected.ports[i].port) << "entry " << i;
        EXPECT_EQ(request.ports[i].tagged, expected.ports[i].tagged) << "entry " << i;
    }
}

// The counterpart of set_each_port: ports 1 to 18, untagged, in ascending order. The two must be
// changed together.
std::vector<port_setting> eighteen_ports() {
    std::vector<port_setting> ports;
    for (std::uint64_t port = 1; port <= 18; ++port) ports.push_back({port, 0});
    return ports;
}

std::vector<std::string> set_each_port() {
    std::vector<std::string> args = {"set", "20"};
    for (int port = 1; port <= 18; ++port) args.push_back(std::to_string(port));
    return args;
}

// Numbers are read as decimal whatever zeros lead them: "010" is 10, not 8, and "08" is valid. A
// minus sign wraps around in 64 bits, so -18446744073709551615 is 2^64 - (2^64 - 1) = 1 and
// passes, while -5 in the table of rejections becomes a huge number and fails. A repeated port
// keeps all its entries, in order, even when the tagging differs.
INSTANTIATE_TEST_SUITE_P(
    all, command_line_accepts,
    testing::Values(
        accepted_request{"lowest", {"set", "1", "1"}, 1, {{1, 0}}},
        accepted_request{"highest", {"set", "4094", "18"}, 4094, {{18, 0}}},
        accepted_request{"tagged_and_untagged", {"set", "100", "3", "5t"}, 100, {{3, 0}, {5, 1}}},
        accepted_request{"cpu_port", {"set", "100", "15"}, 100, {{15, 0}}},
        accepted_request{"leading_space_and_plus", {"set", " 10", "+7t"}, 10, {{7, 1}}},
        accepted_request{"leading_zero_is_decimal", {"set", "010", "05t"}, 10, {{5, 1}}},
        accepted_request{"leading_zeros_neither_octal_nor_hex",
                         {"set", "08", "010", "09t", "0018"},
                         8,
                         {{10, 0}, {9, 1}, {18, 0}}},
        accepted_request{"minus_wraps_around",
                         {"set", "-18446744073709551615", "-18446744073709551615"},
                         1,
                         {{1, 0}}},
        accepted_request{
            "repeated_port", {"set", "7", "3", "3t", "3"}, 7, {{3, 0}, {3, 1}, {3, 0}}},
        accepted_request{"eighteen_ports", set_each_port(), 20, eighteen_ports()}),
    [](const testing::TestParamInfo<accepted_request>& info) {
        return std::string(info.param.name);
    });

}  // namespace
