#include "sim/switch.h"

#include <time.h>

#include <cstdio>
#include <cstring>

namespace {

// A reply: the lines a command prints, then the prompt of the mode it leaves the console in.
struct reply {
    std::string text;
    bool link_up = false;  // a port was enabled: a link-up log line may cut into the prompt
};

bool parse_number(const std::string& text, long low, long high, long& value) {
    if (text.empty() || text.size() > 6) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high;
}

bool starts_with(const std::string& text, const char* prefix, std::string& rest) {
    const std::size_t length = std::strlen(prefix);
    if (text.compare(0, length, prefix) != 0) return false;
    rest = text.substr(length);
    return true;
}

constexpr char unknown_command[] = "% Unknown command.\r\n";

// One handler per CLI mode: the mode's prompt suffix and its commands. "exit" hands control to
// the mode above.
struct mode_handler {
    const char* prompt_suffix;  // after the host name; login prompts stand alone
    bool shows_host;
    // cppcheck-suppress unusedStructMember ; called through handler_of()
    reply (*command)(simulated_switch& sw, const std::string& line);
};

reply login_user(simulated_switch& sw, const std::string& line) {
    if (line.empty()) return {};
    sw.typed_user = line;
    sw.mode = sim_mode::login_password;
    return {};
}

reply login_password(simulated_switch& sw, const std::string& line) {
    const bool good = !sw.settings.faults.refuse_login && sw.typed_user == sw.settings.user &&
                      line == sw.settings.password;
    sw.typed_user.clear();
    if (!good) {
        sw.mode = sim_mode::login_user;
        return {"% Login invalid\r\n\r\n"};
    }
    sw.mode = sim_mode::user_exec;
    return {};
}

reply user_exec(simulated_switch& sw, const std::string& line) {
    if (line.empty()) return {};
    if (line == "enable")
        sw.mode = sim_mode::privileged;
    else if (line == "exit")
        sw.mode = sim_mode::login_user;
    else
        return {unknown_command};
    return {};
}

reply privileged(simulated_switch& sw, const std::string& line) {
    if (line.empty()) return {};
    if (line == "config" || line == "configure terminal")
        sw.mode = sim_mode::config;
    else if (line == "disable")
        sw.mode = sim_mode::user_exec;
    else if (line == "exit")
        sw.mode = sim_mode::login_user;
    else
        return {unknown_command};
    return {};
}

reply config(simulated_switch& sw, const std::string& line) {
    std::string rest;
    long number = 0;
    if (line.empty()) return {};
    if (line == "exit" || line == "end") {
        sw.mode = sim_mode::privileged;
    } else if (starts_with(line, "vlan ", rest)) {
        if (!parse_number(rest, 1, sim_max_vlan, number)) return {"% Invalid VLAN ID.\r\n"};
        if (sw.settings.faults.refuse_vlan) return {"% VLAN database is locked.\r\n"};
        sw.vlans.set(static_cast<std::size_t>(number));
        sw.mode = sim_mode::config_vlan;
    } else if (starts_with(line, "interface gi", rest)) {
        if (!parse_number(rest, 1, sw.settings.ports, number)) return {"% Invalid interface.\r\n"};
        if (sw.interfaces_refused < sw.settings.faults.refuse_interface) {
            ++sw.interfaces_refused;
            return {"% Interface is busy.\r\n"};
        }
        sw.current_port = static_cast<int>(number);
        sw.mode = sim_mode::config_if;
    } else {
        return {unknown_command};
    }
    return {};
}

reply config_vlan(simulated_switch& sw, const std::string& line) {
    std::string rest;
    if (line.empty() || starts_with(line, "name ", rest)) return {};
    if (line == "exit")
        sw.mode = sim_mode::config;
    else if (line == "end")
        sw.mode = sim_mode::privileged;
    else
        return {unknown_command};
    return {};
}

reply config_if(simulated_switch& sw, const std::string& line) {
    sim_port& port = sw.ports[sw.current_port - 1];
    std::string rest;
    long vlan = 0;
    if (line.empty()) return {};
    if (line == "exit") {
        sw.mode = sim_mode::config;
    } else if (line == "end") {
        sw.mode = sim_mode::privileged;
    } else if (line == "no shutdown") {
        const bool was_down = port.shutdown;
        port.shutdown = false;
        return {"", was_down};
    } else if (line == "shutdown") {
        port.shutdown = true;
    } else if (line == "switchport mode access") {
        port.trunk = false;
    } else if (line == "switchport mode trunk") {
        port.trunk = true;
    } else if (starts_with(line, "switchport access vlan ", rest) ||
               starts_with(line, "switchport trunk allowed vlan add ", rest)) {
        if (!parse_number(rest, 1, sim_max_vlan, vlan)) return {"% Invalid VLAN ID.\r\n"};
        if (!sw.vlans.test(static_cast<std::size_t>(vlan))) return {"% VLAN does not exist.\r\n"};
        if (line[11] == 'a')
            port.access_vlan = static_cast<int>(vlan);
        else
            port.allowed.set(static_cast<std::size_t>(vlan));
    } else {
        return {unknown_command};
    }
    return {};
}

const mode_handler handlers[] = {
    {"Username: ", false, login_user},
    {"Password: ", false, login_password},
    {">", true, user_exec},
    {"#", true, privileged},
    {"(config)#", true, config},
    {"(config-vlan)#", true, config_vlan},
    {"(config-if)#", true, config_if},
};

const mode_handler& handler_of(sim_mode mode) {
    return handlers[static_cast<int>(mode)];
}

void pause_ms(long ms) {
    if (ms <= 0) return;
    timespec delay{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&delay, &delay) != 0) {
    }
}

// Queued: what one input brings goes out in one write, as from a console's output buffer.
void send(const simulated_switch& sw, console_io& io, const std::string& text,
          send_kind kind = send_kind::output) {
    if (!sw.settings.faults.silent) io_queue(io, text.data(), text.size(), kind);
}

void show_prompt(const simulated_switch& sw, console_io& io) {
    io.mask_input = sw.mode == sim_mode::login_password;
    send(sw, io, prompt_of(sw));
}

// Returns false when the console hangs up, or the tool's end is gone.
bool end_line(simulated_switch& sw, console_io& io) {
    const long number = ++sw.lines_received;
    const switch_faults& faults = sw.settings.faults;
    const std::string line = sw.line;
    sw.line.clear();
    if (number == faults.drop_line) return true;
    if (faults.hang_up_after > 0 && number >= faults.hang_up_after) return false;

    send(sw, io, "\r\n");
    if (!sw.awake && sw.mode == sim_mode::login_user) {
        sw.awake = true;
    } else {
        const reply answer = handler_of(sw.mode).command(sw, line);
        if (sw.settings.reply_delay_ms > 0) {
            if (!io_flush(io)) return false;
            pause_ms(sw.settings.reply_delay_ms);
        }
        send(sw, io, answer.text);
        if (answer.link_up && faults.link_log) {
            // Log lines are not held back for the prompt: this one cuts it in two.
            const std::string prompt = prompt_of(sw);
            char log[96];
            std::snprintf(log, sizeof log,
                          "\r\n%%LINK-3-UPDOWN: Interface gi%d, changed state to up\r\n",
                          sw.current_port);
            send(sw, io, prompt.substr(0, prompt.size() / 2) + log);
        }
    }
    if (number == faults.zero_byte_line) send(sw, io, std::string(1, '\0'));
    show_prompt(sw, io);
    return true;
}

}  // namespace

void start_switch(simulated_switch& sw, const switch_settings& settings) {
    sw = simulated_switch{};
    sw.settings = settings;
    sw.mode = settings.start;
    sw.vlans.set(1);
    for (sim_port& port : sw.ports) port.allowed.set(1);
    if (sw.mode == sim_mode::config_if) sw.current_port = 1;
    sw.awake = !settings.faults.login_needs_return;
}

std::string prompt_of(const simulated_switch& sw) {
    const mode_handler& handler = handler_of(sw.mode);
    if (!handler.shows_host) return handler.prompt_suffix;
    return sw.settings.hostname + handler.prompt_suffix;
}

bool switch_input(simulated_switch& sw, console_io& io, const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const char byte = bytes[i];
        if (byte == '\r') {
            if (!end_line(sw, io)) return false;
        } else if (byte == 0x04) {
            // Ctrl-D at an empty line: show where the console is.
            if (sw.awake && sw.line.empty()) {
                send(sw, io, "\r\n");
                show_prompt(sw, io);
            }
        } else if (byte == '\b' || byte == 0x7f) {
            if (!sw.line.empty()) sw.line.pop_back();
        } else if (byte != '\n' && byte != '\0') {
            sw.line.push_back(byte);
            const bool hidden = sw.mode == sim_mode::login_password ||
                                sw.lines_received + 1 == sw.settings.faults.drop_line;
            if (!hidden) send(sw, io, std::string(1, byte), send_kind::echo);
        }
    }
    return io_flush(io);
}

void serve_switch(simulated_switch& sw, console_io& io, console_pty& pty, int stop_fd) {
    char bytes[4096];
    for (;;) {
        const ssize_t count = io_receive(io, bytes, sizeof bytes, -1, stop_fd);
        if (count == io_stopped || count == io_gone) return;
        if (count > 0 && !switch_input(sw, io, bytes, static_cast<std::size_t>(count))) {
            hang_up(pty);
            return;
        }
    }
}

std::string state_table(const simulated_switch& sw) {
    std::string vlans;
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
        if (!sw.vlans.test(static_cast<std::size_t>(vlan))) continue;
        if (!vlans.empty()) vlans += ", ";
        vlans += std::to_string(vlan);
    }
    std::string table = "VLANs: " + vlans + "\n\nport  state  mode    access  trunk allowed\n";
    char row[160];
    for (int number = 1; number <= sw.settings.ports; ++number) {
        const sim_port& port = sw.ports[number - 1];
        std::string allowed;
        for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
            if (!port.allowed.test(static_cast<std::size_t>(vlan))) continue;
            if (!allowed.empty()) allowed += ",";
            allowed += std::to_string(vlan);
        }
        std::snprintf(row, sizeof row, "gi%-3d %-6s %-7s %-7d %s\n", number,
                      port.shutdown ? "down" : "up", port.trunk ? "trunk" : "access",
                      port.access_vlan, port.trunk ? allowed.c_str() : "-");
        table += row;
    }
    return table;
}

std::string state_json(const simulated_switch& sw) {
    std::string json = "{\n  \"vlans\": [";
    bool first = true;
    for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
        if (!sw.vlans.test(static_cast<std::size_t>(vlan))) continue;
        json += (first ? "" : ", ") + std::to_string(vlan);
        first = false;
    }
    json += "],\n  \"ports\": [\n";
    for (int number = 1; number <= sw.settings.ports; ++number) {
        const sim_port& port = sw.ports[number - 1];
        std::string allowed;
        for (int vlan = 1; vlan <= sim_max_vlan; ++vlan) {
            if (!port.allowed.test(static_cast<std::size_t>(vlan))) continue;
            allowed += (allowed.empty() ? "" : ", ") + std::to_string(vlan);
        }
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "text" + string.
        json += "    {\"port\": ";
        json += std::to_string(number);
        json += ", \"enabled\": ";
        json += port.shutdown ? "false" : "true";
        json += ", \"mode\": \"";
        json += port.trunk ? "trunk" : "access";
        json += "\", \"access_vlan\": ";
        json += std::to_string(port.access_vlan);
        json += ", \"trunk_allowed\": [";
        json += allowed;
        json += number < sw.settings.ports ? "]},\n" : "]}\n";
    }
    json += "  ]\n}\n";
    return json;
}

bool mode_from_name(const char* name, sim_mode& mode) {
    constexpr struct {
        const char* name;
        sim_mode mode;
    } names[] = {
        {"login", sim_mode::login_user},      {"user", sim_mode::user_exec},
        {"privileged", sim_mode::privileged}, {"config", sim_mode::config},
        {"vlan", sim_mode::config_vlan},      {"interface", sim_mode::config_if},
    };
    for (const auto& entry : names) {
        if (std::strcmp(entry.name, name) == 0) {
            mode = entry.mode;
            return true;
        }
    }
    return false;
}
