#include "console/prompt.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "cli/report.h"

namespace {

// Where a row's text stands on its line: alone, or after the switch's host name.
enum class place : std::uint8_t { alone, after_name };
using enum place;

struct prompt_row {
    std::string_view text;
    prompt_kind kind;
    place where;
};

// One row a kind, in the kinds' order: of several prompts that a console which does not echo
// shows at once, the first row's is answered.
constexpr prompt_row prompt_table[] = {
    {"Username:", username, alone},
    {"Password:", password, alone},
    {">", user_exec, after_name},
    {"#", privileged, after_name},
    {"(config)#", config, after_name},
    {"(config-vlan)#", config_vlan, after_name},
    {"(config-if)#", config_if, after_name},
};
constexpr std::size_t row_count = std::size(prompt_table);

// The kinds keep the numbers the dialogue is handed, and the table lists each once, in that order.
static_assert(none == 0 && username == 1 && password == 2 && user_exec == 3 && privileged == 4 &&
              config == 5 && config_vlan == 6 && config_if == 7);
static_assert(row_count == config_if && prompt_table[0].kind == username &&
              prompt_table[1].kind == password && prompt_table[2].kind == user_exec &&
              prompt_table[3].kind == privileged && prompt_table[4].kind == config &&
              prompt_table[5].kind == config_vlan && prompt_table[6].kind == config_if);

// The host name's room is worked out from the longest text after it.
constexpr std::size_t tail_after_name(const prompt_row& row) {
    return row.where == after_name ? row.text.size() : 0;
}
constexpr bool longest_tail_declared() {
    const auto longer = [](const prompt_row& row) {
        return tail_after_name(row) > longest_mode_tail;
    };
    const auto as_long = [](const prompt_row& row) {
        return tail_after_name(row) == longest_mode_tail;
    };
    return std::none_of(std::begin(prompt_table), std::end(prompt_table), longer) &&
           std::any_of(std::begin(prompt_table), std::end(prompt_table), as_long);
}
static_assert(longest_tail_declared());

constexpr std::string_view default_host_name = "Switch";

// The table's texts as the console shows them, each in a fixed buffer of its own.
struct formed_prompts {
    char host_name[max_host_name_length + 1] = {};
    std::size_t host_name_length = 0;
    char texts[row_count][longest_prompt + 1] = {};
    std::size_t lengths[row_count] = {};
};

constexpr formed_prompts formed_from(std::string_view name) {
    formed_prompts formed;
    if (name.size() > max_host_name_length) name = name.substr(0, max_host_name_length);
    name.copy(formed.host_name, name.size());
    formed.host_name_length = name.size();
    for (std::size_t row = 0; row < row_count; ++row) {
        char* const text = formed.texts[row];
        std::size_t length = 0;
        if (prompt_table[row].where == after_name) length = name.copy(text, name.size());
        length += prompt_table[row].text.copy(text + length, prompt_table[row].text.size());
        formed.lengths[row] = length;
    }
    return formed;
}

constinit formed_prompts prompts = formed_from(default_host_name);

std::string_view row_text(std::size_t row) {
    return {prompts.texts[row], prompts.lengths[row]};
}

constexpr char escape_byte = 0x1b;
constexpr char bell = 0x07;
constexpr char xon = 0x11;
constexpr char xoff = 0x13;

// One byte further through an escape sequence: outside once the byte has ended it.
escape_state after_byte(escape_state state, char byte) {
    switch (state) {
        case escape_state::outside:
            return byte == escape_byte ? escape_state::escape : escape_state::outside;
        case escape_state::escape:
            if (byte == '[') return escape_state::control_sequence;
            if (byte == ']') return escape_state::command;
            [[fallthrough]];
        case escape_state::intermediate:
            return byte >= 0x20 && byte <= 0x2f ? escape_state::intermediate
                                                : escape_state::outside;
        case escape_state::control_sequence:
            return byte >= 0x40 && byte <= 0x7e ? escape_state::outside
                                                : escape_state::control_sequence;
        case escape_state::command:
            if (byte == bell) return escape_state::outside;
            return byte == escape_byte ? escape_state::command_escape : escape_state::command;
        case escape_state::command_escape: return escape_state::outside;
    }
    return escape_state::outside;
}

// The bytes of the escape sequence that text starts with (at its ESC); finished: false when the
// text ends first.
std::size_t escape_length(const char* text, std::size_t length, bool& finished) {
    escape_state state = escape_state::escape;
    std::size_t at = 1;
    while (at < length && state != escape_state::outside) state = after_byte(state, text[at++]);
    finished = state == escape_state::outside;
    return at;
}

// Up to the prompt's last character, escape sequences before and within it skipped: its bytes,
// or 0 where the text shows something else; partial where the text ends first.
std::size_t prompt_bytes(std::string_view text, std::string_view prompt, bool& partial) {
    std::size_t at = 0;
    for (const char wanted : prompt) {
        bool finished = true;
        while (at < text.size() && text[at] == escape_byte)
            at += escape_length(text.data() + at, text.size() - at, finished);
        if (at >= text.size()) {
            partial = true;
            return 0;
        }
        if (text[at] != wanted) return 0;
        ++at;
    }
    return at;
}

}  // namespace

std::size_t drop_line_control(char* bytes, std::size_t count, escape_state& state) {
    std::size_t kept = 0;
    for (std::size_t at = 0; at < count; ++at) {
        const char byte = bytes[at];
        if (byte == '\0' || byte == xon || byte == xoff) continue;
        if (byte == bell && state == escape_state::outside) continue;
        state = after_byte(state, byte);
        bytes[kept++] = byte;
    }
    return kept;
}

namespace {

// A configuration mode of the host that the table has no row for: after the host name, its name
// in lower-case letters, digits and dashes ("Switch(config-if-range)#", "Switch(config-line)#").
constexpr std::string_view other_mode_head = "(config-";
constexpr std::string_view other_mode_tail = ")#";

std::size_t other_mode_length(std::string_view line) {
    const std::string_view host(prompts.host_name, prompts.host_name_length);
    if (!line.starts_with(host) || !line.substr(host.size()).starts_with(other_mode_head)) return 0;
    const std::size_t head = host.size() + other_mode_head.size();
    std::size_t at = head;
    while (at < line.size() && ((line[at] >= 'a' && line[at] <= 'z') ||
                                (line[at] >= '0' && line[at] <= '9') || line[at] == '-'))
        ++at;
    line.remove_prefix(at);
    if (at == head || !line.starts_with(other_mode_tail)) return 0;
    return at + other_mode_tail.size();
}

}  // namespace

prompt_kind prompt_at_start(const char* text, std::size_t length, std::size_t& prompt_length,
                            bool& partial) {
    const std::string_view line(text, length);
    partial = false;
    for (std::size_t row = 0; row < row_count; ++row) {
        const std::size_t bytes = prompt_bytes(line, row_text(row), partial);
        if (bytes > 0) {
            prompt_length = bytes;
            return prompt_table[row].kind;
        }
    }
    prompt_length = other_mode_length(line);
    return prompt_length > 0 ? config_other : none;
}

const char* prompt_text(prompt_kind kind) {
    for (std::size_t row = 0; row < row_count; ++row) {
        if (prompt_table[row].kind == kind) return prompts.texts[row];
    }
    return "";
}

namespace {

bool is_host_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

}  // namespace

// A byte that is no part of a name is named when it is printable; a control byte never reaches
// the terminal.
bool host_name_fault(std::string_view name, char* why, std::size_t size) {
    const char* reason = nullptr;
    if (name.empty()) {
        reason = "empty";
    } else if (name.size() > max_host_name_length) {
        reason = "too long";
    } else {
        const auto* bad = std::find_if_not(name.begin(), name.end(), is_host_name_character);
        if (bad == name.end()) return false;
        const auto byte = static_cast<unsigned char>(*bad);
        if (byte < 0x20 || byte == 0x7f) {
            reason = "control character";
        } else if (byte > 0x7f) {
            reason = "not ASCII";
        } else {
            const char shown[2] = {*bad, '\0'};
            std::snprintf(why, size, "\"%s\" is not a letter, digit, \"-\", \"_\" or \".\"", shown);
            return true;
        }
    }
    std::snprintf(why, size, "%s", reason);
    return true;
}

void use_host_name(std::string_view name) {
    prompts = formed_from(name);
}

void take_host_name() {
    const char* name = std::getenv("SW_HOSTNAME");
    if (name == nullptr) return;
    char why[64];
    if (host_name_fault(name, why, sizeof why)) report_and_exit("bad SW_HOSTNAME: %s\n", why);
    use_host_name(name);
}

std::size_t space_after_prompt(const char* text, std::size_t length, bool& unfinished) {
    unfinished = false;
    std::size_t at = 0;
    while (at < length && (text[at] == ' ' || text[at] == escape_byte)) {
        bool finished = true;
        at += text[at] == ' ' ? 1 : escape_length(text + at, length - at, finished);
        unfinished = !finished;
    }
    return at;
}

namespace {

// How a row's text is led in on its line, after any leading spaces.
enum class lead {
    percent,          // "%" and any spaces: "%Error", "%  Invalid number"
    percent_or_none,  // the same, or nothing: "Command rejected", "% Command rejected"
    percent_space,    // "% " exactly: what the console tells the user
};
enum class first_letter { as_written, any_case };
enum class meaning { refusal, notice };
using enum lead;
using enum first_letter;
using enum meaning;

struct console_words {
    std::string_view text;  // the start of what follows the lead
    lead led_by;
    first_letter first;
    meaning says;
};

// The console's error words, its refusals of authorisation and its notices, which refuse nothing.
constexpr console_words console_words_table[] = {
    {"Invalid input", percent, any_case, refusal},
    {"Invalid command", percent, any_case, refusal},
    {"Invalid number", percent, any_case, refusal},
    {"Incomplete command", percent, any_case, refusal},
    {"Ambiguous command", percent, any_case, refusal},
    {"Unknown command", percent, any_case, refusal},
    {"Unrecognized command", percent, any_case, refusal},
    {"Error", percent, any_case, refusal},
    {"Command rejected", percent_or_none, as_written, refusal},
    {"Command authorization failed", percent_or_none, as_written, refusal},
    {"Access VLAN does not exist. Creating vlan", percent_space, as_written, notice},
    {"Applying VLAN changes may take few minutes. Please wait...", percent_space, as_written,
     notice},
};

// tolower is undefined for negative values other than EOF, which a plain char above 0x7f may be;
// hence the casts.
bool lower_equal(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// What follows the row's lead on the line, or nullopt when the line has no such lead.
std::optional<std::string_view> after_lead(std::string_view line, lead led_by) {
    const bool has_percent = !line.empty() && line[0] == '%';
    if (led_by == percent_space) {
        if (line.size() < 2 || !has_percent || line[1] != ' ') return std::nullopt;
        return line.substr(2);
    }
    if (!has_percent) {
        if (led_by == percent) return std::nullopt;
        return line;
    }
    std::string_view rest = line.substr(1);
    while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    return rest;
}

// Whether the line starts with the row's words, led in as the row says.
bool says_words(std::string_view line, const console_words& words) {
    const std::optional<std::string_view> said = after_lead(line, words.led_by);
    if (!said || said->size() < words.text.size() || words.text.empty()) return false;
    const bool first = words.first == any_case ? lower_equal((*said)[0], words.text[0])
                                               : (*said)[0] == words.text[0];
    return first &&
           std::memcmp(said->data() + 1, words.text.data() + 1, words.text.size() - 1) == 0;
}

bool is_tag_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_tag_word(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), is_tag_character);
}

// A sequence number or a time stamp before a log message's "%", with its ": " ("000123: ",
// "*Mar  1 00:01:02.345: ", "1w2d: "): its bytes, or 0.
std::size_t stamp_length(std::string_view line) {
    std::size_t at = !line.empty() && (line[0] == '*' || line[0] == '.') ? 1 : 0;
    if (at >= line.size() || (std::isdigit(static_cast<unsigned char>(line[at])) == 0 &&
                              (line[at] < 'A' || line[at] > 'Z'))) {
        return 0;
    }
    for (; at + 1 < line.size(); ++at) {
        const char c = line[at];
        if (c == ':' && line[at + 1] == ' ') return at + 2;
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != ' ' && c != '.' && c != ':')
            return 0;
    }
    return 0;
}

// "%FACILITY-SEVERITY-MNEMONIC:" (the facility perhaps with "-SUBFACILITY" parts) at the "%",
// perhaps after a sequence number, a time stamp or both.
bool has_log_form(std::string_view line) {
    for (int stamp = 0; stamp < 2 && !line.empty() && line[0] != '%'; ++stamp) {
        const std::size_t stamp_bytes = stamp_length(line);
        if (stamp_bytes == 0) return false;
        line.remove_prefix(stamp_bytes);
    }
    if (line.empty() || line[0] != '%') return false;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view tag(line.data() + 1, colon - 1);
    const std::size_t last_dash = tag.rfind('-');
    if (last_dash == std::string_view::npos || last_dash < 3 || tag[last_dash - 2] != '-' ||
        tag[last_dash - 1] < '0' || tag[last_dash - 1] > '7' ||
        !is_tag_word({tag.data() + last_dash + 1, tag.size() - last_dash - 1})) {
        return false;
    }
    std::string_view facility(tag.data(), last_dash - 2);
    if (facility[0] < 'A' || facility[0] > 'Z') return false;
    for (;;) {
        const std::size_t dash = facility.find('-');
        if (!is_tag_word(
                {facility.data(), dash == std::string_view::npos ? facility.size() : dash}))
            return false;
        if (dash == std::string_view::npos) return true;
        facility.remove_prefix(dash + 1);
    }
}

// What a line of the console's is, in one order: the console's words (its refusals and notices)
// first, so that an error line is one whatever else it looks like, then the log form, then
// anything else that the console says to the user ("% ...").
enum class line_kind { refusal, notice, log_message, unknown_refusal, other };

line_kind kind_of_line(const char* text, std::size_t length) {
    char cleaned[256];
    make_printable(text, length, cleaned, sizeof cleaned);
    std::string_view line(cleaned);
    while (!line.empty() && line[0] == ' ') line.remove_prefix(1);
    const auto* words =
        std::find_if(std::begin(console_words_table), std::end(console_words_table),
                     [line](const console_words& row) { return says_words(line, row); });
    if (words != std::end(console_words_table))
        return words->says == refusal ? line_kind::refusal : line_kind::notice;
    if (has_log_form(line)) return line_kind::log_message;
    const bool to_the_user = line.size() >= 2 && line[0] == '%' && line[1] == ' ';
    return to_the_user ? line_kind::unknown_refusal : line_kind::other;
}

}  // namespace

console_says judge_line(const char* text, std::size_t length) {
    switch (kind_of_line(text, length)) {
        case line_kind::refusal: return console_says::refusal;
        case line_kind::unknown_refusal: return console_says::unknown_refusal;
        case line_kind::notice:
        case line_kind::log_message:
        case line_kind::other: return console_says::nothing;
    }
    return console_says::nothing;
}

std::string_view error_word(std::size_t at) {
    const auto* const end = std::end(console_words_table);
    const auto* const row =
        std::find_if(std::begin(console_words_table), end, [&at](const console_words& words) {
            return words.led_by == percent && words.first == any_case && words.says == refusal &&
                   at-- == 0;
        });
    return row != end ? row->text : std::string_view();
}

bool is_log_line(const char* line, std::size_t length) {
    return kind_of_line(line, length) == line_kind::log_message;
}

namespace {

// The printable text, with each of the secrets replaced by "***" where it occurs whole.
void make_safe(const char* text, std::size_t length, char* out, std::size_t size,
               const char* const* secrets, std::size_t secret_count) {
    std::size_t kept = 0;
    for (std::size_t at = 0; at < length && kept + 1 < size; ++at) {
        std::size_t secret_length = 0;
        for (std::size_t secret = 0; secret < secret_count && secret_length == 0; ++secret) {
            const std::size_t candidate = std::strlen(secrets[secret]);
            if (candidate <= length - at && std::memcmp(text + at, secrets[secret], candidate) == 0)
                secret_length = candidate;
        }
        if (secret_length > 0) {
            for (int star = 0; star < 3 && kept + 1 < size; ++star) out[kept++] = '*';
            at += secret_length - 1;
            continue;
        }
        if (text[at] == escape_byte) {
            bool finished = true;  // an escape sequence goes whole, finished or not
            at += escape_length(text + at, length - at, finished) - 1;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7f) out[kept++] = static_cast<char>(byte);
    }
    if (size > 0) out[kept] = '\0';
}

}  // namespace

void make_printable(const char* text, std::size_t length, char* out, std::size_t size) {
    make_safe(text, length, out, size, nullptr, 0);
}

void make_shown(const char* text, std::size_t length, char* out, std::size_t size) {
    const char* secrets[3] = {};
    const std::size_t count = sent_credentials(secrets);
    make_safe(text, length, out, size, secrets, count);
}
