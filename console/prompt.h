// Recognising the console's prompts: the whole of what the tool reacts to on the console, and the
// error lines that say a line was refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dialogue/dialogue.h"

// Where the console's output so far stands in an escape sequence (ESC [ parameters final; ESC ]
// an operating-system command, up to BEL or ESC \; ESC, intermediates and a final byte).
enum class escape_state : std::uint8_t {
    outside,
    escape,            // after ESC
    intermediate,      // after ESC and bytes from space to "/"
    control_sequence,  // after ESC [
    command,           // after ESC ]
    command_escape,    // an ESC in an operating-system command: one more byte ends it
};

// The console's output in a read, moved to the front of bytes: zero bytes (a break on the line,
// or noise), XON and XOFF (the line has no XON/XOFF control of output: they come as data) and
// BEL outside an escape sequence (where it can end an operating-system command) are dropped.
// state carries a sequence from one read into the next. Returns the count kept.
std::size_t drop_line_control(char* bytes, std::size_t count, escape_state& state);

// The prompt of the table that the text starts with, escape sequences (colour, a window title)
// before and within it skipped, and its bytes up to its last character; partial when the text is
// a strict start of a prompt's (more may complete it).
prompt_kind prompt_at_start(const char* text, std::size_t length, std::size_t& prompt_length,
                            bool& partial);
// The spaces and escape sequences that the text after a prompt starts with, before what is typed
// there; unfinished when the text ends in a sequence (more may finish it).
std::size_t space_after_prompt(const char* text, std::size_t length, bool& unfinished);

// The table's text of a kind, for a message.
const char* prompt_text(prompt_kind kind);

// A line too long for the console's screen line is echoed as "$" and its tail, which shows at
// least this much of the line (a screen is far wider).
constexpr std::size_t screen_columns = 80;
constexpr std::size_t min_scrolled_tail = 8;
// The longest prompt leaves room on the screen line for such an echo; the host name is what the
// longest mode prompt, "(config-vlan)#" after the name, leaves of that.
constexpr std::size_t longest_prompt = screen_columns - 1 - min_scrolled_tail;
constexpr std::size_t longest_mode_tail = 14;
constexpr std::size_t max_host_name_length = longest_prompt - longest_mode_tail;

// The switch's host name as its mode prompts show it: why name cannot be one, into why (for a
// message), or false when it can: 1 to max_host_name_length letters, digits, "-", "_" and ".".
bool host_name_fault(std::string_view name, char* why, std::size_t size);
// The mode prompts of the table, and the rule for a configuration mode without a row, formed
// from a host name that has no fault; until then they are formed from "Switch".
void use_host_name(std::string_view name);
// SW_HOSTNAME, read once: the run ends before the device is opened when it is no host name, and
// otherwise the prompts are formed from it (unset: from "Switch").
void take_host_name();

// What one line of console text says about the line kestrin sent, once escape sequences and
// control bytes are taken out and leading spaces skipped: a refusal (a line that starts with "%"
// and then, after any spaces and with its first letter in either case, one of "Invalid input",
// "Invalid command", "Invalid number", "Incomplete command", "Ambiguous command", "Unknown
// command", "Unrecognized command" and "Error"; one that starts with "Command rejected" or
// "Command authorization failed", with or without "%"), any other "% " line but the notices
// "% Access VLAN does not exist. Creating vlan N" and "% Applying VLAN changes may take few
// minutes. Please wait..." (such a line is taken for a refusal too), or nothing (the notices,
// log messages, echoes, banners). tests/docs-check holds this list and the README's to the table.
enum class console_says { nothing, refusal, unknown_refusal };
console_says judge_line(const char* line, std::size_t length);
// The console's error words, which judge_line takes for a refusal after "%" and any spaces with
// the first letter in either case ("Invalid input", "Error"): the one at index at, or an empty
// text past the last.
std::string_view error_word(std::size_t at);

// Console text made safe for a terminal: printable ASCII only (escape sequences and every other
// control byte dropped), cut to fit out, which is always zero-terminated.
void make_printable(const char* text, std::size_t length, char* out, std::size_t size);
// The same, for console text in a message: each credential the run sends is first replaced by
// "***", so that a console that quotes its input never puts one on a terminal.
void make_shown(const char* text, std::size_t length, char* out, std::size_t size);

// A console log message, which a console prints whenever it likes: the same text as judge_line
// reads, no error line, and of the form "%FACILITY-SEVERITY-MNEMONIC:" at the "%", perhaps after
// a sequence number, a time stamp or both, each with ": " ("000123: *Mar  1 00:01:02.345:
// %LINK-3-UPDOWN: ..."). The facility starts with a capital; it and the mnemonic are capitals,
// digits and underscores, the facility perhaps with "-SUBFACILITY" parts alike; the severity is
// one digit from 0 to 7. A stamp starts with a digit or a capital, perhaps after "*" or ".", and
// holds letters, digits, spaces, "." and ":".
bool is_log_line(const char* line, std::size_t length);
