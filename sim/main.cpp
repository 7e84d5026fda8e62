// kestrin-switch-sim: a switch's serial console on a pseudo-terminal, for trying kestrin (and
// scripts around it) without a real switch.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/console_io.h"
#include "sim/formats.h"
#include "sim/options.h"
#include "sim/pty.h"
#include "sim/rack.h"
#include "sim/show.h"
#include "sim/switch.h"

namespace {

// A signal only has to interrupt the console's wait; which one came tells the end apart.
volatile sig_atomic_t stop_signal = 0;
void request_stop(int signal) {
    stop_signal = signal;
}

// The links made so far, removed however the run ends: a link that outlives its console could
// later name an unrelated pseudo-terminal.
std::vector<std::string> links_made;
void remove_links() {
    for (const std::string& link : links_made) unlink(link.c_str());
}

[[noreturn]] void refuse_link(const std::string& link, int error) {
    std::fprintf(stderr, "%s: couldn't make the link %s: %s\n", program_invocation_short_name,
                 link.c_str(), std::strerror(error));
    std::exit(1);
}

// Every path is looked at before the first link is made, so that a refused one leaves none
// behind. A link to nothing, left by a run that was killed, is replaced; anything else at a path,
// a live link as a file, is kept and refused.
void check_link_paths(const std::vector<std::string>& links) {
    for (const std::string& link : links) {
        struct stat existing {};
        if (lstat(link.c_str(), &existing) != 0) continue;
        struct stat target {};
        if (!S_ISLNK(existing.st_mode) || stat(link.c_str(), &target) == 0)
            refuse_link(link, EEXIST);
    }
    for (const std::string& link : links) {
        struct stat existing {};
        if (lstat(link.c_str(), &existing) == 0) unlink(link.c_str());
    }
}

void make_link(const std::string& link, const char* device) {
    if (symlink(device, link.c_str()) != 0) refuse_link(link, errno);
    links_made.push_back(link);
}

// Two descriptors a console, and one for each file written as it goes: checked, with the soft
// limit raised as far as it goes, before anything is made.
void check_descriptors(const run_settings& run, long consoles) {
    const long each = 2 + (run.transcript != nullptr ? 1 : 0) + (run.screen != nullptr ? 1 : 0);
    const long needed = consoles * each + 16;
    rlimit descriptors{};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0) return;
    descriptors.rlim_cur = descriptors.rlim_max;
    setrlimit(RLIMIT_NOFILE, &descriptors);
    if (descriptors.rlim_max != RLIM_INFINITY && static_cast<long>(descriptors.rlim_max) < needed) {
        std::fprintf(stderr,
                     "%s: %ld consoles need %ld open files, and the limit is %ld (ulimit -n)\n",
                     program_invocation_short_name, consoles, needed,
                     static_cast<long>(descriptors.rlim_max));
        std::exit(1);
    }
}

// A command still running when the console stops is asked to end, and made to 5 s later.
void end_command(pid_t child, int child_done) {
    pollfd done{child_done, POLLIN, 0};
    if (poll(&done, 1, 0) > 0) return;
    kill(child, SIGTERM);
    if (poll(&done, 1, 5000) == 0) kill(child, SIGKILL);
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
    const auto fixed = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", value);
        return std::string(text);
    };
    rusage own{};
    getrusage(RUSAGE_SELF, &own);
    return key_values({{"wall", fixed(wall)},
                       {"user", fixed(seconds(used.ru_utime))},
                       {"system", fixed(seconds(used.ru_stime))},
                       {"max_rss_kib", std::to_string(used.ru_maxrss)},
                       {"sim_user", fixed(seconds(own.ru_utime))},
                       {"sim_system", fixed(seconds(own.ru_stime))},
                       {"sim_max_rss_kib", std::to_string(own.ru_maxrss)}});
}

int start_command(char** command, const console_pty& pty, pid_t& child) {
    child = fork();
    if (child < 0) {
        std::fprintf(stderr, "%s: couldn't start %s: %s\n", program_invocation_short_name,
                     command[0], std::strerror(errno));
        std::exit(1);
    }
    if (child == 0) {
        unblock_stop_signals();
        // The simulator ignores SIGPIPE for its own writes; an ignored signal survives exec, and
        // the command should meet a closed pipe with the signal at its default.
        signal(SIGPIPE, SIG_DFL);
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

// "" for no path; a file that can't be written ends the run before the console starts.
FILE* open_for_writing(const std::string& path) {
    if (path.empty()) return nullptr;
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: couldn't write %s: %s\n", program_invocation_short_name,
                     path.c_str(), std::strerror(errno));
        std::exit(1);
    }
    return file;
}

void take_stop_signals() {
    struct sigaction stopping {};
    stopping.sa_handler = request_stop;
    sigaction(SIGINT, &stopping, nullptr);
    sigaction(SIGTERM, &stopping, nullptr);
    sigaction(SIGHUP, &stopping, nullptr);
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

// The path of console i's file: FILE itself for one console, FILE.swN in a rack of more.
std::string file_of(const char* path, const run_settings& run, const rack_console& console) {
    if (path == nullptr) return "";
    return run.consoles > 1 ? std::string(path) + "." + console.name : path;
}

// What a console of its own says of a stall, or a rack of each console that stalled; true when
// one did.
bool report_stalls(const run_settings& run, const std::vector<rack_console>& rack) {
    bool any = false;
    for (const rack_console& console : rack) {
        if (!console.io.stalled) continue;
        any = true;
        if (run.consoles == 0) {
            std::fprintf(stderr,
                         "%s: nothing has read the console's output for a second; stopping\n",
                         program_invocation_short_name);
        } else {
            std::fprintf(stderr, "%s: nothing has read %s's output for a second; it stopped\n",
                         program_invocation_short_name, console.name.c_str());
        }
    }
    return any;
}

std::string state_json_with_question(const simulated_switch& sw) {
    const char* answer = question_answer(sw);
    const std::string state = state_json(sw);
    return answer == nullptr ? state
                             : json_with_member(state, "question", json_string(answer), "  ");
}

// Every console, one of its own or a rack's, through the one serve loop; at the end the switch's
// table, or the rack's report, and the JSON (a rack's holds every switch by name).
int run_consoles(const run_settings& run) {
    const std::size_t count = run.consoles > 0 ? static_cast<std::size_t>(run.consoles) : 1;
    check_descriptors(run, static_cast<long>(count));
    std::vector<rack_console> rack(count);
    std::vector<std::string> links;
    for (std::size_t i = 0; i < rack.size(); ++i) {
        rack[i].name = "sw" + std::to_string(i + 1);
        if (run.link_dir != nullptr)
            links.push_back(std::string(run.link_dir) + "/" + rack[i].name);
    }
    if (run.link != nullptr) links.push_back(run.link);
    check_link_paths(links);

    std::vector<FILE*> files;
    for (std::size_t i = 0; i < rack.size(); ++i) {
        rack_console& console = rack[i];
        FILE* transcript = open_for_writing(file_of(run.transcript, run, console));
        FILE* screen = open_for_writing(file_of(run.screen, run, console));
        files.insert(files.end(), {transcript, screen});
        if (!open_console_pty(console.pty)) {
            std::fprintf(stderr, "%s: couldn't open a pseudo-terminal: %s\n",
                         program_invocation_short_name, std::strerror(errno));
            return 1;
        }
        const switch_settings& settings = settings_of_console(run, static_cast<long>(i) + 1);
        start_switch(console.sw, settings);
        start_io(console.io, console.pty.master, run.line_rate, transcript);
        io_set_noise(console.io, settings.faults.line_noise, settings.faults.noise_seed, i);
        console.io.fifo = static_cast<std::size_t>(run.fifo);
        console.io.screen = screen;
        if (run.link_dir != nullptr) make_link(links[i], console.pty.slave_path);
    }
    if (run.link != nullptr) make_link(run.link, rack.front().pty.slave_path);

    int status = 0;
    if (run.command != nullptr) {
        if (run.link_dir != nullptr) setenv("SW_RACK", run.link_dir, 1);
        pid_t child = -1;
        const double started = monotonic_seconds();
        const int child_done = start_command(run.command, rack.front().pty, child);
        serve_rack(rack, child_done);
        if (report_stalls(run, rack)) {
            // The command is told by the hang-up; one that still runs a second later is ended.
            for (rack_console& console : rack) {
                if (console.io.stalled) hang_up(console.pty);
            }
            pollfd done{child_done, POLLIN, 0};
            if (poll(&done, 1, 1000) == 0) end_command(child, child_done);
        } else if (stop_signal != 0) {
            end_command(child, child_done);
        }
        status = finish_command(run, child, started);
    } else {
        for (const rack_console& console : rack) {
            if (run.consoles == 0) {
                std::printf("%s: console on %s\n", program_invocation_short_name,
                            console.pty.slave_path);
            } else {
                std::printf("%s: console %s on %s\n", program_invocation_short_name,
                            console.name.c_str(), console.pty.slave_path);
            }
        }
        std::fflush(stdout);
        serve_rack(rack, -1);
        if (report_stalls(run, rack)) status = 1;
    }

    remove_links();
    links_made.clear();
    std::vector<std::pair<std::string, const simulated_switch*>> named;
    std::vector<std::pair<std::string, std::string>> switches;
    for (const rack_console& console : rack) {
        named.emplace_back(console.name, &console.sw);
        switches.emplace_back(console.name, state_json_with_question(console.sw));
    }
    const std::string report =
        run.consoles == 0 ? end_report(rack.front().sw) : rack_report(named, run.report_all);
    std::fputs(report.c_str(), stdout);
    // One console's JSON is its switch's; a rack's holds every switch by name.
    const std::string json =
        (run.consoles == 0 ? switches.front().second : json_object(switches, "", "")) + "\n";
    if (run.json != nullptr && !write_file(run.json, json)) {
        std::fprintf(stderr, "%s: couldn't write %s: %s\n", program_invocation_short_name, run.json,
                     std::strerror(errno));
        if (status == 0) status = 1;
    }
    for (FILE* file : files) {
        if (file != nullptr) std::fclose(file);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const run_settings run = parse_options(argc, argv);
    std::atexit(remove_links);
    take_stop_signals();
    return run_consoles(run);
}
