// Running the real binaries as child processes, and playing a console on a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/console_io.h"
#include "sim/formats.h"
#include "sim/pty.h"

struct child_result {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct child_process {
    pid_t pid = -1;
    int out = -1;  // memory files that take the child's standard output and error
    int err = -1;

    child_process() = default;
    child_process(child_process&& other) noexcept;
    child_process& operator=(child_process&& other) noexcept;
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    // A child that its test left unfinished (a failed assertion returns early) is killed and
    // reaped here, so that no test outlives its own run.
    ~child_process();
};

struct environment_change {
    std::vector<std::string> set;              // "NAME=value"
    std::vector<std::string> unset;            // names
    long user = -1;                            // run as this user (and group of the same number)
    std::function<void()> in_child = nullptr;  // runs in the child just before the exec
};

// Starts program with argv (argv[0] as given); SW_TTY, SW_USER, SW_PASS, SW_ENABLE_PASS,
// SW_HOSTNAME and SW_SAVE are removed from the inherited environment before env.set is applied,
// so a test says every one it wants.
child_process spawn(const std::string& program, const std::vector<std::string>& argv,
                    const environment_change& env = {});
// Waits for the child; one still running after timeout_s is killed (status 128 + SIGKILL), so
// that a run that hangs fails its test instead of outliving it.
child_result finish(child_process& child, double timeout_s = 60);
child_result run(const std::string& program, const std::vector<std::string>& argv,
                 const environment_change& env = {});

// kestrin with SW_TTY set to tty: a test never lets it fall back to the machine's own console.
child_process spawn_kestrin(const std::vector<std::string>& args, const std::string& tty,
                            std::vector<std::string> env = {});
child_result run_kestrin(const std::vector<std::string>& args, const std::string& tty,
                         std::vector<std::string> env = {});

// What kestrin writes first, in one write: EOT to wake the console, then Ctrl-E and Ctrl-U to
// clear a line that the last operator left typed.
inline constexpr char kestrin_wake[] = "\x04\x05\x15";

// A console on the master side of a fresh pseudo-terminal, unpaced, that a test scripts.
struct scripted_console {
    console_pty pty;
    console_io io;

    scripted_console();
    ~scripted_console();
    scripted_console(const scripted_console&) = delete;
    scripted_console& operator=(const scripted_console&) = delete;

    std::string path() const { return pty.slave_path; }
    // The line's own steps, as the serve loop takes them, with the waits between them here: what
    // is queued on the line is written once due (false when the other end is gone or stalled),
    // and what the tool wrote is taken once through the line (within timeout_ms: 0 when nothing
    // came, io_gone when the line failed).
    bool drain();
    ssize_t receive(char* buffer, std::size_t capacity, int timeout_ms);
    void say(const std::string& text);
    // What the tool writes up to and including the next carriage return or kestrin_wake; empty
    // when nothing completes within timeout_ms.
    std::string take_line(int timeout_ms = 3000);
    // Everything the tool writes within ms.
    std::string take_all(int ms);
};

// A prompt that a console shows and the line that kestrin answers it with.
struct console_turn {
    std::string prompt;
    std::string line;
};
// kestrin's course for "set 100 3 5t", prompt by prompt from the login to the configuration
// mode's last "exit", as user logs in with password; "set 100 3" is its first ten turns.
std::vector<console_turn> course_turns(const std::string& user, const std::string& password);
// Says turns [first, last) each after "\r\n" and takes the line that answers it; fails at the
// first other line.
testing::AssertionResult play_turns(scripted_console& console,
                                    const std::vector<console_turn>& turns, std::size_t first = 0,
                                    std::size_t last = static_cast<std::size_t>(-1));

// Whether process pid waits for a lock on a file, as the kernel's list of locks shows, within
// timeout_ms.
bool waits_for_a_lock(pid_t pid, int timeout_ms = 5000);

// The index of the first transcript line from `from` on in direction whose bytes hold text;
// lines.size() when there is none.
std::size_t find_chunk(const std::vector<transcript_line>& lines, char direction,
                       const std::string& text, std::size_t from = 0);
// Whether a line in direction holds text.
bool has_chunk(const std::vector<transcript_line>& lines, char direction, const std::string& text);

// Plays the switch model on the console until the child ends; returns the child's result.
struct simulated_switch;
child_result serve_switch(scripted_console& console, simulated_switch& sw, child_process& child);

// kestrin-switch-sim --json --transcript SIM_ARGS -- kestrin KESTRIN_ARGS, with the files kept
// under the test's scratch folder by name.
struct sim_run {
    child_result result;
    std::string json;
    std::string transcript;
};
sim_run run_sim(const std::string& name, const std::vector<std::string>& sim_args,
                const std::vector<std::string>& kestrin_args,
                const std::vector<std::string>& env = {});
std::string slurp(const std::string& path);

// A port of the simulator's final state, as its JSON gives it.
struct port_state {
    int port = 0;  // 0: the state has no such port
    bool enabled = false;
    bool trunk = false;
    int access_vlan = 0;
    std::string allowed;  // the trunk's allowed VLANs, as "1,100,101" or "1-4094"

    bool operator==(const port_state&) const = default;
};
void PrintTo(const port_state& port, std::ostream* out);

// The simulator's final state, read as JSON; a failure of the test (and a value of kind none)
// when the text is no JSON.
json_value state_of(const std::string& json);
// A port of one switch's state (for a rack, the member "swN" of the whole).
port_state port_of(const json_value& sw, int port);
std::vector<int> vlans_of(const json_value& sw);

// A hang-up ends a run with status 1 and one of two messages: the kernel can hand the reader
// EIO before the hang-up has finished, and end of file after it.
testing::AssertionResult ended_by_hang_up(const child_result& result, const std::string& device);
// The "/dev/pts/N" that a message of kestrin-switch-sim's console starts with, or "" if it has
// none.
std::string pts_device_of(const std::string& message);

std::string kestrin_path();
std::string switch_sim_path();

// A copy of kestrin that any user can run, wherever the build tree is: a clone can sit where only
// its owner may enter (root's home, a private temporary folder). Removed with the object.
struct public_copy {
    std::string folder;
    std::string path;

    public_copy();
    ~public_copy();
    public_copy(const public_copy&) = delete;
    public_copy& operator=(const public_copy&) = delete;
};

// Runs kestrin as an ordinary user on a console's device: as root, user nobody with a public
// copy and the device given to nobody; otherwise the user that runs the tests. skip_reason is
// set when root has no ordinary user to be.
struct ordinary_user {
    public_copy copy;
    std::string program = kestrin_path();
    long user = -1;
    std::string skip_reason;

    explicit ordinary_user(const std::string& device);
    child_process spawn_kestrin(const std::vector<std::string>& args, const std::string& device,
                                std::vector<std::string> env = {}) const;
};
