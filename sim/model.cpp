/*
 * Turns port and VLAN sets into the text a switch shows, and typed lists back into sets. The two
 * list readers walk the text with one index, taking numbers through read_number. They clear the
 * caller's set at the start and again on a fault, so a refused list leaves nothing half set. The
 * positions they return feed the refusal text and the caret. Bit 0 of either set stands for no
 * VLAN or port and stays clear, and the option readers at the end add the words "all" and "none".
 */
#include "sim/model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

std::string interface_name(int number) {
    return port_type + std::to_string(number);
}

bool names_port_type(const std::string& word) {
    // sizeof counts the closing zero byte, 16 in all, so the full 15-letter name passes and
    // anything longer fails. The same bound keeps the index below inside port_type.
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
    // A configured name comes first, so VLAN 1 shows as "default" just while it has no name of its
    // own.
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
        // last runs to the end of the unbroken run that starts at vlan. The limit is tested before
        // the bit, since test() throws past 4094.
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
        // The loop's own step then goes on after the run. VLANs 10, 11, 20, 21 and 22 come out as
        // "10,11,20-22".
        vlan = last;
    }
    return list;
}

vlan_set all_vlans() {
    return vlan_set().set().reset(0);
}

namespace {

// The digits at at, if any, read on: their value, held at 10000, past every VLAN and port.
bool read_number(const std::string& text, std::size_t& at, long& value) {
    const std::size_t start = at;
    value = 0;
    // Holding the value at each digit, not at the end, keeps the product from overflowing however
    // many digits come.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(10000L, value * 10 + (text[at] - '0'));
    return at > start;
}

}  // namespace

list_problem read_vlan_list(const std::string& list, vlan_set& vlans) {
    vlans.reset();
    long low = 0;  // a range's start, once its dash has come; 0: no range open
    for (std::size_t at = 0;;) {
        const std::size_t start = at;
        long number = 0;
        const bool digits = read_number(list, at, number);
        const char c = at < list.size() ? list[at] : '\0';
        // The order of these tests picks the fault that is named. The character after a number is
        // judged before its value, so "5000x" is a bad character at the x, not a number out of
        // range.
        const auto fault_here = [&] {
            if (!digits) return c == '\0' ? list_fault::ends_early : list_fault::bad_character;
            if (c != ',' && c != '-' && c != '\0') return list_fault::bad_character;
            if (number < 1 || number > sim_max_vlan) return list_fault::out_of_range;
            // A range is compared when its second number ends. Equal ends pass, and "5-5" sets
            // VLAN 5 alone.
            if (c != '-' && low != 0 && number < low) return list_fault::below_start;
            if (c == '-' && low != 0) return list_fault::bad_character;  // a range has one dash
            return list_fault::none;
        };
        const list_fault fault = fault_here();
        if (fault != list_fault::none) {
            vlans.reset();
            const bool number_wrong =
                fault == list_fault::out_of_range || fault == list_fault::below_start;
            // For "10,5000" the fault is out_of_range with at 7, just past the number, and caret
            // 3, where the number starts. For the other faults both are the same place.
            return {fault, at, number_wrong ? start : at};
        }
        if (c == '-') {
            low = number;
        } else {
            // A dash has set nothing yet. In "10,20-30" the 10 is set at its comma, 20 is held in
            // low, and 20 to 30 are set when the list ends.
            for (long vlan = low == 0 ? number : low; vlan <= number; ++vlan)
                vlans.set(static_cast<std::size_t>(vlan));
            low = 0;
        }
        // A comma at the very end goes round once more, finds no digits and is refused as
        // ends_early, as an empty list is.
        if (c == '\0') return {};
        ++at;
    }
}

std::string vlan_list_refusal(const list_problem& problem, const std::string& list) {
    if (problem.fault == list_fault::none) return {};
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "text" + string.
    std::string refusal = "Command rejected: Bad VLAN list - character #";
    // Positions count from 0 in the code and from 1 in the message.
    refusal += std::to_string(problem.at + 1);
    std::string named = "(EOL)";
    if (problem.at < list.size()) {
        named = "('";
        named += list[problem.at];
        named += "')";
    }
    switch (problem.fault) {
        case list_fault::ends_early:
            refusal += " (EOL) ends the list where a VLAN number should be.\r\n";
            break;
        case list_fault::bad_character:
            refusal += " is a non-numeric character ";
            refusal += named;
            refusal += ".\r\n";
            break;
        case list_fault::out_of_range:
            refusal += ' ';
            refusal += named;
            refusal += " delimits a VLAN number which is out of the range 1..4094.\r\n";
            break;
        case list_fault::below_start:
            refusal += ' ';
            refusal += named;
            refusal += " delimits a VLAN range whose end is below its start.\r\n";
            break;
        case list_fault::none: break;
    }
    return refusal;
}

list_problem read_port_list(const std::string& list, port_list_form form, int count,
                            port_set& ports) {
    // count must not be above sim_max_ports, or setting a port's bit would throw. Unlike the VLAN
    // reader, this one gives at and caret the same value.
    ports.reset();
    std::size_t at = 0;
    const auto skip_spaces = [&] {
        while (at < list.size() && list[at] == ' ') ++at;
    };
    const auto refused = [&](list_fault fault, std::size_t caret) {
        ports.reset();
        return list_problem{fault, caret, caret};
    };
    const auto missing = [&] {
        return at == list.size() ? list_fault::ends_early : list_fault::bad_character;
    };
    for (;;) {
        skip_spaces();
        // Each item after a comma needs the port type again, but a range's end is a bare number:
        // "gi1 - 4, gi6".
        if (form == port_list_form::typed) {
            const std::size_t letters = at;
            while (at < list.size() && std::isalpha(static_cast<unsigned char>(list[at]))) ++at;
            if (!names_port_type(list.substr(letters, at - letters))) {
                // The caret goes under the first letter that is not the port type's.
                std::size_t fit = letters;
                while (fit < at && fit - letters < sizeof port_type - 1 &&
                       std::tolower(static_cast<unsigned char>(list[fit])) ==
                           std::tolower(static_cast<unsigned char>(port_type[fit - letters])))
                    ++fit;
                // missing() looks at the character under at, so at moves back first. With "gix1"
                // both end at 2, under the x, and with a lone "g" the list has ended early.
                at = fit;
                return refused(missing(), fit);
            }
            skip_spaces();
        }
        std::size_t start = at;
        long low = 0;
        if (!read_number(list, at, low)) return refused(missing(), at);
        if (low < 1 || low > count) return refused(list_fault::out_of_range, start);
        long high = low;
        skip_spaces();
        if (at < list.size() && list[at] == '-') {
            ++at;
            skip_spaces();
            // start moves to the second number, so a fault in a range's end puts the caret there.
            start = at;
            if (!read_number(list, at, high)) return refused(missing(), at);
            if (high < 1 || high > count) return refused(list_fault::out_of_range, start);
            if (high < low) return refused(list_fault::below_start, start);
            skip_spaces();
        }
        for (long port = low; port <= high; ++port) ports.set(static_cast<std::size_t>(port));
        if (at == list.size()) return {};
        if (list[at] != ',') return refused(list_fault::bad_character, at);
        ++at;
    }
}

bool vlan_option(const std::string& text, vlan_set& vlans) {
    vlans.reset();
    if (text == "all") vlans = all_vlans();
    // "none" and a refused list both leave the set empty, and the return value alone tells them
    // apart.
    if (text == "all" || text == "none") return true;
    return read_vlan_list(text, vlans).fault == list_fault::none;
}

bool port_option(const std::string& text, port_set& ports) {
    ports.reset();
    // "all" sets the bits of all 18 ports, however many the switch is given.
    if (text == "all") ports.set().reset(0);
    if (text == "all" || text == "none") return true;
    return read_port_list(text, port_list_form::bare, sim_max_ports, ports).fault ==
           list_fault::none;
}
