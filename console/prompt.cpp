#include "console/prompt.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

struct prompt_row {
    std::string_view text;
    prompt_kind kind;
};

// One row a kind, in the kinds' order: of several prompts that a console which does not echo
// shows at once, the first row's is answered.
constexpr prompt_row prompt_table[] = {
    {"Username:", username},
    {"Password:", password},
    {"Switch>", user_exec},
    {"Switch#", privileged},
    {"Switch(config)#", config},
    {"Switch(config-vlan)#", config_vlan},
    {"Switch(config-if)#", config_if},
};

// The kinds keep the numbers the dialogue is handed, and the table lists each once, in that order.
static_assert(none == 0 && username == 1 && password == 2 && user_exec == 3 && privileged == 4 &&
              config == 5 && config_vlan == 6 && config_if == 7);
static_assert(std::size(prompt_table) == config_if && prompt_table[0].kind == username &&
              prompt_table[1].kind == password && prompt_table[2].kind == user_exec &&
              prompt_table[3].kind == privileged && prompt_table[4].kind == config &&
              prompt_table[5].kind == config_vlan && prompt_table[6].kind == config_if);

}  // namespace

prompt_kind prompt_at_start(const char* text, std::size_t length, std::size_t& prompt_length,
                            bool& partial) {
    const std::string_view line(text, length);
    partial = false;
    for (const prompt_row& row : prompt_table) {
        if (line.starts_with(row.text)) {
            prompt_length = row.text.size();
            return row.kind;
        }
        if (row.text.starts_with(line)) partial = true;
    }
    return none;
}

namespace {

constexpr std::string_view refusals[] = {
    "Invalid input",     "Invalid command", "Invalid number",       "Incomplete command",
    "Ambiguous command", "Unknown command", "Unrecognized command", "Error",
};
constexpr std::string_view without_percent[] = {"Command rejected", "Command authorization failed"};
constexpr std::string_view notices[] = {
    "% Access VLAN does not exist. Creating vlan",
    "% Applying VLAN changes may take few minutes. Please wait...",
};

bool lower_equal(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// Neither throws: the tool carries no C++ runtime for exceptions.
bool starts_with(std::string_view line, std::string_view word) {
    return line.size() >= word.size() && std::memcmp(line.data(), word.data(), word.size()) == 0;
}

bool any_starts(std::string_view line, const std::string_view* words, std::size_t count) {
    for (std::size_t word = 0; word < count; ++word) {
        if (starts_with(line, words[word])) return true;
    }
    return false;
}

}  // namespace

console_says judge_line(const char* text, std::size_t length) {
    char cleaned[256];
    make_printable(text, length, cleaned, sizeof cleaned);
    std::string_view line(cleaned);
    while (!line.empty() && line[0] == ' ') line.remove_prefix(1);
    if (line.empty()) return console_says::nothing;
    if (line[0] != '%') {
        return any_starts(line, std::begin(without_percent), std::size(without_percent))
                   ? console_says::refusal
                   : console_says::nothing;
    }
    std::string_view rest = line.substr(1);
    while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    if (any_starts(rest, std::begin(without_percent), std::size(without_percent)))
        return console_says::refusal;
    if (std::any_of(std::begin(refusals), std::end(refusals), [rest](std::string_view refusal) {
            return rest.size() >= refusal.size() && lower_equal(rest[0], refusal[0]) &&
                   std::memcmp(rest.data() + 1, refusal.data() + 1, refusal.size() - 1) == 0;
        })) {
        return console_says::refusal;
    }
    // "%LINK-3-UPDOWN: ..." is a log message; "% " starts what the console says to the user.
    if (line.size() < 2 || line[1] != ' ') return console_says::nothing;
    if (any_starts(line, std::begin(notices), std::size(notices))) return console_says::nothing;
    return console_says::unknown_refusal;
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
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == 0x1b) {
            // An escape sequence goes whole: ESC [ parameters final; ESC ] text, up to BEL or
            // ESC \; or ESC and one byte.
            const char kind = at + 1 < length ? text[at + 1] : '\0';
            at += 2;
            if (kind == '[') {
                while (at < length && (text[at] < 0x40 || text[at] > 0x7e)) ++at;
            } else if (kind == ']') {
                while (at < length && text[at] != '\a' && text[at] != 0x1b) ++at;
                if (at < length && text[at] == 0x1b) ++at;
            } else {
                --at;
            }
            continue;
        }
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

const char* prompt_text(prompt_kind kind) {
    const auto* row = std::find_if(std::begin(prompt_table), std::end(prompt_table),
                                   [kind](const prompt_row& each) { return each.kind == kind; });
    return row != std::end(prompt_table) ? row->text.data() : "";
}

bool is_log_line(const char* line, std::size_t length) {
    // "%LINK-3-UPDOWN: ...", perhaps after a time stamp or a sequence number.
    const char* mark = static_cast<const char*>(std::memchr(line, '%', length));
    if (mark == nullptr) return false;
    const std::size_t rest = length - static_cast<std::size_t>(mark - line);
    if (rest < 2 || mark[1] < 'A' || mark[1] > 'Z') return false;
    for (std::size_t at = 2; at + 2 < rest; ++at) {
        if (mark[at] == '-' && std::isdigit(static_cast<unsigned char>(mark[at + 1])) != 0 &&
            mark[at + 2] == '-') {
            return true;
        }
    }
    return false;
}
