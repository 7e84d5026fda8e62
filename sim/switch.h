// The simulated switch: its CLI modes, one handler each, the state a configuration changes, and
// the faults it can be told to show.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>

#include "sim/console_io.h"
#include "sim/pty.h"

constexpr int sim_max_ports = 18;
constexpr int sim_max_vlan = 4094;

enum class sim_mode {
    login_user,
    login_password,
    user_exec,
    privileged,
    config,
    config_vlan,
    config_if
};

struct switch_faults {
    bool refuse_login = false;
    bool refuse_vlan = false;
    long refuse_interface = 0;        // the first N "interface" lines are refused
    long drop_line = 0;               // the Nth line received is lost on the wire (0: none)
    long zero_byte_line = 0;          // the Nth line is answered with a zero byte before the prompt
    bool silent = false;              // reads everything, says nothing
    long hang_up_after = 0;           // lines received before the console hangs up (0: never)
    bool link_log = false;            // "no shutdown" brings a link-up log line into the prompt
    bool login_needs_return = false;  // no login prompt before a carriage return
};

struct switch_settings {
    std::string user = "tulka";
    std::string password = "tulka";
    std::string hostname = "Switch";
    sim_mode start = sim_mode::login_user;
    int ports = sim_max_ports;
    long reply_delay_ms = 0;
    switch_faults faults;
};

struct sim_port {
    bool shutdown = true;  // every port starts down, so that enabling it shows
    bool trunk = false;
    int access_vlan = 1;
    std::bitset<sim_max_vlan + 1> allowed;  // trunk VLANs
};

struct simulated_switch {
    switch_settings settings;
    sim_mode mode = sim_mode::login_user;
    std::bitset<sim_max_vlan + 1> vlans;
    sim_port ports[sim_max_ports];
    int current_port = 0;  // 1-based, in interface mode
    std::string line;      // being typed
    std::string typed_user;
    long lines_received = 0;
    long interfaces_refused = 0;
    bool awake = false;  // the login prompt has been shown
};

void start_switch(simulated_switch& sw, const switch_settings& settings);

// Takes bytes from the tool as they come through the line. Returns false when the console hangs
// up (or the tool's end is gone).
bool switch_input(simulated_switch& sw, console_io& io, const char* bytes, std::size_t count);

// Plays the switch on the console until stop_fd (if not -1) is readable, a signal interrupts the
// wait, or the console hangs up (the pseudo-terminal is then closed).
void serve_switch(simulated_switch& sw, console_io& io, console_pty& pty, int stop_fd);

std::string prompt_of(const simulated_switch& sw);

// The final state: a table for a person, and JSON (one port a line) for a program.
std::string state_table(const simulated_switch& sw);
std::string state_json(const simulated_switch& sw);

// "login", "user", "privileged", "config", "vlan" or "interface"; false for anything else.
bool mode_from_name(const char* name, sim_mode& mode);
