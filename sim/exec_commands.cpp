// User and privileged mode: the exec commands, show among them (whose layouts are in show.cpp).
#include <string>
#include <type_traits>

#include "sim/command_set.h"
#include "sim/show.h"

namespace {

// Runs the exec lines: logging out, raising privilege, saving, terminal settings and the show
// commands. A row normally names the mode that follows, but where the action must choose it, the
// row says stay and the action sets sw.mode itself, as logout, enable and copy_to_startup do. Most
// show rows need no function of their own: the show and show_one templates turn a layout function
// and its fixed settings into an action, passing through lay_out and part_of. Two VLAN lookups are
// written out because they can end in a "not found" answer.
constexpr char config_banner[] =
    "Enter configuration commands, one per line.  End with CNTL/Z.\r\n";

// As IOS ends a console session: the line is free again, and the login comes on a carriage return.
bool logout(simulated_switch& sw, const command_args&, std::string& out) {
    // Only the session's state is reset here. The running configuration and the terminal settings
    // are left alone, so unsaved changes outlast the logout, and a changed hostname shows in the
    // closing text.
    sw.mode = sim_mode::login_user;
    sw.banner_due = true;
    sw.logged_in.clear();
    sw.awake = false;
    out = "\r\n\r\n" + sw.running.hostname +
          " con0 is now available\r\n\r\n\r\n\r\n\r\n\r\nPress RETURN to get started.\r\n";
    return true;
}

bool enable(simulated_switch& sw, const command_args&, std::string&) {
    // Each "enable" starts the count of tries afresh. With no secret set there is nothing to ask,
    // so the switch goes straight to privileged mode.
    sw.secret_tries = 0;
    sw.mode = sw.settings.enable_secret.empty() ? sim_mode::privileged : sim_mode::enable_password;
    return true;
}

bool configure(simulated_switch&, const command_args&, std::string& out) {
    // The action only prints the banner; the change to configuration mode comes from the row's
    // next mode.
    out = config_banner;
    return true;
}

bool write_memory(simulated_switch& sw, const command_args&, std::string& out) {
    // The line counts as run whatever save_config reports, since its text is the only result
    // taken.
    out = save_config(sw);
    return true;
}

bool copy_to_startup(simulated_switch& sw, const command_args&, std::string&) {
    // The current mode must be kept before the next line overwrites it, or copy_destination itself
    // would be remembered. Nothing is copied yet: this only moves the switch to the question.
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

// A show command's action names its layout (show.cpp) and the settings it takes; show_one adds
// the number of the port or VLAN that the line names. A member of the switch among the settings
// stands for that part of it (its running or its startup configuration).
template <auto setting>
decltype(auto) part_of(const simulated_switch& sw) {
    // A member pointer such as running gives a reference to that part of the switch, and any other
    // setting gives its own value, such as 0 for every_port. The decltype(auto) return type keeps
    // the reference; plain auto would copy the whole configuration on each call.
    if constexpr (std::is_member_object_pointer_v<decltype(setting)>) {
        return (sw.*setting);
    } else {
        return setting;
    }
}

template <auto layout, auto... settings, typename... numbers>
std::string lay_out(const simulated_switch& sw, numbers... number) {
    // Some layouts take the switch first and others only the settings, so the compiler tries the
    // form with the switch and falls back to the other. Only the chosen call is compiled. For
    // example, show<show_vlan, brief, every_vlan> becomes show_vlan(sw, true, 0). The layout is
    // called through a pointer, which carries no default arguments, so a row must spell out every
    // setting.
    if constexpr (std::is_invocable_v<decltype(layout), const simulated_switch&,
                                      decltype(part_of<settings>(sw))..., numbers...>) {
        return layout(sw, part_of<settings>(sw)..., number...);
    } else {
        return layout(part_of<settings>(sw)..., number...);
    }
}

template <auto layout, auto... settings>
bool show(simulated_switch& sw, const command_args&, std::string& out) {
    // No number is added here, so the row itself must supply one where the layout expects it,
    // usually every_port or every_vlan.
    out = lay_out<layout, settings...>(sw);
    return true;
}

template <auto layout, auto... settings>
bool show_one(simulated_switch& sw, const command_args& args, std::string& out) {
    // The number goes last, after the fixed settings, wherever it stood in the line: "show
    // interfaces gi3 status" passes 3 in the place where the form without a port passes
    // every_port.
    out = lay_out<layout, settings...>(sw, static_cast<int>(args.numbers[0]));
    return true;
}

// Ports and VLANs count from 1, so 0 is free to mean all of them.
constexpr int every_port = 0, every_vlan = 0;
constexpr bool brief = true, in_full = false;
constexpr bool as_running = true, as_startup = false;
// Template arguments are fixed at compile time, before there is a switch, so these name the member
// and part_of applies it to the switch at run time.
constexpr auto running = &simulated_switch::running;
constexpr auto startup = &simulated_switch::startup;

bool show_vlan_id(simulated_switch& sw, const command_args& args, std::string& out) {
    const int vlan = static_cast<int>(args.numbers[0]);
    // VLANs 1002 to 1005 are laid out without looking in the database, so 1003 is shown even if
    // its bit is clear, while an uncreated 50 gets the "not found" text. That text is an answer,
    // not a refusal, hence the true.
    const bool reserved = vlan >= 1002 && vlan <= 1005;
    if (!reserved && !sw.running.vlans.test(static_cast<std::size_t>(vlan))) {
        out = "VLAN id " + std::to_string(vlan) + " not found in current VLAN database\r\n";
        return true;
    }
    out = show_vlan(sw, in_full, vlan);
    return true;
}

bool show_vlan_name(simulated_switch& sw, const command_args& args, std::string& out) {
    // Searches upwards and stops at the first equal name, so the lowest VLAN wins if two share
    // one. The whole name must match, and only VLANs in the database are compared: 1002 to 1005
    // get no exception here.
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
        if (!sw.running.vlans.test(static_cast<std::size_t>(vlan))) continue;
        if (args.text == vlan_name(sw.running, vlan)) {
            out = show_vlan(sw, in_full, vlan);
            return true;
        }
    }
    out = "VLAN " + args.text + " not found in current VLAN database\r\n";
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
// Keywords can be shortened while they stay unique, so a new one can break an abbreviation already
// in use: "con" and "cop" are the shortest that tell configure from copy.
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
// The same keyword is defined more than once where its help depends on its place: running-config
// is a source after "copy" and a thing to display after "show".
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

// These bounds are the only check on the value, as the action casts it to int and stores it. Both
// ends are accepted.
constexpr w length_number{nullptr, "Number of lines on screen (0 for no pausing)",
                          word_kind::number, 0, 512};
constexpr w width_number{nullptr, "Number of characters on a screen line", word_kind::number, 0,
                         512};

// User mode's commands are privileged mode's too: its table searches them after its own.
// clang-format off
constexpr command_row user_rows[] = {
    {{enable_word}, enable, stay},
    {{show_word, show_vlan_word}, show<show_vlan, in_full, every_vlan>, stay},
    {{show_word, show_vlan_word, brief_word}, show<show_vlan, brief, every_vlan>, stay},
    {{show_word, show_vlan_word, id_word, vlan_id}, show_vlan_id, stay},
    {{show_word, show_vlan_word, name_word, name_text}, show_vlan_name, stay},
    {{show_word, interfaces_word, status_word}, show<show_interfaces_status, every_port>, stay},
    {{show_word, interfaces_word, port_name, status_word}, show_one<show_interfaces_status>, stay},
    {{show_word, interfaces_word, switchport_word},
     show<show_interfaces_switchport, every_port>, stay},
    {{show_word, interfaces_word, port_name, switchport_word},
     show_one<show_interfaces_switchport>, stay},
    {{show_word, interfaces_word, trunk_word}, show<show_interfaces_trunk>, stay},
    {{show_word, interfaces_word}, show<show_interfaces, every_port>, stay},
    {{show_word, interfaces_word, port_name}, show_one<show_interfaces>, stay},
    {{show_word, interfaces_word, description_word}, show<show_interfaces_description>, stay},
    {{show_word, ip_word, ip_interface_word, ip_brief_word}, show<show_ip_interface_brief>, stay},
    {{show_word, mac_word, address_table_word}, show<show_mac_address_table>, stay},
    {{show_word, inventory_word}, show<show_inventory>, stay},
    {{show_word, version_word}, show<show_version>, stay},
    {{terminal_word, length_word, length_number}, terminal_length, stay},
    {{terminal_word, width_word, width_number}, terminal_width, stay},
    {{exec_exit_word}, logout, stay},
    {{logout_word}, logout, stay},
};
// clang-format on

// clang-format off
constexpr command_row privileged_rows[] = {
    {{configure_word}, configure, sim_mode::config},
    {{configure_word, from_terminal_word}, configure, sim_mode::config},
    {{copy_word, running_source_word, startup_target_word}, copy_to_startup, stay},
    {{disable_word}, nothing, sim_mode::user_exec},
    {{enable_word}, nothing, stay},
    {{show_word, running_word}, show<show_config, running, as_running, every_port>, stay},
    {{show_word, running_word, interface_word, port_name},
     show_one<show_config, running, as_running>, stay},
    {{show_word, running_word, running_vlan_word},
     show<show_config_vlans, running, every_vlan>, stay},
    {{show_word, running_word, running_vlan_word, vlan_id},
     show_one<show_config_vlans, running>, stay},
    {{show_word, startup_word}, show<show_config, startup, as_startup, every_port>, stay},
    {{write_word}, write_memory, stay},
    {{write_word, memory_word}, write_memory, stay},
};
// clang-format on

}  // namespace

// A row placed in this table can be run without "enable" first, so commands meant for privileged
// mode alone belong in the other one.
const command_table user_commands = user_rows;
// Searched ahead of the user rows, so "enable" typed in privileged mode finds the row that does
// nothing and does not ask for the secret again.
const command_table privileged_commands = privileged_rows;
