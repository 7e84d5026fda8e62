// The conversation's rule on plain text: the console's bytes read into events, each prompt's role
// for the line in flight, and what the console showed of that line. No terminal and no clock:
// each row is what a console shows and what the rule makes of it.
#include "console/conversation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* nudge = "<nudge>";
constexpr const char* silence = "<silence>";  // a wait that ended with nothing from the console

struct rule_case {
    const char* name;
    std::vector<const char*> lines;  // written in turn: the first now, each next at an answer
    std::vector<const char*> said;   // what the console shows in turn, a nudge or a silence
    // Each answer: the prompt's kind (u p > # c v i) and the verdict on the line in flight (t
    // taken, k taken and confirmed by "[OK]", r refused, e the line before refused, o echoed
    // otherwise, l lost), space-separated.
    const char* answers;
    bool echoed_before = true;  // the console has echoed in this run
    int questions = 0;
    bool redraws_before = false;  // the console has drawn its prompt again after a log message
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
    std::string answers;
    int questions = 0;
};

char kind_letter(prompt_kind kind) {
    constexpr const char letters[] = "-up>#cvio";
    return letters[kind];
}

char verdict_letter(verdict judged) {
    switch (judged) {
        case verdict::taken: return 't';
        case verdict::confirmed: return 'k';
        case verdict::refused: return 'r';
        case verdict::earlier_refused: return 'e';
        case verdict::echoed_otherwise: return 'o';
        case verdict::lost: return 'l';
    }
    return '?';
}

// The text in one window, each piece a read, stepped through the rule as the loop steps it, the
// next line written at each answer; the console is always quiet enough for a prompt to count.
played play(const rule_case& c) {
    played out;
    rule_state rule;
    rule.echoes = c.echoed_before;
    rule.redraws_after_log = c.redraws_before;
    std::size_t next_line = 0;
    std::string sent;
    const auto write_next = [&](prompt_kind answered) {
        if (next_line >= c.lines.size()) return;
        sent = text_of(c.lines[next_line]);
        start_flight(rule, is_secret(c.lines[next_line]), answered);
        ++next_line;
    };
    write_next(none);
    std::string text;
    for (const char* piece : c.said) {
        if (std::string(piece) == nudge) {
            nudged(rule);
            continue;
        }
        if (std::string(piece) == silence) {
            silence_seen(rule, sent.data(), sent.size());
            continue;
        }
        text += piece;
        for (;;) {
            const rule_step step =
                next_step(rule, text.data(), text.size(), sent.data(), sent.size(), false, true, 0);
            if (step.says == rule_says::more || step.says == rule_says::quiet) break;
            if (step.says == rule_says::question) ++out.questions;
            if (step.says != rule_says::answer) continue;
            if (!out.answers.empty()) out.answers += ' ';
            out.answers += kind_letter(step.kind);
            out.answers += verdict_letter(step.judged);
            text.resize(take_out_answered(rule, text.data(), text.size()));
            write_next(step.kind);
        }
    }
    return out;
}

class conversation_rule : public testing::TestWithParam<rule_case> {};

TEST_P(conversation_rule, answers_the_standing_prompt_with_its_verdict) {
    const rule_case& c = GetParam();
    const played out = play(c);
    EXPECT_EQ(out.answers, c.answers);
    EXPECT_EQ(out.questions, c.questions);
}

constexpr const char* link_up =
    "\r\n%LINK-3-UPDOWN: Interface GigabitEthernet3, changed state to up\r\n";
constexpr const char* protocol_up =
    "\r\n%LINEPROTO-5-UPDOWN: Line protocol on Interface GigabitEthernet3, changed state to up\r\n";

INSTANTIATE_TEST_SUITE_P(
    all, conversation_rule,
    testing::Values(
        rule_case{"the_echo_and_its_line_end_then_the_prompt",
                  {"vlan 100"},
                  {"vlan 100\r\nSwitch(config-vlan)#"},
                  "vt"},
        rule_case{"a_slow_login_the_echo_now_the_prompt_seconds_later",
                  {"admin"},
                  {"admin\r\n", "", "\r\nPassword: "},
                  "pt"},
        rule_case{"a_password_is_shown_by_its_line_end_alone",
                  {"secret:pw"},
                  {"\r\n", "\r\nSwitch>"},
                  ">t"},
        // Under "logging synchronous" a port that comes up brings two messages, each with the
        // prompt and the line typed drawn again.
        rule_case{"a_burst_of_two_messages_each_with_its_redraw",
                  {"no shutdown"},
                  {"no shutdown", link_up, "Switch(config-if)#no shutdown", protocol_up,
                   "Switch(config-if)#no shutdown", "\r\nSwitch(config-if)#"},
                  "it"},
        rule_case{"the_burst_in_one_read_with_the_answer",
                  {"no shutdown", "switchport mode access"},
                  {"no shutdown\r\nSwitch(config-if)#",
                   "\r\n%LINK-3-UPDOWN: gi3 up\r\nSwitch(config-if)#\r\n%LINEPROTO-5-UPDOWN: gi3 "
                   "up\r\nSwitch(config-if)#",
                   "switchport mode access\r\nSwitch(config-if)#"},
                  "it it"},
        // A garbled carriage return made the message's start look like an echo of one letter:
        // the prompt drawn again after the message is still no answer, and the echo that
        // follows it is the line's.
        rule_case{
            "a_redraw_after_a_garbled_message_start_is_no_answer",
            {"switchport access vlan 100", "exit"},
            {"M\n%LINK-3-UPDOWN: Interface GigabitEthernet3, changed state to "
             "up\r\nSwitch(config-if)#",
             "switchport access vlan 100", "\r\nSwitch(config-if)#", "exit\r\nSwitch(config)#"},
            "it ct"},
        rule_case{"a_redraw_with_the_line_after_it_is_no_answer_whatever_came_before",
                  {"switchport access vlan 100"},
                  {"switchport acxess vlan 100\r\n%LINK-3-UPDOWN: gi3 up\r\n"
                   "Switch(config-if)#switchport access vlan 100",
                   "\r\nSwitch(config-if)#"},
                  "it"},
        rule_case{"a_lost_byte_runs_another_line",
                  {"interface gi11"},
                  {"interface gi1\r\nSwitch(config-if)#"},
                  "io"},
        rule_case{"a_resend_echoed_otherwise_is_not_taken",
                  {"switchport access vlan 100", "switchport access vlan 100"},
                  {"switchport access vlan 10\r\nSwitch(config-if)#",
                   "switchport access vlan 500\r\n% Access VLAN does not exist. Creating vlan "
                   "500\r\nSwitch(config-if)#"},
                  "io io"},
        // A refusal of what the console read is no refusal of the line when its echo shows
        // another line; shown as sent, it is.
        rule_case{"a_refusal_of_a_line_echoed_otherwise_is_its_echo",
                  {"switchport access vlan 100"},
                  {"switchport access vhan 100\r\n                                     ^\r\n% "
                   "Invalid input detected at '^' marker.\r\n\r\nSwitch(config-if)#"},
                  "io"},
        rule_case{"a_refusal_of_a_line_echoed_as_sent_is_a_refusal",
                  {"switchport access vlan 100"},
                  {"switchport access vlan 100\r\n                                     ^\r\n% "
                   "Invalid input detected at '^' marker.\r\n\r\nSwitch(config-if)#"},
                  "ir"},
        rule_case{"a_line_typed_at_another_kind_of_prompt_is_not_taken",
                  {"exit", "interface gi5"},
                  {"exit\r\nSwitch(config)#", "\r\nSwitch#interface gi5\r\nSwitch#"},
                  "ct #o"},
        rule_case{"a_refusal_after_the_prompt_belongs_to_the_line_before",
                  {"switchport access vlan 100", "exit"},
                  {"switchport access vlan 100\r\nSwitch(config-if)#",
                   "\r\n% Error: VLAN 100 is not allowed here\r\nSwitch(config-if)#",
                   "exit\r\nSwitch(config)#"},
                  "it ce"},
        rule_case{"a_refusal_in_the_read_of_the_next_lines_answer_is_the_line_befores",
                  {"switchport access vlan 100", "exit"},
                  {"switchport access vlan 100\r\nSwitch(config-if)#",
                   "\r\n% Error: VLAN 100 is not allowed here\r\nSwitch(config-if)#exit\r\n"
                   "Switch(config)#"},
                  "it ce"},
        rule_case{"a_refusal_before_kestrin_typed_makes_the_newest_prompt_stand",
                  {"switchport access vlan 100"},
                  {"switchport access vlan 100\r\nSwitch(config-if)#\r\n% Error: VLAN 100 is not "
                   "allowed here\r\nSwitch(config-if)#"},
                  "ir"},
        // IOS makes the VLAN as VLAN mode is left, and says there when it cannot.
        rule_case{"an_error_as_vlan_mode_is_left_refuses_the_vlan",
                  {"vlan 2000", "exit"},
                  {"vlan 2000\r\nSwitch(config-vlan)#",
                   "exit\r\n% Failed to create VLANs 2000\r\nExtended VLAN(s) not allowed in "
                   "current VTP mode.\r\nSwitch(config)#"},
                  "vt ce"},
        // A console server that turns each carriage return into CR LF: IOS takes the LF for an
        // empty line, so the login fails before kestrin has typed anything at "Password:".
        rule_case{"a_login_refused_before_the_password_prompt_was_answered",
                  {"admin", "admin"},
                  {"admin\r\nPassword: \r\n% Login invalid\r\n\r\nUsername: "},
                  "ur"},
        rule_case{"the_refusals_tail_in_a_read_of_its_own",
                  {"admin", "admin"},
                  {"admin\r\nPassword: ", "\r\n% Login invalid\r\n\r\nUsername: "},
                  "pt"},
        rule_case{"an_enable_refused_before_its_password_prompt_was_answered",
                  {"enable", "enable"},
                  {"enable\r\nPassword: \r\n% Access denied\r\n\r\nSwitch>"},
                  ">r"},
        rule_case{"a_wrong_secret_asked_again_after_a_log_message",
                  {"secret:pw"},
                  {"\r\n", "\r\n%SYS-5-CONFIG_I: Configured from console\r\n", "Password: "},
                  "pt"},
        // Only a console that has shown that it draws its prompt again after a log message can
        // have meant the line end for the message's.
        rule_case{"a_password_prompt_after_a_log_message_is_asked_again",
                  {"secret:pw", "secret:pw"},
                  {"\r\n%SYS-5-CONFIG_I: Configured from console\r\nPassword: ", "\r\nSwitch#"},
                  "pt #t"},
        rule_case{"the_password_prompt_drawn_again_on_a_console_that_redraws",
                  {"secret:pw"},
                  {"\r\n%SYS-5-CONFIG_I: Configured from console\r\nPassword: ", "\r\nSwitch#"},
                  "#t",
                  true,
                  0,
                  true},
        rule_case{"prompt_text_in_a_banner_is_no_prompt",
                  {},
                  {"\r\nAuthorised access only. Password: rotate every 90 days.\r\nSwitch> and "
                   "Switch# belong to netops.\r\n\r\nUsername: "},
                  "ut"},
        rule_case{"a_question_is_seen", {}, {"\r\nProceed with reload? [confirm]"}, "", true, 1},
        rule_case{"a_long_line_scrolled_with_a_dollar",
                  {"switchport trunk allowed vlan add 100"},
                  {"$ allowed vlan add 100\r\nSwitch(config-if)#"},
                  "it"},
        rule_case{"a_dollar_and_the_last_eight_characters_are_the_whole_line",
                  {"switchport trunk allowed vlan add 100"},
                  {"$ add 100\r\nSwitch(config-if)#"},
                  "it"},
        rule_case{"a_dollar_and_seven_characters_are_too_few",
                  {"switchport trunk allowed vlan add 100"},
                  {"$add 100\r\nSwitch(config-if)#"},
                  "io"},
        rule_case{"a_dollar_alone_is_no_echo",
                  {"switchport trunk allowed vlan add 100"},
                  {"$\r\nSwitch(config-if)#"},
                  "io"},
        rule_case{"an_erased_character_shown_as_backspace_space_backspace",
                  {"switchport mode access"},
                  {"switchport modx\b \be access\r\nSwitch(config-if)#"},
                  "it"},
        rule_case{"an_echo_that_ends_in_an_erase_equals_the_line",
                  {"switchport mode access"},
                  {"switchport mode accesss\b \b\r\nSwitch(config-if)#"},
                  "it"},
        rule_case{"a_prompt_owed_to_an_earlier_nudge_is_a_leftover",
                  {"switchport mode access", "exit"},
                  {"switchport mode access\r\n", nudge, "Switch(config-if)#", nudge,
                   "\r\nSwitch(config-if)#", "exit\r\nSwitch(config)#"},
                  "it ct"},
        rule_case{"a_line_lost_whole_is_answered_by_its_nudges_prompt",
                  {"no shutdown"},
                  {nudge, "\r\nSwitch(config-if)#"},
                  "il"},
        rule_case{
            "a_line_lost_after_its_owed_prompt_still_gets_its_nudge",
            {"switchport mode access", "exit", "exit"},
            {"switchport mode access\r\n", nudge, "Switch(config-if)#", "\r\nSwitch(config-if)#",
             nudge, "\r\nSwitch(config-if)#", "exit\r\nSwitch(config)#"},
            "it il ct"},
        rule_case{"a_late_answer_before_the_echo_is_a_leftover",
                  {"no shutdown"},
                  {"\r\nSwitch(config-if)#", "no shutdown\r\nSwitch(config-if)#"},
                  "it"},
        rule_case{"a_carriage_return_turned_into_ctrl_l_redraws_the_line",
                  {"switchport access vlan 100"},
                  {"switchport access vlan 100\r\nSwitch(config-if)#switchport access vlan 100",
                   nudge, "\r\nSwitch(config-if)#"},
                  "it"},
        // The same with the console slow to redraw: the echo and its line end have settled in a
        // silent wait, and the prompt with the line after it still answers nothing.
        rule_case{"a_prompt_with_the_line_after_it_is_no_answer_once_the_echo_settled",
                  {"switchport access vlan 100"},
                  {"switchport access vlan 100\r\n", silence,
                   "Switch(config-if)#switchport access vlan 100", nudge, "\r\nSwitch(config-if)#"},
                  "it"},
        rule_case{"a_line_that_came_before_the_write_is_no_echo",
                  {"no shutdown", "switchport mode access"},
                  {"no shutdown\r\nSwitch(config-if)#\r\nx",
                   "\r\nswitchport mode access\r\nSwitch(config-if)#"},
                  "it it"},
        rule_case{"a_cr_and_its_lf_split_across_reads_is_one_line_end",
                  {"no shutdown"},
                  {"no shutdown\r", "\nSwitch(config-if)#"},
                  "it"},
        rule_case{"an_echo_that_runs_on", {"exit"}, {"exitinterface gi3\r\nSwitch#"}, "#o"},
        rule_case{"an_echo_cut_by_a_log_message",
                  {"switchport mode access"},
                  {"switchport mo", link_up, "de access\r\nSwitch(config-if)#"},
                  "it"},
        // A log message can cut the echo anywhere, before a space too: what follows it keeps
        // its spaces. Only the echo's start loses them (the prompt's own space, sent late).
        rule_case{"an_echo_cut_before_a_space_by_a_log_message",
                  {"vlan 100"},
                  {"vlan", link_up, " 100\r\nSwitch(config-vlan)#"},
                  "vt"},
        rule_case{
            "an_echo_cut_twice_before_spaces",
            {"switchport access vlan 100"},
            {"switchport", link_up, " access vlan", protocol_up, " 100\r\nSwitch(config-if)#"},
            "it"},
        rule_case{"an_echo_cut_before_a_space_and_run_on",
                  {"vlan 100"},
                  {"vlan", link_up, " 1000\r\nSwitch(config-vlan)#"},
                  "vo"},
        rule_case{"the_prompts_space_late_before_the_echo",
                  {"exit", "vlan 100"},
                  {"exit\r\nSwitch(config)#", " vlan 100\r\nSwitch(config-vlan)#"},
                  "ct vt"},
        // Colour and window titles around a prompt hide it no more than they do an error line.
        rule_case{"a_coloured_prompt", {"enable"}, {"enable\r\n\x1b[1;32mSwitch#\x1b[0m "}, "#t"},
        rule_case{"colour_before_the_login_prompt", {}, {"\r\n\x1b[0;33mUsername: "}, "ut"},
        rule_case{
            "a_window_title_before_the_login_prompt", {}, {"\r\n\x1b]0;lab-sw3\aUsername: "}, "ut"},
        rule_case{"a_coloured_prompt_cut_in_its_colour",
                  {"exit", "vlan 100"},
                  {"exit\r\n\x1b[1", ";32mSwitch(config)#\x1b[0", "m ",
                   "vlan 100\r\nSwitch(config-vlan)#"},
                  "ct vt"},
        rule_case{"a_coloured_prompt_drawn_again_after_a_log_message",
                  {"no shutdown"},
                  {"no shutdown", link_up, "\x1b[1mSwitch(config-if)#\x1b[0mno shutdown",
                   "\r\n\x1b[1mSwitch(config-if)#\x1b[0m"},
                  "it"},
        // Digits between dashes make no log message of an error line.
        rule_case{"an_error_line_with_digits_between_dashes",
                  {"interface gi1"},
                  {"interface gi1\r\n%Error: interface gi1-0-1 is not present\r\nSwitch(config)#"},
                  "cr"},
        rule_case{"a_garbled_carriage_return_leaves_the_line_open",
                  {"no shutdown"},
                  {"no shutdownx", nudge,
                   "\r\n% Invalid input detected at '^' marker.\r\n\r\nSwitch(config-if)#"},
                  "io"},
        rule_case{"a_console_that_does_not_echo_gets_the_newest_prompt_answered",
                  {"no shutdown"},
                  {"\r\nSwitch(config-if)#"},
                  "it",
                  false},
        rule_case{"a_console_that_does_not_echo_and_was_nudged",
                  {"no shutdown"},
                  {nudge, "\r\nSwitch(config-if)#"},
                  "il",
                  false},
        // Whatever the kinds' order: the newest prompt is where the console is.
        rule_case{"a_console_that_does_not_echo_is_where_its_newest_prompt_says",
                  {"enable"},
                  {"\r\nSwitch#\r\nSwitch>"},
                  ">t",
                  false},
        rule_case{"a_console_that_does_not_echo_refuses_the_password",
                  {"secret:pw"},
                  {"\r\n%SYS-5-CONFIG_I: Configured from console\r\nPassword: "},
                  "pt",
                  false},
        rule_case{"a_configuration_mode_without_a_row_is_a_prompt",
                  {},
                  {"\r\nSwitch(config-if-range)#"},
                  "ot"},
        rule_case{"a_passwords_line_end_then_a_log_message_then_the_answer",
                  {"secret:pw"},
                  {"\r\n", "%SYS-5-CONFIG_I: Configured from console\r\n", "Switch>"},
                  ">t"},
        rule_case{"a_prompt_followed_by_other_text_on_its_line_is_none",
                  {"exit"},
                  {"exit\r\nSwitch(config-if)#Switch>\r\n"},
                  ""},
        // "write memory": IOS says "[OK]" on a line of its own, or at the end of one, once the
        // flash holds the configuration; log lines may come between.
        rule_case{"ok_on_a_line_of_its_own_confirms_the_line",
                  {"write memory"},
                  {"write memory\r\n", "Building configuration...\r\n", "[OK]\r\nSwitch#"},
                  "#k"},
        rule_case{"ok_at_a_lines_end_confirms_it_across_a_log_message",
                  {"write memory"},
                  {"write memory\r\nBuilding configuration...\r\n", link_up,
                   "Compressed configuration from 9352 bytes to 3790 bytes[OK] \r\nSwitch#"},
                  "#k"},
        rule_case{"no_ok_before_the_prompt_is_taken_alone",
                  {"write memory"},
                  {"write memory\r\nBuilding configuration...\r\n[OK] not yet\r\nSwitch#"},
                  "#t"},
        rule_case{"an_error_line_beside_ok_refuses_the_line",
                  {"write memory"},
                  {"write memory\r\nBuilding configuration...\r\n%Error writing nvram\r\n"
                   "[OK]\r\nSwitch#"},
                  "#r"},
        rule_case{
            "an_ok_before_the_line_confirms_only_the_line_it_follows",
            {"exit", "write memory"},
            {"exit\r\n[OK]\r\nSwitch#", "write memory\r\nBuilding configuration...\r\nSwitch#"},
            "#k #t"}),
    [](const testing::TestParamInfo<rule_case>& info) { return std::string(info.param.name); });

}  // namespace
