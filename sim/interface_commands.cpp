// Interface configuration mode ("interface PORT"), and interface range mode, where each command
// applies to every port of the range.
#include <string>

#include "sim/command_set.h"

namespace {

// Runs change on the port being configured, or on each port of the range.
template <typename change_type>
void each_port(simulated_switch& sw, change_type change) {
    // In any mode but the range mode, current_port names the one port to change. Port numbers
    // start at 1 while ports is indexed from 0, so port 3 is ports[2]; range is indexed by the
    // number itself. The actions below pass their change to this function rather than pick a port
    // themselves, and so work in both modes.
    if (sw.mode != sim_mode::config_if_range) {
        change(sw.current_port, sw.running.ports[sw.current_port - 1]);
        return;
    }
    for (int number = 1; number <= sw.settings.ports; ++number) {
        if (sw.range.test(static_cast<std::size_t>(number)))
            change(number, sw.running.ports[number - 1]);
    }
}

bool cabled(const simulated_switch& sw, int number) {
    return sw.settings.cables.test(static_cast<std::size_t>(number));
}

// The flag is set through set_shutdown instead of directly, so that the log messages that go with
// a change of state are written as well.
bool shut_down(simulated_switch& sw, const command_args&, std::string&) {
    each_port(sw, [&](int number, const sim_port&) { set_shutdown(sw, number, true); });
    return true;
}

bool bring_up(simulated_switch& sw, const command_args&, std::string&) {
    each_port(sw, [&](int number, const sim_port& port) {
        // port refers to the same entry that set_shutdown changes, so the old state has to be read
        // first; after the call it would be false whatever it was before.
        sw.link_came_up = port.shutdown;
        set_shutdown(sw, number, false);
    });
    return true;
}

// The values are template parameters so that each combination is a plain function that a
// command_row can hold. The table uses three: access (false, false), trunk (true, false) and, for
// the no forms, dynamic (false, true).
template <bool trunk, bool dynamic>
bool set_mode(simulated_switch& sw, const command_args&, std::string&) {
    each_port(sw, [](int, sim_port& port) {
        port.trunk = trunk;
        port.dynamic = dynamic;
    });
    return true;
}

// A VLAN that is not there is either refused, with no port changed, or created, as
// access_vlan_must_exist decides. Creation comes before the ports are visited, so a range adds and
// reports the VLAN once. out is then filled although the result is true, so text in it does not
// mean failure.
bool access_vlan(simulated_switch& sw, const command_args& args, std::string& out) {
    const int vlan = static_cast<int>(args.numbers[0]);
    if (!sw.running.vlans.test(static_cast<std::size_t>(vlan))) {
        if (sw.settings.access_vlan_must_exist) {
            out = "% VLAN does not exist.\r\n";
            return false;
        }
        out = "% Access VLAN does not exist. Creating vlan " + std::to_string(vlan) + "\r\n";
        sw.running.vlans.set(static_cast<std::size_t>(vlan));
    }
    each_port(sw, [vlan](int, sim_port& port) { port.access_vlan = vlan; });
    return true;
}

// The port goes back to VLAN 1; a VLAN that access_vlan created stays in running.vlans.
bool no_access_vlan(simulated_switch& sw, const command_args&, std::string&) {
    each_port(sw, [](int, sim_port& port) { port.access_vlan = 1; });
    return true;
}

// How a list alters what a trunk allows. With 1, 10 and 20 allowed and the list 10,30: replace
// gives 10 and 30; add gives 1, 10, 20 and 30; remove gives 1 and 20; except gives every VLAN but
// 10 and 30, whatever was allowed before.
enum class list_change { replace, add, remove, except };

// A trunk's allowed VLANs changed by a list; as on IOS, the VLANs need not exist.
bool change_trunk(simulated_switch& sw, const command_args& args, list_change change,
                  std::string& out) {
    vlan_set vlans;
    // The list is parsed in full before any port is touched, so a bad one changes nothing, in a
    // range either.
    if (read_vlan_list(args.text, vlans).fault != list_fault::none) {
        out =
            "Command rejected: Bad VLAN allowed list. You have to include all VLANs in a "
            "single VLAN list.\r\n";
        return false;
    }
    each_port(sw, [&](int, sim_port& port) {
        if (change == list_change::replace) port.allowed = vlans;
        if (change == list_change::add) port.allowed |= vlans;
        if (change == list_change::remove) port.allowed &= ~vlans;
        // Built one VLAN at a time from 1 to sim_max_vlan, because ~vlans would also set bit 0,
        // which is no VLAN. remove can use ~vlans, since an AND sets no new bits.
        if (change == list_change::except) {
            port.allowed.reset();
            for (int vlan = 1; vlan <= sim_max_vlan; ++vlan)
                port.allowed.set(static_cast<std::size_t>(vlan),
                                 !vlans.test(static_cast<std::size_t>(vlan)));
        }
    });
    return true;
}

// This and the three functions after it fix the kind of change, so that each row of the table has
// an action of the common signature.
bool trunk_set(simulated_switch& sw, const command_args& args, std::string& out) {
    return change_trunk(sw, args, list_change::replace, out);
}

bool trunk_add(simulated_switch& sw, const command_args& args, std::string& out) {
    return change_trunk(sw, args, list_change::add, out);
}

bool trunk_remove(simulated_switch& sw, const command_args& args, std::string& out) {
    return change_trunk(sw, args, list_change::remove, out);
}

bool trunk_except(simulated_switch& sw, const command_args& args, std::string& out) {
    return change_trunk(sw, args, list_change::except, out);
}

bool trunk_all(simulated_switch& sw, const command_args&, std::string&) {
    each_port(sw, [](int, sim_port& port) { port.allowed = all_vlans(); });
    return true;
}

// Back to what a port allows at the start.
bool trunk_default(simulated_switch& sw, const command_args&, std::string&) {
    // Taken from start_port, so the settings decide what the default is, and worked out once for
    // all the ports of a range.
    const vlan_set allowed = start_port(sw.settings).allowed;
    each_port(sw, [&](int, sim_port& port) { port.allowed = allowed; });
    return true;
}

bool trunk_none(simulated_switch& sw, const command_args&, std::string&) {
    each_port(sw, [](int, sim_port& port) { port.allowed.reset(); });
    return true;
}

bool describe(simulated_switch& sw, const command_args& args, std::string&) {
    each_port(sw, [&](int, sim_port& port) { port.description = args.text; });
    return true;
}

bool undescribe(simulated_switch& sw, const command_args&, std::string&) {
    each_port(sw, [](int, sim_port& port) { port.description.clear(); });
    return true;
}

bool nonegotiate(simulated_switch& sw, const command_args&, std::string&) {
    each_port(sw, [](int, sim_port& port) { port.nonegotiate = true; });
    return true;
}

bool negotiate(simulated_switch& sw, const command_args&, std::string&) {
    each_port(sw, [](int, sim_port& port) { port.nonegotiate = false; });
    return true;
}

// The warning goes with a success and is written once, whether one port or a range is changed.
bool portfast(simulated_switch& sw, const command_args&, std::string& out) {
    each_port(sw, [](int, sim_port& port) { port.portfast = true; });
    out =
        "%Warning: portfast should only be enabled on ports connected to a single\r\n"
        " host. Connecting hubs, concentrators, switches, bridges, etc... to this\r\n"
        " interface  when portfast is enabled, can cause temporary bridging loops.\r\n"
        " Use with CAUTION\r\n\r\n";
    return true;
}

bool no_portfast(simulated_switch& sw, const command_args&, std::string&) {
    each_port(sw, [](int, sim_port& port) { port.portfast = false; });
    return true;
}

// speed and duplex take their value from the row's last keyword.
template <std::string sim_port::*setting, const char* value>
bool set_port(simulated_switch& sw, const command_args&, std::string&) {
    // setting is a pointer to a member of sim_port, so one body serves both commands:
    // set_port<&sim_port::speed, speed_10> stores "10" in port.speed. The setting is text, since
    // it must hold "auto" too.
    each_port(sw, [](int, sim_port& port) { port.*setting = value; });
    return true;
}

// Named arrays, because a string literal cannot be a template argument and set_port takes its
// value as one. Speed and duplex share auto_value.
constexpr char auto_value[] = "auto";
constexpr char speed_10[] = "10";
constexpr char speed_100[] = "100";
constexpr char speed_1000[] = "1000";
constexpr char full_value[] = "full";
constexpr char half_value[] = "half";

using w = command_word;
// Some keywords are defined twice with different help: access, trunk, vlan and auto mean one thing
// at one place of a command and another elsewhere. A row must take the one that fits its position,
// or the help shown there is wrong.
constexpr w access_word{"access", "Set access mode characteristics of the interface"};
constexpr w add_word{"add", "add VLANs to the current list"};
constexpr w all_word{"all", "all VLANs"};
constexpr w allowed_word{"allowed",
                         "Set allowed VLAN characteristics when interface is in trunking mode"};
constexpr w description_word{"description", "Interface specific description"};
constexpr w duplex_word{"duplex", "Configure duplex operation."};
constexpr w except_word{"except", "all VLANs except the following"};
constexpr w exit_word{"exit", "Exit from interface configuration mode"};
constexpr w mode_word{"mode", "Set trunking mode of the interface"};
constexpr w access_mode_word{"access", "Set trunking mode to ACCESS unconditionally"};
constexpr w trunk_mode_word{"trunk", "Set trunking mode to TRUNK unconditionally"};
constexpr w none_word{"none", "no VLANs"};
constexpr w nonegotiate_word{"nonegotiate",
                             "Device will not engage in negotiation protocol on "
                             "this interface"};
constexpr w portfast_word{"portfast", "Portfast options for the interface"};
constexpr w remove_word{"remove", "remove VLANs from the current list"};
constexpr w shutdown_word{"shutdown", "Shutdown the selected interface"};
constexpr w spanning_tree_word{"spanning-tree", "Spanning Tree Subsystem"};
constexpr w speed_word{"speed", "Configure speed operation."};
constexpr w switchport_word{"switchport", "Set switching mode characteristics"};
constexpr w trunk_word{"trunk", "Set trunking characteristics of the interface"};
constexpr w access_vlan_word{"vlan", "Set VLAN when interface is in access mode"};
constexpr w allowed_vlan_word{"vlan", "Set allowed VLANs when interface is in trunking mode"};
constexpr w speed_10_word{"10", "Force 10 Mbps operation"};
constexpr w speed_100_word{"100", "Force 100 Mbps operation"};
constexpr w speed_1000_word{"1000", "Force 1000 Mbps operation"};
constexpr w speed_auto_word{"auto", "Enable AUTO speed configuration"};
constexpr w duplex_auto_word{"auto", "Enable AUTO duplex configuration"};
constexpr w duplex_full_word{"full", "Force full duplex operation"};
constexpr w duplex_half_word{"half", "Force half-duplex operation"};

// The list reaches change_trunk as args.text, still unparsed, and read_vlan_list does the parsing
// there.
constexpr w allowed_list{"WORD", "VLAN IDs of the allowed VLANs when this port is in trunking mode",
                         word_kind::vlan_list};
constexpr w description_line{"LINE", "Up to 240 characters describing this interface",
                             word_kind::line};

// "switchport trunk allowed vlan" and then a row's own words; "no" and the four alone.
constexpr command_row trunk_row(command_action action, w first, w second = {}) {
    // second stays an empty word where a row needs just first, as if it had been left out.
    return {{switchport_word, trunk_word, allowed_word, allowed_vlan_word, first, second},
            action,
            stay};
}

constexpr command_row no_trunk_row(command_action action) {
    return {{no_word, switchport_word, trunk_word, allowed_word, allowed_vlan_word}, action, stay};
}

// Each row gives the words of a command, its action and the mode that follows: stay for all but
// exit, which leads to sim_mode::config. The three rows for no switchport mode share one action,
// so the keyword typed after mode makes no difference.
constexpr command_row interface_rows[] = {
    {{shutdown_word}, shut_down, stay},
    {{no_word, shutdown_word}, bring_up, stay},
    {{switchport_word, mode_word, access_mode_word}, set_mode<false, false>, stay},
    {{switchport_word, mode_word, trunk_mode_word}, set_mode<true, false>, stay},
    {{no_word, switchport_word, mode_word}, set_mode<false, true>, stay},
    {{no_word, switchport_word, mode_word, access_mode_word}, set_mode<false, true>, stay},
    {{no_word, switchport_word, mode_word, trunk_mode_word}, set_mode<false, true>, stay},
    {{switchport_word, access_word, access_vlan_word, vlan_id}, access_vlan, stay},
    {{no_word, switchport_word, access_word, access_vlan_word}, no_access_vlan, stay},
    trunk_row(trunk_set, allowed_list),
    trunk_row(trunk_add, add_word, allowed_list),
    trunk_row(trunk_remove, remove_word, allowed_list),
    trunk_row(trunk_except, except_word, allowed_list),
    trunk_row(trunk_all, all_word),
    trunk_row(trunk_none, none_word),
    no_trunk_row(trunk_default),
    {{switchport_word, nonegotiate_word}, nonegotiate, stay},
    {{no_word, switchport_word, nonegotiate_word}, negotiate, stay},
    {{spanning_tree_word, portfast_word}, portfast, stay},
    {{no_word, spanning_tree_word, portfast_word}, no_portfast, stay},
    {{speed_word, speed_10_word}, set_port<&sim_port::speed, speed_10>, stay},
    {{speed_word, speed_100_word}, set_port<&sim_port::speed, speed_100>, stay},
    {{speed_word, speed_1000_word}, set_port<&sim_port::speed, speed_1000>, stay},
    {{speed_word, speed_auto_word}, set_port<&sim_port::speed, auto_value>, stay},
    {{duplex_word, duplex_auto_word}, set_port<&sim_port::duplex, auto_value>, stay},
    {{duplex_word, duplex_full_word}, set_port<&sim_port::duplex, full_value>, stay},
    {{duplex_word, duplex_half_word}, set_port<&sim_port::duplex, half_value>, stay},
    {{description_word, description_line}, describe, stay},
    {{no_word, description_word}, undescribe, stay},
    {{exit_word}, nothing, sim_mode::config},
};

}  // namespace

// Logs just when the state really changes: shutdown on a port already shut writes nothing.
// Shutting a cabled port logs the administrative change and then the line protocol going down;
// without a cable the first message comes alone. Bringing up a port without a cable logs nothing,
// though its flag still changes. number counts from 1.
void set_shutdown(simulated_switch& sw, int number, bool shut) {
    sim_port& port = sw.running.ports[number - 1];
    // The line protocol follows its link a second later, or, in a burst, at once.
    const long protocol_later = sw.settings.faults.log_burst ? 0 : 1000;
    if (shut && !port.shutdown) {
        log_later(sw, "%LINK-5-CHANGED: Interface " + interface_name(number) +
                          ", changed state to administratively down");
        if (cabled(sw, number)) {
            log_later(sw,
                      "%LINEPROTO-5-UPDOWN: Line protocol on Interface " + interface_name(number) +
                          ", changed state to down",
                      protocol_later);
        }
    }
    if (!shut && port.shutdown && cabled(sw, number)) {
        log_later(sw,
                  "%LINK-3-UPDOWN: Interface " + interface_name(number) + ", changed state to up");
        log_later(sw,
                  "%LINEPROTO-5-UPDOWN: Line protocol on Interface " + interface_name(number) +
                      ", changed state to up",
                  protocol_later);
    }
    // Set last, since both conditions above compare shut with the old state; set sooner, it would
    // silence the messages.
    port.shutdown = shut;
}

// The rows are local to the unnamed namespace; this table is the form in which they are handed on.
const command_table interface_commands = interface_rows;
