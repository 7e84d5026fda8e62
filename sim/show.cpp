// What the switch shows of its configuration: the show commands' output, in the layouts of an
// IOS 15 Catalyst-style switch, and the final state that kestrin-switch-sim prints when it ends.
#include <cstdio>
#include <string>

#include "sim/switch.h"

namespace {

constexpr int reserved_vlans[] = {1002, 1003, 1004, 1005};
constexpr const char* reserved_names[] = {"fddi-default", "token-ring-default", "fddinet-default",
                                          "trnet-default"};
constexpr const char* reserved_types[] = {"fddi ", "tr   ", "fdnet", "trnet"};

// "1,100,200": the VLANs set, one by one, joined by separator.
std::string vlan_list(const vlan_set& vlans, const char* separator) {
    std::string list;
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
        if (!vlans.test(static_cast<std::size_t>(vlan))) continue;
        if (!list.empty()) list += separator;
        list += std::to_string(vlan);
    }
    return list;
}

std::string short_name(int number) {
    return "Gi" + std::to_string(number);
}

bool cabled(const simulated_switch& sw, int number) {
    return sw.settings.cables.test(static_cast<std::size_t>(number));
}

// IOS's words for a port's state: shut, enabled without a cable, up.
const char* port_status(const simulated_switch& sw, int number) {
    const sim_port& port = sw.running.ports[number - 1];
    if (port.shutdown) return "disabled";
    return cabled(sw, number) ? "connected" : "notconnect";
}

bool link_up(const simulated_switch& sw, int number) {
    return !sw.running.ports[number - 1].shutdown && cabled(sw, number);
}

// The access ports of a VLAN, "Gi1, Gi2", wrapped as the table's last column: a wrapped line
// goes on under the column, with no comma left at the end of the one before.
std::string vlan_ports(const simulated_switch& sw, const switch_config& config, int vlan) {
    constexpr std::size_t column = 48;
    constexpr std::size_t width = 31;
    std::string cell;
    std::string row;
    for (int number = 1; number <= sw.settings.ports; ++number) {
        const sim_port& port = config.ports[number - 1];
        if (port.trunk || port.access_vlan != vlan) continue;
        const std::string name = short_name(number);
        if (!row.empty() && row.size() + 2 + name.size() > width) {
            cell += row + "\r\n" + std::string(column, ' ');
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
                      port.access_vlan, port.trunk ? vlan_ranges(port.allowed).c_str() : "-");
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
        json += ", \"trunk_allowed\": \"";
        json += vlan_ranges(port.allowed);
        json += number < sw.settings.ports ? "\"},\n" : "\"}\n";
    }
    json += in + "]";
    return json;
}

std::string interface_section(const sim_port& port, int number) {
    std::string body = "interface GigabitEthernet" + std::to_string(number) + "\r\n";
    if (!port.description.empty()) body += " description " + port.description + "\r\n";
    if (port.access_vlan != 1)
        body += " switchport access vlan " + std::to_string(port.access_vlan) + "\r\n";
    vlan_set all;
    parse_vlan_list("all", all);
    if (port.allowed != all) {
        const std::string list = port.allowed.none() ? "none" : vlan_ranges(port.allowed);
        body += " switchport trunk allowed vlan " + list + "\r\n";
    }
    body += port.trunk ? " switchport mode trunk\r\n" : " switchport mode access\r\n";
    if (port.nonegotiate) body += " switchport nonegotiate\r\n";
    if (port.speed != "auto") body += " speed " + port.speed + "\r\n";
    if (port.duplex != "auto") body += " duplex " + port.duplex + "\r\n";
    if (port.shutdown) body += " shutdown\r\n";
    if (port.portfast) body += " spanning-tree portfast\r\n";
    return body;
}

}  // namespace

std::string vlan_name(const switch_config& config, int vlan) {
    const auto named = config.vlan_names.find(vlan);
    if (named != config.vlan_names.end()) return named->second;
    if (vlan == 1) return "default";
    char name[16];
    std::snprintf(name, sizeof name, "VLAN%04d", vlan);
    return name;
}

std::string vlan_ranges(const vlan_set& vlans) {
    std::string list;
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
        if (!vlans.test(static_cast<std::size_t>(vlan))) continue;
        int last = vlan;
        while (last < sim_max_vlan && vlans.test(static_cast<std::size_t>(last) + 1)) ++last;
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "text" + string.
        if (!list.empty()) list += ',';
        list += std::to_string(vlan);
        if (last > vlan) {
            list += '-';
            list += std::to_string(last);
        }
        vlan = last;
    }
    return list;
}

bool parse_vlan_list(const std::string& list, vlan_set& vlans) {
    vlans.reset();
    if (list == "all") {
        for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) vlans.set(static_cast<std::size_t>(vlan));
        return true;
    }
    if (list == "none") return true;
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string range = list.substr(at, end - at);
        const std::size_t dash = range.find('-');
        const std::string low_text = range.substr(0, dash);
        const std::string high_text = dash == std::string::npos ? low_text : range.substr(dash + 1);
        const auto number = [](const std::string& text, long& value) {
            if (text.empty() || text.size() > 4 ||
                text.find_first_not_of("0123456789") != std::string::npos)
                return false;
            value = std::stol(text);
            return value >= 1 && value <= sim_max_vlan;
        };
        long low = 0;
        long high = 0;
        if (!number(low_text, low) || !number(high_text, high) || high < low) {
            vlans.reset();
            return false;
        }
        for (long vlan = low; vlan <= high; ++vlan) vlans.set(static_cast<std::size_t>(vlan));
        at = end + 1;
    }
    return true;
}

std::string show_vlan(const simulated_switch& sw, bool brief, int only_vlan) {
    const switch_config& config = sw.running;
    std::string out =
        "\r\nVLAN Name                             Status    Ports\r\n"
        "---- -------------------------------- --------- -------------------------------\r\n";
    char row[128];
    const auto shown = [only_vlan](int vlan) { return only_vlan == 0 || only_vlan == vlan; };
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
        if (!config.vlans.test(static_cast<std::size_t>(vlan)) || !shown(vlan)) continue;
        std::snprintf(row, sizeof row, "%-4d %-32.32s %-9s ", vlan, vlan_name(config, vlan).c_str(),
                      "active");
        out += row + vlan_ports(sw, config, vlan) + "\r\n";
    }
    for (std::size_t r = 0; r < std::size(reserved_vlans); ++r) {
        if (!shown(reserved_vlans[r])) continue;
        std::snprintf(row, sizeof row, "%-4d %-32.32s %-9s \r\n", reserved_vlans[r],
                      reserved_names[r], "act/unsup");
        out += row;
    }
    if (brief) return out;
    out +=
        "\r\nVLAN Type  SAID       MTU   Parent RingNo BridgeNo Stp  BrdgMode Trans1 Trans2\r\n"
        "---- ----- ---------- ----- ------ ------ -------- ---- -------- ------ ------\r\n";
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
        if (!config.vlans.test(static_cast<std::size_t>(vlan)) || !shown(vlan)) continue;
        std::snprintf(row, sizeof row,
                      "%-4d enet  %-10d 1500  -      -      -        -    -        0      0\r\n",
                      vlan, 100000 + vlan);
        out += row;
    }
    for (std::size_t r = 0; r < std::size(reserved_vlans); ++r) {
        if (!shown(reserved_vlans[r])) continue;
        std::snprintf(row, sizeof row,
                      "%-4d %s %-10d 1500  -      -      -        -    -        0      0\r\n",
                      reserved_vlans[r], reserved_types[r], 100000 + reserved_vlans[r]);
        out += row;
    }
    return out;
}

std::string show_interfaces_status(const simulated_switch& sw, int only_port) {
    std::string out =
        "\r\nPort      Name               Status       Vlan       Duplex  Speed Type\r\n";
    char row[160];
    for (int number = 1; number <= sw.settings.ports; ++number) {
        if (only_port != 0 && number != only_port) continue;
        const sim_port& port = sw.running.ports[number - 1];
        const std::string vlan = port.trunk ? "trunk" : std::to_string(port.access_vlan);
        const bool up = link_up(sw, number);
        const std::string duplex = port.duplex == "auto" ? (up ? "a-full" : "auto") : port.duplex;
        const std::string speed = port.speed == "auto" ? (up ? "a-1000" : "auto") : port.speed;
        std::snprintf(row, sizeof row, "%-9s %-18.18s %-12s %-10s %6s %6s 10/100/1000BaseTX\r\n",
                      short_name(number).c_str(), port.description.c_str(), port_status(sw, number),
                      vlan.c_str(), duplex.c_str(), speed.c_str());
        out += row;
    }
    return out;
}

std::string show_interfaces_switchport(const simulated_switch& sw, int only_port) {
    std::string out;
    for (int number = 1; number <= sw.settings.ports; ++number) {
        if (only_port != 0 && number != only_port) continue;
        const sim_port& port = sw.running.ports[number - 1];
        const std::string access =
            std::to_string(port.access_vlan) + " (" + vlan_name(sw.running, port.access_vlan) + ")";
        const std::string allowed = port.allowed.none() ? "NONE"
                                    : port.allowed.count() == sim_max_vlan
                                        ? "ALL"
                                        : vlan_ranges(port.allowed);
        const std::string operational = port.trunk ? "trunk" : "static access";
        out += "Name: " + short_name(number) + "\r\n";
        out += "Switchport: Enabled\r\n";
        out += std::string("Administrative Mode: ") + (port.trunk ? "trunk" : "static access") +
               "\r\n";
        out += "Operational Mode: " + (link_up(sw, number) ? operational : "down") + "\r\n";
        out += "Administrative Trunking Encapsulation: dot1q\r\n";
        out +=
            std::string("Negotiation of Trunking: ") + (port.nonegotiate ? "Off" : "On") + "\r\n";
        out += "Access Mode VLAN: " + access + "\r\n";
        out += "Trunking Native Mode VLAN: 1 (default)\r\n";
        out += "Administrative Native VLAN tagging: enabled\r\n";
        out += "Voice VLAN: none\r\n";
        out += "Administrative private-vlan host-association: none \r\n";
        out += "Administrative private-vlan mapping: none \r\n";
        out += "Operational private-vlan: none\r\n";
        out += "Trunking VLANs Enabled: " + allowed + "\r\n";
        out += "Pruning VLANs Enabled: 2-1001\r\n";
        out += "Capture Mode Disabled\r\n";
        out += "Capture VLANs Allowed: ALL\r\n";
        out += "\r\n";
        out += "Protected: false\r\n";
        out += "Unknown unicast blocked: disabled\r\n";
        out += "Unknown multicast blocked: disabled\r\n";
        out += "Appliance trust: none\r\n";
        if (only_port == 0 && number < sw.settings.ports) out += "\r\n";
    }
    return out;
}

std::string show_interfaces_trunk(const simulated_switch& sw) {
    std::vector<int> trunks;
    for (int number = 1; number <= sw.settings.ports; ++number) {
        if (sw.running.ports[number - 1].trunk && link_up(sw, number)) trunks.push_back(number);
    }
    if (trunks.empty()) return {};
    char row[160];
    std::string out =
        "\r\nPort        Mode             Encapsulation  Status        Native vlan\r\n";
    for (const int number : trunks) {
        std::snprintf(row, sizeof row, "%-11s %-16s %-14s %-13s %d\r\n", short_name(number).c_str(),
                      "on", "802.1q", "trunking", 1);
        out += row;
    }
    const auto section = [&](const char* heading, auto list_of) {
        out += std::string("\r\nPort        ") + heading + "\r\n";
        for (const int number : trunks) {
            std::snprintf(row, sizeof row, "%-11s %s\r\n", short_name(number).c_str(),
                          list_of(sw.running.ports[number - 1]).c_str());
            out += row;
        }
    };
    section("Vlans allowed on trunk", [](const sim_port& port) {
        return port.allowed.none() ? std::string("none") : vlan_ranges(port.allowed);
    });
    // Every allowed VLAN that exists is active, and forwards: the switch prunes none.
    const auto active = [&](const sim_port& port) {
        const vlan_set vlans = port.allowed & sw.running.vlans;
        return vlans.none() ? std::string("none") : vlan_ranges(vlans);
    };
    section("Vlans allowed and active in management domain", active);
    section("Vlans in spanning tree forwarding state and not pruned", active);
    return out;
}

// The version screen of the switch that kestrin was made for, in IOS's layout.
std::string show_version(const simulated_switch& sw) {
    const std::string& host = sw.running.hostname;
    return "TG-NET Internetwork Operating System Software\r\n"
           "IOS (tm) S3500 Software (S3500-IPBASEK9-M), Version 15.0(2)SE11, RELEASE SOFTWARE "
           "(fc3)\r\n"
           "Copyright (c) 2006-2017 by TG-NET Technologies Co., Ltd.\r\n"
           "\r\n"
           "ROM: Bootstrap program is S3500 boot loader\r\n"
           "BOOTLDR: S3500 Boot Loader (S3500-HBOOT-M) Version 15.0(2r)SE11\r\n"
           "\r\n" +
           host +
           " uptime is 3 days, 4 hours, 12 minutes\r\n"
           "System returned to ROM by power-on\r\n"
           "System image file is \"flash:s3500-ipbasek9-mz.150-2.SE11.bin\"\r\n"
           "\r\n"
           "TG-NET S3500-15G-2F (PowerPC405) processor with 131072K bytes of memory.\r\n"
           "Processor board ID TGN1712A0QX\r\n"
           "18 Gigabit Ethernet interfaces\r\n"
           "512K bytes of flash-simulated non-volatile configuration memory.\r\n"
           "Base ethernet MAC Address       : 00:1E:E5:3A:10:00\r\n"
           "Model number                    : S3500-15G-2F\r\n"
           "System serial number            : TGN1712A0QX\r\n"
           "\r\n"
           "Switch Ports Model              SW Version            SW Image\r\n"
           "------ ----- -----              ----------            ----------\r\n"
           "*    1 18    S3500-15G-2F       15.0(2)SE11           S3500-IPBASEK9-M\r\n"
           "\r\n"
           "Configuration register is 0xF\r\n";
}

std::string show_config(const simulated_switch& sw, const switch_config& config, bool running,
                        int only_port) {
    std::string body;
    if (only_port != 0) {
        body = "!\r\n" + interface_section(config.ports[only_port - 1], only_port) + "end\r\n";
        return "Building configuration...\r\n\r\nCurrent configuration : " +
               std::to_string(body.size()) + " bytes\r\n" + body;
    }
    body = "!\r\nhostname " + config.hostname + "\r\n!\r\n";
    for (int vlan = 2; vlan <= sim_max_vlan; ++vlan) {
        if (!config.vlans.test(static_cast<std::size_t>(vlan))) continue;
        body += "vlan " + std::to_string(vlan) + "\r\n";
        const auto named = config.vlan_names.find(vlan);
        if (named != config.vlan_names.end()) body += " name " + named->second + "\r\n";
        body += "!\r\n";
    }
    for (int number = 1; number <= sw.settings.ports; ++number) {
        body += interface_section(config.ports[number - 1], number) + "!\r\n";
    }
    if (!sw.logging_console) body += "no logging console\r\n!\r\n";
    body += "line con 0\r\n";
    if (sw.logging_synchronous) body += " logging synchronous\r\n";
    body += "!\r\nend\r\n";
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
    json += session_open(sw) ? "  \"logged_in\": true,\n" : "  \"logged_in\": false,\n";
    json += "  \"startup\": {\n" + json_of(sw, sw.startup, "    ") + "\n  }\n}\n";
    return json;
}
