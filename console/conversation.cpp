// The rule, in a few lines:
//
// - An IOS-style console echoes each line it takes and then ends it, and answers each carriage
//   return with one prompt, in order. So the prompt that answers kestrin's line is the first one
//   after the line's whole echo and its line end (a password, which is not shown: after its line
//   end). Every prompt before that point answers something else: a carriage return written before
//   the line (a nudge's, owed), an earlier line late, or the prompt drawn again after a log
//   message (a redraw). Those are never answered and count for nothing.
// - The echo is what the console shows of the line across log messages and redraws, with its own
//   edits applied. Equal to the line and then ended, the line was taken; ended short, otherwise or
//   run on, it was not. A line end that a log message follows belongs to the log message. An
//   error line before the next line's echo belongs to the line before it.
// - A console that has not echoed in this run gets every prompt answered, as it always did.
// - A prompt stands at the start of a line, with nothing after it on that line but its own space
//   and the echo of what kestrin typed after it.
#include "console/conversation.h"

#include <cstring>
#include <iterator>
#include <string_view>

namespace {

struct question_row {
    std::string_view ending;
    const char* decline;
};

// What a console asks before it does something drastic, and what says no to it.
constexpr question_row questions[] = {
    {"[confirm]", "n"},
    {"[yes/no]:", "no\r"},
    {"[y/n]", "n"},
    {"[y/n]:", "n"},
};

constexpr std::string_view press_return = "Press RETURN";

std::string_view trimmed(const char* text, std::size_t length) {
    std::string_view view(text, length);
    while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
    return view;
}

void keep_said(line_in_flight& line, console_says says, const char* text, std::size_t length) {
    if (says == console_says::nothing) return;
    if (says == console_says::refusal || line.said != console_says::refusal) {
        line.said = says;
        make_shown(text, length, line.said_text, sizeof line.said_text);
    }
}

// More of the echo: false when it does not fit (and then it is no echo of any line kestrin sends).
bool append_echo(line_in_flight& line, std::string_view text) {
    if (line.echo_length + text.size() > sizeof line.echo) return false;
    std::memcpy(line.echo + line.echo_length, text.data(), text.size());
    line.echo_length += text.size();
    return true;
}

// A whole line of the console's, the line in flight being sent or echoing; true for an error line
// before the line's echo.
bool read_line(line_in_flight& line, const console_event& event, const char* sent,
               std::size_t sent_length) {
    const console_says says = judge_line(event.text, event.length);
    // The echo's start goes without the spaces before it (the prompt's own, come late); a line
    // that goes on with an echo that a log message cut keeps them: they are the line's.
    const std::string_view text = line.echo_length == 0
                                      ? trimmed(event.text, event.length)
                                      : std::string_view(event.text, event.length);
    if (event.before_the_write) {
        if (line.echoes && says != console_says::nothing) return true;  // the line before's
        keep_said(line, says, event.text, event.length);
        return false;
    }
    if (line.state == flight::sent && line.secret) {
        // A password's line end is all of its echo, unless the console says more on it.
        line.state = says == console_says::nothing ? flight::cut : flight::not_taken;
        line.taken_us = event.at_us;
        keep_said(line, says, event.text, event.length);
        return false;
    }
    if (line.state == flight::sent) {
        if (text.empty()) return false;  // a line end with no echo before it: a nudge's
        const echo_match match = compare_echo(text.data(), text.size(), sent, sent_length);
        if (!line.echoes && match == echo_match::differs) {
            keep_said(line, says, event.text, event.length);  // a console that does not echo
            return false;
        }
        if (line.echoes && says != console_says::nothing) {
            return true;  // before this line's echo: the line before's
        }
    }
    line.echoes = true;
    line.owed = 0;  // nothing more is owed for carriage returns before a line that echoed
    if (!append_echo(line, text) ||
        compare_echo(line.echo, line.echo_length, sent, sent_length) == echo_match::differs) {
        line.state = flight::not_taken;
    } else {
        line.state = flight::cut;
        line.taken_us = event.at_us;
    }
    keep_said(line, says, event.text, event.length);
    if (line.said != console_says::nothing) line.state = flight::not_taken;
    return false;
}

// A line end that no log message took: the line was taken if its echo was whole.
void settle(line_in_flight& line, const char* sent, std::size_t sent_length) {
    if (line.state != flight::cut) return;
    const bool whole = line.secret || compare_echo(line.echo, line.echo_length, sent,
                                                   sent_length) == echo_match::equal;
    line.state = whole ? flight::taken : flight::not_taken;
}

}  // namespace

bool step_flight(line_in_flight& line, const console_event& event, const char* sent,
                 std::size_t sent_length) {
    if (event.kind == event_kind::log_line) {
        // The line end before it was the log message's when the echo is not whole yet: the echo
        // goes on after it. A whole echo's line end stands, unless the console draws the line
        // again after the message (see classify_prompt).
        if (line.state == flight::cut && !line.secret &&
            compare_echo(line.echo, line.echo_length, sent, sent_length) != echo_match::equal) {
            line.state = flight::echoing;
        }
        line.after_log = true;
        return false;
    }
    settle(line, sent, sent_length);
    if (event.kind != event_kind::line) return false;
    line.after_log = false;
    switch (line.state) {
        case flight::sent:
        case flight::echoing: return read_line(line, event, sent, sent_length);
        case flight::no_line:
        case flight::cut:
        case flight::taken:
        case flight::not_taken: {
            const console_says says = judge_line(event.text, event.length);
            keep_said(line, says, event.text, event.length);
            if (says != console_says::nothing && line.state != flight::no_line) {
                line.state = flight::not_taken;
            }
            return false;
        }
    }
    return false;
}

prompt_role classify_prompt(line_in_flight& line, const console_event& prompt, const char* sent,
                            std::size_t sent_length) {
    const bool after_log = line.after_log;
    line.after_log = false;
    if (line.echoes && !line.secret && prompt.echo_after > 0 &&
        (line.state == flight::cut || line.state == flight::taken ||
         line.state == flight::echoing)) {
        // The prompt and the line typed so far, drawn again (after a log message, or for a
        // carriage return turned into Ctrl-L or Ctrl-R on the way): the console is still editing
        // the line, and the line end before was not its echo's.
        line.state = flight::echoing;
        line.echo_length = 0;
        return prompt_role::redraw;
    }
    if (line.state == flight::cut && line.secret && after_log && prompt.prompt == password) {
        // A password's line end, a log message and "Password:" again: the prompt drawn again
        // after the message, the line end the message's. Taken for the answer, the password
        // would go again into whatever the console shows next.
        line.state = flight::sent;
        return prompt_role::redraw;
    }
    settle(line, sent, sent_length);  // a prompt is no log message
    if (!line.echoes || line.state == flight::no_line || line.state == flight::taken ||
        line.state == flight::not_taken) {
        return prompt_role::answer;
    }
    if (after_log) {
        line.echo_length = 0;  // the console shows again what it has of the line
        return prompt_role::redraw;
    }
    if (line.owed > 0) {
        --line.owed;
        return prompt_role::leftover;
    }
    // Nothing shown of the line and a nudge since: the line was lost, and this is the nudge's.
    if (line.state == flight::sent && line.nudges > 0) return prompt_role::answer;
    return prompt_role::leftover;
}

void start_flight(line_in_flight& line, bool secret) {
    // The nudges since the last line owe their prompts, but the one that answered a lost line.
    std::int32_t owed = line.nudges;
    if (line.state == flight::sent && line.nudges > 0) owed += line.owed - 1;
    if (!line.echoes) owed = 0;
    const bool echoes = line.echoes;
    line = line_in_flight{};
    line.state = flight::sent;
    line.echoes = echoes;
    line.secret = secret;
    line.owed = owed;
}

void nudged(line_in_flight& line) {
    ++line.nudges;
}

line_answer judge_flight(const line_in_flight& line) {
    if (line.said != console_says::nothing) return line_answer::not_taken;
    if (!line.echoes) return line.nudges > 0 ? line_answer::not_taken : line_answer::taken;
    if (line.state == flight::taken || line.state == flight::no_line) return line_answer::taken;
    return line_answer::not_taken;
}

echo_match compare_echo(const char* echo, std::size_t echo_length, const char* sent,
                        std::size_t sent_length) {
    // The console's edits: backspace, space, backspace takes back the character before.
    char shown[echo_capacity];
    std::size_t length = 0;
    for (std::size_t at = 0; at < echo_length && length < sizeof shown; ++at) {
        if (at + 2 < echo_length && echo[at] == '\b' && echo[at + 1] == ' ' &&
            echo[at + 2] == '\b') {
            if (length > 0) --length;
            at += 2;
            continue;
        }
        shown[length++] = echo[at];
    }
    const std::string_view line(sent, sent_length);
    std::string_view seen(shown, length);
    // A line too long for the screen is shown by its tail, after a "$".
    if (!seen.empty() && seen.front() == '$' && (line.empty() || line.front() != '$')) {
        seen.remove_prefix(1);
        if (seen.size() >= min_scrolled_tail && seen.size() < line.size() && line.ends_with(seen))
            return echo_match::equal;
        return echo_match::differs;
    }
    if (seen == line) return echo_match::equal;
    if (seen.size() < line.size() && line.starts_with(seen)) return echo_match::start;
    return echo_match::differs;
}

namespace {

const question_row* question_in(std::string_view line) {
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    for (const question_row& row : questions) {
        if (line.ends_with(row.ending)) return &row;
    }
    return nullptr;
}

// Where the line that starts at from ends (its end's first byte), and where the next begins;
// false when it has not ended, or a line feed may yet follow a carriage return.
bool find_line_end(const char* text, std::size_t length, std::size_t from, bool quiet,
                   std::size_t& end, std::size_t& next) {
    for (end = from; end < length; ++end) {
        if (text[end] == '\n') {
            next = end + 1;
            return true;
        }
        if (text[end] == '\r') {
            if (end + 1 >= length) {
                // A line feed may yet follow; once the console has been quiet, none will.
                next = end + 1;
                return quiet;
            }
            next = text[end + 1] == '\n' ? end + 2 : end + 1;
            return true;
        }
    }
    return false;
}

}  // namespace

read_result read_event(console_reader& reader, const char* text, std::size_t length,
                       const char* sent, std::size_t sent_length, bool need_quiet, bool quiet,
                       console_event& event) {
    std::size_t end = 0;
    std::size_t next = 0;
    const bool ended = find_line_end(text, length, reader.line_start, quiet, end, next);
    const std::string_view line(text + reader.line_start, end - reader.line_start);
    if (reader.at_line_start) {
        std::size_t prompt_length = 0;
        bool partial = false;
        const prompt_kind kind = prompt_at_start(line.data(), line.size(), prompt_length, partial);
        if (kind == none && partial && !ended) return read_result::more;
        if (kind != none) {
            bool unfinished = false;
            const std::size_t after =
                prompt_length + space_after_prompt(line.data() + prompt_length,
                                                   line.size() - prompt_length, unfinished);
            if (unfinished && !ended) return read_result::more;
            const std::string_view rest(line.data() + after, line.size() - after);
            if (rest.empty() ||
                compare_echo(rest.data(), rest.size(), sent, sent_length) != echo_match::differs) {
                if (rest.empty() && !ended && need_quiet && !quiet) return read_result::quiet;
                event = console_event{event_kind::prompt, kind, line.data(), prompt_length};
                event.echo_after = rest.size();
                reader.line_start += after;
                reader.at_line_start = false;
                return read_result::event;
            }
        }
    }
    if (!ended) {
        if (question_in(line) == nullptr) return read_result::more;
        if (!quiet) return read_result::quiet;
        event = console_event{event_kind::question, none, line.data(), line.size()};
        reader.line_start = length;
        reader.at_line_start = false;
        return read_result::event;
    }
    const bool log = is_log_line(line.data(), line.size());
    event = console_event{log ? event_kind::log_line : event_kind::line, none, line.data(),
                          line.size()};
    // A line whose text (or, blank, whose end) came before the write is no part of its echo.
    std::size_t shown = reader.line_start;
    while (shown < end && text[shown] == ' ') ++shown;
    event.before_the_write = shown < reader.written_at;
    reader.line_start = next;
    reader.at_line_start = true;
    return read_result::event;
}

bool shows_press_return(const char* text, std::size_t length) {
    return std::string_view(text, length).find(press_return) != std::string_view::npos;
}

const char* decline_of(const char* question, std::size_t length) {
    const question_row* row = question_in(std::string_view(question, length));
    return row != nullptr ? row->decline : "n";
}
