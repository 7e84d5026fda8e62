// The main loop: opens the conversation, nudges a silent console, hands prompts to the dialogue.
#pragma once

#include "cli/request.h"

// Returns when the dialogue is done; every failure ends the process.
void run_receive_loop(int console_fd, const char* device_path, const vlan_request& request);
