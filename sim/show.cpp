// What the switch shows of its configuration: the show commands' output, and the final state
// that switch-sim prints when it ends.
#include <cstdio>
#include <string>

#include "sim/switch.h"

namespace {

std::string vlan_name(const switch_config& config, int vlan) {
    const auto named = config.vlan_names.find(vlan);
    if (named != config.vlan_names.end()) return named->second;
    if (vlan == 1) return "default";
    char name[16];
    std::snprintf(name, sizeof name, "VLAN%04d", vlan);
    return name;
}

// "1,100,200": the VLANs set, joined by separator.
std::string vlan_list(const std::bitset<sim_max_vlan + 1>& vlans, const char* separator) {
    std::string list;
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
        if (!vlans.test(static_cast<std::size_t>(vlan))) continue;
        if (!list.empty()) list += separator;
        list += std::to_string(vlan);
    }
    return list;
}

// The access ports of a VLAN, "Gi1, Gi2", wrapped as the table's last column.
std::string vlan_ports(const simulated_switch& sw, const switch_config& config, int vlan) {
    constexpr std::size_t column = 48;
    constexpr std::size_t width = 31;
    std::string cell;
    std::string row;
    for (int number = 1; number <= sw.settings.ports; ++number) {
        const sim_port& port = config.ports[number - 1];
        if (port.trunk || port.access_vlan != vlan) continue;
        const std::string name = "Gi" + std::to_string(number);
        if (!row.empty() && row.size() + 2 + name.size() > width) {
            cell += row + ",\r\n" + std::string(column, ' ');
            row.clear();
        } else if (!row.empty()) {
            row += ", ";
        }
        row += name;
    }
    return cell + row;
}

std::string port_rows(const simulated_switch& sw, const switch_config& config) {
    std::string rows = "port  state  mode    access  trunk allowed\n";
    char row[160];
    for (int number = 1; number <= sw.settings.ports; ++number) {
        const sim_port& port = config.ports[number - 1];
        std::snprintf(row, sizeof row, "gi%-3d %-6s %-7s %-7d %s\n", number,
                      port.shutdown ? "down" : "up", port.trunk ? "trunk" : "access",
                      port.access_vlan, port.trunk ? vlan_list(port.allowed, ",").c_str() : "-");
        rows += row;
    }
    return rows;
}

std::string json_of(const simulated_switch& sw, const switch_config& config, const char* indent) {
    const std::string in = indent;
    std::string json = in + "\"vlans\": [" + vlan_list(config.vlans, ", ") + "],\n";
    json += in + "\"ports\": [\n";
    for (int number = 1; number <= sw.settings.ports; ++number) {
        const sim_port& port = config.ports[number - 1];
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "text" + string.
        json += in;
        json += "  {\"port\": ";
        json += std::to_string(number);
        json += ", \"enabled\": ";
        json += port.shutdown ? "false" : "true";
        json += ", \"mode\": \"";
        json += port.trunk ? "trunk" : "access";
        json += "\", \"access_vlan\": ";
        json += std::to_string(port.access_vlan);
        json += ", \"trunk_allowed\": [";
        json += vlan_list(port.allowed, ", ");
        json += number < sw.settings.ports ? "]},\n" : "]}\n";
    }
    json += in + "]";
    return json;
}

}  // namespace

std::string show_vlan(const simulated_switch& sw, bool brief) {
    const switch_config& config = sw.running;
    std::string out =
        "\r\nVLAN Name                             Status    Ports\r\n"
        "---- -------------------------------- --------- -------------------------------\r\n";
    char row[128];
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
        if (!config.vlans.test(static_cast<std::size_t>(vlan))) continue;
        std::snprintf(row, sizeof row, "%-4d %-32.32s %-9s ", vlan, vlan_name(config, vlan).c_str(),
                      "active");
        out += row + vlan_ports(sw, config, vlan) + "\r\n";
    }
    if (brief) return out;
    out +=
        "\r\nVLAN Type  SAID       MTU   Parent RingNo BridgeNo Stp  BrdgMode Trans1 Trans2\r\n"
        "---- ----- ---------- ----- ------ ------ -------- ---- -------- ------ ------\r\n";
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
        if (!config.vlans.test(static_cast<std::size_t>(vlan))) continue;
        std::snprintf(row, sizeof row,
                      "%-4d enet  %-10d 1500  -      -      -        -    -        0      0\r\n",
                      vlan, 100000 + vlan);
        out += row;
    }
    return out;
}

std::string show_interfaces_status(const simulated_switch& sw) {
    std::string out =
        "\r\nPort      Name               Status       Vlan       Duplex  Speed Type\r\n";
    char row[160];
    for (int number = 1; number <= sw.settings.ports; ++number) {
        const sim_port& port = sw.running.ports[number - 1];
        const std::string name = "Gi" + std::to_string(number);
        const std::string vlan = port.trunk ? "trunk" : std::to_string(port.access_vlan);
        std::snprintf(row, sizeof row, "%-9s %-18.18s %-12s %-10s %6s %6s 10/100/1000BaseTX\r\n",
                      name.c_str(), port.description.c_str(),
                      port.shutdown ? "disabled" : "connected", vlan.c_str(),
                      port.shutdown ? "auto" : "a-full", port.shutdown ? "auto" : "a-1000");
        out += row;
    }
    return out;
}

std::string show_config(const simulated_switch& sw, const switch_config& config, bool running) {
    std::string body = "!\r\nhostname " + config.hostname + "\r\n!\r\n";
    for (int vlan = 2; vlan <= sim_max_vlan; ++vlan) {
        if (!config.vlans.test(static_cast<std::size_t>(vlan))) continue;
        body += "vlan " + std::to_string(vlan) + "\r\n";
        const auto named = config.vlan_names.find(vlan);
        if (named != config.vlan_names.end()) body += " name " + named->second + "\r\n";
        body += "!\r\n";
    }
    for (int number = 1; number <= sw.settings.ports; ++number) {
        const sim_port& port = config.ports[number - 1];
        body += "interface GigabitEthernet" + std::to_string(number) + "\r\n";
        if (!port.description.empty()) body += " description " + port.description + "\r\n";
        if (port.access_vlan != 1)
            body += " switchport access vlan " + std::to_string(port.access_vlan) + "\r\n";
        if (port.trunk)
            body += " switchport trunk allowed vlan " + vlan_list(port.allowed, ",") + "\r\n";
        body += port.trunk ? " switchport mode trunk\r\n" : " switchport mode access\r\n";
        if (port.shutdown) body += " shutdown\r\n";
        body += "!\r\n";
    }
    body += "end\r\n";
    const std::string size = std::to_string(body.size());
    if (running)
        return "Building configuration...\r\n\r\nCurrent configuration : " + size + " bytes\r\n" +
               body;
    return "Using " + size + " out of 524288 bytes\r\n" + body;
}

std::string state_table(const simulated_switch& sw) {
    std::string table = "VLANs: " + vlan_list(sw.running.vlans, ", ") + "\n\n";
    table += port_rows(sw, sw.running);
    if (sw.running == sw.startup)
        return table + "\nRunning configuration: saved (the same as the startup configuration).\n";
    table += "\nRunning configuration: not saved. Startup configuration:\n";
    table += "VLANs (startup): " + vlan_list(sw.startup.vlans, ", ") + "\n\n";
    return table + port_rows(sw, sw.startup);
}

std::string state_json(const simulated_switch& sw) {
    std::string json = "{\n" + json_of(sw, sw.running, "  ") + ",\n";
    json += sw.running == sw.startup ? "  \"saved\": true,\n" : "  \"saved\": false,\n";
    json += "  \"startup\": {\n" + json_of(sw, sw.startup, "    ") + "\n  }\n}\n";
    return json;
}
