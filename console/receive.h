// The main loop: opens the conversation, nudges a silent console, reads the console's output into
// events, and hands each prompt that answers kestrin's last line to the dialogue.
#pragma once

#include <cstdint>
#include <type_traits>

#include "cli/request.h"
#include "console/conversation.h"
#include "dialogue/dialogue.h"

constexpr std::int32_t window_size = 4096;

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
    console_reader reader;
    line_in_flight line;
    dialogue_state dialogue;
    std::int32_t silence_count = 0;
    std::int32_t furthest = 0;  // the dialogue's progress at its furthest
    std::int32_t prompts_without_progress = 0;
    std::int32_t echo_misses = 0;          // times in a row the line went again for its echo alone
    std::int64_t without_progress_ns = 0;  // time since the job last got further
    std::int64_t turn_ns = 0;              // when the last turn's wait ended
    std::int64_t last_heard_ns = 0;        // the last prompt answered, or nudge
    std::int64_t deadline_ns = 0;          // starting: the first nudge's time; logging out: the end
    std::int64_t quiet_since_ns = -1;      // a prompt waits for quiet since then (-1: none)
    char error_text[said_capacity] = {};   // the last error line since the job got further
    char unknown_text[said_capacity] = {};  // a "% " line that had the line sent again
};

// The run leaves the loop by exit() alone, which a fuzz run turns into a longjmp: nothing in the
// record may need a destructor.
static_assert(std::is_trivially_destructible_v<conversation>);

// Returns when the dialogue is done; every failure ends the process.
void run_receive_loop(int console_fd, const char* device_path, const vlan_request& request);

// The same on a record of the caller's, which it can look at while the loop runs (the fuzz
// target and the loop's own tests do).
void converse(conversation& talk);
