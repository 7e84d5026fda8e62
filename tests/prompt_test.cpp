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

// Each error word: after "%" and any spaces, the first letter in either case; never without "%".
std::vector<said_case> each_error_word() {
    const std::string words[] = {
        "Invalid input",     "Invalid command", "Invalid number",       "Incomplete command",
        "Ambiguous command", "Unknown command", "Unrecognized command", "Error"};
    std::vector<said_case> cases;
    for (const std::string& word : words) {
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

INSTANTIATE_TEST_SUITE_P(
    error_lines_as_consoles_show_them, console_line_judged,
    testing::Values(said_case{"   % invalid input", refusal},
                    said_case{"\x1b[31m% Invalid input detected\x1b[0m", refusal},
                    // Only the first letter may change case, and the whole word must be there.
                    said_case{"% INVALID INPUT", unknown}, said_case{"% Err", unknown},
                    said_case{"%ERROR-3-X: text", nothing}));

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

// The prompt a line starts with: the table's, or a configuration mode of the host that the table
// has no row for.
struct prompt_case {
    std::string line;
    prompt_kind kind;
    std::size_t length;
};

void PrintTo(const prompt_case& c, std::ostream* out) {
    *out << '"' << c.line << '"';
}

class prompt_recognised : public testing::TestWithParam<prompt_case> {};

TEST_P(prompt_recognised, by_its_start) {
    const prompt_case& c = GetParam();
    std::size_t length = 0;
    bool partial = false;
    EXPECT_EQ(prompt_at_start(c.line.data(), c.line.size(), length, partial), c.kind);
    if (c.kind != none) {
        EXPECT_EQ(length, c.length);
    }
}

INSTANTIATE_TEST_SUITE_P(modes, prompt_recognised,
                         testing::Values(prompt_case{"Switch(config-if)# ", config_if, 18},
                                         prompt_case{"Switch(config-if-range)#", config_other, 24},
                                         prompt_case{"Switch(config-line)#", config_other, 20},
                                         prompt_case{"Switch(config-subif2)#", config_other, 22},
                                         prompt_case{"Switch(config-)#", none, 0},
                                         prompt_case{"Switch(config-Line)#", none, 0},
                                         prompt_case{"Switch(config-line)", none, 0},
                                         prompt_case{"lab-sw3(config-line)#", none, 0}));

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
