// kestrin-bench: the whole job against kestrin-switch-sim, at the serial line's pace and unpaced,
// with what it costs: wall time against the line's limit, reaction latency, CPU, memory, heap.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/formats.h"

namespace {

// Runs kestrin against the simulator and prints one of two tables. Without --fleet, main takes
// each scenario through run_once, where the simulator starts kestrin itself and leaves a usage
// file and a transcript to be read back, and prints medians over the repetitions. With --fleet,
// run_fleet starts one simulator as a rack, waits for its links, starts the kestrin processes
// itself and reaps them for their figures. The files in the scratch directory have fixed names, so
// two benchmarks at once need two directories. A failed measured run ends the program through fail
// rather than leaving a gap in a table.
constexpr long line_rate = 115200;
constexpr double line_bytes_per_second = line_rate / 10.0;  // 8N1: ten bits a byte
constexpr double slowest_reaction = 0.5;  // longer is the one-second timer, not a reaction

// The binaries' paths default to string macros that the build has to define. Both have to be
// paths, since start_command looks nothing up in PATH.
struct options {
    int repetitions = 7;
    int warm_up = 2;
    std::string kestrin = KESTRIN_BINARY;
    std::string switch_sim = SWITCH_SIM_BINARY;
    std::string scratch = "/tmp";
    std::vector<int> fleet;  // console counts for the fleet table; empty: the single table
};

struct scenario {
    int ports;
    long rate;            // 0: unpaced
    bool wakes_on_nudge;  // the console shows nothing until the first carriage return
};

// What one transcript adds up to. The reactions are in seconds, in the order they happened, and
// there may be none.
struct transcript_figures {
    long received = 0;  // bytes kestrin wrote
    long sent = 0;      // bytes the console wrote, echo included: it echoes a line at a time
    std::vector<double> reactions;
};

struct run_figures {
    double wall = 0;
    double cpu = 0;
    long rss_kib = 0;
    transcript_figures transcript;
};

// Writes to standard error, so the message stays out of a table redirected from standard output.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "kestrin-bench: %s\n", message.c_str());
    std::exit(1);
}

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

// Seconds from an arbitrary start: only the difference of two readings means anything, and a step
// of the wall clock does not disturb it.
double now_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Starts argv[0] with argv, its output thrown away.
pid_t start_command(const std::vector<std::string>& argv) {
    // The child inherits a copy of whatever is still buffered, and its freopen would flush that
    // copy to the real output: rows of the table would appear twice.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) fail("couldn't fork");
    if (child == 0) {
        std::vector<char*> args;
        // execv wants pointers to non-const characters but does not write through them. They point
        // into argv, which lives on in the child's copy of the memory.
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        // _exit rather than exit, here and below: the child must not run the parent's exit
        // handlers or flush its buffers. 126 and 127 follow the shell's codes for a command that
        // could not be run.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
        if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
        // Comes back only on failure. No PATH search happens, hence the full paths for sh and
        // valgrind in count_heap.
        execv(args[0], args.data());
        _exit(127);
    }
    return child;
}

// Waits for the command and folds its end into one number, as a shell does: the exit status, or
// 128 plus the signal, so 137 for a SIGKILL (9). Zero is thus success and nothing else.
int run_command(const std::vector<std::string>& argv) {
    const pid_t child = start_command(argv);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A file that can't be opened gives an empty string, not an error: the callers notice by what they
// fail to find in it.
std::string slurp(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Lines of the transcript: "SECONDS DIRECTION \"BYTES\"", DIRECTION "<" for what kestrin wrote,
// ">" for the console's output, "=" for its echo.
transcript_figures figures_of_transcript(const std::string& path) {
    transcript_figures figures;
    // When the console last wrote, or -1 when it has written nothing since kestrin's last input. A
    // second input record in a row therefore adds no reaction.
    double last_output = -1;
    bool first_input = true;
    for (const transcript_line& line : read_transcript(slurp(path))) {
        const double at = line.at;
        const long bytes = static_cast<long>(line.bytes.size());
        if (line.direction == '<') {
            figures.received += bytes;
            // From the prompt's last byte to the answer's first: the EOT byte answers nothing.
            if (!first_input && last_output >= 0 && at - last_output < slowest_reaction) {
                // Output at 0.1000 s and input at 0.1002 s give a reaction of 200 microseconds;
                // input at 0.7 s would give 0.6 s, over slowest_reaction, and is left out.
                figures.reactions.push_back(at - last_output);
            }
            first_input = false;
            last_output = -1;
        } else {
            // Both output and echo come here, so a reaction is measured from whichever of the two
            // came last before the input.
            figures.sent += bytes;
            last_output = at;
        }
    }
    return figures;
}

// Even ports get the "t" of a tagged port, so that runs of two ports or more mix both kinds: a
// count of 3 gives "1", "2t", "3".
std::vector<std::string> port_arguments(int count) {
    std::vector<std::string> ports;
    for (int port = 1; port <= count; ++port) {
        ports.push_back(std::to_string(port) + (port % 2 == 0 ? "t" : ""));
    }
    return ports;
}

std::vector<std::string> kestrin_command(const options& o, const scenario& s) {
    std::vector<std::string> command = {o.kestrin, "set", "100"};
    for (const std::string& port : port_arguments(s.ports)) command.push_back(port);
    return command;
}

// One run under the simulator, which takes everything after "--" as the command to start.
// run_command returns only once the simulator has ended, so both files are read after it is done
// with them.
run_figures run_once(const options& o, const scenario& s) {
    const std::string usage = o.scratch + "/kestrin-bench.usage";
    const std::string transcript = o.scratch + "/kestrin-bench.transcript";
    // Log messages would make every figure depend on when they fall: off, as a fixed course.
    std::vector<std::string> argv = {o.switch_sim, "--no-logging",        "--usage",
                                     usage,        "--transcript",        transcript,
                                     "--rate",     std::to_string(s.rate)};
    if (s.wakes_on_nudge) argv.push_back("--login-needs-return");
    argv.push_back("--");
    for (const std::string& arg : kestrin_command(o, s)) argv.push_back(arg);
    // A failed run stops here, before the files are read: they could still be those of the run
    // before. The message shows the last port argument, such as "18t", which tells the port counts
    // apart.
    if (run_command(argv) != 0) fail("a run did not succeed: " + argv.back());

    run_figures figures;
    const std::map<std::string, std::string> used = read_key_values(slurp(usage));
    // Checked before the figures are taken because at() throws on a missing key. This is also
    // where an unreadable usage file, empty by way of slurp, is noticed.
    for (const char* key : {"wall", "user", "system", "max_rss_kib"}) {
        if (used.count(key) == 0) fail("no usage figures from kestrin-switch-sim");
    }
    figures.wall = std::stod(used.at("wall"));
    figures.rss_kib = std::stol(used.at("max_rss_kib"));
    figures.cpu = std::stod(used.at("user")) + std::stod(used.at("system"));
    figures.transcript = figures_of_transcript(transcript);
    return figures;
}

// Takes a copy because it sorts: main still needs its own vector afterwards. An even count gives
// the mean of the middle two, so 1, 2, 3, 4 gives 2.5. No values give 0, which is what a run
// without reactions contributes.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Heap allocations of one run under valgrind, and how many of them kestrin's own code made:
// from memcheck's allocation tree (callgrind format), where a cost line that follows no call
// line is the function's own, here the allocations it asked for itself.
struct heap_figures {
    // -1 stands for not counted, which main prints as "-"; a real count of 0 stays distinct from
    // it.
    long total = -1;
    long own = -1;
};

// Reads the allocation tree line by line, keeping two things between lines: the file that the
// current costs belong to, and whether a call line came just before. Without valgrind, or when the
// run under it fails, both counts stay -1 and the benchmark goes on.
heap_figures count_heap(const options& o, const scenario& s) {
    heap_figures heap;
    if (run_command({"/bin/sh", "-c", "command -v valgrind >/dev/null"}) != 0) return heap;
    const std::string tree = o.scratch + "/kestrin-bench.xtree";
    std::vector<std::string> argv = {o.switch_sim,
                                     "--no-logging",
                                     "--",
                                     "/usr/bin/valgrind",
                                     "--log-file=/dev/null",
                                     "--xtree-memory=full",
                                     "--xtree-memory-file=" + tree};
    for (const std::string& arg : kestrin_command(o, s)) argv.push_back(arg);
    // A tree left by an earlier run must not be counted should this run write none.
    std::remove(tree.c_str());
    if (run_command(argv) != 0) return heap;

    std::istringstream lines(slurp(tree));
    // Names indexed by their id in the tree. An id that was never named reads as an empty name,
    // which counts as not kestrin's own.
    std::vector<std::string> files(1);
    std::string line;
    std::string file;
    bool after_call = false;
    // From here on the counts are real, so they start at 0 instead of -1.
    heap = {0, 0};
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find("=(");
        // For "fl=(3) report.cpp" the key is "fl", the id 3 and the name "report.cpp"; a later
        // "fl=(3)" finds the name again in files. A line without "=(" has an empty key and falls
        // through to the other branches.
        const std::string key = equals == std::string::npos ? "" : line.substr(0, equals);
        if (key == "fl" || key == "fi" || key == "fe" || key == "cfi" || key == "cfl") {
            // "(id) name" names a file, "(id)" refers to one named before.
            const std::size_t id = std::strtoul(line.c_str() + equals + 2, nullptr, 10);
            const std::size_t name = line.find(") ");
            // Ids need not come in order, so the table grows to whichever one turns up.
            if (id >= files.size()) files.resize(id + 1);
            if (name != std::string::npos) files[id] = line.substr(name + 2);
            // The keys starting with "c" name the file of a called function. Their names have to
            // be kept, as later lines may refer to them by id alone, but the costs that follow
            // still belong to the caller's file.
            if (key[0] != 'c') file = files[id];
        } else if (line.rfind("calls=", 0) == 0) {
            // The next cost line is the callee's total charged to the caller. Adding it would
            // count the same allocations again at every level of the tree.
            after_call = true;
        } else if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
            long position = 0, current = 0, current_blocks = 0, bytes = 0, blocks = 0;
            // The fourth and fifth numbers are the bytes and blocks allocated over the whole run,
            // the two before them what is still held. "12 64 1 640 5" adds 5 blocks to the total,
            // and 5 to own if the current file ends in ".cpp".
            if (!after_call && std::sscanf(line.c_str(), "%ld %ld %ld %ld %ld", &position, &current,
                                           &current_blocks, &bytes, &blocks) == 5) {
                heap.total += blocks;
                if (file.size() > 4 && file.compare(file.size() - 4, 4, ".cpp") == 0) {
                    heap.own += blocks;
                }
            }
            // A call line covers one cost line only; the one after it is the function's own again.
            after_call = false;
        }
    }
    return heap;
}

// Turns "1,8,64" into 1, 8, 64 and keeps the order, which matters: print_fleet_table measures the
// others against the first. An empty item, as in "1,,8", or anything after the digits, as in "8x",
// is refused; a comma at the very end adds no item.
std::vector<int> fleet_counts(const std::string& text) {
    std::vector<int> counts;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        char* end = nullptr;
        const long count = std::strtol(item.c_str(), &end, 10);
        // One rack serves the fleet, and a rack takes at most 1,024 consoles.
        if (item.empty() || *end != '\0' || count < 1 || count > 1024) {
            fail("--fleet wants console counts from 1 to 1024, separated by commas, not '" + text +
                 "'");
        }
        counts.push_back(static_cast<int>(count));
    }
    return counts;
}

// The fleet: a rack of count consoles, each with kestrin running for 18 ports, all at once.
struct console_figures {
    double time = 0;  // from its kestrin's start to its end
    double kestrin_cpu = 0;
    // The kernel's ru_maxrss, which Linux gives in KiB.
    long kestrin_rss = 0;
};

// Seconds of CPU that the whole machine has spent busy (user, nice, system, interrupts) and
// in all, from /proc/stat: per-process figures are sampled at the clock's tick here, too coarse
// for runs of a few milliseconds, but the machine's sum over a fleet is not.
struct machine_cpu {
    // Both are sums over all cores since the machine started, so only the difference of two
    // readings is of use.
    double busy = 0;
    double total = 0;
};

// Reads the first line, which sums all cores, and the first seven of its figures. They are in
// clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
machine_cpu read_machine_cpu() {
    std::istringstream stat(slurp("/proc/stat"));
    std::string label;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
    stat >> label >> user >> nice >> system >> idle >> iowait >> irq >> softirq;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    return {(user + nice + system + irq + softirq) / tick,
            (user + nice + system + idle + iowait + irq + softirq) / tick};
}

struct fleet_figures {
    double slowest = 0;      // the slowest console's time
    double fleet = 0;        // first start to last end
    double kestrin_cpu = 0;  // means a console
    double sim_cpu = 0;
    long kestrin_rss = 0;  // peaks
    long sim_rss = 0;
    double all_cpu = 0;  // the machine's busy CPU, a console
    double load = 0;     // the share of all cores busy
};

// One rack of count consoles, then count kestrin runs on its links at once.
fleet_figures run_fleet(const options& o, int count, long rate) {
    // kestrin_command takes only the port count from this; the pace reaches the rack through its
    // own --rate.
    const scenario s{18, rate, false};
    const std::string links = o.scratch + "/kestrin-bench-rack";
    // From the second run on the directory exists already, and the call then changes nothing.
    mkdir(links.c_str(), 0700);
    const pid_t rack =
        start_command({o.switch_sim, "--no-logging", "--consoles", std::to_string(count),
                       "--link-dir", links, "--rate", std::to_string(rate)});
    // Indexes start at 0 and the links at sw1.
    const auto link_of = [&](int i) { return links + "/sw" + std::to_string(i + 1); };
    // A rack that ends before its links are there (it refused its options, say) makes none.
    for (int i = 0; i < count; ++i) {
        struct stat there {};
        // Up to 1,000 looks 2 ms apart, so about two seconds for each link. lstat asks for the
        // link itself, not for what it points to.
        for (int tries = 0; tries < 1000 && lstat(link_of(i).c_str(), &there) != 0; ++tries) {
            int status = 0;
            // With WNOHANG the call returns 0 while the rack still runs, and its pid only once it
            // has ended.
            if (waitpid(rack, &status, WNOHANG) == rack) fail("the rack ended before its consoles");
            usleep(2000);
        }
    }

    std::vector<pid_t> children(static_cast<std::size_t>(count));
    std::vector<double> started(children.size());
    std::vector<console_figures> consoles(children.size());
    // Read once the links are there, so that the rack's start-up is not charged to the fleet.
    const machine_cpu before = read_machine_cpu();
    const double first = now_seconds();
    for (std::size_t i = 0; i < children.size(); ++i) {
        // The child takes its environment from this process at the fork, so the variable must name
        // console i before its kestrin starts, and may change for the next one straight after.
        setenv("SW_TTY", link_of(static_cast<int>(i)).c_str(), 1);
        started[i] = now_seconds();
        children[i] = start_command(kestrin_command(o, s));
    }
    unsetenv("SW_TTY");
    double last = first;
    // Reaps in whatever order the consoles end, one for each turn of the loop.
    for (std::size_t left = children.size(); left > 0; --left) {
        int status = 0;
        rusage used{};
        // Waits for any child, because only this gives the end and the resource use of whichever
        // finishes first. The rack is a child too, so it can turn up here.
        const pid_t ended = wait4(-1, &status, 0, &used);
        if (ended < 0 && errno == EINTR) {
            // An interrupted wait reaped nothing: this makes up for the loop's own decrement.
            ++left;
            continue;
        }
        if (ended < 0) fail("lost a console of the fleet");
        last = now_seconds();
        const auto at = std::find(children.begin(), children.end(), ended) - children.begin();
        // A pid that is none of the consoles' is the rack's: it ended while consoles were still
        // running.
        if (at == static_cast<long>(children.size())) fail("the rack ended before its consoles");
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("a console of the fleet failed");
        console_figures& c = consoles[static_cast<std::size_t>(at)];
        c.time = last - started[static_cast<std::size_t>(at)];
        c.kestrin_cpu = seconds_of(used.ru_utime) + seconds_of(used.ru_stime);
        c.kestrin_rss = used.ru_maxrss;
    }
    // Before the rack is told to stop, so that its shutdown stays out of the machine's figures.
    const machine_cpu after = read_machine_cpu();

    // The rack does not end by itself in this measurement, and its resource use can be had only by
    // reaping it. The wait also keeps this rack from overlapping the next one.
    kill(rack, SIGINT);
    int status = 0;
    rusage rack_used{};
    while (wait4(rack, &status, 0, &rack_used) < 0 && errno == EINTR) {
    }

    fleet_figures figures;
    figures.fleet = last - first;
    figures.all_cpu = (after.busy - before.busy) / count;
    // The total grows by every core's time: 8 cores over 0.5 s make 4 s, and 1 s busy among them
    // is a load of 0.25.
    figures.load = (after.busy - before.busy) / (after.total - before.total);
    figures.sim_cpu = (seconds_of(rack_used.ru_utime) + seconds_of(rack_used.ru_stime)) / count;
    figures.sim_rss = rack_used.ru_maxrss;
    for (const console_figures& c : consoles) {
        figures.slowest = std::max(figures.slowest, c.time);
        // Adds each console's share of the mean; the slowest time and the memory are maxima
        // instead.
        figures.kestrin_cpu += c.kestrin_cpu / static_cast<double>(count);
        figures.kestrin_rss = std::max(figures.kestrin_rss, c.kestrin_rss);
    }
    return figures;
}

// One row for each pace and console count. The counts must not be empty, as the last one is named
// in the line about the knee; main calls this only when there are some.
void print_fleet_table(const options& o) {
    std::printf(
        "fleet: one kestrin-switch-sim rack of N consoles, and N kestrin runs for 18 ports "
        "started\n"
        "together on it;\n"
        "median of %d runs after %d to warm up.\n\n",
        o.repetitions, o.warm_up);
    std::printf("%-6s %-8s %11s %7s %11s %7s %9s %9s %9s %7s %6s %8s %8s\n", "N", "line",
                "slowest ms", "x one", "fleet ms", "x one", "kes cpu", "sim cpu", "all cpu",
                "x one", "busy", "kes KiB", "sim KiB");
    std::string knees;
    // The reference figures and the knee are declared inside this loop, so the paced and unpaced
    // rows are each measured against their own first count.
    for (const long rate : {line_rate, 0L}) {
        double one_slowest = 0;
        double one_cpu = 0;
        int knee = 0;  // the first count whose slowest console takes over 1.10 times one's time
        for (const int count : o.fleet) {
            // The same work as a measured run, with the figures dropped.
            for (int i = 0; i < o.warm_up; ++i) run_fleet(o, count, rate);
            std::vector<double> slowest, fleet, kestrin_cpu, sim_cpu, all_cpu, load;
            long kestrin_rss = 0, sim_rss = 0;
            for (int i = 0; i < o.repetitions; ++i) {
                const fleet_figures f = run_fleet(o, count, rate);
                slowest.push_back(f.slowest);
                fleet.push_back(f.fleet);
                kestrin_cpu.push_back(f.kestrin_cpu);
                sim_cpu.push_back(f.sim_cpu);
                all_cpu.push_back(f.all_cpu);
                load.push_back(f.load);
                kestrin_rss = std::max(kestrin_rss, f.kestrin_rss);
                sim_rss = std::max(sim_rss, f.sim_rss);
            }
            const double slow = median(slowest);
            // Zero means that no reference is set yet, which holds for the first count.
            if (one_slowest == 0) {
                one_slowest = slow;  // the first count is the reference, 1 unless told otherwise
                one_cpu = median(all_cpu);
            }
            // Set once and then kept: with 100 ms for the first count, then 105, 112 and 109, the
            // knee is the third count, even though the fourth is back under 110.
            if (knee == 0 && slow > 1.10 * one_slowest) knee = count;
            std::printf(
                "%-6d %-8s %11.2f %7.3f %11.2f %7.3f %9.2f %9.2f %9.2f %7.3f %5.0f%% %8ld %8ld\n",
                count, rate ? "115200" : "unpaced", slow * 1e3, slow / one_slowest,
                median(fleet) * 1e3, median(fleet) / one_slowest, median(kestrin_cpu) * 1e3,
                median(sim_cpu) * 1e3, median(all_cpu) * 1e3, median(all_cpu) / one_cpu,
                median(load) * 100, kestrin_rss, sim_rss);
            // Shows each row as soon as it is measured, also when the output goes to a pipe or a
            // file.
            std::fflush(stdout);
        }
        knees += std::string(knees.empty() ? "" : "; ") + (rate ? "paced: " : "unpaced: ") +
                 (knee == 0 ? "none up to " + std::to_string(o.fleet.back())
                            : "N = " + std::to_string(knee));
    }
    std::printf("\nknee (the first N whose slowest console takes over 1.10 times one's time): %s\n",
                knees.c_str());
    std::printf(
        "\nslowest: the slowest console, from its kestrin's start to its end; fleet: the first "
        "start to the\nlast end; x one: against the first count's figure; cpu: ms a console, "
        "kestrin's (kes) and the\nrack's share (sim) apart as the kernel samples them at its tick, "
        "and "
        "all that the machine spent busy\n(all, whatever ran); busy: the share of all cores busy "
        "during the "
        "fleet; KiB: peak resident memory.\n");
}

// Reads the options from left to right, so a repeated one takes its last value. Anything unknown
// or malformed ends the program before a run starts.
options parse_options(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps i on to the value, so that the loop does not take it for an option next.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail("missing value for " + arg);
            return argv[++i];
        };
        // Bounds the number before it is narrowed to int. Zero passes, as it is a fair --warm-up;
        // --repetitions raises it to 1, because the spread needs at least one wall time.
        const auto count = [&]() {
            const std::string text = value();
            char* end = nullptr;
            const long number = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || number < 0 || number > 1000) {
                fail(arg + " wants a whole number from 0 to 1000, not '" + text + "'");
            }
            return static_cast<int>(number);
        };
        if (arg == "--repetitions")
            o.repetitions = std::max(1, count());
        else if (arg == "--warm-up")
            o.warm_up = count();
        else if (arg == "--kestrin")
            o.kestrin = value();
        else if (arg == "--switch-sim")
            o.switch_sim = value();
        else if (arg == "--scratch")
            o.scratch = value();
        else if (arg == "--fleet")
            o.fleet = fleet_counts(value());
        else
            fail("unknown option " + arg +
                 " (--repetitions N, --warm-up N, --kestrin PATH, "
                 "--switch-sim PATH, --scratch DIR, --fleet N,N...)");
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const options o = parse_options(argc, argv);
    if (!o.fleet.empty()) {
        print_fleet_table(o);
        return 0;
    }
    // Three port counts with the console waking on EOT, first paced and then unpaced, followed by
    // the largest count with a console that needs a carriage return, at both paces.
    const scenario scenarios[] = {
        {1, line_rate, false}, {6, line_rate, false}, {18, line_rate, false}, {1, 0, false},
        {6, 0, false},         {18, 0, false},        {18, line_rate, true},  {18, 0, true},
    };
    std::printf(
        "%d runs each after %d to warm up; the console wakes on the EOT byte unless it "
        "says \"nudge\".\nline limit: all bytes exchanged, in turn, at %g bytes/s.\n\n",
        o.repetitions, o.warm_up, line_bytes_per_second);
    std::printf("%-5s %-8s %-6s %10s %9s %9s %8s %10s %9s %8s %10s\n", "ports", "line", "wake",
                "wall ms", "spread", "limit ms", "ratio", "react us", "cpu ms", "rss KiB",
                "heap own");
    for (const scenario& s : scenarios) {
        for (int i = 0; i < o.warm_up; ++i) run_once(o, s);
        std::vector<double> walls;
        std::vector<double> cpus;
        std::vector<double> reactions;
        long rss = 0;
        long exchanged = 0;
        for (int i = 0; i < o.repetitions; ++i) {
            const run_figures run = run_once(o, s);
            walls.push_back(run.wall);
            cpus.push_back(run.cpu);
            rss = std::max(rss, run.rss_kib);
            // One figure a run, its median, so that the runs weigh the same however many reactions
            // each recorded.
            reactions.push_back(median(run.transcript.reactions));
            const transcript_figures& t = run.transcript;
            // Overwritten, not summed: the limit is for a single job, and the last run's byte
            // count stands for it.
            exchanged = t.received + t.sent;
        }
        // The time the line alone would need with both directions taking turns: 11,520 bytes make
        // 1 s. Unpaced rows use the same yardstick, so their ratio may fall below 1.
        const double limit = static_cast<double>(exchanged) / line_bytes_per_second;
        const double wall = median(walls);
        // These point into walls, which is still whole and in run order because median sorted a
        // copy.
        const auto [fastest, slowest] = std::minmax_element(walls.begin(), walls.end());
        // A run of its own, outside the repetitions, so that valgrind's slowdown touches none of
        // the timings. The pace of the line is not passed to it.
        const heap_figures heap =
            s.rate == 0 && !s.wakes_on_nudge ? count_heap(o, s) : heap_figures{};
        char heap_text[48] = "-";
        if (heap.total >= 0)
            std::snprintf(heap_text, sizeof heap_text, "%ld of %ld", heap.own, heap.total);
        std::printf("%-5d %-8s %-6s %10.2f %9.2f %9.2f %8.3f %10.1f %9.2f %8ld %10s\n", s.ports,
                    s.rate ? "115200" : "unpaced", s.wakes_on_nudge ? "nudge" : "EOT", wall * 1e3,
                    (*slowest - *fastest) * 1e3, limit * 1e3, wall / limit, median(reactions) * 1e6,
                    median(cpus) * 1e3, rss, heap_text);
        std::fflush(stdout);
    }
    std::printf(
        "\nwall: median, spread: slowest - fastest; react: median from a prompt's last "
        "byte to the answer's first;\ncpu: user + system of kestrin; rss: its peak; heap "
        "own: allocations by kestrin's own code, of all\nthat valgrind counts in one run "
        "(\"-\": counted on the unpaced rows).\n");
    return 0;
}
