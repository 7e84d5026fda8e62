// VLAN configuration mode ("vlan N").
#include <string>

#include "sim/command_set.h"

namespace {

bool name_vlan(simulated_switch& sw, const command_args& args, std::string&) {
    sw.running.vlan_names[sw.current_vlan] = args.text;
    return true;
}

bool unname_vlan(simulated_switch& sw, const command_args&, std::string&) {
    sw.running.vlan_names.erase(sw.current_vlan);
    return true;
}

using w = command_word;
constexpr w name_word{"name", "Ascii name of the VLAN"};
constexpr w exit_word{"exit", "Apply changes, bump revision number, and exit mode"};

constexpr command_row vlan_rows[] = {
    {{name_word, name_text}, name_vlan, stay},
    {{no_word, name_word}, unname_vlan, stay},
    {{exit_word}, nothing, sim_mode::config},
};

}  // namespace

const command_table vlan_commands = vlan_rows;
