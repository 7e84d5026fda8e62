#include "sim/formats.h"

#include <cstdlib>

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

std::string joined(const std::vector<std::string>& items, const std::string& before,
                   const std::string& between, const std::string& after) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text.append(before).append(items[i]).append(i + 1 < items.size() ? between : after);
    }
    return text;
}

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
