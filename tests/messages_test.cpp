// The README's table of messages against the formats in the tool's code: every message the tool
// can write has its row, and every row is a message the tool writes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// The message formats: the string literals of the tool's code that end a line. A console
// error in parentheses is optional text of its message, so a format stands also without it.
std::vector<std::string> message_formats() {
    std::vector<std::string> formats;
    const std::regex literal(R"re("((?:[^"\\]|\\.)*)\\n")re");
    for (const char* folder : {"cli", "console", "dialogue"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(KESTRIN_SOURCE_DIR) + "/" + folder)) {
            const std::string source = slurp(entry.path().string());
            for (std::sregex_iterator at(source.begin(), source.end(), literal), end; at != end;
                 ++at) {
                const std::string format = std::regex_replace((*at)[1].str(), std::regex(R"(\\")"), "\"");
                if (format.rfind("\\r", 0) != 0) formats.push_back(format);
            }
        }
    }
    return formats;
}

// The first column of the README's "Messages" table, as the rows show it.
std::vector<std::string> table_messages() {
    const std::string readme = slurp(std::string(KESTRIN_SOURCE_DIR) + "/README.md");
    const std::size_t start = readme.find("\n## Messages\n");
    const std::size_t end = readme.find("\n## ", start + 1);
    std::vector<std::string> rows;
    const std::regex row(R"(\n\| `([^`]+)` \|)");
    const std::string section = readme.substr(start, end - start);
    for (std::sregex_iterator at(section.begin(), section.end(), row), stop; at != stop; ++at) {
        rows.push_back((*at)[1].str());
    }
    return rows;
}

// A format as a pattern over a row: "%s" and "%d" stand for any text, and so do a row's words
// in capitals (PATH, N, LINE, SW_PASS, CONSOLE ERROR).
bool row_shows(const std::string& format, const std::string& row) {
    const std::regex placeholder(R"(\b[A-Z][A-Z_]*( [A-Z][A-Z_]*)*\b)");
    const std::string plain = std::regex_replace(row, placeholder, "@");
    std::string pattern;
    for (std::size_t at = 0; at < format.size(); ++at) {
        if (format[at] == '%' && at + 1 < format.size() && std::strchr("sd", format[at + 1])) {
            pattern += ".+";
            ++at;
        } else if (std::strchr(R"(\^$.|?*+()[]{})", format[at]) != nullptr) {
            pattern += std::string("\\") + format[at];
        } else {
            pattern += format[at];
        }
    }
    // A row's console error in parentheses is as optional as the message's.
    std::string shorter = plain;
    const std::size_t aside = shorter.find(" (@)");
    if (aside != std::string::npos) shorter.erase(aside, 4);
    const std::regex message(pattern);
    return std::regex_match(plain, message) || std::regex_match(row, message) ||
           std::regex_match(shorter, message);
}

TEST(messages_table, has_a_row_for_every_message_and_no_other) {
    const std::vector<std::string> formats = message_formats();
    const std::vector<std::string> rows = table_messages();
    ASSERT_GT(formats.size(), 20u);
    ASSERT_GT(rows.size(), 20u);
    std::set<std::string> shown;
    for (const std::string& format : formats) {
        std::string without = format;
        const std::size_t aside = without.find(" (%s)");
        if (aside != std::string::npos) without.erase(aside, 5);
        bool found = false;
        for (const std::string& row : rows) {
            if (row_shows(format, row) || row_shows(without, row)) {
                found = true;
                shown.insert(row);
            }
        }
        EXPECT_TRUE(found) << "no row for \"" << format << "\"";
    }
    for (const std::string& row : rows) {
        EXPECT_EQ(shown.count(row), 1u) << "no message for the row \"" << row << "\"";
    }
}

}  // namespace
