// The switch's configuration model and its command set, without a console: the VLAN- and
// port-list forms, VLAN names, and the matcher's prefixes, ambiguity, carets, help and completion
// over the real command tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/command_set.h"
#include "sim/model.h"

namespace {

struct list_case {
    const char* text;
    bool valid;
    const char* written;  // the set as IOS writes it back
};

class vlan_list_form : public testing::TestWithParam<list_case> {};

TEST_P(vlan_list_form, parses_and_writes_back) {
    const list_case& c = GetParam();
    vlan_set vlans;
    vlans.set(7);  // a refused list leaves nothing set
    EXPECT_EQ(parse_vlan_list(c.text, vlans), c.valid) << c.text;
    EXPECT_EQ(vlan_ranges(vlans), c.written) << c.text;
}

INSTANTIATE_TEST_SUITE_P(forms, vlan_list_form,
                         testing::Values(list_case{"10,20-30", true, "10,20-30"},
                                         list_case{"1,2,3", true, "1-3"},
                                         list_case{"7-8", true, "7,8"}, list_case{"5-5", true, "5"},
                                         list_case{"all", true, "1-4094"},
                                         list_case{"none", true, ""}, list_case{"30-20", false, ""},
                                         list_case{"0", false, ""}, list_case{"4095", false, ""},
                                         list_case{"1,,2", false, ""}, list_case{"1-", false, ""},
                                         list_case{"", false, ""}, list_case{"01000", false, ""}));

class port_list_form : public testing::TestWithParam<list_case> {};

TEST_P(port_list_form, holds_only_the_switch_s_ports) {
    const list_case& c = GetParam();
    port_set ports;
    EXPECT_EQ(parse_port_list(c.text, ports), c.valid) << c.text;
    vlan_set numbers;
    for (int port = 0; port <= sim_max_ports; ++port)
        numbers.set(static_cast<std::size_t>(port), ports.test(static_cast<std::size_t>(port)));
    EXPECT_EQ(vlan_ranges(numbers), c.written) << c.text;
}

INSTANTIATE_TEST_SUITE_P(forms, port_list_form,
                         testing::Values(list_case{"1-4,7", true, "1-4,7"},
                                         list_case{"all", true, "1-18"},
                                         list_case{"none", true, ""}, list_case{"18", true, "18"},
                                         list_case{"19", false, ""}, list_case{"1,19", false, ""},
                                         list_case{"x", false, ""}));

TEST(vlan_names, are_their_own_default_or_numbered) {
    switch_config config;
    config.vlan_names[20] = "lab";
    EXPECT_EQ(vlan_name(config, 1), "default");
    EXPECT_EQ(vlan_name(config, 20), "lab");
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
    EXPECT_EQ(match.row != nullptr, c.kind == match_kind::complete) << c.line;
    if (c.kind == match_kind::invalid) {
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
    EXPECT_EQ(match_error(match, line, 7),
              std::string(12, ' ') + "^\r\n% Invalid input detected at '^' marker.\r\n\r\n");
    EXPECT_EQ(match_error(match_command(privileged, "sh v", sim_max_ports), "sh v", 7),
              "% Ambiguous command: \"sh v\"\r\n");
}

TEST(command_matcher, helps_and_completes_from_the_same_rows) {
    EXPECT_EQ(command_help(privileged, "sh v", sim_max_ports, 7), "version  vlan\r\n\r\n");
    EXPECT_EQ(command_help(privileged, "sh colour?", sim_max_ports, 7),
              "% Unrecognized command\r\n");
    EXPECT_EQ(complete_command(privileged, "sh ver", sim_max_ports), "sion ");
    EXPECT_EQ(complete_command(privileged, "sh v", sim_max_ports), "");
    EXPECT_EQ(complete_command(privileged, "sh int gig", sim_max_ports), "abitEthernet");
}

}  // namespace
