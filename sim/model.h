// The switch's configuration: its ports and VLANs, as the running and the startup configuration
// hold them, and the VLAN- and port-list forms that its commands and options take.
#pragma once

#include <bitset>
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
// "10,20-30", "all" or "none" into a set: false, with nothing set, when it is none of them.
bool parse_vlan_list(const std::string& list, vlan_set& vlans);
// "1-4,7", "all" or "none" into a set of ports 1 to 18: false, with nothing set, otherwise.
bool parse_port_list(const std::string& list, port_set& ports);
