#include "dialogue/dialogue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cli/report.h"
#include "dialogue/credential.h"

namespace {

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

dialogue_state the_dialogue{};

const char* credential(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? value : default_credential;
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

// The interface lines always have a port: the step reaches 1 only with an "interface" line, and
// port_index grows only as the step leaves 4, so port_index < port_count while they are due.
void write_line(int console_fd, const dialogue_move& move, const vlan_request& request) {
    switch (move.line) {
        case cli_line::nothing:
        case cli_line::done: return;
        // The credential is an argument, never a format: a percent sign in it is sent as is.
        case cli_line::user_name: dprintf(console_fd, "%s\r", credential("SW_USER")); return;
        case cli_line::password: dprintf(console_fd, "%s\r", credential("SW_PASS")); return;
        case cli_line::enable_password: dprintf(console_fd, "%s\r", enable_password()); return;
        case cli_line::enable: dprintf(console_fd, "enable\r"); return;
        case cli_line::config: dprintf(console_fd, "config\r"); return;
        case cli_line::vlan: dprintf(console_fd, "vlan %lu\r", as_ulong(request.vlan)); return;
        case cli_line::exit:
        case cli_line::logout: dprintf(console_fd, "exit\r"); return;
        case cli_line::interface:
            dprintf(console_fd, "interface gi%lu\r", as_ulong(move.port->port));
            return;
        case cli_line::no_shutdown: dprintf(console_fd, "no shutdown\r"); return;
        case cli_line::switchport_mode:
            // NOLINTBEGIN(clang-analyzer-core.NullDereference): see above
            dprintf(console_fd, "switchport mode %s\r", move.port->tagged ? "trunk" : "access");
            return;
        case cli_line::switchport_member:
            dprintf(console_fd, "switchport %s %lu\r",
                    move.port->tagged ? "trunk allowed vlan add" : "access vlan",
                    as_ulong(request.vlan));
            // NOLINTEND(clang-analyzer-core.NullDereference)
            return;
    }
}

// A login after configuration mode was reached: the switch may have restarted, its running
// configuration back to the startup one, so the job starts again from the "vlan" line. Every
// line can be given twice, so a console that only timed the session out takes no harm.
void start_new_pass(dialogue_state& state) {
    state.vlan_phase = vlan_not_sent;
    state.interface_step = 0;
    state.port_index = 0;
    state.configuring = 0;
    state.login_refusals = 0;
    state.enable_refusals = 0;
}

// The first refusal may be a garbled line and is answered as usual; the second ends the run,
// before a wrong password goes out a third time and a switch or its server locks the account.
bool refused_again(std::int32_t& refusals) {
    return ++refusals >= 2;
}

dialogue_move decide(prompt_kind kind, const vlan_request& request, dialogue_state& state,
                     line_answer answer) {
    std::int32_t& phase = state.vlan_phase;
    std::int32_t& step = state.interface_step;

    // The job is done: a CLI where "exit" first leaves privileged mode gets it once more.
    if (state.last_line == cli_line::logout) {
        if (kind == user_exec && state.logouts < 2) {
            ++state.logouts;
            return {cli_line::logout, nullptr};
        }
        return {cli_line::nothing, nullptr, dialogue_done};
    }

    const bool after_enable =
        state.last_line == cli_line::enable || state.last_line == cli_line::enable_password;
    const bool login = kind == username || (kind == password && !after_enable) || kind == user_exec;
    if (login && state.configuring != 0) {
        if (++state.restarts >= 2) return {cli_line::nothing, nullptr, restarted_twice};
        start_new_pass(state);
    }
    if (state.last_line == cli_line::password && (kind == username || kind == password) &&
        refused_again(state.login_refusals)) {
        return {cli_line::nothing, nullptr, login_refused};
    }
    if (state.last_line == cli_line::enable_password && (kind == password || kind == user_exec) &&
        refused_again(state.enable_refusals)) {
        return {cli_line::nothing, nullptr, enable_password_refused};
    }
    if (kind == config || kind == config_vlan || kind == config_if) state.configuring = 1;

    const bool ports_left = state.port_index < request.port_count;
    const port_setting* current = ports_left ? &request.ports[state.port_index] : nullptr;
    switch (kind) {
        case none: return {cli_line::nothing, nullptr};
        case username: return {cli_line::user_name, nullptr};
        case password:
            if (after_enable) return {cli_line::enable_password, nullptr};
            return {cli_line::password, nullptr};
        case user_exec: return {cli_line::enable, nullptr};
        case privileged:
            if (phase == ports_done) {
                state.logouts = 1;
                return {cli_line::logout, nullptr, dialogue_done};
            }
            return {cli_line::config, nullptr};
        case config:
            if (phase == vlan_not_sent) {
                phase = vlan_sent;
                return {cli_line::vlan, nullptr};
            }
            if (phase == vlan_created && ports_left) {
                step = 1;
                return {cli_line::interface, current};
            }
            if (phase == vlan_created) phase = ports_done;
            return {cli_line::exit, nullptr};
        case config_vlan:
            phase = phase == vlan_sent ? vlan_created : vlan_not_sent;
            return {cli_line::exit, nullptr};
        case config_if:
            // Every port line can be given twice; one that an error answered, or that a nudge
            // overtook, may not have been taken, so it goes again and the job gets no further.
            if (answer == line_answer::not_taken && is_port_line(state.last_line) && ports_left) {
                return {state.last_line, current};
            }
            switch (step) {
                case 0: return {cli_line::exit, nullptr};
                case 1: step = 2; return {cli_line::no_shutdown, current};
                case 2: step = 3; return {cli_line::switchport_mode, current};
                case 3: step = 4; return {cli_line::switchport_member, current};
                case 4:
                    ++state.port_index;
                    step = 5;
                    return {cli_line::exit, nullptr};
                default: ++step; return {cli_line::exit, nullptr};
            }
    }
    return {cli_line::nothing, nullptr};
}

}  // namespace

dialogue_move next_move(prompt_kind kind, const vlan_request& request, dialogue_state& state,
                        line_answer answer) {
    const dialogue_move move = decide(kind, request, state, answer);
    if (move.line != cli_line::nothing && move.line != cli_line::done) state.last_line = move.line;
    return move;
}

void start_dialogue() {
    the_dialogue = dialogue_state{};
}

dialogue_answer answer_prompt(prompt_kind kind, const vlan_request& request, int console_fd,
                              line_answer answer) {
    const dialogue_move move = next_move(kind, request, the_dialogue, answer);
    if (move.line == cli_line::done) return dialogue_done;
    write_line(console_fd, move, request);
    return move.end;
}

std::int32_t dialogue_progress() {
    const dialogue_state& state = the_dialogue;
    if (state.vlan_phase < vlan_created) return state.vlan_phase;
    // Within the ports: five steps a port; a finished interface counts as the next port's start.
    const std::int32_t step = state.interface_step <= 4 ? state.interface_step : 0;
    return state.vlan_phase + 5 * state.port_index + step;
}

const dialogue_state& current_dialogue() {
    return the_dialogue;
}

void describe_last_line(const vlan_request& request, char* out, std::size_t size) {
    const dialogue_state& state = the_dialogue;
    // Until VLAN mode shows, what does not get through is the "vlan" line, whatever the
    // "exit" and "config" lines between its tries.
    if (state.vlan_phase == vlan_sent) {
        std::snprintf(out, size, "\"vlan %lu\"", as_ulong(request.vlan));
        return;
    }
    const bool has_port = state.port_index < request.port_count;
    const port_setting* port = has_port ? &request.ports[state.port_index] : nullptr;
    const unsigned long vlan = as_ulong(request.vlan);
    switch (state.last_line) {
        case cli_line::nothing:
        case cli_line::done: std::snprintf(out, size, "the start"); return;
        case cli_line::user_name: std::snprintf(out, size, "the user name"); return;
        case cli_line::password: std::snprintf(out, size, "the password"); return;
        case cli_line::enable_password: std::snprintf(out, size, "the enable password"); return;
        case cli_line::enable: std::snprintf(out, size, "\"enable\""); return;
        case cli_line::config: std::snprintf(out, size, "\"config\""); return;
        case cli_line::vlan: std::snprintf(out, size, "\"vlan %lu\"", vlan); return;
        case cli_line::exit:
        case cli_line::logout: std::snprintf(out, size, "\"exit\""); return;
        default: break;
    }
    // The interface lines: the port that port_index names until its "exit" has gone.
    if (port == nullptr) {
        std::snprintf(out, size, "the last port");
        return;
    }
    const unsigned long number = as_ulong(port->port);
    switch (state.last_line) {
        case cli_line::interface: std::snprintf(out, size, "\"interface gi%lu\"", number); return;
        case cli_line::no_shutdown:
            std::snprintf(out, size, "\"no shutdown\" on gi%lu", number);
            return;
        case cli_line::switchport_mode:
            std::snprintf(out, size, "\"switchport mode %s\" on gi%lu",
                          port->tagged ? "trunk" : "access", number);
            return;
        case cli_line::switchport_member:
            std::snprintf(out, size, "\"switchport %s %lu\" on gi%lu",
                          port->tagged ? "trunk allowed vlan add" : "access vlan", vlan, number);
            return;
        default: return;
    }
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

std::size_t sent_credentials(const char* values[3]) {
    std::size_t count = 0;
    for (const char* value : {credential("SW_USER"), credential("SW_PASS"), enable_password()}) {
        if (value[0] != '\0') values[count++] = value;
    }
    return count;
}
