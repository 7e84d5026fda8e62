// The switch dialogue: which CLI line answers each recognised prompt.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/request.h"

enum prompt_kind : int {
    none = 0,
    username = 1,
    password = 2,
    user_exec = 3,
    privileged = 4,
    config = 5,
    config_vlan = 6,
    config_if = 7,
};

enum dialogue_answer { continue_dialogue, dialogue_done };

enum vlan_phase : std::int32_t {
    vlan_not_sent = 0,  // the "vlan" line is due at the next configuration-mode prompt
    vlan_sent = 1,
    vlan_created = 2,  // ports in progress
    ports_done = 3,
};

enum class cli_line {
    nothing,  // no prompt, no line
    done,     // the job is done: no line, the conversation ends
    user_name,
    password,
    enable_password,  // the password that "enable" asked for
    enable,
    config,
    vlan,
    exit,
    interface,
    no_shutdown,
    switchport_mode,
    switchport_member,
};

struct dialogue_state {
    std::int32_t vlan_phase;
    std::int32_t interface_step;  // 1 to 4: next line of the current interface; 5+: its exit sent
    std::int32_t port_index;      // the port being configured, or the next one
    cli_line last_line;           // what the last answer wrote
};

struct dialogue_move {
    cli_line line;
    const port_setting* port;  // the current port, for the interface lines
};

// What the receive loop saw of the console's answer to the last line, beside the prompt.
enum class line_answer {
    taken,      // the prompt came with no sign against it
    not_taken,  // an error line came with the prompt, or a nudge went out before it
};

// The decision alone: the line that answers the prompt, with the counters moved on. A port line
// that the console did not take is written again, the counters left where they are.
dialogue_move next_move(prompt_kind kind, const vlan_request& request, dialogue_state& state,
                        line_answer answer = line_answer::taken);

// Zeroes the dialogue's own state before a conversation.
void start_dialogue();

// Answers one recognised prompt (kind 1 to 7) with one line written to the console, or with
// dialogue_done, writing nothing, at the privileged prompt once every port is configured.
dialogue_answer answer_prompt(prompt_kind kind, const vlan_request& request, int console_fd,
                              line_answer answer = line_answer::taken);

// Where the dialogue stands, for a message: the last line written, in quotes, and the port it
// belongs to ("\"switchport mode trunk\" on gi5"); a credential is named, never shown.
void describe_last_line(const vlan_request& request, char* out, std::size_t size);

// A number that grows only when the job gets further than it has been before.
std::int32_t dialogue_progress();

const dialogue_state& current_dialogue();
