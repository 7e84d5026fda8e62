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
    // Not a row of the table: a configuration mode of the same host that kestrin has no line for
    // ("Switch(config-if-range)#", "Switch(config-line)#").
    config_other = 8,
};

// How an answer leaves the conversation: going on, the job done, or the run at an end that the
// dialogue saw coming (the receive loop says which, with the console's words).
enum dialogue_answer {
    continue_dialogue,
    dialogue_done,
    login_refused,            // the login refused twice in one pass
    enable_password_refused,  // the enable password refused twice in one pass
    restarted_twice,          // a second new login after configuration mode was reached
    line_refused,             // a port, "interface" or "vlan" line refused twice in a row
    save_failed,              // "write memory" answered with an error line, or without "[OK]"
};

// How far the job is: each phase further than the one before, as the progress measure counts.
enum class vlan_phase : std::int32_t {
    vlan_not_sent = 0,  // the "vlan" line is due at the next configuration-mode prompt
    vlan_sent = 1,
    vlan_created = 2,  // ports in progress
    ports_done = 3,
};

// Where the current interface stands, named by what its prompt gets next. The number is how many
// of the port's lines ("interface" and the three after it) have gone, for the progress measure.
enum class interface_step : std::int32_t {
    not_entered = 0,  // no interface yet in this pass: its prompt gets "exit"
    no_shutdown = 1,  // "interface" has gone
    switchport_mode = 2,
    switchport_member = 3,
    exit = 4,  // the port's lines have gone: its "exit" finishes the port
    left = 5,  // that "exit" has gone: the prompt shown again gets one more (extra_exits)
};

// Where the save that SW_SAVE=yes asks for stands in this pass.
enum class save_step : std::uint8_t {
    not_saved,  // no "write memory" yet: it goes at the privileged prompt once every port is done
    written,    // it has gone: the prompt that answers it needs "[OK]" before it
    saved,      // the console said "[OK]": the logout follows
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
    write_memory,  // with SW_SAVE=yes, once every port is done and before the logout
    logout,        // "exit" once the job is done, so that nobody finds the console logged in
    end,           // out of a configuration mode kestrin has no line for
};

// Credentials are up to max_credential_length bytes, every other line is short.
constexpr std::size_t max_credential_length = 1024;
constexpr std::size_t max_line_length = max_credential_length + 64;

struct dialogue_state {
    ::vlan_phase vlan_phase = vlan_phase::vlan_not_sent;
    ::interface_step interface_step = interface_step::not_entered;
    std::int32_t extra_exits = 0;  // "exit" lines sent once the interface was left, beyond its own
    std::int32_t port_index = 0;   // the port being configured, or the next one
    cli_line last_line = cli_line::nothing;      // what the last answer wrote
    cli_line previous_line = cli_line::nothing;  // what the answer before it wrote
    std::int32_t login_refusals = 0;   // in this pass: a login prompt again after the password
    std::int32_t enable_refusals = 0;  // in this pass: the enable password asked again or refused
    bool configuring = false;          // a configuration-mode prompt came in this pass
    bool config_sent = false;          // kestrin has typed "config" in this pass
    // New logins after configuration mode: the switch may have restarted.
    std::int32_t restarts = 0;
    // The last port, "interface" or "vlan" line refused (a VLAN not made as VLAN mode was left is
    // its "vlan" line's), its port, and the progress when it was: the same line refused again
    // before the job got past that point ends the run.
    cli_line refused_line = cli_line::nothing;
    std::int32_t refused_port = -1;
    std::int32_t refused_progress = -1;
    bool refused_twice = false;
    bool resent = false;     // the last answer wrote the line before it again
    bool redo_port = false;  // a line of the port just left was refused after its answer
    ::save_step save_step = save_step::not_saved;
    // The line the last answer wrote, with its carriage return, and its length without it.
    char sent[max_line_length + 2] = {};
    std::size_t sent_length = 0;
};

struct dialogue_move {
    cli_line line;
    const port_setting* port;  // the current port, for the interface lines
    dialogue_answer end = continue_dialogue;
};

// What the receive loop saw of the console's answer to the last line, beside the prompt.
enum class line_answer {
    taken,      // the prompt came with no sign against it
    not_taken,  // the echo showed another line, or the line may be lost
    refused,    // an error line came after it
    confirmed,  // taken, and the console said it was done: "[OK]" ended a line of its answer
};

// The decision alone: the line that answers the prompt, with the counters moved on. A line that
// the console did not take is written again where that is safe (a port line, the "interface" line
// at the interface prompt, the "vlan" line at the VLAN or configuration prompt), the counters left
// where they are; a port, "interface" or "vlan" line refused a second time in a row (a port done
// again after a late refusal was its one resend) answers line_refused.
dialogue_move next_move(prompt_kind kind, const vlan_request& request, dialogue_state& state,
                        line_answer answer = line_answer::taken);

// Answers one recognised prompt (kind 1 to 7) with one line, put in state.sent for the receive
// loop to write (nothing when sent_length is 0 and sent is empty). At the privileged prompt once
// every port is configured, the line is "write memory" when SW_SAVE=yes asks for a save and it
// has not been made (its answer must be confirmed, or the answer is save_failed), otherwise the
// logout "exit" and the answer dialogue_done; a
// user-mode prompt after it gets one more "exit" (continue_dialogue), anything else nothing
// (dialogue_done). A refused login or enable password, or a second restart, writes nothing and
// answers which.
dialogue_answer answer_prompt(dialogue_state& state, prompt_kind kind, const vlan_request& request,
                              line_answer answer = line_answer::taken);

// The console refused the line before the last one after it had answered it (an error line
// before the last line's echo): a port's line so refused has the port done again.
void refuse_earlier_line(dialogue_state& state);

// Whether a configuration mode kestrin has no line for is one it answers (with "end"): only
// before kestrin's own "config"; after it, the console went where kestrin never asked, and such
// a prompt is none.
bool leaves_other_modes(const dialogue_state& state);

// The logout's "exit" once more, put in state.sent; and "end", out of configuration mode before
// the logout that follows a failure.
void answer_logout(dialogue_state& state);
void answer_end(dialogue_state& state);

// The console's session ended ("Press RETURN"): after a credential, the login that follows
// starts afresh, and the credential was not refused.
void session_ended(dialogue_state& state);

// Where the dialogue stands, for a message: the last line written (once a line was refused twice,
// that line), in quotes, and the port it belongs to ("\"switchport mode trunk\" on gi5"); a
// credential is named, never shown.
void describe_last_line(const dialogue_state& state, const vlan_request& request, char* out,
                        std::size_t size);

// Whether the console keeps the last line from the screen (a password: no echo comes), and
// whether it logs in or gets to privileged mode (a console may take seconds to check it).
bool last_line_is_secret(const dialogue_state& state);
bool last_line_is_credential(const dialogue_state& state);
bool last_line_logs_in(const dialogue_state& state);
// Whether it is "write memory": the switch writes its flash before it answers.
bool last_line_saves(const dialogue_state& state);

// A number that grows only when the job gets further than it has been before.
std::int32_t dialogue_progress(const dialogue_state& state);

// Ends the run before the device is opened when a credential cannot go out as one line: a
// control byte in it (a carriage return would make the rest a CLI line), or more than
// max_credential_length bytes. The value is never shown.
void check_credentials();

// Ends the run before the device is opened when SW_SAVE is set to anything but "yes" or "no".
void check_save();

// The non-empty credentials that this run sends (user name, password, enable password), into
// values; returns how many. Console text that holds one is masked before it is shown.
std::size_t sent_credentials(const char* values[3]);
