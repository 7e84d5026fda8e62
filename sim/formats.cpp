/*
 * Turns the simulator's results into text and reads such text back: transcript lines, key=value
 * words and JSON. The JSON writers join pieces that are JSON text already, so a caller nests by
 * passing one result as a member or item of the next. The JSON reader is a recursive descent over
 * one shared position: read_json starts take_value, which goes through take_list for arrays and
 * objects and so back into itself. A syntax error at any depth ends the whole reading.
 */
#include "sim/formats.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

// Quotes, backslashes and bytes outside printable ASCII are escaped, so a chunk stays on one line
// and read_transcript can decode it. The bytes a, tab, CR, LF come out as a\x09\r\n, or masked as
// **\r\n.
void write_transcript_line(FILE* file, double at, char direction, const char* bytes,
                           std::size_t count, bool masked) {
    std::fprintf(file, "%.6f %c \"", at, direction);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (masked && byte != '\r' && byte != '\n')
            std::fputc('*', file);
        else if (byte == '\r')
            std::fputs("\\r", file);
        else if (byte == '\n')
            std::fputs("\\n", file);
        else if (byte == '"' || byte == '\\')
            std::fprintf(file, "\\%c", byte);
        else if (byte < 0x20 || byte >= 0x7f)
            std::fprintf(file, "\\x%02x", byte);
        else
            std::fputc(byte, file);
    }
    std::fputs("\"\n", file);
    std::fflush(file);
}

std::vector<transcript_line> read_transcript(const std::string& text) {
    std::vector<transcript_line> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        char* after = nullptr;
        transcript_line entry;
        entry.at = std::strtod(line.c_str(), &after);
        const std::size_t head = static_cast<std::size_t>(after - line.c_str());
        // head is the length of the number, 0 when there was none. The shortest line has five
        // characters more: in 0.5 < "" head is 3 and the size 8. Requiring them keeps the two
        // quotes from being one character.
        if (head == 0 || line.size() < head + 5 || line[head] != ' ' || line[head + 2] != ' ' ||
            line[head + 3] != '"' || line.back() != '"')
            continue;
        entry.direction = line[head + 1];
        entry.quoted = line.substr(head + 4, line.size() - head - 5);
        const std::string& quoted = entry.quoted;
        for (std::size_t at = 0; at < quoted.size(); ++at) {
            if (quoted[at] != '\\' || at + 1 == quoted.size()) {
                entry.bytes += quoted[at];
                continue;
            }
            const char escaped = quoted[++at];
            if (escaped == 'r') {
                entry.bytes += '\r';
            } else if (escaped == 'n') {
                entry.bytes += '\n';
            } else if (escaped == 'x' && at + 2 < quoted.size()) {
                // at stands on the x, so the digits are at + 1 and at + 2. When the text ends
                // before both, the x is kept as a plain character.
                entry.bytes += static_cast<char>(std::stoi(quoted.substr(at + 1, 2), nullptr, 16));
                at += 2;
            } else {
                entry.bytes += escaped;
            }
        }
        lines.push_back(std::move(entry));
    }
    return lines;
}

// Nothing is escaped: a space or newline inside a key or value would split it in read_key_values,
// so pairs must hold neither.
std::string key_values(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string line;
    for (const auto& [key, value] : pairs) {
        if (!line.empty()) line += ' ';
        line.append(key).append("=").append(value);
    }
    return line + "\n";
}

std::map<std::string, std::string> read_key_values(const std::string& text) {
    std::map<std::string, std::string> pairs;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find_first_of(" \n", at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // The first = divides the word, so a=b=c gives key a and value b=c. A word starting with =
        // is dropped, and a repeated key keeps its last value.
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos && equals > 0)
            pairs[word.substr(0, equals)] = word.substr(equals + 1);
        at = end + 1;
    }
    return pairs;
}

std::string json_string(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Unsigned, so that the bytes of UTF-8 text, 0x80 and up, are not taken for control
        // characters and pass through unchanged.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

namespace {

// after stands in for between behind the last item, so no comma is left hanging: a and b with ", "
// between give a, b. No items give an empty string, without after too.
std::string joined(const std::vector<std::string>& items, const std::string& before,
                   const std::string& between, const std::string& after) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text.append(before).append(items[i]).append(i + 1 < items.size() ? between : after);
    }
    return text;
}

// Keys are quoted and escaped here but values are pasted in unchanged, so a string value must have
// been through json_string first.
std::vector<std::string> member_texts(
    const std::vector<std::pair<std::string, std::string>>& members) {
    std::vector<std::string> texts;
    texts.reserve(members.size());
    for (const auto& [key, value] : members) texts.push_back(json_string(key) + ": " + value);
    return texts;
}

}  // namespace

std::string json_inline_object(const std::vector<std::pair<std::string, std::string>>& members) {
    // Built up in steps: GCC 12 at -O3 warns falsely of overlap in "{" + std::string&&.
    std::string text = "{";
    text += joined(member_texts(members), "", ", ", "");
    text += '}';
    return text;
}

std::string json_object(const std::vector<std::pair<std::string, std::string>>& members,
                        const std::string& indent, const std::string& closing_indent) {
    std::string text = "{\n";
    text += joined(member_texts(members), indent, ",\n", "\n");
    text += closing_indent;
    text += '}';
    return text;
}

// The last newline is the one before the closing brace, so the member goes in right behind the
// last one there. Text without a newline makes rfind return npos and insert throw. The key is not
// compared with those already present.
std::string json_with_member(std::string object, const std::string& key, const std::string& value,
                             const std::string& indent) {
    object.insert(object.rfind('\n'), ",\n" + indent + json_string(key) + ": " + value);
    return object;
}

std::string json_list(const std::vector<std::string>& items) {
    std::string text = "[";
    text += joined(items, "", ", ", "");
    text += ']';
    return text;
}

std::string json_lines(const std::vector<std::string>& items, const std::string& indent,
                       const std::string& closing_indent) {
    std::string text = "[\n";
    text += joined(items, indent, ",\n", "\n");
    text += closing_indent;
    text += ']';
    return text;
}

// A shared empty value for a missing member lets calls be chained: member("a").item(0).member("b")
// ends in kind none wherever a link is missing. A member that is found is a reference into this
// value and lives no longer than it.
const json_value& json_value::member(const std::string& key) const {
    static const json_value nothing = json_value{};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return values[i];
    }
    return nothing;
}

const json_value& json_value::item(std::size_t index) const {
    static const json_value nothing = json_value{};
    return index < items.size() ? items[index] : nothing;
}

namespace {

// A reader over the text, one value at a time, each function leaving at after what it read.
struct json_reader {
    const std::string& text;
    std::size_t at = 0;
    int depth = 0;
};

// take_value and take_list call each other for each level, so this bounds the stack that nested
// input can use: 64 open brackets are read, a 65th fails.
constexpr int max_json_depth = 64;

void skip_space(json_reader& in) {
    while (in.at < in.text.size()) {
        const char c = in.text[in.at];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
        ++in.at;
    }
}

// On a mismatch at does not move, so a caller can try one word after another. A word running past
// the end of the text does not match, but at itself must not lie beyond the end, or compare
// throws.
bool take_word(json_reader& in, const char* word) {
    const std::size_t length = std::strlen(word);
    if (in.text.compare(in.at, length, word) != 0) return false;
    in.at += length;
    return true;
}

// Writes one to four bytes by the size of the code: 0x20ac becomes e2 82 ac. take_string joins or
// refuses surrogates first, and its largest pair gives 0x10ffff, which four bytes can hold.
void append_utf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// Takes four hex digits of either case, the highest first: 00e9 gives 14 * 16 + 9 = 233. On false,
// at may already stand among the digits.
bool take_hex4(json_reader& in, unsigned long& code) {
    if (in.at + 4 > in.text.size()) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = in.text[in.at++];
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
        code = code * 16 + static_cast<unsigned long>(std::isdigit(static_cast<unsigned char>(c))
                                                          ? c - '0'
                                                          : std::tolower(c) - 'a' + 10);
    }
    return true;
}

bool take_string(json_reader& in, std::string& out) {
    if (in.at >= in.text.size() || in.text[in.at] != '"') return false;
    ++in.at;
    while (in.at < in.text.size()) {
        const char c = in.text[in.at++];
        if (c == '"') return true;
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (in.at >= in.text.size()) return false;
        const char escape = in.text[in.at++];
        switch (escape) {
            case '"':
            case '\\':
            case '/': out += escape; continue;
            case 'b': out += '\b'; continue;
            case 'f': out += '\f'; continue;
            case 'n': out += '\n'; continue;
            case 'r': out += '\r'; continue;
            case 't': out += '\t'; continue;
            default: break;
        }
        if (escape == 'u') {
            unsigned long code = 0;
            if (!take_hex4(in, code)) return false;
            // A surrogate pair is one character; a lone half is no text.
            if (code >= 0xd800 && code < 0xdc00) {
                unsigned long low = 0;
                if (!take_word(in, "\\u") || !take_hex4(in, low) || low < 0xdc00 || low >= 0xe000)
                    return false;
                code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
            } else if (code >= 0xdc00 && code < 0xe000) {
                return false;
            }
            append_utf8(out, code);
        } else {
            return false;
        }
    }
    return false;
}

std::size_t digits_at(const std::string& text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
    return end - at;
}

// JSON's own number form, stricter than strtod's: no leading zeros, no hex, no "inf".
bool take_number(json_reader& in, double& number) {
    const std::size_t start = in.at;
    if (in.at < in.text.size() && in.text[in.at] == '-') ++in.at;
    const std::size_t whole = digits_at(in.text, in.at);
    // A zero may stand alone but not lead: 0 and 0.5 pass, 007 is refused.
    if (whole == 0 || (whole > 1 && in.text[in.at] == '0')) return false;
    in.at += whole;
    if (in.at < in.text.size() && in.text[in.at] == '.') {
        const std::size_t fraction = digits_at(in.text, in.at + 1);
        if (fraction == 0) return false;
        in.at += 1 + fraction;
    }
    if (in.at < in.text.size() && (in.text[in.at] == 'e' || in.text[in.at] == 'E')) {
        ++in.at;
        if (in.at < in.text.size() && (in.text[in.at] == '+' || in.text[in.at] == '-')) ++in.at;
        const std::size_t exponent = digits_at(in.text, in.at);
        if (exponent == 0) return false;
        in.at += exponent;
    }
    // The form is checked by now, so strtod needs no end pointer. What follows the number is left
    // to the caller: 12x reads as 12, and then the x fails there.
    number = std::strtod(in.text.substr(start, in.at - start).c_str(), nullptr);
    return true;
}

bool take_value(json_reader& in, json_value& value);

// The items of an array or the members of an object, up to its closing bracket.
bool take_list(json_reader& in, json_value& value, char closing) {
    ++in.at;
    skip_space(in);
    // An empty list is accepted just here, before the loop. After a comma the loop demands another
    // entry, so [1,] fails.
    if (in.at < in.text.size() && in.text[in.at] == closing) {
        ++in.at;
        return true;
    }
    for (;;) {
        skip_space(in);
        if (closing == '}') {
            std::string key;
            if (!take_string(in, key)) return false;
            skip_space(in);
            if (!take_word(in, ":")) return false;
            // A member twice would hide one of them from whoever reads the object.
            if (std::find(value.keys.begin(), value.keys.end(), key) != value.keys.end())
                return false;
            value.keys.push_back(key);
            // The entry is added before its value is read, so the value is built in place. keys
            // and values grow together, as member relies on.
            value.values.emplace_back();
            if (!take_value(in, value.values.back())) return false;
        } else {
            value.items.emplace_back();
            if (!take_value(in, value.items.back())) return false;
        }
        skip_space(in);
        if (in.at >= in.text.size()) return false;
        const char next = in.text[in.at++];
        if (next == closing) return true;
        if (next != ',') return false;
    }
}

bool take_value(json_reader& in, json_value& value) {
    skip_space(in);
    if (in.at >= in.text.size()) return false;
    const char first = in.text[in.at];
    if (first == '{' || first == '[') {
        if (++in.depth > max_json_depth) return false;
        value.type = first == '{' ? json_value::kind::object : json_value::kind::array;
        const bool read = take_list(in, value, first == '{' ? '}' : ']');
        --in.depth;
        return read;
    }
    if (first == '"') {
        value.type = json_value::kind::string;
        return take_string(in, value.text);
    }
    if (take_word(in, "true") || take_word(in, "false")) {
        value.type = json_value::kind::boolean;
        value.boolean = first == 't';
        return true;
    }
    // A fresh json_value already has kind none, which stands for null, so nothing is set; callers
    // must therefore pass a fresh one.
    if (take_word(in, "null")) return true;
    value.type = json_value::kind::number;
    return take_number(in, value.number);
}

}  // namespace

bool read_json(const std::string& text, json_value& value) {
    json_reader in{text};
    // Reading into a local leaves value untouched when the text proves wrong late, as {"a": 1} x
    // does at the size check below.
    json_value read;
    if (!take_value(in, read)) return false;
    skip_space(in);
    if (in.at != text.size()) return false;
    value = std::move(read);
    return true;
}
