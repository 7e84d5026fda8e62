// Which CLI line answers each prompt, and the credentials it sends. The rule, prompt by prompt:
//   Username:, Password:   the user name, the password; after "enable", the enable password.
//   Switch>                "enable".
//   Switch#                "config"; once every port is done, "write memory" when SW_SAVE=yes
//                          asks for it, and at the prompt after its "[OK]" the logout "exit".
//   Switch(config)#        "vlan N" first; once VLAN mode has shown, "interface" for each port in
//                          turn (again for a port whose line was refused after its "exit");
//                          after the last port, "exit".
//   Switch(config-vlan)#   "exit". Right after "vlan N" the VLAN is there; at any other time the
//                          "vlan" line goes again.
//   Switch(config-if)#     "no shutdown", "switchport mode", the VLAN membership, "exit"; "exit"
//                          before the first interface and once the port is done.
//   Switch(config-...)#    a configuration mode without a row: "end" before kestrin's own
//                          "config"; after it, the run ends.
// Before the table: a login prompt once configuration mode was reached starts the job again, and
// the second such ends the run; a login refused a second time (a login prompt again after the
// password, or "Username:" again after the user name), or an enable password asked for a second
// time, ends it; a port, "interface" or "vlan" line that the console did not take goes again at
// the prompt that follows it, and one refused twice in a row ends the run (a VLAN the switch could
// not make as VLAN mode was left is its "vlan" line refused; a port done again after a late
// refusal is that line's one resend). The logout after the job is the receive loop's.
#include "dialogue/dialogue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cli/report.h"
#include "dialogue/credential.h"

namespace {

using enum vlan_phase;

// A credential goes out as one line in one write: no byte of it may end or edit that line.
constexpr bool fit_to_send(const char* value, std::size_t length) {
    if (length > max_credential_length) return false;
    for (std::size_t at = 0; at < length; ++at) {
        const auto byte = static_cast<unsigned char>(value[at]);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}
static_assert(fit_to_send(default_credential, sizeof default_credential - 1),
              "the default credential must be printable and at most 1024 bytes");

const char* credential(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? value : default_credential;
}

// SW_SAVE: "yes" saves the job once it is done; unset or "no" saves nothing (check_save holds it
// to those).
bool save_asked() {
    const char* value = std::getenv("SW_SAVE");
    return value != nullptr && std::strcmp(value, "yes") == 0;
}

// The password that "enable" asks for is the login password unless the switch has one of its own.
const char* enable_password() {
    const char* value = std::getenv("SW_ENABLE_PASS");
    return value != nullptr ? value : credential("SW_PASS");
}

bool is_port_line(cli_line line) {
    return line == cli_line::no_shutdown || line == cli_line::switchport_mode ||
           line == cli_line::switchport_member;
}

// "%lu" reads an unsigned long, which has 32 bits on 32-bit hosts: handing it the 64-bit field
// as such would print another argument's bytes there. Every number written is below 4095.
unsigned long as_ulong(std::uint64_t number) {
    return static_cast<unsigned long>(number);
}

// The interface lines always have a port: the step leaves not_entered or left only with an
// "interface" line, and port_index grows only as the step leaves exit, so port_index < port_count
// while they are due.
// The one place where each line is spelled: what is written, what the echo is matched against
// and what a message quotes.
int line_text(cli_line line, const port_setting* port, const vlan_request& request, char* out,
              std::size_t size) {
    const unsigned long vlan = as_ulong(request.vlan);
    switch (line) {
        case cli_line::nothing:
        case cli_line::done: break;
        case cli_line::user_name: return std::snprintf(out, size, "%s", credential("SW_USER"));
        case cli_line::password: return std::snprintf(out, size, "%s", credential("SW_PASS"));
        case cli_line::enable_password: return std::snprintf(out, size, "%s", enable_password());
        case cli_line::enable: return std::snprintf(out, size, "enable");
        case cli_line::config: return std::snprintf(out, size, "config");
        case cli_line::vlan: return std::snprintf(out, size, "vlan %lu", vlan);
        case cli_line::exit:
        case cli_line::logout: return std::snprintf(out, size, "exit");
        case cli_line::end: return std::snprintf(out, size, "end");
        case cli_line::write_memory: return std::snprintf(out, size, "write memory");
        // NOLINTBEGIN(clang-analyzer-core.NullDereference): see above
        case cli_line::interface:
            return std::snprintf(out, size, "interface gi%lu", as_ulong(port->port));
        case cli_line::no_shutdown: return std::snprintf(out, size, "no shutdown");
        case cli_line::switchport_mode:
            return std::snprintf(out, size, "switchport mode %s",
                                 port->tagged ? "trunk" : "access");
        case cli_line::switchport_member:
            return std::snprintf(out, size, "switchport %s %lu",
                                 port->tagged ? "trunk allowed vlan add" : "access vlan", vlan);
            // NOLINTEND(clang-analyzer-core.NullDereference)
    }
    if (size > 0) out[0] = '\0';
    return 0;
}

// The line to write, with its carriage return; the credential is an argument, never a format, so
// a percent sign in it is sent as is.
void put_line(dialogue_state& state, const dialogue_move& move, const vlan_request& request) {
    state.sent_length = 0;
    state.sent[0] = '\0';
    if (move.line == cli_line::nothing || move.line == cli_line::done) return;
    const int length = line_text(move.line, move.port, request, state.sent, sizeof state.sent - 1);
    state.sent_length = length > 0 ? static_cast<std::size_t>(length) : 0;
    state.sent[state.sent_length] = '\r';
    state.sent[state.sent_length + 1] = '\0';
}

// A login after configuration mode was reached: the switch may have restarted, its running
// configuration back to the startup one, so the job starts again from the "vlan" line. Every
// line can be given twice, so a console that only timed the session out takes no harm.
void start_new_pass(dialogue_state& state) {
    state.vlan_phase = vlan_not_sent;
    state.interface_step = interface_step::not_entered;
    state.extra_exits = 0;
    state.port_index = 0;
    state.configuring = false;
    state.config_sent = false;
    state.login_refusals = 0;
    state.enable_refusals = 0;
    state.refused_line = cli_line::nothing;
    state.refused_port = -1;
    state.refused_progress = -1;
    state.redo_port = false;
    state.save_step = save_step::not_saved;
}

// The first refusal may be a garbled line and is answered as usual; the second ends the run,
// before a wrong password goes out a third time and a switch or its server locks the account.
bool refused_again(std::int32_t& refusals) {
    return ++refusals >= 2;
}

// Between the "interface" line and its "exit": the port's lines are due at its prompt.
bool interface_open(interface_step step) {
    return step >= interface_step::no_shutdown && step <= interface_step::exit;
}

// The first refusal may have been of a garbled line; the same line refused again before the job
// got past where it was refused the first time will not get through. True then.
bool refused_again(dialogue_state& state, cli_line line, std::int32_t port) {
    const std::int32_t progress = dialogue_progress(state);
    if (state.refused_line == line && state.refused_port == port &&
        progress <= state.refused_progress) {
        state.refused_twice = true;
        return true;
    }
    state.refused_line = line;
    state.refused_port = port;
    state.refused_progress = progress;
    return false;
}

// The line in flight, when the rule of refusals holds for it: a port or "interface" line (its
// port's index) or the "vlan" line (-1).
bool refusable(const dialogue_state& state, std::int32_t& port) {
    const cli_line last = state.last_line;
    port = last == cli_line::vlan ? -1 : state.port_index;
    if (last == cli_line::vlan) return state.vlan_phase == vlan_sent;
    return (is_port_line(last) || last == cli_line::interface) &&
           interface_open(state.interface_step);
}

bool after_enable(const dialogue_state& state) {
    return state.last_line == cli_line::enable || state.last_line == cli_line::enable_password;
}

// Where a line that was not taken goes again: a port line or the "interface" line (a garbled
// port number would configure another port) at the interface prompt, the "vlan" line at the
// VLAN prompt (another VLAN's) or at the configuration prompt (refused or lost).
bool resend_here(prompt_kind kind, const dialogue_state& state, bool ports_left) {
    const cli_line last = state.last_line;
    if (kind == config_if) {
        return ports_left && (is_port_line(last) || last == cli_line::interface) &&
               interface_open(state.interface_step);
    }
    if (kind == config_vlan || kind == config) {
        return last == cli_line::vlan && state.vlan_phase == vlan_sent;
    }
    return false;
}

// A login prompt once configuration mode was reached starts a new pass (the second ends the
// run); a login or an enable password asked for again a second time ends it.
dialogue_answer count_logins(prompt_kind kind, dialogue_state& state) {
    const bool login =
        kind == username || (kind == password && !after_enable(state)) || kind == user_exec;
    if (login && state.configuring) {
        if (++state.restarts >= 2) return restarted_twice;
        start_new_pass(state);
    }
    // A login prompt again after a login line's end: the console refused it (after the user name,
    // a line end that a console server added was taken for an empty password).
    const bool login_again =
        (state.last_line == cli_line::password && (kind == username || kind == password)) ||
        (state.last_line == cli_line::user_name && kind == username);
    if (login_again && refused_again(state.login_refusals)) return login_refused;
    if (state.last_line == cli_line::enable_password && (kind == password || kind == user_exec) &&
        refused_again(state.enable_refusals)) {
        return enable_password_refused;
    }
    return continue_dialogue;
}

dialogue_move at_privileged(dialogue_state& state, line_answer answer) {
    if (state.vlan_phase == ports_done) {
        if (state.save_step == save_step::written) {
            // The answer to "write memory": IOS says "[OK]" once the flash holds the
            // configuration, and nothing else says that it does.
            if (answer != line_answer::confirmed) return {cli_line::nothing, nullptr, save_failed};
            state.save_step = save_step::saved;
        } else if (state.save_step == save_step::not_saved && save_asked()) {
            state.save_step = save_step::written;
            return {cli_line::write_memory, nullptr};
        }
        return {cli_line::logout, nullptr, dialogue_done};
    }
    state.config_sent = true;
    return {cli_line::config, nullptr};
}

dialogue_move enter_interface(dialogue_state& state, const port_setting& port) {
    state.interface_step = interface_step::no_shutdown;
    state.extra_exits = 0;
    return {cli_line::interface, &port};
}

dialogue_move at_config(const vlan_request& request, dialogue_state& state) {
    if (state.vlan_phase == vlan_not_sent) {
        state.vlan_phase = vlan_sent;
        return {cli_line::vlan, nullptr};
    }
    const bool redo = state.redo_port;
    state.redo_port = false;
    if (state.vlan_phase != vlan_created) return {cli_line::exit, nullptr};
    // A port whose line was refused after its exit had gone is done again.
    if (redo && state.interface_step == interface_step::left && state.port_index > 0) {
        --state.port_index;
    }
    if (state.port_index < request.port_count) {
        return enter_interface(state, request.ports[state.port_index]);
    }
    state.vlan_phase = ports_done;
    return {cli_line::exit, nullptr};
}

// VLAN mode right after the "vlan" line: the VLAN is there. At any other time it may not be.
dialogue_move at_vlan_prompt(dialogue_state& state) {
    state.vlan_phase = state.vlan_phase == vlan_sent ? vlan_created : vlan_not_sent;
    return {cli_line::exit, nullptr};
}

dialogue_move at_interface_prompt(dialogue_state& state, const port_setting* port) {
    interface_step& step = state.interface_step;
    switch (step) {
        case interface_step::not_entered: break;
        case interface_step::no_shutdown:
            step = interface_step::switchport_mode;
            return {cli_line::no_shutdown, port};
        case interface_step::switchport_mode:
            step = interface_step::switchport_member;
            return {cli_line::switchport_mode, port};
        case interface_step::switchport_member:
            step = interface_step::exit;
            return {cli_line::switchport_member, port};
        case interface_step::exit:
            ++state.port_index;
            step = interface_step::left;
            break;
        case interface_step::left: ++state.extra_exits; break;
    }
    return {cli_line::exit, nullptr};
}

dialogue_move decide(prompt_kind kind, const vlan_request& request, dialogue_state& state,
                     line_answer answer) {
    const dialogue_answer end = count_logins(kind, state);
    if (end != continue_dialogue) return {cli_line::nothing, nullptr, end};
    std::int32_t refused_port = 0;
    if (state.refused_twice || (answer == line_answer::refused && refusable(state, refused_port) &&
                                refused_again(state, state.last_line, refused_port))) {
        return {cli_line::nothing, nullptr, line_refused};
    }
    if (kind == config || kind == config_vlan || kind == config_if || kind == config_other)
        state.configuring = true;

    const bool ports_left = state.port_index < request.port_count;
    const port_setting* current = ports_left ? &request.ports[state.port_index] : nullptr;
    // The console's echo or its words say it did not take the line, and the prompt says where
    // it is: a line that may go twice goes again there, and the job gets no further. "exit",
    // "enable" and "config" never do: the prompt after them already says where the console is.
    state.resent = (answer == line_answer::not_taken || answer == line_answer::refused) &&
                   resend_here(kind, state, ports_left);
    if (state.resent) return {state.last_line, current};
    switch (kind) {
        case none: break;
        case username: return {cli_line::user_name, nullptr};
        case password:
            return {after_enable(state) ? cli_line::enable_password : cli_line::password, nullptr};
        case user_exec: return {cli_line::enable, nullptr};
        case privileged: return at_privileged(state, answer);
        case config: return at_config(request, state);
        case config_vlan: return at_vlan_prompt(state);
        case config_if: return at_interface_prompt(state, current);
        // A mode the last operator left the console in is left as a careful operator would
        // first; one that comes after kestrin's own "config" was not asked for.
        case config_other: return {cli_line::end, nullptr};
    }
    return {cli_line::nothing, nullptr};
}

}  // namespace

dialogue_move next_move(prompt_kind kind, const vlan_request& request, dialogue_state& state,
                        line_answer answer) {
    const dialogue_move move = decide(kind, request, state, answer);
    if (move.line != cli_line::nothing && move.line != cli_line::done) {
        state.previous_line = state.last_line;
        state.last_line = move.line;
    }
    return move;
}

dialogue_answer answer_prompt(dialogue_state& state, prompt_kind kind, const vlan_request& request,
                              line_answer answer) {
    const dialogue_move move = next_move(kind, request, state, answer);
    put_line(state, move, request);
    if (move.line == cli_line::done) return dialogue_done;
    return move.end;
}

void refuse_earlier_line(dialogue_state& state) {
    const cli_line earlier = state.previous_line;
    if (state.vlan_phase != vlan_created) return;
    // IOS makes the VLAN as VLAN mode is left, and says there when it cannot.
    if (earlier == cli_line::vlan) {
        refused_again(state, earlier, -1);
        state.vlan_phase = vlan_not_sent;
        return;
    }
    if (is_port_line(earlier) || earlier == cli_line::interface) {
        // The port just left, or the one still open.
        const bool left = state.interface_step == interface_step::left;
        refused_again(state, earlier, state.port_index - (left ? 1 : 0));
        state.redo_port = true;
    }
}

bool leaves_other_modes(const dialogue_state& state) {
    return !state.config_sent;
}

namespace {

void answer_with(dialogue_state& state, cli_line line) {
    const dialogue_move move{line, nullptr};
    state.previous_line = state.last_line;
    state.last_line = line;
    put_line(state, move, vlan_request{});
}

}  // namespace

void answer_logout(dialogue_state& state) {
    answer_with(state, cli_line::logout);
}

void answer_end(dialogue_state& state) {
    answer_with(state, cli_line::end);
}

void session_ended(dialogue_state& state) {
    if (!last_line_is_credential(state)) return;
    state.previous_line = state.last_line;
    state.last_line = cli_line::nothing;
}

std::int32_t dialogue_progress(const dialogue_state& state) {
    const auto phase = static_cast<std::int32_t>(state.vlan_phase);
    if (state.vlan_phase < vlan_created) return phase;
    // Within the ports: five steps a port, the lines of the interface that have gone; a finished
    // interface counts as the next port's start.
    const std::int32_t step =
        interface_open(state.interface_step) ? static_cast<std::int32_t>(state.interface_step) : 0;
    // The measure counts on the phases' order and the steps' numbers.
    static_assert(static_cast<int>(vlan_not_sent) == 0 && static_cast<int>(vlan_sent) == 1 &&
                  static_cast<int>(vlan_created) == 2 && static_cast<int>(ports_done) == 3);
    static_assert(static_cast<int>(interface_step::no_shutdown) == 1 &&
                  static_cast<int>(interface_step::switchport_mode) == 2 &&
                  static_cast<int>(interface_step::switchport_member) == 3 &&
                  static_cast<int>(interface_step::exit) == 4);
    return phase + 5 * state.port_index + step;
}

namespace {

// A line of the dialogue's and the port at port_index, as a message names them.
void describe_line(cli_line line, std::int32_t port_index, const vlan_request& request, char* out,
                   std::size_t size) {
    char text[64];
    switch (line) {
        case cli_line::nothing:
        case cli_line::done: std::snprintf(out, size, "the start"); return;
        case cli_line::user_name: std::snprintf(out, size, "the user name"); return;
        case cli_line::password: std::snprintf(out, size, "the password"); return;
        case cli_line::enable_password: std::snprintf(out, size, "the enable password"); return;
        case cli_line::enable:
        case cli_line::config:
        case cli_line::vlan:
        case cli_line::exit:
        case cli_line::logout:
        case cli_line::end:
        case cli_line::write_memory:
            line_text(line, nullptr, request, text, sizeof text);
            std::snprintf(out, size, "\"%s\"", text);
            return;
        default: break;
    }
    // The interface lines: the port that port_index names until its "exit" has gone.
    if (port_index < 0 || port_index >= request.port_count) {
        std::snprintf(out, size, "the last port");
        return;
    }
    const port_setting& port = request.ports[port_index];
    line_text(line, &port, request, text, sizeof text);
    if (line == cli_line::interface) {
        std::snprintf(out, size, "\"%s\"", text);
        return;
    }
    std::snprintf(out, size, "\"%s\" on gi%lu", text, as_ulong(port.port));
}

}  // namespace

void describe_last_line(const dialogue_state& state, const vlan_request& request, char* out,
                        std::size_t size) {
    if (state.refused_twice) {
        describe_line(state.refused_line, state.refused_port, request, out, size);
        return;
    }
    // Until VLAN mode shows, what does not get through is the "vlan" line, whatever the
    // "exit" and "config" lines between its tries.
    if (state.vlan_phase == vlan_sent ||
        (state.vlan_phase == vlan_not_sent && state.refused_line == cli_line::vlan)) {
        describe_line(cli_line::vlan, -1, request, out, size);
        return;
    }
    describe_line(state.last_line, state.port_index, request, out, size);
}

bool last_line_is_secret(const dialogue_state& state) {
    return state.last_line == cli_line::password || state.last_line == cli_line::enable_password;
}

bool last_line_is_credential(const dialogue_state& state) {
    return state.last_line == cli_line::user_name || last_line_is_secret(state);
}

bool last_line_logs_in(const dialogue_state& state) {
    return last_line_is_credential(state) || state.last_line == cli_line::enable;
}

bool last_line_saves(const dialogue_state& state) {
    return state.last_line == cli_line::write_memory;
}

void check_credentials() {
    for (const char* variable : {"SW_USER", "SW_PASS", "SW_ENABLE_PASS"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr) continue;
        const std::size_t length = std::strlen(value);
        if (length > max_credential_length) report_and_exit("bad %s: too long\n", variable);
        if (!fit_to_send(value, length)) report_and_exit("bad %s: control character\n", variable);
    }
}

void check_save() {
    const char* value = std::getenv("SW_SAVE");
    if (value != nullptr && std::strcmp(value, "yes") != 0 && std::strcmp(value, "no") != 0)
        report_and_exit("bad SW_SAVE: neither yes nor no\n");
}

std::size_t sent_credentials(const char* values[3]) {
    std::size_t count = 0;
    for (const char* value : {credential("SW_USER"), credential("SW_PASS"), enable_password()}) {
        if (value[0] != '\0') values[count++] = value;
    }
    return count;
}
