// What the show commands print, in the layouts of an IOS 15 Catalyst-style switch, and the final
// state that kestrin-switch-sim prints when it ends.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/model.h"

struct simulated_switch;

// What the show commands print. port 0: every port.
std::string show_vlan(const simulated_switch& sw, bool brief, int only_vlan = 0);
std::string show_interfaces_status(const simulated_switch& sw, int port = 0);
std::string show_interfaces_switchport(const simulated_switch& sw, int port = 0);
std::string show_interfaces_trunk(const simulated_switch& sw);
std::string show_interfaces(const simulated_switch& sw, int port = 0);
std::string show_interfaces_description(const simulated_switch& sw);
std::string show_ip_interface_brief(const simulated_switch& sw);
std::string show_mac_address_table(const simulated_switch& sw);
std::string show_inventory(const simulated_switch& sw);
std::string show_version(const simulated_switch& sw);
std::string show_config(const simulated_switch& sw, const switch_config& config, bool running,
                        int port = 0);
// "show running-config vlan [N]": the VLANs' sections (vlan 0: every VLAN's).
std::string show_config_vlans(const switch_config& config, int vlan = 0);

// An output modifier after a show command's " | ": include, exclude, begin, section or count,
// with a regular expression, applied to out. Returns false when the words after the bar are none
// of them.
bool filter_output(const std::string& modifier, std::string& out);

// The final state: a table for a person, and JSON (one port a line) for a program; each gives the
// running configuration, whether it was saved, and the startup configuration.
std::string state_table(const simulated_switch& sw);
// The JSON is an object, without a line end after its closing brace.
std::string state_json(const simulated_switch& sw);

// What a console of its own prints at the end: its table and, when it has a pending question,
// what became of it.
std::string end_report(const simulated_switch& sw);
// Whether the switch is as it started: its running and startup configurations (all of them, the
// host name, VLAN names and port settings the table leaves out too) and its console line's
// logging the same, a session open if and only if one was, and its pending question not shown.
bool as_started(const simulated_switch& sw);
// What a rack prints at the end, its switches by name in the rack's order: each one's end_report
// under its name, for the switches that are not as they started (every switch, when
// every_switch or in a rack of one), then one line that names the rest.
std::string rack_report(const std::vector<std::pair<std::string, const simulated_switch*>>& rack,
                        bool every_switch);
