// The validated request: one VLAN and the ports that join it, as typed on the command line.
#pragma once

#include <cstdint>

constexpr int max_ports = 18;
constexpr std::uint64_t max_vlan = 4094;

struct port_setting {
    std::uint64_t port;   // 1 to max_ports
    std::int32_t tagged;  // 1: trunk member, 0: access member
};

struct vlan_request {
    std::uint64_t vlan;  // 1 to max_vlan
    port_setting ports[max_ports];
    std::int32_t port_count;  // entries of ports in use, in command-line order
};

// Returns a valid request; ends the process for "help" and for every malformed request.
vlan_request parse_request(int argc, char** argv);
