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

// Table order decides, not the order of arrival: "Switch#" wins over "Switch(config)#".
constexpr prompt_row prompt_table[] = {
    {"Username:", username},
    {"Password:", password},
    {"Switch>", user_exec},
    {"Switch#", privileged},
    {"Switch(config)#", config},
    {"Switch(config-vlan)#", config_vlan},
    {"Switch(config-if)#", config_if},
};

}  // namespace

prompt_kind recognize_prompt(const char* receive_window, std::int32_t& fill) {
    for (const prompt_row& row : prompt_table) {
        if (row.text.size() > static_cast<std::size_t>(fill)) continue;
        if (std::strstr(receive_window, row.text.data()) != nullptr) {
            fill = 0;
            return row.kind;
        }
    }
    return none;
}

namespace {

constexpr std::string_view refusals[] = {
    "Invalid input",     "Invalid command", "Invalid number",       "Incomplete command",
    "Ambiguous command", "Unknown command", "Unrecognized command", "Error",
};
constexpr std::string_view rejected = "Command rejected";

bool lower_equal(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// Neither throws: the tool carries no C++ runtime for exceptions.
bool starts_with(std::string_view line, std::string_view word) {
    return line.size() >= word.size() && std::memcmp(line.data(), word.data(), word.size()) == 0;
}

bool is_error_line(std::string_view line) {
    if (starts_with(line, rejected)) return true;
    if (line.empty() || line[0] != '%') return false;
    std::size_t words = 1;
    while (words < line.size() && line[words] == ' ') ++words;
    const std::string_view rest(line.data() + words, line.size() - words);
    return std::any_of(std::begin(refusals), std::end(refusals), [rest](std::string_view refusal) {
        return rest.size() >= refusal.size() && lower_equal(rest[0], refusal[0]) &&
               std::memcmp(rest.data() + 1, refusal.data() + 1, refusal.size() - 1) == 0;
    });
}

}  // namespace

const char* find_error_line(const char* text, std::size_t& length) {
    const char* found = nullptr;
    const char* line = text;
    for (;;) {
        const std::size_t size = std::strcspn(line, "\r\n");
        if (is_error_line({line, size})) {
            found = line;
            length = size;
        }
        if (line[size] == '\0') return found;
        line += size + 1;
    }
}

void make_printable(const char* text, std::size_t length, char* out, std::size_t size) {
    std::size_t kept = 0;
    for (std::size_t at = 0; at < length && kept + 1 < size; ++at) {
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
