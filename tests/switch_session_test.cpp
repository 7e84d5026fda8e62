// The simulated console as a client sees it on the wire: the command matcher (prefixes, case,
// spaces, ambiguity, incomplete lines, the caret), the editing keys and line ends, paging, and
// running against startup configuration. Keys go in through the master side of a real
// pseudo-terminal; the screen is read back from its slave side.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/formats.h"
#include "sim/options.h"
#include "sim/show.h"
#include "sim/switch.h"
#include "tests/harness.h"

namespace {

// A switch on a pseudo-terminal, typed at from the slave's side of the wire.
struct console_session {
    scripted_console console;
    simulated_switch sw;

    // The start argument replaces whatever mode settings carries, and settings is a copy, so the
    // caller's stays as it was. Starting writes nothing to the screen: the expected screens below
    // begin with what the first key brings, not with a prompt.
    explicit console_session(sim_mode start, switch_settings settings = {}) {
        settings.start = start;
        start_switch(sw, settings);
    }

    // Types keys; returns the screen they bring, once it holds at least expected bytes (or two
    // seconds have passed) and nothing more comes for a moment.
    std::string type(const std::string& keys, std::size_t expected = 1) {
        // The keys are passed as bytes and a length, so a NUL among them counts as a key.
        // switch_input gives false once the switch hangs up, so a line that ends the connection
        // can't be typed through here without failing the test.
        EXPECT_TRUE(switch_input(sw, console.io, keys.data(), keys.size()));
        EXPECT_TRUE(console.drain());  // what a reply delay holds back, once it is due
        std::string screen;
        // The two seconds cover the whole wait for the expected bytes, not the gap between two
        // reads.
        const double deadline = monotonic_seconds() + 2.0;
        for (;;) {
            // Once enough has come, the wait becomes 50 ms of silence and the deadline no longer
            // counts. That pause catches bytes beyond the expected ones, so that a screen with
            // something extra fails its comparison. An expected of 0 goes through the pause as
            // well, which is how a row can show that nothing came.
            const bool enough = screen.size() >= expected;
            pollfd readable{console.pty.slave, POLLIN, 0};
            const int wait =
                enough ? 50 : static_cast<int>((deadline - monotonic_seconds()) * 1000);
            // A timeout, a failed poll and a deadline already past end the same way: the caller
            // gets what has come so far, and its own comparison reports what is missing.
            if (wait <= 0 || poll(&readable, 1, wait) != 1) return screen;
            char bytes[4096];
            const ssize_t count = read(console.pty.slave, bytes, sizeof bytes);
            if (count <= 0) return screen;
            screen.append(bytes, static_cast<std::size_t>(count));
        }
    }
};

std::string spaces(std::size_t count) {
    return std::string(count, ' ');
}

// Starts at the caret itself. A row puts spaces before it for the prompt's width plus the bad
// character's column, counted from 0: "show vlan brif" at "Switch#" goes wrong at 13, where an f
// stands for the e of "brief", so 7 + 13 spaces.
const std::string invalid = "^\r\n% Invalid input detected at '^' marker.\r\n\r\n";
const std::string config_banner =
    "Enter configuration commands, one per line.  End with CNTL/Z.\r\n";
// What a save shows between the echoed line and the next prompt.
const std::string saved = "Building configuration...\r\n[OK]\r\n";

struct typed_case {
    // Becomes part of the test's name through name_of, so it has to be unique among the rows of
    // its suite and made of letters, digits and underscores.
    const char* name;
    sim_mode start;
    // A string with its own length, since one row types a NUL after its carriage return.
    std::string keys;
    std::string screen;  // everything the console shows, echo included
    sim_mode after;
    int port = 0;                    // the interface being configured afterwards, where it matters
    const char* enable_secret = "";  // what "enable" asks for ("": nothing)
};

void PrintTo(const typed_case& c, std::ostream* out) {
    *out << c.name;
}

std::string name_of(const testing::TestParamInfo<typed_case>& info) {
    return info.param.name;
}

class typed_line : public testing::TestWithParam<typed_case> {};

TEST_P(typed_line, shows_what_the_console_shows_and_leaves_its_mode) {
    const typed_case& c = GetParam();
    switch_settings settings;
    settings.enable_secret = c.enable_secret;
    console_session session(c.start, settings);
    // Compared byte for byte: echo, erasures and the closing prompt all count. The size passed on
    // is just how much to wait for, so a missing byte costs the two seconds and then fails.
    EXPECT_EQ(session.type(c.keys, c.screen.size()), c.screen);
    EXPECT_EQ(static_cast<int>(session.sw.mode), static_cast<int>(c.after));
    if (c.port != 0) {
        EXPECT_EQ(session.sw.current_port, c.port);
    }
}

using m = sim_mode;

// "Switch#" is 7 columns wide, "Switch(config)#" 15, "Switch(config-if)#" 18.
INSTANTIATE_TEST_SUITE_P(
    matcher, typed_line,
    testing::Values(
        typed_case{"unique_prefixes", m::privileged, "conf t\r",
                   "conf t\r\n" + config_banner + "Switch(config)#", m::config},
        typed_case{"keywords_in_any_case", m::privileged, "CoNF TERM\r",
                   "CoNF TERM\r\n" + config_banner + "Switch(config)#", m::config},
        typed_case{"extra_spaces", m::config, "  vlan   30  \r",
                   "  vlan   30  \r\nSwitch(config-vlan)#", m::config_vlan},
        typed_case{"ambiguous_prefix", m::privileged, "co\r",
                   "co\r\n% Ambiguous command: \"co\"\r\nSwitch#", m::privileged},
        typed_case{"incomplete_line", m::privileged, "show\r",
                   "show\r\n% Incomplete command.\r\n\r\nSwitch#", m::privileged},
        typed_case{"incomplete_port", m::config, "interface gi\r",
                   "interface gi\r\n% Incomplete command.\r\n\r\nSwitch(config)#", m::config},
        typed_case{"caret_under_the_first_bad_letter", m::privileged, "show vlan brif\r",
                   "show vlan brif\r\n" + spaces(7 + 13) + invalid + "Switch#", m::privileged},
        typed_case{"caret_under_a_first_word_that_fits_nothing", m::user_exec, "conf t\r",
                   "conf t\r\n" + spaces(7) + invalid + "Switch>", m::user_exec},
        typed_case{"caret_under_a_number_out_of_range", m::privileged, "terminal length 513\r",
                   "terminal length 513\r\n" + spaces(7 + 16) + invalid + "Switch#", m::privileged},
        typed_case{"caret_under_a_word_too_many", m::privileged, "write memory now\r",
                   "write memory now\r\n" + spaces(7 + 13) + invalid + "Switch#", m::privileged},
        typed_case{"caret_under_a_port_the_switch_lacks", m::config, "int gi19\r",
                   "int gi19\r\n" + spaces(15 + 6) + invalid + "Switch(config)#", m::config},
        typed_case{"port_short_form", m::config, "int Gi4\r", "int Gi4\r\nSwitch(config-if)#",
                   m::config_if, 4},
        typed_case{"port_long_form", m::config, "interface GigabitEthernet12\r",
                   "interface GigabitEthernet12\r\nSwitch(config-if)#", m::config_if, 12},
        typed_case{"port_number_apart", m::config, "int gi 7\r", "int gi 7\r\nSwitch(config-if)#",
                   m::config_if, 7},
        typed_case{"global_command_in_a_sub_mode", m::config_if, "vlan 7\r",
                   "vlan 7\r\nSwitch(config-vlan)#", m::config_vlan},
        typed_case{"another_interface_from_interface_mode", m::config_if, "int gi2\r",
                   "int gi2\r\nSwitch(config-if)#", m::config_if, 2},
        typed_case{"exit_from_a_sub_mode", m::config_vlan, "exit\r", "exit\r\nSwitch(config)#",
                   m::config},
        typed_case{"end_from_a_sub_mode", m::config_if, "end\r", "end\r\nSwitch#", m::privileged},
        typed_case{"do_in_configuration_mode", m::config, "do wr\r",
                   "do wr\r\n" + saved + "Switch(config)#", m::config},
        typed_case{"caret_inside_do", m::config, "do shw\r",
                   "do shw\r\n" + spaces(15 + 5) + invalid + "Switch(config)#", m::config},
        typed_case{"copy_asks_where_to", m::privileged, "copy run start\r",
                   "copy run start\r\nDestination filename [startup-config]? ",
                   m::copy_destination},
        typed_case{"copy_takes_the_default", m::privileged,
                   "copy running-config startup-config\r\r",
                   "copy running-config startup-config\r\nDestination filename [startup-config]? "
                   "\r\n" +
                       saved + "Switch#",
                   m::privileged}),
    name_of);

// IOS's refusal of a VLAN list it can't take, counted from the list's first character.
const std::string bad_list = "Command rejected: Bad VLAN list - character #";

// Two kinds of refusal count from different places. The vlan command's message counts from 1
// within the list: in "vlan 10,5000-5001" the dash after 5000 is character 8. A trunk list and an
// interface range get the caret, which counts screen columns: "sw trunk allowed vlan 10,4095" has
// 4095 at 25, so the caret follows 18 + 25 spaces. A trunk range that runs backwards gets neither,
// but a message of its own, and leading zeros are no fault.
INSTANTIATE_TEST_SUITE_P(
    ios_refusals, typed_line,
    testing::Values(
        typed_case{"vlan_0", m::config, "vlan 0\r",
                   "vlan 0\r\n" + bad_list +
                       "2 (EOL) delimits a VLAN number which is out of the range 1..4094.\r\n"
                       "Switch(config)#",
                   m::config},
        typed_case{"vlan_4095", m::config, "vlan 4095\r",
                   "vlan 4095\r\n" + bad_list +
                       "5 (EOL) delimits a VLAN number which is out of the range 1..4094.\r\n"
                       "Switch(config)#",
                   m::config},
        typed_case{
            "vlan_minus_1", m::config, "vlan -1\r",
            "vlan -1\r\n" + bad_list + "1 is a non-numeric character ('-').\r\nSwitch(config)#",
            m::config},
        typed_case{"a_bad_number_in_a_list", m::config, "vlan 10,5000-5001\r",
                   "vlan 10,5000-5001\r\n" + bad_list +
                       "8 ('-') delimits a VLAN number which is out of the range 1..4094.\r\n"
                       "Switch(config)#",
                   m::config},
        typed_case{"no_vlan_out_of_range", m::config, "no vlan 4095\r",
                   "no vlan 4095\r\n" + bad_list +
                       "5 (EOL) delimits a VLAN number which is out of the range 1..4094.\r\n"
                       "Switch(config)#",
                   m::config},
        typed_case{
            "a_range_has_one_dash", m::config, "vlan 1-2-3\r",
            "vlan 1-2-3\r\n" + bad_list + "4 is a non-numeric character ('-').\r\nSwitch(config)#",
            m::config},
        typed_case{"caret_under_a_port_a_range_lacks", m::config, "interface range gi1 - 19\r",
                   "interface range gi1 - 19\r\n" + spaces(15 + 22) + invalid + "Switch(config)#",
                   m::config},
        typed_case{
            "caret_under_a_trunk_vlan_out_of_range", m::config_if,
            "sw trunk allowed vlan 10,4095\r",
            "sw trunk allowed vlan 10,4095\r\n" + spaces(18 + 25) + invalid + "Switch(config-if)#",
            m::config_if},
        typed_case{
            "caret_under_a_trunk_range_s_second_dash", m::config_if,
            "sw trunk allowed vlan 1-2-3\r",
            "sw trunk allowed vlan 1-2-3\r\n" + spaces(18 + 25) + invalid + "Switch(config-if)#",
            m::config_if},
        typed_case{"trunk_range_below_its_start", m::config_if, "sw trunk allowed vlan 30-20\r",
                   "sw trunk allowed vlan 30-20\r\nCommand rejected: Bad VLAN allowed list. You "
                   "have to include all VLANs in a single VLAN list.\r\nSwitch(config-if)#",
                   m::config_if},
        typed_case{"trunk_vlan_with_leading_zeros", m::config_if, "sw trunk allowed vlan 00100\r",
                   "sw trunk allowed vlan 00100\r\nSwitch(config-if)#", m::config_if},
        typed_case{"a_good_list_makes_every_vlan_of_it", m::config, "vlan 10,20-21\r",
                   "vlan 10,20-21\r\nSwitch(config-vlan)#", m::config_vlan},
        typed_case{"default_interface_says_so", m::config, "default interface gi7\r",
                   "default interface gi7\r\nInterface GigabitEthernet7 set to default "
                   "configuration\r\nSwitch(config)#",
                   m::config}),
    name_of);

// At the line's end an erased character is sent as backspace, space, backspace. Inside the line
// the rest is drawn again and the cursor walked back: Ctrl-D at the start of "xdisable" sends
// "disable", a space over the old last letter and eight backspaces. Some literals are split after
// a hex escape because the d or a that follows would be read as one more hex digit. The CR NUL row
// gives its length, 8, since the NUL would otherwise end the string.
INSTANTIATE_TEST_SUITE_P(
    keys, typed_line,
    testing::Values(
        typed_case{"backspace_and_delete_erase", m::privileged, "dix\bs\x7fsable\r",
                   "dix\b \bs\b \bsable\r\nSwitch>", m::user_exec},
        typed_case{"ctrl_u_erases_the_line", m::privileged,
                   "xyz\x15"
                   "disable\r",
                   "xyz\b \b\b \b\b \bdisable\r\nSwitch>", m::user_exec},
        typed_case{"ctrl_w_erases_the_last_word", m::privileged, "write junk \x17\r",
                   "write junk \b \b\b \b\b \b\b \b\b \b\r\n" + saved + "Switch#", m::privileged},
        typed_case{"ctrl_r_redraws", m::privileged, "dis\x12", "dis\r\nSwitch#dis", m::privileged},
        typed_case{"ctrl_r_at_the_password_keeps_it_hidden", m::login_user, "tulka\rtul\x12",
                   "tulka\r\nPassword: \r\nPassword: ", m::login_password},
        typed_case{"a_stray_ctrl_l_redraws_and_stays_out_of_the_line", m::privileged,
                   "conf\x0c t\r", "conf\r\nSwitch#conf t\r\n" + config_banner + "Switch(config)#",
                   m::config},
        typed_case{"ctrl_c_abandons_the_line", m::privileged, "disable\x03\r",
                   "disable^C\r\nSwitch#\r\nSwitch#", m::privileged},
        typed_case{"ctrl_c_leaves_configuration", m::config_if, "shut\x03", "shut^C\r\nSwitch#",
                   m::privileged},
        typed_case{"ctrl_z_leaves_configuration", m::config_vlan, "\x1a", "^Z\r\nSwitch#",
                   m::privileged},
        typed_case{"ctrl_c_in_line_mode_leaves_configuration", m::config, "line console 0\r\x03",
                   "line console 0\r\nSwitch(config-line)#^C\r\nSwitch#", m::privileged},
        typed_case{"ctrl_c_in_user_mode_abandons_the_line_alone", m::user_exec, "en\x03",
                   "en^C\r\nSwitch>", m::user_exec},
        typed_case{"ctrl_c_at_the_password_goes_back_to_the_user_name", m::login_user,
                   "tulka\r\x03",
                   "tulka\r\nPassword: ^C\r\n\r\nUser Access Verification\r\n\r\nUsername: ",
                   m::login_user},
        typed_case{"ctrl_c_at_the_destination_question_goes_back", m::privileged,
                   "copy running-config startup-config\r\x03",
                   "copy running-config startup-config\r\nDestination filename [startup-config]? "
                   "^C\r\nSwitch#",
                   m::privileged},
        typed_case{"ctrl_c_at_the_destination_question_goes_back_to_where_it_was_asked", m::config,
                   "do copy running-config startup-config\r\x03",
                   "do copy running-config startup-config\r\nDestination filename "
                   "[startup-config]? ^C\r\nSwitch(config)#",
                   m::config},
        typed_case{"ctrl_c_at_the_enable_secret_stays_unprivileged", m::user_exec, "enable\rs3\x03",
                   "enable\r\nPassword: ^C\r\nSwitch>", m::user_exec, 0, "s3"},
        typed_case{"ctrl_z_is_nothing_outside_configuration", m::privileged, "\x1a", "",
                   m::privileged},
        typed_case{"ctrl_d_shows_the_prompt", m::privileged, "\x04", "\r\nSwitch#", m::privileged},
        typed_case{"ctrl_d_at_the_end_of_a_line_does_nothing", m::privileged,
                   "dis\x04"
                   "able\r",
                   "disable\r\nSwitch>", m::user_exec},
        typed_case{"ctrl_d_deletes_the_character_under_the_cursor", m::privileged,
                   "xdisable\x01\x04\r",
                   "xdisable\b\b\b\b\b\b\b\bdisable \b\b\b\b\b\b\b\b\r\nSwitch>", m::user_exec},
        typed_case{"ctrl_a_takes_the_cursor_to_the_start_where_keys_go_in", m::privileged,
                   "able\x01"
                   "dis\r",
                   "able\b\b\b\bdable\b\b\b\biable\b\b\b\bsable\b\b\b\b\r\nSwitch>", m::user_exec},
        typed_case{"ctrl_e_takes_it_back_to_the_end", m::privileged, "wr\x01\x05 mem\r",
                   "wr\b\bwr mem\r\n" + saved + "Switch#", m::privileged},
        typed_case{"ctrl_r_puts_the_cursor_back", m::privileged, "xdisable\x01\x12\x04\r",
                   "xdisable\b\b\b\b\b\b\b\b\r\nSwitch#xdisable\b\b\b\b\b\b\b\b"
                   "disable \b\b\b\b\b\b\b\b\r\nSwitch>",
                   m::user_exec},
        typed_case{"question_mark_lists_the_next_words", m::privileged, "write ?",
                   "write ?\r\n  memory  Write to NV memory\r\n  <cr>\r\n\r\nSwitch#write ",
                   m::privileged},
        typed_case{"question_mark_lists_arguments_first", m::config, "vlan ?",
                   "vlan ?\r\n  <1-4094>  VLAN ID\r\n\r\nSwitch(config)#vlan ", m::config},
        typed_case{"question_mark_completes_a_word", m::privileged, "co?",
                   "co?\r\nconfigure  copy\r\n\r\nSwitch#co", m::privileged},
        typed_case{"question_mark_after_a_bad_word", m::privileged, "shw ?",
                   "shw ?\r\n" + spaces(7 + 2) + invalid + "Switch#shw ", m::privileged},
        typed_case{"tab_completes_a_unique_keyword", m::privileged, "conf\tt\t\r",
                   "configure terminal \r\n" + config_banner + "Switch(config)#", m::config},
        typed_case{"tab_leaves_an_ambiguous_word", m::privileged, "co\t", "co", m::privileged},
        typed_case{"arrow_keys_stay_out_of_the_line", m::privileged, "dis\x1b[D\x1b[C\x1bOCable\r",
                   "disable\r\nSwitch>", m::user_exec},
        typed_case{"up_recalls_the_last_line", m::privileged, "wr\r\x1b[A\r",
                   "wr\r\n" + saved + "Switch#wr\r\n" + saved + "Switch#", m::privileged},
        typed_case{"down_returns_to_the_typed_line", m::privileged,
                   "wr\rdis\x10\x0e"
                   "able\r",
                   "wr\r\n" + saved + "Switch#dis\b \b\b \b\b \bwr\b \b\b \bdisable\r\nSwitch>",
                   m::user_exec},
        typed_case{"lf_ends_a_line", m::privileged, "disable\n", "disable\r\nSwitch>",
                   m::user_exec},
        typed_case{"crlf_ends_one_line", m::user_exec, "enable\r\n", "enable\r\nSwitch#",
                   m::privileged},
        typed_case{"cr_nul_ends_one_line", m::user_exec, std::string("enable\r\0", 8),
                   "enable\r\nSwitch#", m::privileged},
        typed_case{"lf_cr_is_two_lines", m::user_exec, "enable\n\r", "enable\r\nSwitch#\r\nSwitch#",
                   m::privileged},
        typed_case{"password_unechoed_with_its_question_mark", m::login_user, "tulka\rtulka\r",
                   "tulka\r\nPassword: \r\nSwitch>", m::user_exec}),
    name_of);

// The forms and show commands that network scripts use: what the screen must hold (and must not),
// in the layouts that their parsers read.
struct shown_case {
    const char* name;
    sim_mode start;
    std::string keys;
    // Texts to be found somewhere on the screen; their order isn't checked. One that runs across a
    // line end into the prompt also shows that nothing comes between the two.
    std::vector<std::string> shown;
    // The echo of keys is on the screen too, so a text that keys holds can't be listed here.
    std::vector<std::string> not_shown = {};
    switch_settings settings = {};
};

// Fewer ports than the 18 a switch has by default, so that a count that follows the setting can be
// told from a fixed one.
switch_settings with_ports(int ports) {
    switch_settings settings;
    settings.ports = ports;
    return settings;
}

void PrintTo(const shown_case& c, std::ostream* out) {
    *out << c.name;
}

class shown : public testing::TestWithParam<shown_case> {};

TEST_P(shown, on_the_screen) {
    const shown_case& c = GetParam();
    console_session session(c.start, c.settings);
    // The screen of this line is read and dropped, so that the one searched below holds what
    // c.keys bring and nothing earlier.
    session.type("terminal length 0\r");
    // 40 is a floor for the wait, not a length: whatever comes before 50 ms of silence is in the
    // screen. A shorter answer would still be returned, after two seconds.
    const std::string screen = session.type(c.keys, 40);
    for (const std::string& text : c.shown) EXPECT_NE(screen.find(text), std::string::npos) << text;
    for (const std::string& text : c.not_shown)
        EXPECT_EQ(screen.find(text), std::string::npos) << text;
}

// The port list of show vlan brief starts at column 48, after 38 columns of number and name and 10
// of status, so a wrapped list is matched with 48 spaces before it. The count row expects 4, the
// reserved VLANs 1002 to 1005 that the exclude row filters out by the same words. A modifier
// belongs to show commands: in "vlan 5 | include x" the bar itself, at column 7, is the bad
// character.
INSTANTIATE_TEST_SUITE_P(
    ios_forms, shown,
    testing::Values(
        shown_case{"show_version",
                   m::privileged,
                   "show version\r",
                   {"IOS (tm) S3500 Software (S3500-IPBASEK9-M), Version 15.0(2)SE11, RELEASE",
                    "\r\nSwitch uptime is ", "System image file is \"flash:",
                    "Model number                    : S3500-15G-2F\r\n",
                    "System serial number            : TGN1712A0QX\r\n",
                    "\r\n18 Gigabit Ethernet interfaces\r\n", "\r\n*    1 18    S3500-15G-2F "}},
        shown_case{"show_version_of_a_smaller_switch",
                   m::privileged,
                   "show version\r",
                   {"\r\n8 Gigabit Ethernet interfaces\r\n", "\r\n*    1 8     S3500-15G-2F "},
                   {"18"},
                   with_ports(8)},
        shown_case{"one_port_status",
                   m::privileged,
                   "show interfaces gi3 status\r",
                   {"Port      Name               Status       Vlan   Duplex  Speed Type\r\n"
                    "Gi3                          disabled     1        auto   auto "
                    "10/100/1000BaseTX\r\nSwitch#"}},
        shown_case{"an_enabled_port_with_a_cable_is_connected",
                   m::config,
                   "int gi2\rno shut\rdo show interfaces status\r",
                   {"Gi2                          connected    1      a-full a-1000 "}},
        shown_case{"switchport_of_a_port",
                   m::privileged,
                   "show interfaces gi3 switchport\r",
                   {"Name: Gi3\r\nSwitchport: Enabled\r\nAdministrative Mode: dynamic auto\r\n",
                    "Access Mode VLAN: 1 (default)\r\n", "Trunking VLANs Enabled: ALL\r\n"},
                   {"Name: Gi4"}},
        shown_case{"trunks",
                   m::config,
                   "int gi1\rsw mode trunk\rno shut\rsw trunk allowed vlan 1,10-20\r"
                   "do show interfaces trunk\r",
                   {"Port        Mode             Encapsulation  Status        Native vlan\r\n"
                    "Gi1         on               802.1q         trunking      1\r\n",
                    "Port        Vlans allowed on trunk\r\nGi1         1,10-20\r\n",
                    "management domain\r\nGi1         1\r\n"}},
        shown_case{
            "vlan_by_id_and_name",
            m::config,
            "vlan 300\rname lab\rdo show vlan id 300\rdo show vlan name lab\rdo show vlan id 7\r",
            {"300  lab                              active    \r\n",
             "VLAN id 7 not found in current VLAN database\r\n"}},
        shown_case{"reserved_vlans",
                   m::privileged,
                   "show vlan brief\r",
                   {"1002 fddi-default                     act/unsup \r\n",
                    "1005 trnet-default                    act/unsup \r\n",
                    "Gi3, Gi4\r\n" + spaces(48) + "Gi5, "},
                   {",\r\n"}},
        shown_case{"running_config_of_one_interface",
                   m::privileged,
                   "show running-config interface gi2\r",
                   {"!\r\ninterface GigabitEthernet2\r\n shutdown\r\nend\r\n\r\nSwitch#"},
                   {"GigabitEthernet3", "hostname"}},
        shown_case{"include",
                   m::privileged,
                   "show running-config | include ^hostname\r",
                   {"| include ^hostname\r\nhostname Switch\r\nSwitch#"}},
        shown_case{"exclude_begin_and_count",
                   m::privileged,
                   "show vlan brief | exclude act/unsup\rshow running-config | begin Ethernet18\r"
                   "show vlan brief | count act/unsup\r",
                   {"Number of lines which match regexp = 4\r\n",
                    "interface GigabitEthernet18\r\n shutdown\r\n"},
                   {"fddi-default", "GigabitEthernet17"}},
        shown_case{"section",
                   m::privileged,
                   "show running-config | section GigabitEthernet2$\r",
                   {"| section GigabitEthernet2$\r\ninterface GigabitEthernet2\r\n shutdown\r\n"
                    "Switch#"}},
        shown_case{"a_modifier_on_a_command_that_is_not_show",
                   m::config,
                   "vlan 5 | include x\r",
                   {"vlan 5 | include x\r\n" + spaces(15 + 7) + invalid}},
        shown_case{"interface_range",
                   m::config,
                   "interface range gi1 - 3, gi5\rno shut\rsw mode trunk\rspeed 100\rduplex full\r"
                   "sw nonegotiate\rspanning-tree portfast\rdo show running-config | section "
                   "Ethernet5$\r",
                   {"Switch(config-if-range)#",
                    " switchport mode trunk\r\n switchport "
                    "nonegotiate\r\n speed 100\r\n duplex full\r\n spanning-tree portfast\r\n"},
                   {" shutdown\r\n"}},
        shown_case{"access_vlan_that_does_not_exist_is_made",
                   m::config,
                   "int gi1\rsw acc vlan 55\rdo show vlan brief\r",
                   {"% Access VLAN does not exist. Creating vlan 55\r\n",
                    "55   VLAN0055                         active    Gi1\r\n"}},
        shown_case{"help_for_a_port_number",
                   m::config,
                   "interface gi ?",
                   {"  <1-18>  GigabitEthernet interface number\r\n"}},
        shown_case{"help_heading_at_the_start_of_a_line",
                   m::user_exec,
                   "?",
                   {"?\r\nExec commands:\r\n  enable "}},
        shown_case{"a_sub_mode_lists_its_own_commands",
                   m::config_if,
                   "?",
                   {"Interface configuration commands:\r\n",
                    "  exit           Exit from interface configuration mode\r\n"},
                   {"hostname", "Apply changes"}},
        shown_case{"tab_completes_a_port_type", m::config, "int gig\t", {"int gigabitEthernet"}}),
    [](const testing::TestParamInfo<shown_case>& info) { return std::string(info.param.name); });

// The list has the bare form, numbers without a port type. port_option's answer isn't looked at
// here: a list that it refuses leaves the set empty, so a mistyped one would show as ports that
// aren't connected.
switch_settings with_cables(const char* list) {
    switch_settings settings;
    port_option(list, settings.cables);
    return settings;
}

// Ports start without "shutdown", and "default interface" takes a port back to that state, as the
// last row of port_form shows.
switch_settings factory_default() {
    switch_settings settings;
    settings.ports_enabled = true;
    return settings;
}

// The last line of an interface's block. With the prompt put right after it, a row shows that the
// block ends there and that no other port follows.
const std::string counters_tail = "     0 output buffer failures, 0 output buffers swapped out\r\n";

// The show commands that inventory and audit scripts read, in IOS's layouts.
INSTANTIATE_TEST_SUITE_P(
    ios_facts, shown,
    testing::Values(
        shown_case{"interface_block_of_a_shut_port",
                   m::privileged,
                   "show interfaces gi4\r",
                   {"show interfaces gi4\r\nGigabitEthernet4 is administratively down, line "
                    "protocol is down (disabled) \r\n  Hardware is Gigabit Ethernet, address is "
                    "001e.e53a.1004 (bia 001e.e53a.1004)\r\n  MTU 1500 bytes, BW 1000000 "
                    "Kbit/sec, DLY 10 usec, \r\n",
                    "\r\n  Auto-duplex, Auto-speed, media type is 10/100/1000BaseTX\r\n",
                    "     0 packets input, 0 bytes, 0 no buffer\r\n", counters_tail + "Switch#"},
                   {"Description:", "GigabitEthernet5", "Vlan1"}},
        shown_case{"interface_block_of_a_described_port_at_a_set_speed",
                   m::config,
                   "int gi2\rno shut\rdescription uplink to core\rspeed 100\rdo show interfaces "
                   "gi2\r",
                   {"\r\nGigabitEthernet2 is up, line protocol is up (connected) \r\n",
                    ")\r\n  Description: uplink to core\r\n  MTU 1500 bytes, BW 100000 Kbit/sec",
                    "\r\n  Full-duplex, 100Mb/s, media type is 10/100/1000BaseTX\r\n"}},
        shown_case{"interface_block_of_a_port_without_a_cable",
                   m::config,
                   "int gi2\rno shut\rdo show interfaces gi2\r",
                   {"\r\nGigabitEthernet2 is down, line protocol is down (notconnect) \r\n"},
                   {},
                   with_cables("1")},
        shown_case{"every_interface_block_vlan1_first",
                   m::privileged,
                   "show interfaces | include line protocol\r",
                   {"\r\nVlan1 is up, line protocol is down \r\nGigabitEthernet1 is "
                    "administratively down",
                    "\r\nGigabitEthernet18 is administratively down, line protocol is down "
                    "(disabled) \r\nSwitch#"}},
        shown_case{"interfaces_description",
                   m::config,
                   "int gi2\rno shut\rdescription uplink\rint gi3\rno shut\rdo show interfaces "
                   "description\r",
                   {"\r\nInterface                      Status         Protocol Description\r\n"
                    "Vl1                            up             up       \r\n"
                    "Gi1                            admin down     down     \r\n"
                    "Gi2                            up             up       uplink\r\n"
                    "Gi3                            down           down     \r\n"
                    "Gi4                            admin down     down     \r\n",
                    "\r\nGi18                           admin down     down     \r\nSwitch"},
                   {},
                   with_cables("1,2")},
        shown_case{
            "ip_interface_brief",
            m::config,
            "int gi2\rno shut\rdo show ip interface brief\r",
            {"\r\nInterface              IP-Address      OK? Method Status                "
             "Protocol\r\n"
             "Vlan1                  unassigned      YES unset  up                    up\r\n"
             "GigabitEthernet1       unassigned      YES unset  administratively down down\r\n"
             "GigabitEthernet2       unassigned      YES unset  up                    up\r\n",
             "\r\nGigabitEthernet18      unassigned      YES unset  administratively down "
             "down\r\nSwitch"}},
        shown_case{"vlan1_is_down_while_no_port_of_it_forwards",
                   m::config,
                   "vlan 9\rint gi2\rsw acc vlan 9\rno shut\rdo show ip interface brief | include "
                   "Vlan1\r",
                   {"\r\nVlan1                  unassigned      YES unset  up                    "
                    "down\r\n"}},
        shown_case{"mac_address_table",
                   m::privileged,
                   "show mac address-table\r",
                   {"show mac address-table\r\n          Mac Address Table\r\n"
                    "-------------------------------------------\r\n\r\n"
                    "Vlan    Mac Address       Type        Ports\r\n"
                    "----    -----------       --------    -----\r\n"
                    " All    0100.0ccc.cccc    STATIC      CPU\r\n",
                    " All    ffff.ffff.ffff    STATIC      CPU\r\n"
                    "Total Mac Addresses for this criterion: 20\r\nSwitch#"},
                   {"DYNAMIC"}},
        shown_case{"inventory",
                   m::user_exec,
                   "show inventory\r",
                   {"show inventory\r\nNAME: \"1\", DESCR: \"TG-NET S3500-15G-2F\"\r\n"
                    "PID: S3500-15G-2F      , VID: V01  , SN: TGN1712A0QX\r\n\r\nSwitch>"}},
        shown_case{"a_modifier_on_a_new_command",
                   m::privileged,
                   "show ip interface brief | count administratively\r",
                   {"Number of lines which match regexp = 18\r\n"}},
        // The running configuration's "end" is followed by an empty line, the startup one's not.
        shown_case{"an_empty_line_after_the_running_configuration_alone",
                   m::privileged,
                   "show running-config\rshow startup-config\r",
                   {"line con 0\r\n!\r\nend\r\n\r\nSwitch#show startup-config\r\n",
                    "line con 0\r\n!\r\nend\r\nSwitch#"}},
        shown_case{"version_at_the_top_of_both_configurations",
                   m::privileged,
                   "show running-config\rshow startup-config\r",
                   {" bytes\r\n!\r\nversion 15.0\r\n!\r\nhostname Switch\r\n!\r\n", "Using ",
                    " out of 524288 bytes\r\n!\r\nversion 15.0\r\n!\r\nhostname"}},
        shown_case{"running_config_of_vlans",
                   m::config,
                   "vlan 20\rname lab\rvlan 30\rdo show running-config vlan 20\r"
                   "do show running-config vlan\rdo show running-config vlan 1\r",
                   {"vlan 20\r\nBuilding configuration...\r\n\r\nCurrent configuration:\r\n"
                    "!\r\nvlan 20\r\n name lab\r\nend\r\n\r\nSwitch(config-vlan)#",
                    "vlan\r\nBuilding configuration...\r\n\r\nCurrent configuration:\r\n"
                    "!\r\nvlan 20\r\n name lab\r\n!\r\nvlan 30\r\nend\r\n\r\nSwitch(config-vlan)#",
                    "vlan 1\r\nBuilding configuration...\r\n\r\nCurrent configuration:\r\n"
                    "!\r\nend\r\n\r\nSwitch(config-vlan)#"},
                   {"hostname", "interface"}},
        shown_case{
            "vlan_brief_four_ports_a_line",
            m::privileged,
            "show vlan brief\r",
            {"\r\n1    default                          active    Gi1, Gi2, Gi3, Gi4\r\n" +
             spaces(48) + "Gi5, Gi6, Gi7, Gi8\r\n" + spaces(48) + "Gi9, Gi10, Gi11, Gi12\r\n" +
             spaces(48) + "Gi13, Gi14, Gi15, Gi16\r\n" + spaces(48) + "Gi17, Gi18\r\n1002 "}},
        shown_case{"vlan_brief_leaves_out_trunks_and_ports_of_other_vlans",
                   m::config,
                   "int range gi1 - 3\rsw mode trunk\rint gi5\rsw acc vlan 7\rdo show vlan brief\r",
                   {"active    Gi4, Gi6, Gi7, Gi8\r\n" + spaces(48) + "Gi9, ",
                    "\r\n7    VLAN0007                         active    Gi5\r\n"}},
        shown_case{"factory_default_ports_are_enabled",
                   m::privileged,
                   "show running-config\rshow interfaces status\r",
                   {"\r\ninterface GigabitEthernet1\r\n!\r\ninterface GigabitEthernet2\r\n!\r\n",
                    "\r\nGi1                          connected    1      a-full a-1000 ",
                    "\r\nGi3                          notconnect   1        auto   auto "},
                   {" shutdown", " switchport", "disabled"},
                   [] {
                       // Built by a lambda that is called on the spot, because the row needs two
                       // settings together: cables on ports 1 and 2, and ports that start enabled.
                       // So gi1 is connected, while gi3, enabled but without a cable, is
                       // notconnect.
                       switch_settings settings = with_cables("1,2");
                       settings.ports_enabled = true;
                       return settings;
                   }()}),
    [](const testing::TestParamInfo<shown_case>& info) { return std::string(info.param.name); });

// Whatever a port holds, a row of show interfaces status fits the 80 columns of a console, so
// that a page holds as many ports as it has lines.
TEST(status, every_row_fits_80_columns) {
    console_session session(sim_mode::config);
    session.type("terminal width 80\rterminal length 0\r");
    // Three ports get the values that strain the columns: a description of 40 letters with a
    // four-digit VLAN, a trunk, and a speed and duplex set by hand. "end" goes back to privileged
    // mode, where show needs no "do".
    session.type("vlan 4094\rint gi1\rdescription " + std::string(40, 'd') +
                 "\rno shut\rsw acc vlan 4094\rint gi2\rsw mode trunk\rno shut\rint gi3\rspeed "
                 "1000\rduplex half\rno shut\rend\r");
    const std::string screen = session.type("show interfaces status\r", 1000);
    std::size_t rows = 0;
    // Walks the screen by its CR LF ends. The prompt after the last of them has none, so the
    // search fails there and the prompt isn't measured.
    for (std::size_t from = 0; from < screen.size();) {
        std::size_t end = screen.find("\r\n", from);
        if (end == std::string::npos) break;
        const std::string line = screen.substr(from, end - from);
        EXPECT_LE(line.size(), 80U) << line;
        // rfind with position 0 can match at the line's start alone, so this counts lines that
        // begin with Gi and passes over the echo and the header.
        if (line.rfind("Gi", 0) == 0) ++rows;
        from = end + 2;
    }
    // Guards the loop above: had no port rows come, the width check would have passed on next to
    // nothing.
    EXPECT_EQ(rows, 18U) << screen;
    // The name column holds 18 characters and a space, so the 40 d's are cut to 18 and the status
    // stays at column 29.
    EXPECT_NE(screen.find("\r\nGi1       dddddddddddddddddd connected    4094   a-full a-1000 "
                          "10/100/1000BaseTX\r\n"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("\r\nGi2                          connected    trunk  a-full a-1000 "),
              std::string::npos);
    // Values that were set stand bare, half and 1000; gi1 and gi2, where none was set, have a-
    // before theirs.
    EXPECT_NE(screen.find("\r\nGi3                          connected    1        half   1000 "),
              std::string::npos);
}

// A port's mode and lists after the forms that set them and take them back: its section of the
// running configuration, and what show interfaces switchport says of it.
struct form_case {
    const char* name;
    std::string keys;  // typed at Switch(config-if)# on gi1
    // What stands between the "!" line and "end", byte for byte, so an extra line fails the row as
    // surely as a missing one.
    std::string section;
    // Whole lines without their line ends, in whatever order the command shows them.
    std::vector<std::string> switchport;
    switch_settings settings = {};
};

void PrintTo(const form_case& c, std::ostream* out) {
    *out << c.name;
}

class port_form : public testing::TestWithParam<form_case> {};

TEST_P(port_form, leaves_the_port_as_ios_does) {
    const form_case& c = GetParam();
    console_session session(sim_mode::config_if, c.settings);
    session.type("do terminal length 0\r");
    session.type(c.keys);
    // "do" is needed because the keys leave the console in a configuration mode: interface mode in
    // some rows, global mode in others, and the command works from both.
    const std::string config = session.type("do show running-config interface gi1\r", 60);
    const std::size_t start = config.find("!\r\n");
    // The first "end" that closes a line is taken as the section's end, so a row can't type a
    // description that ends in those letters.
    const std::size_t end = config.find("end\r\n");
    // The arithmetic below would wrap round on npos, so the test stops here instead and shows the
    // whole screen.
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << config;
    // 3 is the length of the "!" with its CR LF, which is left out of the section.
    EXPECT_EQ(config.substr(start + 3, end - start - 3), c.section);
    const std::string switchport = session.type("do show interfaces gi1 switchport\r", 200);
    // The line ends on both sides make this a match of the whole line: "Trunking VLANs Enabled: 1"
    // isn't found in a line that goes on, as 1-4094 would.
    for (const std::string& line : c.switchport)
        EXPECT_NE(switchport.find("\r\n" + line + "\r\n"), std::string::npos) << line;
}

// Where a row sets something and takes it back, its line must vanish from the section, not turn
// into a "no" line. Removing VLAN 30 doesn't touch the port that uses it: "switchport access vlan
// 30" stays, and the port reports the VLAN as inactive. "no vlan" leaves interface mode, so that
// row goes back to gi1 before the checks.
INSTANTIATE_TEST_SUITE_P(
    forms, port_form,
    testing::Values(
        form_case{"no_mode_set_is_dynamic_auto",
                  "",
                  "interface GigabitEthernet1\r\n shutdown\r\n",
                  {"Administrative Mode: dynamic auto", "Operational Mode: down",
                   "Negotiation of Trunking: On", "Access Mode VLAN: 1 (default)"}},
        form_case{"an_enabled_dynamic_port_is_an_access_port",
                  "no shut\r",
                  "interface GigabitEthernet1\r\n",
                  {"Administrative Mode: dynamic auto", "Operational Mode: static access"}},
        form_case{"static_access_does_not_negotiate",
                  "sw mode access\r",
                  "interface GigabitEthernet1\r\n switchport mode access\r\n shutdown\r\n",
                  {"Administrative Mode: static access", "Negotiation of Trunking: Off"}},
        form_case{"a_trunk_negotiates",
                  "sw mode trunk\r",
                  "interface GigabitEthernet1\r\n switchport mode trunk\r\n shutdown\r\n",
                  {"Administrative Mode: trunk", "Negotiation of Trunking: On"}},
        form_case{"a_trunk_told_not_to_does_not",
                  "sw mode trunk\rsw nonegotiate\r",
                  "interface GigabitEthernet1\r\n switchport mode trunk\r\n switchport "
                  "nonegotiate\r\n shutdown\r\n",
                  {"Negotiation of Trunking: Off"}},
        form_case{"no_switchport_mode",
                  "sw mode trunk\rno switchport mode\r",
                  "interface GigabitEthernet1\r\n shutdown\r\n",
                  {"Administrative Mode: dynamic auto"}},
        form_case{"no_switchport_mode_access_is_no_switchport_mode",
                  "sw mode access\rno switchport mode access\r",
                  "interface GigabitEthernet1\r\n shutdown\r\n",
                  {"Administrative Mode: dynamic auto"}},
        form_case{"no_switchport_mode_trunk_is_no_switchport_mode",
                  "sw mode trunk\rno switchport mode trunk\r",
                  "interface GigabitEthernet1\r\n shutdown\r\n",
                  {"Administrative Mode: dynamic auto"}},
        // A range starts at three VLANs in a row.
        form_case{
            "two_vlans_in_a_row_are_no_range",
            "sw mode trunk\rsw trunk allowed vlan 1,123-124,200-202\r",
            "interface GigabitEthernet1\r\n switchport trunk allowed vlan 1,123,124,200-202\r\n"
            " switchport mode trunk\r\n shutdown\r\n",
            {"Trunking VLANs Enabled: 1,123,124,200-202"}},
        form_case{"no_switchport_trunk_allowed_vlan",
                  "sw mode trunk\rsw trunk allowed vlan 5,7\rno switchport trunk allowed vlan\r",
                  "interface GigabitEthernet1\r\n switchport mode trunk\r\n shutdown\r\n",
                  {"Trunking VLANs Enabled: ALL"}},
        form_case{"no_switchport_trunk_allowed_vlan_goes_back_to_the_start_list",
                  "sw mode trunk\rsw trunk allowed vlan 5,7\rno switchport trunk allowed vlan\r",
                  "interface GigabitEthernet1\r\n switchport trunk allowed vlan 1\r\n switchport "
                  "mode trunk\r\n shutdown\r\n",
                  {"Trunking VLANs Enabled: 1"},
                  [] {
                      switch_settings settings;
                      // The ports start with the list 1 instead of the full range, so the no form
                      // goes back to 1. The section then writes the list out, while a port that
                      // allows the full range has no such line.
                      settings.trunk_allowed = "1";
                      return settings;
                  }()},
        form_case{"no_switchport_access_vlan",
                  "sw acc vlan 30\rno switchport access vlan\r",
                  "interface GigabitEthernet1\r\n shutdown\r\n",
                  {"Access Mode VLAN: 1 (default)"}},
        form_case{"a_port_whose_vlan_is_gone",
                  "sw mode access\rsw acc vlan 30\rno vlan 30\rint gi1\r",
                  "interface GigabitEthernet1\r\n switchport access vlan 30\r\n switchport mode "
                  "access\r\n shutdown\r\n",
                  {"Access Mode VLAN: 30 (Inactive)"}},
        form_case{"default_interface",
                  "no shut\rdescription x\rsw mode trunk\rsw trunk allowed vlan 5\rspeed "
                  "100\rspanning-tree portfast\rexit\rdefault interface gi1\r",
                  "interface GigabitEthernet1\r\n shutdown\r\n",
                  {"Administrative Mode: dynamic auto", "Trunking VLANs Enabled: ALL"}},
        form_case{"default_interface_on_a_factory_default_switch",
                  "shutdown\rsw mode access\rexit\rdefault interface gi1\r",
                  "interface GigabitEthernet1\r\n",
                  {"Administrative Mode: dynamic auto", "Operational Mode: static access"},
                  factory_default()}),
    [](const testing::TestParamInfo<form_case>& info) { return std::string(info.param.name); });

TEST(paging, stops_at_more_until_a_key_and_not_at_length_zero) {
    console_session session(sim_mode::privileged);
    session.type("terminal length 6\r");
    const std::string first = session.type("show running-config\r", 60);
    // The echo's line, then five lines of output, then the pause.
    ASSERT_GE(first.size(), 24U);
    // 24 bytes: 14 for the fifth line of output with its line end, and 10 for the pause.
    EXPECT_EQ(first.substr(first.size() - 24), "version 15.0\r\n --More-- ");
    std::size_t lines = 0;
    // Counts line feeds: one ends the echo and five end lines of output. The pause has none, since
    // the cursor stays on its line.
    for (std::size_t at = first.find('\n'); at != std::string::npos; at = first.find('\n', at + 1))
        ++lines;
    EXPECT_EQ(lines, 1U + 5U) << first;

    // The pause is 10 columns wide: 10 backspaces go back over it, 10 spaces blank it, and 10 more
    // backspaces return to the line's start for whatever comes next.
    const std::string erase = "\b\b\b\b\b\b\b\b\b\b          \b\b\b\b\b\b\b\b\b\b";
    // A carriage return brings one line. 33 bytes are the 30 of the erasure and "!" with its line
    // end; the new pause comes right after them and is caught by the wait for silence.
    EXPECT_EQ(session.type("\r", 33), erase + "!\r\n --More-- ");
    // A space brings a page of five lines, as many as the first page had after its echo.
    const std::string page = session.type(" ", 40);
    EXPECT_EQ(page, erase +
                        "hostname Switch\r\n!\r\ninterface GigabitEthernet1\r\n"
                        " shutdown\r\n!\r\n --More-- ");
    // q drops the rest of the output: the pause is wiped and the prompt's 7 characters come in its
    // place.
    EXPECT_EQ(session.type("q", erase.size() + 7), erase + "Switch#");

    session.type("terminal length 0\r");
    const std::string whole = session.type("show running-config\r", 1300);
    EXPECT_EQ(whole.find("--More--"), std::string::npos);
    // 14 bytes: "end" with its line end, the empty line after a running configuration, and the
    // prompt.
    EXPECT_EQ(whole.substr(whole.size() - 14), "end\r\n\r\nSwitch#");
}

// A line wider than the terminal takes the screen lines it wraps onto, and a page holds fewer.
TEST(paging, a_line_wider_than_the_terminal_takes_the_lines_it_wraps_onto) {
    // At width 0 a line counts as one however long it is; at 40 it counts as the screen lines it
    // fills.
    for (const int width : {0, 40}) {
        console_session session(sim_mode::privileged);
        // " description " and 100 letters make 113 columns, two full lines of 40 and part of a
        // third. The terminal settings are typed first, in privileged mode, and "end" returns
        // there for the show command.
        session.type("terminal length 8\rterminal width " + std::to_string(width) +
                     "\rconf t\rint gi1\rdescription " + std::string(100, 'x') + "\rend\r");
        const std::string page = session.type("show running-config interface gi1\r", 200);
        // The pause has to come at both widths. Without the assertion, npos would make substr
        // return the whole screen as if it were one page.
        const std::size_t more = page.find(" --More-- ");
        ASSERT_NE(more, std::string::npos) << page;
        const std::string shown = page.substr(0, more);
        if (width == 0) {
            // Counted as one line, the description leaves room on the page for the line that
            // follows it.
            EXPECT_NE(shown.find(" shutdown\r\n"), std::string::npos) << shown;
        } else {
            // Its three lines are more than the page has left, so the pause comes before the
            // description and doesn't cut it in the middle.
            EXPECT_EQ(shown.find(" description "), std::string::npos) << shown;
        }
    }
}

TEST(configuration, running_is_saved_only_by_write_memory_or_copy) {
    // "copy" asks for a file name, so its second line is the answer to that question; "write
    // memory" asks nothing. The body runs once for each, on a switch of its own.
    for (const char* save : {"write memory\r", "copy run start\rstartup-config\r"}) {
        SCOPED_TRACE(save);
        console_session session(sim_mode::config);
        session.type("vlan 42\rint gi3\rsw acc vl 42\rno shut\rend\r");
        // VLAN 42 and port 3's changes are in the running configuration alone so far.
        EXPECT_FALSE(session.sw.running == session.sw.startup);
        const json_value unsaved = state_of(state_json(session.sw));
        // A missing member has the kind none, so the kind is checked first; otherwise a JSON
        // without "saved" could pass for one that says false.
        EXPECT_EQ(unsaved.member("saved").type, json_value::kind::boolean);
        EXPECT_FALSE(unsaved.member("saved").boolean);
        EXPECT_NE(state_table(session.sw).find("not saved"), std::string::npos);
        // This is the startup configuration written out as text, in which the VLAN typed above
        // must not be found before the save.
        EXPECT_EQ(show_config(session.sw, session.sw.startup, false).find("vlan 42"),
                  std::string::npos);

        // "[OK]" closes both ways of saving, after whatever question came first.
        EXPECT_NE(session.type(save, 30).find("[OK]"), std::string::npos);
        EXPECT_TRUE(session.sw.running == session.sw.startup);
        // The line feed and the words up to "saved" tie this to the start of a line and keep "not
        // saved" from matching.
        EXPECT_NE(state_table(session.sw).find("\nRunning configuration: saved"),
                  std::string::npos);
        const json_value state = state_of(state_json(session.sw));
        EXPECT_EQ(state.member("saved").type, json_value::kind::boolean);
        EXPECT_TRUE(state.member("saved").boolean);
        // Read from the startup part of the JSON, which now has port 3 on VLAN 42 with its trunk
        // list still full. The inner parentheses keep the commas between the braces from splitting
        // the macro's arguments.
        EXPECT_EQ(port_of(state.member("startup"), 3), (port_state{3, true, false, 42, "1-4094"}));
        // VLAN 1 is there from the start and 42 was made above; the reserved VLANs that show vlan
        // brief lists are not part of the set.
        EXPECT_EQ(vlans_of(state.member("startup")), (std::vector<int>{1, 42}));
        EXPECT_NE(show_config(session.sw, session.sw.startup, false)
                      .find("interface GigabitEthernet3\r\n switchport access vlan 42\r\n"),
                  std::string::npos);
    }
}

// A trunk allows every VLAN until told otherwise; its list may name VLANs that don't exist.
TEST(configuration, trunk_lists_replace_add_and_remove) {
    console_session session(sim_mode::config);
    session.type("vlan 5\rvlan 6\rvlan 7\rint gi1\rsw mode trunk\r");
    // Reads the switch's own state anew at each call, not the screen. Ports are indexed from 0, so
    // ports[0] is gi1.
    const auto allowed = [&] { return vlan_ranges(session.sw.running.ports[0].allowed); };
    EXPECT_EQ(allowed(), "1-4094");
    session.type("sw trunk allowed vlan add 100\r");
    // The list is full already, so adding 100 to it changes nothing.
    EXPECT_EQ(allowed(), "1-4094");
    session.type("sw trunk allowed vlan except 2-9,100\r");
    // "except" gives the full range less the list: 2-9 leaves 1 by itself, and 100 splits the rest
    // in two.
    EXPECT_EQ(allowed(), "1,10-99,101-4094");
    session.type("sw trunk allowed vlan none\r");
    // An empty list is a state of its own, not another way to write the full range.
    EXPECT_EQ(allowed(), "");
    session.type("sw trunk allowed vlan all\r");
    EXPECT_EQ(allowed(), "1-4094");
    session.type("sw trunk allowed vlan 5-7\r");
    // A plain list replaces the old one, so nothing of the full range is left.
    EXPECT_EQ(allowed(), "5-7");
    session.type("sw trunk allowed vlan remove 6\r");
    EXPECT_EQ(allowed(), "5,7");
    session.type("sw trunk allowed vlan add 1,6\r");
    // 1 is new, and 6 fills the gap between 5 and 7, so those three are written as a range again.
    EXPECT_EQ(allowed(), "1,5-7");
    // VLAN 8 was not made, and yet the screen has no message, just the echo and the prompt. An
    // access port differs: a VLAN it names is made, and the console says so.
    EXPECT_EQ(session.type("sw trunk allowed vlan add 8\r", 40),
              "sw trunk allowed vlan add 8\r\nSwitch(config-if)#");
    EXPECT_EQ(allowed(), "1,5-8");
}

struct login_case {
    const char* name;
    switch_settings settings;
    std::string keys;
    std::string screen;
    sim_mode after;
};

void PrintTo(const login_case& c, std::ostream* out) {
    *out << c.name;
}

class login : public testing::TestWithParam<login_case> {};

TEST_P(login, shows_the_options_before_the_prompts) {
    const login_case& c = GetParam();
    // The greeting isn't on the screen yet. An empty first line brings it, after the banner if
    // there is one, while a row that types the user name at once sees just its echo and the
    // password prompt.
    console_session session(sim_mode::login_user, c.settings);
    EXPECT_EQ(session.type(c.keys, c.screen.size()), c.screen);
    EXPECT_EQ(static_cast<int>(session.sw.mode), static_cast<int>(c.after));
}

switch_settings with_secret() {
    switch_settings settings;
    // The question mark belongs to the secret: at a password prompt it has to go in as a character
    // and not ask for help.
    settings.enable_secret = "s?cret";
    return settings;
}

switch_settings with_banner() {
    switch_settings settings;
    // The text has a plain line feed, which the screen must show as CR LF.
    settings.banner = "Lab switch\nAuthorised use only";
    return settings;
}

switch_settings asleep() {
    switch_settings settings;
    // The console shows nothing until a carriage return comes; a bare line feed doesn't count as
    // one. After a logout it waits again.
    settings.press_return = true;
    return settings;
}

// An empty secret is refused on the spot as "Access denied", while a wrong one brings the password
// prompt again and the third wrong one ends with "Bad secrets". Both go back to user mode, and
// none of the answers is echoed. The heading "User Access Verification" comes with the first user
// name prompt; a failed login brings the bare prompt alone.
INSTANTIATE_TEST_SUITE_P(
    options, login,
    testing::Values(
        login_case{"enable_asks_the_secret", with_secret(), "tulka\rtulka\ren\rs?cret\r",
                   "tulka\r\nPassword: \r\nSwitch>en\r\nPassword: \r\nSwitch#",
                   sim_mode::privileged},
        login_case{
            "an_empty_secret_is_refused_at_once", with_secret(), "tulka\rtulka\ren\r\r",
            "tulka\r\nPassword: \r\nSwitch>en\r\nPassword: \r\n% Access denied\r\n\r\nSwitch>",
            sim_mode::user_exec},
        login_case{"three_wrong_secrets_are_refused", with_secret(), "tulka\rtulka\ren\rx\ry\rz\r",
                   "tulka\r\nPassword: \r\nSwitch>en\r\nPassword: \r\nPassword: \r\nPassword: "
                   "\r\n% Bad secrets\r\n\r\nSwitch>",
                   sim_mode::user_exec},
        login_case{"banner_before_the_login_prompt", with_banner(), "\r",
                   "\r\nLab switch\r\nAuthorised use only\r\n\r\n\r\nUser Access "
                   "Verification\r\n\r\nUsername: ",
                   sim_mode::login_user},
        login_case{"user_access_verification_only_first",
                   {},
                   "\rx\ry\r",
                   "\r\n\r\nUser Access Verification\r\n\r\nUsername: x\r\nPassword: \r\n% "
                   "Login invalid\r\n\r\nUsername: ",
                   sim_mode::login_user},
        login_case{"asleep_a_bare_lf_does_not_wake", asleep(), "\n\n", "", sim_mode::login_user},
        login_case{"asleep_a_cr_wakes", asleep(), "\n\r\n",
                   "\r\n\r\nUser Access Verification\r\n\r\nUsername: ", sim_mode::login_user},
        login_case{"logging_out_sleeps_again", asleep(), "\rtulka\rtulka\rexit\r\n",
                   "\r\n\r\nUser Access Verification\r\n\r\nUsername: tulka\r\nPassword: "
                   "\r\nSwitch>exit\r\n\r\n\r\nSwitch con0 is now "
                   "available\r\n\r\n\r\n\r\n\r\n\r\nPress RETURN to get started.\r\n",
                   sim_mode::login_user}),
    [](const testing::TestParamInfo<login_case>& info) { return std::string(info.param.name); });

// The faults of a line and its answer: a line that arrives, or comes back, as another, a refusal,
// line ends of another form. What the screen shows (its echo included) and what the switch took.
struct faulty_line_case {
    const char* name;
    sim_mode start;
    // The line numbers in it count from 1 over the lines typed in keys.
    switch_faults faults;
    std::string keys;
    std::string screen;
    // Tells what the switch took, which can differ from what the screen says, as with a garbled
    // echo.
    std::string vlans;      // the running VLANs afterwards, as IOS lists them
    int access_vlan_3 = 1;  // port 3's access VLAN afterwards
};

void PrintTo(const faulty_line_case& c, std::ostream* out) {
    *out << c.name;
}

class faulty_line : public testing::TestWithParam<faulty_line_case> {};

TEST_P(faulty_line, arrives_or_comes_back_changed) {
    const faulty_line_case& c = GetParam();
    switch_settings settings;
    settings.faults = c.faults;
    console_session session(c.start, settings);
    if (c.start == sim_mode::config_if) session.sw.current_port = 3;
    EXPECT_EQ(session.type(c.keys, c.screen.size()), c.screen);
    EXPECT_EQ(vlan_ranges(session.sw.running.vlans), c.vlans);
    // Rows that leave port 3 alone are compared as well and must find it still in VLAN 1.
    EXPECT_EQ(session.sw.running.ports[2].access_vlan, c.access_vlan_3);
}

// The line's last digit goes up by one, so 100 becomes 101, but a 9 goes down, so 19 becomes 18
// and keeps its length. The switch takes the line as changed and echoes it so.
switch_faults changing_digit(long line) {
    switch_faults faults;
    set_line_fault(faults, line_fault_kind::change_digit, line);
    return faults;
}

// The echo alone is spoiled: "vlan 100" shows as "vxan 100", while VLAN 100 is made.
switch_faults garbling_echo(long line) {
    switch_faults faults;
    set_line_fault(faults, line_fault_kind::garble_echo, line);
    return faults;
}

// The last character before the line end goes missing both on the screen and for the switch: "vlan
// 100" arrives as "vlan 10", which is just as valid and makes another VLAN.
switch_faults losing_last_byte(long line) {
    switch_faults faults;
    set_line_fault(faults, line_fault_kind::lose_last_byte, line);
    return faults;
}

// The line looks accepted, prompt included, before its refusal comes, and what it asked for isn't
// done. With an empty text the switch uses its own message, the one in late_error.
switch_faults refusing_late(long line, const std::string& text = "") {
    switch_faults faults;
    set_line_fault(faults, line_fault_kind::late_refusal, line, text);
    return faults;
}

// Faults of the lines' table, given as rows in any order.
switch_faults on_lines(const std::vector<line_fault>& rows) {
    switch_faults faults;
    // The table is filled directly, so its rows can stand in an order that the command line's
    // options would not leave them in.
    faults.lines = rows;
    return faults;
}

using k = line_fault_kind;

switch_faults ending_lines_with_nul() {
    switch_faults faults;
    // This changes what the switch sends, the line end of the echo included; the keys still end in
    // a plain carriage return. The literal below becomes a string with sizeof less 1 as its
    // length, which drops the terminating NUL and keeps the ones inside.
    faults.cr_nul = true;
    return faults;
}

// Each line end as CR NUL LF: the literal holds its NULs, and its length says where it ends.
constexpr char nul_ended[] =
    "vlan 7\r\0\nSwitch(config-vlan)#do wr\r\0\nBuilding configuration...\r\0\n[OK]\r\0\n"
    "Switch(config-vlan)#";

// Begins with a line end because the prompt is already on the screen when it comes. The rows put
// the prompt that follows it themselves.
const std::string late_error = "\r\n% Error: configuration locked, the line was not applied\r\n";

// words is the beginning of the interface line to refuse: "switchport access" and the shorter
// "switchport" both catch "switchport access vlan 5". Line feeds in the text come out as CR LF,
// and one more line end follows it, so a text that ends in two shows three.
switch_faults refusing(const std::string& words, const std::string& text) {
    switch_faults faults;
    faults.refuse_port_line = words;
    faults.refusal = text;
    return faults;
}

// In interface mode a changed number has two effects to check: access VLAN 18 is made, so the
// VLANs become "1,18", and port 3 is moved to it. A refused line leaves both as they started. The
// late refusal must also come before the next line's echo, though both lines are typed in one go.
INSTANTIATE_TEST_SUITE_P(
    faults, faulty_line,
    testing::Values(
        faulty_line_case{"changed_digit_makes_another_valid_line", m::config, changing_digit(2),
                         "vlan 10\rvlan 100\r",
                         "vlan 10\r\nSwitch(config-vlan)#vlan 101\r\nSwitch(config-vlan)#",
                         "1,10,101"},
        faulty_line_case{"changed_nine_becomes_eight", m::config_if, changing_digit(1),
                         "switchport access vlan 19\r",
                         "switchport access vlan 18\r\n% Access VLAN does not exist. Creating vlan "
                         "18\r\nSwitch(config-if)#",
                         "1,18", 18},
        faulty_line_case{"a_line_without_a_digit_is_left_alone", m::config, changing_digit(1),
                         "exit\r", "exit\r\nSwitch#", "1"},
        faulty_line_case{"garbled_echo_of_a_line_taken_as_sent", m::config, garbling_echo(2),
                         "vlan 7\rvlan 100\r",
                         "vlan 7\r\nSwitch(config-vlan)#vxan 100\r\nSwitch(config-vlan)#",
                         "1,7,100"},
        faulty_line_case{"refusal_with_a_text_of_its_own", m::config_if,
                         refusing("switchport access", "Command authorization failed."),
                         "switchport access vlan 5\r",
                         "switchport access vlan 5\r\nCommand authorization failed.\r\n"
                         "Switch(config-if)#",
                         "1"},
        faulty_line_case{"refusal_in_colour_over_lines", m::config_if,
                         refusing("switchport", "\x1b[31m% Bad VLAN list\x1b[0m\n\n"),
                         "switchport access vlan 5\r",
                         "switchport access vlan 5\r\n\x1b[31m% Bad VLAN list\x1b[0m\r\n\r\n\r\n"
                         "Switch(config-if)#",
                         "1"},
        faulty_line_case{"lost_last_byte_makes_another_valid_line", m::config_if,
                         losing_last_byte(1), "switchport access vlan 100\r",
                         "switchport access vlan 10\r\n% Access VLAN does not exist. Creating vlan "
                         "10\r\nSwitch(config-if)#",
                         "1,10", 10},
        faulty_line_case{"lost_last_byte_of_the_nth_line_alone", m::config, losing_last_byte(2),
                         "vlan 10\rvlan 100\rvlan 200\r",
                         "vlan 10\r\nSwitch(config-vlan)#vlan 10\r\nSwitch(config-vlan)#vlan "
                         "200\r\nSwitch(config-vlan)#",
                         "1,10,200"},
        faulty_line_case{"late_refusal_after_the_prompt_before_the_next_echo", m::config_if,
                         refusing_late(1), "switchport access vlan 100\rexit\r",
                         "switchport access vlan 100\r\nSwitch(config-if)#" + late_error +
                             "Switch(config-if)#exit\r\nSwitch(config)#",
                         "1"},
        faulty_line_case{"late_refusal_of_the_nth_line_with_a_text_of_its_own", m::config,
                         refusing_late(2, "Command authorization failed.\nTry again."),
                         "vlan 7\rvlan 8\r",
                         "vlan 7\r\nSwitch(config-vlan)#vlan 8\r\nSwitch(config-vlan)#\r\n"
                         "Command authorization failed.\r\nTry again.\r\nSwitch(config-vlan)#",
                         "1,7"},
        faulty_line_case{"cr_nul_lf_ends_every_line_sent", m::config, ending_lines_with_nul(),
                         "vlan 7\rdo wr\r", std::string(nul_ended, sizeof nul_ended - 1), "1,7"},
        // Two faults on one line: a lost line is lost whatever else it had; a late refusal still
        // gets its zero byte before the prompt.
        faulty_line_case{"a_lost_line_is_neither_refused_nor_answered", m::config,
                         on_lines({{k::zero_byte, 1}, {k::late_refusal, 1}, {k::drop, 1}}),
                         "vlan 7\rvlan 8\r", "vlan 8\r\nSwitch(config-vlan)#", "1,8"},
        faulty_line_case{
            "a_late_refusal_with_a_zero_byte", m::config,
            on_lines({{k::late_refusal, 1}, {k::zero_byte, 1}}), "vlan 7\r",
            "vlan 7\r\nSwitch(config)#" + late_error + std::string(1, '\0') + "Switch(config)#",
            "1"},
        faulty_line_case{"a_lost_line_is_not_hung_up_on", m::config,
                         on_lines({{k::hang_up, 1}, {k::drop, 1}}), "vlan 7\r", "", "1"}),
    [](const testing::TestParamInfo<faulty_line_case>& info) {
        return std::string(info.param.name);
    });

// The consoles that other faults make, or a console server between them and the client: what the
// screen shows, the mode the console is in afterwards, the VLANs it has and whether gi1 is shut.
struct console_fault_case {
    const char* name;
    sim_mode start;
    switch_settings settings;
    std::string keys;
    std::string screen;
    sim_mode after;
    // The one VLAN that a switch starts with in this set.
    std::string vlans = "1";
    // Ports start shut unless the settings enable them. Where half_typed enables them, true means
    // that the "shutdown" ran and false that it did not.
    bool gi1_shut = true;
};

void PrintTo(const console_fault_case& c, std::ostream* out) {
    *out << c.name;
}

class faulty_console : public testing::TestWithParam<console_fault_case> {};

TEST_P(faulty_console, shows_what_it_shows_and_does_what_it_does) {
    const console_fault_case& c = GetParam();
    console_session session(c.start, c.settings);
    EXPECT_EQ(session.type(c.keys, c.screen.size()), c.screen);
    EXPECT_EQ(static_cast<int>(session.sw.mode), static_cast<int>(c.after));
    EXPECT_EQ(vlan_ranges(session.sw.running.vlans), c.vlans);
    EXPECT_EQ(session.sw.running.ports[0].shutdown, c.gi1_shut);
}

switch_settings on_every_line(line_fault_kind kind) {
    switch_settings settings;
    // every_line stands where a line's number would, so the fault isn't tied to one line as in the
    // tests above.
    set_line_fault(settings.faults, kind, every_line);
    return settings;
}

// A carriage return reaches the switch as two line ends, where a client's own CR LF counts as one.
// The second answers whatever the first brought up: a password or an enable secret gets an empty
// answer, and a mode prompt one more prompt.
switch_settings through_crlf_server(const std::string& enable_secret = "") {
    switch_settings settings = on_every_line(k::cr_to_crlf);
    settings.enable_secret = enable_secret;
    return settings;
}

// What the first EOT brings at the login. The rows put a banner, or the question that was
// declined, right before it.
const std::string first_login = "\r\n\r\nUser Access Verification\r\n\r\nUsername: ";

// Without echo, what the switch itself writes still comes: line ends, prompts and messages. The
// word that Tab completes isn't shown either, yet the switch has it, since VLAN 7 is made. A line
// that ends in the client's own CR LF gets three prompts through the CR LF server: one for the
// line and two more.
INSTANTIATE_TEST_SUITE_P(
    echo_and_line_ends, faulty_console,
    testing::Values(
        console_fault_case{"no_echo_shows_the_line_ends_and_prompts_alone", m::config,
                           on_every_line(k::no_echo), "vlan 7\rdo wr\r",
                           "\r\nSwitch(config-vlan)#\r\n" + saved + "Switch(config-vlan)#",
                           m::config_vlan, "1,7"},
        console_fault_case{"no_echo_of_a_completed_word", m::config, on_every_line(k::no_echo),
                           "vl\t7\r", "\r\nSwitch(config-vlan)#", m::config_vlan, "1,7"},
        console_fault_case{"no_echo_of_a_user_name", m::login_user, on_every_line(k::no_echo),
                           "\x04tulka\rtulka\r", first_login + "\r\nPassword: \r\nSwitch>",
                           m::user_exec},
        console_fault_case{"crlf_after_a_user_name_is_an_empty_password", m::login_user,
                           through_crlf_server(), "\x04tulka\r",
                           first_login + "tulka\r\nPassword: \r\n% Login invalid\r\n\r\nUsername: ",
                           m::login_user},
        console_fault_case{"crlf_after_enable_is_an_empty_secret", m::user_exec,
                           through_crlf_server("s3"), "enable\r",
                           "enable\r\nPassword: \r\n% Access denied\r\n\r\nSwitch>", m::user_exec},
        console_fault_case{"crlf_at_a_mode_prompt_is_one_more_prompt", m::config,
                           through_crlf_server(), "vlan 7\r",
                           "vlan 7\r\nSwitch(config-vlan)#\r\nSwitch(config-vlan)#", m::config_vlan,
                           "1,7"},
        console_fault_case{"crlf_after_a_client_s_crlf_is_two_more", m::config,
                           through_crlf_server(), "vlan 7\r\n",
                           "vlan 7\r\nSwitch(config-vlan)#\r\nSwitch(config-vlan)#\r\n"
                           "Switch(config-vlan)#",
                           m::config_vlan, "1,7"}),
    [](const testing::TestParamInfo<console_fault_case>& info) {
        return std::string(info.param.name);
    });

// A line left typed at the start, the cursor where the option puts it (-1: at the line's end),
// on a switch whose ports start enabled, so that a "shutdown" that runs shows.
switch_settings half_typed(const std::string& text, long at = -1) {
    switch_settings settings;
    settings.ports_enabled = true;
    settings.faults.half_typed = text;
    // Counts the characters before the cursor: 2 in "shtdown" puts it between the h and the t,
    // where a typed u completes the word.
    settings.faults.half_typed_at = at;
    return settings;
}

// No echo stands before it: the text was on the line already, so a carriage return brings just a
// line end and the prompt.
const std::string at_gi1 = "\r\nSwitch(config-if)#";

// With the cursor at 3 in "shutdown", the EOT deletes the t and redraws "down", a space and five
// backspaces; Ctrl-E writes "down" to reach the end, and Ctrl-U wipes the 7 characters left.
// Ctrl-U from the middle takes just what stands before the cursor, so of "xxshutdown" the
// "shutdown" is left and runs. An EOT at position 0 makes the line "hutdown", which is refused at
// its second letter, column 1.
INSTANTIATE_TEST_SUITE_P(
    half_typed_line, faulty_console,
    testing::Values(
        console_fault_case{"the_first_carriage_return_runs_it", m::config_if,
                           half_typed("shutdown"), "\r", at_gi1, m::config_if},
        console_fault_case{"the_eot_at_its_end_leaves_it_whole", m::config_if,
                           half_typed("shutdown"), "\x04\r", at_gi1, m::config_if},
        console_fault_case{
            "the_eot_at_its_start_takes_its_first_letter", m::config_if, half_typed("shutdown", 0),
            "\x04\r",
            "hutdown \b\b\b\b\b\b\b\b\r\n" + spaces(18 + 1) + invalid + "Switch(config-if)#",
            m::config_if, "1", false},
        console_fault_case{"ctrl_e_then_ctrl_u_clears_it_from_its_middle", m::config_if,
                           half_typed("shutdown", 3), "\x04\x05\x15\r",
                           "down \b\b\b\b\bdown\b \b\b \b\b \b\b \b\b \b\b \b\b \b" + at_gi1,
                           m::config_if, "1", false},
        console_fault_case{"ctrl_e_then_ctrl_u_clears_it_from_its_end", m::config_if,
                           half_typed("shutdown"), "\x04\x05\x15\r", erase_on_screen(8) + at_gi1,
                           m::config_if, "1", false},
        console_fault_case{"ctrl_u_in_its_middle_keeps_what_follows", m::config_if,
                           half_typed("xxshutdown", 2), "\x15\r",
                           "\b\bshutdown  \b\b\b\b\b\b\b\b\b\b" + at_gi1, m::config_if},
        console_fault_case{"a_key_goes_in_at_the_cursor", m::config_if, half_typed("shtdown", 2),
                           "u\r", "utdown\b\b\b\b\b" + at_gi1, m::config_if},
        console_fault_case{"backspace_takes_the_character_before_the_cursor", m::config_if,
                           half_typed("shuxtdown", 4), "\b\r", "\btdown \b\b\b\b\b\b" + at_gi1,
                           m::config_if},
        console_fault_case{"ctrl_w_takes_the_word_before_the_cursor", m::config_if,
                           half_typed("xyz shutdown", 4), "\x17\r",
                           "\b\b\b\bshutdown    \b\b\b\b\b\b\b\b\b\b\b\b" + at_gi1, m::config_if},
        console_fault_case{"at_the_login_it_is_the_user_name", m::login_user, half_typed("tulka"),
                           "\rtulka\r", "\r\nPassword: \r\nSwitch>", m::user_exec, "1", false}),
    [](const testing::TestParamInfo<console_fault_case>& info) {
        return std::string(info.param.name);
    });

// IOS makes a VLAN when VLAN mode is left; with the fault, leaving says why it made none.
switch_settings refusing_commit(long times = 0) {
    switch_settings settings;
    settings.faults.vlan_commit_refusal =
        "% Failed to create VLANs 2000\nExtended VLAN(s) not allowed in current VTP mode.";
    // 0 refuses commits without end, as the row with VLANs 2000 and 30 shows; 1 refuses the first
    // and lets the next one through.
    settings.faults.vlan_commits_refused = times;
    return settings;
}

// Begins with the line end of the command that leaves VLAN mode, so the rows put that command's
// echo, or ^Z, right before it.
const std::string commit_refused =
    "\r\n% Failed to create VLANs 2000\r\nExtended VLAN(s) not allowed in current VTP mode.\r\n";

// The line that leaves VLAN mode shows the refusal and still does its own work: "vlan 30" shows it
// for 2000, then enters VLAN 30, which is refused in turn at "exit". Until VLAN mode is left the
// VLAN isn't in the database, so a show command typed there doesn't find it. A refused VLAN takes
// its name along: made again without one, it is VLAN2000. A VLAN that exists has nothing to
// commit, so leaving it brings no refusal.
INSTANTIATE_TEST_SUITE_P(
    vlan_commit, faulty_console,
    testing::Values(
        console_fault_case{
            "refused_at_exit", m::config, refusing_commit(), "vlan 2000\rexit\r",
            "vlan 2000\r\nSwitch(config-vlan)#exit" + commit_refused + "Switch(config)#",
            m::config},
        console_fault_case{"refused_at_end", m::config, refusing_commit(), "vlan 2000\rend\r",
                           "vlan 2000\r\nSwitch(config-vlan)#end" + commit_refused + "Switch#",
                           m::privileged},
        console_fault_case{"refused_at_ctrl_z", m::config, refusing_commit(), "vlan 2000\r\x1a",
                           "vlan 2000\r\nSwitch(config-vlan)#^Z" + commit_refused + "Switch#",
                           m::privileged},
        console_fault_case{"refused_at_another_vlan_and_at_its_exit", m::config, refusing_commit(),
                           "vlan 2000\rvlan 30\rexit\r",
                           "vlan 2000\r\nSwitch(config-vlan)#vlan 30" + commit_refused +
                               "Switch(config-vlan)#exit" + commit_refused + "Switch(config)#",
                           m::config},
        console_fault_case{"refused_at_an_interface_line", m::config, refusing_commit(),
                           "vlan 2000\rinterface gi1\r",
                           "vlan 2000\r\nSwitch(config-vlan)#interface gi1" + commit_refused +
                               "Switch(config-if)#",
                           m::config_if},
        console_fault_case{"the_first_time_alone", m::config, refusing_commit(1),
                           "vlan 2000\rexit\rvlan 2000\rexit\r",
                           "vlan 2000\r\nSwitch(config-vlan)#exit" + commit_refused +
                               "Switch(config)#vlan 2000\r\nSwitch(config-vlan)#exit\r\n"
                               "Switch(config)#",
                           m::config, "1,2000"},
        console_fault_case{"a_refused_vlan_s_name_goes_with_it", m::config, refusing_commit(1),
                           "vlan 2000\rname lab\rexit\rvlan 2000\rexit\rdo show vlan brief | "
                           "include ^2000\r",
                           "vlan 2000\r\nSwitch(config-vlan)#name lab\r\nSwitch(config-vlan)#exit" +
                               commit_refused +
                               "Switch(config)#vlan 2000\r\nSwitch(config-vlan)#exit\r\n"
                               "Switch(config)#do show vlan brief | include ^2000\r\n2000 "
                               "VLAN2000                         active    \r\nSwitch(config)#",
                           m::config, "1,2000"},
        console_fault_case{"none_made_before_vlan_mode_is_left", m::config, refusing_commit(1),
                           "vlan 30\rdo show vlan id 30\r",
                           "vlan 30\r\nSwitch(config-vlan)#do show vlan id 30\r\nVLAN id 30 not "
                           "found in current VLAN database\r\nSwitch(config-vlan)#",
                           m::config_vlan},
        console_fault_case{"a_vlan_there_already_is_no_commit", m::config, refusing_commit(),
                           "vlan 1\rexit\r",
                           "vlan 1\r\nSwitch(config-vlan)#exit\r\nSwitch(config)#", m::config}),
    [](const testing::TestParamInfo<console_fault_case>& info) {
        return std::string(info.param.name);
    });

// What comes at once and what is held back: the reply delay holds every answer, the login delay
// the answers to a user name, a password and an enable secret alone, and a late refusal comes
// after the prompt. The line end comes at once; what is held back is a run of output due at
// least ms later, the line's own clock.
struct held_turn {
    std::string keys;
    // Read before anything held back is sent: the echo with its line end, and the whole answer
    // where no delay applies.
    std::string at_once;
    std::string later;  // "": nothing held back
};

struct held_case {
    const char* name;
    sim_mode start;
    switch_settings settings;
    // A lower bound: the held part may come later than this but must not come sooner.
    long ms;
    // Typed in order at one console, so a turn starts in the mode that the one before it left.
    std::vector<held_turn> turns;
};

void PrintTo(const held_case& c, std::ostream* out) {
    *out << c.name;
}

class held_back : public testing::TestWithParam<held_case> {};

// What the other end has read once count bytes have come (or two seconds have passed).
std::string read_at_least(int slave, std::size_t count) {
    std::string got;
    // Returns as soon as count bytes are there and doesn't wait for silence, unlike type, so a
    // turn's first part can be looked at while the second is still held. Bytes that come along
    // with the expected ones are kept, so a surplus still spoils the comparison. The two seconds
    // start anew at each wait.
    while (got.size() < count) {
        pollfd readable{slave, POLLIN, 0};
        if (poll(&readable, 1, 2000) != 1) break;
        char bytes[4096];
        const ssize_t read_now = read(slave, bytes, sizeof bytes);
        if (read_now <= 0) break;
        got.append(bytes, static_cast<std::size_t>(read_now));
    }
    return got;
}

TEST_P(held_back, comes_after_the_line_end_and_no_sooner_than_asked) {
    const held_case& c = GetParam();
    console_session session(c.start, c.settings);
    console_io& io = session.console.io;
    for (const held_turn& turn : c.turns) {
        SCOPED_TRACE(turn.keys);
        // Taken before the keys go in. The switch starts its hold after this, so the time measured
        // can't come out shorter than the hold itself.
        const double typed = monotonic_seconds();
        ASSERT_TRUE(switch_input(session.sw, io, turn.keys.data(), turn.keys.size()));
        EXPECT_EQ(read_at_least(session.console.pty.slave, turn.at_once.size()), turn.at_once);
        if (turn.later.empty()) {
            // With no run waiting there is nothing more to come, which this shows without a wait.
            EXPECT_TRUE(io.runs.empty());
            continue;
        }
        ASSERT_FALSE(io.runs.empty());
        // A run's first member is the time at which it is due, on the clock of monotonic_seconds,
        // so the hold can be checked before it is over.
        EXPECT_GE(io.runs.front().first - typed, static_cast<double>(c.ms) / 1000.0);
        // Sends the held output once it is due. The clock read after it shows that it did wait.
        ASSERT_TRUE(session.console.drain());
        EXPECT_GE(monotonic_seconds() - typed, static_cast<double>(c.ms) / 1000.0);
        EXPECT_EQ(read_at_least(session.console.pty.slave, turn.later.size()), turn.later);
    }
}

switch_settings delaying(long reply_ms, long login_ms) {
    // Starts from with_secret so that "enable" asks for a secret and its answer can be timed too.
    // A delay of 0 holds nothing.
    switch_settings settings = with_secret();
    settings.reply_delay_ms = reply_ms;
    settings.faults.login_delay_ms = login_ms;
    return settings;
}

switch_settings splitting_banner(const std::string& banner) {
    switch_settings settings;
    settings.banner = banner;
    // The rows that use this give the same 200 as their own ms, so the two have to change
    // together.
    settings.faults.banner_split_ms = 200;
    return settings;
}

switch_settings late_refusal_of(long line) {
    switch_settings settings;
    set_line_fault(settings.faults, line_fault_kind::late_refusal, line);
    return settings;
}

// The two delays differ at "en": the reply delay sends its line end at once and the password
// prompt late, while the login delay holds neither, since "en" is no credential, and waits with
// the answer to the secret. A banner is cut right after the first thing in it that looks like a
// prompt, such as "Username: " or the host name with its #, and the rest is held in one piece even
// if it has another.
INSTANTIATE_TEST_SUITE_P(
    delays, held_back,
    testing::Values(
        held_case{"reply_delay_holds_every_answer",
                  sim_mode::login_user,
                  delaying(200, 0),
                  200,
                  {{"tulka\r", "tulka\r\n", "Password: "},
                   {"tulka\r", "\r\n", "Switch>"},
                   {"en\r", "en\r\n", "Password: "},
                   {"s?cret\r", "\r\n", "Switch#"},
                   {"wr\r", "wr\r\n", saved + "Switch#"}}},
        held_case{"login_delay_holds_the_answers_to_credentials_alone",
                  sim_mode::login_user,
                  delaying(0, 200),
                  200,
                  {{"\r", "\r\n\r\nUser Access Verification\r\n\r\nUsername: ", ""},
                   {"tulka\r", "tulka\r\n", "Password: "},
                   {"wrong\r", "\r\n", "% Login invalid\r\n\r\nUsername: "},
                   {"tulka\r", "tulka\r\n", "Password: "},
                   {"tulka\r", "\r\n", "Switch>"},
                   {"en\r", "en\r\nPassword: ", ""},
                   {"s?cret\r", "\r\n", "Switch#"},
                   {"wr\r", "wr\r\n" + saved + "Switch#", ""}}},
        held_case{
            "late_refusal_after_the_prompt",
            sim_mode::config,
            late_refusal_of(2),
            10,
            {{"vlan 7\r", "vlan 7\r\nSwitch(config-vlan)#", ""},
             {"vlan 8\r", "vlan 8\r\nSwitch(config-vlan)#", late_error + "Switch(config-vlan)#"}}},
        held_case{
            "banner_split_after_its_password_prompt",
            sim_mode::login_user,
            splitting_banner("Lab\nPassword: see the wiki\nUsername: no"),
            200,
            {{"\x04", "\r\nLab\r\nPassword: ", "see the wiki\r\nUsername: no\r\n" + first_login}}},
        held_case{"banner_split_after_a_mode_prompt",
                  sim_mode::login_user,
                  splitting_banner("Switch# is in the lab"),
                  200,
                  {{"\x04", "\r\nSwitch#", " is in the lab\r\n" + first_login}}},
        held_case{"banner_split_at_the_first_of_its_prompts",
                  sim_mode::login_user,
                  splitting_banner("Username: ask\nSwitch# is in the lab"),
                  200,
                  {{"\x04", "\r\nUsername: ", "ask\r\nSwitch# is in the lab\r\n" + first_login}}},
        held_case{"banner_without_a_prompt_goes_whole",
                  sim_mode::login_user,
                  splitting_banner("Lab switch"),
                  200,
                  {{"\x04", "\r\nLab switch\r\n" + first_login, ""}}}),
    [](const testing::TestParamInfo<held_case>& info) { return std::string(info.param.name); });

// A pending question comes at the first EOT or carriage return, instead of its answer. One of
// [confirm]'s kind takes a key: n declines it, and the console goes back to its prompt; y or a
// carriage return confirms it, and the switch reloads. A [yes/no] question takes a line.
struct question_case {
    const char* name;
    sim_mode start;
    // A plain pointer: the rows pass literals or reload_prompt.c_str(), and reload_prompt lasts as
    // long as the program, so the pointer is still good when the test runs.
    const char* question;
    std::string keys;
    std::string screen;
    sim_mode after;
    // What the switch has recorded in the end; asked means that the question is on the screen and
    // has no answer yet.
    question_state answer;
};

void PrintTo(const question_case& c, std::ostream* out) {
    *out << c.name;
}

class pending_question : public testing::TestWithParam<question_case> {};

TEST_P(pending_question, is_shown_once_and_answered_as_a_switch_does) {
    const question_case& c = GetParam();
    switch_settings settings;
    settings.faults.pending_question = c.question;
    console_session session(c.start, settings);
    EXPECT_EQ(session.type(c.keys, c.screen.size()), c.screen);
    EXPECT_EQ(static_cast<int>(session.sw.mode), static_cast<int>(c.after));
    EXPECT_EQ(static_cast<int>(session.sw.question), static_cast<int>(c.answer));
}

const std::string reload_prompt = "Proceed with reload? [confirm]";
// Follows straight on the question, because the key that confirms isn't echoed. It ends at a new
// login, whatever mode the question was asked in.
const std::string reloaded =
    "\r\n\r\n\r\nSystem restarting...\r\n\r\nBooting S3500-IPBASEK9-M...\r\nLoading "
    "\"flash:s3500-ipbasek9-mz.150-2.SE11.bin\"...done\r\n\r\n\r\nUser Access "
    "Verification\r\n\r\nUsername: ";

// In "\r\n\r\n" the first carriage return shows the question and the line feed goes with it, so
// the second pair is what confirms. "wr" is echoed but not run: its carriage return brings the
// question, and no "[OK]" follows. A [yes/no] question echoes its answer, asks again after a line
// that is neither, and takes an empty line as yes.
INSTANTIATE_TEST_SUITE_P(
    faults, pending_question,
    testing::Values(
        question_case{"eot_shows_it_n_declines_other_keys_do_nothing", m::login_user,
                      reload_prompt.c_str(), "\x04xn", "\r\n" + reload_prompt + first_login,
                      m::login_user, question_state::declined},
        question_case{"a_carriage_return_shows_it_and_the_next_confirms", m::privileged,
                      reload_prompt.c_str(), "\r\n\r\n", "\r\n" + reload_prompt + reloaded,
                      m::login_user, question_state::confirmed},
        question_case{"y_confirms", m::privileged, reload_prompt.c_str(), "\ry",
                      "\r\n" + reload_prompt + reloaded, m::login_user, question_state::confirmed},
        question_case{"declined_back_at_its_prompt_and_asked_no_more", m::privileged,
                      reload_prompt.c_str(), "\rn\r",
                      "\r\n" + reload_prompt + "\r\nSwitch#\r\nSwitch#", m::privileged,
                      question_state::declined},
        question_case{"ctrl_c_declines_a_yes_no_question", m::privileged,
                      "Delete flash:vlan.dat? [yes/no]: ", "\r\x03",
                      "\r\nDelete flash:vlan.dat? [yes/no]: ^C\r\nSwitch#", m::privileged,
                      question_state::declined},
        question_case{"a_line_typed_before_it_is_not_run", m::privileged, reload_prompt.c_str(),
                      "wr\r", "wr\r\n" + reload_prompt, m::question, question_state::asked},
        question_case{"yes_no_takes_a_line_and_asks_again", m::privileged,
                      "Delete flash:vlan.dat? [yes/no]: ", "\r\nmaybe\r\nno\r\n",
                      "\r\nDelete flash:vlan.dat? [yes/no]: maybe\r\n% Please answer 'yes' or "
                      "'no'.\r\nDelete flash:vlan.dat? [yes/no]: no\r\nSwitch#",
                      m::privileged, question_state::declined},
        question_case{"yes_no_confirmed_by_an_empty_line", m::privileged,
                      "Delete flash:vlan.dat? [yes/no]: ", "\r\r",
                      "\r\nDelete flash:vlan.dat? [yes/no]: " + reloaded, m::login_user,
                      question_state::confirmed}),
    [](const testing::TestParamInfo<question_case>& info) { return std::string(info.param.name); });

// What makes a switch "not as it started" for a rack's report: any change to its running or
// startup configuration, shown in the table or not, or to the console line's logging; a session
// opened or closed; its question shown. A change undone, a save of nothing new, a session
// opened and closed again and the terminal's own settings leave it as it started.
struct started_case {
    const char* name;
    sim_mode start;
    std::string keys;
    bool as_started;
    std::string question = {};  // a pending question
};

void PrintTo(const started_case& c, std::ostream* out) {
    *out << c.name;
}

class started : public testing::TestWithParam<started_case> {};

TEST_P(started, or_not_as_the_report_tells_them_apart) {
    const started_case& c = GetParam();
    switch_settings settings;
    settings.faults.pending_question = c.question;
    console_session session(c.start, settings);
    // Checked before a key is typed: a switch started in privileged mode counts as it started
    // while it is there. What matters is the difference from the start mode, which is why "exit"
    // from that mode makes it differ.
    EXPECT_TRUE(as_started(session.sw));
    // The screen isn't compared; the call is there to feed the keys in and read off what they
    // bring.
    session.type(c.keys);
    EXPECT_EQ(as_started(session.sw), c.as_started);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    all, started,
    testing::Values(
        started_case{"an_empty_line", m::privileged, "\r", true},
        started_case{"terminal_settings_and_show_commands", m::privileged,
                     "terminal length 0\rshow running-config\r", true},
        started_case{"a_save_of_nothing_new", m::privileged, "write memory\r", true},
        started_case{"a_vlan_made_and_removed", m::privileged,
                     "configure terminal\rvlan 100\rexit\rno vlan 100\rend\r", true},
        started_case{"logged_in_and_out", m::login_user, "tulka\rtulka\rexit\r", true},
        started_case{"a_question_not_shown", m::privileged, "s", true, reload_prompt},
        started_case{"a_vlan_made", m::privileged, "configure terminal\rvlan 100\rend\r", false},
        started_case{"a_vlan_made_and_saved", m::privileged,
                     "configure terminal\rvlan 100\rend\rwrite memory\r", false},
        started_case{"a_vlan_saved_then_removed", m::privileged,
                     "configure terminal\rvlan 100\rend\rwrite memory\r"
                     "configure terminal\rno vlan 100\rend\r", false},
        started_case{"a_port_moved", m::privileged,
                     "configure terminal\rinterface gi3\rswitchport access vlan 100\rend\r", false},
        started_case{"a_port_described", m::privileged,
                     "configure terminal\rinterface gi3\rdescription uplink\rend\r", false},
        started_case{"a_host_name", m::privileged, "configure terminal\rhostname Lab\rend\r", false},
        started_case{"no_logging_console", m::privileged,
                     "configure terminal\rno logging console\rend\r", false},
        started_case{"a_session_left_open", m::login_user, "tulka\rtulka\r", false},
        started_case{"a_session_closed", m::privileged, "exit\r", false},
        started_case{"a_question_declined", m::privileged, "\rn", false, reload_prompt}),
    [](const testing::TestParamInfo<started_case>& info) { return std::string(info.param.name); });
// clang-format on

// In a rack, the question is for the faulty console alone; the JSON and the table say what
// became of it. A script at both consoles reads up to what each shows.
TEST(pending_question, for_the_fault_console_alone_and_in_the_json) {
    // The process id keeps test processes that run at the same time apart. The JSON file lies
    // beside the directory and not in it, so it doesn't keep rmdir from removing the directory.
    const std::string dir =
        std::string(TEST_SCRATCH_DIR) + "/rack-question-" + std::to_string(getpid());
    const std::string json = dir + ".json";
    // Fails if the directory is there already, so that links left in it can't be taken for this
    // run's.
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // bash opens each console for reading and writing on a descriptor of its own. A carriage
    // return at sw1 must bring the login, read up to its colon; at sw2 it must bring the question,
    // read up to the bracket that closes [confirm]. The n then brings sw2's login. Exit codes 3, 4
    // and 5 tell which of the three reads failed or took longer than 10 seconds.
    const char script[] =
        "exec 3<>\"$SW_RACK/sw1\" 4<>\"$SW_RACK/sw2\"; "
        "printf '\\r' >&3; read -r -t 10 -d : <&3 || exit 3; "
        "printf '\\r' >&4; read -r -t 10 -d ']' <&4 || exit 4; "
        "printf n >&4; read -r -t 10 -d : <&4 || exit 5";
    const child_result result =
        run(switch_sim_path(),
            {"kestrin-switch-sim", "--consoles", "2", "--link-dir", dir, "--fault-console", "2",
             "--pending-question", reload_prompt, "--json", json, "--", "bash", "-c", script});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string text = slurp(json);
    const json_value state = state_of(text);
    // The kind none means that sw1 has no question to report; a null and a missing member both
    // read as that.
    EXPECT_EQ(state.member("sw1").member("question").type, json_value::kind::none) << text;
    EXPECT_EQ(state.member("sw2").member("question").text, "declined") << text;
    const std::string said = "Question \"" + reload_prompt + "\": declined.\n";
    EXPECT_NE(result.out.find("sw2:"), std::string::npos);
    EXPECT_GT(result.out.find(said), result.out.find("sw2:")) << result.out;
    EXPECT_EQ(result.out.find(said), result.out.rfind(said)) << result.out;
    // Neither result is checked. rmdir removes the directory only if it is empty by now.
    std::remove(json.c_str());
    rmdir(dir.c_str());
}

// Parses a rack of three whose console 2 is the faulty one, with the options given.
run_settings rack_of_three(std::vector<std::string> words) {
    // Goes before the options given, since word 0 has to be the program's name, which the option
    // parser passes over.
    words.insert(words.begin(), {"kestrin-switch-sim", "--consoles", "3", "--fault-console", "2"});
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not grow or change until parse_options
    // is done. The null added after the last pointer isn't counted in argc.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    optind = 0;  // getopt_long starts again from the first word
    return parse_options(static_cast<int>(words.size()), argv.data());
}

// Every fault and quirk option's setting is the faulty console's alone: the others play as if it
// had not been given, whatever the option sets.
TEST(fault_console, keeps_every_fault_and_quirk_option_to_its_console) {
    // A value each option with a text value takes; a number gets the top of its range, which is
    // no option's default.
    const std::map<std::string, std::string> text_values = {
        {"refuse-port-line", "switchport access:% Denied"},
        {"line-noise", "0.5,7"},
        {"late-refusal", "3:% Locked"},
        {"pending-question", "Proceed with reload? [confirm]"},
        {"half-typed", "shutdown"},
        {"vlan-commit-refusal", "% Failed"},
        {"save-refusal", "%Error writing nvram"},
        {"save-question", "Overwrite the previous NVRAM configuration?[confirm]"},
    };
    // The same rack without the option under test, to tell what each console has otherwise.
    const run_settings plain = rack_of_three({});
    // Counts the fault rows tried, so that a table with none marked fails at the end instead of
    // passing without a single check.
    int rows = 0;
    for (int i = 0; i < option_count; ++i) {
        const option_row& row = option_table[i];
        if (row.fault == fault_kind::none) continue;
        ++rows;
        SCOPED_TRACE(std::string("--") + row.name);
        std::vector<std::string> words{std::string("--") + row.name};
        if (row.argument != nullptr && row.range.numeric()) {
            words.push_back(std::to_string(row.range.high));
        } else if (row.argument != nullptr) {
            const auto value = text_values.find(row.name);
            // A new fault option that takes text stops the test here until the map above has a
            // value for it, so it can't slip through untried.
            ASSERT_NE(value, text_values.end()) << "give the test a value for it";
            words.push_back(value->second);
        }
        const run_settings run = rack_of_three(words);
        // Consoles count from 1. This comparison shows that the option does something at all;
        // without it the two below would also pass for an option that does nothing.
        EXPECT_NE(settings_of_console(run, 2), settings_of_console(plain, 2))
            << "the option changed nothing on its console";
        EXPECT_EQ(settings_of_console(run, 1), settings_of_console(plain, 1));
        EXPECT_EQ(settings_of_console(run, 3), settings_of_console(plain, 3));
    }
    EXPECT_GT(rows, 0);
}

// [N:]TEXT: digits and a colon at the text's start are the option's number (the cursor's column,
// how many commits are refused), and the rest its text; without them, the whole is the text.
TEST(fault_options, take_a_number_before_a_colon) {
    struct number_case {
        std::vector<std::string> words;
        std::string text;
        // What ends up in the option's number field. Where no number is given it is that field's
        // default: -1 for the cursor, which means the line's end, and 0 for the commits, which are
        // then refused without end.
        long number;
    };
    // 8 is the far end of "shutdown", after its last letter. In "desc a:b" the colon comes after
    // letters, so it stays in the text, and in "2:% Failed:" just the colon after the digits is
    // taken out, while the later one stays.
    const number_case cases[] = {
        {{"--half-typed", "shutdown"}, "shutdown", -1},
        {{"--half-typed", "3:shutdown"}, "shutdown", 3},
        {{"--half-typed", "0:no shut"}, "no shut", 0},
        {{"--half-typed", "8:shutdown"}, "shutdown", 8},
        {{"--half-typed", "desc a:b"}, "desc a:b", -1},
        {{"--vlan-commit-refusal", "% Failed"}, "% Failed", 0},
        {{"--vlan-commit-refusal", "2:% Failed:\nnot made"}, "% Failed:\nnot made", 2},
    };
    for (const number_case& c : cases) {
        SCOPED_TRACE(c.words[1]);
        const switch_faults faults = settings_of_console(rack_of_three(c.words), 2).faults;
        // The table mixes two options, so the row's first word picks which pair of fields is
        // compared.
        const bool half_typed = c.words[0] == "--half-typed";
        EXPECT_EQ(half_typed ? faults.half_typed : faults.vlan_commit_refusal, c.text);
        EXPECT_EQ(half_typed ? faults.half_typed_at : faults.vlan_commits_refused, c.number);
    }
}

// --start's names, each the mode whose prompt the EOT shows; a range is gi1's alone.
TEST(start_mode, each_name_starts_its_mode) {
    const std::vector<std::pair<std::string, std::string>> starts = {
        {"login", first_login},
        {"user", "\r\nSwitch>"},
        {"privileged", "\r\nSwitch#"},
        {"config", "\r\nSwitch(config)#"},
        {"vlan", "\r\nSwitch(config-vlan)#"},
        {"interface", "\r\nSwitch(config-if)#"},
        {"interface-range", "\r\nSwitch(config-if-range)#"},
        {"line", "\r\nSwitch(config-line)#"},
    };
    for (const auto& [name, prompt] : starts) {
        SCOPED_TRACE(name);
        // mode_count is none of the modes in the table, so a lookup that said true without setting
        // mode would not pass for a mode that was found.
        sim_mode mode = sim_mode::mode_count;
        ASSERT_TRUE(mode_from_name(name.c_str(), mode));
        EXPECT_NE(start_mode_names().find(name), std::string::npos);
        console_session session(mode);
        // The EOT brings the prompt without a line being run, so the prompt tells which mode the
        // switch is in.
        EXPECT_EQ(session.type("\x04", prompt.size()), prompt);
    }
    sim_mode mode = sim_mode::login_user;
    // "range" is just the end of "interface-range", and part of a name must not be taken.
    EXPECT_FALSE(mode_from_name("range", mode));

    console_session range(sim_mode::config_if_range);
    range.type("no shutdown\r");
    EXPECT_FALSE(range.sw.running.ports[0].shutdown);
    // gi2 is the witness: it would have come up too if the range held more than gi1.
    EXPECT_TRUE(range.sw.running.ports[1].shutdown);
}

// The line faults' table holds one row a kind, in the kinds' order: an option given again keeps
// its last line, as every option keeps its last value, whatever the order they came in.
TEST(line_faults, an_option_given_again_keeps_its_last_line) {
    // The second --late-refusal gives no text, and the "% A" of the first must not be left behind:
    // the row is replaced whole, so its text ends up empty.
    const run_settings again = rack_of_three(
        {"--late-refusal", "4:% A", "--drop-line", "3", "--drop-line", "6", "--late-refusal", "5"});
    const run_settings once = rack_of_three({"--late-refusal", "5", "--drop-line", "6"});
    // The drop stands first as in the kinds' order, though both command lines begin with the late
    // refusal.
    const std::vector<line_fault> rows = {{line_fault_kind::drop, 6, ""},
                                          {line_fault_kind::late_refusal, 5, ""}};
    EXPECT_EQ(settings_of_console(again, 2).faults.lines, rows);
    EXPECT_EQ(settings_of_console(once, 2).faults.lines, rows);
}

// A console that would have hung up on a line that was lost hangs up on the next one.
TEST(line_faults, a_hang_up_on_a_lost_line_comes_on_the_next) {
    switch_settings settings;
    settings.faults = on_lines({{k::hang_up, 2}, {k::drop, 2}});
    console_session session(sim_mode::config, settings);
    // The second of these is the lost line. switch_input still gives true for it, so the console
    // hasn't hung up.
    for (const std::string line : {"vlan 7\r", "vlan 8\r"})
        EXPECT_TRUE(switch_input(session.sw, session.console.io, line.data(), line.size()));
    const std::string last = "vlan 9\r";
    // False says that the console hung up: the fault waited for the next line that arrived. The
    // call is made directly because console_session's type expects true.
    EXPECT_FALSE(switch_input(session.sw, session.console.io, last.data(), last.size()));
}

// The other way round: an option the table does not mark as a fault sets none of the faults, so
// that a fault row left unmarked can't reach every console of a rack.
TEST(fault_console, no_unmarked_option_sets_a_fault) {
    // Values for the options that take text and are not faults. One that is missing here fails the
    // test with the option's name.
    const std::map<std::string, std::string> text_values = {
        {"user", "admin"},
        {"password", "secret"},
        {"start", "config"},
        {"hostname", "Lab"},
        {"transcript", "t"},
        {"screen", "s"},
        {"json", "j"},
        {"usage", "u"},
        {"link", "l"},
        {"enable-secret", "s3"},
        {"banner", "Lab"},
        {"link-dir", "d"},
        {"trunk-allowed", "1-9"},
        {"cables", "1-3"},
        {"report", "all"},
    };
    int rows = 0;
    for (int i = 0; i < option_count; ++i) {
        const option_row& row = option_table[i];
        // A row without a setter has nothing here that could touch the faults.
        if (row.fault != fault_kind::none || row.set == nullptr) continue;
        ++rows;
        SCOPED_TRACE(std::string("--") + row.name);
        // An option without an argument has its setter called with these as they are, null and 0.
        const char* text = nullptr;
        long number = 0;
        if (row.argument != nullptr && row.range.numeric()) {
            number = row.range.high;
        } else if (row.argument != nullptr) {
            const auto value = text_values.find(row.name);
            ASSERT_NE(value, text_values.end()) << "give the test a value for it";
            text = value->second.c_str();
        }
        // New settings for each option, so a fault found in them comes from this option and not
        // from one tried before.
        run_settings run;
        // The setter is called directly and not through parse_options, so what is compared is the
        // setter's own work.
        row.set(run, text, number);
        EXPECT_EQ(run.sw.faults, switch_faults{});
    }
    EXPECT_GT(rows, 0);
}

// With logging synchronous, every log message brings the prompt and the half-typed line back,
// even when two come at once.
TEST(logging_synchronous, redraws_the_prompt_and_typed_line_after_every_message) {
    switch_settings settings;
    settings.logging_synchronous = true;
    // Without a delay a message is due as soon as it is logged, so one tick sends it.
    settings.log_delay_ms = 0;
    console_session session(sim_mode::config_if, settings);
    // Without a carriage return the line stays half typed; its echo is the 4 bytes waited for.
    session.type("desc", 4);
    // Both messages are queued before the single tick below, which is what makes them come
    // together.
    log_later(session.sw, "%ONE-5-A: first");
    log_later(session.sw, "%TWO-5-B: second");
    // The tick puts out what is due, and io_flush then writes it to the pseudo-terminal, where the
    // last call of type reads it.
    switch_tick(session.sw, session.console.io);
    ASSERT_TRUE(io_flush(session.console.io));
    // The prompt and "desc" stand here twice, once after each message and not just after the last
    // one.
    const std::string redrawn =
        "\r\n%ONE-5-A: first\r\nSwitch(config-if)#desc"
        "\r\n%TWO-5-B: second\r\nSwitch(config-if)#desc";
    // An empty string types nothing; the call just collects what the tick sent.
    EXPECT_EQ(session.type("", redrawn.size()), redrawn);
}

// A port that comes up in a burst logs its link and its line protocol at once, each followed by
// the redrawn prompt and typed line: the two arrive together.
TEST(logging_synchronous, a_burst_redraws_after_both_messages_of_a_port_come_up) {
    switch_settings settings;
    settings.logging_synchronous = true;
    settings.log_delay_ms = 0;
    settings.faults.log_burst = true;
    console_session session(sim_mode::config, settings);
    // "no shut" brings gi3 up, but its messages stay off the screen until the tick below. "sw" is
    // typed after it and so has to be redrawn with the prompt. Reading the screen here takes the
    // echo off it, so that the last read holds the burst alone.
    session.type("int gi3\rno shut\rsw", 40);
    switch_tick(session.sw, session.console.io);
    ASSERT_TRUE(io_flush(session.console.io));
    // The link's message comes first and the line protocol's second, with a full redraw between
    // them.
    const std::string burst =
        "\r\n%LINK-3-UPDOWN: Interface GigabitEthernet3, changed state to up\r\n"
        "Switch(config-if)#sw\r\n%LINEPROTO-5-UPDOWN: Line protocol on Interface "
        "GigabitEthernet3, changed state to up\r\nSwitch(config-if)#sw";
    EXPECT_EQ(session.type("", burst.size()), burst);
}

// Line noise: bits flipped in both directions at about the rate asked, the same bits for the same
// seed, and the transcript showing what was sent and, on a "!" line, what arrived.
struct noisy_line {
    scripted_console console;
    // An unnamed file that is gone once it is closed, which the destructor does.
    FILE* transcript = std::tmpfile();

    noisy_line(double rate, unsigned long seed) {
        console.io.transcript = transcript;
        // The rate is the share of bits to flip, 0 for none, and the seed fixes which ones.
        io_set_noise(console.io, rate, seed);
    }
    ~noisy_line() { std::fclose(transcript); }
    // A copy would close the same transcript a second time.
    noisy_line(const noisy_line&) = delete;
    noisy_line& operator=(const noisy_line&) = delete;

    // What the console gets of text written at the other end, in writes of 100 bytes.
    std::string into_console(const std::string& text) {
        // The whole text is written before a byte of it is read, so it has to fit in what the
        // pseudo-terminal buffers; the test sends 2000 bytes.
        for (std::size_t at = 0; at < text.size(); at += 100) {
            // min cuts the last write to what is left. A write that isn't taken whole fails here,
            // so it can't be mistaken for bytes lost on the line.
            EXPECT_EQ(write(console.pty.slave, text.data() + at,
                            std::min<std::size_t>(100, text.size() - at)),
                      static_cast<ssize_t>(std::min<std::size_t>(100, text.size() - at)));
        }
        std::string got;
        char bytes[4096];
        // Flipped bits don't change the number of bytes, so the size of text tells when it has all
        // come. A receive that gives nothing ends the loop with a shorter result.
        while (got.size() < text.size()) {
            const ssize_t count = console.receive(bytes, sizeof bytes, 2000);
            if (count <= 0) break;
            got.append(bytes, static_cast<std::size_t>(count));
        }
        return got;
    }

    // What the other end gets of text the console sends.
    std::string out_of_console(const std::string& text) {
        io_queue(console.io, text.data(), text.size(), send_kind::output);
        // Both calls are done before the other end is read, so here too text has to fit in the
        // pseudo-terminal's buffer.
        EXPECT_TRUE(io_flush(console.io) && console.drain());
        std::string got;
        char bytes[4096];
        while (got.size() < text.size()) {
            pollfd readable{console.pty.slave, POLLIN, 0};
            if (poll(&readable, 1, 2000) != 1) break;
            const ssize_t count = read(console.pty.slave, bytes, sizeof bytes);
            if (count <= 0) break;
            got.append(bytes, static_cast<std::size_t>(count));
        }
        return got;
    }

    std::string log() {
        // The stream was written to, and C wants a flush or a move of the position before it is
        // read. The rewind makes the reading start at the first line.
        std::fflush(transcript);
        std::rewind(transcript);
        std::string text;
        char bytes[4096];
        for (std::size_t count; (count = std::fread(bytes, 1, sizeof bytes, transcript)) > 0;)
            text.append(bytes, count);
        return text;
    }
};

// The cast drops the bits that sign extension adds: where char is signed, 0x61 and 0xe1 differ in
// one bit, but their xor taken as an int would count 25. Bytes past the end of the shorter string
// aren't counted, so sizes have to be compared separately.
std::size_t bits_apart(const std::string& a, const std::string& b) {
    std::size_t bits = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        bits +=
            static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned char>(a[i] ^ b[i])));
    return bits;
}

TEST(line_noise, flips_bits_both_ways_the_same_for_the_same_seed) {
    // 2000 bytes of each direction, 16000 bits: about 160 flips at 1e-2.
    std::string text;
    while (text.size() < 2000) text += "switchport trunk allowed vlan add 100\r";
    // Cuts the last command short, so that each direction has exactly 16000 bits.
    text.resize(2000);
    // Two lines share a seed and the third has another, with the rate the same, so a difference
    // comes from the seed.
    noisy_line first(1e-2, 7);
    noisy_line again(1e-2, 7);
    noisy_line other(1e-2, 8);
    const std::string in = first.into_console(text);
    const std::string out = first.out_of_console(text);
    // A lost byte would shift the ones after it and make the count of bits meaningless, so the
    // sizes are settled first.
    ASSERT_EQ(in.size(), text.size());
    ASSERT_EQ(out.size(), text.size());
    for (const std::string* got : {&in, &out}) {
        // About 160 flips with a standard deviation near 13, so half and twice that number leave
        // wide room. The seeds are fixed, so the counts don't change from one run to the next.
        EXPECT_GT(bits_apart(*got, text), 80U);
        EXPECT_LT(bits_apart(*got, text), 320U);
    }
    // The two directions carried the same text, so they would be equal if the same bits were
    // flipped both ways.
    EXPECT_NE(in, out);
    // These are the calls made on first, in the same order: into the console, then out of it. The
    // test promises the same bits for that order and says nothing of another.
    EXPECT_EQ(again.into_console(text), in);
    EXPECT_EQ(again.out_of_console(text), out);
    EXPECT_NE(other.into_console(text), in);

    const std::string log = first.log();
    const std::vector<transcript_line> lines = read_transcript(log);
    for (const char direction : {'<', '>'}) {
        // This stretch runs from one command over into the next, carriage return included, and has
        // to be there as it was sent, in both directions.
        EXPECT_TRUE(has_chunk(lines, direction, "switchport trunk allowed vlan add 100\rswitch"))
            << direction << "\n"
            << log;
    }
    // With an empty text this asks just for a "!" line, whatever it holds.
    EXPECT_TRUE(has_chunk(lines, '!', "")) << log;

    // Rate 0 is the control: the bytes pass unchanged both ways, and the transcript gets no "!"
    // line.
    noisy_line clean(0, 7);
    EXPECT_EQ(clean.into_console(text), text);
    EXPECT_EQ(clean.out_of_console(text), text);
    EXPECT_FALSE(has_chunk(read_transcript(clean.log()), '!', ""));
}

}  // namespace

namespace {

// The transcript's one reader gets back what the writer wrote: every byte that needs an escape,
// a masked password, and the time and direction of each line.
TEST(transcript, reads_back_what_the_line_wrote) {
    FILE* file = std::tmpfile();
    // tmpfile gives null when it can't make the file, and the calls below need a stream.
    ASSERT_NE(file, nullptr);
    // The literal has 10 bytes, counted so that the escapes are one byte each. The NUL is added by
    // itself, and "end" after it shows that it doesn't cut the text short: 14 bytes in all.
    const std::string awkward = std::string("a\"b\\c\r\n\x7f\x01 ", 10) + '\0' + "end";
    write_transcript_line(file, 1.25, '>', awkward.data(), awkward.size(), false);
    // The last argument masks what is written: 8 bytes go in, and 7 stars and the carriage return
    // come back, so the length and the line's end can still be seen.
    write_transcript_line(file, 2.5, '<', "hunter2\r", 8, true);
    // A line of another form has to be passed over: two lines are expected, not three.
    std::fputs("not a transcript line\n", file);
    std::rewind(file);
    std::string text;
    // c is an int so that EOF differs from the bytes; as a char, a byte of 0xff could end the loop
    // early or EOF could go unnoticed.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    std::fclose(file);
    const std::vector<transcript_line> lines = read_transcript(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_DOUBLE_EQ(lines[0].at, 1.25);
    EXPECT_EQ(lines[0].direction, '>');
    EXPECT_EQ(lines[0].bytes, awkward);
    // quoted keeps the escapes as they stand in the file, two hex digits where there is no short
    // form, while bytes has them undone.
    EXPECT_EQ(lines[0].quoted, "a\\\"b\\\\c\\r\\n\\x7f\\x01 \\x00end");
    EXPECT_EQ(lines[1].direction, '<');
    EXPECT_EQ(lines[1].bytes, "*******\r");
}

TEST(usage_file, reads_back_its_pairs) {
    // Pairs are written in the order given, a space between them and a line feed at the end.
    const std::string line = key_values({{"wall", "0.500000"}, {"max_rss_kib", "1436"}});
    EXPECT_EQ(line, "wall=0.500000 max_rss_kib=1436\n");
    // A word without an equals sign gives no pair. The map sorts by key, so the order compared
    // here isn't that of the file.
    const std::map<std::string, std::string> pairs = read_key_values(line + "stray\n");
    EXPECT_EQ(pairs,
              (std::map<std::string, std::string>{{"max_rss_kib", "1436"}, {"wall", "0.500000"}}));
}

}  // namespace

namespace {

TEST(json_writer, escapes_what_json_needs_and_lays_out_as_asked) {
    EXPECT_EQ(json_string("a \"b\" \\ \x01"), "\"a \\\"b\\\" \\\\ \\u0001\"");
    // Values go in as ready-made JSON: the port's 1 becomes a number, and a string has to pass
    // through json_string first or it would stand there without quotes.
    EXPECT_EQ(json_inline_object({{"port", "1"}, {"mode", json_string("trunk")}}),
              "{\"port\": 1, \"mode\": \"trunk\"}");
    // json_lines takes two indents, one for its items and one for its closing bracket. The second
    // has to be that of the key in the object around it, here two spaces, for the bracket to stand
    // under its key.
    EXPECT_EQ(json_object({{"a", json_list({"1", "2"})}, {"b", json_lines({"3"}, "    ", "  ")}},
                          "  ", ""),
              "{\n  \"a\": [1, 2],\n  \"b\": [\n    3\n  ]\n}");
    EXPECT_EQ(json_list({}), "[]");
    // Adds a member to an object that is already text: a comma follows the old last member, and
    // the closing brace ends up below the new one. The value is given as JSON, quotes included.
    EXPECT_EQ(json_with_member(json_object({{"a", "1"}}, "  ", ""), "b", "\"c\"", "  "),
              "{\n  \"a\": 1,\n  \"b\": \"c\"\n}");
}

// The reader takes back what the writer wrote, and takes nothing that is not JSON: a test that
// reads a broken file must fail, not find half of it.
TEST(json_reader, reads_what_the_writer_wrote) {
    const std::string text = json_object(
        {{"vlans", json_list({"1", "100"})},
         {"ports", json_lines({json_inline_object({{"port", "3"},
                                                   {"enabled", "true"},
                                                   {"mode", json_string("a \"b\" \\ \x01")}})},
                              "    ", "  ")},
         {"saved", "false"},
         {"none", "null"},
         {"number", "-1.5e2"}},
        "  ", "");
    json_value value;
    // The line feed put after the object has to pass as blank space and not as something left
    // over.
    ASSERT_TRUE(read_json(text + "\n", value)) << text;
    EXPECT_EQ(value.type, json_value::kind::object);
    // The keys keep the order of the text; they aren't sorted.
    EXPECT_EQ(value.keys, (std::vector<std::string>{"vlans", "ports", "saved", "none", "number"}));
    EXPECT_EQ(value.member("vlans").item(1).number, 100);
    // Items count from 0. One past the end gives a value of kind none instead of a failure, as a
    // missing member does below.
    EXPECT_EQ(value.member("vlans").item(2).type, json_value::kind::none);
    // Refers into value, so it is good just until the next read_json fills value again.
    const json_value& port = value.member("ports").item(0);
    EXPECT_EQ(port.member("port").number, 3);
    EXPECT_TRUE(port.member("enabled").boolean);
    EXPECT_EQ(port.member("mode").text, "a \"b\" \\ \x01");
    EXPECT_EQ(value.member("saved").type, json_value::kind::boolean);
    EXPECT_FALSE(value.member("saved").boolean);
    // A null and a missing key look the same here, both of kind none. The list of keys, which has
    // "none" in it, tells them apart.
    EXPECT_EQ(value.member("none").type, json_value::kind::none);
    // -1.5e2 is exactly -150, which floating point holds without rounding, so plain equality is
    // enough.
    EXPECT_EQ(value.member("number").number, -150);
    EXPECT_EQ(value.member("absent").type, json_value::kind::none);

    ASSERT_TRUE(read_json(R"(["\u00e9\ud83d\ude00\/\n", 0, [], {}])", value));
    EXPECT_EQ(value.item(0).text, "\xc3\xa9\xf0\x9f\x98\x80/\n");
    EXPECT_EQ(value.item(2).type, json_value::kind::array);
    EXPECT_EQ(value.item(3).type, json_value::kind::object);
}

TEST(json_reader, refuses_what_is_not_json) {
    // Too deep: the reader stops at 64 levels, which the simulator's JSON is far from.
    const std::string too_deep = std::string(65, '[') + std::string(65, ']');
    // Some of these, such as "01", "1.", "0x10" and "inf", are numbers to strtod but not to JSON.
    // Others have a good value with something left after it, the same key twice, a raw tab in a
    // string or half of a surrogate pair.
    const std::vector<std::string> texts = {"",
                                            " ",
                                            "{",
                                            "[1,]",
                                            "[1 2]",
                                            "{\"a\" 1}",
                                            "{\"a\": 1,}",
                                            "{a: 1}",
                                            "\"open",
                                            "01",
                                            "1.",
                                            "-",
                                            "1e",
                                            "0x10",
                                            "inf",
                                            "tru",
                                            "nul",
                                            "[1] [2]",
                                            "\"\\q\"",
                                            "\"\\ud800\"",
                                            "\"tab\there\"",
                                            "{\"a\": 1}}",
                                            "{\"a\": 1, \"a\": 2}",
                                            too_deep};
    for (const std::string& text : texts) {
        json_value value;
        // A marker: a refused text must leave value as it was, so the 7 has to be there
        // afterwards.
        value.number = 7;
        EXPECT_FALSE(read_json(text, value)) << text;
        EXPECT_EQ(value.number, 7) << "a refused text changed the value: " << text;
    }
    json_value deep;
    // The other side of the limit: 64 levels are still read, and the 65 above are one too many.
    EXPECT_TRUE(read_json(std::string(64, '[') + std::string(64, ']'), deep));
}

}  // namespace
