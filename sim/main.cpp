// kestrin-switch-sim: a switch's serial console on a pseudo-terminal, for trying kestrin (and
// scripts around it) without a real switch.
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/console_io.h"
#include "sim/pty.h"
#include "sim/rack.h"
#include "sim/switch.h"

namespace {

// Each %s: the name the simulator was invoked by (it is installed as kestrin-switch-sim).
constexpr char usage[] =
    "usage: %s [OPTIONS] -- COMMAND [ARGS...]\n"
    "       %s [OPTIONS]\n"
    "Plays a switch's serial console on a pseudo-terminal.\n"
    "With COMMAND, runs it with SW_TTY set to the console's device, then prints the switch's\n"
    "state (its VLANs and ports) and exits with COMMAND's status.\n"
    "Without, prints \"%s: console on /dev/pts/N\" and plays the console there for any client\n"
    "(picocom, a script, kestrin with SW_TTY=/dev/pts/N) until interrupted (Ctrl-C), then prints\n"
    "the switch's state.\n"
    "\n"
    "  --user NAME            user name the console accepts (tulka)\n"
    "  --password WORD        password the console accepts (tulka)\n"
    "  --start MODE           login, user, privileged, config, vlan or interface (login)\n"
    "  --hostname NAME        host name shown in the mode prompts (Switch)\n"
    "  --ports N              ports the switch has, 1 to 18 (18)\n"
    "  --rate BPS             pace both directions at BPS bits a second, 8N1; 0: no pacing (0)\n"
    "  --fifo N               paced: bytes a UART hands over at once, 1 to 4096 (16)\n"
    "  --reply-delay MS       wait MS milliseconds before each reply, to a login or enable\n"
    "                         secret as to a command (0)\n"
    "  --transcript FILE      write both directions, timestamped, to FILE\n"
    "  --screen FILE          write what the console showed (its output and echo) to FILE,\n"
    "                         as a person at it would have read it\n"
    "  --json FILE            write the final state as JSON to FILE\n"
    "  --usage FILE           write COMMAND's wall, user and system seconds and peak memory "
    "(KiB),\n"
    "                         then the simulator's own CPU seconds and peak memory\n"
    "  --link PATH            a symbolic link PATH to the console's device, removed at the end\n"
    "  --enable-secret WORD   \"enable\" asks for WORD first (it asks for nothing)\n"
    "  --banner TEXT          show TEXT before the login prompt\n"
    "  --press-return         \"Press RETURN to get started.\" until a carriage return comes\n"
    "  --consoles N           a rack: N switches, each on a console of its own, served by one\n"
    "                         loop; COMMAND gets the first in SW_TTY and the folder of links in\n"
    "                         SW_RACK; each one's transcript is FILE.swN when there are more\n"
    "                         than one, and the JSON holds every switch by name\n"
    "  --link-dir DIR         in a rack, the links DIR/sw1 ... DIR/swN to the consoles\n"
    "  --fault-console N      in a rack, the faults below, the reply delay and logging\n"
    "                         synchronous are for console N alone\n"
    "  --no-logging           no log messages on the console (IOS logs there by default)\n"
    "  --logging-synchronous  the console line has \"logging synchronous\" from the start: the\n"
    "                         prompt and the typed line come again after each log message\n"
    "  --log-delay MS         a log message comes MS milliseconds after its change; a line\n"
    "                         protocol's a second later still (1000)\n"
    "  --trunk-allowed LIST   what a trunk allows until told otherwise: all, none, or a list\n"
    "                         such as 1 or 1,10-20 (all, as IOS has it)\n"
    "  --access-vlan-must-exist\n"
    "                         refuse \"switchport access vlan N\" for a VLAN that does not\n"
    "                         exist (IOS creates it)\n"
    "  --cables PORTS         the ports with a cable: all, none, or a list such as 1-4,7;\n"
    "                         an enabled port without one is notconnect (all)\n"
    "  --ports-enabled        every port starts enabled, as on a factory-default switch (every\n"
    "                         port starts shut down)\n"
    "faults:\n"
    "  --refuse-login         refuse every login\n"
    "  --refuse-vlan          refuse every \"vlan\" line\n"
    "  --refuse-interface N   refuse the first N \"interface\" lines\n"
    "  --drop-line N          lose the Nth line received\n"
    "  --garble-line N        the Nth line arrives with its second letter changed, as line\n"
    "                         noise does, and is answered as it arrived\n"
    "  --refuse-port-line WORDS[:TEXT]\n"
    "                         refuse every interface-mode line that starts with WORDS, as a\n"
    "                         switch refuses one that names a VLAN it can't take: with the\n"
    "                         caret and \"%% Invalid input\", or with TEXT (a newline in it\n"
    "                         starts a line), such as \"Command authorization failed.\"\n"
    "  --change-digit N       the Nth line arrives with its last digit changed (\"vlan 100\" as\n"
    "                         \"vlan 101\"), another valid line, and is answered as it arrived\n"
    "  --garble-echo N        the Nth line is taken as sent, its echo comes back with its\n"
    "                         second letter changed\n"
    "  --line-noise RATE[,SEED]\n"
    "                         flip each bit in both directions with probability RATE (such as\n"
    "                         1e-4), from a generator seeded with SEED (1): the same seed, the\n"
    "                         same bits; the transcript shows what was sent, then on a \"!\" line\n"
    "                         what arrived, where they differ\n"
    "  --zero-byte-line N     answer the Nth line with a zero byte before the prompt\n"
    "  --silent               never answer\n"
    "  --hang-up-after N      hang up on receiving the Nth line\n"
    "  --restart-after N      restart on receiving the Nth line: the running configuration\n"
    "                         back to the startup one, the console at the login after a\n"
    "                         short boot text\n"
    "  --link-log             a link-up log line cuts into the prompt after \"no shutdown\"\n"
    "  --login-needs-return   show no login prompt before a carriage return\n";

// A signal only has to interrupt the console's wait.
void request_stop(int) {}

[[noreturn]] void bad_usage(const char* message, const char* value) {
    std::fprintf(stderr, "%s: %s%s\n", program_invocation_short_name, message, value);
    std::fprintf(stderr, "Try '%s --help'.\n", program_invocation_short_name);
    std::exit(2);
}

long number_option(const char* option, const char* text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < low || value > high) {
        std::fprintf(stderr, "%s: %s wants a whole number from %ld to %ld, not '%s'\n",
                     program_invocation_short_name, option, low, high, text);
        std::exit(2);
    }
    return value;
}

// RATE[,SEED]: a probability below 1, and a whole number.
void parse_line_noise(const char* text, switch_faults& faults) {
    char* end = nullptr;
    errno = 0;
    const double rate = std::strtod(text, &end);
    bool good = end != text && errno == 0 && rate >= 0 && rate < 1;
    unsigned long seed = 1;
    if (good && *end == ',') {
        const char* seed_text = end + 1;
        seed = std::strtoul(seed_text, &end, 10);
        good = *seed_text >= '0' && *seed_text <= '9' && errno == 0;
    }
    if (!good || *end != '\0') {
        bad_usage("--line-noise wants a probability below 1 and maybe a seed (1e-4,7), not ", text);
    }
    faults.line_noise = rate;
    faults.noise_seed = seed;
}

enum option_id {
    opt_user = 256,
    opt_password,
    opt_start,
    opt_hostname,
    opt_ports,
    opt_rate,
    opt_reply_delay,
    opt_transcript,
    opt_json,
    opt_refuse_login,
    opt_refuse_vlan,
    opt_refuse_interface,
    opt_drop_line,
    opt_garble_line,
    opt_refuse_port_line,
    opt_zero_byte_line,
    opt_silent,
    opt_hang_up_after,
    opt_link_log,
    opt_login_needs_return,
    opt_usage,
    opt_fifo,
    opt_link,
    opt_enable_secret,
    opt_banner,
    opt_press_return,
    opt_help,
    opt_screen,
    opt_no_logging,
    opt_log_delay,
    opt_trunk_allowed,
    opt_access_vlan_must_exist,
    opt_cables,
    opt_consoles,
    opt_link_dir,
    opt_fault_console,
    opt_ports_enabled,
    opt_restart_after,
    opt_logging_synchronous,
    opt_change_digit,
    opt_garble_echo,
    opt_line_noise,
};

const option options[] = {
    {"user", required_argument, nullptr, opt_user},
    {"password", required_argument, nullptr, opt_password},
    {"start", required_argument, nullptr, opt_start},
    {"hostname", required_argument, nullptr, opt_hostname},
    {"ports", required_argument, nullptr, opt_ports},
    {"rate", required_argument, nullptr, opt_rate},
    {"reply-delay", required_argument, nullptr, opt_reply_delay},
    {"transcript", required_argument, nullptr, opt_transcript},
    {"json", required_argument, nullptr, opt_json},
    {"refuse-login", no_argument, nullptr, opt_refuse_login},
    {"refuse-vlan", no_argument, nullptr, opt_refuse_vlan},
    {"refuse-interface", required_argument, nullptr, opt_refuse_interface},
    {"drop-line", required_argument, nullptr, opt_drop_line},
    {"garble-line", required_argument, nullptr, opt_garble_line},
    {"refuse-port-line", required_argument, nullptr, opt_refuse_port_line},
    {"zero-byte-line", required_argument, nullptr, opt_zero_byte_line},
    {"silent", no_argument, nullptr, opt_silent},
    {"hang-up-after", required_argument, nullptr, opt_hang_up_after},
    {"link-log", no_argument, nullptr, opt_link_log},
    {"login-needs-return", no_argument, nullptr, opt_login_needs_return},
    {"usage", required_argument, nullptr, opt_usage},
    {"fifo", required_argument, nullptr, opt_fifo},
    {"link", required_argument, nullptr, opt_link},
    {"enable-secret", required_argument, nullptr, opt_enable_secret},
    {"banner", required_argument, nullptr, opt_banner},
    {"press-return", no_argument, nullptr, opt_press_return},
    {"help", no_argument, nullptr, opt_help},
    {"screen", required_argument, nullptr, opt_screen},
    {"no-logging", no_argument, nullptr, opt_no_logging},
    {"log-delay", required_argument, nullptr, opt_log_delay},
    {"trunk-allowed", required_argument, nullptr, opt_trunk_allowed},
    {"access-vlan-must-exist", no_argument, nullptr, opt_access_vlan_must_exist},
    {"cables", required_argument, nullptr, opt_cables},
    {"consoles", required_argument, nullptr, opt_consoles},
    {"link-dir", required_argument, nullptr, opt_link_dir},
    {"fault-console", required_argument, nullptr, opt_fault_console},
    {"ports-enabled", no_argument, nullptr, opt_ports_enabled},
    {"restart-after", required_argument, nullptr, opt_restart_after},
    {"logging-synchronous", no_argument, nullptr, opt_logging_synchronous},
    {"change-digit", required_argument, nullptr, opt_change_digit},
    {"garble-echo", required_argument, nullptr, opt_garble_echo},
    {"line-noise", required_argument, nullptr, opt_line_noise},
    {nullptr, 0, nullptr, 0},
};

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
    long fault_console = 0;  // in a rack, the one console the faults are for (0: every one)
};

run_settings parse_options(int argc, char** argv) {
    run_settings run;
    switch_faults& faults = run.sw.faults;
    opterr = 0;
    for (;;) {
        const int id = getopt_long(argc, argv, "+:", options, nullptr);
        if (id == -1) break;
        switch (id) {
            case opt_user: run.sw.user = optarg; break;
            case opt_password: run.sw.password = optarg; break;
            case opt_start:
                if (!mode_from_name(optarg, run.sw.start))
                    bad_usage("unknown --start mode: ", optarg);
                break;
            case opt_hostname:
                if (*optarg == '\0') bad_usage("--hostname wants a name", "");
                run.sw.hostname = optarg;
                break;
            case opt_ports:
                run.sw.ports = static_cast<int>(number_option("--ports", optarg, 1, sim_max_ports));
                break;
            case opt_rate: run.line_rate = number_option("--rate", optarg, 0, 4000000); break;
            case opt_reply_delay:
                run.sw.reply_delay_ms = number_option("--reply-delay", optarg, 0, 60000);
                break;
            case opt_transcript: run.transcript = optarg; break;
            case opt_json: run.json = optarg; break;
            case opt_usage: run.usage = optarg; break;
            case opt_fifo: run.fifo = number_option("--fifo", optarg, 1, 4096); break;
            case opt_link:
                if (*optarg == '\0') bad_usage("--link wants a path", "");
                run.link = optarg;
                break;
            case opt_enable_secret:
                if (*optarg == '\0') bad_usage("--enable-secret wants a word", "");
                run.sw.enable_secret = optarg;
                break;
            case opt_banner: run.sw.banner = optarg; break;
            case opt_press_return: run.sw.press_return = true; break;
            case opt_refuse_login: faults.refuse_login = true; break;
            case opt_refuse_vlan: faults.refuse_vlan = true; break;
            case opt_refuse_interface:
                faults.refuse_interface = number_option("--refuse-interface", optarg, 1, LONG_MAX);
                break;
            case opt_drop_line:
                faults.drop_line = number_option("--drop-line", optarg, 1, LONG_MAX);
                break;
            case opt_garble_line:
                faults.garble_line = number_option("--garble-line", optarg, 1, LONG_MAX);
                break;
            case opt_refuse_port_line: {
                const std::string words = optarg;
                const std::size_t colon = words.find(':');
                faults.refuse_port_line = words.substr(0, colon);
                if (faults.refuse_port_line.empty())
                    bad_usage("--refuse-port-line wants words", "");
                faults.refusal = colon == std::string::npos ? "" : words.substr(colon + 1);
                break;
            }
            case opt_change_digit:
                faults.change_digit = number_option("--change-digit", optarg, 1, LONG_MAX);
                break;
            case opt_garble_echo:
                faults.garble_echo = number_option("--garble-echo", optarg, 1, LONG_MAX);
                break;
            case opt_line_noise: parse_line_noise(optarg, faults); break;
            case opt_logging_synchronous: run.sw.logging_synchronous = true; break;
            case opt_zero_byte_line:
                faults.zero_byte_line = number_option("--zero-byte-line", optarg, 1, LONG_MAX);
                break;
            case opt_silent: faults.silent = true; break;
            case opt_hang_up_after:
                faults.hang_up_after = number_option("--hang-up-after", optarg, 1, LONG_MAX);
                break;
            case opt_restart_after:
                faults.restart_after = number_option("--restart-after", optarg, 1, LONG_MAX);
                break;
            case opt_link_log: faults.link_log = true; break;
            case opt_login_needs_return: faults.login_needs_return = true; break;
            case opt_help:
                std::printf(usage, program_invocation_short_name, program_invocation_short_name,
                            program_invocation_short_name);
                std::exit(0);
            case opt_screen: run.screen = optarg; break;
            case opt_no_logging: run.sw.logging = false; break;
            case opt_log_delay:
                run.sw.log_delay_ms = number_option("--log-delay", optarg, 0, 60000);
                break;
            case opt_trunk_allowed: {
                vlan_set allowed;
                if (!parse_vlan_list(optarg, allowed))
                    bad_usage("--trunk-allowed wants all, none or a VLAN list, not ", optarg);
                run.sw.trunk_allowed = optarg;
                break;
            }
            case opt_access_vlan_must_exist: run.sw.access_vlan_must_exist = true; break;
            case opt_ports_enabled: run.sw.ports_enabled = true; break;
            case opt_consoles: run.consoles = number_option("--consoles", optarg, 1, 1024); break;
            case opt_link_dir:
                if (*optarg == '\0') bad_usage("--link-dir wants a folder", "");
                run.link_dir = optarg;
                break;
            case opt_fault_console:
                run.fault_console = number_option("--fault-console", optarg, 1, 1024);
                break;
            case opt_cables: {
                vlan_set ports;
                if (!parse_vlan_list(optarg, ports) || (ports >> (sim_max_ports + 1)).any())
                    bad_usage("--cables wants all, none or a list of ports, not ", optarg);
                run.sw.cables.reset();
                for (int port = 1; port <= sim_max_ports; ++port)
                    run.sw.cables.set(static_cast<std::size_t>(port),
                                      ports.test(static_cast<std::size_t>(port)));
                break;
            }
            case ':': bad_usage("missing value for ", argv[optind - 1]);
            default: bad_usage("unknown option: ", argv[optind - 1]);
        }
    }
    return run;
}

bool write_file(const char* path, const std::string& text) {
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// The command's figures, then the simulator's own, so that a benchmark can tell them apart.
std::string usage_line(double wall, const rusage& used) {
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
    };
    rusage own{};
    getrusage(RUSAGE_SELF, &own);
    char line[256];
    std::snprintf(line, sizeof line,
                  "wall %.6f user %.6f system %.6f max_rss_kib %ld sim_user %.6f sim_system %.6f "
                  "sim_max_rss_kib %ld\n",
                  wall, seconds(used.ru_utime), seconds(used.ru_stime), used.ru_maxrss,
                  seconds(own.ru_utime), seconds(own.ru_stime), own.ru_maxrss);
    return line;
}

void report_stall() {
    std::fprintf(stderr, "%s: nothing has read the console's output for a second; stopping\n",
                 program_invocation_short_name);
}

int run_command(char** command, const console_pty& pty, pid_t& child) {
    child = fork();
    if (child < 0) {
        std::fprintf(stderr, "%s: couldn't start %s: %s\n", program_invocation_short_name,
                     command[0], std::strerror(errno));
        std::exit(1);
    }
    if (child == 0) {
        unblock_stop_signals();
        setenv("SW_TTY", pty.slave_path, 1);
        execvp(command[0], command);
        std::fprintf(stderr, "%s: couldn't run %s: %s\n", program_invocation_short_name, command[0],
                     std::strerror(errno));
        _exit(127);
    }
    const int child_done = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (child_done < 0) {
        std::fprintf(stderr, "%s: couldn't watch %s: %s\n", program_invocation_short_name,
                     command[0], std::strerror(errno));
        kill(child, SIGTERM);
        std::exit(1);
    }
    return child_done;
}

// nullptr for no path; a file that can't be written ends the run before the console starts.
FILE* open_for_writing(const char* path) {
    if (path == nullptr) return nullptr;
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: couldn't write %s: %s\n", program_invocation_short_name, path,
                     std::strerror(errno));
        std::exit(1);
    }
    return file;
}

// A link left by a run that was killed is replaced; anything else at the path is kept.
void make_link(const std::string& link, const char* device) {
    struct stat existing {};
    if (lstat(link.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) unlink(link.c_str());
    if (symlink(device, link.c_str()) != 0) {
        std::fprintf(stderr, "%s: couldn't make the link %s: %s\n", program_invocation_short_name,
                     link.c_str(), std::strerror(errno));
        std::exit(1);
    }
}

void take_stop_signals() {
    struct sigaction stopping {};
    stopping.sa_handler = request_stop;
    sigaction(SIGINT, &stopping, nullptr);
    sigaction(SIGTERM, &stopping, nullptr);
    block_stop_signals();
    signal(SIGPIPE, SIG_IGN);
}

// The command's status once it has ended, with its figures in the usage file if one is asked.
int finish_command(const run_settings& run, pid_t child, double started) {
    int wait_status = 0;
    rusage used{};
    while (wait4(child, &wait_status, 0, &used) < 0 && errno == EINTR) {
    }
    const double wall = monotonic_seconds() - started;
    int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    if (run.usage != nullptr && !write_file(run.usage, usage_line(wall, used))) {
        std::fprintf(stderr, "%s: couldn't write %s: %s\n", program_invocation_short_name,
                     run.usage, std::strerror(errno));
        if (status == 0) status = 1;
    }
    return status;
}

// A rack of switches, one loop for all: every console as a console of its own would be, and at
// the end every switch's table, and one JSON of all of them by name.
int run_rack(const run_settings& run, char** command) {
    // Two descriptors a console: a large rack needs more than the usual soft limit.
    rlimit descriptors{};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) == 0) {
        descriptors.rlim_cur = descriptors.rlim_max;
        setrlimit(RLIMIT_NOFILE, &descriptors);
    }
    std::vector<rack_console> rack(static_cast<std::size_t>(run.consoles));
    std::vector<FILE*> transcripts;
    for (std::size_t i = 0; i < rack.size(); ++i) {
        rack_console& console = rack[i];
        console.name = "sw" + std::to_string(i + 1);
        if (!open_console_pty(console.pty)) {
            std::fprintf(stderr, "%s: couldn't open a pseudo-terminal: %s\n",
                         program_invocation_short_name, std::strerror(errno));
            return 1;
        }
        switch_settings settings = run.sw;
        if (run.fault_console != 0 && run.fault_console != static_cast<long>(i) + 1) {
            settings.faults = switch_faults{};
            settings.reply_delay_ms = 0;
            settings.logging_synchronous = false;
        }
        start_switch(console.sw, settings);
        const std::string transcript = run.transcript == nullptr ? ""
                                       : rack.size() == 1
                                           ? run.transcript
                                           : std::string(run.transcript) + "." + console.name;
        transcripts.push_back(open_for_writing(transcript.empty() ? nullptr : transcript.c_str()));
        start_io(console.io, console.pty.master, run.line_rate, transcripts.back());
        io_set_noise(console.io, settings.faults.line_noise, settings.faults.noise_seed, i);
        console.io.fifo = static_cast<std::size_t>(run.fifo);
        if (run.link_dir != nullptr)
            make_link(std::string(run.link_dir) + "/" + console.name, console.pty.slave_path);
    }
    take_stop_signals();

    int status = 0;
    if (command != nullptr) {
        if (run.link_dir != nullptr) setenv("SW_RACK", run.link_dir, 1);
        pid_t child = -1;
        const double started = monotonic_seconds();
        const int child_done = run_command(command, rack.front().pty, child);
        serve_rack(rack, child_done);
        status = finish_command(run, child, started);
    } else {
        for (const rack_console& console : rack) {
            std::printf("%s: console %s on %s\n", program_invocation_short_name,
                        console.name.c_str(), console.pty.slave_path);
        }
        std::fflush(stdout);
        serve_rack(rack, -1);
    }

    std::string json = "{\n";
    for (std::size_t i = 0; i < rack.size(); ++i) {
        rack_console& console = rack[i];
        if (console.io.stalled) {
            std::fprintf(stderr, "%s: nothing has read %s's output for a second; it stopped\n",
                         program_invocation_short_name, console.name.c_str());
            if (command == nullptr) status = 1;
        }
        if (run.link_dir != nullptr)
            unlink((std::string(run.link_dir) + "/" + console.name).c_str());
        std::printf("%s:\n%s\n", console.name.c_str(), state_table(console.sw).c_str());
        std::string one = state_json(console.sw);
        one.pop_back();
        json += "\"" + console.name + "\": " + one + (i + 1 < rack.size() ? ",\n" : "\n");
        if (transcripts[i] != nullptr) std::fclose(transcripts[i]);
    }
    json += "}\n";
    if (run.json != nullptr && !write_file(run.json, json)) {
        std::fprintf(stderr, "%s: couldn't write %s: %s\n", program_invocation_short_name, run.json,
                     std::strerror(errno));
        if (status == 0) status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const run_settings run = parse_options(argc, argv);
    char** command = optind < argc ? argv + optind : nullptr;
    if (run.consoles > 0) return run_rack(run, command);

    FILE* transcript = open_for_writing(run.transcript);
    FILE* screen = open_for_writing(run.screen);

    console_pty pty;
    if (!open_console_pty(pty)) {
        std::fprintf(stderr, "%s: couldn't open a pseudo-terminal: %s\n",
                     program_invocation_short_name, std::strerror(errno));
        return 1;
    }

    if (run.link != nullptr) make_link(run.link, pty.slave_path);
    take_stop_signals();

    simulated_switch sw;
    start_switch(sw, run.sw);
    console_io io;
    start_io(io, pty.master, run.line_rate, transcript);
    io_set_noise(io, run.sw.faults.line_noise, run.sw.faults.noise_seed);
    io.fifo = static_cast<std::size_t>(run.fifo);
    io.screen = screen;

    int status = 0;
    if (command != nullptr) {
        pid_t child = -1;
        const double started = monotonic_seconds();
        const int child_done = run_command(command, pty, child);
        serve_switch(sw, io, pty, child_done);
        if (io.stalled) {
            // The command is told by the hang-up; one that still runs a second later is ended.
            report_stall();
            hang_up(pty);
            pollfd done{child_done, POLLIN, 0};
            if (poll(&done, 1, 1000) == 0) kill(child, SIGTERM);
        }
        status = finish_command(run, child, started);
    } else {
        std::printf("%s: console on %s\n", program_invocation_short_name, pty.slave_path);
        std::fflush(stdout);
        serve_switch(sw, io, pty, -1);
        if (io.stalled) {
            report_stall();
            status = 1;
        }
    }

    if (run.link != nullptr) unlink(run.link);
    std::fputs(state_table(sw).c_str(), stdout);
    if (run.json != nullptr && !write_file(run.json, state_json(sw))) {
        std::fprintf(stderr, "%s: couldn't write %s: %s\n", program_invocation_short_name, run.json,
                     std::strerror(errno));
        if (status == 0) status = 1;
    }
    if (transcript != nullptr) std::fclose(transcript);
    if (screen != nullptr) std::fclose(screen);
    return status;
}
