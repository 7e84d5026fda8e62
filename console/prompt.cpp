#include "console/prompt.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <optional>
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

namespace {

// A configuration mode of the host that the table has no row for: its name in lower-case letters,
// digits and dashes ("Switch(config-if-range)#", "Switch(config-line)#").
constexpr std::string_view other_mode_head = "Switch(config-";
constexpr std::string_view other_mode_tail = ")#";

std::size_t other_mode_length(std::string_view line) {
    if (!line.starts_with(other_mode_head)) return 0;
    std::size_t at = other_mode_head.size();
    while (at < line.size() && ((line[at] >= 'a' && line[at] <= 'z') ||
                                (line[at] >= '0' && line[at] <= '9') || line[at] == '-'))
        ++at;
    line.remove_prefix(at);
    if (at == other_mode_head.size() || !line.starts_with(other_mode_tail)) return 0;
    return at + other_mode_tail.size();
}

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
    prompt_length = other_mode_length(line);
    return prompt_length > 0 ? config_other : none;
}

const char* prompt_text(prompt_kind kind) {
    const auto* row = std::find_if(std::begin(prompt_table), std::end(prompt_table),
                                   [kind](const prompt_row& each) { return each.kind == kind; });
    return row != std::end(prompt_table) ? row->text.data() : "";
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

}  // namespace

console_says judge_line(const char* text, std::size_t length) {
    char cleaned[256];
    make_printable(text, length, cleaned, sizeof cleaned);
    std::string_view line(cleaned);
    while (!line.empty() && line[0] == ' ') line.remove_prefix(1);
    const auto* words =
        std::find_if(std::begin(console_words_table), std::end(console_words_table),
                     [line](const console_words& row) { return says_words(line, row); });
    if (words != std::end(console_words_table)) {
        return words->says == refusal ? console_says::refusal : console_says::nothing;
    }
    // "%LINK-3-UPDOWN: ..." is a log message; "% " starts what the console says to the user.
    const bool to_the_user = line.size() >= 2 && line[0] == '%' && line[1] == ' ';
    return to_the_user ? console_says::unknown_refusal : console_says::nothing;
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
