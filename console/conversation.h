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
    no_line,           // nothing written since the EOT: every prompt answers
    sent,              // written, and nothing of it shown
    echoing,           // a start of it shown, its line end not yet
    cut,               // its whole echo (a secret: nothing) and a line end
    cut_by_log,        // the same, and a log message since, which the line end may belong to
    taken,             // its whole echo and then the console's line end
    echoed_otherwise,  // shown short, otherwise, run on, or typed at a prompt it was not for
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
    std::int64_t at_ns = 0;         // the loop's clock when it was read
};

// What a prompt is to the line in flight.
enum class prompt_role : std::uint8_t {
    answer,    // the console's answer to the line: the dialogue answers it
    leftover,  // owed to an earlier carriage return (a nudge's), or a late answer
    redraw,    // the prompt shown again after a log message, or with the line typed after it
};

// What the console showed of the line, once a prompt answers it: the one verdict the loop acts
// on.
enum class verdict : std::uint8_t {
    taken,             // its whole echo and line end, and no word against it
    confirmed,         // taken, and "[OK]" ended a line of the console's after it
    refused,           // an error line came after it
    earlier_refused,   // an error line came that belongs to the line before it
    echoed_otherwise,  // its echo shows another line
    lost,              // nothing of it shown, and the prompt is a nudge's
};

// Whether the verdict is that the console took the line.
constexpr bool seen_taken(verdict judged) {
    return judged == verdict::taken || judged == verdict::confirmed;
}

constexpr std::size_t echo_capacity = max_credential_length + 64;
constexpr std::size_t said_capacity = 81;  // console text quoted in a message, made safe
static_assert(longest_prompt < said_capacity, "a prompt in a message is shown whole");

struct line_in_flight {
    flight state = flight::no_line;
    bool secret = false;           // a password: the console shows only its line end
    bool earlier_refusal = false;  // an error line before its echo: the line before's
    bool misplaced = false;        // typed at another kind of prompt than the one it answers
    prompt_kind meant_for = none;  // the prompt it answers
    std::int32_t owed = 0;         // prompts owed to carriage returns written before the line
    std::int32_t nudges = 0;       // carriage returns written since the line
    std::int32_t paid = 0;         // of those, answered by prompts already read
    std::int64_t taken_ns = 0;     // when the console showed that it took the line
    bool confirmed = false;        // "[OK]" ended a line of the console's since it went
    // What the console showed of the line, its own edits applied, and the worst it said of it.
    std::size_t echo_length = 0;
    char echo[echo_capacity] = {};
    console_says said = console_says::nothing;
    char said_text[said_capacity] = {};
};

// The console's bytes read into events, from where the last read stopped. A line ends at a line
// feed, or at a carriage return that something other than a line feed follows. The text of the
// window stays where it is; the reader only moves its marks.
struct console_reader {
    std::size_t line_start = 0;  // where the text not yet read starts: the unended line's
    bool at_line_start = true;   // that text starts a line: a prompt may stand there
    // Where the text after kestrin's last write starts: what came before it is no echo of it.
    std::size_t written_at = 0;
};

// The rule's whole record: the facts of the console, the line in flight, the reader, and the
// prompt that stands.
struct rule_state {
    bool echoes = false;                        // the console has echoed a line in this run
    bool redraws_after_log = false;             // it has drawn its prompt again after a log message
    bool after_log = false;                     // the last whole line was a log message
    std::int32_t prompts = 0;                   // prompts that have come in this run
    prompt_kind last_prompt = none;             // the console's newest prompt, whatever its role
    char last_prompt_text[said_capacity] = {};  // and its text, made safe
    line_in_flight line;
    console_reader reader;
    // The newest prompt that answers the line, until kestrin answers it: none when an error
    // line or a question came after it.
    prompt_kind standing = none;
    std::size_t standing_end = 0;  // where the text after it starts
};

// What the window's text comes to, one step at a time.
enum class rule_says : std::uint8_t {
    more,      // nothing to act on until more text comes
    quiet,     // something counts only once the console has been quiet after it
    line,      // a whole line (the event): the loop notes errors and "Press RETURN"
    question,  // a question (the event): it is declined
    answer,    // the standing prompt answers the line in flight: the dialogue answers it
};

struct rule_step {
    rule_says says = rule_says::more;
    console_event event;              // a line's or a question's
    prompt_kind kind = none;          // an answer's prompt
    verdict judged = verdict::taken;  // what the answer says of the line in flight
};

// sent: the line in flight's text; need_quiet: a prompt where a banner can come (the run's first,
// or after a credential) counts only once the console has been quiet, and so does one that a
// credential answers; quiet: it has been.
rule_step next_step(rule_state& rule, const char* text, std::size_t length, const char* sent,
                    std::size_t sent_length, bool need_quiet, bool quiet, std::int64_t now_ns);

// The standing prompt has been answered: the text up to its end leaves the window, and the rest
// (on a console that echoes, the start of the line about to go) stays. Returns the new fill.
std::size_t take_out_answered(rule_state& rule, char* window, std::size_t fill);

// A new line has gone (the answer to kind), or a nudge.
void start_flight(rule_state& rule, bool secret, prompt_kind meant_for);
void nudged(rule_state& rule);
// A wait ended with nothing from the console: a carriage return at the text's end ends its line.
void silence_seen(rule_state& rule, const char* sent, std::size_t sent_length);

// The parts of the rule, each a pure function of the record and an event.
void step_flight(rule_state& rule, const console_event& event, const char* sent,
                 std::size_t sent_length);
prompt_role classify_prompt(rule_state& rule, const console_event& prompt, const char* sent,
                            std::size_t sent_length);
verdict judge_flight(const rule_state& rule, prompt_kind answer, const char* sent,
                     std::size_t sent_length);

// How the echo compares with the line, the console's edits applied (backspace, space,
// backspace erases a character; "$" at the start shows the line's tail).
enum class echo_match : std::uint8_t { equal, start, differs };
echo_match compare_echo(const char* echo, std::size_t echo_length, const char* sent,
                        std::size_t sent_length);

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
// A line of a switch's boot text ("System restarting...", "Booting ..."): it restarted, and every
// session on it is gone.
bool shows_boot_text(const char* text, std::size_t length);

// "[OK]" at the end of a line, alone or after other text ("...3790 bytes[OK]"): IOS's word that
// "write memory" is done.
bool shows_ok(const char* text, std::size_t length);

// A question's kind: what declines it.
const char* decline_of(const char* question, std::size_t length);
