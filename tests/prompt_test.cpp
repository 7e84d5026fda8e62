// What one line of console text says about the line kestrin sent: each text of the console's
// refusals and notices with the lead-in and the case of its first letter that it is known by.
#include "console/prompt.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

struct said_case {
    std::string line;
    console_says says;
};

void PrintTo(const said_case& c, std::ostream* out) {
    *out << '"' << c.line << '"';
}

class console_line_judged : public testing::TestWithParam<said_case> {};

TEST_P(console_line_judged, as_refusal_notice_or_nothing) {
    const said_case& c = GetParam();
    EXPECT_EQ(judge_line(c.line.data(), c.line.size()), c.says);
}

constexpr console_says refusal = console_says::refusal;
constexpr console_says unknown = console_says::unknown_refusal;
constexpr console_says nothing = console_says::nothing;

// Each of the code's error words: after "%" and any spaces, the first letter in either case;
// never without "%".
std::vector<said_case> each_error_word() {
    std::vector<said_case> cases;
    for (std::size_t at = 0; !error_word(at).empty(); ++at) {
        const std::string word(error_word(at));
        std::string lowered = word;
        lowered[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
        cases.push_back({"% " + word + " at '^' marker.", refusal});
        cases.push_back({"%" + lowered + ": x", refusal});
        cases.push_back({"%   " + word, refusal});
        cases.push_back({word + ".", nothing});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(error_words, console_line_judged, testing::ValuesIn(each_error_word()));

// The words come from the code's table: none read would leave the rows above empty, and silent.
TEST(console_error_words, are_read_from_the_code) {
    EXPECT_FALSE(error_word(0).empty());
}

INSTANTIATE_TEST_SUITE_P(
    error_lines_as_consoles_show_them, console_line_judged,
    testing::Values(said_case{"   % invalid input", refusal},
                    said_case{"\x1b[31m% Invalid input detected\x1b[0m", refusal},
                    said_case{"\x1b(B\x1b[m% Invalid input detected", refusal},
                    said_case{"\x1b]0;lab-sw3\a% Invalid input detected", refusal},
                    // Only the first letter may change case, and the whole word must be there.
                    said_case{"% INVALID INPUT", unknown}, said_case{"% Err", unknown},
                    said_case{"%ERROR-3-X: text", nothing},
                    // Digits between dashes make no log message of an error line.
                    said_case{"%Error: interface gi1-0-1 is not present", refusal}));

// The refusals of authorisation: with or without "%", the case as written.
INSTANTIATE_TEST_SUITE_P(rejections, console_line_judged,
                         testing::Values(said_case{"Command rejected: Bad VLAN list", refusal},
                                         said_case{"%Command rejected: not allowed", refusal},
                                         said_case{"%  Command rejected", refusal},
                                         said_case{"Command authorization failed.", refusal},
                                         said_case{"% Command authorization failed.", refusal},
                                         said_case{"command rejected", nothing},
                                         said_case{"% command authorization failed.", unknown}));

// The notices: "% " with one space and the text as written; other "% " lines are refusals that
// the console's list does not know, and "%" with a word is a log message.
INSTANTIATE_TEST_SUITE_P(
    notices_and_the_rest, console_line_judged,
    testing::Values(
        said_case{"% Access VLAN does not exist. Creating vlan 100", nothing},
        said_case{"% Applying VLAN changes may take few minutes. Please wait...", nothing},
        said_case{"%  Access VLAN does not exist. Creating vlan 100", unknown},
        said_case{"% access VLAN does not exist. Creating vlan 100", unknown},
        said_case{"% applying VLAN changes may take few minutes. Please wait...", unknown},
        said_case{"%Access VLAN does not exist. Creating vlan 100", nothing},
        said_case{"% VLAN does not exist.", unknown}, said_case{"% ", unknown},
        said_case{"%LINK-3-UPDOWN: Interface gi3, changed state to up", nothing},
        said_case{"Switch(config-if)#", nothing}, said_case{"%", nothing},
        said_case{"   ", nothing}, said_case{"", nothing}));

// A log message by its form: "%FACILITY-SEVERITY-MNEMONIC:" at the "%", perhaps after a sequence
// number, a time stamp or both; anything else, and every error line, is none.
struct log_case {
    std::string line;
    bool log;
};

void PrintTo(const log_case& c, std::ostream* out) {
    *out << '"' << c.line << '"';
}

class log_line_form : public testing::TestWithParam<log_case> {};

TEST_P(log_line_form, is_told_from_other_lines) {
    const log_case& c = GetParam();
    EXPECT_EQ(is_log_line(c.line.data(), c.line.size()), c.log);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    accepted, log_line_form,
    testing::Values(
        log_case{"%LINK-3-UPDOWN: Interface GigabitEthernet3, changed state to up", true},
        log_case{"%SYS-5-CONFIG_I: Configured from console by admin on vty0", true},
        log_case{"%LINEPROTO-5-UPDOWN: Line protocol on Interface gi3, changed state to up", true},
        log_case{"%SW_MATM-4-MACFLAP_NOTIF: Host 0011.2233.4455 in vlan 1 is flapping", true},
        log_case{"%PM-4-ERR_DISABLE: bpduguard error detected on Gi0/3", true},
        log_case{"%PLATFORM-ENV-1-FAN_NOT_PRESENT: Fan is not present", true},
        log_case{"%C4K_EBM-4-HOSTFLAPPING: Host 00:11:22:33:44:55 in vlan 1", true},
        log_case{"%SYS-0-X:", true}, log_case{"%SYS-7-X:", true},
        log_case{"%ERROR-3-X: an error in capitals is a log message's form", true},
        log_case{"*Mar  1 00:01:02.345: %LINK-3-UPDOWN: Interface gi3, changed state to up", true},
        log_case{".Mar  1 00:01:02: %LINK-3-UPDOWN: Interface gi3, changed state to down", true},
        log_case{"Mar  1 2024 00:01:02.345 UTC: %SYS-5-CONFIG_I: Configured from console", true},
        log_case{"00:01:02: %SYS-5-CONFIG_I: Configured from console", true},
        log_case{"1w2d: %LINK-3-UPDOWN: Interface gi3, changed state to up", true},
        log_case{"000123: %SYS-5-CONFIG_I: Configured from console by console", true},
        log_case{"000123: *Mar  1 00:01:02.345: %LINK-3-UPDOWN: Interface gi3, changed", true},
        log_case{"\x1b[33m%LINK-3-UPDOWN: Interface gi3, changed state to up\x1b[0m", true}));

INSTANTIATE_TEST_SUITE_P(
    refused, log_line_form,
    testing::Values(
        log_case{"%Error: interface gi1-0-1 is not present", false},
        log_case{"% Invalid input detected at '^' marker.", false},
        log_case{"%LINK-8-UPDOWN: no such severity", false},
        log_case{"%LINK-33-UPDOWN: one digit", false},
        log_case{"%LINK-A-UPDOWN: a digit", false},
        log_case{"%link-3-updown: capitals", false},
        log_case{"%Link-3-UPDOWN: capitals", false},
        log_case{"%LINK-3-UpDown: capitals", false},
        log_case{"%LINK-3-UPDOWN no colon", false},
        log_case{"%LINK-3-: no mnemonic", false},
        log_case{"%-3-UPDOWN: no facility", false},
        log_case{"%LINK--3-UPDOWN: an empty part", false},
        log_case{"%3-3-UPDOWN: a facility starts with a capital", false},
        log_case{"%LINK-3UPDOWN: no dash", false},
        log_case{"%LINK-3-UP DOWN: one word", false},
        log_case{"LINK-3-UPDOWN: no percent sign", false},
        log_case{"Interface gi1-0-1, changed state to up", false},
        log_case{"vlan 100 %LINK-3-UPDOWN: after an echo", false},
        log_case{"vlan 100: %LINK-3-UPDOWN: after an echo and a colon", false},
        log_case{"*Mar  1 00:01:02.345 %LINK-3-UPDOWN: no colon after the stamp", false},
        log_case{"*Mar  1 00:01:02.345: : %LINK-3-UPDOWN: an empty field", false},
        log_case{"1: 2: 3: %LINK-3-UPDOWN: three fields", false},
        log_case{"%", false}, log_case{"", false}));
// clang-format on

// The prompts at a line's start, with the colour and the window titles a console puts around
// them: the prompt's bytes run to its last character, escape sequences among them.
struct prompt_case {
    std::string text;
    prompt_kind kind;
    std::size_t length;  // the prompt's bytes
    bool partial;
};

void PrintTo(const prompt_case& c, std::ostream* out) {
    *out << testing::PrintToString(c.text);
}

class prompt_at_a_line_start : public testing::TestWithParam<prompt_case> {};

TEST_P(prompt_at_a_line_start, is_found_through_escape_sequences) {
    const prompt_case& c = GetParam();
    std::size_t length = 0;
    bool partial = false;
    const prompt_kind kind = prompt_at_start(c.text.data(), c.text.size(), length, partial);
    EXPECT_EQ(kind, c.kind);
    if (kind != none) {
        EXPECT_EQ(length, c.length);
    }
    EXPECT_EQ(partial, c.partial);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    all, prompt_at_a_line_start,
    testing::Values(
        prompt_case{"Switch# ", privileged, 7, false},
        prompt_case{"\x1b[1;32mSwitch#\x1b[0m ", privileged, 14, false},
        prompt_case{"\x1b[0mUsername: ", username, 13, false},
        prompt_case{"\x1b[2J\x1b[HUsername: ", username, 16, false},
        prompt_case{"\x1b]0;lab-sw3 console\aPassword: ", password, 29, false},
        prompt_case{"\x1b]0;lab-sw3\x1b\\Switch>", user_exec, 20, false},
        prompt_case{"\x1b(B\x1b[mSwitch(config)#", config, 21, false},
        prompt_case{"\x1b[1mSwitch\x1b[0m(config-if)#", config_if, 26, false},
        prompt_case{"\x1b" "7Switch(config-vlan)#", config_vlan, 22, false},
        // Cut short, in the prompt or in a sequence before it: more may complete it.
        prompt_case{"\x1b[1;32mSwit", none, 0, true},
        prompt_case{"\x1b[1;3", none, 0, true},
        prompt_case{"\x1b]0;lab-sw3", none, 0, true},
        prompt_case{"\x1b", none, 0, true},
        prompt_case{"\x1b[1mSwitch\x1b[0", none, 0, true},
        // Not a prompt: other text, or text around the sequences.
        prompt_case{"\x1b[1mRouter#", none, 0, false},
        prompt_case{"x\x1b[1mSwitch#", none, 0, false},
        prompt_case{" Switch#", none, 0, false},
        // A configuration mode of the host that the table has no row for.
        prompt_case{"Switch(config-if-range)#", config_other, 24, false},
        prompt_case{"Switch(config-line)#", config_other, 20, false},
        prompt_case{"Switch(config-subif2)#", config_other, 22, false},
        prompt_case{"Switch(config-)#", none, 0, false},
        prompt_case{"Switch(config-Line)#", none, 0, false},
        prompt_case{"Switch(config-line)", none, 0, false},
        prompt_case{"lab-sw3(config-line)#", none, 0, false}));
// clang-format on

// The same table, formed from another host name: the name's prompts are known, "Switch"'s not.
class prompt_of_a_named_switch : public testing::TestWithParam<prompt_case> {
  protected:
    void SetUp() override { use_host_name("lab-sw3"); }
    void TearDown() override { use_host_name("Switch"); }
};

TEST_P(prompt_of_a_named_switch, is_formed_from_its_name) {
    const prompt_case& c = GetParam();
    std::size_t length = 0;
    bool partial = false;
    const prompt_kind kind = prompt_at_start(c.text.data(), c.text.size(), length, partial);
    EXPECT_EQ(kind, c.kind);
    if (kind != none) {
        EXPECT_EQ(length, c.length);
        // The text a message names it by.
        if (kind != config_other && c.text.find('\x1b') == std::string::npos) {
            EXPECT_EQ(std::string(prompt_text(kind)), c.text.substr(0, c.length));
        }
    }
    EXPECT_EQ(partial, c.partial);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    all, prompt_of_a_named_switch,
    testing::Values(
        prompt_case{"Username: ", username, 9, false},
        prompt_case{"lab-sw3>", user_exec, 8, false},
        prompt_case{"lab-sw3# ", privileged, 8, false},
        prompt_case{"lab-sw3(config)#", config, 16, false},
        prompt_case{"lab-sw3(config-vlan)#", config_vlan, 21, false},
        prompt_case{"lab-sw3(config-if)#", config_if, 19, false},
        prompt_case{"\x1b[1mlab-sw3\x1b[0m#", privileged, 16, false},
        prompt_case{"lab-sw3(config-line)#", config_other, 21, false},
        prompt_case{"lab-s", none, 0, true},
        prompt_case{"Switch>", none, 0, false},
        prompt_case{"Switch(config)#", none, 0, false},
        prompt_case{"Switch(config-line)#", none, 0, false},
        prompt_case{"lab-sw33>", none, 0, false},
        prompt_case{"lab-sw3(config-)#", none, 0, false}));
// clang-format on

// Console text in a message, with each credential the run sends masked wherever it stands whole:
// at the end of the text too (a console that quotes the input last), and the enable password
// where it is one of its own.
struct shown_case {
    const char* name;
    const char* user;  // nullptr: not set
    const char* pass;
    const char* enable_pass;
    std::string text;
    std::string shown;
};

void PrintTo(const shown_case& c, std::ostream* out) {
    *out << c.name;
}

class console_text_shown : public testing::TestWithParam<shown_case> {
  protected:
    void TearDown() override {
        unsetenv("SW_USER");
        unsetenv("SW_PASS");
        unsetenv("SW_ENABLE_PASS");
    }
};

TEST_P(console_text_shown, masks_every_credential_the_run_sends) {
    const shown_case& c = GetParam();
    const auto put = [](const char* name, const char* value) {
        if (value == nullptr)
            unsetenv(name);
        else
            setenv(name, value, 1);
    };
    put("SW_USER", c.user);
    put("SW_PASS", c.pass);
    put("SW_ENABLE_PASS", c.enable_pass);
    char shown[256];
    make_shown(c.text.data(), c.text.size(), shown, sizeof shown);
    EXPECT_EQ(std::string(shown), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    all, console_text_shown,
    testing::Values(shown_case{"the_password_inside", "ops", "S3cretPW", nullptr,
                               "% Invalid input \"S3cretPW\" here", "% Invalid input \"***\" here"},
                    shown_case{"the_password_at_the_end", "ops", "S3cretPW", nullptr,
                               "% Invalid input S3cretPW", "% Invalid input ***"},
                    shown_case{"the_password_alone", "ops", "S3cretPW", nullptr, "S3cretPW", "***"},
                    shown_case{"the_user_name_at_the_end", "operator7", "S3cretPW", nullptr,
                               "% Bad user operator7", "% Bad user ***"},
                    shown_case{"the_enable_password_inside", "ops", "S3cretPW", "En4ble-pw",
                               "% Bad secret En4ble-pw given", "% Bad secret *** given"},
                    shown_case{"the_enable_password_at_the_end", "ops", "S3cretPW", "En4ble-pw",
                               "% Bad secret En4ble-pw", "% Bad secret ***"},
                    shown_case{"the_login_password_beside_an_enable_password", "ops", "S3cretPW",
                               "En4ble-pw", "S3cretPW, then En4ble-pw", "***, then ***"}),
    [](const testing::TestParamInfo<shown_case>& info) { return std::string(info.param.name); });

}  // namespace
