// The main loop: opens the conversation, nudges a silent console, reads the console's output into
// events, and hands each prompt that answers kestrin's last line to the dialogue.
#pragma once

#include <cstdint>
#include <type_traits>

#include "cli/request.h"
#include "console/clock.h"
#include "console/conversation.h"
#include "console/line.h"
#include "dialogue/dialogue.h"

constexpr std::int32_t window_size = 4096;

// The loop's bounds, each declared once: its messages are formed from them.
constexpr std::int64_t wait_ns = second_ns;
// Every answered prompt resets the silence count, so a console that keeps refusing a line would
// keep the run alive for ever. A run that gets anywhere gets further within a handful of prompts.
constexpr std::int32_t max_prompts_without_progress = 32;
// Whatever the prompts do, a run that gets no further for this long ends: a console that
// shows a login prompt now and then amid log lines would otherwise take half an hour.
constexpr std::int64_t progress_limit_ns = 300 * second_ns;
// Output that never brings a prompt (log messages of a flapping port, a prompt that scrolled
// past) counts as a silent wait once it has gone on this long: far longer than any burst a
// console prints before its prompt, so that only a console that never gets there is nudged.
constexpr std::int64_t chatter_limit_ns = 10 * second_ns;
// A login, or "enable", that a console checks with a central server can take seconds: no
// carriage return goes in the meantime (it would be an empty password), only this long a wait.
constexpr std::int64_t login_wait_ns = 30 * second_ns;
// "write memory" has the switch write its whole configuration to flash before it says "[OK]":
// seconds on most, a minute on an old or busy one (a flash erased block by block, a stack that
// copies it to each member). No nudge goes in that time, twice that minute.
constexpr std::int64_t save_wait_ns = 120 * second_ns;
static_assert(save_wait_ns < progress_limit_ns, "a slow save must not look like no progress");
// A line whose echo shows something else goes again at most this often.
constexpr std::int32_t most_echo_resends = 2;
// A line the console showed it took is at work there: a carriage return sooner would be typed
// ahead into what comes next, and its prompt taken for the next line's.
constexpr std::int64_t echo_wait_ns = 2 * second_ns;
// Before the first line and after a credential a banner can come, and its text can hold a
// prompt's: a prompt there, and any prompt a credential answers, counts only once the console has
// been quiet after it. How long is sized by the line: at least the time a block of bytes takes
// at the line's speed (a full-speed USB adapter hands over 64 bytes a packet, a UART far fewer),
// and twice the longest gap seen in this run between two reads inside one line of the console's
// (a USB adapter's timer, a console server's buffering), up to a ceiling. A line whose echo came
// back sooner than a line at 115200 could carry it runs faster (a pseudo-terminal, a switch's
// virtual console): the block's time is then at the speed it showed.
constexpr std::int64_t line_byte_ns = 10 * second_ns / 115200;  // 8N1 at the line's speed
constexpr std::int64_t quiet_floor_ns = 64 * line_byte_ns;
// However fast the line, the console is looked at once more: a millisecond, the wait's unit.
constexpr std::int64_t quiet_least_ns = 1'000'000;
constexpr std::int64_t quiet_ceiling_ns = 100'000'000;
// A password typed at a "Password:" that does not answer kestrin's own user name (a console
// with a line password, or banner text) is shown if the text goes on: it waits this long.
constexpr std::int64_t secret_quiet_ns = 100'000'000;
// After the logout: a login prompt, "Press RETURN" or this long a silence ends the run.
constexpr std::int64_t logout_wait_ns = second_ns;
// The logout's "exit" goes again when the same user or privileged prompt comes back, or its
// echo was wrong: at most this often at one prompt.
constexpr std::int32_t most_logout_exits = 2;
// After a failure or a signal, the console is left (out of configuration mode, then the logout)
// within this long in all, every write and wait of it: the run's message has gone, and whoever
// waits on kestrin should not wait much longer for its end.
constexpr std::int64_t leave_wait_ns = 2 * second_ns;
static_assert(leave_wait_ns < write_wait_ns);

// Where the run is: before the console's first prompt (the first nudge goes one wait after the
// EOT, whatever comes), in the job, or logging out once it is done.
enum class run_phase : std::uint8_t { starting, working, logging_out };

// The whole of a run's state, owned by the loop and handed down: the window, the line in flight,
// the dialogue and its last line, and the bounds' counts.
struct conversation {
    int console_fd = -1;
    const char* device_path = "";
    const vlan_request* request = nullptr;
    run_phase phase = run_phase::starting;
    char receive_window[window_size] = {};
    std::int32_t fill = 0;
    escape_state escape = escape_state::outside;  // where the last read left the window's bytes
    rule_state rule;
    dialogue_state dialogue;
    std::int32_t silence_count = 0;
    std::int32_t furthest = 0;  // the dialogue's progress at its furthest
    std::int32_t prompts_without_progress = 0;
    std::int32_t echo_misses = 0;          // times in a row the line went again for its echo alone
    std::int64_t without_progress_ns = 0;  // time since the job last got further
    std::int64_t turn_ns = 0;              // when the last turn's wait ended
    std::int64_t last_heard_ns = 0;        // the last prompt answered, or nudge
    std::int64_t written_ns = 0;           // kestrin's last line (the EOT before the first)
    std::int64_t deadline_ns = 0;          // starting: the first nudge's time; logging out: the end
    std::int64_t quiet_since_ns = -1;      // a prompt waits for quiet since then (-1: none)
    std::int64_t last_read_ns = -1;        // when the last read brought text
    bool wrote_since_read = false;         // kestrin wrote after that read
    std::int64_t longest_gap_ns = 0;       // between two reads inside one line of the console's
    std::int64_t byte_ns = line_byte_ns;  // a byte's time on the line, at most as its echoes showed
    std::int32_t press_return_at = -1;    // the prompt count when "Press RETURN" got its key
    prompt_kind logout_at = none;         // the prompt the last logout "exit" answered
    std::int32_t logout_exits_privileged = 0;  // logout "exit" lines at the privileged prompt
    std::int32_t logout_exits_user = 0;        // and at the user prompt
    std::int32_t logout_ends = 0;              // "end" lines on the way out after a failure
    prompt_kind answered_by = none;            // the prompt that answered the line in flight
    std::int64_t leave_by_ns = 0;              // leaving after a failure: its end (0: not leaving)
    char error_text[said_capacity] = {};       // the last error line since the job got further
};

// The run leaves the loop by exit() alone, which a fuzz run turns into a longjmp: nothing in the
// record may need a destructor.
static_assert(std::is_trivially_destructible_v<conversation>);

// Returns when the dialogue is done; every failure ends the process.
void run_receive_loop(int console_fd, const char* device_path, const vlan_request& request);

// The same on a record of the caller's, which it can look at while the loop runs (the fuzz
// target and the loop's own tests do).
void converse(conversation& talk);
