#include "console/receive.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cli/report.h"
#include "console/line.h"
#include "console/prompt.h"

namespace {

constexpr std::int32_t nudges_before_giving_up = 4;
constexpr std::int32_t read_room = 80;  // a read always has room for at least read_room - 1
constexpr std::int32_t slide_distance = 2048;
constexpr char end_of_transmission = 0x04;  // Ctrl-D: wakes a console that sits at a prompt

// A turn counts for at most this much of it, so that a step of the wall clock costs nothing.
constexpr std::int64_t longest_turn_ns = 3 * second_ns;

// The last line that looks like a prompt of a host name kestrin does not know.
constexpr std::size_t prompt_like_length = 40;

// The C library's clock, which needs no C++ runtime. It is the wall clock: a step back starts
// the stretch again, and a step forward brings one early nudge, which costs nothing.
std::int64_t now_ns() {
    timespec now{};
    std::timespec_get(&now, TIME_UTC);
    return static_cast<std::int64_t>(now.tv_sec) * second_ns + now.tv_nsec;
}

int ms_until(std::int64_t deadline) {
    const std::int64_t left = deadline - now_ns();
    if (left <= 0) return 0;
    const std::int64_t ms = (left + 999'999) / 1'000'000;
    return ms < wait_ms ? static_cast<int>(ms) : wait_ms;
}

void send(const conversation& talk, const char* bytes, std::size_t count) {
    write_whole(talk.console_fd, talk.device_path, bytes, count);
}

// Reads what has come, the bytes that are no output dropped (a break on the line, or noise, reads
// as a zero byte; XON, XOFF, BEL: drop_line_control); returns how many bytes it kept.
std::int32_t slide_and_read(conversation& talk, ssize_t& count) {
    if (talk.fill + read_room > window_size) {
        std::memmove(talk.receive_window, talk.receive_window + slide_distance,
                     window_size - slide_distance);
        talk.fill -= slide_distance;
        console_reader& reader = talk.reader;
        if (reader.line_start >= static_cast<std::size_t>(slide_distance)) {
            reader.line_start -= slide_distance;
        } else {
            reader.line_start = 0;
            reader.at_line_start = false;  // that line's start is gone
        }
        reader.written_at = reader.written_at > static_cast<std::size_t>(slide_distance)
                                ? reader.written_at - slide_distance
                                : 0;
    }
    char* const into = talk.receive_window + talk.fill;
    count = read(talk.console_fd, into, window_size - 1 - talk.fill);
    if (count <= 0) return 0;
    const auto kept = static_cast<std::int32_t>(
        drop_line_control(into, static_cast<std::size_t>(count), talk.escape));
    talk.fill += kept;
    talk.receive_window[talk.fill] = '\0';
    return kept;
}

[[noreturn]] void give_up_without_progress(const conversation& talk, bool by_time) {
    char where[96];
    describe_last_line(talk.dialogue, *talk.request, where, sizeof where);
    const char* device = talk.device_path;
    const char* error = talk.error_text;
    if (by_time) {
        const int minutes = static_cast<int>(progress_limit_ns / (60 * second_ns));
        if (error[0] != '\0') {
            report_and_exit("%s: no progress in %d minutes at %s (%s), give up...\n", device,
                            minutes, where, error);
        }
        report_and_exit("%s: no progress in %d minutes at %s, give up...\n", device, minutes,
                        where);
    }
    if (error[0] != '\0') {
        report_and_exit("%s: no progress in %d prompts at %s (%s), give up...\n", device,
                        max_prompts_without_progress, where, error);
    }
    report_and_exit("%s: no progress in %d prompts at %s, give up...\n", device,
                    max_prompts_without_progress, where);
}

// The time bound, counted turn by turn.
void count_time(conversation& talk) {
    const std::int64_t now = now_ns();
    std::int64_t spent = now - talk.turn_ns;
    if (spent < 0) spent = 0;
    if (spent > longest_turn_ns) spent = longest_turn_ns;
    talk.turn_ns = now;
    talk.without_progress_ns += spent;
    if (talk.without_progress_ns >= progress_limit_ns) give_up_without_progress(talk, true);
}

// The last line of the window's text, when it looks like a prompt (ends in one of endings).
bool prompt_like_last_line(const conversation& talk, const char*& line, std::size_t& length,
                           const char* endings = ">#:") {
    const auto text = static_cast<std::size_t>(talk.fill);
    std::size_t start = text;
    const char* window = talk.receive_window;
    while (start > 0 && window[start - 1] != '\r' && window[start - 1] != '\n') --start;
    line = window + start;
    length = text - start;
    if (length == 0 || length > prompt_like_length) return false;
    std::size_t end = length;
    if (line[end - 1] == ' ') --end;
    return end > 0 && std::strchr(endings, line[end - 1]) != nullptr;
}

bool known_prompt(const char* line, std::size_t length) {
    std::size_t prompt_length = 0;
    bool partial = false;
    return prompt_at_start(line, length, prompt_length, partial) != none;
}

// The console has shown that it took the line and is at work on it: no nudge yet, and none at
// all after a login line, whose end comes at login_wait.
bool holding_back(const conversation& talk, std::int64_t now) {
    const line_in_flight& line = talk.line;
    if (talk.phase != run_phase::working || !line.echoes || line.state != flight::taken)
        return false;
    const std::int64_t since = now - line.taken_us * 1000;
    const char* last = nullptr;
    std::size_t length = 0;
    // A mode prompt kestrin does not know (another host name) is an answer all the same: the
    // nudges go, and the run ends saying what the console showed.
    if (last_line_logs_in(talk.dialogue) &&
        !(prompt_like_last_line(talk, last, length, ">#") && !known_prompt(last, length))) {
        if (since < login_wait_ns) return true;
        char where[96];
        describe_last_line(talk.dialogue, *talk.request, where, sizeof where);
        report_and_exit("%s: no answer to %s in %d s, give up...\n", talk.device_path, where,
                        static_cast<int>(login_wait_ns / second_ns));
    }
    return since < echo_wait_ns;
}

// A carriage return, which the console answers with a prompt.
void write_nudge(conversation& talk) {
    send(talk, "\r", 1);
    nudged(talk.line);
    ++talk.silence_count;
    talk.last_heard_ns = now_ns();
    talk.deadline_ns = 0;  // the first nudge has gone
}

enum class no_prompt { silence, talk };

// A wait that brought no prompt, when it counts: a nudge, or the end at the fifth.
void nudge_or_give_up(conversation& talk, no_prompt why) {
    const std::int64_t now = now_ns();
    if (holding_back(talk, now)) return;
    if (talk.silence_count >= nudges_before_giving_up) {
        const char* device = talk.device_path;
        if (why == no_prompt::talk) {
            report_and_exit("%s keeps talking without a prompt, give up...\n", device);
        }
        const char* line = nullptr;
        std::size_t length = 0;
        if (prompt_like_last_line(talk, line, length)) {
            char shown[said_capacity];
            make_shown(line, length, shown, sizeof shown);
            report_and_exit("%s: no known prompt (last \"%s\"), give up...\n", device, shown);
        }
        report_and_exit("%s doesn't reply, give up...\n", device);
    }
    if (talk.line.owed > 0 && why == no_prompt::silence) {
        // The console is still answering carriage returns written before the line (it is slow):
        // one more would only put it further behind. The wait counts all the same.
        ++talk.silence_count;
        return;
    }
    write_nudge(talk);
}

[[noreturn]] void give_up_refused(const conversation& talk, dialogue_answer end) {
    const char* device = talk.device_path;
    const char* said = talk.error_text;
    if (end == restarted_twice) {
        report_and_exit("%s: the console restarted the session twice, give up...\n", device);
    }
    if (end == login_refused) {
        if (said[0] != '\0') report_and_exit("%s: login refused (%s), give up...\n", device, said);
        report_and_exit("%s: login refused, give up...\n", device);
    }
    if (said[0] != '\0') {
        report_and_exit("%s: enable password refused (%s), give up...\n", device, said);
    }
    report_and_exit("%s: enable password refused, give up...\n", device);
}

// The job's progress after an answer: a new pass after a restart starts the measure again.
void account_for_progress(conversation& talk, std::int32_t restarts_before) {
    const std::int32_t progress = dialogue_progress(talk.dialogue);
    if (talk.dialogue.restarts != restarts_before || progress > talk.furthest) {
        talk.furthest = progress;
        talk.prompts_without_progress = 0;
        talk.without_progress_ns = 0;
        talk.error_text[0] = '\0';
    } else if (++talk.prompts_without_progress >= max_prompts_without_progress) {
        give_up_without_progress(talk, false);
    }
}

// A "% " line of no list that comes again after the line went again: the run ends there.
void end_at_a_second_unknown_refusal(conversation& talk) {
    const line_in_flight& line = talk.line;
    if (line.said != console_says::unknown_refusal) {
        talk.unknown_text[0] = '\0';
        return;
    }
    if (talk.dialogue.resent != 0 && std::strcmp(line.said_text, talk.unknown_text) == 0) {
        char where[96];
        describe_last_line(talk.dialogue, *talk.request, where, sizeof where);
        report_and_exit("%s: %s refused (%s), give up...\n", talk.device_path, where,
                        line.said_text);
    }
    std::memcpy(talk.unknown_text, line.said_text, sizeof talk.unknown_text);
}

// The line the dialogue put in its record goes, and the console's show of it is watched.
void write_answer(conversation& talk) {
    const dialogue_state& dialogue = talk.dialogue;
    if (dialogue.sent_length == 0 && dialogue.sent[0] == '\0') return;
    send(talk, dialogue.sent, dialogue.sent_length + 1);
    start_flight(talk.line, last_line_is_secret(dialogue));
}

// The window after the answered prompt: on a console that echoes, what follows the prompt is the
// echo of the line about to go; on one that does not, it all goes, as it always did.
void take_out_answered(conversation& talk) {
    console_reader& reader = talk.reader;
    if (!talk.line.echoes) {
        talk.fill = 0;
        reader = console_reader{};
    } else {
        const std::size_t end = reader.line_start;
        std::memmove(talk.receive_window, talk.receive_window + end, talk.fill - end);
        talk.fill -= static_cast<std::int32_t>(end);
        talk.receive_window[talk.fill] = '\0';
        reader.line_start = 0;
        reader.at_line_start = false;
    }
    // What the window holds now came before the line about to go.
    reader.written_at = static_cast<std::size_t>(talk.fill);
    talk.receive_window[talk.fill] = '\0';
}

// The prompt that answers the line in flight: the dialogue's line goes. True when the run is
// over (the logout done).
bool answer(conversation& talk, prompt_kind kind) {
    dialogue_state& dialogue = talk.dialogue;
    take_out_answered(talk);
    if (talk.phase == run_phase::logging_out) {
        if (kind == username || kind == password) return true;
        if (kind != user_exec) return false;
        answer_prompt(dialogue, kind, *talk.request);
        if (dialogue.sent_length == 0) return true;
        write_answer(talk);
        talk.deadline_ns = now_ns() + logout_wait_ns;
        return false;
    }
    const line_in_flight& line = talk.line;
    const line_answer judged = judge_flight(line);
    const bool echo_missed = line.echoes && line.state == flight::not_taken &&
                             line.said == console_says::nothing && line.echo_length > 0;
    char echo_shown[said_capacity];
    make_shown(line.echo, line.echo_length, echo_shown, sizeof echo_shown);
    if (judged == line_answer::not_taken) end_at_a_second_unknown_refusal(talk);
    talk.silence_count = 0;
    talk.last_heard_ns = now_ns();
    // An error line with the answer to "exit" that reached configuration mode all the same was
    // not the exit's: the line before it was refused late.
    if (line.echoes && dialogue.last_line == cli_line::exit && line.said != console_says::nothing &&
        kind == config) {
        refuse_earlier_line(dialogue);
    }
    const std::int32_t restarts_before = dialogue.restarts;
    const dialogue_answer end = answer_prompt(dialogue, kind, *talk.request, judged);
    if (end != continue_dialogue && end != dialogue_done) give_up_refused(talk, end);
    if (dialogue.resent != 0 && echo_missed) {
        if (++talk.echo_misses > most_echo_resends) {
            char where[96];
            describe_last_line(dialogue, *talk.request, where, sizeof where);
            report_and_exit("%s: %s echoed as \"%s\", give up...\n", talk.device_path, where,
                            echo_shown);
        }
    } else if (dialogue.resent == 0) {
        talk.echo_misses = 0;
    }
    if (dialogue.resent == 0) talk.unknown_text[0] = '\0';
    write_answer(talk);
    if (end == dialogue_done) {
        talk.phase = run_phase::logging_out;
        talk.deadline_ns = now_ns() + logout_wait_ns;
        return false;
    }
    account_for_progress(talk, restarts_before);
    return false;
}

// A console that does not echo gets the first row of the table among the prompts it has shown
// in one go, and the rest of the window goes with it, as it always did.
prompt_kind first_row_of_the_rest(conversation& talk, prompt_kind kind) {
    const dialogue_state& dialogue = talk.dialogue;
    console_event event;
    while (read_event(talk.reader, talk.receive_window, static_cast<std::size_t>(talk.fill),
                      dialogue.sent, dialogue.sent_length, false, true,
                      event) == read_result::event) {
        if (event.kind == event_kind::prompt && event.prompt < kind) kind = event.prompt;
        if (event.kind == event_kind::line || event.kind == event_kind::log_line) {
            step_flight(talk.line, event, dialogue.sent, dialogue.sent_length);
        }
    }
    return kind;
}

// A question is never confirmed; asked about a line kestrin typed, it ends the run.
bool decline(conversation& talk, const console_event& event) {
    const char* no = decline_of(event.text, event.length);
    send(talk, no, std::strlen(no));
    if (talk.phase == run_phase::logging_out) return true;
    if (talk.line.state == flight::no_line) {
        // Before the first line: the run goes on, and the prompt that follows answers this. A
        // console that asks again and again gets no further, and the bound counts that.
        talk.phase = run_phase::working;
        talk.line.nudges = 0;
        talk.silence_count = 0;
        talk.last_heard_ns = now_ns();
        account_for_progress(talk, talk.dialogue.restarts);
        return false;
    }
    char where[96];
    char asked[said_capacity];
    describe_last_line(talk.dialogue, *talk.request, where, sizeof where);
    make_shown(event.text, event.length, asked, sizeof asked);
    report_and_exit("%s: %s asked \"%s\", give up...\n", talk.device_path, where, asked);
}

// What the window's events came to.
enum class taken : std::uint8_t { nothing, written, over };

// A console whose session ended waits for a key: before its login it gets one now, and after the
// logout the run is over.
taken press_return_seen(conversation& talk) {
    if (talk.phase == run_phase::logging_out) return taken::over;
    if (talk.phase != run_phase::starting || talk.silence_count >= nudges_before_giving_up)
        return taken::nothing;
    write_nudge(talk);
    talk.phase = run_phase::working;
    return taken::written;
}

// A whole line of the console's: what it shows of the line in flight, and any error in it.
taken take_line(conversation& talk, const console_event& event) {
    const dialogue_state& dialogue = talk.dialogue;
    if (step_flight(talk.line, event, dialogue.sent, dialogue.sent_length)) {
        refuse_earlier_line(talk.dialogue);
    }
    if (event.kind != event_kind::line) return taken::nothing;
    if (judge_line(event.text, event.length) != console_says::nothing) {
        make_shown(event.text, event.length, talk.error_text, sizeof talk.error_text);
    }
    if (!shows_press_return(event.text, event.length)) return taken::nothing;
    return press_return_seen(talk);
}

// Every event the window holds, each handed to the rule. silent: the console has just been
// silent for a whole wait, so what the window holds is all there is for now.
taken take_events(conversation& talk, bool silent = false) {
    taken result = taken::nothing;
    for (;;) {
        const dialogue_state& dialogue = talk.dialogue;
        // Where a banner can come, a prompt waits for the quiet after it.
        const bool need_quiet =
            talk.phase != run_phase::logging_out &&
            (talk.line.state == flight::no_line || last_line_is_credential(dialogue));
        const std::int64_t now = now_ns();
        const bool quiet =
            silent || (talk.quiet_since_ns >= 0 && now - talk.quiet_since_ns >= prompt_quiet_ns);
        console_event event;
        const read_result found =
            read_event(talk.reader, talk.receive_window, static_cast<std::size_t>(talk.fill),
                       dialogue.sent, dialogue.sent_length, need_quiet, quiet, event);
        if (found == read_result::quiet) {
            if (talk.quiet_since_ns < 0) talk.quiet_since_ns = now;
            return result;
        }
        if (found == read_result::more) {
            talk.quiet_since_ns = -1;
            // "Press RETURN" may end the output with no line end after it.
            const char* tail = talk.receive_window + talk.reader.line_start;
            const std::size_t tail_length =
                static_cast<std::size_t>(talk.fill) - talk.reader.line_start;
            if (result == taken::nothing && shows_press_return(tail, tail_length)) {
                result = press_return_seen(talk);
            }
            return result;
        }
        talk.quiet_since_ns = -1;
        event.at_us = now / 1000;
        switch (event.kind) {
            case event_kind::prompt: {
                if (talk.phase == run_phase::starting) talk.phase = run_phase::working;
                if (classify_prompt(talk.line, event, dialogue.sent, dialogue.sent_length) !=
                    prompt_role::answer) {
                    break;
                }
                prompt_kind kind = event.prompt;
                if (!talk.line.echoes) kind = first_row_of_the_rest(talk, kind);
                if (answer(talk, kind)) return taken::over;
                result = taken::written;
                break;
            }
            case event_kind::question:
                if (decline(talk, event)) return taken::over;
                result = taken::written;
                break;
            case event_kind::line:
            case event_kind::log_line: {
                const taken line = take_line(talk, event);
                if (line == taken::over) return taken::over;
                if (line == taken::written) result = taken::written;
                break;
            }
            case event_kind::silence: break;
        }
    }
}

// The wait for the console: the quiet a prompt needs, the first nudge's time, the logout's end,
// or a second.
int next_wait(const conversation& talk) {
    if (talk.quiet_since_ns >= 0) return ms_until(talk.quiet_since_ns + prompt_quiet_ns);
    if (talk.phase != run_phase::working && talk.deadline_ns > 0) return ms_until(talk.deadline_ns);
    return wait_ms;
}

}  // namespace

void converse(conversation& talk) {
    send(talk, &end_of_transmission, 1);
    talk.turn_ns = now_ns();
    talk.last_heard_ns = talk.turn_ns;
    talk.deadline_ns = talk.turn_ns + wait_ms * 1'000'000LL;
    talk.furthest = dialogue_progress(talk.dialogue);
    pollfd waiter{talk.console_fd, POLLIN, 0};

    for (;;) {
        if (take_events(talk) == taken::over) return;
        // Output that keeps coming puts off neither the first nudge nor the logout's end.
        if (talk.phase != run_phase::working && talk.deadline_ns > 0 && talk.quiet_since_ns < 0 &&
            now_ns() >= talk.deadline_ns) {
            if (talk.phase == run_phase::logging_out) return;
            nudge_or_give_up(talk, no_prompt::silence);
            continue;
        }
        const int ready = poll(&waiter, 1, next_wait(talk));
        if (ready < 0) report_and_exit("poll failed: %d\n", errno);
        count_time(talk);
        if (ready == 0) {
            if (talk.quiet_since_ns >= 0) continue;  // the prompt waited for counts now
            if (talk.phase == run_phase::logging_out) return;
            // What came last is all there is: a carriage return there ends its line.
            const taken now_silent = take_events(talk, true);
            if (now_silent == taken::over) return;
            if (now_silent == taken::written) continue;
            const console_event silence{event_kind::silence};
            step_flight(talk.line, silence, talk.dialogue.sent, talk.dialogue.sent_length);
            nudge_or_give_up(talk, no_prompt::silence);
            continue;
        }

        ssize_t count = 0;
        const std::int32_t kept = slide_and_read(talk, count);
        if (talk.phase == run_phase::logging_out && (count == 0 || (count < 0 && errno != EAGAIN)))
            return;
        if (count < 0 && errno != EAGAIN) {
            report_and_exit("%s: couldn't read (%d)\n", talk.device_path, errno);
        }
        if (count == 0) report_and_exit("%s: unexpectedly closed\n", talk.device_path);
        if (count < 0) continue;
        // Zero bytes (a line held in break), XON and XOFF alone are no output: the quiet holds.
        if (kept > 0) talk.quiet_since_ns = -1;
        if (take_events(talk) == taken::over) return;
        if (talk.phase == run_phase::logging_out) continue;
        const std::int64_t now = now_ns();
        if (now < talk.last_heard_ns) talk.last_heard_ns = now;
        // A prompt that waits for the quiet after it is no talk.
        if (talk.quiet_since_ns < 0 && now - talk.last_heard_ns >= chatter_limit_ns) {
            nudge_or_give_up(talk, no_prompt::talk);
        }
    }
}

void run_receive_loop(int console_fd, const char* device_path, const vlan_request& request) {
    conversation talk;
    talk.console_fd = console_fd;
    talk.device_path = device_path;
    talk.request = &request;
    converse(talk);
}
