#include "console/receive.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli/report.h"
#include "console/clock.h"
#include "console/line.h"
#include "console/prompt.h"

namespace {

constexpr std::int32_t nudges_before_giving_up = 4;
constexpr std::int32_t read_room = 80;  // a read always has room for at least read_room - 1
constexpr std::int32_t slide_distance = 2048;
// Ctrl-D wakes a console that sits at a prompt; Ctrl-E then Ctrl-U (the end of the line, then
// erase back to its start) clear what the last operator left typed, wherever the cursor was, so
// that the first carriage return runs nothing of theirs. One write: the console gets one wake.
constexpr char wake[] = "\x04\x05\x15";

// A turn counts for at most this much of it, so that time the process spent stopped (a suspended
// job, a paused virtual machine) costs nothing.
constexpr std::int64_t longest_turn_ns = 3 * second_ns;

std::int64_t ns_until(std::int64_t deadline) {
    const std::int64_t left = deadline - now_ns();
    if (left <= 0) return 0;
    return left < wait_ns ? left : wait_ns;
}

// On the way out after a failure, a write may take only what is left of leave_wait_ns.
void send(conversation& talk, const char* bytes, std::size_t count) {
    const std::int64_t within = talk.leave_by_ns > 0 ? talk.leave_by_ns - now_ns() : write_wait_ns;
    write_whole(talk.console_fd, talk.device_path, bytes, count, within);
    talk.wrote_since_read = true;
}

// A gap between two reads inside one line of the console's, with nothing written between them, is
// the line's own pace (a USB adapter's timer, a console server's buffering): the quiet after a
// prompt must outlast it. A gap as long as the ceiling is the console pausing, not its pace.
void learn_gap(conversation& talk) {
    const std::int64_t now = now_ns();
    const char before = talk.fill > 0 ? talk.receive_window[talk.fill - 1] : '\n';
    const bool inside_a_line = before != '\r' && before != '\n';
    if (talk.last_read_ns >= 0 && !talk.wrote_since_read && inside_a_line) {
        const std::int64_t gap = now - talk.last_read_ns;
        if (gap < quiet_ceiling_ns && gap > talk.longest_gap_ns) talk.longest_gap_ns = gap;
    }
    talk.last_read_ns = now;
    talk.wrote_since_read = false;
}

// Reads what has come, the bytes that are no output dropped (a break on the line, or noise, reads
// as a zero byte; XON, XOFF, BEL: drop_line_control); returns how many bytes it kept.
std::int32_t slide_and_read(conversation& talk, ssize_t& count) {
    if (talk.fill + read_room > window_size) {
        std::memmove(talk.receive_window, talk.receive_window + slide_distance,
                     window_size - slide_distance);
        talk.fill -= slide_distance;
        console_reader& reader = talk.rule.reader;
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
    if (kept > 0) learn_gap(talk);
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
    if (length == 0 || length > longest_prompt) return false;
    std::size_t end = length;
    if (line[end - 1] == ' ') --end;
    return end > 0 && std::strchr(endings, line[end - 1]) != nullptr;
}

bool known_prompt(const char* line, std::size_t length) {
    std::size_t prompt_length = 0;
    bool partial = false;
    return prompt_at_start(line, length, prompt_length, partial) != none;
}

// A mode prompt kestrin does not know (another host name) is an answer all the same: the nudges
// go, and the run ends saying what the console showed.
bool unknown_mode_prompt_last(const conversation& talk) {
    const char* last = nullptr;
    std::size_t length = 0;
    return prompt_like_last_line(talk, last, length, ">#") && !known_prompt(last, length);
}

// Within wait_ns of kestrin's last line, counted from the line itself (a line end or a prompt
// that comes late puts the end off no further); past it the run ends.
bool within_wait(const conversation& talk, std::int64_t now, std::int64_t wait_ns) {
    if (now - talk.written_ns < wait_ns) return true;
    char where[96];
    describe_last_line(talk.dialogue, *talk.request, where, sizeof where);
    report_and_exit("%s: no answer to %s in %d s, give up...\n", talk.device_path, where,
                    static_cast<int>(wait_ns / second_ns));
}

// The console has shown that it took the line and is at work on it: no nudge yet, and none at
// all after a login line, whose end comes at login_wait, or "write memory", at save_wait.
bool holding_back(const conversation& talk, std::int64_t now) {
    if (talk.phase != run_phase::working) return false;
    // A carriage return would only wait behind the flash, and its prompt could be taken for the
    // save's: none goes, whatever the console has shown of the line.
    if (last_line_saves(talk.dialogue)) return within_wait(talk, now, save_wait_ns);
    const line_in_flight& line = talk.rule.line;
    if (line.state != flight::taken || line.said != console_says::nothing) return false;
    if (last_line_logs_in(talk.dialogue) && !unknown_mode_prompt_last(talk))
        return within_wait(talk, now, login_wait_ns);
    return now - line.taken_ns < echo_wait_ns;
}

// A carriage return at a login prompt is an empty credential: while the console's newest prompt
// is one, it is answered when it is the answer and otherwise waited on, up to login_wait.
bool at_a_login_prompt(const conversation& talk, std::int64_t now) {
    const prompt_kind last = talk.rule.last_prompt;
    if (talk.phase != run_phase::working || (last != username && last != password)) return false;
    if (unknown_mode_prompt_last(talk)) return false;
    // Prompts that answer nothing, and carriage returns, put the end off no further.
    return within_wait(talk, now, login_wait_ns);
}

// A carriage return, which the console answers with a prompt.
void write_nudge(conversation& talk) {
    send(talk, "\r", 1);
    nudged(talk.rule);
    ++talk.silence_count;
    talk.last_heard_ns = now_ns();
    talk.deadline_ns = 0;  // the first nudge has gone
}

enum class no_prompt { silence, talk };

// A wait that brought no prompt, when it counts: a nudge, or the end at the fifth.
void nudge_or_give_up(conversation& talk, no_prompt why) {
    const std::int64_t now = now_ns();
    if (holding_back(talk, now) || at_a_login_prompt(talk, now)) return;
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
            // Only a mode prompt of another host is the host name's to mend.
            if (unknown_mode_prompt_last(talk)) {
                report_and_exit("%s: no known prompt (last \"%s\"), set SW_HOSTNAME, give up...\n",
                                device, shown);
            }
            report_and_exit("%s: no known prompt (last \"%s\"), give up...\n", device, shown);
        }
        report_and_exit("%s doesn't reply, give up...\n", device);
    }
    if (talk.rule.line.owed > 0 && why == no_prompt::silence) {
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
    if (end == line_refused) {
        char where[96];
        describe_last_line(talk.dialogue, *talk.request, where, sizeof where);
        report_and_exit("%s: %s refused (%s), give up...\n", device, where, said);
    }
    if (end == save_failed) {
        const line_in_flight& line = talk.rule.line;
        report_and_exit("%s: write memory failed (%s), give up...\n", device,
                        line.said != console_says::nothing ? line.said_text : "no [OK]");
    }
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

// The line the dialogue put in its record goes, and the console's show of it is watched.
void write_answer(conversation& talk, prompt_kind kind) {
    const dialogue_state& dialogue = talk.dialogue;
    if (dialogue.sent_length == 0 && dialogue.sent[0] == '\0') return;
    send(talk, dialogue.sent, dialogue.sent_length + 1);
    talk.written_ns = now_ns();
    talk.answered_by = none;
    start_flight(talk.rule, last_line_is_secret(dialogue), kind);
}

void take_out_answered(conversation& talk) {
    talk.fill = static_cast<std::int32_t>(
        take_out_answered(talk.rule, talk.receive_window, static_cast<std::size_t>(talk.fill)));
}

constexpr char still_logged_in[] =
    "%s: the job is done, but the console did not log out (last \"%s\"), give up...\n";

[[noreturn]] void give_up_logged_in(const conversation& talk, prompt_kind kind) {
    const char* last = talk.rule.last_prompt_text;
    report_and_exit(still_logged_in, talk.device_path, last[0] != '\0' ? last : prompt_text(kind));
}

// One "exit" of the logout: at most most_logout_exits at each of the privileged and the user
// prompt (a user prompt after the privileged one's exit is the next level); on the way out after
// a failure, "end" as often at a configuration prompt first; at any other prompt the console is
// somewhere no step of the logout leads.
void log_out_at(conversation& talk, prompt_kind kind) {
    const bool in_config = talk.leave_by_ns > 0 && kind >= config && kind <= config_if;
    std::int32_t* exits = kind == privileged  ? &talk.logout_exits_privileged
                          : kind == user_exec ? &talk.logout_exits_user
                          : in_config         ? &talk.logout_ends
                                              : nullptr;
    if (exits == nullptr || ++*exits > most_logout_exits) give_up_logged_in(talk, kind);
    talk.logout_at = kind;
    if (in_config) {
        answer_end(talk.dialogue);
    } else {
        answer_logout(talk.dialogue);
    }
    write_answer(talk, kind);
    talk.deadline_ns = now_ns() + logout_wait_ns;
}

// After the job: the console logged out once it shows a login prompt (or "Press RETURN"); any
// other prompt gets the logout's "exit" again. True when the run is over.
bool logging_out(conversation& talk, prompt_kind kind) {
    if (kind == username || kind == password) return true;
    log_out_at(talk, kind);
    return false;
}

// The logout's wait ran out with no prompt: an exit the console showed it took logged it out;
// one it did not show goes again.
bool logout_silence(conversation& talk) {
    silence_seen(talk.rule, talk.dialogue.sent, talk.dialogue.sent_length);
    const verdict judged =
        judge_flight(talk.rule, talk.logout_at, talk.dialogue.sent, talk.dialogue.sent_length);
    if (seen_taken(judged)) return true;
    log_out_at(talk, talk.logout_at);
    return false;
}

// What the verdict leaves for the dialogue to do.
line_answer dialogue_answer_of(conversation& talk, verdict judged) {
    if (judged == verdict::earlier_refused) refuse_earlier_line(talk.dialogue);
    if (judged == verdict::confirmed) return line_answer::confirmed;
    if (judged == verdict::refused) return line_answer::refused;
    return judged == verdict::taken ? line_answer::taken : line_answer::not_taken;
}

// The prompt that answers the line in flight: the dialogue's line goes. True when the run is
// over (the logout done).
bool answer(conversation& talk, prompt_kind kind, verdict judged) {
    dialogue_state& dialogue = talk.dialogue;
    take_out_answered(talk);
    talk.answered_by = kind;
    if (talk.phase == run_phase::logging_out) return logging_out(talk, kind);
    const line_in_flight& line = talk.rule.line;
    const bool echo_missed = judged == verdict::echoed_otherwise && line.echo_length > 0;
    char echo_shown[said_capacity];
    make_shown(line.echo, line.echo_length, echo_shown, sizeof echo_shown);
    talk.silence_count = 0;
    talk.last_heard_ns = now_ns();
    const std::int32_t restarts_before = dialogue.restarts;
    const dialogue_answer end =
        answer_prompt(dialogue, kind, *talk.request, dialogue_answer_of(talk, judged));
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
    write_answer(talk, kind);
    if (end == dialogue_done) {
        talk.phase = run_phase::logging_out;
        talk.logout_at = kind;
        talk.logout_exits_privileged = 1;
        talk.deadline_ns = now_ns() + logout_wait_ns;
        return false;
    }
    account_for_progress(talk, restarts_before);
    return false;
}

// A question is never confirmed; asked about a line kestrin typed, it ends the run.
bool decline(conversation& talk, const console_event& event) {
    // On the way out after a failure, a question pending is left alone: nothing is typed.
    if (talk.leave_by_ns > 0) return true;
    const char* no = decline_of(event.text, event.length);
    send(talk, no, std::strlen(no));
    // The prompt the decline brings answers it: a wait for that prompt counts from here.
    talk.written_ns = now_ns();
    if (talk.phase == run_phase::logging_out) return true;
    if (talk.rule.line.state == flight::no_line || talk.dialogue.last_line == cli_line::nothing) {
        // Before the first line, or the first of a session started again: the run goes on, and
        // the prompt that follows answers this. A console that asks again and again gets no
        // further, and the bound counts that.
        talk.phase = run_phase::working;
        talk.rule.line.nudges = 0;
        talk.silence_count = 0;
        talk.last_heard_ns = now_ns();
        // The answer is kestrin's last input: a login prompt's wait counts from it.
        talk.written_ns = talk.last_heard_ns;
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

// A console whose session ended waits for a key: it gets one now, and the login starts again
// (the switch may have restarted, and nothing since was a refusal); after the logout the run is
// over.
taken press_return_seen(conversation& talk) {
    if (talk.phase == run_phase::logging_out) return taken::over;
    // One key for each: until a prompt comes, the same text (read again as more of its line
    // comes) gets no other.
    if (talk.silence_count >= nudges_before_giving_up || talk.press_return_at == talk.rule.prompts)
        return taken::nothing;
    talk.press_return_at = talk.rule.prompts;
    if (talk.phase == run_phase::working) session_ended(talk.dialogue);
    write_nudge(talk);
    talk.phase = run_phase::working;
    return taken::written;
}

// The switch restarted while kestrin waited after a login line: the answer will not come (a
// prompt before the boot text stands no more), and the login prompt that follows starts a
// session again, no refusal of a credential. Elsewhere the login prompt says it all.
void restart_seen(conversation& talk) {
    if (talk.phase != run_phase::working || !last_line_logs_in(talk.dialogue)) return;
    session_ended(talk.dialogue);
    talk.rule.line = line_in_flight{};
    talk.rule.last_prompt = none;
    talk.rule.standing = none;
}

// A whole line of the console's: any error in it, boot text, and "Press RETURN".
taken take_line(conversation& talk, const console_event& event) {
    if (event.kind != event_kind::line) return taken::nothing;
    if (judge_line(event.text, event.length) != console_says::nothing) {
        make_shown(event.text, event.length, talk.error_text, sizeof talk.error_text);
    }
    if (shows_boot_text(event.text, event.length)) restart_seen(talk);
    if (!shows_press_return(event.text, event.length)) return taken::nothing;
    return press_return_seen(talk);
}

// The prompt that waits for the quiet: the standing one, or the one the text ends in.
prompt_kind waiting_prompt(const conversation& talk) {
    if (talk.rule.standing != none) return talk.rule.standing;
    const console_reader& reader = talk.rule.reader;
    if (!reader.at_line_start) return none;
    std::size_t length = 0;
    bool partial = false;
    return prompt_at_start(talk.receive_window + reader.line_start,
                           static_cast<std::size_t>(talk.fill) - reader.line_start, length,
                           partial);
}

// The line's whole echo and its line end came back: the line carried the line, its carriage
// return and the line end (two bytes) in that time at least, so a byte takes no longer than that
// share of it. Only an echo counts: it cannot have been on its way before the line went.
void learn_byte_time(conversation& talk) {
    const line_in_flight& line = talk.rule.line;
    if (line.state != flight::cut && line.state != flight::taken) return;
    const dialogue_state& dialogue = talk.dialogue;
    if (line.secret || compare_echo(line.echo, line.echo_length, dialogue.sent,
                                    dialogue.sent_length) != echo_match::equal)
        return;
    const std::int64_t carried = static_cast<std::int64_t>(dialogue.sent_length) + 3;
    const std::int64_t byte = (line.taken_ns - talk.written_ns) / carried;
    if (byte >= 0 && byte < talk.byte_ns) talk.byte_ns = byte;
}

// How long the console must have been quiet before the prompt that waits counts.
std::int64_t quiet_needed(const conversation& talk) {
    const cli_line last = talk.dialogue.last_line;
    if (waiting_prompt(talk) == password && last != cli_line::user_name && last != cli_line::enable)
        return secret_quiet_ns;
    const std::int64_t paced = 2 * talk.longest_gap_ns;
    std::int64_t floor = quiet_floor_ns * talk.byte_ns / line_byte_ns;
    if (floor < quiet_least_ns) floor = quiet_least_ns;
    const std::int64_t quiet = paced > floor ? paced : floor;
    return quiet < quiet_ceiling_ns ? quiet : quiet_ceiling_ns;
}

// Every event the window holds, each handed to the rule. silent: the console has just been
// silent for a whole wait, so what the window holds is all there is for now.
taken take_events(conversation& talk, bool silent = false) {
    taken result = taken::nothing;
    for (;;) {
        learn_byte_time(talk);
        const dialogue_state& dialogue = talk.dialogue;
        // Where a banner can come, a prompt waits for the quiet after it.
        const bool need_quiet =
            talk.phase != run_phase::logging_out &&
            (talk.rule.line.state == flight::no_line || last_line_is_credential(dialogue));
        const std::int64_t now = now_ns();
        const bool quiet =
            silent || (talk.quiet_since_ns >= 0 && now - talk.quiet_since_ns >= quiet_needed(talk));
        const rule_step step =
            next_step(talk.rule, talk.receive_window, static_cast<std::size_t>(talk.fill),
                      dialogue.sent, dialogue.sent_length, need_quiet, quiet, now);
        if (talk.phase == run_phase::starting && talk.rule.prompts > 0)
            talk.phase = run_phase::working;
        switch (step.says) {
            case rule_says::quiet:
                if (talk.quiet_since_ns < 0) talk.quiet_since_ns = now;
                return result;
            case rule_says::more: {
                talk.quiet_since_ns = -1;
                // "Press RETURN" may end the output with no line end after it.
                const console_reader& reader = talk.rule.reader;
                const char* tail = talk.receive_window + reader.line_start;
                const std::size_t tail_length =
                    static_cast<std::size_t>(talk.fill) - reader.line_start;
                if (result == taken::nothing && shows_press_return(tail, tail_length)) {
                    result = press_return_seen(talk);
                }
                return result;
            }
            case rule_says::answer:
                talk.quiet_since_ns = -1;
                if (step.kind == config_other && !leaves_other_modes(talk.dialogue)) {
                    // No prompt of kestrin's (or one that noise garbled): the nudges go, and
                    // five waits without a prompt end the run naming it, from the window.
                    talk.rule.standing = none;
                    break;
                }
                if (answer(talk, step.kind, step.judged)) return taken::over;
                result = taken::written;
                break;
            case rule_says::question:
                talk.quiet_since_ns = -1;
                if (decline(talk, step.event)) return taken::over;
                result = taken::written;
                break;
            case rule_says::line: {
                talk.quiet_since_ns = -1;
                const taken line = take_line(talk, step.event);
                if (line == taken::over) return taken::over;
                if (line == taken::written) result = taken::written;
                break;
            }
        }
    }
}

// The wait for the console: the quiet a prompt needs, the first nudge's time, the logout's end,
// or a second.
std::int64_t next_wait(const conversation& talk) {
    std::int64_t wait = wait_ns;
    if (talk.quiet_since_ns >= 0) {
        wait = ns_until(talk.quiet_since_ns + quiet_needed(talk));
    } else if (talk.phase != run_phase::working && talk.deadline_ns > 0) {
        wait = ns_until(talk.deadline_ns);
    }
    if (talk.leave_by_ns == 0) return wait;
    const std::int64_t left = ns_until(talk.leave_by_ns);
    return left < wait ? left : wait;
}

// The conversation from the wake on, turn by turn, until it is over: the job done and the console
// logged out, or, on the way out after a failure, the console left or leave_wait_ns gone.
void talk_until_over(conversation& talk) {
    pollfd waiter{talk.console_fd, POLLIN, 0};
    for (;;) {
        if (talk.leave_by_ns > 0 && now_ns() >= talk.leave_by_ns) return;
        if (talk.leave_by_ns == 0 && ending_signal_came()) {
            report_and_exit("%s: interrupted, give up...\n", talk.device_path);
        }
        if (take_events(talk) == taken::over) return;
        // Output that keeps coming puts off neither the first nudge nor the logout's end.
        if (talk.phase != run_phase::working && talk.deadline_ns > 0 && talk.quiet_since_ns < 0 &&
            now_ns() >= talk.deadline_ns) {
            if (talk.phase == run_phase::logging_out) {
                if (logout_silence(talk)) return;
                continue;
            }
            nudge_or_give_up(talk, no_prompt::silence);
            continue;
        }
        const int ready = poll(&waiter, 1, poll_ms(next_wait(talk)));
        // A signal's poll ends early: the turn's start acts on it.
        if (ready < 0 && errno == EINTR && ending_signal_came()) continue;
        if (ready < 0) report_and_exit("poll failed: %d\n", errno);
        count_time(talk);
        if (ready == 0) {
            if (talk.quiet_since_ns >= 0) continue;  // the prompt waited for counts now
            if (talk.phase == run_phase::logging_out) {
                // On the way out, the answer to the line in flight is waited for up to the end.
                if (talk.leave_by_ns > 0 && talk.logout_at == none) continue;
                if (logout_silence(talk)) return;
                continue;
            }
            // What came last is all there is: a carriage return there ends its line.
            const taken now_silent = take_events(talk, true);
            if (now_silent == taken::over) return;
            if (now_silent == taken::written) continue;
            silence_seen(talk.rule, talk.dialogue.sent, talk.dialogue.sent_length);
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
        // A prompt that waits for the quiet after it is no talk.
        if (talk.quiet_since_ns < 0 && now - talk.last_heard_ns >= chatter_limit_ns) {
            nudge_or_give_up(talk, no_prompt::talk);
        }
    }
}

// Whether kestrin may type on the way out: the console's newest prompt is a user, privileged or
// configuration prompt of the table (never one it does not know), with no login line waiting for
// its answer (a console that checks one can show a password prompt any moment), and the job's
// own logout not already tried.
bool may_leave(const conversation& talk) {
    if (talk.phase != run_phase::working) return false;
    const prompt_kind last = talk.answered_by != none ? talk.answered_by : talk.rule.last_prompt;
    if (last < user_exec || last > config_if) return false;
    return talk.answered_by != none || !last_line_logs_in(talk.dialogue);
}

// After a failure's message: out of configuration mode and logged out, where that is safe, within
// leave_wait_ns. A line in flight gets its answer first, and the prompt that answers it the first
// step; a question that comes is left alone, and anything that fails here ends the run at once.
void leave_console(void* context) {
    conversation& talk = *static_cast<conversation*>(context);
    if (!may_leave(talk)) return;
    talk.leave_by_ns = now_ns() + leave_wait_ns;
    talk.phase = run_phase::logging_out;
    talk.logout_at = none;
    talk.deadline_ns = talk.leave_by_ns;
    if (talk.answered_by != none) log_out_at(talk, talk.answered_by);
    talk_until_over(talk);
}

}  // namespace

void converse(conversation& talk) {
    run_before_exit(leave_console, &talk);
    if (ending_signal_came()) report_and_exit("%s: interrupted, give up...\n", talk.device_path);
    send(talk, wake, sizeof wake - 1);
    talk.turn_ns = now_ns();
    talk.last_heard_ns = talk.turn_ns;
    talk.written_ns = talk.turn_ns;
    talk.deadline_ns = talk.turn_ns + wait_ns;
    talk.furthest = dialogue_progress(talk.dialogue);
    talk_until_over(talk);
    run_before_exit(nullptr, nullptr);
}

void run_receive_loop(int console_fd, const char* device_path, const vlan_request& request) {
    conversation talk;
    talk.console_fd = console_fd;
    talk.device_path = device_path;
    talk.request = &request;
    converse(talk);
}
