// Global configuration mode, whose commands every configuration sub-mode takes too, and the
// console line's own mode ("line console 0").
#include <algorithm>
#include <string>

#include "sim/command_set.h"

namespace {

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
    if (vlan == 1 || (vlan >= 1002 && vlan <= 1005)) {
        out = "%Default VLAN " + std::to_string(vlan) + " may not be deleted.\r\n";
        return false;
    }
    sw.running.vlans.reset(static_cast<std::size_t>(vlan));
    sw.running.vlan_names.erase(vlan);
    return true;
}

// What IOS says of a VLAN list it can't take, from the first bad character on (1-based, as IOS
// counts); empty when the list is good, and vlans then holds it.
std::string vlan_list_problem(const std::string& list, vlan_set& vlans) {
    vlans.reset();
    long low = 0;
    long number = -1;  // the number being read; -1: none yet
    for (std::size_t at = 0; at <= list.size(); ++at) {
        const char c = at < list.size() ? list[at] : '\0';
        if (c >= '0' && c <= '9') {
            number = std::min(10000L, (number < 0 ? 0 : number * 10) + (c - '0'));
            continue;
        }
        std::string problem = "Command rejected: Bad VLAN list - character #";
        problem += std::to_string(at + 1);
        const std::string delimiter = c == '\0' ? "(EOL)" : "('" + std::string(1, c) + "')";
        if (c == '\0' && number < 0) {
            problem += " (EOL) ends the list where a VLAN number should be.\r\n";
            return problem;
        }
        if ((c != ',' && c != '-' && c != '\0') || number < 0) {
            problem += " is a non-numeric character ";
            problem += delimiter;
            problem += ".\r\n";
            return problem;
        }
        const bool out_of_range = number < 1 || number > sim_max_vlan;
        if (out_of_range || (c != '-' && low != 0 && number < low)) {
            problem += ' ';
            problem += delimiter;
            problem += out_of_range
                           ? " delimits a VLAN number which is out of the range 1..4094.\r\n"
                           : " delimits a VLAN range whose end is below its start.\r\n";
            return problem;
        }
        if (c == '-') {
            low = number;
        } else {
            for (long vlan = low == 0 ? number : low; vlan <= number; ++vlan)
                vlans.set(static_cast<std::size_t>(vlan));
            low = 0;
        }
        number = -1;
    }
    return {};
}

// "vlan LIST", where the list is more than the one VLAN that the usual form takes, or bad.
bool create_vlans(simulated_switch& sw, const command_args& args, std::string& out) {
    vlan_set vlans;
    out = vlan_list_problem(args.text, vlans);
    if (!out.empty()) return false;
    if (sw.settings.faults.refuse_vlan) {
        out = "% VLAN database is locked.\r\n";
        return false;
    }
    sw.running.vlans |= vlans;
    for (int vlan = sim_max_vlan; vlan >= 1; --vlan)
        if (vlans.test(static_cast<std::size_t>(vlan))) sw.current_vlan = vlan;
    return true;
}

bool delete_vlans(simulated_switch& sw, const command_args& args, std::string& out) {
    vlan_set vlans;
    out = vlan_list_problem(args.text, vlans);
    if (!out.empty()) return false;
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
    sw.running.ports[number - 1] = fresh;
    out = "Interface " + interface_name(number) + " set to default configuration\r\n";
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

// "gi1 - 4", "gi1-4, gi6", "GigabitEthernet1 - 2": the ports of an interface range.
bool range_of(const std::string& text, int ports, port_set& range) {
    range.reset();
    std::size_t at = 0;
    const auto skip_spaces = [&] {
        while (at < text.size() && text[at] == ' ') ++at;
    };
    const auto number = [&](int& value) {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == start || at - start > 3) return false;
        value = std::stoi(text.substr(start, at - start));
        return value >= 1 && value <= ports;
    };
    for (;;) {
        skip_spaces();
        const std::size_t letters = at;
        while (at < text.size() && ((text[at] | 0x20) >= 'a' && (text[at] | 0x20) <= 'z')) ++at;
        const std::string type = text.substr(letters, at - letters);
        if (!names_port_type(type)) return false;
        skip_spaces();
        int low = 0;
        if (!number(low)) return false;
        int high = low;
        skip_spaces();
        if (at < text.size() && text[at] == '-') {
            ++at;
            skip_spaces();
            if (!number(high) || high < low) return false;
            skip_spaces();
        }
        for (int port = low; port <= high; ++port) range.set(static_cast<std::size_t>(port));
        if (at == text.size()) return true;
        if (text[at] != ',') return false;
        ++at;
    }
}

bool enter_range(simulated_switch& sw, const command_args& args, std::string& out) {
    if (!range_of(args.text, sw.settings.ports, sw.range)) {
        out = "% Invalid input detected at '^' marker.\r\n\r\n";
        return false;
    }
    return true;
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

constexpr w line_number{nullptr, "First Line number", word_kind::number, 0, 0};
constexpr w host_name{"WORD", "This system's network name", word_kind::word};
constexpr w exec_line{"LINE", "Exec Command", word_kind::line};
constexpr w vlan_list{"WORD", "ISL VLAN IDs 1-4094", word_kind::unlisted};
constexpr w port_list{"LINE", "Interfaces: GigabitEthernet N [- N] [, ...]", word_kind::line};

constexpr command_row config_rows[] = {
    {{vlan_word, vlan_id}, create_vlan, sim_mode::config_vlan},
    {{no_word, vlan_word, vlan_id}, delete_vlan, sim_mode::config},
    {{vlan_word, vlan_list}, create_vlans, sim_mode::config_vlan},
    {{no_word, vlan_word, vlan_list}, delete_vlans, sim_mode::config},
    {{default_word, interface_word, port_name}, default_interface, stay},
    {{interface_word, port_name}, enter_interface, sim_mode::config_if},
    {{interface_word, range_word, port_list}, enter_range, sim_mode::config_if_range},
    {{hostname_word, host_name}, set_hostname, stay},
    {{line_word, console_word, line_number}, nothing, sim_mode::config_line},
    {{logging_word, logging_console_word}, set_logging<console_logging, true>, stay},
    {{no_word, logging_word, logging_console_word}, set_logging<console_logging, false>, stay},
    {{do_word, exec_line}, run_exec_line, stay},
    {{end_word}, nothing, sim_mode::privileged},
    {{config_exit_word}, nothing, sim_mode::privileged},
};

constexpr command_row line_rows[] = {
    {{line_logging_word, synchronous_word}, set_logging<synchronous, true>, stay},
    {{no_word, line_logging_word, synchronous_word}, set_logging<synchronous, false>, stay},
    {{line_exit_word}, nothing, sim_mode::config},
};

}  // namespace

const command_table config_commands = config_rows;
const command_table line_commands = line_rows;
