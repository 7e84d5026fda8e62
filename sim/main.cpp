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
#include "sim/options.h"
#include "sim/pty.h"
#include "sim/rack.h"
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

// A rack of switches, one loop for all: every console as a console of its own would be, and at
// the end every switch's table, and one JSON of all of them by name.
int run_rack(const run_settings& run, char** command) {
    check_descriptors(run, run.consoles);
    std::vector<rack_console> rack(static_cast<std::size_t>(run.consoles));
    if (run.link_dir != nullptr) {
        std::vector<std::string> links;
        for (std::size_t i = 0; i < rack.size(); ++i)
            links.push_back(std::string(run.link_dir) + "/sw" + std::to_string(i + 1));
        check_link_paths(links);
    }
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

    int status = 0;
    if (command != nullptr) {
        if (run.link_dir != nullptr) setenv("SW_RACK", run.link_dir, 1);
        pid_t child = -1;
        const double started = monotonic_seconds();
        const int child_done = run_command(command, rack.front().pty, child);
        serve_rack(rack, child_done);
        if (stop_signal != 0) end_command(child, child_done);
        status = finish_command(run, child, started);
    } else {
        for (const rack_console& console : rack) {
            std::printf("%s: console %s on %s\n", program_invocation_short_name,
                        console.name.c_str(), console.pty.slave_path);
        }
        std::fflush(stdout);
        serve_rack(rack, -1);
    }

    remove_links();
    links_made.clear();
    std::string json = "{\n";
    for (std::size_t i = 0; i < rack.size(); ++i) {
        rack_console& console = rack[i];
        if (console.io.stalled) {
            std::fprintf(stderr, "%s: nothing has read %s's output for a second; it stopped\n",
                         program_invocation_short_name, console.name.c_str());
            if (command == nullptr) status = 1;
        }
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
    char** command = run.command;
    std::atexit(remove_links);
    take_stop_signals();
    if (run.consoles > 0) return run_rack(run, command);

    FILE* transcript = open_for_writing(run.transcript);
    FILE* screen = open_for_writing(run.screen);

    console_pty pty;
    if (!open_console_pty(pty)) {
        std::fprintf(stderr, "%s: couldn't open a pseudo-terminal: %s\n",
                     program_invocation_short_name, std::strerror(errno));
        return 1;
    }

    if (run.link != nullptr) {
        check_link_paths({run.link});
        make_link(run.link, pty.slave_path);
    }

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
            if (poll(&done, 1, 1000) == 0) end_command(child, child_done);
        } else if (stop_signal != 0) {
            end_command(child, child_done);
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

    remove_links();
    links_made.clear();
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
