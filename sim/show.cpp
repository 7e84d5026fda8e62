// What the switch shows of its configuration: the show commands' output, in the layouts of an
// IOS 15 Catalyst-style switch, and the final state that kestrin-switch-sim prints when it ends.
#include "sim/show.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "sim/formats.h"
#include "sim/switch.h"

namespace {

// The switch kestrin was made for, as show version and show inventory describe it.
constexpr char model_number[] = "S3500-15G-2F";
constexpr char serial_number[] = "TGN1712A0QX";
// Only the low three bytes of an address vary, so mac_address takes them as one number. Port 3 is
// 0x3a1000 + 3, which it prints as 001e.e53a.1003.
constexpr unsigned base_mac = 0x3a1000;  // after the maker's 00:1e:e5; each port's is base + N
// VLAN 1's interface gets 0x3a1040, printed as 001e.e53a.1040. That is base + 64, so it differs
// from each port's address as long as port numbers stay below 64.
constexpr unsigned vlan1_mac = base_mac + 0x40;
constexpr char media_type[] = "10/100/1000BaseTX";

// These three arrays are read with one index, and the loops take their bound from this one alone.
// An entry added here needs its name and its type at the same position in the other two.
constexpr int reserved_vlans[] = {1002, 1003, 1004, 1005};
constexpr const char* reserved_names[] = {"fddi-default", "token-ring-default", "fddinet-default",
                                          "trnet-default"};
// Each type is padded to five characters because show_vlan prints it with a plain %s; the padding
// keeps the SAID column in line with the enet rows.
constexpr const char* reserved_types[] = {"fddi ", "tr   ", "fdnet", "trnet"};

// The running configuration, whole or in part, ends with an empty line after its "end", outside
// the bytes it counts; the startup configuration has none.
constexpr char after_running_config[] = "\r\n";

// "1,100,200": the VLANs set, one by one, joined by separator.
std::string vlan_numbers(const vlan_set& vlans, const char* separator) {
    std::string list;
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
        // The bit's index is the VLAN number itself, so the loop starts at 1 and bit 0 is not
        // looked at. An empty set gives an empty string.
        if (!vlans.test(static_cast<std::size_t>(vlan))) continue;
        if (!list.empty()) list += separator;
        list += std::to_string(vlan);
    }
    return list;
}

// The short form, "Gi7", is for tables with narrow columns; the headings of interface blocks and
// configuration sections use interface_name instead.
std::string short_name(int number) {
    return "Gi" + std::to_string(number);
}

// Cables are indexed by the port number itself, from 1, while the ports array is indexed by number
// - 1. Mixing the two up reads the neighbouring port.
bool cabled(const simulated_switch& sw, int number) {
    return sw.settings.cables.test(static_cast<std::size_t>(number));
}

// IOS's words for a port's state: shut, enabled without a cable, up.
const char* port_status(const simulated_switch& sw, int number) {
    const sim_port& port = sw.running.ports[number - 1];
    // Shutdown is tested before the cable, so a shut port reads "disabled" whether or not a cable
    // is in it.
    if (port.shutdown) return "disabled";
    return cabled(sw, number) ? "connected" : "notconnect";
}

// A link needs both a port that is not shut and a cable. It is worked out from the running
// configuration at each call and stored nowhere, so a "shutdown" shows in the next command's
// output without anything to update.
bool link_up(const simulated_switch& sw, int number) {
    return !sw.running.ports[number - 1].shutdown && cabled(sw, number);
}

// The access ports of a VLAN, "Gi1, Gi2", as the table's last column: four to a line, a wrapped
// line going on under the column, with no comma left at the end of the one before.
std::string vlan_ports(const simulated_switch& sw, const switch_config& config, int vlan) {
    // This must equal the width of what show_vlan prints before the ports: 4 for the number, 32
    // for the name and 9 for the status, each followed by a space, make 48.
    constexpr std::size_t column = 48;
    constexpr int per_line = 4;
    std::string cell;
    int on_line = 0;
    for (int number = 1; number <= sw.settings.ports; ++number) {
        const sim_port& port = config.ports[number - 1];
        // A trunk port is listed under no VLAN, even though it still has an access VLAN set.
        if (port.trunk || port.access_vlan != vlan) continue;
        // The line is broken only once a fifth port turns up, so a VLAN with exactly four ports
        // gets no empty continuation line. Five ports give "Gi1, Gi2, Gi3, Gi4", then 48 spaces
        // and "Gi5".
        if (on_line == per_line) {
            cell += "\r\n" + std::string(column, ' ');
            on_line = 0;
        } else if (on_line > 0) {
            cell += ", ";
        }
        cell += short_name(number);
        ++on_line;
    }
    return cell;
}

// "001e.e53a.1003": an address of the switch, as IOS writes one.
std::string mac_address(unsigned low) {
    char text[16];
    // The masks hold the number to two and four hex digits, so the text is 14 characters and fits
    // the buffer with its terminator.
    std::snprintf(text, sizeof text, "001e.e5%02x.%04x", (low >> 16) & 0xff, low & 0xffff);
    return text;
}

// The duplex and speed a port runs at: what it was set to, or what auto settles at on its link
// (full, 1000), or "auto" while it has none.
struct link_settings {
    std::string duplex;
    std::string speed;
    // These two flags tell a value that auto arrived at from one that was configured;
    // show_interfaces_status puts "a-" before the former. Both stay false while the link is down,
    // so such a port reads "auto" and not "a-auto".
    bool negotiated_duplex;
    bool negotiated_speed;
};

link_settings link_of(const simulated_switch& sw, int number) {
    const sim_port& port = sw.running.ports[number - 1];
    const bool up = link_up(sw, number);
    link_settings link{port.duplex, port.speed, false, false};
    // This replaces the whole struct and clears negotiated_speed, so it has to come before the
    // speed is settled below. With duplex auto and speed 100 on a live link the result is full and
    // 100, with only the duplex negotiated.
    if (port.duplex == "auto" && up) link = {"full", link.speed, true, false};
    if (port.speed == "auto" && up) {
        link.speed = "1000";
        link.negotiated_speed = true;
    }
    return link;
}

// Whether VLAN 1's interface has a port forwarding in VLAN 1 (and so its line protocol is up).
bool vlan1_up(const simulated_switch& sw) {
    for (int number = 1; number <= sw.settings.ports; ++number) {
        const sim_port& port = sw.running.ports[number - 1];
        // A trunk counts when its allowed list includes VLAN 1, and its access VLAN is then
        // ignored; any other port counts by its access VLAN. One such port with a link is enough.
        const bool in_vlan1 = port.trunk ? port.allowed.test(1) : port.access_vlan == 1;
        if (in_vlan1 && link_up(sw, number)) return true;
    }
    return false;
}

// The configuration is a parameter so that state_table can print the running and the startup one
// alike. The state column tells only whether the port is shut, not whether it has a cable, and
// lines end in a bare newline, unlike the show commands' output.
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

// The members of a configuration's JSON, its ports a line each at indent plus two.
std::vector<std::pair<std::string, std::string>> json_of(const simulated_switch& sw,
                                                         const switch_config& config,
                                                         const std::string& indent) {
    std::vector<std::string> vlans;
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
        if (config.vlans.test(static_cast<std::size_t>(vlan)))
            vlans.push_back(std::to_string(vlan));
    }
    std::vector<std::string> ports;
    for (int number = 1; number <= sw.settings.ports; ++number) {
        const sim_port& port = config.ports[number - 1];
        // The values are JSON text already: numbers and booleans go in as they are, while strings
        // carry their own quotes. The access VLAN and the trunk list are both given whatever the
        // mode is, so a reader has to look at "mode" to know which one applies.
        ports.push_back(
            json_inline_object({{"port", std::to_string(number)},
                                {"enabled", port.shutdown ? "false" : "true"},
                                {"mode", port.trunk ? "\"trunk\"" : "\"access\""},
                                {"access_vlan", std::to_string(port.access_vlan)},
                                {"trunk_allowed", json_string(vlan_ranges(port.allowed))}}));
    }
    // indent is where the members themselves stand, so the closing bracket of the ports lines up
    // with them. state_json calls this at two depths and passes an indent to match each.
    return {{"vlans", json_list(vlans)}, {"ports", json_lines(ports, indent + "  ", indent)}};
}

// Only what differs from a default is written: access VLAN 1, all VLANs allowed, dynamic mode,
// auto speed and duplex, and the flags that are off leave no line. A port with all of these yields
// its "interface" line alone.
std::string interface_section(const sim_port& port, int number) {
    std::string body = "interface " + interface_name(number) + "\r\n";
    if (!port.description.empty()) body += " description " + port.description + "\r\n";
    if (port.access_vlan != 1)
        body += " switchport access vlan " + std::to_string(port.access_vlan) + "\r\n";
    // The list is written for an access port too if it was changed, since the setting outlasts a
    // change of mode. An empty set has to be spelled "none", or the command would end without a
    // list.
    if (port.allowed != all_vlans()) {
        const std::string list = port.allowed.none() ? "none" : vlan_ranges(port.allowed);
        body += " switchport trunk allowed vlan " + list + "\r\n";
    }
    if (!port.dynamic)
        body += port.trunk ? " switchport mode trunk\r\n" : " switchport mode access\r\n";
    if (port.nonegotiate) body += " switchport nonegotiate\r\n";
    if (port.speed != "auto") body += " speed " + port.speed + "\r\n";
    if (port.duplex != "auto") body += " duplex " + port.duplex + "\r\n";
    if (port.shutdown) body += " shutdown\r\n";
    if (port.portfast) body += " spanning-tree portfast\r\n";
    return body;
}

// A VLAN of the running configuration: its number and, if it has one, its name.
std::string vlan_section(const switch_config& config, int vlan) {
    std::string body = "vlan " + std::to_string(vlan) + "\r\n";
    const auto named = config.vlan_names.find(vlan);
    // A VLAN without an entry in vlan_names gets no "name" line, so a name that is merely a
    // default does not appear as if it had been configured.
    if (named != config.vlan_names.end()) body += " name " + named->second + "\r\n";
    return body;
}

// The lines that count a port's traffic, which the simulation has none of.
constexpr char port_counters[] =
    "  Last input never, output never, output hang never\r\n"
    "  Last clearing of \"show interface\" counters never\r\n"
    "  Input queue: 0/75/0/0 (size/max/drops/flushes); Total output drops: 0\r\n"
    "  Queueing strategy: fifo\r\n"
    "  Output queue: 0/40 (size/max)\r\n"
    "  5 minute input rate 0 bits/sec, 0 packets/sec\r\n"
    "  5 minute output rate 0 bits/sec, 0 packets/sec\r\n"
    "     0 packets input, 0 bytes, 0 no buffer\r\n";

// One port's part of "show interfaces", taken from the running configuration. The port's own
// state, its link and the settled speed and duplex fill the first lines; the counters after them
// are fixed text.
std::string interface_block(const simulated_switch& sw, int number) {
    const sim_port& port = sw.running.ports[number - 1];
    const bool up = link_up(sw, number);
    // A shut port reads "administratively down" and "(disabled)", an enabled one without a cable
    // "down" and "(notconnect)". The line protocol is "up" only when the link is.
    const char* state = port.shutdown ? "administratively down" : up ? "up" : "down";
    const link_settings link = link_of(sw, number);
    const std::string address = mac_address(base_mac + static_cast<unsigned>(number));
    const std::string duplex = link.duplex == "auto"   ? "Auto-duplex"
                               : link.duplex == "full" ? "Full-duplex"
                                                       : "Half-duplex";
    const std::string speed = link.speed == "auto" ? "Auto-speed" : link.speed + "Mb/s";
    // The speed is text in Mb/s and the bandwidth is in Kbit/sec, so three zeros are appended:
    // "100" becomes "100000". A speed still at auto is shown with the bandwidth of a gigabit port.
    const std::string bandwidth = link.speed == "auto" ? "1000000" : link.speed + "000";
    std::string out = interface_name(number) + " is " + state + ", line protocol is " +
                      (up ? "up" : "down") + " (" + port_status(sw, number) + ") \r\n";
    out += "  Hardware is Gigabit Ethernet, address is " + address + " (bia " + address + ")\r\n";
    if (!port.description.empty()) out += "  Description: " + port.description + "\r\n";
    out += "  MTU 1500 bytes, BW " + bandwidth + " Kbit/sec, DLY 10 usec, \r\n";
    out += "     reliability 255/255, txload 1/255, rxload 1/255\r\n";
    out += "  Encapsulation ARPA, loopback not set\r\n";
    out += "  Keepalive set (10 sec)\r\n";
    out += "  " + duplex + ", " + speed + ", media type is " + media_type + "\r\n";
    out += "  input flow-control is off, output flow-control is unsupported \r\n";
    out += "  ARP type: ARPA, ARP Timeout 04:00:00\r\n";
    out += port_counters;
    out +=
        "     Received 0 broadcasts (0 multicasts)\r\n"
        "     0 runts, 0 giants, 0 throttles \r\n"
        "     0 input errors, 0 CRC, 0 frame, 0 overrun, 0 ignored\r\n"
        "     0 watchdog, 0 multicast, 0 pause input\r\n"
        "     0 input packets with dribble condition detected\r\n"
        "     0 packets output, 0 bytes, 0 underruns\r\n"
        "     0 output errors, 0 collisions, 0 interface resets\r\n"
        "     0 unknown protocol drops\r\n"
        "     0 babbles, 0 late collision, 0 deferred\r\n"
        "     0 lost carrier, 0 no carrier, 0 pause output\r\n"
        "     0 output buffer failures, 0 output buffers swapped out\r\n";
    return out;
}

// The interface itself always reads "up" here; only its line protocol follows the ports, through
// vlan1_up.
std::string vlan1_block(const simulated_switch& sw) {
    const std::string address = mac_address(vlan1_mac);
    std::string out =
        std::string("Vlan1 is up, line protocol is ") + (vlan1_up(sw) ? "up" : "down") + " \r\n";
    out += "  Hardware is EtherSVI, address is " + address + " (bia " + address + ")\r\n";
    out += "  MTU 1500 bytes, BW 1000000 Kbit/sec, DLY 10 usec, \r\n";
    out += "     reliability 255/255, txload 1/255, rxload 1/255\r\n";
    out += "  Encapsulation ARPA, loopback not set\r\n";
    out += "  Keepalive not supported \r\n";
    out += "  ARP type: ARPA, ARP Timeout 04:00:00\r\n";
    out += port_counters;
    out +=
        "     Received 0 broadcasts (0 IP multicasts)\r\n"
        "     0 runts, 0 giants, 0 throttles \r\n"
        "     0 input errors, 0 CRC, 0 frame, 0 overrun, 0 ignored\r\n"
        "     0 packets output, 0 bytes, 0 underruns\r\n"
        "     0 output errors, 0 interface resets\r\n"
        "     0 unknown protocol drops\r\n"
        "     0 output buffer failures, 0 output buffers swapped out\r\n";
    return out;
}

// The switch's own addresses, which every port sends up to its CPU.
constexpr const char* cpu_addresses[] = {
    "0100.0ccc.cccc", "0100.0ccc.cccd", "0180.c200.0000", "0180.c200.0001", "0180.c200.0002",
    "0180.c200.0003", "0180.c200.0004", "0180.c200.0005", "0180.c200.0006", "0180.c200.0007",
    "0180.c200.0008", "0180.c200.0009", "0180.c200.000a", "0180.c200.000b", "0180.c200.000c",
    "0180.c200.000d", "0180.c200.000e", "0180.c200.000f", "0180.c200.0010", "ffff.ffff.ffff",
};

}  // namespace

// With only_vlan 0 the tables list all VLANs that exist and the reserved ones; with a number they
// list that one, and if it is neither, only the headings remain. brief ends the output after the
// first table.
std::string show_vlan(const simulated_switch& sw, bool brief, int only_vlan) {
    const switch_config& config = sw.running;
    std::string out =
        "\r\nVLAN Name                             Status    Ports\r\n"
        "---- -------------------------------- --------- -------------------------------\r\n";
    char row[128];
    const auto shown = [only_vlan](int vlan) { return only_vlan == 0 || only_vlan == vlan; };
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
        if (!config.vlans.test(static_cast<std::size_t>(vlan)) || !shown(vlan)) continue;
        // The precision in %-32.32s cuts a long name to 32 characters. Without it such a name
        // would push the ports to the right, away from the column where vlan_ports starts its
        // wrapped lines.
        std::snprintf(row, sizeof row, "%-4d %-32.32s %-9s ", vlan, vlan_name(config, vlan).c_str(),
                      "active");
        // The ports are appended to the string rather than printed into row, because a VLAN with
        // many ports takes several lines and would not fit the buffer.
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
        // The SAID is 100000 plus the VLAN number: VLAN 20 has 100020, and the reserved VLAN 1002
        // below has 101002.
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

// IOS's columns, with the VLAN's narrowed so that a row fits the 80 columns of a console.
std::string show_interfaces_status(const simulated_switch& sw, int only_port) {
    std::string out = "\r\nPort      Name               Status       Vlan   Duplex  Speed Type\r\n";
    char row[160];
    for (int number = 1; number <= sw.settings.ports; ++number) {
        if (only_port != 0 && number != only_port) continue;
        const sim_port& port = sw.running.ports[number - 1];
        // A trunk has the word "trunk" in place of a number, so its access VLAN cannot be read
        // from this table.
        const std::string vlan = port.trunk ? "trunk" : std::to_string(port.access_vlan);
        const link_settings link = link_of(sw, number);
        // A live port left at auto shows "a-full" and "a-1000", one set by hand shows "full" and
        // "1000", and one at auto without a link shows "auto".
        const std::string duplex = (link.negotiated_duplex ? "a-" : "") + link.duplex;
        const std::string speed = (link.negotiated_speed ? "a-" : "") + link.speed;
        // The columns take 9, 18, 12, 6, 6 and 6 characters with a space after each, 63 in all,
        // and the 17 of the media type make 80. The description is cut to 18 to hold to that;
        // widening a column makes the rows wrap.
        std::snprintf(row, sizeof row, "%-9s %-18.18s %-12s %-6s %6s %6s %s\r\n",
                      short_name(number).c_str(), port.description.c_str(), port_status(sw, number),
                      vlan.c_str(), duplex.c_str(), speed.c_str(), media_type);
        out += row;
    }
    return out;
}

// One block of lines a port, for all ports when only_port is 0. "Administrative" lines show what
// was configured, while the operational mode also depends on the link.
std::string show_interfaces_switchport(const simulated_switch& sw, int only_port) {
    std::string out;
    for (int number = 1; number <= sw.settings.ports; ++number) {
        if (only_port != 0 && number != only_port) continue;
        const sim_port& port = sw.running.ports[number - 1];
        // A port may be set to a VLAN that is not in the running configuration's set. It then
        // reads, for example, "20 (Inactive)" instead of giving a name.
        const bool vlan_exists = sw.running.vlans.test(static_cast<std::size_t>(port.access_vlan));
        const std::string access =
            std::to_string(port.access_vlan) + " (" +
            (vlan_exists ? vlan_name(sw.running, port.access_vlan) : "Inactive") + ")";
        // Trunk is tested first, so a port with both flags set reads "trunk"; "dynamic auto" is
        // left for a dynamic port that is not a trunk.
        const char* administrative = port.trunk     ? "trunk"
                                     : port.dynamic ? "dynamic auto"
                                                    : "static access";
        // A static access port never negotiates; a trunk does unless told not to.
        const bool negotiates = (port.trunk || port.dynamic) && !port.nonegotiate;
        // The two ends of the range have words of their own: an empty set is "NONE" and a full one
        // "ALL". Anything between is written as ranges.
        const std::string allowed = port.allowed.none() ? "NONE"
                                    : port.allowed.count() == sim_max_vlan
                                        ? "ALL"
                                        : vlan_ranges(port.allowed);
        // A dynamic port that is not a trunk works as an access port, so only the trunk flag
        // matters here. Without a link the word "down" takes the place of either.
        const std::string operational = port.trunk ? "trunk" : "static access";
        out += "Name: " + short_name(number) + "\r\n";
        out += "Switchport: Enabled\r\n";
        out += std::string("Administrative Mode: ") + administrative + "\r\n";
        out += "Operational Mode: " + (link_up(sw, number) ? operational : "down") + "\r\n";
        out += "Administrative Trunking Encapsulation: dot1q\r\n";
        out += std::string("Negotiation of Trunking: ") + (negotiates ? "On" : "Off") + "\r\n";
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
        // The empty line separates blocks, so it is left out after the last port and when a single
        // port was asked for.
        if (only_port == 0 && number < sw.settings.ports) out += "\r\n";
    }
    return out;
}

// Four tables over the same ports: the trunks' state, then three lists of VLANs. Only trunks with
// a link take part; one that is shut or has no cable is missing from all four.
std::string show_interfaces_trunk(const simulated_switch& sw) {
    std::vector<int> trunks;
    for (int number = 1; number <= sw.settings.ports; ++number) {
        if (sw.running.ports[number - 1].trunk && link_up(sw, number)) trunks.push_back(number);
    }
    // With no live trunk the result is empty, without even a heading.
    if (trunks.empty()) return {};
    char row[160];
    std::string out =
        "\r\nPort        Mode             Encapsulation  Status        Native vlan\r\n";
    for (const int number : trunks) {
        std::snprintf(row, sizeof row, "%-11s %-16s %-14s %-13s %d\r\n", short_name(number).c_str(),
                      "on", "802.1q", "trunking", 1);
        out += row;
    }
    // Prints one heading and a row for each live trunk; list_of turns a port into its VLAN list.
    // It shares row with the loop above, which is fine as each row is copied into out before the
    // next is printed.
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
        // Allowed and existing VLANs are intersected: with 1, 10 and 20 allowed and only 1 and 10
        // created, the list holds 1 and 10. "none" stands for an empty result, so the column is
        // not left blank.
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
    // The count appears twice below, in the interfaces line and in the table at the end. There it
    // is padded to six characters, so "17" gets four spaces and the model stays under its heading;
    // a longer count still gets one space.
    const std::string ports = std::to_string(sw.settings.ports);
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
           "TG-NET " +
           model_number +
           " (PowerPC405) processor with 131072K bytes of memory.\r\n"
           "Processor board ID " +
           serial_number + "\r\n" + ports +
           " Gigabit Ethernet interfaces\r\n"
           "512K bytes of flash-simulated non-volatile configuration memory.\r\n"
           "Base ethernet MAC Address       : 00:1E:E5:3A:10:00\r\n"
           "Model number                    : " +
           model_number +
           "\r\n"
           "System serial number            : " +
           serial_number +
           "\r\n"
           "\r\n"
           "Switch Ports Model              SW Version            SW Image\r\n"
           "------ ----- -----              ----------            ----------\r\n"
           "*    1 " +
           ports + std::string(ports.size() < 6 ? 6 - ports.size() : 1, ' ') + model_number +
           "       15.0(2)SE11           S3500-IPBASEK9-M\r\n"
           "\r\n"
           "Configuration register is 0xF\r\n";
}

namespace {

// The running configuration's body as "show running-config" writes it out.
std::string running_config(const std::string& body) {
    // The byte count is the size of body alone, with each line end counting as two bytes, so body
    // has to be complete when it is passed in. The heading is not counted.
    return std::string(building_config) +
           "\r\nCurrent configuration : " + std::to_string(body.size()) + " bytes\r\n" + body +
           after_running_config;
}

}  // namespace

// Writes one port's section, the whole running configuration or the startup configuration. The
// hostname, VLANs and ports come from config, but the two logging settings are kept in sw and are
// read from there.
std::string show_config(const simulated_switch& sw, const switch_config& config, bool running,
                        int only_port) {
    std::string body;
    // A single port is always framed as running configuration, whatever running says. only_port
    // has to be a port that exists, since it is used as an index without a check.
    if (only_port != 0) {
        body = "!\r\n" + interface_section(config.ports[only_port - 1], only_port) + "end\r\n";
        return running_config(body);
    }
    body = "!\r\nversion 15.0\r\n!\r\nhostname " + config.hostname + "\r\n!\r\n";
    // Starting at 2 leaves out VLAN 1, which exists without being configured.
    for (int vlan = 2; vlan <= sim_max_vlan; ++vlan) {
        if (config.vlans.test(static_cast<std::size_t>(vlan)))
            body += vlan_section(config, vlan) + "!\r\n";
    }
    for (int number = 1; number <= sw.settings.ports; ++number) {
        body += interface_section(config.ports[number - 1], number) + "!\r\n";
    }
    // Console logging is on by default, so only its absence is written; synchronous logging below
    // is the reverse and appears only when it is on.
    if (!sw.logging_console) body += "no logging console\r\n!\r\n";
    body += "line con 0\r\n";
    if (sw.logging_synchronous) body += " logging synchronous\r\n";
    body += "!\r\nend\r\n";
    if (running) return running_config(body);
    // The startup form counts its bytes against 524288, which is 512 * 1024 and agrees with the
    // 512K of configuration memory in show_version.
    return "Using " + std::to_string(body.size()) + " out of 524288 bytes\r\n" + body;
}

// VLAN 1 and the reserved VLANs are not in the running configuration, as on IOS.
std::string show_config_vlans(const switch_config& config, int only_vlan) {
    std::string body;
    for (int vlan = 2; vlan <= sim_max_vlan; ++vlan) {
        if (!config.vlans.test(static_cast<std::size_t>(vlan))) continue;
        // Here the "!" goes before each VLAN, whereas show_config puts it after, so "end" follows
        // the last VLAN directly.
        if (only_vlan == 0 || only_vlan == vlan) body += "!\r\n" + vlan_section(config, vlan);
    }
    // When nothing matches, because only VLAN 1 exists or the VLAN asked for does not, a lone "!"
    // keeps the body from being empty between the heading and "end".
    if (body.empty()) body = "!\r\n";
    return std::string(building_config) + "\r\nCurrent configuration:\r\n" + body + "end\r\n" +
           after_running_config;
}

// The full listing starts with VLAN 1's interface and goes on with the ports in order; asking for
// one port gives its block alone.
std::string show_interfaces(const simulated_switch& sw, int only_port) {
    if (only_port != 0) return interface_block(sw, only_port);
    std::string out = vlan1_block(sw);
    for (int number = 1; number <= sw.settings.ports; ++number) out += interface_block(sw, number);
    return out;
}

std::string show_interfaces_description(const simulated_switch& sw) {
    std::string out = "Interface                      Status         Protocol Description\r\n";
    char row[128];
    std::snprintf(row, sizeof row, "%-30s %-14s %-8s \r\n", "Vl1", "up",
                  vlan1_up(sw) ? "up" : "down");
    out += row;
    for (int number = 1; number <= sw.settings.ports; ++number) {
        const sim_port& port = sw.running.ports[number - 1];
        const bool up = link_up(sw, number);
        // Only the fixed columns go through the buffer. The description is appended to the string
        // afterwards, so it appears whole here, while show_interfaces_status cuts it to 18
        // characters.
        std::snprintf(row, sizeof row, "%-30s %-14s %-8s ", short_name(number).c_str(),
                      port.shutdown ? "admin down"
                      : up          ? "up"
                                    : "down",
                      up ? "up" : "down");
        out += row + port.description + "\r\n";
    }
    return out;
}

std::string show_ip_interface_brief(const simulated_switch& sw) {
    std::string out =
        "Interface              IP-Address      OK? Method Status                Protocol\r\n";
    char row[128];
    std::snprintf(row, sizeof row, "%-22s %-15s %-3s %-6s %-21s %s\r\n", "Vlan1", "unassigned",
                  "YES", "unset", "up", vlan1_up(sw) ? "up" : "down");
    out += row;
    for (int number = 1; number <= sw.settings.ports; ++number) {
        const bool up = link_up(sw, number);
        const char* status = sw.running.ports[number - 1].shutdown ? "administratively down"
                             : up                                  ? "up"
                                                                   : "down";
        // The status column is 21 wide because "administratively down" is exactly 21 characters
        // long; a narrower one would push the protocol out of line on shut ports.
        std::snprintf(row, sizeof row, "%-22s %-15s %-3s %-6s %-21s %s\r\n",
                      interface_name(number).c_str(), "unassigned", "YES", "unset", status,
                      up ? "up" : "down");
        out += row;
    }
    return out;
}

// Nothing on the cables sends a frame, so the ports have learned no address: the table holds
// the switch's own.
std::string show_mac_address_table(const simulated_switch&) {
    std::string out =
        "          Mac Address Table\r\n"
        "-------------------------------------------\r\n"
        "\r\n"
        "Vlan    Mac Address       Type        Ports\r\n"
        "----    -----------       --------    -----\r\n";
    char row[96];
    for (const char* address : cpu_addresses) {
        std::snprintf(row, sizeof row, "%4s    %-14s    %-8s    %s\r\n", "All", address, "STATIC",
                      "CPU");
        out += row;
    }
    // The total is taken from the array, so it stays right when an address is added or removed;
    // with the present list it is 20.
    return out +
           "Total Mac Addresses for this criterion: " + std::to_string(std::size(cpu_addresses)) +
           "\r\n";
}

// The chassis alone: the switch has no modules to list, and its SFP cages hold no transceiver.
std::string show_inventory(const simulated_switch&) {
    char entry[256];
    std::snprintf(entry, sizeof entry,
                  "NAME: \"1\", DESCR: \"TG-NET %s\"\r\nPID: %-18s, VID: %-5s, SN: %s\r\n\r\n",
                  model_number, model_number, "V01", serial_number);
    return entry;
}

// Applies what follows the "|" of a show command to its finished output. It returns false for an
// unknown or missing word or a bad pattern, and out is then unchanged, since it is assigned only
// at the very end.
bool filter_output(const std::string& modifier, std::string& out) {
    std::size_t at = modifier.find_first_not_of(' ');
    if (at == std::string::npos) return false;
    const std::size_t end = std::min(modifier.find(' ', at), modifier.size());
    const std::string word = modifier.substr(at, end - at);
    std::string pattern = end < modifier.size() ? modifier.substr(end + 1) : "";
    // Spaces between the word and the pattern are dropped, but those inside or after the pattern
    // count: "inc  vlan 10" gives the pattern "vlan 10". If nothing but spaces is left,
    // find_first_not_of returns npos, and the minimum turns that into erasing them all.
    pattern.erase(0, std::min(pattern.find_first_not_of(' '), pattern.size()));
    const auto is = [&](const char* name) {
        // The word may be shortened to two letters or more, as "inc" for include. The five names
        // differ in their first two letters, so at most one matches; a new name that shared them
        // would make two of the rules below act on the same line.
        return word.size() >= 2 && std::strncmp(name, word.c_str(), word.size()) == 0;
    };
    if (!is("include") && !is("exclude") && !is("begin") && !is("section") && !is("count"))
        return false;
    std::regex expression;
    // The pattern is typed by whoever is at the console, and std::regex throws on one it cannot
    // parse, such as an unclosed bracket. Catching that here turns it into a refused command
    // instead of ending the process.
    try {
        expression = std::regex(pattern);
    } catch (const std::regex_error&) {
        return false;
    }
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < out.size();) {
        std::size_t next = out.find("\r\n", from);
        // Text after the last line end still counts as a line. next + 2 then lies past the end of
        // out, which ends the loop; an empty line in the middle is kept as an empty string.
        if (next == std::string::npos) next = out.size();
        lines.push_back(out.substr(from, next - from));
        from = next + 2;
    }
    std::string kept;
    std::size_t count = 0;
    bool begun = false;
    bool in_section = false;
    for (const std::string& line : lines) {
        const bool hit = std::regex_search(line, expression);
        bool keep = false;
        if (is("include")) keep = hit;
        if (is("exclude")) keep = !hit;
        // begun stays true after the first hit, so that line and all the ones after it are kept,
        // matching or not.
        if (is("begin")) keep = begun = begun || hit;
        if (is("section")) {
            // A section: a line that matches at the top level, and the indented lines under it.
            const bool top = !line.empty() && line[0] != ' ';
            // Only a top-level line changes in_section; indented and empty lines follow the one
            // above. "section interface" thus keeps an "interface" line and its " shutdown", then
            // stops at the next "!". A match on an indented line alone does not start a section.
            if (top) in_section = hit;
            keep = in_section;
        }
        if (is("count")) count += hit ? 1 : 0;
        if (keep) kept += line + "\r\n";
    }
    // count gives its total in place of the lines. With the other words the output is rebuilt from
    // the kept lines, each ending in "\r\n" even if the last one had no line end before.
    out = is("count") ? "Number of lines which match regexp = " + std::to_string(count) + "\r\n"
                      : kept;
    return true;
}

std::string state_table(const simulated_switch& sw) {
    std::string table = "VLANs: " + vlan_numbers(sw.running.vlans, ", ") + "\n\n";
    table += port_rows(sw, sw.running);
    // When both configurations compare equal, one table does for both. Otherwise the startup
    // configuration gets its own VLAN list and port table, so the two can be compared.
    if (sw.running == sw.startup)
        return table + "\nRunning configuration: saved (the same as the startup configuration).\n";
    table += "\nRunning configuration: not saved. Startup configuration:\n";
    table += "VLANs (startup): " + vlan_numbers(sw.startup.vlans, ", ") + "\n\n";
    return table + port_rows(sw, sw.startup);
}

std::string state_json(const simulated_switch& sw) {
    std::vector<std::pair<std::string, std::string>> members = json_of(sw, sw.running, "  ");
    members.emplace_back("saved", sw.running == sw.startup ? "true" : "false");
    members.emplace_back("logged_in", session_open(sw) ? "true" : "false");
    // The running configuration's members stand at the top level and the startup one's are nested
    // under "startup", hence the deeper indent of four. The indent given to json_of and the one
    // given to json_object have to agree, or the ports' lines are out of step.
    members.emplace_back("startup", json_object(json_of(sw, sw.startup, "    "), "    ", "  "));
    return json_object(members, "  ", "");
}

// The state tables, and after them how the pending question was answered. A null answer means
// there is nothing to tell about a question, and the line is left out.
std::string end_report(const simulated_switch& sw) {
    const char* answer = question_answer(sw);
    if (answer == nullptr) return state_table(sw);
    return state_table(sw) + "\nQuestion \"" + sw.settings.faults.pending_question +
           "\": " + answer + ".\n";
}

// Starts a second switch from the same settings and compares the two, so VLANs or ports preset by
// the settings do not count as changes. State that a session can alter has to be compared here as
// well, or rack_report would list a switch it changed among the unchanged ones.
bool as_started(const simulated_switch& sw) {
    simulated_switch started;
    start_switch(started, sw.settings);
    return sw.running == started.running && sw.startup == started.startup &&
           sw.logging_console == started.logging_console &&
           sw.logging_synchronous == started.logging_synchronous &&
           session_open(sw) == session_open(started) && sw.question == started.question;
}

std::string rack_report(const std::vector<std::pair<std::string, const simulated_switch*>>& rack,
                        bool every_switch) {
    std::string report;
    std::vector<std::size_t> unchanged;
    for (std::size_t i = 0; i < rack.size(); ++i) {
        // Unchanged switches are only collected here and named together at the end. A rack of one
        // gets its tables in any case, as does each switch when every_switch is set.
        if (!every_switch && rack.size() > 1 && as_started(*rack[i].second)) {
            unchanged.push_back(i);
        } else {
            report += rack[i].first + ":\n" + end_report(*rack[i].second) + "\n";
        }
    }
    if (unchanged.empty()) return report;
    // Three or more in a row of the rack as a range, "sw4-sw9", as the VLAN lists have them.
    std::string names;
    // unchanged holds positions in the rack in rising order, so neighbours differ by 1. Positions
    // 0, 1, 3, 4 and 5 give "sw1, sw2, sw4-sw6": the pair falls short of k + 2 and is listed one
    // by one, while the run of three moves k on to its last member.
    for (std::size_t k = 0; k < unchanged.size(); ++k) {
        std::size_t last = k;
        while (last + 1 < unchanged.size() && unchanged[last + 1] == unchanged[last] + 1) ++last;
        if (!names.empty()) names += ", ";
        names += rack[unchanged[k]].first;
        if (last >= k + 2) {
            names += "-" + rack[unchanged[last]].first;
            k = last;
        }
    }
    // Only the verb changes with the number, as the noun belongs to the size of the rack: "1 of 12
    // switches is as it started: sw3."
    const char* verb =
        unchanged.size() == 1 ? " switches is as it started: " : " switches are as they started: ";
    return report + std::to_string(unchanged.size()) + " of " + std::to_string(rack.size()) + verb +
           names + ".\n";
}
