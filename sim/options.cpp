/*
 * Turns the command line into a run_settings, with option_table as the one source for parsing,
 * range checks, scope checks and --help. parse_options builds getopt's list from the rows and
 * calls a row's setter for each option it meets, a second time on a fault-free copy when the row
 * is neither fault nor quirk. Whether an option fits the mode is checked after the last one is
 * read, since --consoles or the command may come later. A wrong value ends the process with status
 * 2 from wherever it is found, so setters need no error return. settings_of_console then picks
 * between the two sets of switch settings for each console.
 */
#include "sim/options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Each %s: the name the simulator was invoked by (it is installed as kestrin-switch-sim).
constexpr char usage_head[] =
    "usage: %s [OPTIONS] -- COMMAND [ARGS...]\n"
    "       %s [OPTIONS]\n"
    "Plays a switch's serial console on a pseudo-terminal.\n"
    "With COMMAND, runs it with SW_TTY set to the console's device, then prints the switch's\n"
    "state (its VLANs and ports) and exits with COMMAND's status.\n"
    "Without, prints \"%s: console on /dev/pts/N\" and plays the console there for any client\n"
    "(picocom, a script, kestrin with SW_TTY=/dev/pts/N) until interrupted (Ctrl-C), then prints\n"
    "the switch's state.\n"
    "\n";

// Message and value are printed with nothing between them, so a message that is followed by a
// value ends in its own space. Since this never returns, callers go on without an else.
[[noreturn]] void bad_usage(const char* message, const char* value) {
    std::fprintf(stderr, "%s: %s%s\n", program_invocation_short_name, message, value);
    std::fprintf(stderr, "Try '%s --help'.\n", program_invocation_short_name);
    std::exit(2);
}

// parse_options calls this too, for --fault-console, whose upper bound depends on --consoles.
[[noreturn]] void bad_number(const char* name, const char* text, long low, long high) {
    std::fprintf(stderr, "%s: --%s wants a whole number from %ld to %ld, not '%s'\n",
                 program_invocation_short_name, name, low, high, text);
    std::exit(2);
}

long number_option(const option_row& row, const char* text) {
    char* end = nullptr;
    // strtol sets errno on overflow but doesn't clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    const number_range range = row.range;
    // The empty text needs its own test: strtol reads it as 0 with end at the closing zero byte,
    // which would pass for a range that starts at 0, such as that of --rate. *end catches text
    // left after the number, as in "12x".
    if (*text == '\0' || *end != '\0' || errno != 0 || value < range.low || value > range.high) {
        bad_number(row.name, text, range.low, range.high);
    }
    return value;
}

void not_empty(const char* text, const char* message) {
    // "--link=" reaches its setter as an empty text: getopt counts it as a value given, so it has
    // to be caught here.
    if (*text == '\0') bad_usage(message, "");
}

// RATE[,SEED]: a probability below 1, and a whole number.
void set_line_noise(run_settings& run, const char* text, long) {
    char* end = nullptr;
    errno = 0;
    const double rate = std::strtod(text, &end);
    // end != text asks for at least one character of a number. "nan" fails both comparisons, and a
    // rate too small or too large for a double fails on errno.
    bool good = end != text && errno == 0 && rate >= 0 && rate < 1;
    unsigned long seed = 1;
    // Without a comma the seed stays 1 and end is left where the rate stopped, for the last check
    // to judge.
    if (good && *end == ',') {
        const char* seed_text = end + 1;
        seed = std::strtoul(seed_text, &end, 10);
        // strtoul would skip spaces and take a minus sign, turning -1 into a huge seed, so the
        // first character must be a digit. That also refuses "1e-4," with nothing after its comma.
        good = *seed_text >= '0' && *seed_text <= '9' && errno == 0;
    }
    // end now stands after the seed if there was one, otherwise after the rate, so this one test
    // refuses what trails either: "1e-4x" as well as "1e-4,7x".
    if (!good || *end != '\0') {
        bad_usage("--line-noise wants a probability below 1 and maybe a seed (1e-4,7), not ", text);
    }
    run.sw.faults.line_noise = rate;
    run.sw.faults.noise_seed = seed;
}

void set_refuse_port_line(run_settings& run, const char* text, long) {
    const std::string words = text;
    // The first colon splits, so TEXT may hold colons of its own and WORDS can't. "switchport
    // access:Denied: no" gives the words "switchport access" and the refusal "Denied: no".
    const std::size_t colon = words.find(':');
    switch_faults& faults = run.sw.faults;
    faults.refuse_port_line = words.substr(0, colon);
    if (faults.refuse_port_line.empty()) bad_usage("--refuse-port-line wants words", "");
    // No colon and a colon with nothing after it both leave the refusal empty. The test for npos
    // has to come first, since npos + 1 wraps to 0 and would copy the whole text.
    faults.refusal = colon == std::string::npos ? "" : words.substr(colon + 1);
}

// N[:TEXT]: a line number, and maybe the error line it gets.
void set_late_refusal(run_settings& run, const char* text, long) {
    char* end = nullptr;
    errno = 0;
    const long line = std::strtol(text, &end, 10);
    // Testing the first character for a digit keeps out the spaces and signs that strtol would
    // take. Lines count from 1, and after the number just the end or a colon may come.
    if (*text < '0' || *text > '9' || errno != 0 || line < 1 || (*end != '\0' && *end != ':')) {
        bad_usage("--late-refusal wants a line number and maybe a text (3:% Error), not ", text);
    }
    set_line_fault(run.sw.faults, line_fault_kind::late_refusal, line, *end == ':' ? end + 1 : "");
}

// "--drop-line N" and the other faults of the Nth line.
template <line_fault_kind kind>
void set_line(run_settings& run, const char*, long line) {
    // The kind is a template argument because a row's setter is called with nothing but the run,
    // the text and the number. The number has been checked against the row's range by then.
    set_line_fault(run.sw.faults, kind, line);
}

// A fault of every line the console receives.
template <line_fault_kind kind>
void set_every_line(run_settings& run, const char*, long) {
    // These options take no argument, so the text and number passed in carry nothing, and
    // every_line stands where a line number would.
    set_line_fault(run.sw.faults, kind, every_line);
}

// [N:]TEXT: the number before a colon at the text's start (-1: none, or too large), and the text
// after it.
long number_before_colon(const char*& text) {
    const char* at = text;
    while (*at >= '0' && *at <= '9') ++at;
    // Text that merely starts with digits, such as "10 users", has no colon right after them and
    // is left whole, as is one that starts with the colon.
    if (at == text || *at != ':') return -1;
    errno = 0;
    const long number = std::strtol(text, nullptr, 10);
    if (errno != 0) return -1;
    // The caller's pointer moves on success alone. "0:shutdown" returns 0 and leaves "shutdown".
    // With -1 the text still has all its characters, the digits of a number that is too large
    // included.
    text = at + 1;
    return number;
}

void set_half_typed(run_settings& run, const char* text, long) {
    const long column = number_before_colon(text);
    // The length is that of the text after the colon, since the call above moved the pointer. A
    // column equal to it is allowed and means the end: "shutdown" takes 0 to 8.
    if (*text == '\0' || column > static_cast<long>(std::strlen(text))) {
        bad_usage(
            "--half-typed wants a text, and maybe before it a column in it (0:shutdown), not ",
            text);
    }
    run.sw.faults.half_typed = text;
    // Without a column this stores -1, which no typed column can give.
    run.sw.faults.half_typed_at = column;
}

void set_vlan_commit_refusal(run_settings& run, const char* text, long) {
    const long commits = number_before_colon(text);
    // A typed 0 is refused here, so the 0 stored below can mean just one thing: no count was
    // given.
    if (*text == '\0' || commits == 0) {
        bad_usage(
            "--vlan-commit-refusal wants a text, and maybe before it how many times (1:% Failed), "
            "not ",
            text);
    }
    run.sw.faults.vlan_commit_refusal = text;
    run.sw.faults.vlan_commits_refused = commits < 0 ? 0 : commits;
}

// The host names kestrin takes: its longest mode prompt, "NAME(config-vlan)#", leaves room on an
// 80-column line for the "$" and the 8 characters of a scrolled echo. The tests hold the two
// rules to one table of names.
constexpr std::size_t longest_host_name = 80 - 1 - 8 - std::string_view("(config-vlan)#").size();

// The limit works out at 80 - 1 - 8 - 14 = 57 characters. An empty name would pass, so
// set_hostname refuses it before asking. Spelling out the ranges keeps bytes outside ASCII from
// counting as letters.
bool is_host_name(const std::string& name) {
    return name.size() <= longest_host_name && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
           });
}

void set_hostname(run_settings& run, const char* text, long) {
    not_empty(text, "--hostname wants a name");
    if (!is_host_name(text)) {
        // The limit is put into the message from the constant, so the two can't drift apart when
        // the longest prompt changes.
        static const std::string wants = "--hostname wants at most " +
                                         std::to_string(longest_host_name) +
                                         " letters, digits, -, _ and ., not ";
        bad_usage(wants.c_str(), text);
    }
    run.sw.hostname = text;
}

void set_cables(run_settings& run, const char* text, long) {
    port_set ports;
    // The list is held against the largest switch, 18 ports, and not against --ports, which may
    // still follow on the command line. "--cables 1-18 --ports 4" is therefore taken.
    if (!port_option(text, ports))
        bad_usage("--cables wants all, none or a list of ports, not ", text);
    run.sw.cables = ports;
}

// The largest long as upper bound leaves just the lower bound and strtol's own overflow to refuse
// a count or line number.
constexpr long any_line = LONG_MAX;
// Short names for the fault column of the table. none and quirk rows are listed in the main part
// of --help, and quirk rows are kept from the other consoles under --fault-console as fault rows
// are.
constexpr fault_kind none = fault_kind::none, quirk = fault_kind::quirk, fault = fault_kind::fault;

// The modes --start takes, from the session's table, and the mode it starts in by default.
const std::string start_help =
    start_mode_names() + " (" + start_name_of(switch_settings{}.start) + ")";

}  // namespace

// The order of --help.
// clang-format off
const option_row option_table[] = {
    {"user", "NAME", not_numeric, option_scope::any, none, "user name the console accepts (tulka)",
     [](run_settings& run, const char* value, long) { run.sw.user = value; }},
    {"password", "WORD", not_numeric, option_scope::any, none,
     "password the console accepts (tulka)",
     [](run_settings& run, const char* value, long) { run.sw.password = value; }},
    {"start", "MODE", not_numeric, option_scope::any, none, start_help.c_str(),
     [](run_settings& run, const char* value, long) {
         // The mode is written straight into the settings. The names for the help text are in
         // start_help, which must be defined before the table because the row keeps a pointer into
         // that string.
         if (!mode_from_name(value, run.sw.start)) bad_usage("unknown --start mode: ", value);
     }},
    {"hostname", "NAME", not_numeric, option_scope::any, none,
     "host name shown in the mode prompts (Switch)",
     set_hostname},
    {"ports", "N", {1, sim_max_ports}, option_scope::any, none,
     "ports the switch has, 1 to 18 (18)",
     [](run_settings& run, const char*, long n) { run.sw.ports = static_cast<int>(n); }},
    {"rate", "BPS", {0, 4000000}, option_scope::any, none,
     "pace both directions at BPS bits a second, 8N1; 0: no pacing (0)",
     [](run_settings& run, const char*, long n) { run.line_rate = n; }},
    {"fifo", "N", {1, 4096}, option_scope::any, none,
     "paced: bytes a UART hands over at once, 1 to 4096 (16)",
     [](run_settings& run, const char*, long n) { run.fifo = n; }},
    {"reply-delay", "MS", {0, 60000}, option_scope::any, quirk,
     "wait MS milliseconds before each reply, to a login or enable\n"
     "secret as to a command (0)",
     [](run_settings& run, const char*, long n) { run.sw.reply_delay_ms = n; }},
    {"save-delay", "MS", {0, 600000}, option_scope::any, quirk,
     "a save (write memory) writes its flash for MS milliseconds between\n"
     "\"Building configuration...\" and \"[OK]\" (0)",
     [](run_settings& run, const char*, long n) { run.sw.save_delay_ms = n; }},
    {"transcript", "FILE", not_numeric, option_scope::any, none,
     "write both directions, timestamped, to FILE",
     [](run_settings& run, const char* value, long) { run.transcript = value; }},
    {"screen", "FILE", not_numeric, option_scope::any, none,
     "write what the console showed (its output and echo) to FILE,\n"
     "as a person at it would have read it",
     [](run_settings& run, const char* value, long) { run.screen = value; }},
    {"json", "FILE", not_numeric, option_scope::any, none, "write the final state as JSON to FILE",
     [](run_settings& run, const char* value, long) { run.json = value; }},
    {"usage", "FILE", not_numeric, option_scope::command, none,
     "write COMMAND's wall, user and system seconds and peak memory (KiB),\n"
     "then the simulator's own CPU seconds and peak memory",
     [](run_settings& run, const char* value, long) { run.usage = value; }},
    {"link", "PATH", not_numeric, option_scope::one_console, none,
     "a symbolic link PATH to the console's device, removed at the end",
     [](run_settings& run, const char* value, long) {
         // The run counts any pointer but null as a link asked for, so an empty path has to stop
         // here. The pointer kept is to the argument itself, which lives as long as the process.
         not_empty(value, "--link wants a path");
         run.link = value;
     }},
    {"enable-secret", "WORD", not_numeric, option_scope::any, none,
     "\"enable\" asks for WORD first (it asks for nothing)",
     [](run_settings& run, const char* value, long) {
         // An empty secret is refused, whereas --user and --password take an empty value.
         not_empty(value, "--enable-secret wants a word");
         run.sw.enable_secret = value;
     }},
    {"banner", "TEXT", not_numeric, option_scope::any, none, "show TEXT before the login prompt",
     [](run_settings& run, const char* value, long) { run.sw.banner = value; }},
    {"press-return", nullptr, not_numeric, option_scope::any, none,
     "\"Press RETURN to get started.\" until a carriage return comes",
     [](run_settings& run, const char*, long) { run.sw.press_return = true; }},
    {"consoles", "N", {1, 1024}, option_scope::any, none,
     "a rack: N switches, each on a console of its own, served by one\n"
     "loop; COMMAND gets the first in SW_TTY and the folder of links in\n"
     "SW_RACK; each one's transcript and screen are FILE.swN when there\n"
     "are more than one, and the JSON holds every switch by name",
     [](run_settings& run, const char*, long n) { run.consoles = n; }},
    {"link-dir", "DIR", not_numeric, option_scope::rack, none,
     "in a rack, the links DIR/sw1 ... DIR/swN to the consoles",
     [](run_settings& run, const char* value, long) {
         // The links are named by putting "/" and the console's name after this text, so an empty
         // folder would put them at the root, as "/sw1".
         not_empty(value, "--link-dir wants a folder");
         run.link_dir = value;
     }},
    {"fault-console", "N", {1, 1024}, option_scope::rack, none,
     "in a rack, the faults below, the reply delay and logging\n"
     "synchronous are for console N alone",
     [](run_settings& run, const char*, long n) { run.fault_console = n; }},
    {"no-logging", nullptr, not_numeric, option_scope::any, none,
     "no log messages on the console (IOS logs there by default)",
     [](run_settings& run, const char*, long) { run.sw.logging = false; }},
    {"logging-synchronous", nullptr, not_numeric, option_scope::any, quirk,
     "the console line has \"logging synchronous\" from the start: the\n"
     "prompt and the typed line come again after each log message",
     [](run_settings& run, const char*, long) { run.sw.logging_synchronous = true; }},
    {"log-delay", "MS", {0, 60000}, option_scope::any, none,
     "a log message comes MS milliseconds after its change; a line\n"
     "protocol's a second later still (1000)",
     [](run_settings& run, const char*, long n) { run.sw.log_delay_ms = n; }},
    {"trunk-allowed", "LIST", not_numeric, option_scope::any, none,
     "what a trunk allows until told otherwise: all, none, or a list\n"
     "such as 1 or 1,10-20 (all, as IOS has it)",
     [](run_settings& run, const char* value, long) {
         // This set serves the check alone and is then dropped. The setting keeps the text as it
         // was typed, so by the time the switch reads it the list is known to be well formed.
         vlan_set allowed;
         if (!vlan_option(value, allowed))
             bad_usage("--trunk-allowed wants all, none or a VLAN list, not ", value);
         run.sw.trunk_allowed = value;
     }},
    {"access-vlan-must-exist", nullptr, not_numeric, option_scope::any, none,
     "refuse \"switchport access vlan N\" for a VLAN that does not\n"
     "exist (IOS creates it)",
     [](run_settings& run, const char*, long) { run.sw.access_vlan_must_exist = true; }},
    {"cables", "PORTS", not_numeric, option_scope::any, none,
     "the ports with a cable: all, none, or a list such as 1-4,7;\n"
     "an enabled port without one is notconnect (all)",
     set_cables},
    {"ports-enabled", nullptr, not_numeric, option_scope::any, none,
     "every port starts enabled, as on a factory-default switch (every\n"
     "port starts shut down)",
     [](run_settings& run, const char*, long) { run.sw.ports_enabled = true; }},
    {"report", "WHICH", not_numeric, option_scope::rack, none,
     "in a rack, the switches whose table the end prints: changed (those\n"
     "not as they started, then a line that names the rest) or all\n"
     "(changed)",
     [](run_settings& run, const char* value, long) {
         // Copied into a string so that the comparisons below are of characters, not of pointers.
         const std::string which = value;
         if (which != "changed" && which != "all")
             bad_usage("--report wants changed or all, not ", value);
         run.report_all = which == "all";
     }},
    {"refuse-login", nullptr, not_numeric, option_scope::any, fault, "refuse every login",
     [](run_settings& run, const char*, long) { run.sw.faults.refuse_login = true; }},
    {"refuse-vlan", nullptr, not_numeric, option_scope::any, fault, "refuse every \"vlan\" line",
     [](run_settings& run, const char*, long) { run.sw.faults.refuse_vlan = true; }},
    {"refuse-interface", "N", {1, any_line}, option_scope::any, fault,
     "refuse the first N \"interface\" lines",
     [](run_settings& run, const char*, long n) { run.sw.faults.refuse_interface = n; }},
    {"drop-line", "N", {1, any_line}, option_scope::any, fault, "lose the Nth line received",
     set_line<line_fault_kind::drop>},
    {"garble-line", "N", {1, any_line}, option_scope::any, fault,
     "the Nth line arrives with its second letter changed, as line\n"
     "noise does, and is answered as it arrived",
     set_line<line_fault_kind::garble>},
    {"refuse-port-line", "WORDS[:TEXT]", not_numeric, option_scope::any, fault,
     "refuse every interface-mode line that starts with WORDS, as a\n"
     "switch refuses one that names a VLAN it can't take: with the\n"
     "caret and \"% Invalid input\", or with TEXT (a newline in it\n"
     "starts a line), such as \"Command authorization failed.\"",
     set_refuse_port_line},
    {"change-digit", "N", {1, any_line}, option_scope::any, fault,
     "the Nth line arrives with its last digit changed (\"vlan 100\" as\n"
     "\"vlan 101\"), another valid line, and is answered as it arrived",
     set_line<line_fault_kind::change_digit>},
    {"garble-echo", "N", {1, any_line}, option_scope::any, fault,
     "the Nth line is taken as sent, its echo comes back with its\n"
     "second letter changed",
     set_line<line_fault_kind::garble_echo>},
    {"line-noise", "RATE[,SEED]", not_numeric, option_scope::any, fault,
     "flip each bit in both directions with probability RATE (such as\n"
     "1e-4), from a generator seeded with SEED (1): the same seed, the\n"
     "same bits; the transcript shows what was sent, then on a \"!\" line\n"
     "what arrived, where they differ",
     set_line_noise},
    {"zero-byte-line", "N", {1, any_line}, option_scope::any, fault,
     "answer the Nth line with a zero byte before the prompt",
     set_line<line_fault_kind::zero_byte>},
    {"silent", nullptr, not_numeric, option_scope::any, fault, "never answer",
     [](run_settings& run, const char*, long) { run.sw.faults.silent = true; }},
    {"hang-up-after", "N", {1, any_line}, option_scope::any, fault,
     "hang up on receiving the Nth line",
     set_line<line_fault_kind::hang_up>},
    {"restart-after", "N", {1, any_line}, option_scope::any, fault,
     "restart on receiving the Nth line: the running configuration\n"
     "back to the startup one, the console at the login after a\n"
     "short boot text",
     set_line<line_fault_kind::restart>},
    {"link-log", nullptr, not_numeric, option_scope::any, fault,
     "a link-up log line cuts into the prompt after \"no shutdown\"",
     [](run_settings& run, const char*, long) { run.sw.faults.link_log = true; }},
    {"login-needs-return", nullptr, not_numeric, option_scope::any, fault,
     "show no login prompt before a carriage return",
     [](run_settings& run, const char*, long) { run.sw.faults.login_needs_return = true; }},
    {"login-delay", "MS", {0, 60000}, option_scope::any, fault,
     "after a user name, a password or an enable secret, show the line\n"
     "end at once and what follows (the prompt, or the refusal) MS\n"
     "milliseconds later, as a switch that asks a central server does",
     [](run_settings& run, const char*, long n) { run.sw.faults.login_delay_ms = n; }},
    {"lose-last-byte", "N", {1, any_line}, option_scope::any, fault,
     "the Nth line loses the byte before its carriage return (\"interface\n"
     "gi11\" arrives as \"interface gi1\"), and is echoed and answered as\n"
     "it arrived",
     set_line<line_fault_kind::lose_last_byte>},
    {"late-refusal", "N[:TEXT]", not_numeric, option_scope::any, fault,
     "refuse the Nth line late: its echo, line end and prompt as if it\n"
     "was taken, then the error line (TEXT, or \"% Error: configuration\n"
     "locked, the line was not applied\") and the prompt again; the line\n"
     "is not run",
     set_late_refusal},
    {"pending-question", "TEXT", not_numeric, option_scope::any, fault,
     "a question is pending, such as \"Proceed with reload? [confirm]\",\n"
     "shown at the first EOT or carriage return instead of its answer:\n"
     "n declines it, y or a carriage return confirms it (the switch\n"
     "reloads); with [yes/no] in it, it takes a line: no declines it,\n"
     "yes or an empty line confirms it",
     [](run_settings& run, const char* value, long) {
         // Just emptiness is checked. Whether the question has [yes/no] in it, and so takes a
         // whole line, is left to the switch that asks it.
         not_empty(value, "--pending-question wants a text");
         run.sw.faults.pending_question = value;
     }},
    {"cr-nul", nullptr, not_numeric, option_scope::any, fault,
     "end every line the console sends with CR NUL LF",
     [](run_settings& run, const char*, long) { run.sw.faults.cr_nul = true; }},
    {"log-burst", nullptr, not_numeric, option_scope::any, fault,
     "a port's link and line protocol log their change together (one\n"
     "write; with --logging-synchronous each message followed by the\n"
     "prompt and the typed line), not a second apart",
     [](run_settings& run, const char*, long) { run.sw.faults.log_burst = true; }},
    {"no-echo", nullptr, not_numeric, option_scope::any, fault,
     "echo nothing that is typed; the line ends and prompts come as\n"
     "usual",
     set_every_line<line_fault_kind::no_echo>},
    {"cr-to-crlf", nullptr, not_numeric, option_scope::any, fault,
     "each carriage return received comes with a line feed after it,\n"
     "as from a console server that ends lines with CR LF: the console\n"
     "takes the line feed as one more line end (an empty password, an\n"
     "empty enable secret, one more prompt)",
     set_every_line<line_fault_kind::cr_to_crlf>},
    {"half-typed", "[COLUMN:]TEXT", not_numeric, option_scope::any, fault,
     "TEXT is left typed, without a line end, at the prompt the console\n"
     "starts at, as the last operator left it, the cursor at its end or\n"
     "at COLUMN (0: its start): the first carriage return runs it",
     set_half_typed},
    {"vlan-commit-refusal", "[N:]TEXT", not_numeric, option_scope::any, fault,
     "leaving VLAN mode (exit, end, Ctrl-Z, another \"vlan\") makes the\n"
     "VLANs it was entered for, as IOS does; this says TEXT instead (a\n"
     "newline in it starts a line), such as \"% Failed to create VLANs\n"
     "2000\", and makes none, every time or the first N times",
     set_vlan_commit_refusal},
    {"banner-split", "MS", {1, 60000}, option_scope::any, fault,
     "send the banner up to the end of the first prompt text in it\n"
     "(\"Password: \", \"Switch#\"), and the rest MS milliseconds later,\n"
     "as a console server that splits its output does",
     [](run_settings& run, const char*, long n) { run.sw.faults.banner_split_ms = n; }},
    {"save-refusal", "TEXT", not_numeric, option_scope::any, fault,
     "a save (write memory, copy running-config startup-config) says\n"
     "TEXT after \"Building configuration...\" in place of \"[OK]\" (a\n"
     "newline in it starts a line), such as \"%Error writing\n"
     "nvram:startup-config (No space left on device)\", and saves nothing",
     [](run_settings& run, const char* value, long) {
         // A newline in the text is kept as it is, for the console to start a new line at.
         not_empty(value, "--save-refusal wants a text");
         run.sw.faults.save_refusal = value;
     }},
    {"save-question", "TEXT", not_numeric, option_scope::any, fault,
     "a save asks TEXT first, such as \"Overwrite the previous NVRAM\n"
     "configuration?[confirm]\": n declines it and nothing is saved, y or\n"
     "a carriage return saves; with [yes/no] in it, it takes a line",
     [](run_settings& run, const char* value, long) {
         not_empty(value, "--save-question wants a text");
         run.sw.faults.save_question = value;
     }},
    {"help", nullptr, not_numeric, option_scope::any, none, nullptr, nullptr},
};
// clang-format on

const int option_count = static_cast<int>(sizeof option_table / sizeof option_table[0]);

namespace {

// The width of the left part, its two leading spaces included. At least two spaces stay before the
// text, so a head may have up to 23 characters: "  --user NAME" has 13 and gets 12 spaces, while "
// --access-vlan-must-exist" has 26 and sends its text to the next line.
constexpr std::size_t help_column = 25;

void print_help() {
    const char* self = program_invocation_short_name;
    // usage_head holds three %s, and each needs its own argument here. Adding one there means
    // adding one here.
    std::printf(usage_head, self, self, self);
    bool faults_listed = false;
    for (const option_row& row : option_table) {
        // The row for --help itself has no text and isn't listed.
        if (row.help == nullptr) continue;
        // The heading comes once, before the first fault row, and rows are printed in table order.
        // A row of another kind placed after that one would be listed under "faults:" too.
        if (row.fault == fault_kind::fault && !faults_listed) {
            std::fputs("faults:\n", stdout);
            faults_listed = true;
        }
        std::string head = std::string("  --") + row.name;
        if (row.argument != nullptr) head += std::string(" ") + row.argument;
        // A head too long for its column has its text start on the next line.
        head += head.size() + 2 <= help_column ? std::string(help_column - head.size(), ' ')
                                               : "\n" + std::string(help_column, ' ');
        std::string text = head;
        for (const char* at = row.help; *at != '\0'; ++at) {
            text += *at;
            // Texts in the table hold bare newlines, and the indent is added here, so a change of
            // help_column needs no change to the rows.
            if (*at == '\n') text += std::string(help_column, ' ');
        }
        std::puts(text.c_str());
    }
}

// The text follows the option's name directly, hence the space at its start. A row with scope any
// fits every mode, so the empty text is never printed.
const char* scope_refusal(option_scope scope) {
    switch (scope) {
        case option_scope::rack: return " is for a rack: it wants --consoles N";
        case option_scope::one_console: return " names one console: a rack's are in --link-dir";
        case option_scope::command: return " is for a COMMAND: it wants -- COMMAND";
        case option_scope::any: break;
    }
    return "";
}

}  // namespace

// The result points into argv for the command and the paths, so argv must outlive it. A later
// option overwrites what an earlier one of the same name set.
run_settings parse_options(int argc, char** argv) {
    std::vector<option> long_options;
    for (int i = 0; i < option_count; ++i) {
        const option_row& row = option_table[i];
        // Ids start at 256, above every character code, so none can be mistaken for the ':' or '?'
        // that getopt returns for errors. Taking 256 off again gives the row's index.
        long_options.push_back({row.name, row.argument != nullptr ? required_argument : no_argument,
                                nullptr, 256 + i});
    }
    // getopt_long finds the end of the list by this row of zeros.
    long_options.push_back({nullptr, 0, nullptr, 0});

    run_settings run;
    // The same options but the faults and quirks: the other consoles' under --fault-console.
    run_settings without_faults;
    // Which rows were used, by index, for the scope check after the loop. The settings alone can't
    // tell an option given with its default value from one left out.
    std::vector<bool> given(static_cast<std::size_t>(option_count));
    // Keeps getopt from printing messages of its own beside those of bad_usage.
    opterr = 0;
    for (;;) {
        // The '+' stops at the first word that is no option, so the command's own options stay
        // with the command. The ':' makes a missing value come back as ':' and not as '?'.
        // getopt_long also takes a shortened name while it fits one row, so a new row can make a
        // short form ambiguous.
        const int id = getopt_long(argc, argv, "+:", long_options.data(), nullptr);
        if (id == -1) break;
        if (id == ':') bad_usage("missing value for ", argv[optind - 1]);
        // '?' is 63 and so ends here: an unknown name, an ambiguous short form, or a value given
        // to an option that takes none.
        if (id < 256 || id >= 256 + option_count) bad_usage("unknown option: ", argv[optind - 1]);
        const option_row& row = option_table[id - 256];
        // --help is the one row without a setter. It acts as soon as it is met: a wrong option
        // before it is still refused, and one after it is never looked at.
        if (row.set == nullptr) {
            print_help();
            std::exit(0);
        }
        // optarg is null for an option without an argument, so a row with a range must also name
        // an argument, or number_option would read through null.
        const long number = row.range.numeric() ? number_option(row, optarg) : 0;
        row.set(run, optarg, number);
        // The setter runs twice for an ordinary option, so it must change nothing but the run it
        // is handed and must bear being called again.
        if (row.fault == fault_kind::none) row.set(without_faults, optarg, number);
        given[static_cast<std::size_t>(id - 256)] = true;
    }
    // getopt has already stepped over a "--", so optind is at the command's name. The list passed
    // on ends in the null that closes argv, as exec needs it.
    run.command = optind < argc ? argv + optind : nullptr;
    // Just the switch's settings are kept from the copy. Line rate, files and links are taken from
    // run for every console.
    run.sw_without_faults = without_faults.sw;
    // Whatever a row is marked, the other consoles of a rack have none of the faults.
    run.sw_without_faults.faults = {};

    // What fits the mode is known once every option is read.
    for (int i = 0; i < option_count; ++i) {
        // Walked in table order, so of several options that don't fit, the one named is the first
        // in the table and not the first typed.
        const option_row& row = option_table[i];
        if (!given[static_cast<std::size_t>(i)]) continue;
        // A lone console has consoles at 0, and "--consoles 1" is a rack of one. That rack takes
        // both kinds: --link fits at 0 and 1 and is refused from 2 on, while --link-dir needs 1 or
        // more.
        const bool fits = row.scope == option_scope::any ||
                          (row.scope == option_scope::rack && run.consoles > 0) ||
                          (row.scope == option_scope::one_console && run.consoles <= 1) ||
                          (row.scope == option_scope::command && run.command != nullptr);
        if (!fits) bad_usage((std::string("--") + row.name).c_str(), scope_refusal(row.scope));
    }
    // This comes after the scope check, which has refused --fault-console without a rack, so the
    // range named has at least one number. "--consoles 3 --fault-console 5" is told that it wants
    // 1 to 3. Left out, fault_console is 0 and passes.
    if (run.fault_console > run.consoles) {
        bad_number("fault-console", std::to_string(run.fault_console).c_str(), 1, run.consoles);
    }
    return run;
}

const switch_settings& settings_of_console(const run_settings& run, long number) {
    // number counts from 1, like the names sw1 and on, which leaves 0 free to mean that no console
    // was singled out and all of them get the faults. The reference is into run, so run must
    // outlive its use.
    return run.fault_console == 0 || run.fault_console == number ? run.sw : run.sw_without_faults;
}
