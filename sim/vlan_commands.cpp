// VLAN configuration mode ("vlan N"), and the VLANs it makes.
#include <string>
#include <utility>

#include "sim/command_set.h"

// VLANs from a "vlan" line join the running configuration at once or, when a commit refusal is
// set, wait in vlans_to_make until make_vlans makes or refuses them. enter_vlans settles the
// earlier line's VLANs before it adds its own, and returns what that said. The name rows write to
// current_vlan's entry without waiting.
std::string enter_vlans(simulated_switch& sw, const vlan_set& vlans) {
    // A "vlan" line in VLAN mode leaves the VLANs of the one before it.
    std::string said = make_vlans(sw);
    if (sw.settings.faults.vlan_commit_refusal.empty()) {
        sw.running.vlans |= vlans;
    } else {
        // A VLAN that already exists has nothing to commit, so entering it again can't be refused.
        sw.vlans_to_make |= vlans & ~sw.running.vlans;
    }
    return said;
}

std::string make_vlans(simulated_switch& sw) {
    if (sw.vlans_to_make.none()) return {};
    const vlan_set vlans = std::exchange(sw.vlans_to_make, vlan_set());
    const switch_faults& faults = sw.settings.faults;
    // With a limit of 2, the first two commits are refused and the third makes its VLANs.
    if (faults.vlan_commits_refused > 0 && sw.vlan_commits_refused >= faults.vlan_commits_refused) {
        sw.running.vlans |= vlans;
        return {};
    }
    ++sw.vlan_commits_refused;
    // Names were stored as they were typed, so a refused VLAN's name has to go too.
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan)
        if (vlans.test(static_cast<std::size_t>(vlan))) sw.running.vlan_names.erase(vlan);
    return console_text(faults.vlan_commit_refusal) + "\r\n";
}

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
