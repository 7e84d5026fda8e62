// The rule, in a few lines:
//
// - An IOS-style console echoes each line it takes and then ends it, and answers each carriage
//   return with one prompt, in order. So the prompt that answers kestrin's line is the first one
//   after the line's whole echo and its line end (a password, which is not shown: after its line
//   end). Every prompt before that point answers something else: a carriage return written before
//   the line (a nudge's, owed), an earlier line late, or the prompt drawn again after a log
//   message or with the line typed after it (a redraw). Those are never answered.
// - The newest prompt stands. A prompt that answers the line is answered once the text read so far
//   holds nothing after it but its own redraws: an error line, a question or another prompt after
//   it means the console has moved on without kestrin, and the newest prompt is the one answered.
//   A credential is typed only at the prompt that stands, once the console has been quiet.
// - The echo is what the console shows of the line across log messages and redraws, with its own
//   edits applied. Equal to the line and then ended, the line was taken; ended short, otherwise,
//   run on, or typed at another kind of prompt than the one it answers, it was not. A line end
//   that a log message follows while the echo is still short belongs to the message; a whole
//   echo's line end stands. An error line before the line's echo belongs to the line before it.
// - A console that has not echoed in this run gets the newest prompt answered; a line end after a
//   login line is all it shows of it.
// - A prompt stands at the start of a line, with nothing after it on that line but spaces and
//   the echo of what kestrin typed after it.
// - A line of the console's that ends in "[OK]" after the line went says that the line is done:
//   a taken line so confirmed is judged confirmed ("write memory" needs it).
#include "console/conversation.h"

#include <algorithm>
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
constexpr std::string_view ok_word = "[OK]";

// How the lines of a switch's boot text start: a reload's, the bootstrap's, the image's load.
constexpr std::string_view boot_lines[] = {
    "System restarting",
    "System Bootstrap",
    "Booting ",
    "Loading \"flash:",
};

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

// The login prompts and the user prompt, whose lines a console may take seconds to check.
bool logs_in(prompt_kind kind) {
    return kind == username || kind == password || kind == user_exec;
}

bool whole_echo(const line_in_flight& line, const char* sent, std::size_t sent_length) {
    return line.secret ||
           compare_echo(line.echo, line.echo_length, sent, sent_length) == echo_match::equal;
}

// A whole line of the console's, the line in flight being sent or echoing.
void read_line(rule_state& rule, const console_event& event, const char* sent,
               std::size_t sent_length) {
    line_in_flight& line = rule.line;
    const console_says says = judge_line(event.text, event.length);
    // The echo's start goes without the spaces before it (the prompt's own, come late); a line
    // that goes on with an echo that a log message cut keeps them: they are the line's.
    const std::string_view text = line.echo_length == 0
                                      ? trimmed(event.text, event.length)
                                      : std::string_view(event.text, event.length);
    if (event.before_the_write) {
        if (rule.echoes && says != console_says::nothing) {
            line.earlier_refusal = true;  // the line before's
            return;
        }
        keep_said(line, says, event.text, event.length);
        return;
    }
    if (line.state == flight::sent) {
        const echo_match match = compare_echo(text.data(), text.size(), sent, sent_length);
        const bool no_echo = text.empty() || match == echo_match::differs;
        if (line.secret || (!rule.echoes && no_echo && logs_in(line.meant_for))) {
            // A line end is all that is shown of a password, and of any login line on a console
            // that does not echo, unless the console says more on it.
            line.state = flight::cut;
            line.taken_ns = event.at_ns;
            keep_said(line, says, event.text, event.length);
            return;
        }
        if (text.empty()) return;  // a line end with no echo before it: a nudge's
        if (!rule.echoes && match == echo_match::differs) {
            keep_said(line, says, event.text, event.length);  // a console that does not echo
            return;
        }
        if (rule.echoes && says != console_says::nothing) {
            line.earlier_refusal = true;  // before this line's echo: the line before's
            return;
        }
    }
    rule.echoes = true;
    line.owed = 0;  // nothing more is owed for carriage returns before a line that echoed
    if (!append_echo(line, text) ||
        compare_echo(line.echo, line.echo_length, sent, sent_length) == echo_match::differs) {
        line.state = flight::echoed_otherwise;
    } else {
        line.state = flight::cut;
        line.taken_ns = event.at_ns;
    }
    keep_said(line, says, event.text, event.length);
}

// A line end that no log message took: the line was taken if its echo was whole.
void settle(line_in_flight& line, const char* sent, std::size_t sent_length) {
    if (line.state != flight::cut && line.state != flight::cut_by_log) return;
    line.state = whole_echo(line, sent, sent_length) ? flight::taken : flight::echoed_otherwise;
}

}  // namespace

void step_flight(rule_state& rule, const console_event& event, const char* sent,
                 std::size_t sent_length) {
    line_in_flight& line = rule.line;
    if (event.kind == event_kind::log_line) {
        // The line end before it was the log message's when the echo is not whole yet: the echo
        // goes on after it. A whole echo's line end stands, unless the console draws the line
        // again after the message (see classify_prompt).
        if (line.state == flight::cut) {
            line.state = whole_echo(line, sent, sent_length) ? flight::cut_by_log : flight::echoing;
        }
        rule.after_log = true;
        return;
    }
    settle(line, sent, sent_length);
    if (event.kind != event_kind::line) return;
    rule.after_log = false;
    if (!event.before_the_write && shows_ok(event.text, event.length)) line.confirmed = true;
    if (line.state == flight::sent || line.state == flight::echoing) {
        read_line(rule, event, sent, sent_length);
        return;
    }
    keep_said(line, judge_line(event.text, event.length), event.text, event.length);
}

prompt_role classify_prompt(rule_state& rule, const console_event& prompt, const char* sent,
                            std::size_t sent_length) {
    line_in_flight& line = rule.line;
    const bool after_log = rule.after_log;
    rule.after_log = false;
    ++rule.prompts;
    rule.last_prompt = prompt.prompt;
    make_printable(prompt.text, prompt.length, rule.last_prompt_text, sizeof rule.last_prompt_text);
    if (line.state == flight::no_line) return prompt_role::answer;
    if (!rule.echoes) {
        settle(line, sent, sent_length);
        return prompt_role::answer;
    }
    if (prompt.echo_after > 0 && !line.secret) {
        if (line.state == flight::sent) {
            // The line is being typed at this prompt, which answers a carriage return before it.
            if (prompt.prompt != line.meant_for) line.misplaced = true;
            if (line.owed > 0) --line.owed;
            return prompt_role::leftover;
        }
        // The prompt and the line typed so far, drawn again (after a log message, or for a
        // carriage return turned into Ctrl-L or Ctrl-R on the way): the console is still editing
        // the line, and whatever was taken for its echo and its line end was not.
        if (after_log) rule.redraws_after_log = true;
        line.state = flight::echoing;
        line.echo_length = 0;
        return prompt_role::redraw;
    }
    if (line.state == flight::cut_by_log && line.secret && prompt.prompt == password &&
        rule.redraws_after_log) {
        // A password's line end, a log message and "Password:" again, on a console that draws
        // its prompt again after a message: the line end was the message's.
        line.state = flight::sent;
        return prompt_role::redraw;
    }
    if (after_log && (line.state == flight::sent || line.state == flight::echoing ||
                      line.state == flight::echoed_otherwise)) {
        // Drawn again after a log message before the line was seen taken: what looked like its
        // echo may have been the message's start, garbled.
        if (line.state != flight::sent) line.state = flight::echoing;
        line.echo_length = 0;
        return prompt_role::redraw;
    }
    settle(line, sent, sent_length);  // a prompt is no log message
    if (line.state == flight::taken || line.state == flight::echoed_otherwise)
        return prompt_role::answer;
    if (line.owed > 0) {
        --line.owed;
        return prompt_role::leftover;
    }
    // A nudge since, and nothing more of the line: the line was lost, or its echo stopped short,
    // and this is the nudge's.
    if (line.nudges > 0) return prompt_role::answer;
    return prompt_role::leftover;
}

verdict judge_flight(const rule_state& rule, prompt_kind answer, const char* sent,
                     std::size_t sent_length) {
    const line_in_flight& line = rule.line;
    if (line.state == flight::no_line) return verdict::taken;
    const verdict taken = line.confirmed ? verdict::confirmed : verdict::taken;
    if (line.earlier_refusal) return verdict::earlier_refused;
    if (line.said != console_says::nothing) {
        // An "exit" that reached configuration mode all the same was taken: what the console
        // refused was the line before it, or what that exit committed (a VLAN it could not make).
        if (rule.echoes && answer == config && std::string_view(sent, sent_length) == "exit")
            return verdict::earlier_refused;
        // The console refused what its echo shows, which is not the line (noise on the way in):
        // sent again, it gets its chance, and the refusal counts against no line.
        if (rule.echoes && line.state == flight::echoed_otherwise) return verdict::echoed_otherwise;
        return verdict::refused;
    }
    if (!rule.echoes) return line.nudges > 0 ? verdict::lost : taken;
    if (line.misplaced) return verdict::echoed_otherwise;
    if (line.state == flight::taken) return taken;
    if (line.state == flight::sent) return verdict::lost;
    return verdict::echoed_otherwise;
}

void start_flight(rule_state& rule, bool secret, prompt_kind meant_for) {
    line_in_flight& line = rule.line;
    // The nudges since the last line owe their prompts, but the one that answered a lost line.
    std::int32_t owed = line.nudges - line.paid;
    if (line.state == flight::sent && line.nudges > 0) owed += line.owed - 1;
    if (!rule.echoes || owed < 0) owed = 0;
    line = line_in_flight{};
    line.state = flight::sent;
    line.secret = secret;
    line.owed = owed;
    line.meant_for = meant_for;
}

void nudged(rule_state& rule) {
    ++rule.line.nudges;
}

void silence_seen(rule_state& rule, const char* sent, std::size_t sent_length) {
    const console_event silence{event_kind::silence};
    step_flight(rule, silence, sent, sent_length);
}

rule_step next_step(rule_state& rule, const char* text, std::size_t length, const char* sent,
                    std::size_t sent_length, bool need_quiet, bool quiet, std::int64_t now_ns) {
    for (;;) {
        rule_step step;
        const read_result found =
            read_event(rule.reader, text, length, sent, sent_length, need_quiet, quiet, step.event);
        if (found != read_result::event) {
            if (rule.standing == none) {
                step.says = found == read_result::quiet ? rule_says::quiet : rule_says::more;
                return step;
            }
            // Something at the text's end may yet take the prompt's place, and a credential goes
            // only once the console has been quiet.
            const bool credential_due = rule.standing == username || rule.standing == password;
            if (!quiet && (found == read_result::quiet || credential_due)) {
                step.says = rule_says::quiet;
                return step;
            }
            step.says = rule_says::answer;
            step.kind = rule.standing;
            step.judged = judge_flight(rule, rule.standing, sent, sent_length);
            return step;
        }
        step.event.at_ns = now_ns;
        switch (step.event.kind) {
            case event_kind::prompt: {
                if (classify_prompt(rule, step.event, sent, sent_length) != prompt_role::answer)
                    break;
                // A newer prompt than the one that stood answers a carriage return since.
                line_in_flight& line = rule.line;
                if (rule.standing != none && line.paid < line.nudges) ++line.paid;
                rule.standing = step.event.prompt;
                rule.standing_end = rule.reader.line_start;
                break;
            }
            case event_kind::question:
                rule.standing = none;
                step.says = rule_says::question;
                return step;
            case event_kind::line:
            case event_kind::log_line:
                step_flight(rule, step.event, sent, sent_length);
                if (step.event.kind == event_kind::line &&
                    judge_line(step.event.text, step.event.length) != console_says::nothing) {
                    // The console has moved on from the prompts before it.
                    rule.standing = none;
                    rule.last_prompt = none;
                }
                step.says = rule_says::line;
                return step;
            case event_kind::silence: break;
        }
    }
}

std::size_t take_out_answered(rule_state& rule, char* window, std::size_t fill) {
    console_reader& reader = rule.reader;
    if (!rule.echoes) {
        // A console that does not echo shows nothing of the line about to go: all that the
        // window holds is done with.
        fill = 0;
        reader = console_reader{};
    } else {
        // What the reader took in is done with; on the prompt's own line, what follows it is the
        // echo of the line about to go.
        const bool at_the_prompt = reader.line_start == rule.standing_end;
        const std::size_t end = reader.line_start;
        std::memmove(window, window + end, fill - end);
        fill -= end;
        reader.line_start = 0;
        if (at_the_prompt) reader.at_line_start = false;
    }
    // What the window holds now came before the line about to go.
    reader.written_at = fill;
    window[fill] = '\0';
    rule.standing = none;
    return fill;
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

bool shows_boot_text(const char* text, std::size_t length) {
    const std::string_view line = trimmed(text, length);
    return std::any_of(std::begin(boot_lines), std::end(boot_lines),
                       [line](std::string_view start) { return line.starts_with(start); });
}

bool shows_ok(const char* text, std::size_t length) {
    std::string_view line(text, length);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    return line.ends_with(ok_word);
}

const char* decline_of(const char* question, std::size_t length) {
    const question_row* row = question_in(std::string_view(question, length));
    return row != nullptr ? row->decline : "n";
}
