#include "sim/switch.h"

#include <time.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/commands.h"

namespace {

constexpr char config_banner[] =
    "Enter configuration commands, one per line.  End with CNTL/Z.\r\n";
constexpr char saved[] = "Building configuration...\r\n[OK]\r\n";

bool in_config(sim_mode mode) {
    return mode == sim_mode::config || mode == sim_mode::config_vlan || mode == sim_mode::config_if;
}

// cppcheck-suppress constParameter ; the port is changed through the reference
sim_port& current(simulated_switch& sw) {
    return sw.running.ports[sw.current_port - 1];
}

// "10,20-30": false, with nothing set, if a VLAN in it does not exist and must.
bool vlans_of(const simulated_switch& sw, const std::string& list, bool must_exist,
              std::bitset<sim_max_vlan + 1>& vlans) {
    vlans.reset();
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string range = list.substr(at, end - at);
        const std::size_t dash = range.find('-');
        const long low = std::stol(range.substr(0, dash));
        const long high = dash == std::string::npos ? low : std::stol(range.substr(dash + 1));
        for (long vlan = low; vlan <= high; ++vlan) {
            if (must_exist && !sw.running.vlans.test(static_cast<std::size_t>(vlan))) return false;
            vlans.set(static_cast<std::size_t>(vlan));
        }
        at = end + 1;
    }
    return true;
}

// The commands, mode by mode. Each action gets the line's arguments and says whether the
// switch took the line; the row's last field is the mode a taken line leaves the console in.

bool nothing(simulated_switch&, const command_args&, std::string&) {
    return true;
}

bool logout(simulated_switch& sw, const command_args&, std::string& out) {
    sw.mode = sim_mode::login_user;
    sw.banner_due = true;
    if (sw.settings.press_return) {
        sw.awake = false;
        out = "\r\n\r\n" + sw.running.hostname +
              " con0 is now available\r\n\r\n\r\n\r\n\r\n\r\nPress RETURN to get started.\r\n";
    }
    return true;
}

bool enable(simulated_switch& sw, const command_args&, std::string&) {
    sw.secret_tries = 0;
    sw.mode = sw.settings.enable_secret.empty() ? sim_mode::privileged : sim_mode::enable_password;
    return true;
}

bool configure(simulated_switch&, const command_args&, std::string& out) {
    out = config_banner;
    return true;
}

bool write_memory(simulated_switch& sw, const command_args&, std::string& out) {
    sw.startup = sw.running;
    out = saved;
    return true;
}

bool copy_to_startup(simulated_switch& sw, const command_args&, std::string&) {
    sw.after_question = sw.mode;
    sw.mode = sim_mode::copy_destination;
    return true;
}

bool terminal_length(simulated_switch& sw, const command_args& args, std::string&) {
    sw.term.length = static_cast<int>(args.numbers[0]);
    return true;
}

bool terminal_width(simulated_switch& sw, const command_args& args, std::string&) {
    sw.term.width = static_cast<int>(args.numbers[0]);
    return true;
}

bool show_vlan_all(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_vlan(sw, false);
    return true;
}

bool show_vlan_brief(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_vlan(sw, true);
    return true;
}

bool show_status(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_interfaces_status(sw);
    return true;
}

bool show_running(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_config(sw, sw.running, true);
    return true;
}

bool show_startup(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_config(sw, sw.startup, false);
    return true;
}

bool create_vlan(simulated_switch& sw, const command_args& args, std::string& out) {
    if (sw.settings.faults.refuse_vlan) {
        out = "% VLAN database is locked.\r\n";
        return false;
    }
    sw.current_vlan = static_cast<int>(args.numbers[0]);
    sw.running.vlans.set(static_cast<std::size_t>(sw.current_vlan));
    return true;
}

bool delete_vlan(simulated_switch& sw, const command_args& args, std::string& out) {
    const int vlan = static_cast<int>(args.numbers[0]);
    if (vlan == 1) {
        out = "%Default VLAN 1 may not be deleted.\r\n";
        return false;
    }
    sw.running.vlans.reset(static_cast<std::size_t>(vlan));
    sw.running.vlan_names.erase(vlan);
    return true;
}

bool enter_interface(simulated_switch& sw, const command_args& args, std::string& out) {
    if (sw.interfaces_refused < sw.settings.faults.refuse_interface) {
        ++sw.interfaces_refused;
        out = "% Interface is busy.\r\n";
        return false;
    }
    sw.current_port = static_cast<int>(args.numbers[0]);
    return true;
}

bool set_hostname(simulated_switch& sw, const command_args& args, std::string&) {
    sw.running.hostname = args.text;
    return true;
}

bool name_vlan(simulated_switch& sw, const command_args& args, std::string&) {
    sw.running.vlan_names[sw.current_vlan] = args.text;
    return true;
}

bool unname_vlan(simulated_switch& sw, const command_args&, std::string&) {
    sw.running.vlan_names.erase(sw.current_vlan);
    return true;
}

bool shut_down(simulated_switch& sw, const command_args&, std::string&) {
    current(sw).shutdown = true;
    return true;
}

bool bring_up(simulated_switch& sw, const command_args&, std::string&) {
    sw.link_came_up = current(sw).shutdown;
    current(sw).shutdown = false;
    return true;
}

bool mode_access(simulated_switch& sw, const command_args&, std::string&) {
    current(sw).trunk = false;
    return true;
}

bool mode_trunk(simulated_switch& sw, const command_args&, std::string&) {
    current(sw).trunk = true;
    return true;
}

bool access_vlan(simulated_switch& sw, const command_args& args, std::string& out) {
    if (!sw.running.vlans.test(static_cast<std::size_t>(args.numbers[0]))) {
        out = "% VLAN does not exist.\r\n";
        return false;
    }
    current(sw).access_vlan = static_cast<int>(args.numbers[0]);
    return true;
}

bool no_access_vlan(simulated_switch& sw, const command_args&, std::string&) {
    current(sw).access_vlan = 1;
    return true;
}

enum class list_change { replace, add, remove };

// A trunk's allowed VLANs replaced by, or added from, a list of VLANs that exist; or taken off.
bool change_trunk(simulated_switch& sw, const command_args& args, list_change change,
                  std::string& out) {
    std::bitset<sim_max_vlan + 1> vlans;
    if (!vlans_of(sw, args.text, change != list_change::remove, vlans)) {
        out = "% VLAN does not exist.\r\n";
        return false;
    }
    std::bitset<sim_max_vlan + 1>& allowed = current(sw).allowed;
    if (change == list_change::replace) allowed = vlans;
    if (change == list_change::add) allowed |= vlans;
    if (change == list_change::remove) allowed &= ~vlans;
    return true;
}

bool trunk_set(simulated_switch& sw, const command_args& args, std::string& out) {
    return change_trunk(sw, args, list_change::replace, out);
}

bool trunk_add(simulated_switch& sw, const command_args& args, std::string& out) {
    return change_trunk(sw, args, list_change::add, out);
}

bool trunk_remove(simulated_switch& sw, const command_args& args, std::string& out) {
    return change_trunk(sw, args, list_change::remove, out);
}

bool describe(simulated_switch& sw, const command_args& args, std::string&) {
    current(sw).description = args.text;
    return true;
}

bool undescribe(simulated_switch& sw, const command_args&, std::string&) {
    current(sw).description.clear();
    return true;
}

bool run_exec_line(simulated_switch& sw, const command_args& args, std::string& out);

using w = command_word;
constexpr w access_word{"access", "Set access mode characteristics of the interface"};
constexpr w add_word{"add", "add VLANs to the current list"};
constexpr w allowed_word{"allowed",
                         "Set allowed VLAN characteristics when interface is in trunking mode"};
constexpr w brief_word{"brief", "VTP all VLAN status in brief"};
constexpr w configure_word{"configure", "Enter configuration mode"};
constexpr w copy_word{"copy", "Copy from one file to another"};
constexpr w description_word{"description", "Interface specific description"};
constexpr w disable_word{"disable", "Turn off privileged commands"};
constexpr w do_word{"do", "To run exec commands in config mode"};
constexpr w enable_word{"enable", "Turn on privileged commands"};
constexpr w end_word{"end", "Exit from configure mode"};
constexpr w exec_exit_word{"exit", "Exit from the EXEC"};
constexpr w config_exit_word{"exit", "Exit from configure mode"};
constexpr w mode_exit_word{"exit", "Apply changes, bump revision number, and exit mode"};
constexpr w hostname_word{"hostname", "Set system's network name"};
constexpr w interface_word{"interface", "Select an interface to configure"};
constexpr w interfaces_word{"interfaces", "Interface status and configuration"};
constexpr w length_word{"length", "Set number of lines on a screen"};
constexpr w logout_word{"logout", "Exit from the EXEC"};
constexpr w memory_word{"memory", "Write to NV memory"};
constexpr w mode_word{"mode", "Set trunking mode of the interface"};
constexpr w access_mode_word{"access", "Set trunking mode to ACCESS unconditionally"};
constexpr w trunk_mode_word{"trunk", "Set trunking mode to TRUNK unconditionally"};
constexpr w name_word{"name", "Ascii name of the VLAN"};
constexpr w no_word{"no", "Negate a command or set its defaults"};
constexpr w remove_word{"remove", "remove VLANs from the current list"};
constexpr w running_source_word{"running-config", "Copy from current system configuration"};
constexpr w running_word{"running-config", "Current operating configuration"};
constexpr w show_word{"show", "Show running system information"};
constexpr w shutdown_word{"shutdown", "Shutdown the selected interface"};
constexpr w startup_target_word{"startup-config", "Copy to startup configuration"};
constexpr w startup_word{"startup-config", "Contents of startup configuration"};
constexpr w status_word{"status", "Show interface line status"};
constexpr w switchport_word{"switchport", "Set switching mode characteristics"};
constexpr w terminal_word{"terminal", "Set terminal line parameters"};
constexpr w from_terminal_word{"terminal", "Configure from the terminal"};
constexpr w trunk_word{"trunk", "Set trunking characteristics of the interface"};
constexpr w show_vlan_word{"vlan", "VTP VLAN status"};
constexpr w vlan_word{"vlan", "Vlan commands"};
constexpr w access_vlan_word{"vlan", "Set VLAN when interface is in access mode"};
constexpr w allowed_vlan_word{"vlan", "Set allowed VLANs when interface is in trunking mode"};
constexpr w width_word{"width", "Set width of the display terminal"};
constexpr w write_word{"write", "Write running configuration to memory, network, or terminal"};

constexpr w vlan_id{nullptr, "VLAN ID", word_kind::number, 1, sim_max_vlan};
constexpr w vlan_list{"WORD", "VLAN IDs of the allowed VLANs when this port is in trunking mode",
                      word_kind::vlan_list};
constexpr w port_name{"GigabitEthernet", "GigabitEthernet IEEE 802.3z", word_kind::port};
constexpr w length_number{nullptr, "Number of lines on screen (0 for no pausing)",
                          word_kind::number, 0, 512};
constexpr w width_number{nullptr, "Number of characters on a screen line", word_kind::number, 0,
                         512};
constexpr w host_name{"WORD", "This system's network name", word_kind::word};
constexpr w vlan_name{"WORD", "The ascii name for the VLAN", word_kind::word};
constexpr w exec_line{"LINE", "Exec Command", word_kind::line};
constexpr w description_line{"LINE", "Up to 240 characters describing this interface",
                             word_kind::line};

// User mode's commands are privileged mode's too: its table searches them after its own.
constexpr command_row user_rows[] = {
    {{enable_word}, enable, sim_mode::same},
    {{show_word, show_vlan_word}, show_vlan_all, sim_mode::same},
    {{show_word, show_vlan_word, brief_word}, show_vlan_brief, sim_mode::same},
    {{show_word, interfaces_word, status_word}, show_status, sim_mode::same},
    {{terminal_word, length_word, length_number}, terminal_length, sim_mode::same},
    {{terminal_word, width_word, width_number}, terminal_width, sim_mode::same},
    {{exec_exit_word}, logout, sim_mode::same},
    {{logout_word}, logout, sim_mode::same},
};

constexpr command_row privileged_rows[] = {
    {{configure_word}, configure, sim_mode::config},
    {{configure_word, from_terminal_word}, configure, sim_mode::config},
    {{copy_word, running_source_word, startup_target_word}, copy_to_startup, sim_mode::same},
    {{disable_word}, nothing, sim_mode::user_exec},
    {{enable_word}, nothing, sim_mode::same},
    {{show_word, running_word}, show_running, sim_mode::same},
    {{show_word, startup_word}, show_startup, sim_mode::same},
    {{write_word}, write_memory, sim_mode::same},
    {{write_word, memory_word}, write_memory, sim_mode::same},
};

// Global configuration: taken in every configuration sub-mode too.
constexpr command_row config_rows[] = {
    {{vlan_word, vlan_id}, create_vlan, sim_mode::config_vlan},
    {{no_word, vlan_word, vlan_id}, delete_vlan, sim_mode::config},
    {{interface_word, port_name}, enter_interface, sim_mode::config_if},
    {{hostname_word, host_name}, set_hostname, sim_mode::same},
    {{do_word, exec_line}, run_exec_line, sim_mode::same},
    {{end_word}, nothing, sim_mode::privileged},
    {{config_exit_word}, nothing, sim_mode::privileged},
};

constexpr command_row vlan_rows[] = {
    {{name_word, vlan_name}, name_vlan, sim_mode::same},
    {{no_word, name_word}, unname_vlan, sim_mode::same},
    {{mode_exit_word}, nothing, sim_mode::config},
};

constexpr command_row interface_rows[] = {
    {{shutdown_word}, shut_down, sim_mode::same},
    {{no_word, shutdown_word}, bring_up, sim_mode::same},
    {{switchport_word, mode_word, access_mode_word}, mode_access, sim_mode::same},
    {{switchport_word, mode_word, trunk_mode_word}, mode_trunk, sim_mode::same},
    {{switchport_word, access_word, access_vlan_word, vlan_id}, access_vlan, sim_mode::same},
    {{no_word, switchport_word, access_word, access_vlan_word}, no_access_vlan, sim_mode::same},
    {{switchport_word, trunk_word, allowed_word, allowed_vlan_word, vlan_list},
     trunk_set,
     sim_mode::same},
    {{switchport_word, trunk_word, allowed_word, allowed_vlan_word, add_word, vlan_list},
     trunk_add,
     sim_mode::same},
    {{switchport_word, trunk_word, allowed_word, allowed_vlan_word, remove_word, vlan_list},
     trunk_remove,
     sim_mode::same},
    {{description_word, description_line}, describe, sim_mode::same},
    {{no_word, description_word}, undescribe, sim_mode::same},
    {{mode_exit_word}, nothing, sim_mode::config},
};

// A line that needs no command: a login, a password or the answer to a question.
using line_handler = std::string (*)(simulated_switch& sw, const std::string& line);

std::string login_user(simulated_switch& sw, const std::string& line) {
    if (line.empty()) {
        sw.banner_due = true;
        return {};
    }
    sw.typed_user = line;
    sw.mode = sim_mode::login_password;
    return {};
}

std::string login_password(simulated_switch& sw, const std::string& line) {
    const bool good = !sw.settings.faults.refuse_login && sw.typed_user == sw.settings.user &&
                      line == sw.settings.password;
    sw.typed_user.clear();
    if (!good) {
        sw.mode = sim_mode::login_user;
        return "% Login invalid\r\n\r\n";
    }
    sw.mode = sim_mode::user_exec;
    return {};
}

std::string enable_password(simulated_switch& sw, const std::string& line) {
    if (line == sw.settings.enable_secret) {
        sw.mode = sim_mode::privileged;
        return {};
    }
    if (++sw.secret_tries < 3) return {};
    sw.mode = sim_mode::user_exec;
    return "% Bad secrets\r\n\r\n";
}

std::string copy_destination(simulated_switch& sw, const std::string& line) {
    sw.mode = sw.after_question;
    const std::size_t first = line.find_first_not_of(' ');
    const std::string name = first == std::string::npos
                                 ? ""
                                 : line.substr(first, line.find_last_not_of(' ') + 1 - first);
    if (!name.empty() && name != "startup-config")
        return "%Error opening flash:" + name + " (Permission denied)\r\n";
    sw.startup = sw.running;
    return saved;
}

// One handler per CLI mode: its prompt, and either its command tables (its own, then its
// parent's) or a handler for a line that is no command.
struct mode_handler {
    const char* prompt_suffix;  // after the host name; the others stand alone
    bool shows_host;
    std::vector<command_table> tables;
    line_handler take_line;
};

const mode_handler handlers[] = {
    {"Username: ", false, {}, login_user},
    {"Password: ", false, {}, login_password},
    {">", true, {user_rows}, nullptr},
    {"#", true, {privileged_rows, user_rows}, nullptr},
    {"(config)#", true, {config_rows}, nullptr},
    {"(config-vlan)#", true, {vlan_rows, config_rows}, nullptr},
    {"(config-if)#", true, {interface_rows, config_rows}, nullptr},
    {"Password: ", false, {}, enable_password},
    {"Destination filename [startup-config]? ", false, {}, copy_destination},
};

const mode_handler& handler_of(sim_mode mode) {
    return handlers[static_cast<int>(mode)];
}

// Runs a command line against the tables; the errors point into the line as typed.
std::string run_command(simulated_switch& sw, const std::vector<command_table>& tables,
                        const std::string& line, std::size_t prompt_width, bool moves) {
    const command_match match = match_command(tables, line, sw.settings.ports);
    if (match.kind != match_kind::complete) return match_error(match, line, prompt_width);
    std::string out;
    if (match.row->action(sw, match.args, out) && moves && match.row->next != sim_mode::same)
        sw.mode = match.row->next;
    return out;
}

// "do LINE": a privileged command from a configuration mode, which stays as it is (so the prompt
// is still the one the line was typed at).
bool run_exec_line(simulated_switch& sw, const command_args& args, std::string& out) {
    out = run_command(sw, handler_of(sim_mode::privileged).tables, args.text,
                      prompt_of(sw).size() + args.text_column, false);
    return true;
}

// The fault that refuses a port line, as a switch does one that names a VLAN it can't take: the
// caret under the line's last word.
bool refused_port_line(const simulated_switch& sw, const std::string& line, std::string& out) {
    const std::string& refused = sw.settings.faults.refuse_port_line;
    if (refused.empty() || sw.mode != sim_mode::config_if) return false;
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line.compare(first, refused.size(), refused) != 0) {
        return false;
    }
    const std::size_t last_word = line.find_last_of(' ', line.find_last_not_of(' '));
    const std::size_t column = last_word == std::string::npos ? first : last_word + 1;
    out = std::string(prompt_of(sw).size() + column, ' ') +
          "^\r\n% Invalid input detected at '^' marker.\r\n\r\n";
    return true;
}

std::string run_line(simulated_switch& sw, const std::string& line) {
    std::string refusal;
    if (refused_port_line(sw, line, refusal)) return refusal;
    const mode_handler& handler = handler_of(sw.mode);
    if (handler.take_line != nullptr) return handler.take_line(sw, line);
    return run_command(sw, handler.tables, line, prompt_of(sw).size(), true);
}

key_mode key_mode_of(const simulated_switch& sw) {
    const bool secret = sw.mode == sim_mode::login_password || sw.mode == sim_mode::enable_password;
    return {!secret, handler_of(sw.mode).take_line == nullptr};
}

void pause_ms(long ms) {
    if (ms <= 0) return;
    timespec delay{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&delay, &delay) != 0) {
    }
}

// Queued: what one input brings goes out in one write, as from a console's output buffer.
void send(const simulated_switch& sw, console_io& io, const std::string& text,
          send_kind kind = send_kind::output) {
    if (!sw.settings.faults.silent) io_queue(io, text.data(), text.size(), kind);
}

void show_prompt(simulated_switch& sw, console_io& io) {
    io.mask_input = !key_mode_of(sw).echo;
    if (sw.mode == sim_mode::login_user && sw.banner_due && !sw.settings.banner.empty()) {
        std::string banner;
        for (const char c : sw.settings.banner)
            banner += c == '\n' ? std::string("\r\n") : std::string(1, c);
        send(sw, io, banner + "\r\n\r\n");
    }
    sw.banner_due = false;
    send(sw, io, prompt_of(sw));
}

// Returns false when the console hangs up, or the tool's end is gone.
bool end_line(simulated_switch& sw, console_io& io) {
    const long number = ++sw.lines_received;
    const switch_faults& faults = sw.settings.faults;
    const std::string line = sw.term.line;
    sw.term.line.clear();
    if (number == faults.drop_line) return true;
    if (faults.hang_up_after > 0 && number >= faults.hang_up_after) return false;

    send(sw, io, "\r\n");
    if (!sw.awake) {
        sw.awake = true;
    } else {
        sw.link_came_up = false;
        const std::string answer = run_line(sw, line);
        if (sw.settings.reply_delay_ms > 0) {
            if (!io_flush(io)) return false;
            pause_ms(sw.settings.reply_delay_ms);
        }
        std::string screen;
        const bool held = terminal_output(sw.term, answer, screen);
        send(sw, io, screen);
        if (held) return true;       // the prompt comes after the last page
        if (!sw.awake) return true;  // logged out: the console waits for RETURN
        if (sw.link_came_up && faults.link_log) {
            // Log lines are not held back for the prompt: this one cuts it in two.
            const std::string prompt = prompt_of(sw);
            char log[96];
            std::snprintf(log, sizeof log,
                          "\r\n%%LINK-3-UPDOWN: Interface gi%d, changed state to up\r\n",
                          sw.current_port);
            send(sw, io, prompt.substr(0, prompt.size() / 2) + log);
        }
    }
    if (number == faults.zero_byte_line) send(sw, io, std::string(1, '\0'));
    show_prompt(sw, io);
    return true;
}

// A key that is not the end of a line.
void take_key(simulated_switch& sw, console_io& io, key_event event) {
    switch (event) {
        case key_event::help:
            send(sw, io,
                 "?\r\n" +
                     command_help(handler_of(sw.mode).tables, sw.term.line, sw.settings.ports,
                                  prompt_of(sw).size()) +
                     prompt_of(sw) + sw.term.line);
            break;
        case key_event::complete: {
            const std::string rest =
                complete_command(handler_of(sw.mode).tables, sw.term.line, sw.settings.ports);
            sw.term.line += rest;
            send(sw, io, rest, send_kind::echo);
            break;
        }
        case key_event::interrupt:
        case key_event::suspend:
            if (event == key_event::suspend && !in_config(sw.mode)) break;
            sw.term.line.clear();
            send(sw, io, event == key_event::interrupt ? "^C\r\n" : "^Z\r\n");
            if (in_config(sw.mode)) sw.mode = sim_mode::privileged;
            if (sw.mode == sim_mode::copy_destination) sw.mode = sw.after_question;
            if (sw.mode == sim_mode::enable_password) sw.mode = sim_mode::user_exec;
            if (sw.mode == sim_mode::login_password) sw.mode = sim_mode::login_user;
            show_prompt(sw, io);
            break;
        case key_event::redraw: send(sw, io, "\r\n" + prompt_of(sw) + sw.term.line); break;
        case key_event::where:
            send(sw, io, "\r\n");
            show_prompt(sw, io);
            break;
        case key_event::output_done: show_prompt(sw, io); break;
        case key_event::none:
        case key_event::line: break;
    }
}

}  // namespace

void start_switch(simulated_switch& sw, const switch_settings& settings) {
    sw = simulated_switch{};
    sw.settings = settings;
    sw.mode = settings.start;
    sw.running.hostname = settings.hostname;
    sw.running.vlans.set(1);
    for (sim_port& port : sw.running.ports) port.allowed.set(1);
    sw.startup = sw.running;
    if (sw.mode == sim_mode::config_if) sw.current_port = 1;
    if (sw.mode == sim_mode::config_vlan) sw.current_vlan = 1;
    sw.awake = !settings.faults.login_needs_return && !settings.press_return;
}

std::string prompt_of(const simulated_switch& sw) {
    const mode_handler& handler = handler_of(sw.mode);
    if (!handler.shows_host) return handler.prompt_suffix;
    return sw.running.hostname + handler.prompt_suffix;
}

bool switch_input(simulated_switch& sw, console_io& io, const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Asleep, the console waits for a carriage return and drops every other key.
        if (!sw.awake && bytes[i] != '\r') continue;
        char byte = bytes[i];
        // Line noise: one letter of the line's first word comes through as another.
        if (sw.lines_received + 1 == sw.settings.faults.garble_line && sw.term.line.size() == 1 &&
            std::isalpha(static_cast<unsigned char>(byte))) {
            byte = byte == 'x' ? 'q' : 'x';
        }
        // A key at " --More-- " brings output; any other, its echo.
        const send_kind kind = terminal_paging(sw.term) ? send_kind::output : send_kind::echo;
        std::string screen;
        const key_event event = terminal_key(sw.term, byte, key_mode_of(sw), screen);
        const bool lost = sw.lines_received + 1 == sw.settings.faults.drop_line;
        if (!lost) send(sw, io, screen, kind);
        if (event == key_event::line) {
            if (!end_line(sw, io)) return false;
        } else if (!lost) {
            take_key(sw, io, event);
        }
    }
    return io_flush(io);
}

void serve_switch(simulated_switch& sw, console_io& io, console_pty& pty, int stop_fd) {
    io.stop_fd = stop_fd;
    if (sw.settings.press_return && !sw.awake) {
        send(sw, io, "\r\nPress RETURN to get started.\r\n");
        if (!io_flush(io)) return;
    }
    char bytes[4096];
    for (;;) {
        const ssize_t count = io_receive(io, bytes, sizeof bytes, -1);
        if (count == io_stopped || count == io_gone) return;
        if (count > 0 && !switch_input(sw, io, bytes, static_cast<std::size_t>(count))) {
            if (io.stalled || io.stopped) return;
            hang_up(pty);
            return;
        }
    }
}

bool mode_from_name(const char* name, sim_mode& mode) {
    constexpr struct {
        const char* name;
        sim_mode mode;
    } names[] = {
        {"login", sim_mode::login_user},      {"user", sim_mode::user_exec},
        {"privileged", sim_mode::privileged}, {"config", sim_mode::config},
        {"vlan", sim_mode::config_vlan},      {"interface", sim_mode::config_if},
    };
    for (const auto& entry : names) {
        if (std::strcmp(entry.name, name) == 0) {
            mode = entry.mode;
            return true;
        }
    }
    return false;
}
