// Arbitrary console output, cut into arbitrary reads, with waits that time out or fail, fed to
// the receive loop exactly as a console would feed it, its prompts those of one of three host
// names. Checked: nothing out of bounds (the sanitizers), every line written is one the dialogue
// can write for this request and state, the counters stay inside their ranges, the run ends within
// the prompts that the progress measure and the no-progress bound allow, no run goes on longer
// without a prompt than the silence and talk limits allow, a port line goes again exactly when the
// console may not have taken it, and every end is a success after the last port or one of the
// loop's messages; a run that gets no further for five minutes ends then, a new pass after a
// restart starts the measures again, and the logout after the job is at most two "exit" lines. With
// SW_SAVE=yes (the request's third byte from 0x80), "write memory" goes once a pass, after the last
// port and before the logout, no nudge goes while the switch writes its flash, and a success has
// the save made. After a failure's message only the way out ("end", then "exit") is typed, never
// after a login line still unanswered, and all of it within its bound.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "cli/request.h"
#include "console/prompt.h"
#include "console/receive.h"
#include "dialogue/credential.h"
#include "dialogue/dialogue.h"
#include "fuzz/seams.h"

namespace {

using enum vlan_phase;

constexpr char device[] = "/dev/fuzz";
constexpr std::int32_t no_progress_bound = max_prompts_without_progress;
constexpr std::int64_t talk_limit_ns = chatter_limit_ns;
// Five waits without a prompt end a run; a silent one is a second, one with talk ten seconds and
// at most the wait that brings it past them. After a login line they start only once the
// console's wait to check it has run out or been broken by talk.
constexpr std::int64_t without_prompt_bound_ns = login_wait_ns + 5 * (talk_limit_ns + second_ns);

vlan_request request;
bool save = false;  // SW_SAVE=yes in this run
int lines_written = 0;
// The run's whole state, which the loop works on and the checks read; and as it was when the
// failure's message went out, which the message is formed from.
conversation talk;
conversation at_message;
bool message_out = false;
std::int64_t message_ns = 0;
bool timed_out_at_message = false;
int leaving_lines = 0;

void keep_state_at_message() {
    at_message = talk;
    message_out = true;
    message_ns = seams.now_ns;
    timed_out_at_message = seams.timed_out;
}

// The target's own account of progress, kept from the answers alone: the loop must give up at
// exactly the prompt where this count reaches the bound, and not before.
struct progress_account {
    std::int32_t furthest = 0;
    std::int32_t without_progress = 0;
    std::int32_t answers = 0;
    // The interface step after the last answer, and its extra exits.
    interface_step step = interface_step::not_entered;
    std::int32_t extra_exits = 0;
    std::int64_t answered_ns = 0;   // when the last prompt was answered (or the run started)
    char last_port_line[512] = {};  // the last answer, if it was a port line
    int nudges = 0;                 // nudges since the last answer
    std::int64_t heard_ns = 0;      // the last answer or nudge
    std::int64_t progress_ns = 0;   // when the job last got further, or a new pass began
    std::int32_t restarts = 0;
    int logouts = 0;
    int saves = 0;                      // "write memory" lines in this pass
    int declines_after_a_line = 0;      // questions declined once a line had gone: the run ends
    std::int64_t press_return_ns = -1;  // when "Press RETURN" was last heard
};
progress_account account;

std::int32_t highest_progress() {
    return static_cast<std::int32_t>(ports_done) + 5 * request.port_count;
}

[[noreturn]] void fault(const char* what, const char* detail) {
    std::fprintf(stderr, "conversation fuzz: %s: [%s]\n", what, detail);
    std::abort();
}

void check_counters(const char* where) {
    const dialogue_state& state = talk.dialogue;
    if (state.vlan_phase < vlan_not_sent || state.vlan_phase > ports_done) fault("phase", where);
    if (state.port_index < 0 || state.port_index > request.port_count) fault("port index", where);
    if (state.interface_step < interface_step::not_entered ||
        state.interface_step > interface_step::left || state.extra_exits < 0) {
        fault("step", where);
    }
    if (state.interface_step >= interface_step::no_shutdown &&
        state.interface_step <= interface_step::exit && state.port_index >= request.port_count) {
        fault("interface step past the last port", where);
    }
}

bool starts(const char* line, const char* word) {
    return std::strncmp(line, word, std::strlen(word)) == 0;
}

// The dialogue writes every line as "%s\r": which line it is, by its text.
bool is_port_line(const char* line) {
    return std::strcmp(line, "no shutdown\r") == 0 || starts(line, "switchport ");
}

// What the console said since the last line was written, for the checks of a line sent again:
// its output, as the loop reads it (zero bytes, XON, XOFF and BEL outside an escape sequence
// left out).
char heard[16384];
std::size_t heard_length = 0;
escape_state heard_escape = escape_state::outside;

// The window's last line, from its last line end.
std::string_view last_window_line() {
    const auto fill = static_cast<std::size_t>(talk.fill);
    std::size_t start = fill;
    while (start > 0 && talk.receive_window[start - 1] != '\r' &&
           talk.receive_window[start - 1] != '\n')
        --start;
    return {talk.receive_window + start, fill - start};
}

// The window's last line looks like a mode prompt of another host ("lab-sw3>"), as long as the
// longest a host name kestrin takes makes: the console has left its login prompt for a prompt
// kestrin does not know.
bool ends_in_an_unknown_mode_prompt() {
    const std::string_view line = last_window_line();
    std::size_t end = line.size();
    if (end > 0 && line[end - 1] == ' ') --end;
    if (end == 0 || line.size() > longest_prompt || (line[end - 1] != '>' && line[end - 1] != '#'))
        return false;
    std::size_t prompt_length = 0;
    bool partial = false;
    return prompt_at_start(line.data(), line.size(), prompt_length, partial) == none;
}

void hear(const char* text, std::size_t length) {
    for (std::size_t at = 0; at < length;) {
        char piece[128];
        std::size_t count = std::min(length - at, sizeof piece);
        std::memcpy(piece, text + at, count);
        at += count;
        count = std::min(drop_line_control(piece, count, heard_escape),
                         sizeof heard - 1 - heard_length);
        std::memcpy(heard + heard_length, piece, count);
        heard_length += count;
    }
    heard[heard_length] = '\0';
    // kestrin may read it only after a write of its own that answers a prompt before it.
    if (std::strstr(heard, "Press RETURN") != nullptr) account.press_return_ns = seams.now_ns;
}

// A whole line heard that is not empty and not the line sent: an echo that shows another line,
// or anything the console said instead.
bool heard_another_line(const char* sent) {
    const std::size_t sent_length = std::strcspn(sent, "\r");
    const char* line = heard;
    for (;;) {
        const std::size_t size = std::strcspn(line, "\r\n");
        if (line[size] == '\0') return false;  // not a whole line yet
        if (size > 0 && (size != sent_length || std::strncmp(line, sent, size) != 0)) return true;
        line += size + 1;
    }
}

// The echo of the line may have come: its text among what was heard, once line ends and log
// lines are left out (a log line may cut into an echo).
bool heard_the_line(const char* sent) {
    char joined[sizeof heard];
    std::size_t length = 0;
    const char* line = heard;
    for (;;) {
        const std::size_t size = std::strcspn(line, "\r\n");
        char shown[256];  // escape sequences out, as the loop reads a log line
        make_printable(line, size, shown, sizeof shown);
        const char* mark = std::strchr(shown, '%');
        if (mark == nullptr || mark[1] < 'A' || mark[1] > 'Z') {
            std::memcpy(joined + length, line, size);
            length += size;
        }
        if (line[size] == '\0') break;
        line += size + 1;
    }
    // The console's own edits: backspace, space, backspace takes back the character before.
    std::size_t kept = 0;
    for (std::size_t at = 0; at < length; ++at) {
        if (at + 2 < length && joined[at] == '\b' && joined[at + 1] == ' ' &&
            joined[at + 2] == '\b') {
            if (kept > 0) --kept;
            at += 2;
            continue;
        }
        joined[kept++] = joined[at];
    }
    joined[kept] = '\0';
    char text[512];
    const int text_length = static_cast<int>(std::strcspn(sent, "\r"));
    std::snprintf(text, sizeof text, "%.*s", text_length, sent);
    if (std::strstr(joined, text) != nullptr) return true;
    // A line too long for the screen is shown by a "$" and its tail, of some length.
    for (int tail = static_cast<int>(min_scrolled_tail); tail < text_length; ++tail) {
        char scrolled[514];
        std::snprintf(scrolled, sizeof scrolled, "$%s", text + text_length - tail);
        if (std::strstr(joined, scrolled) != nullptr) return true;
    }
    return false;
}

void check_time_without_prompt(const char* where) {
    // While the switch writes its flash no nudge goes: the run waits the save's whole wait, and
    // ends at the first turn after it.
    const std::int64_t bound =
        last_line_saves(talk.dialogue) ? save_wait_ns + second_ns : without_prompt_bound_ns;
    if (seams.now_ns - account.answered_ns > bound) {
        fault("went on past the time bound without a prompt", where);
    }
}

// After a port line, the console may not have taken it when a nudge went out before the next
// prompt and no echo of it came (then the line must go again: the step must not move on from
// it); the same line may go again only after a nudge, an error line, or a line that is not its
// echo.
void account_for_port_line(const char* line) {
    const interface_step step = talk.dialogue.interface_step;
    if (account.last_port_line[0] != '\0') {
        // The step one on from where the port line left it.
        const bool moved_on = account.step >= interface_step::switchport_mode &&
                              account.step <= interface_step::exit &&
                              static_cast<int>(step) == static_cast<int>(account.step) + 1;
        if (account.nudges > 0 && moved_on && !heard_the_line(account.last_port_line)) {
            fault("a port line overtaken by a nudge not sent again", line);
        }
        if (std::strcmp(line, account.last_port_line) == 0 && account.nudges == 0 &&
            !seams.read_error_mark && !heard_another_line(account.last_port_line)) {
            fault("a port line sent again with no sign against it", line);
        }
    }
    heard_length = 0;
    heard[0] = '\0';
    if (is_port_line(line)) {
        std::snprintf(account.last_port_line, sizeof account.last_port_line, "%s", line);
    } else {
        account.last_port_line[0] = '\0';
    }
    account.nudges = 0;
    seams.read_error_mark = false;
    account.answered_ns = seams.now_ns;
    account.heard_ns = seams.now_ns;
}

void account_for_answer(const char* line) {
    const dialogue_state& state = talk.dialogue;
    const std::int32_t progress = dialogue_progress(talk.dialogue);
    if (progress < 0 || progress > highest_progress()) fault("progress out of range", line);
    if (account.without_progress >= no_progress_bound) fault("answered past the bound", line);
    if (seams.now_ns - account.progress_ns >= progress_limit_ns) {
        fault("answered past the time bound", line);
    }
    // A new login after configuration mode: the job starts again, and so do its measures.
    if (state.restarts != account.restarts) {
        if (state.restarts != account.restarts + 1) fault("restarts skipped", line);
        account.restarts = state.restarts;
        account.furthest = -1;
        account.answers = 0;
        account.saves = 0;
    }
    const bool further = progress > account.furthest;
    if (further) {
        account.progress_ns = seams.now_ns;
        account.furthest = progress;
        account.without_progress = 0;
    } else {
        ++account.without_progress;
    }
    // Past a finished interface the step climbs only on prompts that bring no progress.
    if (account.step == interface_step::left && state.interface_step == interface_step::left &&
        state.extra_exits > account.extra_exits && further) {
        fault("step grew with progress", line);
    }
    account.step = state.interface_step;
    account.extra_exits = state.extra_exits;
    // Each answer either gets further or counts towards the bound, which starts again after.
    if (++account.answers > (highest_progress() + 1) * no_progress_bound) {
        fault("more answers than progress and bound allow", line);
    }
}

// A line typed on the way out after a failure.
void check_leaving_line(const char* line) {
    if (std::strcmp(line, "end\r") != 0 && std::strcmp(line, "exit\r") != 0)
        fault("a line after the message other than the way out", line);
    if (++leaving_lines > 3 * most_logout_exits) fault("too many lines on the way out", line);
    if (at_message.phase != run_phase::working) fault("the way out after the logout", line);
    if (at_message.answered_by == none && last_line_logs_in(at_message.dialogue))
        fault("typed on the way out with a login line unanswered", line);
    if (seams.now_ns - message_ns > leave_wait_ns) fault("typed past the way out's bound", line);
}

// The line each format must give, from the request and the state after the decision.
void check_line(const char* line) {
    if (message_out) {
        check_leaving_line(line);
        return;
    }
    // The wake (EOT, Ctrl-E, Ctrl-U) comes before the dialogue starts, with the last run's
    // counters still there.
    if (++lines_written == 1) {
        if (std::strcmp(line, "\x04\x05\x15") != 0) fault("first write is not the wake", line);
        return;
    }
    check_counters(line);
    check_time_without_prompt(line);
    const dialogue_state& state = talk.dialogue;
    if (std::strcmp(line, "n") == 0 || std::strcmp(line, "no\r") == 0) {
        // A question is declined before the first line (and the run goes on) or it ends the run.
        if (talk.dialogue.last_line != cli_line::nothing) ++account.declines_after_a_line;
        account_for_answer(line);
        account.answered_ns = seams.now_ns;
        account.heard_ns = seams.now_ns;
        account.nudges = 0;
        return;
    }
    // The logout comes once the job is done: an "exit", and again at most twice at each of the
    // privileged and the user prompt.
    if (state.last_line == cli_line::logout) {
        if (std::strcmp(line, "exit\r") != 0) fault("a logout other than exit", line);
        if (state.vlan_phase != ports_done || state.port_index != request.port_count) {
            fault("logged out before the last port", line);
        }
        if (save && state.save_step != save_step::saved) fault("logged out before the save", line);
        if (++account.logouts > 4) fault("a fifth logout", line);
        return;
    }
    if (account.logouts > 0) fault("a line after the logout", line);
    // A lone carriage return is the loop's nudge (the credentials here are never empty); "n"
    // and "no" decline a question; every other line is one answer to a prompt.
    const bool nudge = std::strcmp(line, "\r") == 0;
    if (nudge) {
        // A nudge answers a silent wait, or talk that has gone on for the whole limit; before
        // the first prompt, one wait after the EOT whatever came; "Press RETURN" at once.
        const bool starting = talk.phase == run_phase::starting;
        const bool press_return = std::strstr(heard, "Press RETURN") != nullptr ||
                                  account.press_return_ns == seams.now_ns ||
                                  std::strstr(talk.receive_window, "Press RETURN") != nullptr;
        if (!seams.timed_out && seams.now_ns - account.heard_ns < talk_limit_ns &&
            !(starting && seams.now_ns >= second_ns) && !press_return) {
            fault("nudged in the middle of talk", line);
        }
        if (++account.nudges > 4) fault("a fifth nudge", line);
        // The switch writes its flash before it answers "write memory": only a session that
        // ended meanwhile ("Press RETURN") gets a key.
        if (last_line_saves(state) && !press_return) {
            fault("a nudge while the switch writes its flash", line);
        }
        // At a login prompt a carriage return is an empty credential; only "Press RETURN" wants
        // one there, or a console that has shown a prompt of another host since.
        const prompt_kind last = talk.rule.last_prompt;
        if (!starting && (last == username || last == password) &&
            !ends_in_an_unknown_mode_prompt() && !press_return) {
            fault("a carriage return at a login prompt", line);
        }
        account.heard_ns = seams.now_ns;
        return;
    }
    if (account.declines_after_a_line > 0) fault("a line after a question about a line", line);
    account_for_port_line(line);
    account_for_answer(line);
    char expected[512];
    if (line[0] == '\0' || line[std::strlen(line) - 1] != '\r') {
        fault("a line the dialogue does not write", line);
    }
    if (std::strcmp(line, "write memory\r") == 0) {
        // Once a pass, asked for, after the last port and before the logout.
        if (!save || state.vlan_phase != ports_done || state.port_index != request.port_count ||
            state.save_step != save_step::written || ++account.saves > 1) {
            fault("write memory where it does not belong", line);
        }
        return;
    }
    if (std::strcmp(line, "enable\r") == 0 || std::strcmp(line, "config\r") == 0 ||
        std::strcmp(line, "exit\r") == 0 || std::strcmp(line, "no shutdown\r") == 0 ||
        std::strcmp(line, "end\r") == 0) {
        return;
    }
    if (starts(line, "vlan ")) {
        std::snprintf(expected, sizeof expected, "vlan %lu\r", request.vlan);
    } else if (starts(line, "interface gi")) {
        std::snprintf(expected, sizeof expected, "interface gi%lu\r",
                      request.ports[state.port_index].port);
    } else if (starts(line, "switchport mode ")) {
        const port_setting& port = request.ports[state.port_index];
        std::snprintf(expected, sizeof expected, "switchport mode %s\r",
                      port.tagged ? "trunk" : "access");
    } else if (starts(line, "switchport ")) {
        const port_setting& port = request.ports[state.port_index];
        std::snprintf(expected, sizeof expected, "switchport %s %lu\r",
                      port.tagged ? "trunk allowed vlan add" : "access vlan", request.vlan);
    } else {
        std::snprintf(expected, sizeof expected, "%s\r", default_credential);
    }
    if (std::strcmp(line, expected) != 0) fault("line does not fit the request", line);
}

// The message the run ended with, told by its whole text: every message the loop can give is
// formed again here from the run's state and compared whole, or by its fixed start and end where
// it quotes console text the state no longer holds. Console text quoted in a message can hold any
// words, so no message is told by a word inside it.
enum class ending {
    poll_failed,
    no_reply,
    keeps_talking,
    read_failed,
    closed,
    restarted_twice,
    no_progress,
    no_progress_in_time,
    no_known_prompt,
    no_answer,
    login_refused,
    enable_refused,
    line_refused,
    still_logged_in,
    save_failed,
    echoed_as,
    asked,
    unknown
};

// The device's path and the rest of a message, and the bounds' numbers as the loop's own.
std::string at_device(const std::string& rest) {
    return device + rest;
}

const std::string minutes = std::to_string(progress_limit_ns / (60 * second_ns));
const std::string prompts = std::to_string(max_prompts_without_progress);
const std::string login_seconds = std::to_string(login_wait_ns / second_ns);
const std::string save_seconds = std::to_string(save_wait_ns / second_ns);

bool framed(const std::string& message, const std::string& head, const std::string& tail) {
    return message.size() >= head.size() + tail.size() && message.rfind(head, 0) == 0 &&
           message.compare(message.size() - tail.size(), tail.size(), tail) == 0 &&
           message.find('\n') == message.size() - 1;
}

ending ending_of(const std::string& message) {
    char where[96];
    describe_last_line(talk.dialogue, request, where, sizeof where);
    const char* error = talk.error_text;
    char echo[said_capacity];
    make_shown(talk.rule.line.echo, talk.rule.line.echo_length, echo, sizeof echo);
    const std::string at(where);
    const std::string error_text(error);
    const std::string said(talk.rule.line.said_text);
    const std::string save_said =
        talk.rule.line.said != console_says::nothing ? said : std::string("no [OK]");
    const std::string give_up = ", give up...\n";
    // The prompt-like last line, whole, and the way out where it is another host's.
    const std::string_view last = last_window_line();
    char last_shown[said_capacity];
    make_shown(last.data(), last.size(), last_shown, sizeof last_shown);
    const std::string way_out = ends_in_an_unknown_mode_prompt() ? ", set SW_HOSTNAME" : "";
    const std::pair<std::string, ending> whole[] = {
        {"poll failed: 4\n", ending::poll_failed},
        {at_device(" doesn't reply" + give_up), ending::no_reply},
        {at_device(" keeps talking without a prompt" + give_up), ending::keeps_talking},
        {at_device(": couldn't read (5)\n"), ending::read_failed},
        {at_device(": unexpectedly closed\n"), ending::closed},
        {at_device(": the console restarted the session twice" + give_up), ending::restarted_twice},
        {at_device(": no progress in " + prompts + " prompts at " + at + give_up),
         ending::no_progress},
        {at_device(": no progress in " + prompts + " prompts at " + at + " (" + error_text + ")" +
                   give_up),
         ending::no_progress},
        {at_device(": no progress in " + minutes + " minutes at " + at + give_up),
         ending::no_progress_in_time},
        {at_device(": no progress in " + minutes + " minutes at " + at + " (" + error_text + ")" +
                   give_up),
         ending::no_progress_in_time},
        {at_device(": no answer to " + at + " in " + login_seconds + " s" + give_up),
         ending::no_answer},
        {at_device(": no answer to " + at + " in " + save_seconds + " s" + give_up),
         ending::no_answer},
        {at_device(": write memory failed (" + save_said + ")" + give_up), ending::save_failed},
        {at_device(": login refused" + give_up), ending::login_refused},
        {at_device(": login refused (" + error_text + ")" + give_up), ending::login_refused},
        {at_device(": enable password refused" + give_up), ending::enable_refused},
        {at_device(": enable password refused (" + error_text + ")" + give_up),
         ending::enable_refused},
        {at_device(": " + at + " refused (" + error_text + ")" + give_up), ending::line_refused},
        {at_device(": " + at + " echoed as \"" + echo + "\"" + give_up), ending::echoed_as},
        {at_device(": no known prompt (last \"" + std::string(last_shown) + "\")" + way_out +
                   give_up),
         ending::no_known_prompt},
    };
    for (const auto& [text, kind] : whole) {
        if (message == text) return kind;
    }
    if (framed(message, at_device(": " + at + " asked \""), "\"" + give_up)) return ending::asked;
    if (framed(message, at_device(": the job is done, but the console did not log out (last \""),
               "\")" + give_up))
        return ending::still_logged_in;
    return ending::unknown;
}

void check_ending() {
    const char* message = seams.message;
    if (seams.status != 1) fault("failure with a status other than 1", message);
    if (!message_out) fault("a failure without a message", message);
    // A millisecond for the rounding of the last wait up to whole milliseconds.
    if (seams.now_ns - message_ns > leave_wait_ns + 1'000'000) fault("way out past its bound", "");
    // The message is judged by the run as it was then.
    talk = at_message;
    seams.now_ns = message_ns;
    seams.timed_out = timed_out_at_message;
    const ending end = ending_of(message);
    if (end == ending::unknown) fault("unknown message", message);
    const bool at_bound = account.without_progress == no_progress_bound;
    check_time_without_prompt(message);
    if (end == ending::no_progress) {
        if (!at_bound) fault("gave up off the bound", message);
    } else if (at_bound) {
        fault("went on past the bound", message);
    }
    switch (end) {
        // Both come at the fifth wait without a prompt: after four nudges, at a silent wait or
        // once talk has gone on for the whole limit. A silent wait while prompts are still owed
        // to earlier carriage returns counts without a nudge.
        case ending::no_reply:
        case ending::no_known_prompt:
            // A configuration mode kestrin never asked for ends the run at once.
            if (end == ending::no_known_prompt && talk.rule.last_prompt == config_other) break;
            if (account.nudges > 4 || talk.silence_count != 4 || !seams.timed_out) {
                fault("gave up off the fifth wait", message);
            }
            break;
        case ending::keeps_talking:
            if (account.nudges > 4 || talk.silence_count != 4 || seams.timed_out ||
                seams.now_ns - account.heard_ns < talk_limit_ns) {
                fault("gave up on talk off its limit", message);
            }
            break;
        case ending::restarted_twice:
            if (talk.dialogue.restarts < 2) fault("restarted twice off the count", message);
            break;
        case ending::no_progress_in_time:
            if (seams.now_ns - account.progress_ns < progress_limit_ns) {
                fault("gave up before the time bound", message);
            }
            break;
        case ending::no_answer: {
            const bool saving = last_line_saves(talk.dialogue);
            if (!saving && !last_line_logs_in(talk.dialogue) && talk.rule.last_prompt != username &&
                talk.rule.last_prompt != password) {
                fault("no answer to a line that does not log in", message);
            }
            const std::int64_t wait = saving ? save_wait_ns : login_wait_ns;
            if (std::string(message).find(" in " + std::to_string(wait / second_ns) + " s,") ==
                std::string::npos) {
                fault("no answer after another line's wait", message);
            }
            if (seams.now_ns - account.answered_ns < wait) fault("no answer too soon", message);
            break;
        }
        case ending::save_failed:
            if (!save || !last_line_saves(talk.dialogue) ||
                talk.dialogue.save_step != save_step::written) {
                fault("a save failed that was not made", message);
            }
            break;
        case ending::login_refused:
            if (talk.dialogue.login_refusals < 2) fault("login refused off the count", message);
            break;
        case ending::enable_refused:
            if (talk.dialogue.enable_refusals < 2) fault("enable refused off the count", message);
            break;
        case ending::line_refused:
            if (!talk.dialogue.refused_twice) fault("refused off the count", message);
            break;
        case ending::still_logged_in:
            if (talk.phase != run_phase::logging_out) fault("logged in before the logout", message);
            break;
        case ending::echoed_as:
            if (talk.echo_misses <= 2) fault("gave up on the echo before its third miss", message);
            break;
        case ending::asked:
            if (account.declines_after_a_line != 1)
                fault("asked without a question declined", message);
            break;
        case ending::poll_failed:
        case ending::read_failed:
        case ending::closed:
        case ending::no_progress:
        case ending::unknown: break;
    }
    for (const char* c = message; *c != '\0'; ++c) {
        if ((*c < 0x20 || *c > 0x7e) && *c != '\n') fault("unprintable in the message", message);
    }
}

// The switch's host name, SW_HOSTNAME's: none (the prompts of "Switch"), one, and the longest.
const std::string longest_host_name =
    "Core_2.lab-sw3" + std::string(max_host_name_length - std::strlen("Core_2.lab-sw3"), 'x');
const std::string host_names[] = {"Switch", "lab-sw3", longest_host_name};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Three bytes and one a port make the request (the third also the host name); the rest are
    // the console's events.
    if (size < 4) return 0;
    request = vlan_request{};
    request.vlan = 1 + (static_cast<std::uint64_t>(data[0]) << 8 | data[1]) % max_vlan;
    request.port_count = 1 + data[2] % max_ports;
    use_host_name(host_names[data[2] / max_ports % std::size(host_names)]);
    std::size_t at = 3;
    for (std::int32_t i = 0; i < request.port_count; ++i) {
        const std::uint8_t byte = at < size ? data[at++] : 0;
        request.ports[i] = {1u + byte % max_ports, byte >> 7};
    }
    unsetenv("SW_USER");
    unsetenv("SW_PASS");
    save = data[2] >= 0x80;
    if (save) {
        setenv("SW_SAVE", "yes", 1);
    } else {
        unsetenv("SW_SAVE");
    }
    lines_written = 0;
    account = progress_account{};
    message_out = false;
    leaving_lines = 0;

    seams = fuzz_seams{};
    seams.events = data + at;
    seams.events_left = size - at;
    seams.on_line = check_line;
    seams.on_read = hear;
    seams.on_message = keep_state_at_message;
    heard_length = 0;
    heard[0] = '\0';
    heard_escape = escape_state::outside;
    talk = conversation{};
    talk.console_fd = 3;
    talk.device_path = device;
    talk.request = &request;
    seams.active = true;
    if (setjmp(seams.ended) == 0) {
        converse(talk);
        seams.active = false;
        const dialogue_state& state = talk.dialogue;
        if (state.vlan_phase != ports_done || state.port_index != request.port_count) {
            fault("done before the last port", "");
        }
        if (save && state.save_step != save_step::saved) fault("done without the save", "");
        if (account.without_progress >= no_progress_bound) fault("done past the bound", "");
        check_time_without_prompt("done");
    } else {
        seams.active = false;
        check_ending();
    }
    check_counters("end");
    return 0;
}
