// The console session of the simulated switch: its CLI modes, keys, paging, log messages and the
// faults that belong to the switch. What its commands change is the configuration of model.h;
// the commands themselves, one table per mode, are in command_set.h; the line it talks over is
// console_io.h, and the loop that serves it rack.h.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "sim/model.h"
#include "sim/terminal.h"

struct console_io;

enum class sim_mode {
    login_user,
    login_password,
    user_exec,
    privileged,
    config,
    config_vlan,
    config_if,
    config_if_range,   // "interface range": the commands apply to every port of the range
    config_line,       // "line console 0"
    enable_password,   // "enable" with a secret asks for it
    copy_destination,  // "copy running-config startup-config" asks where to
    question,          // the pending question of switch_faults, shown and waiting for its answer
    // Not a mode: how many there are, so that the handler table is held to one row each. New
    // modes go above it.
    mode_count,
};

// The faults of one line, numbered as the console receives its lines (a lost line counts), or of
// every line, each acting at one of three points: as a byte of the line comes in, as its echo
// goes out, or as it ends. At each point they act in this order; at the line's end the first that
// takes the line whole (lost, hang-up, restart, late refusal) is the one that does.
enum class line_fault_kind {
    // As a byte comes in:
    lose_last_byte,  // the byte before the carriage return never comes
    garble,          // the second letter comes as another
    change_digit,    // the last digit comes as another, often another valid line
    cr_to_crlf,      // a console server's LF after each CR, which the console takes as a line end
    // As the echo goes out, and at the end:
    drop,  // lost on the wire: nothing of it shows, and nothing answers it
    // As the echo goes out:
    garble_echo,  // taken as sent, its second letter echoed as another
    no_echo,      // nothing typed is echoed
    // As the line ends:
    hang_up,       // the console hangs up, on this line or any after it
    restart,       // the switch restarts instead of answering
    late_refusal,  // the prompt as if it was taken, then the error line (text); not run
    zero_byte,     // a zero byte before the prompt that answers it
};

// A row of the line faults' table: what, on which line (every_line: on each), and the text it says
// where it says one.
constexpr long every_line = 0;
struct line_fault {
    line_fault_kind kind;
    long line;
    std::string text = {};  // the late refusal's error line ("": its default)
    bool operator==(const line_fault&) const = default;
};

struct switch_faults {
    bool refuse_login = false;
    bool refuse_vlan = false;
    long refuse_interface = 0;      // the first N "interface" lines are refused
    std::vector<line_fault> lines;  // at most one row a kind, in line_fault_kind's order
    std::string refuse_port_line;   // interface-mode lines that start with this are refused
    std::string refusal;            // what such a line gets ("": the caret and "% Invalid input")
    double line_noise = 0;          // each bit, both ways, flipped with this probability
    unsigned long noise_seed = 1;
    bool silent = false;              // reads everything, says nothing
    bool link_log = false;            // "no shutdown" brings a link-up log line into the prompt
    bool login_needs_return = false;  // no login prompt before a carriage return
    long login_delay_ms = 0;  // the answer to a user name, a password or a secret comes this late
    std::string pending_question;     // shown at the first EOT or carriage return ("": none)
    bool cr_nul = false;              // every line end goes as CR NUL LF
    bool log_burst = false;           // a port's link and line protocol log their changes together
    std::string half_typed;           // left typed at the start mode's prompt, without a line end
    long half_typed_at = -1;          // the cursor's column in it (-1: at its end)
    std::string vlan_commit_refusal;  // what leaving VLAN mode says instead of making its VLANs
    long vlan_commits_refused = 0;    // how many times it says so (0: every time)
    long banner_split_ms = 0;  // the banner's prompt text, then its rest this much later (0: whole)
    std::string save_refusal;  // what a save says in place of "[OK]", saving nothing ("": none)
    std::string save_question;  // what a save asks before it writes ("": nothing)
    bool operator==(const switch_faults&) const = default;
};

// Sets the fault of a kind to line N (with its text), in place of any that kind had: an option
// given twice keeps its last value.
void set_line_fault(switch_faults& faults, line_fault_kind kind, long line,
                    const std::string& text = "");

// Where the pending question stands; "none" when the console has none.
enum class question_state { none, unseen, asked, declined, confirmed };

// What the question that the console shows (sim_mode::question) is about: the pending question
// of switch_faults, which a reload follows, or the save's, which the save follows.
enum class question_about { pending, save };

struct switch_settings {
    std::string user = "tulka";
    std::string password = "tulka";
    std::string hostname = "Switch";
    sim_mode start = sim_mode::login_user;
    int ports = sim_max_ports;
    long reply_delay_ms = 0;
    long save_delay_ms = 0;            // a save's flash write, from "Building..." to its "[OK]"
    std::string enable_secret;         // empty: "enable" asks for nothing
    std::string banner;                // shown before the login prompt
    bool press_return = false;         // "Press RETURN to get started." until a carriage return
    bool logging = true;               // log messages on the console, as IOS has them by default
    bool logging_synchronous = false;  // "logging synchronous" on the console line from the start
    long log_delay_ms = 1000;  // from the change to its message (line protocol: a second more)
    std::string trunk_allowed = "all";    // what a trunk allows until told otherwise
    bool access_vlan_must_exist = false;  // refuse "switchport access vlan N" for a missing N
    port_set cables = port_set().set();   // the ports with something plugged in
    bool ports_enabled = false;  // every port starts enabled, as on a factory-default switch
    switch_faults faults;
    bool operator==(const switch_settings&) const = default;
};

// A port as the switch starts with it, and as "default interface" leaves it.
sim_port start_port(const switch_settings& settings);

struct simulated_switch {
    switch_settings settings;
    sim_mode mode = sim_mode::login_user;
    switch_config running;
    switch_config startup;
    terminal term;
    int current_port = 0;                            // 1-based, in interface mode
    port_set range;                                  // in interface range mode
    int current_vlan = 0;                            // in VLAN mode
    sim_mode after_question = sim_mode::privileged;  // where a question returns to
    std::string typed_user;
    int secret_tries = 0;
    long lines_received = 0;
    long interfaces_refused = 0;
    vlan_set vlans_to_make;         // what VLAN mode makes when it is left, with the commit refusal
    long vlan_commits_refused = 0;  // leavings of VLAN mode that were refused
    bool awake = false;             // a carriage return has woken the console
    bool banner_due = true;         // the banner goes before the next login prompt
    bool link_came_up = false;      // the last line enabled a port that was down
    bool logging_console = true;
    bool logging_synchronous = false;  // a log message brings the prompt and typed line back
    std::string logged_in;             // the user name in "Configured from console by ..."
    std::vector<std::pair<double, std::string>> logs_due;  // when, and the message
    bool first_login = true;  // "User Access Verification" before the first login prompt
    question_state question = question_state::none;
    question_about asking = question_about::pending;
    std::string flash_result;  // what a save says once its flash is written ("": said at once)
};

// Whether a session is open on the console: logged in, in any mode past the login.
bool session_open(const simulated_switch& sw);

void start_switch(simulated_switch& sw, const switch_settings& settings);

// Takes bytes from the tool as they come through the line. Returns false when the console hangs
// up (or the tool's end is gone).
bool switch_input(simulated_switch& sw, console_io& io, const char* bytes, std::size_t count);

std::string prompt_of(const simulated_switch& sw);

// What IOS says before it writes a configuration out, to the startup one or to the screen.
inline constexpr char building_config[] = "Building configuration...\r\n";
// "write memory" and "copy running-config startup-config": the running configuration becomes
// the startup one; returns what the console says of it (with a save delay, what it says at once,
// the rest in flash_result). With the save question, the question comes first.
std::string save_config(simulated_switch& sw);

// "not shown", "asked", "declined" or "confirmed"; nullptr when the console has no question.
const char* question_answer(const simulated_switch& sw);

// For a loop that serves many consoles: what a console says before any input ("Press
// RETURN..."), the log messages that are due, and when the next one is (-1: none).
void switch_greet(const simulated_switch& sw, console_io& io);
void switch_tick(simulated_switch& sw, console_io& io);
double next_log_due(const simulated_switch& sw);

// A text given on the command line as the console shows it: each newline a line end.
std::string console_text(const std::string& text);

// A log message, due log_delay_ms (plus extra_ms) from now, when the console logs at all.
void log_later(simulated_switch& sw, const std::string& message, long extra_ms = 0);

// The modes --start may name, by the name it takes; false for anything else.
bool mode_from_name(const char* name, sim_mode& mode);
// Those names, as "a, b or c"; and one mode's (nullptr for a mode --start can't name).
std::string start_mode_names();
const char* start_name_of(sim_mode mode);
