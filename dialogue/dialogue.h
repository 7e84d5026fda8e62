// The switch dialogue: which CLI line answers each recognised prompt.
#pragma once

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

struct dialogue_state {
    std::int32_t vlan_phase;
    std::int32_t interface_step;  // 1 to 4: next line of the current interface; 5+: its exit sent
    std::int32_t port_index;      // the port being configured, or the next one
};

enum class cli_line {
    nothing,  // no prompt, no line
    done,     // the job is done: no line, the conversation ends
    user_name,
    password,
    enable,
    config,
    vlan,
    exit,
    interface,
    no_shutdown,
    switchport_mode,
    switchport_member,
};

struct dialogue_move {
    cli_line line;
    const port_setting* port;  // the current port, for the interface lines
};

// The decision alone: the line that answers the prompt, with the counters moved on.
dialogue_move next_move(prompt_kind kind, const vlan_request& request, dialogue_state& state);

// Zeroes the dialogue's own state before a conversation.
void start_dialogue();

// Answers one recognised prompt (kind 1 to 7) with one line written to the console, or with
// dialogue_done, writing nothing, at the privileged prompt once every port is configured.
dialogue_answer answer_prompt(prompt_kind kind, const vlan_request& request, int console_fd);

// A number that grows only when the job gets further than it has been before.
std::int32_t dialogue_progress();

const dialogue_state& current_dialogue();
