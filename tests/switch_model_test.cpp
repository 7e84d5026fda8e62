// The switch's configuration model and its command set, without a console: the VLAN- and
// port-list forms, VLAN names, and the matcher's prefixes, ambiguity, carets, help and completion
// over the real command tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/command_set.h"
#include "sim/model.h"

namespace {

// A list, and what the parser makes of it: its set written back, or IOS's refusal after
// "Command rejected: Bad VLAN list - character #" and the caret's column.
struct vlan_list_case {
    const char* text;
    list_fault fault;
    // Counted from 0 into text and compared for refused rows alone. It isn't the number in the
    // message: for "10,4095-4096" the caret is 3, where 4095 starts, while the message counts from
    // 1 to the delimiter after that number, the dash at 8.
    std::size_t caret;
    // For an accepted list, the set as vlan_ranges writes it; for a refused one, the message from
    // the character's number on, without the line end, which the test adds.
    const char* result;
};

// GoogleTest finds this through the type's namespace and prints the list in a failure, instead of
// the struct's raw bytes.
void PrintTo(const vlan_list_case& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class vlan_list_reader : public testing::TestWithParam<vlan_list_case> {};

TEST_P(vlan_list_reader, takes_or_refuses_as_ios_does) {
    const vlan_list_case& c = GetParam();
    vlan_set vlans;
    vlans.set(7);  // a refused list leaves nothing set
    const list_problem problem = read_vlan_list(c.text, vlans);
    // The casts make a failure print the two codes as plain numbers.
    EXPECT_EQ(static_cast<int>(problem.fault), static_cast<int>(c.fault)) << c.text;
    if (c.fault == list_fault::none) {
        EXPECT_EQ(vlan_ranges(vlans), c.result) << c.text;
        // The refusal is built from the problem and the text alone, and for an accepted list it
        // must be empty.
        EXPECT_EQ(vlan_list_refusal(problem, c.text), "") << c.text;
        return;
    }
    EXPECT_TRUE(vlans.none()) << c.text;
    EXPECT_EQ(problem.caret, c.caret) << c.text;
    EXPECT_EQ(vlan_list_refusal(problem, c.text),
              std::string("Command rejected: Bad VLAN list - character #") + c.result + "\r\n")
        << c.text;
}

using f = list_fault;

INSTANTIATE_TEST_SUITE_P(
    forms, vlan_list_reader,
    testing::Values(
        vlan_list_case{"10,20-30", f::none, 0, "10,20-30"},
        vlan_list_case{"1,2,3", f::none, 0, "1-3"}, vlan_list_case{"7-8", f::none, 0, "7,8"},
        vlan_list_case{"5-5", f::none, 0, "5"},
        // Leading zeros are digits like any other (a list of its own once refused them).
        vlan_list_case{"0100,04094", f::none, 0, "100,4094"},
        vlan_list_case{"30-20", f::below_start, 3,
                       "6 (EOL) delimits a VLAN range whose end is below its start."},
        vlan_list_case{"0", f::out_of_range, 0,
                       "2 (EOL) delimits a VLAN number which is out of the range 1..4094."},
        vlan_list_case{"10,4095-4096", f::out_of_range, 3,
                       "8 ('-') delimits a VLAN number which is out of the range 1..4094."},
        vlan_list_case{"1,,2", f::bad_character, 2, "3 is a non-numeric character (',')."},
        vlan_list_case{"1x", f::bad_character, 1, "2 is a non-numeric character ('x')."},
        // A range has one dash (a list of its own once took "1-2-3" as 2-3).
        vlan_list_case{"1-2-3", f::bad_character, 3, "4 is a non-numeric character ('-')."},
        vlan_list_case{"all", f::bad_character, 0, "1 is a non-numeric character ('a')."},
        vlan_list_case{"1-", f::ends_early, 2,
                       "3 (EOL) ends the list where a VLAN number should be."},
        vlan_list_case{"", f::ends_early, 0,
                       "1 (EOL) ends the list where a VLAN number should be."}));

struct port_list_case {
    const char* text;
    port_list_form form;
    list_fault fault;
    std::size_t caret;
    const char* ports;  // as a VLAN list writes them
};

// Copies the ports bit by bit into a VLAN set, since that is the type vlan_ranges writes, so that
// port rows can be compared as text: ports 1 to 4 and 6 give "1-4,6". Bit 0 is copied along with 1
// to sim_max_ports.
std::string written(const port_set& ports) {
    vlan_set numbers;
    for (int port = 0; port <= sim_max_ports; ++port)
        numbers.set(static_cast<std::size_t>(port), ports.test(static_cast<std::size_t>(port)));
    return vlan_ranges(numbers);
}

void PrintTo(const port_list_case& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class port_list_reader : public testing::TestWithParam<port_list_case> {};

TEST_P(port_list_reader, holds_only_the_switch_s_ports) {
    const port_list_case& c = GetParam();
    port_set ports;
    ports.set(7);  // a refused list leaves nothing set
    // The switch has 12 ports here though the set can hold more, so gi13 is refused for the
    // argument and not for the size of the set.
    const list_problem problem = read_port_list(c.text, c.form, 12, ports);
    EXPECT_EQ(static_cast<int>(problem.fault), static_cast<int>(c.fault)) << c.text;
    EXPECT_EQ(written(ports), c.ports) << c.text;
    if (c.fault != list_fault::none) {
        EXPECT_EQ(problem.caret, c.caret) << c.text;
    }
}

// The typed form wants a port type and takes a plain number after a dash, so "gi2 - gi4" fails at
// offset 6, the second type. The bare form wants no type, so "gi1" fails at 0.
constexpr port_list_form typed = port_list_form::typed, bare = port_list_form::bare;

INSTANTIATE_TEST_SUITE_P(
    forms, port_list_reader,
    testing::Values(port_list_case{"gi1 - 4, gi6", typed, f::none, 0, "1-4,6"},
                    port_list_case{"GigabitEthernet1-2,Gi 12", typed, f::none, 0, "1,2,12"},
                    port_list_case{"1-4,7", bare, f::none, 0, "1-4,7"},
                    port_list_case{"gi1-4 gi6", typed, f::bad_character, 6, ""},
                    port_list_case{"gi1,fa2", typed, f::bad_character, 4, ""},
                    port_list_case{"gx1", typed, f::bad_character, 1, ""},
                    port_list_case{"g1", typed, f::bad_character, 1, ""},
                    port_list_case{"gi1", bare, f::bad_character, 0, ""},
                    port_list_case{"gi2 - gi4", typed, f::bad_character, 6, ""},
                    port_list_case{"gi1,gi13", typed, f::out_of_range, 6, ""},
                    port_list_case{"0", bare, f::out_of_range, 0, ""},
                    port_list_case{"gi4 - 2", typed, f::below_start, 6, ""},
                    port_list_case{"gi1 -", typed, f::ends_early, 5, ""},
                    port_list_case{"gi1,", typed, f::ends_early, 4, ""}));

// The options' forms: a list, or all or none of the switch's VLANs or ports.
TEST(option_lists, take_all_none_or_a_list) {
    vlan_set vlans;
    EXPECT_TRUE(vlan_option("all", vlans));
    EXPECT_EQ(vlan_ranges(vlans), "1-4094");
    EXPECT_TRUE(vlan_option("none", vlans));
    EXPECT_TRUE(vlans.none());
    EXPECT_TRUE(vlan_option("1,10-20", vlans));
    EXPECT_EQ(vlan_ranges(vlans), "1,10-20");
    // The list starts well with 10 but ends at its dash: the call fails, and the set, which held
    // 1,10-20, comes back empty.
    EXPECT_FALSE(vlan_option("10-", vlans));
    EXPECT_TRUE(vlans.none());

    port_set ports;
    EXPECT_TRUE(port_option("all", ports));
    EXPECT_EQ(written(ports), "1-18");
    EXPECT_TRUE(port_option("none", ports));
    EXPECT_EQ(written(ports), "");
    EXPECT_TRUE(port_option("18", ports));
    EXPECT_EQ(written(ports), "18");
    // 19 is one past the last port, so the 1 read before it isn't kept either.
    EXPECT_FALSE(port_option("1,19", ports));
    EXPECT_EQ(written(ports), "");
}

TEST(vlan_names, are_their_own_default_or_numbered) {
    switch_config config;
    config.vlan_names[20] = "lab";
    EXPECT_EQ(vlan_name(config, 1), "default");
    EXPECT_EQ(vlan_name(config, 20), "lab");
    // No name was given to 100, so it gets its number padded to four digits, which 4094 already
    // fills.
    EXPECT_EQ(vlan_name(config, 100), "VLAN0100");
    EXPECT_EQ(vlan_name(config, 4094), "VLAN4094");
}

// Privileged mode searches its own table, then user mode's.
const std::vector<command_table> privileged = {privileged_commands, user_commands};

struct match_case {
    const char* line;
    match_kind kind;
    std::size_t column;  // invalid: where the bad character is
};

class command_matcher : public testing::TestWithParam<match_case> {};

TEST_P(command_matcher, tells_a_line_s_kind) {
    const match_case& c = GetParam();
    const command_match match = match_command(privileged, c.line, sim_max_ports);
    EXPECT_EQ(static_cast<int>(match.kind), static_cast<int>(c.kind)) << c.line;
    // A row is given exactly when the line is complete; the other kinds must leave it null.
    EXPECT_EQ(match.row != nullptr, c.kind == match_kind::complete) << c.line;
    if (c.kind == match_kind::invalid) {
        // Columns count from 0 at the line's start, without the prompt. In "sh int gi19 status"
        // the port's type is good, so the column is 9, where the number begins, and not 7, where
        // the word does.
        EXPECT_EQ(match.column, c.column) << c.line;
    }
}

INSTANTIATE_TEST_SUITE_P(lines, command_matcher,
                         testing::Values(match_case{"", match_kind::empty, 0},
                                         match_case{"show vlan brief", match_kind::complete, 0},
                                         match_case{"sh vl br", match_kind::complete, 0},
                                         match_case{"SH VLAN", match_kind::complete, 0},
                                         match_case{"  show   version  ", match_kind::complete, 0},
                                         match_case{"sh int gi3 status", match_kind::complete, 0},
                                         match_case{"sh v", match_kind::ambiguous, 0},
                                         match_case{"show", match_kind::incomplete, 0},
                                         match_case{"show colour", match_kind::invalid, 5},
                                         match_case{"show vlan id 5000", match_kind::invalid, 13},
                                         match_case{"sh int gi19 status", match_kind::invalid, 9}));

TEST(command_matcher, puts_the_caret_under_the_bad_character_after_the_prompt) {
    const std::string line = "show colour";
    const command_match match = match_command(privileged, line, sim_max_ports);
    // 12 spaces are the prompt's 7 columns and the 5 before "colour".
    EXPECT_EQ(match_error(match, line, 7),
              std::string(12, ' ') + "^\r\n% Invalid input detected at '^' marker.\r\n\r\n");
    // An ambiguous line gets no caret; the message quotes the line as it was typed.
    EXPECT_EQ(match_error(match_command(privileged, "sh v", sim_max_ports), "sh v", 7),
              "% Ambiguous command: \"sh v\"\r\n");
}

TEST(command_matcher, helps_and_completes_from_the_same_rows) {
    // Both rows that "v" can begin are listed on one line, two spaces apart, and an empty line
    // ends the help.
    EXPECT_EQ(command_help(privileged, "sh v", sim_max_ports, 7), "version  vlan\r\n\r\n");
    EXPECT_EQ(command_help(privileged, "sh colour?", sim_max_ports, 7),
              "% Unrecognized command\r\n");
    // Completion returns just what has to be added to the line. "ver" fits one keyword, so its
    // rest comes with a space; "v" fits two that share no further letter, so nothing comes; the
    // port type gets no space, since its number may follow at once.
    EXPECT_EQ(complete_command(privileged, "sh ver", sim_max_ports), "sion ");
    EXPECT_EQ(complete_command(privileged, "sh v", sim_max_ports), "");
    EXPECT_EQ(complete_command(privileged, "sh int gig", sim_max_ports), "abitEthernet");
}

}  // namespace
