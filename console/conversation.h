// The conversation's rule: what the console has shown of kestrin's last line, which prompt
// answers it, and what the console's bytes say, read into events as they arrive. Pure functions
// of a state and an event; the receive loop does the waiting, the reading and the writing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/prompt.h"
#include "dialogue/dialogue.h"

// The line kestrin wrote last, as the console shows it.
enum class flight : std::uint8_t {
    no_line,    // nothing written since the EOT: every prompt answers
    sent,       // written, and nothing of it shown
    echoing,    // a start of it shown, its line end not yet
    cut,        // its echo so far, then a line end that a log message may still take
    taken,      // its whole echo and then the console's line end (a secret: its line end)
    not_taken,  // shown short, otherwise or run on, or an error line came after it
};

enum class event_kind : std::uint8_t {
    line,      // a whole line of the console's that is no log message, without its end
    log_line,  // a whole log message ("%LINK-3-UPDOWN: ...")
    prompt,    // a prompt at a line's start, nothing after it but its space and the echo
    question,  // a line that ends in "[confirm]", "[yes/no]:" or "[y/n]", nothing after it
    silence,   // a wait that ended with nothing from the console
};

struct console_event {
    event_kind kind = event_kind::silence;
    prompt_kind prompt = none;   // a prompt's kind
    const char* text = nullptr;  // a line's or a question's text
    std::size_t length = 0;
    std::size_t echo_after = 0;     // a prompt's: the echo already shown after it on its line
    bool before_the_write = false;  // a line's: it came before kestrin's last write
    std::int64_t at_us = 0;         // the loop's clock when it was read
};

// What a prompt is to the line in flight.
enum class prompt_role : std::uint8_t {
    answer,    // the console's answer to the line: the dialogue answers it
    leftover,  // owed to an earlier carriage return (a nudge's), or a late answer
    redraw,    // the prompt shown again after a log message
};

constexpr std::size_t echo_capacity = max_credential_length + 64;
constexpr std::size_t said_capacity = 81;  // console text quoted in a message, made safe

struct line_in_flight {
    flight state = flight::no_line;
    bool echoes = false;        // the console has echoed a line in this run
    bool secret = false;        // a password: the console shows only its line end
    bool after_log = false;     // the last whole line was a log message
    std::int32_t owed = 0;      // prompts owed to carriage returns written before the line
    std::int32_t nudges = 0;    // carriage returns written since the line
    std::int64_t taken_us = 0;  // when the console showed that it took the line
    // What the console showed of the line, its own edits applied, and the worst it said of it.
    std::size_t echo_length = 0;
    char echo[echo_capacity] = {};
    console_says said = console_says::nothing;
    char said_text[said_capacity] = {};
};

// The line in flight after the event: sent is the text of the line (without its carriage
// return). A prompt is classified instead. True when the event is an error line that came before
// this line's echo: it belongs to the line before, which the console refused after answering it.
bool step_flight(line_in_flight& line, const console_event& event, const char* sent,
                 std::size_t sent_length);

// What the prompt of the event is to the line in flight, and the state once it has come.
prompt_role classify_prompt(line_in_flight& line, const console_event& prompt, const char* sent,
                            std::size_t sent_length);

// A new line has gone, or a nudge.
void start_flight(line_in_flight& line, bool secret);
void nudged(line_in_flight& line);

// What the console showed of the line that the answer prompt answers.
line_answer judge_flight(const line_in_flight& line);

// How the echo compares with the line, the console's edits applied (backspace, space,
// backspace erases a character; "$" at the start shows the line's tail).
enum class echo_match : std::uint8_t { equal, start, differs };
// A scrolled echo shows at least this much of the line's tail: a screen is far wider.
constexpr std::size_t min_scrolled_tail = 8;
echo_match compare_echo(const char* echo, std::size_t echo_length, const char* sent,
                        std::size_t sent_length);

// The console's bytes read into events, from where the last read stopped. A line ends at a line
// feed, or at a carriage return that something other than a line feed follows. The text of the
// window stays where it is; the reader only moves its marks.
struct console_reader {
    std::size_t line_start = 0;  // where the text not yet read starts: the unended line's
    bool at_line_start = true;   // that text starts a line: a prompt may stand there
    // Where the text after kestrin's last write starts: what came before it is no echo of it.
    std::size_t written_at = 0;
};

// What the reader found next: an event, nothing yet, or a prompt or question at the end of the
// text that counts only once the console has been quiet after it.
enum class read_result : std::uint8_t { event, more, quiet };

// sent: the line in flight's text, for the echo that may follow a prompt on its line; quiet:
// the console has been quiet since the text's end for long enough.
read_result read_event(console_reader& reader, const char* text, std::size_t length,
                       const char* sent, std::size_t sent_length, bool need_quiet, bool quiet,
                       console_event& event);

// "Press RETURN to get started.": a console whose session ended, waiting for a key.
bool shows_press_return(const char* text, std::size_t length);

// A question's kind: what declines it.
const char* decline_of(const char* question, std::size_t length);
