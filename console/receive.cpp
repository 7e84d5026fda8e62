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

// Output that never brings a prompt (log messages of a flapping port, a prompt that scrolled
// past) counts as a silent wait once it has gone on this long: far longer than any burst a
// console prints before its prompt, so that only a console that never gets there is nudged.
constexpr std::int64_t chatter_limit_ns = 10'000'000'000;

// The console's last refusal since the job last got further, for the no-progress message.
constexpr std::size_t error_text_size = 81;

// The C library's clock, which needs no C++ runtime. It is the wall clock: a step back starts
// the stretch again, and a step forward brings one early nudge, which costs nothing.
std::int64_t now_ns() {
    timespec now{};
    std::timespec_get(&now, TIME_UTC);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

enum class no_prompt { silence, talk };

// A wait that brought no prompt, when it counts: a nudge, or the end at the fifth.
void nudge_or_give_up(int console_fd, const char* device_path, std::int32_t& silence_count,
                      no_prompt why) {
    if (silence_count >= nudges_before_giving_up) {
        if (why == no_prompt::talk) {
            report_and_exit("%s keeps talking without a prompt, give up...\n", device_path);
        }
        report_and_exit("%s doesn't reply, give up...\n", device_path);
    }
    dprintf(console_fd, "\r");
    ++silence_count;
}

}  // namespace

void run_receive_loop(int console_fd, const char* device_path, const vlan_request& request) {
    dprintf(console_fd, "%c", end_of_transmission);
    start_dialogue();

    char receive_window[window_size];
    std::int32_t fill = 0;
    std::int32_t silence_count = 0;
    std::int32_t furthest = dialogue_progress();
    std::int32_t prompts_without_progress = 0;
    char error_text[error_text_size] = {};
    std::int64_t last_heard = now_ns();  // the last prompt, or nudge
    pollfd waiter{console_fd, POLLIN, 0};

    for (;;) {
        const int ready = poll(&waiter, 1, wait_ms);
        if (ready < 0) report_and_exit("poll failed: %d\n", errno);
        if (ready == 0) {
            nudge_or_give_up(console_fd, device_path, silence_count, no_prompt::silence);
            last_heard = now_ns();
            continue;
        }

        if (fill + read_room > window_size) {
            std::memcpy(receive_window, receive_window + slide_distance,
                        window_size - slide_distance);
            fill -= slide_distance;
        }
        const ssize_t count = read(console_fd, receive_window + fill, window_size - 1 - fill);
        if (count < 0 && errno != EAGAIN) {
            report_and_exit("%s: couldn't read (%d)\n", device_path, errno);
        }
        if (count == 0) report_and_exit("%s: unexpectedly closed\n", device_path);
        prompt_kind kind = none;
        if (count > 0) {
            fill += static_cast<std::int32_t>(count);
            receive_window[fill] = '\0';
            kind = recognize_prompt(receive_window, fill);
        }
        if (kind == none) {
            const std::int64_t now = now_ns();
            if (now < last_heard) last_heard = now;
            if (now - last_heard < chatter_limit_ns) continue;
            nudge_or_give_up(console_fd, device_path, silence_count, no_prompt::talk);
            last_heard = now;
            continue;
        }

        // The window's text is still there, past the end that recognition set.
        std::size_t error_length = 0;
        const char* error = find_error_line(receive_window, error_length);
        if (error != nullptr) make_printable(error, error_length, error_text, sizeof error_text);
        const line_answer answer =
            error != nullptr || silence_count > 0 ? line_answer::not_taken : line_answer::taken;
        silence_count = 0;
        last_heard = now_ns();
        if (answer_prompt(kind, request, console_fd, answer) == dialogue_done) return;

        const std::int32_t progress = dialogue_progress();
        if (progress > furthest) {
            furthest = progress;
            prompts_without_progress = 0;
            error_text[0] = '\0';
        } else if (++prompts_without_progress >= max_prompts_without_progress) {
            char where[96];
            describe_last_line(request, where, sizeof where);
            if (error_text[0] != '\0') {
                report_and_exit("%s: no progress in %d prompts at %s (%s), give up...\n",
                                device_path, max_prompts_without_progress, where, error_text);
            }
            report_and_exit("%s: no progress in %d prompts at %s, give up...\n", device_path,
                            max_prompts_without_progress, where);
        }
    }
}
