#include "tests/harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "sim/switch.h"

extern char** environ;

std::string kestrin_path() { return KESTRIN_BINARY; }
std::string switch_sim_path() { return SWITCH_SIM_BINARY; }

namespace {

bool named(const char* entry, const std::string& name) {
    return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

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

}  // namespace

child_process spawn(const std::string& program, const std::vector<std::string>& argv,
                    const environment_change& env) {
    std::vector<std::string> unset = {"SW_TTY", "SW_USER", "SW_PASS"};
    unset.insert(unset.end(), env.unset.begin(), env.unset.end());
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool keep = true;
        for (const std::string& name : unset) keep = keep && !named(*entry, name);
        for (const std::string& set : env.set) {
            keep = keep && !named(*entry, set.substr(0, set.find('=')));
        }
        if (keep) entries.emplace_back(*entry);
    }
    entries.insert(entries.end(), env.set.begin(), env.set.end());

    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);

    child_process child;
    child.out = memfd_create("stdout", MFD_CLOEXEC);
    child.err = memfd_create("stderr", MFD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, child.out, 1);
    posix_spawn_file_actions_adddup2(&actions, child.err, 2);
    const int failed = posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argp.data(),
                                   envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("couldn't start " + program);
    return child;
}

child_result finish(child_process& child) {
    child_result result;
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_memory_file(child.out);
    result.err = read_memory_file(child.err);
    child.pid = -1;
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

scripted_console::~scripted_console() { hang_up(pty); }

void scripted_console::say(const std::string& text) { io_send(io, text.data(), text.size()); }

std::string scripted_console::take_line(int timeout_ms) {
    std::string line;
    const double deadline = monotonic_seconds() + timeout_ms / 1000.0;
    for (;;) {
        const int left = static_cast<int>((deadline - monotonic_seconds()) * 1000.0);
        char byte = 0;
        if (left <= 0 || io_receive(io, &byte, 1, left) != 1) return {};
        line.push_back(byte);
        if (byte == '\r' || byte == '\x04') return line;
    }
}

std::string scripted_console::take_all(int ms) {
    std::string text;
    const double deadline = monotonic_seconds() + ms / 1000.0;
    char bytes[4096];
    for (;;) {
        const int left = static_cast<int>((deadline - monotonic_seconds()) * 1000.0);
        if (left <= 0) return text;
        const ssize_t count = io_receive(io, bytes, sizeof bytes, left);
        if (count > 0) text.append(bytes, static_cast<std::size_t>(count));
        if (count < 0) return text;
    }
}

child_result serve_switch(scripted_console& console, simulated_switch& sw, child_process& child) {
    const int child_done = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
    serve_switch(sw, console.io, console.pty, child_done);
    close(child_done);
    return finish(child);
}
