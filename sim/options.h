// The simulator's command line: one table of its options, from which the getopt_long table, the
// parsing and the --help text all come.
#pragma once

#include "sim/switch.h"

struct run_settings {
    switch_settings sw;
    long line_rate = 0;
    long fifo = 16;
    const char* transcript = nullptr;
    const char* screen = nullptr;
    const char* json = nullptr;
    const char* usage = nullptr;
    const char* link = nullptr;
    long consoles = 0;  // a rack of this many; 0: one console of its own
    const char* link_dir = nullptr;
    long fault_console = 0;   // in a rack, the one console the faults are for (0: every one)
    bool report_all = false;  // a rack's report has every switch's table, as it started or not
    switch_settings sw_without_faults;  // sw as if no fault or quirk option had been given
    char** command = nullptr;           // COMMAND [ARGS...], or nullptr: serve until stopped
};

// Where an option applies; one given where it does not is refused as a bad value is.
enum class option_scope {
    any,
    rack,         // wants --consoles
    one_console,  // not with more than one console
    command,      // wants a COMMAND
};

// What --fault-console does with an option: leaves it to every console, or keeps it for the faulty
// one, whether it is a quirk listed with the settings (a reply delay) or a fault listed under
// "faults:".
enum class fault_kind { none, quirk, fault };

// The whole numbers an option's value may be; a value that is text, or no value at all, is not
// numeric.
struct number_range {
    long low, high;
    constexpr bool numeric() const { return low <= high; }
};
inline constexpr number_range not_numeric{1, 0};

struct option_row {
    const char* name;      // without the leading "--"
    const char* argument;  // the value's name in --help, nullptr for none
    number_range range;
    option_scope scope;
    fault_kind fault;
    const char* help;  // lines, each but the last ending in '\n'
    void (*set)(run_settings& run, const char* text, long number);
};

extern const option_row option_table[];
extern const int option_count;

// The options and COMMAND; a bad one ends the process with a message and status 2, --help with
// the help text and status 0.
run_settings parse_options(int argc, char** argv);

// What console number (1-based) of the run plays: with --fault-console, the faults and quirks are
// the named console's alone.
const switch_settings& settings_of_console(const run_settings& run, long number);
