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
};

void slide_and_read(conversation& talk, ssize_t& count) {
    if (talk.fill + read_room > window_size) {
        std::memcpy(talk.window, talk.window + slide_distance, window_size - slide_distance);
        talk.fill -= slide_distance;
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
}

// A prompt that only redraws the one just answered after a log message, as a console with
// "logging synchronous" does: no nudge since, nothing before it but whole log lines. It answers
// nothing kestrin sent.
bool only_redraws(const conversation& talk, prompt_kind kind, std::size_t text_length) {
    if (kind != talk.last_answered || talk.silence_count > 0) return false;
    const char* prompt = std::strstr(talk.window, prompt_text(kind));
    if (prompt == nullptr) return false;
    const std::size_t before = static_cast<std::size_t>(prompt - talk.window);
    if (before > text_length) return false;
    bool logged = false;
    for (std::size_t at = 0; at < before;) {
        std::size_t end = at;
        while (end < before && talk.window[end] != '\r' && talk.window[end] != '\n') ++end;
        if (end == before && end > at) return false;  // text on the prompt's own line
        if (end > at) {
            if (!is_log_line(talk.window + at, end - at)) return false;
            logged = true;
        }
        at = end + 1;
    }
    return logged;
}

// The last line of the text that starts with "% " ("% Login invalid"), or nullptr.
const char* last_notice(const char* text, std::size_t& length) {
    const char* found = nullptr;
    for (const char* line = text;;) {
        const std::size_t size = std::strcspn(line, "\r\n");
        if (size >= 2 && line[0] == '%' && line[1] == ' ') {
            found = line;
            length = size;
        }
        if (line[size] == '\0') return found;
        line += size + 1;
    }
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

}  // namespace

void run_receive_loop(int console_fd, const char* device_path, const vlan_request& request) {
    dprintf(console_fd, "%c", end_of_transmission);
    start_dialogue();

    conversation talk{console_fd, device_path, request, {}, 0, 0, 0, 0, 0, 0, 0, none, {}, {}};
    talk.furthest = dialogue_progress();
    talk.turn_ns = now_ns();
    talk.last_heard = talk.turn_ns;
    pollfd waiter{console_fd, POLLIN, 0};

    for (;;) {
        const int ready = poll(&waiter, 1, wait_ms);
        if (ready < 0) report_and_exit("poll failed: %d\n", errno);
        count_time(talk);
        if (ready == 0) {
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
        const auto text_length = static_cast<std::size_t>(talk.fill);
        if (count > 0) kind = recognize_prompt(talk.window, talk.fill);
        if (kind != none && only_redraws(talk, kind, text_length)) kind = none;
        if (kind == none) {
            const std::int64_t now = now_ns();
            if (now < talk.last_heard) talk.last_heard = now;
            if (now - talk.last_heard < chatter_limit_ns) continue;
            nudge_or_give_up(talk, no_prompt::talk);
            talk.last_heard = now;
            continue;
        }

        // The window's text is still there, past the end that recognition set.
        std::size_t error_length = 0;
        const char* error = find_error_line(talk.window, error_length);
        if (error != nullptr) {
            make_shown(error, error_length, talk.error_text, sizeof talk.error_text);
        }
        std::size_t said_length = error_length;
        const char* said = error != nullptr ? error : last_notice(talk.window, said_length);
        if (said != nullptr) {
            make_shown(said, said_length, talk.refusal_text, sizeof talk.refusal_text);
        }
        const line_answer answer = error != nullptr || talk.silence_count > 0
                                       ? line_answer::not_taken
                                       : line_answer::taken;
        talk.silence_count = 0;
        talk.last_heard = now_ns();
        const std::int32_t restarts_before = current_dialogue().restarts;
        const dialogue_answer end = answer_prompt(kind, request, console_fd, answer);
        if (end == dialogue_done) {
            wait_for_logout(talk);
            return;
        }
        if (end != continue_dialogue) give_up_refused(talk, end);
        talk.last_answered = kind;
        account_for_progress(talk, restarts_before);
    }
}
