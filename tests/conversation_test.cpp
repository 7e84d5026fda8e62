// The conversation's rule on plain text: the console's bytes read into events, each prompt's role
// for the line in flight, and what the console showed of that line. No terminal and no clock:
// each row is what a console shows and what the rule makes of it.
#include "console/conversation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* nudge = "<nudge>";

struct rule_case {
    const char* name;
    std::vector<const char*> lines;  // written in turn: the first now, each next at an answer
    std::vector<const char*> said;   // what the console shows in turn, or a nudge
    const char* roles;               // each prompt's: a answer, l leftover, r redraw
    line_answer last = line_answer::taken;  // the last answer's judgement
    bool echoed_before = true;              // the console has echoed in this run
    bool earlier_refused = false;           // an error line came that belongs to an earlier line
    int questions = 0;
};

void PrintTo(const rule_case& c, std::ostream* out) {
    *out << c.name;
}

bool is_secret(const char* line) {
    return std::string(line).rfind("secret:", 0) == 0;
}

const char* text_of(const char* line) {
    return is_secret(line) ? line + 7 : line;
}

struct played {
    std::string roles;
    line_answer last = line_answer::taken;
    bool earlier_refused = false;
    int questions = 0;
};

// The receive loop's part in a few lines: the text in one buffer, read into events, each event
// handed to the rule, the next line written at each answer.
played play(const rule_case& c) {
    played out;
    line_in_flight line;
    line.echoes = c.echoed_before;
    std::size_t next_line = 0;
    std::string sent;
    const auto write_next = [&] {
        if (next_line >= c.lines.size()) return;
        sent = text_of(c.lines[next_line]);
        start_flight(line, is_secret(c.lines[next_line]));
        ++next_line;
    };
    write_next();
    std::string text;
    console_reader reader;
    for (const char* piece : c.said) {
        if (std::string(piece) == nudge) {
            nudged(line);
            continue;
        }
        text += piece;
        console_event event;
        while (read_event(reader, text.data(), text.size(), sent.data(), sent.size(), false, true,
                          event) == read_result::event) {
            if (event.kind == event_kind::question) ++out.questions;
            if (event.kind != event_kind::prompt) {
                if (step_flight(line, event, sent.data(), sent.size())) out.earlier_refused = true;
                continue;
            }
            const prompt_role role = classify_prompt(line, event, sent.data(), sent.size());
            out.roles += role == prompt_role::answer     ? 'a'
                         : role == prompt_role::leftover ? 'l'
                                                         : 'r';
            if (role != prompt_role::answer) continue;
            out.last = judge_flight(line);
            // What follows the answered prompt is the next line's echo.
            text.erase(0, reader.line_start);
            reader.line_start = 0;
            reader.at_line_start = !line.echoes;
            reader.written_at = text.size();
            write_next();
        }
    }
    return out;
}

class conversation_rule : public testing::TestWithParam<rule_case> {};

TEST_P(conversation_rule, gives_each_prompt_its_role) {
    const rule_case& c = GetParam();
    const played out = play(c);
    EXPECT_EQ(out.roles, c.roles);
    EXPECT_EQ(out.last == line_answer::taken, c.last == line_answer::taken);
    EXPECT_EQ(out.earlier_refused, c.earlier_refused);
    EXPECT_EQ(out.questions, c.questions);
}

constexpr const char* link_up =
    "\r\n%LINK-3-UPDOWN: Interface GigabitEthernet3, changed state to up\r\n";
constexpr const char* protocol_up =
    "\r\n%LINEPROTO-5-UPDOWN: Line protocol on Interface GigabitEthernet3, changed state to up\r\n";
constexpr line_answer not_taken = line_answer::not_taken;

INSTANTIATE_TEST_SUITE_P(
    all, conversation_rule,
    testing::Values(
        rule_case{"the_echo_and_its_line_end_then_the_prompt",
                  {"vlan 100"},
                  {"vlan 100\r\nSwitch(config-vlan)#"},
                  "a"},
        rule_case{"a_slow_login_the_echo_now_the_prompt_seconds_later",
                  {"admin"},
                  {"admin\r\n", "", "\r\nPassword: "},
                  "a"},
        rule_case{"a_password_is_shown_by_its_line_end_alone",
                  {"secret:pw"},
                  {"\r\n", "\r\nSwitch>"},
                  "a"},
        // Under "logging synchronous" a port that comes up brings two messages, each with the
        // prompt and the line typed drawn again.
        rule_case{"a_burst_of_two_messages_each_with_its_redraw",
                  {"no shutdown"},
                  {"no shutdown", link_up, "Switch(config-if)#no shutdown", protocol_up,
                   "Switch(config-if)#no shutdown", "\r\nSwitch(config-if)#"},
                  "rra"},
        rule_case{"the_burst_in_one_read_with_the_answer",
                  {"no shutdown", "switchport mode access"},
                  {"no shutdown\r\nSwitch(config-if)#",
                   "\r\n%LINK-3-UPDOWN: gi3 up\r\nSwitch(config-if)#\r\n%LINEPROTO-5-UPDOWN: gi3 "
                   "up\r\nSwitch(config-if)#",
                   "switchport mode access\r\nSwitch(config-if)#"},
                  "arra"},
        rule_case{"a_lost_byte_runs_another_line",
                  {"interface gi11"},
                  {"interface gi1\r\nSwitch(config-if)#"},
                  "a",
                  not_taken},
        rule_case{"a_refusal_after_the_prompt_belongs_to_the_line_before",
                  {"switchport access vlan 100", "exit"},
                  {"switchport access vlan 100\r\nSwitch(config-if)#",
                   "\r\n% Error: VLAN 100 is not allowed here\r\nSwitch(config-if)#",
                   "exit\r\nSwitch(config)#"},
                  "ala",
                  line_answer::taken,
                  true,
                  true},
        rule_case{"a_wrong_secret_asked_again_after_a_log_message",
                  {"secret:pw"},
                  {"\r\n", "\r\n%SYS-5-CONFIG_I: Configured from console\r\n", "Password: "},
                  "a"},
        rule_case{"the_password_prompt_drawn_again_before_the_secrets_line_end",
                  {"secret:pw"},
                  {"\r\n%SYS-5-CONFIG_I: Configured from console\r\nPassword: ", "\r\nSwitch#"},
                  "ra"},
        rule_case{"prompt_text_in_a_banner_is_no_prompt",
                  {},
                  {"\r\nAuthorised access only. Password: rotate every 90 days.\r\nSwitch> and "
                   "Switch# belong to netops.\r\n\r\nUsername: "},
                  "a"},
        rule_case{"a_question_is_seen",
                  {},
                  {"\r\nProceed with reload? [confirm]"},
                  "",
                  line_answer::taken,
                  true,
                  false,
                  1},
        rule_case{"a_long_line_scrolled_with_a_dollar",
                  {"switchport trunk allowed vlan add 100"},
                  {"$ allowed vlan add 100\r\nSwitch(config-if)#"},
                  "a"},
        rule_case{"a_dollar_alone_is_no_echo",
                  {"switchport trunk allowed vlan add 100"},
                  {"$\r\nSwitch(config-if)#"},
                  "a",
                  not_taken},
        rule_case{"an_erased_character_shown_as_backspace_space_backspace",
                  {"switchport mode access"},
                  {"switchport modx\b \be access\r\nSwitch(config-if)#"},
                  "a"},
        rule_case{"a_prompt_owed_to_an_earlier_nudge_is_a_leftover",
                  {"switchport mode access", "exit"},
                  {"switchport mode access\r\n", nudge, "Switch(config-if)#", nudge,
                   "\r\nSwitch(config-if)#", "exit\r\nSwitch(config)#"},
                  "ala"},
        rule_case{"a_line_lost_whole_is_answered_by_its_nudges_prompt",
                  {"no shutdown"},
                  {nudge, "\r\nSwitch(config-if)#"},
                  "a",
                  not_taken},
        rule_case{"a_late_answer_before_the_echo_is_a_leftover",
                  {"no shutdown"},
                  {"\r\nSwitch(config-if)#", "no shutdown\r\nSwitch(config-if)#"},
                  "la"},
        rule_case{"a_carriage_return_turned_into_ctrl_l_redraws_the_line",
                  {"switchport access vlan 100"},
                  {"switchport access vlan 100\r\nSwitch(config-if)#switchport access vlan 100",
                   nudge, "\r\nSwitch(config-if)#"},
                  "ra"},
        rule_case{"a_line_that_came_before_the_write_is_no_echo",
                  {"no shutdown", "switchport mode access"},
                  {"no shutdown\r\nSwitch(config-if)#\r\nx\r\n",
                   "switchport mode access\r\nSwitch(config-if)#"},
                  "aa"},
        rule_case{
            "an_echo_that_runs_on", {"exit"}, {"exitinterface gi3\r\nSwitch#"}, "a", not_taken},
        rule_case{"an_echo_cut_by_a_log_message",
                  {"switchport mode access"},
                  {"switchport mo", link_up, "de access\r\nSwitch(config-if)#"},
                  "a"},
        // A log message can cut the echo anywhere, before a space too: what follows it keeps
        // its spaces. Only the echo's start loses them (the prompt's own space, sent late).
        rule_case{"an_echo_cut_before_a_space_by_a_log_message",
                  {"vlan 100"},
                  {"vlan", link_up, " 100\r\nSwitch(config-vlan)#"},
                  "a"},
        rule_case{
            "an_echo_cut_twice_before_spaces",
            {"switchport access vlan 100"},
            {"switchport", link_up, " access vlan", protocol_up, " 100\r\nSwitch(config-if)#"},
            "a"},
        rule_case{"an_echo_cut_before_a_space_and_run_on",
                  {"vlan 100"},
                  {"vlan", link_up, " 1000\r\nSwitch(config-vlan)#"},
                  "a",
                  not_taken},
        rule_case{"the_prompts_space_late_before_the_echo",
                  {"exit", "vlan 100"},
                  {"exit\r\nSwitch(config)#", " vlan 100\r\nSwitch(config-vlan)#"},
                  "aa"},
        // Colour and window titles around a prompt hide it no more than they do an error line.
        rule_case{"a_coloured_prompt", {"enable"}, {"enable\r\n\x1b[1;32mSwitch#\x1b[0m "}, "a"},
        rule_case{"colour_before_the_login_prompt", {}, {"\r\n\x1b[0;33mUsername: "}, "a"},
        rule_case{
            "a_window_title_before_the_login_prompt", {}, {"\r\n\x1b]0;lab-sw3\aUsername: "}, "a"},
        rule_case{"a_coloured_prompt_cut_in_its_colour",
                  {"exit", "vlan 100"},
                  {"exit\r\n\x1b[1", ";32mSwitch(config)#\x1b[0", "m ",
                   "vlan 100\r\nSwitch(config-vlan)#"},
                  "aa"},
        rule_case{"a_coloured_prompt_drawn_again_after_a_log_message",
                  {"no shutdown"},
                  {"no shutdown", link_up, "\x1b[1mSwitch(config-if)#\x1b[0mno shutdown",
                   "\r\n\x1b[1mSwitch(config-if)#\x1b[0m"},
                  "ra"},
        // Digits between dashes make no log message of an error line.
        rule_case{"an_error_line_with_digits_between_dashes",
                  {"interface gi1"},
                  {"interface gi1\r\n%Error: interface gi1-0-1 is not present\r\nSwitch(config)#"},
                  "a",
                  not_taken},
        rule_case{"a_garbled_carriage_return_leaves_the_line_open",
                  {"no shutdown"},
                  {"no shutdownx", nudge,
                   "\r\n% Invalid input detected at '^' marker.\r\n\r\nSwitch(config-if)#"},
                  "a",
                  not_taken},
        rule_case{"a_console_that_does_not_echo_gets_every_prompt_answered",
                  {"no shutdown"},
                  {"\r\nSwitch(config-if)#"},
                  "a",
                  line_answer::taken,
                  false},
        rule_case{"a_console_that_does_not_echo_and_was_nudged",
                  {"no shutdown"},
                  {nudge, "\r\nSwitch(config-if)#"},
                  "a",
                  not_taken,
                  false},
        rule_case{"a_passwords_line_end_then_a_log_message_then_the_answer",
                  {"secret:pw"},
                  {"\r\n", "%SYS-5-CONFIG_I: Configured from console\r\n", "Switch>"},
                  "a"},
        rule_case{"a_prompt_followed_by_other_text_on_its_line_is_none",
                  {"exit"},
                  {"exit\r\nSwitch(config-if)#Switch>\r\n"},
                  ""}),
    [](const testing::TestParamInfo<rule_case>& info) { return std::string(info.param.name); });

}  // namespace
