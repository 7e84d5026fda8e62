#include "console/receive.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cli/report.h"
#include "console/prompt.h"
#include "dialogue/dialogue.h"

namespace {

constexpr int wait_ms = 1000;
constexpr std::int32_t nudges_before_giving_up = 4;
constexpr std::int32_t window_size = 4096;
constexpr std::int32_t read_room = 80;  // a read always has room for at least read_room - 1
constexpr std::int32_t slide_distance = 2048;
constexpr char end_of_transmission = 0x04;  // Ctrl-D: wakes a console that sits at a prompt

// Every prompt resets the silence count, so a console that keeps refusing a line would keep
// the run alive for ever. A run that gets anywhere gets further within a handful of prompts.
constexpr std::int32_t max_prompts_without_progress = 32;

// Whatever the prompts do, a run that gets no further for this long ends: a console that
// shows a login prompt now and then amid log lines would otherwise take half an hour.
constexpr std::int64_t progress_limit_ns = 300'000'000'000;
// A turn counts for at most this much of it, so that a step of the wall clock costs nothing.
constexpr std::int64_t longest_turn_ns = 3'000'000'000;

// Output that never brings a prompt (log messages of a flapping port, a prompt that scrolled
// past) counts as a silent wait once it has gone on this long: far longer than any burst a
// console prints before its prompt, so that only a console that never gets there is nudged.
constexpr std::int64_t chatter_limit_ns = 10'000'000'000;

// The console's last refusal since the job last got further, for the no-progress message.
constexpr std::size_t error_text_size = 81;

// The last line that looks like a prompt of a host name kestrin does not know.
constexpr std::size_t prompt_like_length = 40;

// After the logout: a login prompt, "Press RETURN" or this long a silence ends the run.
constexpr std::int64_t logout_wait_ns = 1'000'000'000;
constexpr char press_return[] = "Press RETURN";

// The C library's clock, which needs no C++ runtime. It is the wall clock: a step back starts
// the stretch again, and a step forward brings one early nudge, which costs nothing.
std::int64_t now_ns() {
    timespec now{};
    std::timespec_get(&now, TIME_UTC);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// What the console has shown since kestrin's last line, read line by line as it arrives, so
// that a slide of the window loses none of it. An IOS-style console echoes each line it takes
// and answers each carriage return with one prompt, in order: the echo says which line a prompt
// answers and what the console got.
struct echo_watch {
    bool echoes;          // an echo of a line the console took has come in this run
    bool line_pending;    // a line written, its prompt not yet come
    bool came;            // its echo came (or the first line after it showed another)
    bool differs;         // that first line was not the line
    bool redrawn;         // a prompt was just taken out: the typed part may be shown again
    bool held_back;       // the first silent wait after the echo went without a nudge
    bool heard_other;     // a line since the write that is neither a log line nor the echo's part
    std::int32_t logs;    // log lines since the write
    std::size_t matched;  // how much of the line its echo has shown, across log lines
    std::int32_t nudges;  // carriage returns written since the line
    std::int32_t owed;    // prompts still owed to carriage returns written before the line
    console_says said;    // the worst the console said of the line since it was written
    char said_text[error_text_size];
    char unknown_text[error_text_size];  // a "% " line that had the line sent again
    std::size_t scanned;                 // the window's bytes already read line by line
    bool earlier_line;  // the line that starts at scanned began before the line was written
};

struct conversation {
    int console_fd;
    const char* device_path;
    const vlan_request& request;
    char window[window_size];
    std::int32_t fill;
    std::int32_t silence_count;
    std::int32_t furthest;
    std::int32_t prompts_without_progress;
    std::int64_t without_progress_ns;  // time since the job last got further
    std::int64_t turn_ns;              // when the last turn's wait ended
    std::int64_t last_heard;           // the last prompt, or nudge
    prompt_kind last_answered;
    char error_text[error_text_size];    // the last error line since the job got further
    char refusal_text[error_text_size];  // the last "% " line or error line, for a login
    echo_watch echo;
};

void slide_and_read(conversation& talk, ssize_t& count) {
    if (talk.fill + read_room > window_size) {
        std::memcpy(talk.window, talk.window + slide_distance, window_size - slide_distance);
        talk.fill -= slide_distance;
        std::size_t& scanned = talk.echo.scanned;
        scanned = scanned > slide_distance ? scanned - slide_distance : 0;
    }
    count = read(talk.console_fd, talk.window + talk.fill, window_size - 1 - talk.fill);
    if (count > 0) {
        talk.fill += static_cast<std::int32_t>(count);
        talk.window[talk.fill] = '\0';
    }
}

[[noreturn]] void give_up_without_progress(const conversation& talk, bool by_time) {
    char where[96];
    describe_last_line(talk.request, where, sizeof where);
    const char* device = talk.device_path;
    const char* error = talk.error_text;
    if (by_time) {
        if (error[0] != '\0') {
            report_and_exit("%s: no progress in 5 minutes at %s (%s), give up...\n", device, where,
                            error);
        }
        report_and_exit("%s: no progress in 5 minutes at %s, give up...\n", device, where);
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

// The last line of the window's text (up to any zero byte), when it looks like a prompt.
bool prompt_like_last_line(const conversation& talk, const char*& line, std::size_t& length) {
    const std::size_t text = strnlen(talk.window, static_cast<std::size_t>(talk.fill));
    std::size_t start = text;
    while (start > 0 && talk.window[start - 1] != '\r' && talk.window[start - 1] != '\n') --start;
    line = talk.window + start;
    length = text - start;
    if (length == 0 || length > prompt_like_length) return false;
    std::size_t end = length;
    if (line[end - 1] == ' ') --end;
    return end > 0 && std::strchr(">#:", line[end - 1]) != nullptr;
}

enum class no_prompt { silence, talk };

// A wait that brought no prompt, when it counts: a nudge, or the end at the fifth.
void nudge_or_give_up(conversation& talk, no_prompt why) {
    if (talk.silence_count >= nudges_before_giving_up) {
        const char* device = talk.device_path;
        if (why == no_prompt::talk) {
            report_and_exit("%s keeps talking without a prompt, give up...\n", device);
        }
        const char* line = nullptr;
        std::size_t length = 0;
        if (prompt_like_last_line(talk, line, length)) {
            char shown[error_text_size];
            make_shown(line, length, shown, sizeof shown);
            report_and_exit("%s: no known prompt (last \"%s\"), give up...\n", device, shown);
        }
        report_and_exit("%s doesn't reply, give up...\n", device);
    }
    dprintf(talk.console_fd, "\r");
    ++talk.silence_count;
    ++talk.echo.nudges;
}

[[noreturn]] void give_up_refused(const conversation& talk, dialogue_answer end) {
    const char* device = talk.device_path;
    const char* said = talk.refusal_text;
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

// The job is done and the logout "exit" sent: the run ends at the login prompt, "Press RETURN"
// or a second's silence. A user-mode prompt gets one more "exit". Status 0 whatever comes.
void wait_for_logout(conversation& talk) {
    talk.fill = 0;
    std::int64_t deadline = now_ns() + logout_wait_ns;
    pollfd waiter{talk.console_fd, POLLIN, 0};
    for (;;) {
        const std::int64_t left = deadline - now_ns();
        if (left <= 0) return;
        const int wait = static_cast<int>(left / 1'000'000) + 1;
        if (poll(&waiter, 1, wait < wait_ms ? wait : wait_ms) <= 0) return;
        ssize_t count = 0;
        slide_and_read(talk, count);
        if (count == 0 || (count < 0 && errno != EAGAIN)) return;
        if (count < 0) continue;
        if (std::strstr(talk.window, press_return) != nullptr) return;
        const prompt_kind kind = recognize_prompt(talk.window, talk.fill);
        if (kind == username || kind == password) return;
        if (kind != user_exec) continue;
        if (answer_prompt(kind, talk.request, talk.console_fd) != continue_dialogue) return;
        deadline = now_ns() + logout_wait_ns;
    }
}

// The job's progress after an answer: a new pass after a restart starts the measure again.
void account_for_progress(conversation& talk, std::int32_t restarts_before) {
    const std::int32_t progress = dialogue_progress();
    if (current_dialogue().restarts != restarts_before || progress > talk.furthest) {
        talk.furthest = progress;
        talk.prompts_without_progress = 0;
        talk.without_progress_ns = 0;
        talk.error_text[0] = '\0';
        talk.refusal_text[0] = '\0';
    } else if (++talk.prompts_without_progress >= max_prompts_without_progress) {
        give_up_without_progress(talk, false);
    }
}

// What a line of the console says against the line kestrin sent, remembered as it arrives.
void judge(conversation& talk, const char* line, std::size_t length) {
    echo_watch& echo = talk.echo;
    const console_says says = judge_line(line, length);
    if (says == console_says::nothing) return;
    if (says == console_says::refusal || echo.said != console_says::refusal) {
        echo.said = says;
        make_shown(line, length, echo.said_text, sizeof echo.said_text);
    }
    make_shown(line, length, talk.error_text, sizeof talk.error_text);
    make_shown(line, length, talk.refusal_text, sizeof talk.refusal_text);
}

// One whole line of console output since the last line was written. Until its echo has come,
// log lines and a line end alone (a nudge's) are passed over, and the echo may be cut by a log
// line and shown again after a redrawn prompt; the first other line is the echo, equal to the
// line or not.
void read_line_of_console(conversation& talk, const char* line, std::size_t length) {
    echo_watch& echo = talk.echo;
    std::size_t sent_length = 0;
    const char* sent = last_line_text(sent_length);
    // The text right after a prompt that was taken out: the space a prompt may end with, and
    // after a redraw the part of the line typed so far, shown again.
    const bool after_prompt = echo.redrawn;
    echo.redrawn = false;
    while (after_prompt && length > 0 && line[0] == ' ') {
        ++line;
        --length;
    }
    if (after_prompt && echo.line_pending && !echo.came && echo.matched > 0 &&
        length >= echo.matched && std::memcmp(line, sent, echo.matched) == 0) {
        line += echo.matched;
        length -= echo.matched;
    }
    const bool log = is_log_line(line, length);
    if (log) ++echo.logs;
    // A password is not shown: its echo is the line end alone, unless a nudge went first.
    if (echo.line_pending && !echo.came && last_line_is_secret() && echo.nudges == 0 &&
        length == 0) {
        echo.came = true;
        return;
    }
    if (!echo.line_pending || echo.came || last_line_is_secret()) {
        if (length > 0 && !log) echo.heard_other = true;
        judge(talk, line, length);
        return;
    }
    if ((echo.matched == 0 && length == 0) || log) return;
    const std::size_t total = echo.matched + length;
    const bool so_far = total <= sent_length && std::memcmp(sent + echo.matched, line, length) == 0;
    if (so_far && total == sent_length) {
        echo.came = true;
        echo.echoes = true;
        echo.heard_other = true;
        return;
    }
    if (so_far && length > 0) {
        echo.matched = total;  // a log line cut into the echo
        return;
    }
    echo.came = true;
    echo.differs = true;
    echo.heard_other = true;
    judge(talk, line, length);
}

// The whole lines of the window's text before limit that have not been read yet. A line ends at
// a line feed, or at a carriage return that something other than a line feed follows. A line
// that began before the line kestrin last wrote says nothing of it, even if it ends after: of
// those, only the log lines count, which tell a prompt redrawn after them from an answer.
void read_lines(conversation& talk, std::size_t limit, bool before_the_line = false) {
    const char* text = talk.window;
    const std::size_t text_length = strnlen(text, static_cast<std::size_t>(talk.fill));
    if (limit > text_length) limit = text_length;
    std::size_t from = talk.echo.scanned;
    while (from < limit) {
        std::size_t end = from;
        while (end < limit && text[end] != '\r' && text[end] != '\n') ++end;
        if (end >= limit) break;
        std::size_t next = end + 1;
        if (text[end] == '\r') {
            if (next >= text_length) break;  // a line feed may follow in the next read
            if (text[next] == '\n') ++next;
        }
        echo_watch& echo = talk.echo;
        if (!before_the_line && !echo.earlier_line) {
            read_line_of_console(talk, text + from, end - from);
        } else {
            if (is_log_line(text + from, end - from)) ++echo.logs;
            echo.redrawn = false;  // what follows starts a line, not the text after a prompt
        }
        echo.earlier_line = false;
        from = next;
    }
    talk.echo.scanned = from;
}

// Takes the window's text up to end out; the rest is searched again, as a new read would be.
void take_out(conversation& talk, std::size_t end) {
    const auto fill = static_cast<std::size_t>(talk.fill);
    std::memmove(talk.window, talk.window + end, fill - end);
    talk.fill = static_cast<std::int32_t>(fill - end);
    talk.window[talk.fill] = '\0';
    if (end > talk.echo.scanned) talk.echo.earlier_line = false;  // that line is gone
    talk.echo.scanned = talk.echo.scanned > end ? talk.echo.scanned - end : 0;
}

// A prompt that answers nothing kestrin sent: one owed to a carriage return written before the
// last line, on a console that echoes; or one that only redraws the prompt just answered after
// a log message, as a console with "logging synchronous" does: no nudge since the write, nothing
// since but whole log lines and the part of the line already echoed, nothing before it on its
// own line.
bool is_leftover(conversation& talk, prompt_kind kind, std::size_t at) {
    echo_watch& echo = talk.echo;
    if (!echo.line_pending) return false;
    if (echo.echoes && !echo.came && echo.owed > 0) {
        --echo.owed;
        return true;
    }
    return kind == talk.last_answered && echo.nudges == 0 && echo.logs > 0 && !echo.heard_other &&
           at == echo.scanned;
}

// A prompt followed on its line by the line kestrin sent, or its start: the console redrew the
// line it is still editing (a carriage return turned into Ctrl-L or Ctrl-R on the way), so the
// line end before it was no echo's. The line is not ended yet: what the console shows next of it
// continues after the part shown here.
bool shows_the_line_typed(conversation& talk, std::size_t after) {
    echo_watch& echo = talk.echo;
    if (!echo.line_pending || last_line_is_secret()) return false;
    std::size_t sent_length = 0;
    const char* sent = last_line_text(sent_length);
    const char* typed = talk.window + after;
    while (*typed == ' ') ++typed;
    const std::size_t shown = std::strcspn(typed, "\r\n");
    if (shown == 0 || shown > sent_length || std::memcmp(typed, sent, shown) != 0) return false;
    echo.came = false;
    echo.differs = false;
    echo.matched = shown;
    return true;
}

// The prompt to answer in the window, if any, with every leftover before it taken out.
prompt_kind take_prompt(conversation& talk) {
    for (;;) {
        std::size_t at = 0;
        std::size_t length = 0;
        const prompt_kind first = locate_prompt(talk.window, prompt_search::earliest, at, length);
        const std::size_t text_length = strnlen(talk.window, static_cast<std::size_t>(talk.fill));
        read_lines(talk, first == none ? text_length : at);
        if (first == none) return none;
        if (shows_the_line_typed(talk, at + length) || is_leftover(talk, first, at)) {
            take_out(talk, at + length);
            talk.echo.redrawn = true;
            continue;
        }
        // When several prompts are in the window, the table's order decides among them.
        prompt_kind kind = locate_prompt(talk.window, prompt_search::table_order, at, length);
        read_lines(talk, at);
        if (talk.echo.echoes) {
            take_out(talk, at + length);
        } else {
            talk.fill = 0;  // nothing to count by: the whole window goes, as it always did
            talk.window[0] = '\0';
            talk.echo.scanned = 0;
        }
        return kind;
    }
}

// What the console showed of the line that the prompt answers.
line_answer judge_answer(const conversation& talk) {
    const echo_watch& echo = talk.echo;
    if (echo.said != console_says::nothing) return line_answer::not_taken;
    if (!echo.echoes) return talk.silence_count > 0 ? line_answer::not_taken : line_answer::taken;
    if (echo.came) return echo.differs ? line_answer::not_taken : line_answer::taken;
    return echo.nudges > 0 ? line_answer::not_taken : line_answer::taken;
}

// A "% " line of no list that comes again after the line went again: the run ends there.
void end_at_a_second_unknown_refusal(conversation& talk) {
    echo_watch& echo = talk.echo;
    if (echo.said != console_says::unknown_refusal) {
        echo.unknown_text[0] = '\0';
        return;
    }
    if (current_dialogue().resent != 0 && std::strcmp(echo.said_text, echo.unknown_text) == 0) {
        char where[96];
        describe_last_line(talk.request, where, sizeof where);
        report_and_exit("%s: %s refused (%s), give up...\n", talk.device_path, where,
                        echo.said_text);
    }
    std::memcpy(echo.unknown_text, echo.said_text, sizeof echo.unknown_text);
}

// A new line has gone: its echo and its prompt are to come, after the prompts still owed.
void watch_new_line(echo_watch& echo) {
    if (echo.echoes) {
        echo.owed = echo.came || echo.nudges == 0 ? echo.nudges : echo.nudges - 1;
    } else {
        echo.owed = 0;
    }
    echo.line_pending = true;
    echo.came = false;
    echo.differs = false;
    echo.redrawn = true;
    echo.held_back = false;
    echo.earlier_line = false;
    echo.heard_other = false;
    echo.logs = 0;
    echo.matched = 0;
    echo.nudges = 0;
    echo.said = console_says::nothing;
    echo.said_text[0] = '\0';
}

}  // namespace

void run_receive_loop(int console_fd, const char* device_path, const vlan_request& request) {
    dprintf(console_fd, "%c", end_of_transmission);
    start_dialogue();

    conversation talk{console_fd, device_path, request, {}, 0, 0, 0, 0, 0, 0, 0, none, {}, {}, {}};
    talk.furthest = dialogue_progress();
    talk.turn_ns = now_ns();
    talk.last_heard = talk.turn_ns;
    pollfd waiter{console_fd, POLLIN, 0};

    for (;;) {
        const int ready = poll(&waiter, 1, wait_ms);
        if (ready < 0) report_and_exit("poll failed: %d\n", errno);
        count_time(talk);
        if (ready == 0) {
            // The console has shown it took the line and is at work on it: a carriage return
            // now would be typed ahead into what it asks next (an empty password at a slow
            // login). The next silent wait nudges as ever.
            echo_watch& echo = talk.echo;
            if (echo.echoes && echo.line_pending && echo.came && !echo.held_back) {
                echo.held_back = true;
                continue;
            }
            nudge_or_give_up(talk, no_prompt::silence);
            talk.last_heard = now_ns();
            continue;
        }

        ssize_t count = 0;
        slide_and_read(talk, count);
        if (count < 0 && errno != EAGAIN) {
            report_and_exit("%s: couldn't read (%d)\n", device_path, errno);
        }
        if (count == 0) report_and_exit("%s: unexpectedly closed\n", device_path);
        prompt_kind kind = none;
        if (count > 0) kind = take_prompt(talk);
        if (kind == none) {
            const std::int64_t now = now_ns();
            if (now < talk.last_heard) talk.last_heard = now;
            if (now - talk.last_heard < chatter_limit_ns) continue;
            nudge_or_give_up(talk, no_prompt::talk);
            talk.last_heard = now;
            continue;
        }

        const line_answer answer = judge_answer(talk);
        if (answer == line_answer::not_taken) end_at_a_second_unknown_refusal(talk);
        talk.silence_count = 0;
        talk.last_heard = now_ns();
        const std::int32_t restarts_before = current_dialogue().restarts;
        const dialogue_answer end = answer_prompt(kind, request, console_fd, answer);
        if (end == dialogue_done) {
            wait_for_logout(talk);
            return;
        }
        if (end != continue_dialogue) give_up_refused(talk, end);
        if (current_dialogue().resent == 0) talk.echo.unknown_text[0] = '\0';
        watch_new_line(talk.echo);
        // What the window still holds came before the line was written. A line of it not yet
        // ended is passed over whole once it ends: its rest alone would pass for a line of the
        // console's answer (the tail of a log message that was arriving as kestrin wrote).
        talk.echo.scanned = 0;
        read_lines(talk, static_cast<std::size_t>(talk.fill), true);
        // A prompt's own space is no line begun: the echo starts after it.
        const std::size_t unended = static_cast<std::size_t>(talk.fill) - talk.echo.scanned;
        talk.echo.earlier_line =
            unended > 0 && std::strspn(talk.window + talk.echo.scanned, " ") < unended;
        talk.last_answered = kind;
        account_for_progress(talk, restarts_before);
    }
}
