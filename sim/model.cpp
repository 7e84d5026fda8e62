#include "sim/model.h"

#include <cctype>
#include <cstdio>

std::string interface_name(int number) {
    return port_type + std::to_string(number);
}

bool names_port_type(const std::string& word) {
    if (word.size() < 2 || word.size() >= sizeof port_type) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(word[i])) !=
            std::tolower(static_cast<unsigned char>(port_type[i])))
            return false;
    }
    return true;
}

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
        // Two VLANs in a row are two items: a range starts at three.
        if (last == vlan + 1) {
            list += ',';
            list += std::to_string(last);
        } else if (last > vlan) {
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

bool parse_port_list(const std::string& list, port_set& ports) {
    ports.reset();
    vlan_set numbers;
    if (list == "all") {
        for (int port = 1; port <= sim_max_ports; ++port) ports.set(static_cast<std::size_t>(port));
        return true;
    }
    if (!parse_vlan_list(list, numbers) || (numbers >> (sim_max_ports + 1)).any()) return false;
    for (int port = 1; port <= sim_max_ports; ++port)
        ports.set(static_cast<std::size_t>(port), numbers.test(static_cast<std::size_t>(port)));
    return true;
}
