// User and privileged mode: the exec commands, show among them (whose layouts are in show.cpp).
#include <string>

#include "sim/command_set.h"
#include "sim/show.h"

namespace {

constexpr char config_banner[] =
    "Enter configuration commands, one per line.  End with CNTL/Z.\r\n";

// As IOS ends a console session: the line is free again, and the login comes on a carriage return.
bool logout(simulated_switch& sw, const command_args&, std::string& out) {
    sw.mode = sim_mode::login_user;
    sw.banner_due = true;
    sw.logged_in.clear();
    sw.awake = false;
    out = "\r\n\r\n" + sw.running.hostname +
          " con0 is now available\r\n\r\n\r\n\r\n\r\n\r\nPress RETURN to get started.\r\n";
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
    out = save_config(sw);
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

bool show_vlan_id(simulated_switch& sw, const command_args& args, std::string& out) {
    const int vlan = static_cast<int>(args.numbers[0]);
    const bool reserved = vlan >= 1002 && vlan <= 1005;
    if (!reserved && !sw.running.vlans.test(static_cast<std::size_t>(vlan))) {
        out = "VLAN id " + std::to_string(vlan) + " not found in current VLAN database\r\n";
        return true;
    }
    out = show_vlan(sw, false, vlan);
    return true;
}

bool show_vlan_name(simulated_switch& sw, const command_args& args, std::string& out) {
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
        if (!sw.running.vlans.test(static_cast<std::size_t>(vlan))) continue;
        if (args.text == vlan_name(sw.running, vlan)) {
            out = show_vlan(sw, false, vlan);
            return true;
        }
    }
    out = "VLAN " + args.text + " not found in current VLAN database\r\n";
    return true;
}

bool show_status(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_interfaces_status(sw);
    return true;
}

bool show_port_status(simulated_switch& sw, const command_args& args, std::string& out) {
    out = show_interfaces_status(sw, static_cast<int>(args.numbers[0]));
    return true;
}

bool show_switchport(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_interfaces_switchport(sw);
    return true;
}

bool show_port_switchport(simulated_switch& sw, const command_args& args, std::string& out) {
    out = show_interfaces_switchport(sw, static_cast<int>(args.numbers[0]));
    return true;
}

bool show_trunk(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_interfaces_trunk(sw);
    return true;
}

bool show_all_interfaces(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_interfaces(sw);
    return true;
}

bool show_one_interface(simulated_switch& sw, const command_args& args, std::string& out) {
    out = show_interfaces(sw, static_cast<int>(args.numbers[0]));
    return true;
}

bool show_descriptions(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_interfaces_description(sw);
    return true;
}

bool show_ip_brief(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_ip_interface_brief(sw);
    return true;
}

bool show_mac_table(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_mac_address_table(sw);
    return true;
}

bool show_the_inventory(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_inventory(sw);
    return true;
}

bool show_the_version(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_version(sw);
    return true;
}

bool show_running(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_config(sw, sw.running, true);
    return true;
}

bool show_running_port(simulated_switch& sw, const command_args& args, std::string& out) {
    out = show_config(sw, sw.running, true, static_cast<int>(args.numbers[0]));
    return true;
}

bool show_running_vlans(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_config_vlans(sw.running);
    return true;
}

bool show_running_vlan(simulated_switch& sw, const command_args& args, std::string& out) {
    out = show_config_vlans(sw.running, static_cast<int>(args.numbers[0]));
    return true;
}

bool show_startup(simulated_switch& sw, const command_args&, std::string& out) {
    out = show_config(sw, sw.startup, false);
    return true;
}

using w = command_word;
constexpr w address_table_word{"address-table", "MAC forwarding table"};
constexpr w brief_word{"brief", "VTP all VLAN status in brief"};
constexpr w ip_brief_word{"brief", "Brief summary of IP status and configuration"};
constexpr w description_word{"description", "Show interface description"};
constexpr w inventory_word{"inventory", "Show the physical inventory"};
constexpr w ip_word{"ip", "IP information"};
constexpr w ip_interface_word{"interface", "IP interface status and configuration"};
constexpr w mac_word{"mac", "MAC configuration"};
constexpr w running_vlan_word{"vlan", "VLAN configuration"};
constexpr w configure_word{"configure", "Enter configuration mode"};
constexpr w copy_word{"copy", "Copy from one file to another"};
constexpr w disable_word{"disable", "Turn off privileged commands"};
constexpr w enable_word{"enable", "Turn on privileged commands"};
constexpr w exec_exit_word{"exit", "Exit from the EXEC"};
constexpr w id_word{"id", "VTP VLAN status by VLAN id"};
constexpr w interface_word{"interface", "Show interface configuration"};
constexpr w interfaces_word{"interfaces", "Interface status and configuration"};
constexpr w length_word{"length", "Set number of lines on a screen"};
constexpr w logout_word{"logout", "Exit from the EXEC"};
constexpr w memory_word{"memory", "Write to NV memory"};
constexpr w name_word{"name", "VTP VLAN status by VLAN name"};
constexpr w running_source_word{"running-config", "Copy from current system configuration"};
constexpr w running_word{"running-config", "Current operating configuration"};
constexpr w show_word{"show", "Show running system information"};
constexpr w startup_target_word{"startup-config", "Copy to startup configuration"};
constexpr w startup_word{"startup-config", "Contents of startup configuration"};
constexpr w status_word{"status", "Show interface line status"};
constexpr w switchport_word{"switchport", "Show interface switchport information"};
constexpr w terminal_word{"terminal", "Set terminal line parameters"};
constexpr w from_terminal_word{"terminal", "Configure from the terminal"};
constexpr w trunk_word{"trunk", "Show interface trunk information"};
constexpr w version_word{"version", "System hardware and software status"};
constexpr w show_vlan_word{"vlan", "VTP VLAN status"};
constexpr w width_word{"width", "Set width of the display terminal"};
constexpr w write_word{"write", "Write running configuration to memory, network, or terminal"};

constexpr w length_number{nullptr, "Number of lines on screen (0 for no pausing)",
                          word_kind::number, 0, 512};
constexpr w width_number{nullptr, "Number of characters on a screen line", word_kind::number, 0,
                         512};

// User mode's commands are privileged mode's too: its table searches them after its own.
constexpr command_row user_rows[] = {
    {{enable_word}, enable, sim_mode::same},
    {{show_word, show_vlan_word}, show_vlan_all, sim_mode::same},
    {{show_word, show_vlan_word, brief_word}, show_vlan_brief, sim_mode::same},
    {{show_word, show_vlan_word, id_word, vlan_id}, show_vlan_id, sim_mode::same},
    {{show_word, show_vlan_word, name_word, name_text}, show_vlan_name, sim_mode::same},
    {{show_word, interfaces_word, status_word}, show_status, sim_mode::same},
    {{show_word, interfaces_word, port_name, status_word}, show_port_status, sim_mode::same},
    {{show_word, interfaces_word, switchport_word}, show_switchport, sim_mode::same},
    {{show_word, interfaces_word, port_name, switchport_word},
     show_port_switchport,
     sim_mode::same},
    {{show_word, interfaces_word, trunk_word}, show_trunk, sim_mode::same},
    {{show_word, interfaces_word}, show_all_interfaces, sim_mode::same},
    {{show_word, interfaces_word, port_name}, show_one_interface, sim_mode::same},
    {{show_word, interfaces_word, description_word}, show_descriptions, sim_mode::same},
    {{show_word, ip_word, ip_interface_word, ip_brief_word}, show_ip_brief, sim_mode::same},
    {{show_word, mac_word, address_table_word}, show_mac_table, sim_mode::same},
    {{show_word, inventory_word}, show_the_inventory, sim_mode::same},
    {{show_word, version_word}, show_the_version, sim_mode::same},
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
    {{show_word, running_word, interface_word, port_name}, show_running_port, sim_mode::same},
    {{show_word, running_word, running_vlan_word}, show_running_vlans, sim_mode::same},
    {{show_word, running_word, running_vlan_word, vlan_id}, show_running_vlan, sim_mode::same},
    {{show_word, startup_word}, show_startup, sim_mode::same},
    {{write_word}, write_memory, sim_mode::same},
    {{write_word, memory_word}, write_memory, sim_mode::same},
};

}  // namespace

const command_table user_commands = user_rows;
const command_table privileged_commands = privileged_rows;
