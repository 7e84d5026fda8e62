// Global configuration mode, whose commands every configuration sub-mode takes too, and the
// console line's own mode ("line console 0").
#include <string>

#include "sim/command_set.h"

namespace {

// Runs the configuration lines and ties each form of line to its action and the mode that follows.
// An action changes the running configuration or picks what the next mode works on (current_vlan,
// current_port or range), or returns false with the refusal in out. VLAN lines have two forms: a
// single number goes straight to its action, while a list is first read into a vlan_set. Both
// forms of creation end in enter_vlans, and the list form of deletion calls the single one for
// each VLAN.
bool create_vlan(simulated_switch& sw, const command_args& args, std::string& out) {
    if (sw.settings.faults.refuse_vlan) {
        out = "% VLAN database is locked.\r\n";
        return false;
    }
    sw.current_vlan = static_cast<int>(args.numbers[0]);
    vlan_set vlans;
    vlans.set(static_cast<std::size_t>(sw.current_vlan));
    out = enter_vlans(sw, vlans);
    return true;
}

bool delete_vlan(simulated_switch& sw, const command_args& args, std::string& out) {
    const int vlan = static_cast<int>(args.numbers[0]);
    // VLAN 1 and 1002 to 1005 are refused, while 1001 and 1006 go through. Whether the VLAN exists
    // is not asked, so deleting an absent one succeeds without a message.
    if (vlan == 1 || (vlan >= 1002 && vlan <= 1005)) {
        out = "%Default VLAN " + std::to_string(vlan) + " may not be deleted.\r\n";
        return false;
    }
    sw.running.vlans.reset(static_cast<std::size_t>(vlan));
    sw.running.vlan_names.erase(vlan);
    return true;
}

// "vlan LIST", where the list is more than the one VLAN that the usual form takes, or bad.
bool create_vlans(simulated_switch& sw, const command_args& args, std::string& out) {
    vlan_set vlans;
    // An empty refusal means that the list was read. This comes before the lock check, so a bad
    // list gets its own message even when the database is locked.
    out = vlan_list_refusal(read_vlan_list(args.text, vlans), args.text);
    if (!out.empty()) return false;
    if (sw.settings.faults.refuse_vlan) {
        out = "% VLAN database is locked.\r\n";
        return false;
    }
    // Counting down makes the lowest VLAN the last one assigned: 10,20-30 leaves current_vlan at
    // 10.
    for (int vlan = sim_max_vlan; vlan >= 1; --vlan)
        if (vlans.test(static_cast<std::size_t>(vlan))) sw.current_vlan = vlan;
    out = enter_vlans(sw, vlans);
    return true;
}

bool delete_vlans(simulated_switch& sw, const command_args& args, std::string& out) {
    vlan_set vlans;
    out = vlan_list_refusal(read_vlan_list(args.text, vlans), args.text);
    if (!out.empty()) return false;
    // Deletion runs upwards and stops at the first refusal, with earlier deletions kept: 900-1003
    // removes 900 to 1001, then ends with the message for 1002.
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
        if (!vlans.test(static_cast<std::size_t>(vlan))) continue;
        command_args one;
        one.numbers[0] = vlan;
        if (!delete_vlan(sw, one, out)) return false;
    }
    return true;
}

// "default interface PORT": the port as the switch started with it.
bool default_interface(simulated_switch& sw, const command_args& args, std::string& out) {
    const int number = static_cast<int>(args.numbers[0]);
    const sim_port fresh = start_port(sw.settings);
    set_shutdown(sw, number, fresh.shutdown);
    // Ports count from 1 but are stored from 0, so gi1 is ports[0]. The match admits only the
    // switch's own port numbers, which keeps the index in range.
    sw.running.ports[number - 1] = fresh;
    out = "Interface " + interface_name(number) + " set to default configuration\r\n";
    return true;
}

bool enter_interface(simulated_switch& sw, const command_args& args, std::string& out) {
    // With refuse_interface at 2, the first two attempts are refused and counted, and the third
    // gets in.
    if (sw.interfaces_refused < sw.settings.faults.refuse_interface) {
        ++sw.interfaces_refused;
        out = "% Interface is busy.\r\n";
        return false;
    }
    sw.current_port = static_cast<int>(args.numbers[0]);
    return true;
}

// "interface range gi1 - 4, gi6".
bool enter_range(simulated_switch& sw, const command_args& args, std::string& out) {
    const list_problem problem =
        read_port_list(args.text, port_list_form::typed, sw.settings.ports, sw.range);
    if (problem.fault == list_fault::none) return true;
    // The caret's offset is within the list, so the prompt and the words before it are added: an
    // 11-character prompt, 16 for "interface range " and offset 6 give column 33.
    out = invalid_input(prompt_of(sw).size() + args.text_column + problem.caret);
    return false;
}

bool set_hostname(simulated_switch& sw, const command_args& args, std::string&) {
    sw.running.hostname = args.text;
    return true;
}

// "logging console", "logging synchronous" and their "no" forms: each row names its setting.
template <bool simulated_switch::*setting, bool on>
bool set_logging(simulated_switch& sw, const command_args&, std::string&) {
    sw.*setting = on;
    return true;
}

// Member pointers can be template arguments, so each row gets a plain function, the only thing
// that command_action can hold.
constexpr auto console_logging = &simulated_switch::logging_console;
constexpr auto synchronous = &simulated_switch::logging_synchronous;

using w = command_word;
constexpr w console_word{"console", "Primary terminal line"};
constexpr w logging_console_word{"console", "Set console logging parameters"};
constexpr w default_word{"default", "Set a command to its defaults"};
constexpr w do_word{"do", "To run exec commands in config mode"};
constexpr w end_word{"end", "Exit from configure mode"};
constexpr w config_exit_word{"exit", "Exit from configure mode"};
constexpr w line_exit_word{"exit", "Exit from line configuration mode"};
constexpr w hostname_word{"hostname", "Set system's network name"};
constexpr w interface_word{"interface", "Select an interface to configure"};
constexpr w line_word{"line", "Configure a terminal line"};
constexpr w logging_word{"logging", "Modify message logging facilities"};
constexpr w line_logging_word{"logging", "Modify message logging facilities"};
constexpr w range_word{"range", "interface range command"};
constexpr w synchronous_word{"synchronous", "Synchronized message output"};
constexpr w vlan_word{"vlan", "Vlan commands"};

// Low and high are both 0, so no other line number is accepted.
constexpr w line_number{nullptr, "First Line number", word_kind::number, 0, 0};
constexpr w host_name{"WORD", "This system's network name", word_kind::word};
constexpr w exec_line{"LINE", "Exec Command", word_kind::line};
// Takes any one word, so good lists and malformed ones alike reach read_vlan_list, which tells
// them apart.
constexpr w vlan_ids{"WORD", "ISL VLAN IDs 1-4094", word_kind::unlisted};
constexpr w range_list{"LINE", "Interfaces: GigabitEthernet N [- N] [, ...]", word_kind::line};

// Sub-modes search these rows too, so the next mode matters: "no vlan 20" typed under an interface
// goes back to config, while "hostname" stays put. Keep the number rows above the list rows, as
// the earlier wins an equal match.
constexpr command_row config_rows[] = {
    {{vlan_word, vlan_id}, create_vlan, sim_mode::config_vlan},
    {{no_word, vlan_word, vlan_id}, delete_vlan, sim_mode::config},
    {{vlan_word, vlan_ids}, create_vlans, sim_mode::config_vlan},
    {{no_word, vlan_word, vlan_ids}, delete_vlans, sim_mode::config},
    {{default_word, interface_word, port_name}, default_interface, stay},
    {{interface_word, port_name}, enter_interface, sim_mode::config_if},
    {{interface_word, range_word, range_list}, enter_range, sim_mode::config_if_range},
    {{hostname_word, host_name}, set_hostname, stay},
    {{line_word, console_word, line_number}, nothing, sim_mode::config_line},
    {{logging_word, logging_console_word}, set_logging<console_logging, true>, stay},
    {{no_word, logging_word, logging_console_word}, set_logging<console_logging, false>, stay},
    {{do_word, exec_line}, run_exec_line, stay},
    {{end_word}, nothing, sim_mode::privileged},
    {{config_exit_word}, nothing, sim_mode::privileged},
};

// This "exit" is found before the parent's and goes up one mode only; "end" is not here, so it
// comes from config_rows and leaves configuration altogether.
constexpr command_row line_rows[] = {
    {{line_logging_word, synchronous_word}, set_logging<synchronous, true>, stay},
    {{no_word, line_logging_word, synchronous_word}, set_logging<synchronous, false>, stay},
    {{line_exit_word}, nothing, sim_mode::config},
};

}  // namespace

const command_table config_commands = config_rows;
const command_table line_commands = line_rows;
