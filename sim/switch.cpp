#include "sim/switch.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "sim/command_set.h"
#include "sim/console_io.h"
#include "sim/show.h"

namespace {

constexpr char default_late_refusal[] = "% Error: configuration locked, the line was not applied";
constexpr long late_refusal_ms = 50;  // from the prompt to a late refusal
constexpr char end_of_transmission = 0x04;

// The text with each line end written as from written as to instead.
std::string line_ends_as(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t found = text.find(from, at);
        out.append(text, at, found == std::string::npos ? std::string::npos : found - at);
        if (found == std::string::npos) return out;
        out += to;
        at = found + from.size();
    }
}

// A line that needs no command: a login, a password or the answer to a question.
using line_handler = std::string (*)(simulated_switch& sw, const std::string& line);

std::string login_user(simulated_switch& sw, const std::string& line) {
    if (line.empty()) {
        sw.banner_due = true;
        return {};
    }
    sw.typed_user = line;
    sw.mode = sim_mode::login_password;
    return {};
}

std::string login_password(simulated_switch& sw, const std::string& line) {
    const bool good = !sw.settings.faults.refuse_login && sw.typed_user == sw.settings.user &&
                      line == sw.settings.password;
    sw.typed_user.clear();
    if (!good) {
        sw.mode = sim_mode::login_user;
        return "% Login invalid\r\n\r\n";
    }
    sw.mode = sim_mode::user_exec;
    sw.logged_in = sw.settings.user;
    return {};
}

std::string enable_password(simulated_switch& sw, const std::string& line) {
    if (line == sw.settings.enable_secret) {
        sw.mode = sim_mode::privileged;
        return {};
    }
    // An empty line ends the attempt at once, where a wrong secret may be tried again.
    if (line.empty()) {
        sw.mode = sim_mode::user_exec;
        return "% Access denied\r\n\r\n";
    }
    if (++sw.secret_tries < 3) return {};
    sw.mode = sim_mode::user_exec;
    return "% Bad secrets\r\n\r\n";
}

std::string copy_destination(simulated_switch& sw, const std::string& line) {
    sw.mode = sw.after_question;
    const std::size_t first = line.find_first_not_of(' ');
    const std::string name = first == std::string::npos
                                 ? ""
                                 : line.substr(first, line.find_last_not_of(' ') + 1 - first);
    if (!name.empty() && name != "startup-config")
        return "%Error opening flash:" + name + " (Permission denied)\r\n";
    return save_config(sw);
}

// A reload: the running configuration back to the startup one, every session gone, the console
// at the login again once the boot text (returned) has gone.
std::string reload(simulated_switch& sw) {
    sw.running = sw.startup;
    sw.mode = sim_mode::login_user;
    sw.logged_in.clear();
    sw.typed_user.clear();
    sw.logs_due.clear();
    sw.vlans_to_make.reset();
    sw.term = terminal{};
    sw.banner_due = true;
    sw.first_login = true;
    return "\r\n\r\nSystem restarting...\r\n\r\nBooting S3500-IPBASEK9-M...\r\n"
           "Loading \"flash:s3500-ipbasek9-mz.150-2.SE11.bin\"...done\r\n\r\n";
}

// The text of the question the console shows.
const std::string& question_text(const simulated_switch& sw) {
    const switch_faults& faults = sw.settings.faults;
    return sw.asking == question_about::save ? faults.save_question : faults.pending_question;
}

// The configuration written to flash, and what the console says of it.
std::string write_flash(simulated_switch& sw) {
    const switch_faults& faults = sw.settings.faults;
    const std::string result =
        faults.save_refusal.empty() ? "[OK]\r\n" : console_text(faults.save_refusal) + "\r\n";
    if (faults.save_refusal.empty()) sw.startup = sw.running;
    if (sw.settings.save_delay_ms <= 0) return building_config + result;
    sw.flash_result = result;
    return building_config;
}

// A question, declined, leaves the console where it was; confirmed, the pending one reloads it
// and the save's saves.
void decline_question(simulated_switch& sw) {
    if (sw.asking == question_about::pending) sw.question = question_state::declined;
    sw.mode = sw.after_question;
}

std::string confirm_question(simulated_switch& sw) {
    if (sw.asking == question_about::save) {
        sw.mode = sw.after_question;
        return write_flash(sw);
    }
    sw.question = question_state::confirmed;
    return reload(sw);
}

// A "[yes/no]" question takes a line; any other, a key (question_key).
bool question_takes_a_line(const simulated_switch& sw) {
    return question_text(sw).find("[yes/no]") != std::string::npos;
}

std::string answer_question(simulated_switch& sw, const std::string& line) {
    std::string word;
    for (const char c : line) {
        if (c != ' ') word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (word == "n" || word == "no") {
        decline_question(sw);
        return {};
    }
    if (word.empty() || word == "y" || word == "yes") return confirm_question(sw);
    return "% Please answer 'yes' or 'no'.\r\n";
}

constexpr std::size_t max_mode_tables = 2;

// Where Ctrl-C takes a mode: to a mode, or back to where the mode was entered from
// (after_question).
using step_back = std::optional<sim_mode>;
constexpr step_back to_where_asked = std::nullopt;

// One handler per CLI mode, in sim_mode's order. A mode has either command tables (its own, then
// its parent's; '?' lists the first help_tables of them: a sub-mode's own commands, though it
// takes its parent's too) or a handler for a line that is no command.
struct mode_handler {
    sim_mode mode;
    step_back interrupt_to;
    bool configuration = false;        // Ctrl-C, Ctrl-Z and the configuration log follow it
    bool shows_host = false;           // the prompt starts with the host name
    const char* start_name = nullptr;  // the name --start gives it; nullptr: --start can't name it
    const char* prompt_suffix = "";    // after the host name; the others stand alone
    const command_table* tables[max_mode_tables] = {};  // up to the first null
    std::size_t help_tables = 0;
    const char* help_heading = "";  // before the list of every command
    line_handler take_line = nullptr;
};

using m = sim_mode;
constexpr char copy_question[] = "Destination filename [startup-config]? ";

// clang-format off
constexpr mode_handler handlers[] = {
    {.mode = m::login_user, .interrupt_to = m::login_user, .start_name = "login",
     .prompt_suffix = "Username: ", .take_line = login_user},
    {.mode = m::login_password, .interrupt_to = m::login_user,
     .prompt_suffix = "Password: ", .take_line = login_password},
    {.mode = m::user_exec, .interrupt_to = m::user_exec, .shows_host = true, .start_name = "user",
     .prompt_suffix = ">", .tables = {&user_commands}, .help_tables = 1,
     .help_heading = "Exec commands:"},
    {.mode = m::privileged, .interrupt_to = m::privileged, .shows_host = true,
     .start_name = "privileged", .prompt_suffix = "#",
     .tables = {&privileged_commands, &user_commands}, .help_tables = 2,
     .help_heading = "Exec commands:"},
    {.mode = m::config, .interrupt_to = m::privileged, .configuration = true, .shows_host = true,
     .start_name = "config", .prompt_suffix = "(config)#",
     .tables = {&config_commands}, .help_tables = 1,
     .help_heading = "Configure commands:"},
    {.mode = m::config_vlan, .interrupt_to = m::privileged, .configuration = true,
     .shows_host = true, .start_name = "vlan", .prompt_suffix = "(config-vlan)#",
     .tables = {&vlan_commands, &config_commands}, .help_tables = 1,
     .help_heading = "VLAN configuration commands:"},
    {.mode = m::config_if, .interrupt_to = m::privileged, .configuration = true,
     .shows_host = true, .start_name = "interface", .prompt_suffix = "(config-if)#",
     .tables = {&interface_commands, &config_commands}, .help_tables = 1,
     .help_heading = "Interface configuration commands:"},
    {.mode = m::config_if_range, .interrupt_to = m::privileged, .configuration = true,
     .shows_host = true, .start_name = "interface-range", .prompt_suffix = "(config-if-range)#",
     .tables = {&interface_commands, &config_commands}, .help_tables = 1,
     .help_heading = "Interface configuration commands:"},
    {.mode = m::config_line, .interrupt_to = m::privileged, .configuration = true,
     .shows_host = true, .start_name = "line", .prompt_suffix = "(config-line)#",
     .tables = {&line_commands, &config_commands}, .help_tables = 1,
     .help_heading = "Line configuration commands:"},
    {.mode = m::enable_password, .interrupt_to = m::user_exec,
     .prompt_suffix = "Password: ", .take_line = enable_password},
    {.mode = m::copy_destination, .interrupt_to = to_where_asked,
     .prompt_suffix = copy_question, .take_line = copy_destination},
    // prompt_of gives its text
    {.mode = m::question, .interrupt_to = to_where_asked, .take_line = answer_question},
};
// clang-format on

// handler_of indexes the table by mode, so a row out of place would give a mode another's
// prompt and commands.
constexpr bool handlers_in_mode_order() {
    for (std::size_t i = 0; i < std::size(handlers); ++i) {
        if (static_cast<std::size_t>(handlers[i].mode) != i) return false;
    }
    return true;
}
static_assert(std::size(handlers) == static_cast<std::size_t>(sim_mode::mode_count),
              "handlers must have a row for every mode");
static_assert(handlers_in_mode_order(), "handlers must list the modes in sim_mode's order");

const mode_handler& handler_of(sim_mode mode) {
    return handlers[static_cast<int>(mode)];
}

std::string prompt_text(const mode_handler& handler, const std::string& hostname) {
    return handler.shows_host ? hostname + handler.prompt_suffix : handler.prompt_suffix;
}

// The first count of a handler's tables (all of them by default), as the matcher takes them.
std::vector<command_table> tables_of(const mode_handler& handler,
                                     std::size_t count = max_mode_tables) {
    std::vector<command_table> tables;
    for (std::size_t i = 0; i < count && i < max_mode_tables; ++i) {
        if (handler.tables[i] == nullptr) break;
        tables.push_back(*handler.tables[i]);
    }
    return tables;
}

// Runs a command line against the tables; the errors point into the line as typed. A show
// command may end in an output modifier.
std::string run_command(simulated_switch& sw, const std::vector<command_table>& tables,
                        const std::string& line, std::size_t prompt_width, bool moves) {
    // A bar inside a line that a command takes whole ("do", "description") is that line's.
    const command_match whole = match_command(tables, line, sw.settings.ports);
    const bool takes_rest = whole.kind == match_kind::complete && whole.args.text_column > 0 &&
                            line.find('|') > whole.args.text_column;
    const std::size_t bar = takes_rest ? std::string::npos : line.find('|');
    const std::string command = line.substr(0, bar);
    const command_match match = match_command(tables, command, sw.settings.ports);
    if (match.kind != match_kind::complete) return match_error(match, command, prompt_width);
    const bool shows = std::strcmp(match.row->words[0].text, "show") == 0;
    if (bar != std::string::npos && !shows) {
        command_match bad;
        bad.kind = match_kind::invalid;
        bad.column = bar;
        return match_error(bad, line, prompt_width);
    }
    std::string out;
    if (match.row->action(sw, match.args, out) && moves && match.row->next)
        sw.mode = *match.row->next;
    if (bar != std::string::npos && !filter_output(line.substr(bar + 1), out)) {
        command_match bad;
        bad.kind = match_kind::invalid;
        bad.column = line.find_first_not_of(' ', bar + 1);
        if (bad.column == std::string::npos) bad.column = line.size();
        return match_error(bad, line, prompt_width);
    }
    return out;
}

// The fault that refuses a port line, as a switch does one that names a VLAN it can't take: the
// caret under the line's last word, or the refusal text it was given, each newline in it a line
// end.
bool refused_port_line(const simulated_switch& sw, const std::string& line, std::string& out) {
    const std::string& refused = sw.settings.faults.refuse_port_line;
    if (refused.empty() || sw.mode != sim_mode::config_if) return false;
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line.compare(first, refused.size(), refused) != 0) {
        return false;
    }
    if (!sw.settings.faults.refusal.empty()) {
        out = console_text(sw.settings.faults.refusal) + "\r\n";
        return true;
    }
    const std::size_t last_word = line.find_last_of(' ', line.find_last_not_of(' '));
    const std::size_t column = last_word == std::string::npos ? first : last_word + 1;
    out = invalid_input(prompt_of(sw).size() + column);
    return true;
}

std::string run_line(simulated_switch& sw, const std::string& line) {
    std::string refusal;
    if (refused_port_line(sw, line, refusal)) return refusal;
    const mode_handler& handler = handler_of(sw.mode);
    if (handler.take_line != nullptr) return handler.take_line(sw, line);
    return run_command(sw, tables_of(handler), line, prompt_of(sw).size(), true);
}

key_mode key_mode_of(const simulated_switch& sw) {
    const bool secret = sw.mode == sim_mode::login_password || sw.mode == sim_mode::enable_password;
    return {!secret, handler_of(sw.mode).take_line == nullptr};
}

char other_letter(char letter) {
    return letter == 'x' ? 'q' : 'x';
}

// Whether the digit at byte is the last of its line: a line end follows, and no digit before it.
// A line is looked at within the write it came in, as a client writes a line whole.
bool last_digit_of_line(const char* byte, const char* end) {
    if (!std::isdigit(static_cast<unsigned char>(*byte))) return false;
    for (const char* next = byte + 1; next < end; ++next) {
        if (*next == '\r' || *next == '\n') return true;
        if (std::isdigit(static_cast<unsigned char>(*next))) return false;
    }
    return false;
}

// The line faults' three points. Each looks at the faults of the line being received, in their
// kinds' order, and is the one place that kind acts there.
using k = line_fault_kind;

bool on_line(const line_fault& fault, long line) {
    // A console that hung up stays gone, whatever the line it would have hung up on became.
    return fault.line == every_line || fault.line == line ||
           (fault.kind == k::hang_up && line > fault.line);
}

// A byte of the line as it comes in: what arrives of it, nothing when it never comes, another
// byte, or more than one (each a key of its own).
std::string byte_comes_in(const simulated_switch& sw, long line, const char* bytes, std::size_t at,
                          std::size_t count) {
    char byte = bytes[at];
    bool line_feed_too = false;
    for (const line_fault& fault : sw.settings.faults.lines) {
        if (!on_line(fault, line)) continue;
        switch (fault.kind) {
            case k::lose_last_byte:
                // Line noise that takes a byte: the one before the line's carriage return.
                if (at + 1 < count && bytes[at + 1] == '\r' && byte != '\r' && byte != '\n')
                    return {};
                break;
            case k::garble:
                // Line noise: one letter of the line's first word comes through as another.
                if (sw.term.line.size() == 1 && std::isalpha(static_cast<unsigned char>(byte)))
                    byte = other_letter(byte);
                break;
            case k::change_digit:
                // Line noise that makes another valid line.
                if (last_digit_of_line(bytes + at, bytes + count))
                    byte = byte == '9' ? '8' : static_cast<char>(byte + 1);
                break;
            case k::cr_to_crlf:
                if (byte == '\r') line_feed_too = true;
                break;
            case k::drop:
            case k::garble_echo:
            case k::no_echo:
            case k::hang_up:
            case k::restart:
            case k::late_refusal:
            case k::zero_byte: break;
        }
    }
    std::string in(1, byte);
    if (line_feed_too) in += '\n';
    return in;
}

// What a key of the line shows as it goes out (its echo, or a page it brings): false when nothing
// of it shows, and nothing it does either; the echo may show another letter.
bool echo_goes_out(const simulated_switch& sw, long line, send_kind kind, std::string& screen) {
    for (const line_fault& fault : sw.settings.faults.lines) {
        if (!on_line(fault, line)) continue;
        switch (fault.kind) {
            case k::drop: return false;
            case k::garble_echo:
                // Line noise on the way back: the line's second letter.
                if (kind == send_kind::echo && sw.term.line.size() == 2 && screen.size() == 1)
                    screen[0] = other_letter(screen[0]);
                break;
            case k::no_echo:
                if (kind == send_kind::echo) screen.clear();
                break;
            case k::lose_last_byte:
            case k::garble:
            case k::change_digit:
            case k::cr_to_crlf:
            case k::hang_up:
            case k::restart:
            case k::late_refusal:
            case k::zero_byte: break;
        }
    }
    return true;
}

// What the faults do as the line ends.
struct line_ending {
    std::optional<line_fault_kind> whole;  // the first, in kind order, that takes the line whole
    std::string text;                      // its text
    bool zero_byte = false;                // a zero byte before the prompt
};

line_ending line_ends(const simulated_switch& sw, long line) {
    line_ending ending;
    for (const line_fault& fault : sw.settings.faults.lines) {
        if (!on_line(fault, line)) continue;
        switch (fault.kind) {
            case k::drop:
            case k::hang_up:
            case k::restart:
            case k::late_refusal:
                if (!ending.whole || fault.kind < *ending.whole) {
                    ending.whole = fault.kind;
                    ending.text = fault.text;
                }
                break;
            case k::zero_byte: ending.zero_byte = true; break;
            case k::lose_last_byte:
            case k::garble:
            case k::change_digit:
            case k::cr_to_crlf:
            case k::garble_echo:
            case k::no_echo: break;
        }
    }
    return ending;
}

// Queued: what one input brings goes out in one write, as from a console's output buffer.
void send(const simulated_switch& sw, console_io& io, const std::string& text,
          send_kind kind = send_kind::output) {
    if (sw.settings.faults.silent) return;
    if (!sw.settings.faults.cr_nul) {
        io_queue(io, text.data(), text.size(), kind);
        return;
    }
    const std::string sent = line_ends_as(text, "\r\n", std::string("\r\0\n", 3));
    io_queue(io, sent.data(), sent.size(), kind);
}

// Where the first prompt text that a banner holds ends (npos: it holds none), a prompt of any of
// the console's modes.
std::size_t end_of_prompt_text(const simulated_switch& sw, const std::string& banner) {
    std::size_t first = std::string::npos;
    std::size_t end = std::string::npos;
    for (const mode_handler& handler : handlers) {
        const std::string prompt = prompt_text(handler, sw.running.hostname);
        const std::size_t at = prompt.empty() ? std::string::npos : banner.find(prompt);
        if (at >= first) continue;
        first = at;
        end = at + prompt.size();
    }
    return end;
}

// The banner, whole, or as a console server that splits its output sends it: up to the end of
// its first prompt text, and the rest banner_split_ms later.
void show_banner(const simulated_switch& sw, console_io& io) {
    const std::string banner = console_text(sw.settings.banner) + "\r\n\r\n";
    const long split_ms = sw.settings.faults.banner_split_ms;
    const std::size_t split = split_ms > 0 ? end_of_prompt_text(sw, banner) : std::string::npos;
    if (split == std::string::npos) {
        send(sw, io, banner);
        return;
    }
    send(sw, io, banner.substr(0, split));
    if (io_pause(io, split_ms)) send(sw, io, banner.substr(split));
}

void show_prompt(simulated_switch& sw, console_io& io) {
    io.mask_input = !key_mode_of(sw).echo;
    if (sw.mode == sim_mode::login_user && sw.banner_due && !sw.settings.banner.empty()) {
        show_banner(sw, io);
    }
    sw.banner_due = false;
    if (sw.mode == sim_mode::login_user && sw.first_login) {
        sw.first_login = false;
        send(sw, io, "\r\nUser Access Verification\r\n\r\n");
    }
    send(sw, io, prompt_of(sw));
}

// What leaving a mode does: VLAN mode makes its VLANs (what it says of them is returned), and
// leaving configuration logs who configured the switch, a moment later.
std::string leave_mode(simulated_switch& sw, sim_mode was) {
    std::string said;
    if (was == sim_mode::config_vlan && sw.mode != sim_mode::config_vlan) said = make_vlans(sw);
    if (in_config(was) && !in_config(sw.mode)) {
        const std::string who = sw.logged_in.empty() ? "console" : sw.logged_in;
        log_later(sw, "%SYS-5-CONFIG_I: Configured from console by " + who + " on console");
    }
    return said;
}

// A user name, a password or an enable secret: what a switch asks its authentication server.
bool asks_a_server(const simulated_switch& sw, const std::string& line) {
    return sw.mode == sim_mode::login_password || sw.mode == sim_mode::enable_password ||
           (sw.mode == sim_mode::login_user && !line.empty());
}

// A refusal that comes late: the prompt as if the line was taken, and a moment later the error
// line (the caller's prompt follows it). The line is not run.
bool refuse_late(simulated_switch& sw, console_io& io, const std::string& text) {
    if (!io_pause(io, sw.settings.reply_delay_ms)) return false;
    show_prompt(sw, io);
    if (!io_pause(io, late_refusal_ms)) return false;
    send(sw, io, "\r\n" + console_text(text.empty() ? default_late_refusal : text) + "\r\n");
    return true;
}

// A save's flash write, between "Building configuration..." and its result, when it takes time.
// Returns false when the tool's end is gone.
bool send_flash_result(simulated_switch& sw, console_io& io) {
    if (sw.flash_result.empty()) return true;
    if (!io_pause(io, sw.settings.save_delay_ms)) return false;
    send(sw, io, sw.flash_result);
    sw.flash_result.clear();
    return true;
}

// Returns false when the console hangs up, or the tool's end is gone.
bool end_line(simulated_switch& sw, console_io& io) {
    const long number = ++sw.lines_received;
    const switch_faults& faults = sw.settings.faults;
    const std::string line = sw.term.line;
    clear_line(sw.term);
    const line_ending fault = line_ends(sw, number);
    if (fault.whole == k::drop) return true;
    if (fault.whole == k::hang_up) return false;
    if (fault.whole == k::restart) {
        send(sw, io, "\r\n" + reload(sw));
        show_prompt(sw, io);
        return true;
    }

    send(sw, io, "\r\n");
    if (!sw.awake) {
        sw.awake = true;
    } else if (fault.whole == k::late_refusal) {
        if (!refuse_late(sw, io, fault.text)) return false;
    } else {
        sw.link_came_up = false;
        const sim_mode was = sw.mode;
        const long delay =
            sw.settings.reply_delay_ms + (asks_a_server(sw, line) ? faults.login_delay_ms : 0);
        std::string answer = run_line(sw, line);
        answer += leave_mode(sw, was);
        if (!io_pause(io, delay)) return false;
        std::string screen;
        const bool held = terminal_output(sw.term, answer, screen);
        send(sw, io, screen);
        if (!send_flash_result(sw, io)) return false;
        if (held) return true;       // the prompt comes after the last page
        if (!sw.awake) return true;  // logged out: the console waits for RETURN
        if (sw.link_came_up && faults.link_log) {
            // Log lines are not held back for the prompt: this one cuts it in two.
            const std::string prompt = prompt_of(sw);
            char log[96];
            std::snprintf(log, sizeof log,
                          "\r\n%%LINK-3-UPDOWN: Interface gi%d, changed state to up\r\n",
                          sw.current_port);
            send(sw, io, prompt.substr(0, prompt.size() / 2) + log);
        }
    }
    if (fault.zero_byte) send(sw, io, std::string(1, '\0'));
    show_prompt(sw, io);
    return true;
}

// What '?' lists: at the start of a line, the mode's own commands under its heading; further
// in, the words of every table that the mode takes.
std::string help_for(const simulated_switch& sw) {
    const mode_handler& handler = handler_of(sw.mode);
    const std::string& line = sw.term.line;
    const bool first_word = line.find_first_not_of(' ') == std::string::npos ||
                            line.find(' ', line.find_first_not_of(' ')) == std::string::npos;
    const std::vector<command_table> tables =
        first_word ? tables_of(handler, handler.help_tables) : tables_of(handler);
    std::string help = command_help(tables, line, sw.settings.ports, prompt_of(sw).size());
    if (line.find_first_not_of(' ') == std::string::npos && help.rfind('%', 0) != 0)
        help = std::string(handler.help_heading) + "\r\n" + help;
    return help;
}

// A key that is not the end of a line.
void take_key(simulated_switch& sw, console_io& io, key_event event) {
    switch (event) {
        case key_event::help:
            send(sw, io, "?\r\n" + help_for(sw) + prompt_of(sw) + line_on_screen(sw.term));
            break;
        case key_event::complete: {
            if (sw.term.after_cursor > 0) break;  // a word is completed at the line's end
            std::string rest =
                complete_command(tables_of(handler_of(sw.mode)), sw.term.line, sw.settings.ports);
            sw.term.line += rest;
            if (echo_goes_out(sw, sw.lines_received + 1, send_kind::echo, rest))
                send(sw, io, rest, send_kind::echo);
            break;
        }
        case key_event::interrupt:
        case key_event::suspend:
            if (event == key_event::suspend && !in_config(sw.mode)) break;
            clear_line(sw.term);
            send(sw, io, event == key_event::interrupt ? "^C\r\n" : "^Z\r\n");
            if (sw.mode == sim_mode::question) {
                decline_question(sw);
            } else {
                const sim_mode was = sw.mode;
                sw.mode = handler_of(sw.mode).interrupt_to.value_or(sw.after_question);
                send(sw, io, leave_mode(sw, was));
            }
            show_prompt(sw, io);
            break;
        case key_event::redraw:
            // A password being typed stays off the screen when the line is drawn again.
            send(sw, io,
                 "\r\n" + prompt_of(sw) +
                     (key_mode_of(sw).echo ? line_on_screen(sw.term) : std::string()));
            break;
        case key_event::where:
            send(sw, io, "\r\n");
            show_prompt(sw, io);
            break;
        case key_event::output_done: show_prompt(sw, io); break;
        case key_event::none:
        case key_event::line: break;
    }
}

// A log message goes out between two pieces of the console's output, where the cursor is; with
// "logging synchronous" the prompt and the line being typed come again after it.
void write_due_logs(simulated_switch& sw, console_io& io) {
    const double now = monotonic_seconds();
    auto& due = sw.logs_due;
    while (!due.empty() && due.front().first <= now) {
        if (sw.logging_console) {
            send(sw, io, "\r\n" + due.front().second + "\r\n");
            if (sw.logging_synchronous && !terminal_paging(sw.term) && sw.awake) {
                send(sw, io,
                     prompt_of(sw) +
                         (key_mode_of(sw).echo ? line_on_screen(sw.term) : std::string()));
            }
        }
        due.erase(due.begin());
    }
}

// The pending question comes at the first EOT or carriage return, instead of its answer.
void ask_question(simulated_switch& sw, console_io& io, char byte) {
    sw.question = question_state::asked;
    sw.asking = question_about::pending;
    sw.after_question = sw.mode;
    sw.mode = sim_mode::question;
    clear_line(sw.term);
    sw.term.after_cr = byte == '\r';  // the line feed of a CRLF is the same key
    send(sw, io, "\r\n");
    show_prompt(sw, io);
}

// A question of one key: n declines it, y or a carriage return confirms it, any other is dropped.
void question_key(simulated_switch& sw, console_io& io, char byte) {
    if (byte == 'n' || byte == 'N') {
        decline_question(sw);
        send(sw, io, "\r\n");
    } else if (byte == '\r' || byte == 'y' || byte == 'Y') {
        send(sw, io, "\r\n" + confirm_question(sw));
        if (!send_flash_result(sw, io)) return;
    } else {
        return;
    }
    sw.term.after_cr = byte == '\r';  // the line feed of a CRLF is the same key
    show_prompt(sw, io);
}

// One key as it reaches the console's line editor. Returns false when the console hangs up, or
// the tool's end is gone.
bool take_byte(simulated_switch& sw, console_io& io, char byte) {
    if (sw.question == question_state::unseen && (byte == '\r' || byte == end_of_transmission)) {
        ask_question(sw, io, byte);
        return true;
    }
    if (sw.mode == sim_mode::question && !question_takes_a_line(sw)) {
        question_key(sw, io, byte);
        return true;
    }
    // Asleep, the console waits for a carriage return and drops every other key.
    if (!sw.awake && byte != '\r') return true;
    const long line = sw.lines_received + 1;
    // A key at " --More-- " brings output; any other, its echo.
    const send_kind kind = terminal_paging(sw.term) ? send_kind::output : send_kind::echo;
    std::string screen;
    const key_event event = terminal_key(sw.term, byte, key_mode_of(sw), screen);
    const bool shown = echo_goes_out(sw, line, kind, screen);
    if (shown) send(sw, io, screen, kind);
    if (event == key_event::line) return end_line(sw, io);
    if (shown) take_key(sw, io, event);
    return true;
}

}  // namespace

void switch_tick(simulated_switch& sw, console_io& io) {
    write_due_logs(sw, io);
}

double next_log_due(const simulated_switch& sw) {
    return sw.logs_due.empty() ? -1 : sw.logs_due.front().first;
}

void switch_greet(const simulated_switch& sw, console_io& io) {
    if (sw.settings.press_return && !sw.awake) send(sw, io, "\r\nPress RETURN to get started.\r\n");
}

bool nothing(simulated_switch&, const command_args&, std::string&) {
    return true;
}

bool in_config(sim_mode mode) {
    return handler_of(mode).configuration;
}

// "do LINE": a privileged command from a configuration mode, which stays as it is (so the prompt
// is still the one the line was typed at).
bool run_exec_line(simulated_switch& sw, const command_args& args, std::string& out) {
    out = run_command(sw, tables_of(handler_of(sim_mode::privileged)), args.text,
                      prompt_of(sw).size() + args.text_column, false);
    return true;
}

std::string console_text(const std::string& text) {
    return line_ends_as(text, "\n", "\r\n");
}

std::string save_config(simulated_switch& sw) {
    if (sw.settings.faults.save_question.empty()) return write_flash(sw);
    sw.asking = question_about::save;
    sw.after_question = sw.mode;
    sw.mode = sim_mode::question;
    return {};
}

void log_later(simulated_switch& sw, const std::string& message, long extra_ms) {
    if (!sw.settings.logging) return;
    const double due =
        monotonic_seconds() + static_cast<double>(sw.settings.log_delay_ms + extra_ms) / 1000.0;
    auto& logs = sw.logs_due;
    const auto later = std::upper_bound(
        logs.begin(), logs.end(), due,
        [](double when, const std::pair<double, std::string>& log) { return when < log.first; });
    logs.insert(later, {due, message});
}

sim_port start_port(const switch_settings& settings) {
    sim_port port;
    port.shutdown = !settings.ports_enabled;
    vlan_option(settings.trunk_allowed, port.allowed);
    return port;
}

void start_switch(simulated_switch& sw, const switch_settings& settings) {
    sw = simulated_switch{};
    sw.settings = settings;
    sw.mode = settings.start;
    sw.running.hostname = settings.hostname;
    sw.running.vlans.set(1);
    std::fill(std::begin(sw.running.ports), std::end(sw.running.ports), start_port(settings));
    sw.startup = sw.running;
    if (sw.mode == sim_mode::config_if) sw.current_port = 1;
    if (sw.mode == sim_mode::config_if_range) sw.range.set(1);
    if (sw.mode == sim_mode::config_vlan) sw.current_vlan = 1;
    // The last operator's line, typed and never ended.
    const switch_faults& faults = settings.faults;
    sw.term.line = faults.half_typed.substr(0, max_line_length);
    const std::size_t column = faults.half_typed_at < 0
                                   ? sw.term.line.size()
                                   : static_cast<std::size_t>(faults.half_typed_at);
    sw.term.after_cursor = sw.term.line.size() - std::min(column, sw.term.line.size());
    sw.awake = !settings.faults.login_needs_return && !settings.press_return;
    sw.first_login = settings.start == sim_mode::login_user;
    sw.logging_synchronous = settings.logging_synchronous;
    if (!faults.pending_question.empty()) sw.question = question_state::unseen;
    if (settings.start != sim_mode::login_user && settings.start != sim_mode::login_password)
        sw.logged_in = settings.user;
}

void set_line_fault(switch_faults& faults, line_fault_kind kind, long line,
                    const std::string& text) {
    std::vector<line_fault>& rows = faults.lines;
    std::erase_if(rows, [kind](const line_fault& row) { return row.kind == kind; });
    const auto later = std::find_if(rows.begin(), rows.end(),
                                    [kind](const line_fault& row) { return row.kind > kind; });
    rows.insert(later, {kind, line, text});
}

bool session_open(const simulated_switch& sw) {
    return sw.awake && sw.mode != sim_mode::login_user && sw.mode != sim_mode::login_password;
}

std::string prompt_of(const simulated_switch& sw) {
    if (sw.mode == sim_mode::question) return question_text(sw);
    return prompt_text(handler_of(sw.mode), sw.running.hostname);
}

bool switch_input(simulated_switch& sw, console_io& io, const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::string arrived = byte_comes_in(sw, sw.lines_received + 1, bytes, i, count);
        for (std::size_t n = 0; n < arrived.size(); ++n) {
            // A byte that a fault adds is a key of its own, never the LF of a CR LF.
            if (n > 0) sw.term.after_cr = false;
            if (!take_byte(sw, io, arrived[n])) return false;
        }
    }
    return io_flush(io);
}

const char* question_answer(const simulated_switch& sw) {
    switch (sw.question) {
        case question_state::none: return nullptr;
        case question_state::unseen: return "not shown";
        case question_state::asked: return "asked";
        case question_state::declined: return "declined";
        case question_state::confirmed: return "confirmed";
    }
    return nullptr;
}

bool mode_from_name(const char* name, sim_mode& mode) {
    for (const mode_handler& handler : handlers) {
        if (handler.start_name != nullptr && std::strcmp(handler.start_name, name) == 0) {
            mode = handler.mode;
            return true;
        }
    }
    return false;
}

const char* start_name_of(sim_mode mode) {
    return handler_of(mode).start_name;
}

std::string start_mode_names() {
    std::vector<const char*> names;
    for (const mode_handler& handler : handlers) {
        if (handler.start_name != nullptr) names.push_back(handler.start_name);
    }
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
        list += names[i];
    }
    return list;
}
