// The switch's command set: one table per CLI mode, each with its actions in a file of its own
// (exec_commands.cpp: user and privileged mode; config_commands.cpp: global configuration and
// "line console 0"; vlan_commands.cpp; interface_commands.cpp). The session in switch.cpp picks
// the tables of the mode the console is in.
#pragma once

#include <string>

#include "sim/commands.h"
#include "sim/switch.h"

extern const command_table user_commands;
extern const command_table privileged_commands;
extern const command_table config_commands;
extern const command_table line_commands;
extern const command_table vlan_commands;
extern const command_table interface_commands;

// Words and actions that more than one mode's table has.
inline constexpr command_word no_word{"no", "Negate a command or set its defaults"};
inline constexpr command_word vlan_id{nullptr, "VLAN ID", word_kind::number, 1, sim_max_vlan};
inline constexpr command_word port_name{port_type, "GigabitEthernet IEEE 802.3z", word_kind::port};
inline constexpr command_word name_text{"WORD", "The ascii name for the VLAN", word_kind::word};
bool nothing(simulated_switch& sw, const command_args& args, std::string& out);
// Shuts a port or enables it, with the log messages that the change brings.
void set_shutdown(simulated_switch& sw, int number, bool shut);
bool in_config(sim_mode mode);

// The VLANs a "vlan" line names: made at once, or, with the fault that refuses their commit, when
// VLAN mode is left, as IOS makes them. Each returns what the console says of the VLANs it made
// ("": nothing, as when they were made).
std::string enter_vlans(simulated_switch& sw, const vlan_set& vlans);
std::string make_vlans(simulated_switch& sw);

// From the session: "do LINE" runs a privileged command in a configuration mode.
bool run_exec_line(simulated_switch& sw, const command_args& args, std::string& out);
