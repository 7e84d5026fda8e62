// The switch's configuration: its ports and VLANs, as the running and the startup configuration
// hold them, and the VLAN- and port-list forms that its commands and options take.
#pragma once

#include <bitset>
#include <cstddef>
#include <map>
#include <string>

constexpr int sim_max_ports = 18;
constexpr int sim_max_vlan = 4094;

// The ports' type, the start of every port's full name.
inline constexpr char port_type[] = "GigabitEthernet";

using vlan_set = std::bitset<sim_max_vlan + 1>;
using port_set = std::bitset<sim_max_ports + 1>;

struct sim_port {
    bool shutdown = true;  // every port starts down, so that enabling it shows
    bool trunk = false;
    bool dynamic = true;  // no mode configured: dynamic auto, an access port while the far end
                          // asks for no trunk (and it never does here)
    int access_vlan = 1;
    vlan_set allowed;  // trunk VLANs
    std::string description;
    bool nonegotiate = false;
    bool portfast = false;
    std::string speed = "auto";
    std::string duplex = "auto";
    bool operator==(const sim_port&) const = default;
};

struct switch_config {
    std::string hostname;
    vlan_set vlans;  // 1 and those made; the reserved 1002-1005 are shown, not held
    std::map<int, std::string> vlan_names;  // VLANs without one show as VLAN0100
    sim_port ports[sim_max_ports];
    bool operator==(const switch_config&) const = default;
};

// A port's full name: "GigabitEthernet3".
std::string interface_name(int number);
// Whether word, case aside, is the port type or a start of it two letters long or more ("gi",
// "Gig", "GigabitEthernet").
bool names_port_type(const std::string& word);

// A VLAN's name: its own, "default" for VLAN 1, otherwise "VLAN0100".
std::string vlan_name(const switch_config& config, int vlan);

// "1-4094", "1,100,101", "10,20-30": a VLAN list as IOS writes it, ranges of three or more.
std::string vlan_ranges(const vlan_set& vlans);
// VLANs 1 to 4094.
vlan_set all_vlans();

// How a VLAN or port list goes wrong, in IOS's terms.
enum class list_fault {
    none,
    bad_character,  // one that has no place there: a letter, or a delimiter where a number goes
    ends_early,     // the list ends where a number should be
    out_of_range,   // a number past the switch's VLANs or ports
    below_start     // a range whose end is below its start
};

struct list_problem {
    list_fault fault = list_fault::none;
    std::size_t at = 0;     // the character IOS names: the bad one, or the one after the number
    std::size_t caret = 0;  // where IOS's caret goes: the bad character, or the bad number's start
};

// "10,20-30" into vlans, as IOS reads a VLAN list (leading zeros are digits like any other);
// nothing set when it is refused.
list_problem read_vlan_list(const std::string& list, vlan_set& vlans);
// What "vlan LIST" says of a refused list: "Command rejected: Bad VLAN list - character #5 ...".
std::string vlan_list_refusal(const list_problem& problem, const std::string& list);

// Which port list form: "gi1 - 4, gi6", each item with its port type, or bare "1-4,7".
enum class port_list_form { typed, bare };

// A port list into ports (1 to count; spaces around the numbers and dashes are taken); nothing
// set when it is refused.
list_problem read_port_list(const std::string& list, port_list_form form, int count,
                            port_set& ports);

// An option's list: "all", "none" or a list; false, with nothing set, when it is none of them.
bool vlan_option(const std::string& text, vlan_set& vlans);
bool port_option(const std::string& text, port_set& ports);
