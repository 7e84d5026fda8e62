// The command matcher: a line is matched word by word against a mode's table of rows. Unique
// prefixes of keywords, help ('?'), completion (Tab) and the error messages all come from the
// same walk over the same rows, so they cannot disagree.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class word_kind {
    keyword,
    number,     // low to high
    port,       // GigabitEthernetN, gi N...: N from 1 to the switch's port count
    vlan_list,  // 10 or 10,20-30
    word,       // any one word
    unlisted,   // any one word, left out of help: a form that catches a line to refuse it
    line        // the rest of the line
};

struct command_word {
    const char* text;  // a keyword, or the argument's name in help ("WORD", "LINE")
    const char* help;
    word_kind kind = word_kind::keyword;
    long low = 0;
    long high = 0;
};

constexpr int max_command_words = 6;
constexpr int max_command_numbers = 2;

// What the argument words of a matched line held.
struct command_args {
    long numbers[max_command_numbers] = {};  // number and port words, in order
    std::string text;                        // the word, vlan_list or line word
    std::size_t text_column = 0;             // where text starts in the line
};

struct simulated_switch;
enum class sim_mode;

// The action runs a matched line: its output goes to out; false when the switch refused it (the
// mode is then left as it was).
using command_action = bool (*)(simulated_switch& sw, const command_args& args, std::string& out);

// Where a line leaves the console: in a mode, or (stay) in the one it was typed in.
using next_mode = std::optional<sim_mode>;
inline constexpr next_mode stay = std::nullopt;

struct command_row {
    command_word words[max_command_words];  // up to the first with no text
    command_action action;
    next_mode next;
};

using command_table = std::span<const command_row>;

enum class match_kind { empty, complete, incomplete, ambiguous, invalid };

struct command_match {
    match_kind kind = match_kind::empty;
    const command_row* row = nullptr;
    command_args args;
    std::size_t column = 0;  // invalid: where the first bad character is
};

// The tables are searched as one: a sub-mode passes its own, then its parent's. Rows that match
// equally well are taken in table order. ports: the highest port number the switch has.
command_match match_command(const std::vector<command_table>& tables, const std::string& line,
                            long ports);

// IOS's answer to a line it can't parse: a caret under column (counted from the prompt's start),
// then "% Invalid input detected at '^' marker.".
std::string invalid_input(std::size_t column);

// The error text that a failed match shows; prompt_length puts the caret under the bad character.
std::string match_error(const command_match& match, const std::string& line,
                        std::size_t prompt_length);

// What '?' shows after line (at a word's end: the keywords that the word can start; after a
// space: every word that fits next, with its help).
std::string command_help(const std::vector<command_table>& tables, const std::string& line,
                         long ports, std::size_t prompt_length);

// What Tab adds to line: the rest of the one keyword that the last word can start, and a space;
// empty when no keyword or more than one fits.
std::string complete_command(const std::vector<command_table>& tables, const std::string& line,
                             long ports);
