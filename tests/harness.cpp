/*
 * Runs programs as child processes for the tests and plays or simulates the console they talk to.
 * A child starts in spawn, with its output going to memory files, and finish waits for it, reads
 * those files and gives back status and text; a child_process dropped before that is killed and
 * reaped. Scripted tests drive one end of a pseudo-terminal by say and take_line while the tool
 * holds the other, whereas run_sim leaves both sides to the simulator and reads back the JSON and
 * transcript it wrote. The remaining helpers turn those texts into values and assertions.
 */
#include "tests/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sim/rack.h"
#include "sim/switch.h"

std::string kestrin_path() {
    return KESTRIN_BINARY;
}
std::string switch_sim_path() {
    return SWITCH_SIM_BINARY;
}

namespace {

// The '=' check keeps SW_USER from matching an entry such as SW_USERNAME=x. Indexing is within
// bounds because an equal prefix means the entry has at least that many characters before its
// terminator.
bool named(const char* entry, const std::string& name) {
    return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

// Takes over the descriptor and closes it, so the caller must forget its copy. The rewind is
// needed because the child wrote through a duplicate that shares this file offset, which therefore
// stands at the end of the output.
std::string read_memory_file(int fd) {
    std::string text;
    char chunk[4096];
    lseek(fd, 0, SEEK_SET);
    for (;;) {
        const ssize_t count = read(fd, chunk, sizeof chunk);
        if (count <= 0) break;
        text.append(chunk, static_cast<std::size_t>(count));
    }
    close(fd);
    return text;
}

void end_child(child_process& child) {
    // A pid of -1 must not reach kill, where it means every process the caller may signal.
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (child.out >= 0) close(child.out);
    if (child.err >= 0) close(child.err);
    // Makes a second call harmless, as when an object assigned over is later destroyed.
    child.pid = child.out = child.err = -1;
}

}  // namespace

child_process::child_process(child_process&& other) noexcept
    : pid(other.pid), out(other.out), err(other.err) {
    // The source's destructor still runs; without this it would kill the child that has just
    // changed hands.
    other.pid = other.out = other.err = -1;
}

child_process& child_process::operator=(child_process&& other) noexcept {
    // Moving onto itself would otherwise kill the child and then keep only -1 values.
    if (this != &other) {
        end_child(*this);
        pid = other.pid;
        out = other.out;
        err = other.err;
        other.pid = other.out = other.err = -1;
    }
    return *this;
}

child_process::~child_process() {
    end_child(*this);
}

// Forks and executes program with exactly argv, whose first element is the name the program sees.
// The child gets the inherited environment less the names to unset, plus env.set.
child_process spawn(const std::string& program, const std::vector<std::string>& argv,
                    const environment_change& env) {
    // Settings in the tester's own shell must not steer a run. A test can still give any of these,
    // since env.set is appended after the filtering.
    std::vector<std::string> unset = {"SW_TTY",         "SW_USER",     "SW_PASS",
                                      "SW_ENABLE_PASS", "SW_HOSTNAME", "SW_SAVE"};
    unset.insert(unset.end(), env.unset.begin(), env.unset.end());
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool keep = true;
        for (const std::string& name : unset) keep = keep && !named(*entry, name);
        for (const std::string& set : env.set) {
            // An inherited value gives way to the new one instead of standing beside it: for
            // "SW_USER=u" the name compared is "SW_USER".
            keep = keep && !named(*entry, set.substr(0, set.find('=')));
        }
        if (keep) entries.emplace_back(*entry);
    }
    entries.insert(entries.end(), env.set.begin(), env.set.end());

    // The pointer arrays point into the strings of entries and args, so neither vector may change
    // from here to execve.
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);

    child_process child;
    // Memory files hold all the output without a reader, where a full pipe would block a child
    // that nobody reads until it ends. Close-on-exec drops these descriptors in the new program,
    // while the copies dup2 makes on 1 and 2 stay open.
    child.out = memfd_create("stdout", MFD_CLOEXEC);
    child.err = memfd_create("stderr", MFD_CLOEXEC);
    child.pid = fork();
    if (child.pid < 0) throw std::runtime_error("couldn't start " + program);
    if (child.pid == 0) {
        const int input = open("/dev/null", O_RDONLY);
        dup2(input, 0);
        dup2(child.out, 1);
        dup2(child.err, 2);
        if (env.user >= 0) {
            const gid_t group = static_cast<gid_t>(env.user);
            // The user id goes last: once it is given up, the process no longer has the right to
            // change its groups.
            if (setgroups(0, nullptr) != 0 || setgid(group) != 0 ||
                setuid(static_cast<uid_t>(env.user)) != 0) {
                _exit(126);
            }
        }
        if (env.in_child) env.in_child();
        execve(program.c_str(), argp.data(), envp.data());
        // Reached only when execve fails. _exit leaves the parent's exit handlers and buffered
        // output, copied by fork, alone.
        _exit(127);
    }
    return child;
}

// Waits for the end at most timeout_s seconds where a pidfd is available, then kills. A death by
// signal is reported as 128 plus its number, so a run killed here for lateness gives 128 + 9 =
// 137.
child_result finish(child_process& child, double timeout_s) {
    child_result result;
    const int running = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
    pollfd ended{running, POLLIN, 0};
    // A pidfd turns readable when its process ends, which gives the wait a time limit that waitpid
    // lacks. Zero from poll means the time ran out.
    if (running >= 0 && poll(&ended, 1, static_cast<int>(timeout_s * 1000)) == 0) {
        kill(child.pid, SIGKILL);
    }
    if (running >= 0) close(running);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_memory_file(child.out);
    result.err = read_memory_file(child.err);
    // The child is reaped and both files are closed, so their numbers may be reused; the
    // destructor must not signal or close whatever has them next.
    child.pid = child.out = child.err = -1;
    return result;
}

child_result run(const std::string& program, const std::vector<std::string>& argv,
                 const environment_change& env) {
    child_process child = spawn(program, argv, env);
    return finish(child);
}

child_process spawn_kestrin(const std::vector<std::string>& args, const std::string& tty,
                            std::vector<std::string> env) {
    std::vector<std::string> argv = {"kestrin"};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("SW_TTY=" + tty);
    return spawn(kestrin_path(), argv, {env, {}});
}

child_result run_kestrin(const std::vector<std::string>& args, const std::string& tty,
                         std::vector<std::string> env) {
    child_process child = spawn_kestrin(args, tty, std::move(env));
    return finish(child);
}

scripted_console::scripted_console() {
    if (!open_console_pty(pty)) throw std::runtime_error("no pseudo-terminal");
    start_io(io, pty.master, 0, nullptr);
}

scripted_console::~scripted_console() {
    hang_up(pty);
}

namespace {

int milliseconds_until(double when) {
    // Rounds up, so that 0.2 ms left becomes 1 and not 0, which would make the callers' loops spin
    // until the moment comes. A time already past gives 0.
    return std::max(0, static_cast<int>((when - monotonic_seconds()) * 1000.0 + 0.999));
}

}  // namespace

// Pumps until no output is left in io.runs; false means the pump failed first.
bool scripted_console::drain() {
    for (;;) {
        if (!io_pump(io)) return false;
        if (io.runs.empty()) return true;
        // Writability is asked for only while output is blocked. Otherwise the terminal would be
        // writable at once and poll would not sleep until the next output is due.
        pollfd writable{io.master, static_cast<short>(io.blocked_since >= 0 ? POLLOUT : 0), 0};
        poll(&writable, 1, milliseconds_until(io_next_due(io)));
    }
}

// Returns the bytes taken, 0 once the time is up, or the negative result of io_take_input. Input
// is tried before the clock is checked, so even a timeout of 0 takes what is ready.
ssize_t scripted_console::receive(char* buffer, std::size_t capacity, int timeout_ms) {
    const double deadline = monotonic_seconds() + timeout_ms / 1000.0;
    for (;;) {
        const ssize_t arrived = io_take_input(io, buffer, capacity);
        if (arrived != 0) return arrived;
        if (monotonic_seconds() >= deadline) return 0;
        // Woken by the tool's next write, or by the next byte through the line.
        double wake_at = deadline;
        if (!io.arriving.empty()) wake_at = std::min(wake_at, io.arriving.front().first);
        pollfd readable{io.master, POLLIN, 0};
        poll(&readable, 1, milliseconds_until(wake_at));
    }
}

void scripted_console::say(const std::string& text) {
    io_queue(io, text.data(), text.size(), send_kind::output);
    io_flush(io);
    drain();
}

// Takes one byte at a time so that whatever follows the line stays for the next call. The closing
// '\r' is part of the result, as in "u\r"; the wake sequence also ends a line. On timeout or
// failure the result is empty and a partial line is dropped.
std::string scripted_console::take_line(int timeout_ms) {
    std::string line;
    const double deadline = monotonic_seconds() + timeout_ms / 1000.0;
    for (;;) {
        const int left = static_cast<int>((deadline - monotonic_seconds()) * 1000.0);
        char byte = 0;
        if (left <= 0 || receive(&byte, 1, left) != 1) return {};
        line.push_back(byte);
        if (byte == '\r' || line.ends_with(kestrin_wake)) return line;
    }
}

// Keeps collecting for the whole time given, even after a quiet spell; only a failed read ends it
// early.
std::string scripted_console::take_all(int ms) {
    std::string text;
    const double deadline = monotonic_seconds() + ms / 1000.0;
    char bytes[4096];
    for (;;) {
        const int left = static_cast<int>((deadline - monotonic_seconds()) * 1000.0);
        if (left <= 0) return text;
        const ssize_t count = receive(bytes, sizeof bytes, left);
        if (count > 0) text.append(bytes, static_cast<std::size_t>(count));
        if (count < 0) return text;
    }
}

// Turns are addressed by index in play_turns: 0 to 3 log in and reach configuration, 4 and 5 make
// the VLAN, 6 to 10 set gi3 as an access port, 11 to 15 set gi5 as a trunk, and 16 leaves. A turn
// put in between shifts those after it.
std::vector<console_turn> course_turns(const std::string& user, const std::string& password) {
    return {
        {"Username:", user + "\r"},
        {"Password:", password + "\r"},
        {"Switch>", "enable\r"},
        {"Switch#", "config\r"},
        {"Switch(config)#", "vlan 100\r"},
        {"Switch(config-vlan)#", "exit\r"},
        {"Switch(config)#", "interface gi3\r"},
        {"Switch(config-if)#", "no shutdown\r"},
        {"Switch(config-if)#", "switchport mode access\r"},
        {"Switch(config-if)#", "switchport access vlan 100\r"},
        {"Switch(config-if)#", "exit\r"},
        {"Switch(config)#", "interface gi5\r"},
        {"Switch(config-if)#", "no shutdown\r"},
        {"Switch(config-if)#", "switchport mode trunk\r"},
        {"Switch(config-if)#", "switchport trunk allowed vlan add 100\r"},
        {"Switch(config-if)#", "exit\r"},
        {"Switch(config)#", "exit\r"},
    };
}

// Plays turns from first up to but not including last, so 6 and 11 cover gi3; a last beyond the
// end means all the rest. It stops at the first wrong line, and a timeout counts as one because
// take_line then gives an empty string.
testing::AssertionResult play_turns(scripted_console& console,
                                    const std::vector<console_turn>& turns, std::size_t first,
                                    std::size_t last) {
    for (std::size_t turn = first; turn < std::min(last, turns.size()); ++turn) {
        console.say("\r\n" + turns[turn].prompt);
        const std::string line = console.take_line();
        if (line != turns[turn].line) {
            return testing::AssertionFailure()
                   << "at turn " << turn << " (" << turns[turn].prompt << ") \"" << line
                   << "\", not \"" << turns[turn].line << "\"";
        }
    }
    return testing::AssertionSuccess();
}

bool waits_for_a_lock(pid_t pid, int timeout_ms) {
    // The kernel lists a waiting request with "->" and the waiter's process.
    const std::string waiting = "-> POSIX  ADVISORY  WRITE " + std::to_string(pid) + " ";
    const double deadline = monotonic_seconds() + timeout_ms / 1000.0;
    while (slurp("/proc/locks").find(waiting) == std::string::npos) {
        if (monotonic_seconds() > deadline) return false;
        usleep(5 * 1000);
    }
    return true;
}

// Gives the index of the first match at or after from, or lines.size() when there is none. Text
// split over two transcript lines is not found.
std::size_t find_chunk(const std::vector<transcript_line>& lines, char direction,
                       const std::string& text, std::size_t from) {
    for (std::size_t at = from; at < lines.size(); ++at) {
        if (lines[at].direction == direction && lines[at].bytes.find(text) != std::string::npos)
            return at;
    }
    return lines.size();
}

bool has_chunk(const std::vector<transcript_line>& lines, char direction, const std::string& text) {
    return find_chunk(lines, direction, text) < lines.size();
}

child_result serve_switch(scripted_console& console, simulated_switch& sw, child_process& child) {
    // Passed along so that serving can end with the child. The time limit in finish starts only
    // after serve_console returns.
    const int child_done = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
    serve_console(sw, console.io, console.pty, child_done);
    close(child_done);
    return finish(child);
}

// A file that can't be opened reads as empty. Reading to the end of the stream, not by file size,
// also suits /proc files, which report a size of 0.
std::string slurp(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void PrintTo(const port_state& port, std::ostream* out) {
    *out << "{port " << port.port << (port.enabled ? ", enabled" : ", shut down")
         << (port.trunk ? ", trunk" : ", access") << ", access_vlan " << port.access_vlan
         << ", trunk_allowed \"" << port.allowed << "\"}";
}

json_value state_of(const std::string& json) {
    json_value state;
    // Records a failure but lets the test go on with whatever was read.
    if (!read_json(json, state)) ADD_FAILURE() << "the simulator's state is no JSON:\n" << json;
    return state;
}

port_state port_of(const json_value& sw, int port) {
    using kind = json_value::kind;
    for (const json_value& item : sw.member("ports").items) {
        if (item.member("port").number != port) continue;
        const std::string& mode = item.member("mode").text;
        // A member missing or of another type must not read as a port left as it started.
        if (item.member("enabled").type != kind::boolean || (mode != "access" && mode != "trunk") ||
            item.member("access_vlan").type != kind::number ||
            item.member("trunk_allowed").type != kind::string) {
            ADD_FAILURE() << "port " << port << " is not as the simulator writes a port";
            return {};
        }
        return {port, item.member("enabled").boolean, mode == "trunk",
                static_cast<int>(item.member("access_vlan").number),
                item.member("trunk_allowed").text};
    }
    // A port that isn't listed gives a default port_state with no failure recorded, unlike a
    // malformed one.
    return {};
}

std::vector<int> vlans_of(const json_value& sw) {
    std::vector<int> vlans;
    for (const json_value& item : sw.member("vlans").items)
        vlans.push_back(static_cast<int>(item.number));
    return vlans;
}

// A hang-up may reach the tool as an end of file or as a read error, 5 being EIO on Linux, so
// either message will do. The whole of standard error must match, so an extra line fails.
testing::AssertionResult ended_by_hang_up(const child_result& result, const std::string& device) {
    const std::string closed = device + ": unexpectedly closed\n";
    const std::string failed = device + ": couldn't read (5)\n";
    if (result.status == 1 && (result.err == closed || result.err == failed)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "status " << result.status << ", standard error \""
                                       << result.err << "\", not a hang-up of " << device;
}

// "/dev/pts/7: login refused" gives "/dev/pts/7". The result is empty when the message starts
// otherwise, has no digits there, or ends right after them.
std::string pts_device_of(const std::string& message) {
    const std::string prefix = "/dev/pts/";
    if (message.rfind(prefix, 0) != 0) return "";
    const std::size_t end = message.find_first_not_of("0123456789", prefix.size());
    if (end == prefix.size() || end == std::string::npos) return "";
    return message.substr(0, end);
}

// The name picks the scratch files, so runs that may overlap need different names.
sim_run run_sim(const std::string& name, const std::vector<std::string>& sim_args,
                const std::vector<std::string>& kestrin_args, const std::vector<std::string>& env) {
    const std::string json = std::string(TEST_SCRATCH_DIR) + "/" + name + ".json";
    const std::string transcript = std::string(TEST_SCRATCH_DIR) + "/" + name + ".transcript";
    // A run that writes no state must not be judged by the file an earlier one left.
    std::remove(json.c_str());
    std::vector<std::string> argv = {"kestrin-switch-sim", "--json", json, "--transcript",
                                     transcript};
    argv.insert(argv.end(), sim_args.begin(), sim_args.end());
    // Separates the simulator's own options from the command it is to run.
    argv.push_back("--");
    argv.push_back(kestrin_path());
    argv.insert(argv.end(), kestrin_args.begin(), kestrin_args.end());
    sim_run outcome;
    outcome.result = run(switch_sim_path(), argv, {env, {}});
    outcome.json = slurp(json);
    outcome.transcript = slurp(transcript);
    return outcome;
}

public_copy::public_copy() {
    char name[] = "/tmp/kestrin-public-XXXXXX";
    if (mkdtemp(name) == nullptr) return;
    folder = name;
    path = folder + "/kestrin";
    std::error_code failed;
    std::filesystem::copy_file(kestrin_path(), path, failed);
    // mkdtemp makes the folder for its owner alone; another user must be able to enter it and
    // execute the copy.
    chmod(folder.c_str(), 0755);
    chmod(path.c_str(), 0755);
}

public_copy::~public_copy() {
    // The folder name is empty when mkdtemp failed, and then there is nothing to remove.
    if (!folder.empty()) std::filesystem::remove_all(folder);
}

namespace {
constexpr long nobody = 65534;
}

ordinary_user::ordinary_user(const std::string& device) {
    if (geteuid() != 0) return;
    // Root would get through exclusive mode: the runs are made an ordinary user's.
    user = nobody;
    program = copy.path;
    // A trial run shows beforehand whether the switch of user and the copy work here: spawn's
    // child exits with 126 if it can't change user and 127 if the program can't be executed.
    const child_result help = run(program, {"kestrin", "help"}, {{}, {}, user});
    if (help.status != 0) {
        skip_reason = "user nobody can't run a copy of kestrin in /tmp (status " +
                      std::to_string(help.status) + ")";
        return;
    }
    // The tool, running as nobody, has to be able to open the terminal, which root created.
    if (chown(device.c_str(), static_cast<uid_t>(nobody), static_cast<gid_t>(nobody)) != 0) {
        skip_reason = "can't give " + device + " to user nobody";
    }
}

child_process ordinary_user::spawn_kestrin(const std::vector<std::string>& args,
                                           const std::string& device,
                                           std::vector<std::string> env) const {
    std::vector<std::string> argv = {"kestrin"};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("SW_TTY=" + device);
    return spawn(program, argv, {env, {}, user});
}
