// The dialogue as a function of prompts: the lines written, byte for byte, and where it ends.
#include "dialogue/dialogue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialogue/credential.h"

namespace {

// Zeroing the request first makes port_count start at 0, and it then serves as both write index
// and final count. Order and duplicates are kept: {{3, 0}, {3, 0}} gives a count of 2, so the
// dialogue configures port 3 twice. The caller must keep the list within the size of
// request.ports.
vlan_request request_of(std::uint64_t vlan, const std::vector<port_setting>& ports) {
    vlan_request request{};
    request.vlan = vlan;
    for (const port_setting& port : ports) request.ports[request.port_count++] = port;
    return request;
}

// Answers each prompt in turn; returns the lines put out, one after the other, the state and
// how the last answer left the dialogue. Every answer before the last must continue it, but for
// the logout's.
struct course {
    // What state.sent held after each answer, joined without separators. The carriage return that
    // ends each line keeps them apart.
    std::string written;
    // Rewritten at every answer, so it tells of the final prompt alone. An earlier end of the
    // dialogue doesn't stick here.
    bool done = false;
    // Stays continue_dialogue when the prompt list is empty.
    dialogue_answer last = continue_dialogue;
    // Kept after the run so that a test can ask where the dialogue stands, as the
    // dialogue_description tests do through describe_last_line.
    dialogue_state state;
};

// The three index lists hold zero-based positions in prompts, and each says something about the
// line sent before that prompt. After login (0 to 3) and create_vlan (4 and 5), the first port
// takes prompts 6 to 10. A prompt in none of the lists counts its line as taken. Adding a prompt
// to a row's front or middle shifts the indexes behind it.
course answer_all(const vlan_request& request, const std::vector<prompt_kind>& prompts,
                  const std::vector<std::size_t>& not_taken = {},
                  const std::vector<std::size_t>& refused_late = {},
                  const std::vector<std::size_t>& refused = {}) {
    course result;
    // A reference into the result, so the state the caller receives is the one that was stepped.
    dialogue_state& state = result.state;
    // A linear search, so the index lists need no order, and an empty list matches no prompt.
    const auto holds = [](const std::vector<std::size_t>& list, std::size_t i) {
        return std::find(list.begin(), list.end(), i) != list.end();
    };
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        // The late refusal has to be reported before the prompt is answered, since the answer
        // decides what goes next. At index 11 of a one-port course the last line is gi3's "exit"
        // and the line before it is "switchport access vlan 100", which is the one refused.
        if (holds(refused_late, i)) refuse_earlier_line(state);
        // A prompt in both lists counts as refused, because that list is looked at first.
        const line_answer seen = holds(refused, i)     ? line_answer::refused
                                 : holds(not_taken, i) ? line_answer::not_taken
                                                       : line_answer::taken;
        // One call per prompt, all on the same state. The answer depends on what earlier calls
        // left there, so the prompts can't be reordered or skipped.
        const dialogue_answer answer = answer_prompt(state, prompts[i], request, seen);
        // Must be read before the next answer replaces it. An answer that ends the run without a
        // line has to leave it empty: login_refused_twice has five prompts but expects four lines,
        // "u", "pw", "u" and "pw".
        result.written += state.sent;
        // Once the logout has gone, only what follows it is left to answer.
        if (i + 1 < prompts.size() && state.last_line != cli_line::logout) {
            // EXPECT rather than ASSERT, so the loop goes on after a wrong answer and the test's
            // own comparison still shows the whole text written.
            EXPECT_EQ(answer, continue_dialogue) << "prompt " << i;
        }
        result.done = answer == dialogue_done;
        result.last = answer;
    }
    return result;
}

// Lets the rows join named stretches of prompts. The left list is taken by value and extended, so
// the shared constants such as login stay as they are through a chain of additions.
std::vector<prompt_kind> operator+(std::vector<prompt_kind> a, const std::vector<prompt_kind>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Answered by user name, password, "enable" and "config". Here "enable" leads straight to the
// privileged prompt; rows about an enable password put a password prompt between.
const std::vector<prompt_kind> login = {username, password, user_exec, privileged};
// The first prompt is answered by "vlan 100", the second, shown once VLAN mode is reached, by
// "exit".
const std::vector<prompt_kind> create_vlan = {config, config_vlan};
// Five prompts for five lines: "interface" at the configuration prompt, then "no shutdown", the
// mode line, the membership line and "exit" at the four interface prompts.
const std::vector<prompt_kind> one_port = {config, config_if, config_if, config_if, config_if};
// With no port left, the configuration prompt gets "exit" and the privileged prompt gets the
// logout, another "exit", which makes the answer dialogue_done.
const std::vector<prompt_kind> leave = {config, privileged};

const std::string fallback = default_credential;
// User name and password are both the fallback, as the fixture unsets the variables. Each line
// ends in a carriage return alone, with no line feed.
const std::string login_lines = fallback + "\r" + fallback + "\renable\rconfig\r";
const std::string vlan_lines = "vlan 100\rexit\r";
// The lines for {3, 0}. A second member of 0 selects access mode and the access VLAN.
const std::string untagged_3 =
    "interface gi3\rno shutdown\rswitchport mode access\rswitchport access vlan 100\rexit\r";
// The lines for {5, 1}. A second member of 1 selects trunk mode, and the VLAN is added to the
// allowed list with "add" where the access port sets its one VLAN.
const std::string tagged_5 =
    "interface gi5\rno shutdown\rswitchport mode trunk\r"
    "switchport trunk allowed vlan add 100\rexit\r";

// One row of the table. The VLAN is 100 in each of them. The expected text leaves out the logout,
// which the test appends when done is true.
struct dialogue_case {
    const char* name;
    std::vector<port_setting> ports;
    std::vector<prompt_kind> prompts;
    std::string written;
    bool done;
    std::vector<std::size_t> not_taken = {};  // prompts that came without the last line taken
    // Prompts before which the console refused the line before the last one (its error line
    // came after that line's answer).
    std::vector<std::size_t> refused_late = {};
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// message, where it would otherwise dump the struct's bytes.
void PrintTo(const dialogue_case& c, std::ostream* out) {
    *out << c.name;
}

class dialogue_course : public testing::TestWithParam<dialogue_case> {
  protected:
    // The environment belongs to the whole process, so values from the shell or an earlier test
    // would take the place of the fallback credentials in login_lines.
    void SetUp() override {
        unsetenv("SW_USER");
        unsetenv("SW_PASS");
        unsetenv("SW_ENABLE_PASS");
    }
};

// VLAN 100 goes with the row's ports, and every expected byte is compared. A resend, a missing
// line or a changed order therefore fails, even when the dialogue still reaches its end.
TEST_P(dialogue_course, writes_the_lines_of_its_table) {
    const dialogue_case& expected = GetParam();
    const course result = answer_all(request_of(100, expected.ports), expected.prompts,
                                     expected.not_taken, expected.refused_late);
    // The job done, the logout follows at once.
    EXPECT_EQ(result.written, expected.written + (expected.done ? "exit\r" : ""));
    EXPECT_EQ(result.done, expected.done);
}

// In port_lines_not_taken_go_again, prompt 7 is answered by "no shutdown", and prompt 8 reports it
// not taken, so it goes again. Prompt 9 brings the mode line, 10 repeats it, 11 brings the
// membership line, 12 repeats it, and 13 gets "exit". Each repeat uses up one more interface
// prompt, which is why the row adds three to one_port. In vlan_mode_in_the_middle_of_a_port the
// port starts over at its "interface" line, after the VLAN has been made again.
INSTANTIATE_TEST_SUITE_P(
    all, dialogue_course,
    testing::Values(
        dialogue_case{"normal_course",
                      {{3, 0}, {5, 1}},
                      login + create_vlan + one_port + one_port + leave,
                      login_lines + vlan_lines + untagged_3 + tagged_5 + "exit\r",
                      true},
        dialogue_case{"starts_privileged",
                      {{3, 0}},
                      std::vector<prompt_kind>{privileged} + create_vlan + one_port + leave,
                      "config\r" + vlan_lines + untagged_3 + "exit\r",
                      true},
        dialogue_case{"starts_in_interface_mode",
                      {{3, 0}},
                      std::vector<prompt_kind>{config_if} + create_vlan + one_port + leave,
                      "exit\r" + vlan_lines + untagged_3 + "exit\r",
                      true},
        dialogue_case{"starts_in_vlan_mode",
                      {{3, 0}},
                      std::vector<prompt_kind>{config_vlan} + create_vlan + one_port + leave,
                      "exit\r" + vlan_lines + untagged_3 + "exit\r",
                      true},
        dialogue_case{"repeated_port",
                      {{3, 0}, {3, 0}},
                      login + create_vlan + one_port + one_port + leave,
                      login_lines + vlan_lines + untagged_3 + untagged_3 + "exit\r",
                      true},
        dialogue_case{"refused_interface_line_is_sent_again",
                      {{3, 0}},
                      login + create_vlan + std::vector<prompt_kind>{config} + one_port + leave,
                      login_lines + vlan_lines + "interface gi3\r" + untagged_3 + "exit\r",
                      true},
        dialogue_case{"vlan_mode_in_the_middle_of_a_port",
                      {{3, 0}},
                      login + create_vlan +
                          std::vector<prompt_kind>{config, config_if, config_vlan} + create_vlan +
                          one_port + leave,
                      login_lines + vlan_lines + "interface gi3\rno shutdown\rexit\r" + vlan_lines +
                          untagged_3 + "exit\r",
                      true},
        dialogue_case{"privileged_in_the_middle_of_a_port_resumes_it",
                      {{3, 0}, {5, 1}},
                      login + create_vlan + one_port +
                          std::vector<prompt_kind>{config, config_if, privileged} + one_port +
                          leave,
                      login_lines + vlan_lines + untagged_3 +
                          "interface gi5\rno shutdown\rconfig\r" + tagged_5 + "exit\r",
                      true},
        dialogue_case{
            "refused_vlan_line_alternates_exit_and_config",
            {{3, 0}},
            login + std::vector<prompt_kind>{config, config, privileged, config, privileged},
            login_lines + "vlan 100\rexit\rconfig\rexit\rconfig\r",
            false},
        dialogue_case{"interface_mode_shown_again_after_exit",
                      {{3, 0}},
                      login + create_vlan + one_port + std::vector<prompt_kind>{config_if} + leave,
                      login_lines + vlan_lines + untagged_3 + "exit\rexit\r",
                      true},
        dialogue_case{"port_lines_not_taken_go_again",
                      {{5, 1}},
                      login + create_vlan + one_port +
                          std::vector<prompt_kind>{config_if, config_if, config_if} + leave,
                      login_lines + vlan_lines +
                          "interface gi5\rno shutdown\rno shutdown\rswitchport mode trunk\r"
                          "switchport mode trunk\rswitchport trunk allowed vlan add 100\r"
                          "switchport trunk allowed vlan add 100\rexit\rexit\r",
                      true,
                      {8, 10, 12}},
        // The credentials, enable, config and exit never go again: the prompt that follows
        // says where the console is.
        dialogue_case{"other_lines_not_taken_go_on_as_before",
                      {{3, 0}},
                      login + create_vlan + std::vector<prompt_kind>{config} + one_port +
                          std::vector<prompt_kind>{config_if} + leave,
                      login_lines + vlan_lines + "interface gi3\r" + untagged_3 + "exit\rexit\r",
                      true,
                      {1, 2, 3, 4, 6, 7, 12, 13, 14}},
        // The vlan line at the VLAN prompt that follows it, the interface line at the interface
        // prompt: a garbled number would otherwise make another VLAN or configure another port.
        dialogue_case{
            "vlan_and_interface_lines_not_taken_go_again",
            {{3, 0}},
            login +
                std::vector<prompt_kind>{config, config_vlan, config_vlan, config, config_if,
                                         config_if, config_if, config_if, config_if} +
                leave,
            login_lines + "vlan 100\rvlan 100\rexit\r" + "interface gi3\r" + untagged_3 + "exit\r",
            true,
            {5, 8}},
        dialogue_case{"privileged_before_the_ports_are_done_continues",
                      {{3, 0}},
                      login + create_vlan + std::vector<prompt_kind>{privileged},
                      login_lines + vlan_lines + "config\r",
                      false},
        // The membership line refused once gi3's exit had gone: gi3 is done again, then gi5.
        dialogue_case{"a_port_refused_after_its_exit_is_done_again",
                      {{3, 0}, {5, 1}},
                      login + create_vlan + one_port + one_port + one_port + leave,
                      login_lines + vlan_lines + untagged_3 + untagged_3 + tagged_5 + "exit\r",
                      true,
                      {},
                      {11}},
        // Its interface prompt shown again after the exit, with the refusal: still done again.
        dialogue_case{
            "a_port_refused_at_its_prompt_shown_again_is_done_again",
            {{3, 0}},
            login + create_vlan + one_port + std::vector<prompt_kind>{config_if} + one_port + leave,
            login_lines + vlan_lines + untagged_3 + "exit\r" + untagged_3 + "exit\r",
            true,
            {},
            {11}},
        // gi5's "interface" line refused while gi5 was still open: gi5 goes on, gi3 stays done.
        dialogue_case{"a_refusal_inside_a_port_resumes_that_port",
                      {{3, 0}, {5, 1}},
                      login + create_vlan + one_port +
                          std::vector<prompt_kind>{config, config_if, privileged} + one_port +
                          leave,
                      login_lines + vlan_lines + untagged_3 +
                          "interface gi5\rno shutdown\rconfig\r" + tagged_5 + "exit\r",
                      true,
                      {},
                      {13}}),
    [](const testing::TestParamInfo<dialogue_case>& info) { return std::string(info.param.name); });

// How far the job is after each answer, which the loop's no-progress bound counts on: five steps
// a port, a finished port the next one's start, an interface prompt shown again no further, and a
// new pass back at nothing.
struct progress_case {
    const char* name;
    std::vector<port_setting> ports;
    std::vector<prompt_kind> prompts;
    // One entry for each prompt, in the same order; a missing or extra entry fails the comparison.
    std::vector<std::int32_t> progress;  // after each prompt's answer
};

void PrintTo(const progress_case& c, std::ostream* out) {
    *out << c.name;
}

class dialogue_measure : public testing::TestWithParam<progress_case> {};

// The measure is read after each answer, so it already counts the line just written. It may stand
// still or, at a new pass, fall back to 0.
TEST_P(dialogue_measure, grows_only_as_the_job_gets_further) {
    const progress_case& expected = GetParam();
    const vlan_request request = request_of(100, expected.ports);
    dialogue_state state;
    std::vector<std::int32_t> progress;
    for (const prompt_kind kind : expected.prompts) {
        // The verdict is left to its default, so in these rows the kinds of prompt alone move the
        // progress.
        answer_prompt(state, kind, request);
        progress.push_back(dialogue_progress(state));
    }
    // Comparing the whole list at the end shows a wrong step together with the steps around it.
    EXPECT_EQ(progress, expected.progress);
}

// In one_port the four login answers stay at 0, "vlan 100" gives 1 and its "exit" 2. The port's
// five lines give 3 to 7, the configuration prompt after them 8, and the logout adds nothing. With
// a second port, that 8 is its "interface" line, and its "exit" brings 12. Two more interface
// prompts after gi3's "exit" leave the measure at 7.
INSTANTIATE_TEST_SUITE_P(
    all, dialogue_measure,
    testing::Values(progress_case{"one_port",
                                  {{3, 0}},
                                  login + create_vlan + one_port + leave,
                                  {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8}},
                    progress_case{"an_interface_prompt_shown_again_gets_no_further",
                                  {{3, 0}, {5, 1}},
                                  login + create_vlan + one_port +
                                      std::vector<prompt_kind>{config_if, config_if} + one_port,
                                  {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 8, 9, 10, 11, 12}},
                    progress_case{
                        "a_new_pass_starts_from_nothing",
                        {{3, 0}},
                        login + create_vlan + std::vector<prompt_kind>{config, config_if, username},
                        {0, 0, 0, 0, 1, 2, 3, 4, 0}}),
    [](const testing::TestParamInfo<progress_case>& info) { return std::string(info.param.name); });

struct credential_case {
    const char* name;
    // An empty string is a set variable and is sent as an empty line, unlike nullptr, which brings
    // the fallback.
    const char* user;  // nullptr: not set
    const char* pass;
    std::string written;
    // With nullptr the "enable" password is the login password; an empty string is sent as it is.
    const char* enable_pass = nullptr;
    // The default stops before "enable", so rows that use it have just the user name and password
    // to compare.
    std::vector<prompt_kind> prompts = {username, password};
};

void PrintTo(const credential_case& c, std::ostream* out) {
    *out << c.name;
}

class dialogue_credentials : public testing::TestWithParam<credential_case> {
  protected:
    // Unsets what a row has set, so that no credential reaches a later test in the same process.
    void TearDown() override {
        unsetenv("SW_USER");
        unsetenv("SW_PASS");
        unsetenv("SW_ENABLE_PASS");
    }
};

// A row gives the values of the three variables and the bytes they must lead to. No SetUp is
// needed, because each variable is either set or unset before the dialogue starts.
TEST_P(dialogue_credentials, are_read_at_every_login_prompt_and_sent_byte_for_byte) {
    const credential_case& expected = GetParam();
    // setenv needs a real string, so nullptr is turned into unsetenv. The final 1 overwrites a
    // value that is already there.
    const auto put = [](const char* name, const char* value) {
        if (value == nullptr)
            unsetenv(name);
        else
            setenv(name, value, 1);
    };
    // The variables must be in place before answer_all, since the dialogue looks them up as it
    // answers the prompts.
    put("SW_USER", expected.user);
    put("SW_PASS", expected.pass);
    put("SW_ENABLE_PASS", expected.enable_pass);
    const course result = answer_all(request_of(100, {{3, 0}}), expected.prompts);
    EXPECT_EQ(result.written, expected.written);
}

// The password that "enable" asks for: SW_ENABLE_PASS where it is set, else the login password.
const std::vector<prompt_kind> enable_twice = {username, password,  user_exec,
                                               password, user_exec, password};

// The same password prompt asks for two different things, told apart by what went before. In
// an_empty_enable_password_is_sent_as_is, the one after "enable" gets the empty enable password,
// and the one after the user name gets "login-pw". The percent row would change if a value were
// ever used as a format string.
INSTANTIATE_TEST_SUITE_P(
    all, dialogue_credentials,
    testing::Values(
        credential_case{"default_for_both", nullptr, nullptr, fallback + "\r" + fallback + "\r"},
        credential_case{"from_the_environment", "admin", "s3cret", "admin\rs3cret\r"},
        credential_case{"only_the_password_set", nullptr, "pw", fallback + "\rpw\r"},
        credential_case{"empty_is_sent_as_is", "", "", "\r\r"},
        credential_case{"percent_is_literal", "%s%d", "100%n", "%s%d\r100%n\r"},
        credential_case{"the_enable_password_is_its_own_where_it_is_set", "ops", "login-pw",
                        "ops\rlogin-pw\renable\renable-pw\renable\renable-pw\r", "enable-pw",
                        enable_twice},
        credential_case{"the_enable_password_is_the_login_one_where_it_is_not", "ops", "login-pw",
                        "ops\rlogin-pw\renable\rlogin-pw\renable\rlogin-pw\r", nullptr,
                        enable_twice},
        credential_case{"an_empty_enable_password_is_sent_as_is",
                        "ops",
                        "login-pw",
                        "enable\r\rops\rlogin-pw\r",
                        "",
                        {user_exec, password, username, password}}),
    [](const testing::TestParamInfo<credential_case>& info) {
        // The row's name becomes part of the test's name, so it must be unique in its table and
        // made of letters, digits and underscores.
        return std::string(info.param.name);
    });

// How a conversation ends other than by the last port: the logout, a login or enable password
// refused a second time, and a second new login after configuration mode was reached.
struct end_case {
    // Unlike dialogue_case, the expected text here includes the logout, and the row states which
    // answer came last rather than only whether the job was done.
    const char* name;
    std::vector<prompt_kind> prompts;
    std::string written;
    dialogue_answer last;
    std::vector<std::size_t> refused_late = {};  // as in dialogue_case
    std::vector<std::size_t> refused = {};       // prompts after an error line against the line
};

void PrintTo(const end_case& c, std::ostream* out) {
    *out << c.name;
}

class dialogue_end : public testing::TestWithParam<end_case> {
  protected:
    // Two different short values show in the expected text which credential went where.
    // SW_ENABLE_PASS is unset, so "enable" is answered by "pw" too.
    void SetUp() override {
        setenv("SW_USER", "u", 1);
        setenv("SW_PASS", "pw", 1);
        unsetenv("SW_ENABLE_PASS");
    }
    // SW_ENABLE_PASS needs no clearing here, as SetUp unset it and the test doesn't set it.
    void TearDown() override {
        unsetenv("SW_USER");
        unsetenv("SW_PASS");
    }
};

TEST_P(dialogue_end, comes_where_the_console_leaves_no_other_way) {
    const end_case& expected = GetParam();
    // The empty list stands for not_taken: these rows report a failed line as refused, either at
    // once or late.
    const course result = answer_all(request_of(100, {{3, 0}}), expected.prompts, {},
                                     expected.refused_late, expected.refused);
    EXPECT_EQ(result.written, expected.written);
    // The text alone can't tell the endings apart, because a refused login and a refused line both
    // simply stop writing.
    EXPECT_EQ(result.last, expected.last);
}

const std::string user_login = "u\rpw\renable\rconfig\r";
// Stops after the mode line, with the membership line still to go, so that a restart can strike in
// the middle of the port.
const std::vector<prompt_kind> port_3_begun = {config, config_if, config_if};
// A login with its password refused once, and one with its enable password refused once.
const std::vector<prompt_kind> login_refused_once =
    std::vector<prompt_kind>{username, password} + login;
const std::string user_login_refused_once = "u\rpw\r" + user_login;
// The user prompt after the first enable password is what shows the refusal. "enable" and its
// password then go a second time, and the privileged prompt ends the stretch with "config".
const std::vector<prompt_kind> enable_refused_once = {username,  password, user_exec, password,
                                                      user_exec, password, privileged};
const std::string user_enable_refused_once = "u\rpw\renable\rpw\renable\rpw\rconfig\r";

// In a_port_line_refused_twice_in_a_row, prompt 7 brings "no shutdown", 8 refuses it and it goes
// again, and 9 refuses it again, which ends the run with nothing written. In
// a_port_line_refused_late_then_again, prompt 11 makes gi3 start over, and the refusal at 15 of
// the repeated membership line is then final. Two different lines refused once each, at 8 and 10,
// don't add up, because the mode line got the job further in between.
INSTANTIATE_TEST_SUITE_P(
    all, dialogue_end,
    testing::Values(
        end_case{"logout_then_a_login_prompt_ends", login + create_vlan + one_port + leave,
                 user_login + vlan_lines + untagged_3 + "exit\rexit\r", dialogue_done},
        end_case{"login_refused_twice",
                 {username, password, username, password, username},
                 "u\rpw\ru\rpw\r",
                 login_refused},
        end_case{"password_asked_again_twice",
                 {username, password, password, password},
                 "u\rpw\rpw\r",
                 login_refused},
        end_case{"enable_password_asked_again_twice",
                 {username, password, user_exec, password, password, password},
                 "u\rpw\renable\rpw\rpw\r",
                 enable_password_refused},
        end_case{"enable_password_refused_twice",
                 {username, password, user_exec, password, user_exec, password, user_exec},
                 "u\rpw\renable\rpw\renable\rpw\r",
                 enable_password_refused},
        // A restart in the middle of a port: the new pass starts at the "vlan" line and the
        // first port, its login's refusals counted afresh.
        end_case{"a_login_after_configuration_mode_starts_a_new_pass",
                 login + create_vlan + port_3_begun + std::vector<prompt_kind>{username, password} +
                     login + create_vlan + one_port + leave,
                 user_login + vlan_lines + "interface gi3\rno shutdown\rswitchport mode access\r" +
                     "u\rpw\r" + user_login + vlan_lines + untagged_3 + "exit\rexit\r",
                 dialogue_done},
        // A refusal of the pass before the restart is not the new pass's: each pass has one
        // of each kind, and the run goes on.
        end_case{
            "a_new_pass_counts_login_refusals_from_zero",
            login_refused_once + create_vlan + login_refused_once + create_vlan + one_port + leave,
            user_login_refused_once + vlan_lines + user_login_refused_once + vlan_lines +
                untagged_3 + "exit\rexit\r",
            dialogue_done},
        end_case{"a_new_pass_counts_enable_refusals_from_zero",
                 enable_refused_once + create_vlan + enable_refused_once + create_vlan + one_port +
                     leave,
                 user_enable_refused_once + vlan_lines + user_enable_refused_once + vlan_lines +
                     untagged_3 + "exit\rexit\r",
                 dialogue_done},
        // The VLAN not made as VLAN mode was left, once in each pass.
        end_case{"a_new_pass_counts_vlan_refusals_from_zero",
                 login + create_vlan + create_vlan + login + create_vlan + create_vlan + one_port +
                     leave,
                 user_login + vlan_lines + vlan_lines + user_login + vlan_lines + vlan_lines +
                     untagged_3 + "exit\rexit\r",
                 dialogue_done,
                 {6, 14}},
        // A port, "interface" or "vlan" line goes again once after a refusal; refused again before
        // the job got past it, it ends the run.
        end_case{
            "a_port_line_refused_twice_in_a_row",
            login + create_vlan + std::vector<prompt_kind>{config, config_if, config_if, config_if},
            user_login + vlan_lines + "interface gi3\rno shutdown\rno shutdown\r",
            line_refused,
            {},
            {8, 9}},
        end_case{"the_interface_line_refused_twice_in_a_row",
                 login + create_vlan + std::vector<prompt_kind>{config, config, config},
                 user_login + vlan_lines + "interface gi3\rinterface gi3\r",
                 line_refused,
                 {},
                 {7, 8}},
        end_case{"the_vlan_line_refused_twice_in_a_row",
                 login + std::vector<prompt_kind>{config, config, config},
                 user_login + "vlan 100\rvlan 100\r",
                 line_refused,
                 {},
                 {5, 6}},
        end_case{"the_vlan_not_made_twice",
                 login + create_vlan + create_vlan + std::vector<prompt_kind>{config},
                 user_login + vlan_lines + vlan_lines,
                 line_refused,
                 {6, 8}},
        // The port done again after a late refusal was the line's one resend.
        end_case{
            "a_port_line_refused_late_then_again",
            login + create_vlan + one_port +
                std::vector<prompt_kind>{config, config_if, config_if, config_if, config_if},
            user_login + vlan_lines + untagged_3 +
                "interface gi3\rno shutdown\rswitchport mode access\rswitchport access vlan 100\r",
            line_refused,
            {11},
            {15}},
        // Refused once each, with progress between, the lines all get through.
        end_case{"two_port_lines_refused_once_each",
                 login + create_vlan +
                     std::vector<prompt_kind>{config, config_if, config_if, config_if, config_if,
                                              config_if, config_if} +
                     leave,
                 user_login + vlan_lines +
                     "interface gi3\rno shutdown\rno shutdown\rswitchport mode access\r"
                     "switchport mode access\rswitchport access vlan 100\rexit\rexit\rexit\r",
                 dialogue_done,
                 {},
                 {8, 10}},
        end_case{
            "user_mode_after_configuration_mode_starts_a_new_pass",
            login + create_vlan + std::vector<prompt_kind>{user_exec, privileged} + create_vlan +
                one_port + leave,
            user_login + vlan_lines + "enable\rconfig\r" + vlan_lines + untagged_3 + "exit\rexit\r",
            dialogue_done},
        end_case{"a_second_restart_ends_the_run",
                 login + create_vlan + std::vector<prompt_kind>{username} + login + create_vlan +
                     std::vector<prompt_kind>{username},
                 user_login + vlan_lines + "u\r" + user_login + vlan_lines, restarted_twice}),
    [](const testing::TestParamInfo<end_case>& info) { return std::string(info.param.name); });

// Where the dialogue stands, as a message names it after the prompts of a row.
struct description_case {
    const char* name;
    std::vector<prompt_kind> prompts;
    // The expected text includes the double quotes around the line.
    const char* where;
};

void PrintTo(const description_case& c, std::ostream* out) {
    *out << c.name;
}

class dialogue_description : public testing::TestWithParam<description_case> {};

// The dialogue is run through the row's prompts and then asked for the line to name in a message,
// which need not be the last one sent.
TEST_P(dialogue_description, names_the_line_that_did_not_get_through) {
    const description_case& expected = GetParam();
    const vlan_request request = request_of(100, {{3, 0}});
    char where[96];
    // The state lives in a temporary that is gone after this statement, so the description has to
    // be written into the test's own buffer, whose size goes along as the limit.
    describe_last_line(answer_all(request, expected.prompts).state, request, where, sizeof where);
    EXPECT_STREQ(where, expected.where);
}

// In the first row "vlan 100" is followed by "exit" and "config", yet the description still names
// the "vlan" line, since VLAN mode hasn't shown. In the second row create_vlan has passed through
// VLAN mode, so the "interface" line sent at the next configuration prompt is named.
INSTANTIATE_TEST_SUITE_P(
    all, dialogue_description,
    testing::Values(
        // Until VLAN mode shows, the "vlan" line, whatever went between its tries.
        description_case{"the_vlan_line_until_vlan_mode_shows",
                         login + std::vector<prompt_kind>{config, config, privileged},
                         "\"vlan 100\""},
        description_case{"the_interface_line_once_it_has",
                         login + create_vlan + std::vector<prompt_kind>{config},
                         "\"interface gi3\""}),
    [](const testing::TestParamInfo<description_case>& info) {
        return std::string(info.param.name);
    });

// One state is used for both prompts, so a user name remembered from the first would show up as
// "first" in the second line. A plain TEST has no fixture to clean up after it, so the variable is
// unset in the body.
TEST(dialogue_credentials, are_looked_up_again_at_each_prompt) {
    const vlan_request request = request_of(100, {{3, 0}});
    dialogue_state state;
    setenv("SW_USER", "first", 1);
    answer_prompt(state, username, request);
    // Checked before the second answer, which overwrites state.sent.
    EXPECT_STREQ(state.sent, "first\r");
    setenv("SW_USER", "second", 1);
    answer_prompt(state, username, request);
    // Unset before the last check, so the line in state.sent has to hold its text without the
    // variable.
    unsetenv("SW_USER");
    EXPECT_STREQ(state.sent, "second\r");
}

}  // namespace
