/*
 * Reads a typed console line against tables of command rows and answers three questions from the
 * same walk: which command it is, what help fits at its end, and how its last word goes on. The
 * line is split into words, and each word in turn thins out a list of candidate rows, which
 * collect their arguments as they advance. match_command takes the first surviving row that is
 * complete, while command_help and complete_command look at the next word of the survivors.
 * Nothing is kept between calls. A matched row is a pointer into the rows of the tables passed in,
 * so it is good only as long as they are.
 */
#include "sim/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "sim/model.h"

namespace {

// start is the word's index in the line as typed. The caret column and the text of a line word are
// both worked out from it.
struct token {
    std::size_t start;
    std::string text;
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// How many leading characters of part match whole, case aside.
std::size_t common_prefix(const std::string& part, const char* whole) {
    std::size_t at = 0;
    while (at < part.size() && whole[at] != '\0' && lower(part[at]) == lower(whole[at])) ++at;
    return at;
}

// An empty part starts every word, so callers for whom no text is not a match must test for that
// themselves.
bool starts(const std::string& part, const char* whole) {
    return common_prefix(part, whole) == part.size();
}

// The order matters: starts shows that whole has at least part.size() characters, so the index
// reaches its terminating zero at the furthest.
bool same(const std::string& part, const char* whole) {
    return starts(part, whole) && whole[part.size()] == '\0';
}

bool all_digits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool in_range(const std::string& digits, long low, long high, long& value) {
    // Six digits at most keeps std::stol from overflowing, and all_digits keeps empty text from
    // it, so it does not throw. A longer number is refused even when leading zeros make its value
    // small.
    if (!all_digits(digits) || digits.size() > 6) return false;
    value = std::stol(digits);
    return value >= low && value <= high;
}

// Gives the caret's place in a refused number: 2 for "12x", but 0 for "9999", where every digit is
// fine and the value is not, so the caret goes under the start.
std::size_t first_not_digit(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at == text.size() ? 0 : at;
}

// Words split at spaces; "gi 1" is taken as one port word, as consoles take it.
std::vector<token> split_words(const std::string& line) {
    std::vector<token> words;
    for (std::size_t at = 0; at < line.size();) {
        if (line[at] == ' ') {
            ++at;
            continue;
        }
        // find gives npos for the last word, which min turns into the end of the line.
        const std::size_t end = std::min(line.find(' ', at), line.size());
        words.push_back({at, line.substr(at, end - at)});
        at = end;
    }
    // Joins a port type with the all-digit word after it, so "gi 1" becomes "gi1" and keeps the
    // start of "gi". The bound is written as i + 1 < size because size - 1 would wrap when there
    // are no words.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const std::string& type = words[i].text;
        if (names_port_type(type) && all_digits(words[i + 1].text)) {
            words[i].text += words[i + 1].text;
            words.erase(words.begin() + static_cast<long>(i) + 1);
        }
    }
    return words;
}

// A row shorter than the array ends at the first word without help. The test is on help, not text,
// because a number word such as vlan_id has a null text.
int word_count(const command_row& row) {
    int count = 0;
    while (count < max_command_words && row.words[count].help != nullptr) ++count;
    return count;
}

// unfinished is a port type without its number, which walk_words lets through only as the last
// word of the line.
enum class taken { yes, no, unfinished };

// Whether an argument word takes text; bad is where the first bad character is when not.
taken take_argument(const command_word& word, const std::string& text, long ports, long& number,
                    std::size_t& bad) {
    bad = 0;
    switch (word.kind) {
        case word_kind::number:
            if (in_range(text, word.low, word.high, number)) return taken::yes;
            // number may have been written although the text is refused, so callers use it only
            // after taken::yes.
            bad = first_not_digit(text);
            return taken::no;
        case word_kind::port: {
            std::size_t letters = 0;
            while (letters < text.size() && !(text[letters] >= '0' && text[letters] <= '9'))
                ++letters;
            const std::string type = text.substr(0, letters);
            const std::string digits = text.substr(letters);
            // The empty test is needed because starts accepts empty text: without it a bare "1"
            // would pass as a port.
            if (type.empty() || !starts(type, port_type)) {
                bad = common_prefix(type, port_type);
                return taken::no;
            }
            if (digits.empty()) return taken::unfinished;
            if (in_range(digits, 1, ports, number)) return taken::yes;
            // The digits' offset is added back to count from the start of the word: "gi1x" has 2
            // letters and its first bad digit at 1, so bad is 3.
            bad = letters + first_not_digit(digits);
            return taken::no;
        }
        case word_kind::vlan_list: {
            // A range whose end is below its start gets past the caret: the action refuses it
            // in words of its own, as IOS does.
            vlan_set vlans;
            const list_problem problem = read_vlan_list(text, vlans);
            if (problem.fault == list_fault::none || problem.fault == list_fault::below_start)
                return taken::yes;
            bad = problem.caret;
            return taken::no;
        }
        case word_kind::word:
        case word_kind::unlisted:
        case word_kind::line: return taken::yes;
        // walk_words matches keywords itself, through keyword_for, before it asks about arguments.
        case word_kind::keyword: break;
    }
    return taken::no;
}

// One row and how far the typed words have got in it. walk_words changes a copy for each word, so
// the arguments of one row do not mix with those of another.
struct candidate {
    const command_row* row;
    int next = 0;  // the row's next word
    command_args args;
    int numbers = 0;
    bool took_rest = false;   // a line word took the rest of the line
    bool unfinished = false;  // the last word is a port type without its number
};

// Callers look at failure before alive: after an invalid word alive is empty, but after an
// ambiguous one it still holds the rows from before that word. column is set only for invalid.
struct walk {
    std::vector<candidate> alive;
    match_kind failure = match_kind::empty;  // invalid or ambiguous; empty: none
    std::size_t column = 0;
};

// The keyword that a word stands for among the rows still in the running: the one it is, or the
// only one it starts (nullptr: none; ambiguous when it starts more than one).
const char* keyword_for(const std::vector<candidate>& alive, const std::string& word,
                        bool& ambiguous) {
    std::vector<const char*> started;
    for (const candidate& c : alive) {
        if (c.took_rest || c.next >= word_count(*c.row)) continue;
        const command_word& expected = c.row->words[c.next];
        if (expected.kind != word_kind::keyword || !starts(word, expected.text)) continue;
        // A word typed in full wins even if it also starts longer keywords. This return leaves
        // ambiguous as it was, so the caller must have set it to false.
        if (same(word, expected.text)) return expected.text;
        // Keywords are compared by their text, so one that begins several rows counts once and
        // does not make the word ambiguous.
        const bool seen = std::any_of(started.begin(), started.end(), [&](const char* text) {
            return std::strcmp(text, expected.text) == 0;
        });
        if (!seen) started.push_back(expected.text);
    }
    ambiguous = started.size() > 1;
    return started.size() == 1 ? started[0] : nullptr;
}

// Matches the first count words: which rows are still in the running after them. A keyword that
// the word stands for wins over any argument.
walk walk_words(const std::vector<command_table>& tables, const std::vector<token>& words,
                std::size_t count, const std::string& line, long ports) {
    walk result;
    // The rows keep the order of the tables through every step, and match_command takes the first
    // complete one, so an earlier table or row has priority.
    for (const command_table& table : tables) {
        for (const command_row& row : table)
            result.alive.push_back(candidate{&row, 0, {}, 0, false, false});
    }
    for (std::size_t w = 0; w < count; ++w) {
        const token& word = words[w];
        bool ambiguous = false;
        const char* chosen = keyword_for(result.alive, word.text, ambiguous);
        if (ambiguous) {
            result.failure = match_kind::ambiguous;
            return result;
        }

        std::vector<candidate> kept;
        std::size_t furthest = 0;
        for (candidate c : result.alive) {
            // The words after a line argument belong to its text already. The row stays in
            // whatever they are, so they cannot make the line invalid.
            if (c.took_rest) {
                kept.push_back(c);
                continue;
            }
            if (c.next >= word_count(*c.row)) continue;
            const command_word& expected = c.row->words[c.next];
            if (expected.kind == word_kind::keyword) {
                if (chosen != nullptr && std::strcmp(chosen, expected.text) == 0) {
                    ++c.next;
                    kept.push_back(c);
                } else {
                    // The caret goes to the furthest character that some row still agreed with:
                    // "shxw" against "show" gives 2.
                    furthest = std::max(furthest, common_prefix(word.text, expected.text));
                }
                continue;
            }
            if (chosen != nullptr) continue;
            long number = 0;
            std::size_t bad = 0;
            const taken took = take_argument(expected, word.text, ports, number, bad);
            // The test uses words.size(), not count: command_help leaves a partly typed last word
            // out of count, yet that word still follows the port type. A number would have been
            // joined to the type by split_words, so what follows is something else and the caret
            // goes just past the type.
            if (took == taken::no || (took == taken::unfinished && w + 1 < words.size())) {
                furthest = std::max(furthest, took == taken::no ? bad : word.text.size());
                continue;
            }
            c.unfinished = took == taken::unfinished;
            if (expected.kind == word_kind::number || expected.kind == word_kind::port) {
                // Numbers past max_command_numbers are dropped, and the row still matches.
                if (c.numbers < max_command_numbers) c.args.numbers[c.numbers++] = number;
            } else {
                // A line argument is cut from the line itself, which keeps the spaces between its
                // words. Other kinds take the one word. There is a single text, so a later text
                // argument in the row replaces an earlier one.
                c.args.text =
                    expected.kind == word_kind::line ? line.substr(word.start) : word.text;
                c.args.text_column = word.start;
                while (!c.args.text.empty() && c.args.text.back() == ' ') c.args.text.pop_back();
                c.took_rest = expected.kind == word_kind::line;
            }
            ++c.next;
            kept.push_back(c);
        }
        if (kept.empty()) {
            result.alive.clear();
            result.failure = match_kind::invalid;
            // For "shxw" starting at index 5 with furthest 2, the column is 7. The min keeps the
            // caret no further than just past the word.
            result.column = word.start + std::min(furthest, word.text.size());
            return result;
        }
        result.alive = std::move(kept);
    }
    return result;
}

// A port type without its number has already moved next past its word, so next alone would call
// the row complete.
bool complete(const candidate& c) {
    return !c.unfinished && (c.took_rest || c.next == word_count(*c.row));
}

std::string trimmed(const std::string& line) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(' ') + 1 - first);
}

// The word's name in help: its keyword, its range, or the name of its kind.
std::string help_name(const command_word& word) {
    // A number word may have no text, so its range is shown, such as "<1-10>". The other kinds
    // need a text, since a std::string is built from it.
    if (word.kind != word_kind::number) return word.text;
    char range[48];
    std::snprintf(range, sizeof range, "<%ld-%ld>", word.low, word.high);
    return range;
}

// The words that can come next in the rows still alive, each once: arguments, then keywords in
// alphabetical order.
std::vector<const command_word*> next_words(const walk& walked) {
    std::vector<const command_word*> words;
    for (const candidate& c : walked.alive) {
        if (c.took_rest || c.next >= word_count(*c.row)) continue;
        const command_word* next = &c.row->words[c.next];
        // An unlisted word is still accepted when typed; it is only kept out of help.
        if (next->kind == word_kind::unlisted) continue;
        // Words count as the same when help shows the same name for them, so the help text is that
        // of the first row.
        const bool seen = std::any_of(words.begin(), words.end(), [&](const command_word* w) {
            return help_name(*w) == help_name(*next);
        });
        if (!seen) words.push_back(next);
    }
    std::stable_sort(words.begin(), words.end(), [](const command_word* a, const command_word* b) {
        const bool a_keyword = a->kind == word_kind::keyword;
        const bool b_keyword = b->kind == word_kind::keyword;
        // Arguments sort before keywords. Two arguments compare as equal, and the stable sort
        // leaves them in table order.
        if (a_keyword != b_keyword) return b_keyword;
        return a_keyword && std::strcmp(a->text, b->text) < 0;
    });
    return words;
}

// The keywords that the partly typed last word can start.
std::vector<const command_word*> keywords_from(const walk& walked, const std::string& part) {
    const std::vector<const command_word*> next = next_words(walked);
    std::vector<const command_word*> fitting;
    std::copy_if(next.begin(), next.end(), std::back_inserter(fitting), [&](const command_word* w) {
        return w->kind == word_kind::keyword && starts(part, w->text);
    });
    return fitting;
}

// True while the last word may still be growing: "show v" asks about the "v", "show " about the
// word after it. It also means the line has at least one word.
bool at_word_end(const std::string& line) {
    return !line.empty() && line.back() != ' ';
}

}  // namespace

command_match match_command(const std::vector<command_table>& tables, const std::string& line,
                            long ports) {
    command_match match;
    const std::vector<token> words = split_words(line);
    if (words.empty()) return match;
    const walk walked = walk_words(tables, words, words.size(), line, ports);
    if (walked.failure != match_kind::empty) {
        match.kind = walked.failure;
        match.column = walked.column;
        return match;
    }
    // With no complete row, each one left still wants a word or a port number, so the line is
    // incomplete rather than invalid.
    const auto first = std::find_if(walked.alive.begin(), walked.alive.end(), complete);
    if (first == walked.alive.end()) {
        match.kind = match_kind::incomplete;
        return match;
    }
    match.kind = match_kind::complete;
    match.row = first->row;
    match.args = first->args;
    return match;
}

std::string invalid_input(std::size_t column) {
    return std::string(column, ' ') + "^\r\n% Invalid input detected at '^' marker.\r\n\r\n";
}

// match.column counts from the start of the line, but the console shows the prompt before it: a
// prompt of 7 and a column of 5 put 12 spaces before the caret. A match without a fault gives
// empty text.
std::string match_error(const command_match& match, const std::string& line,
                        std::size_t prompt_length) {
    switch (match.kind) {
        case match_kind::invalid: return invalid_input(prompt_length + match.column);
        case match_kind::incomplete: return "% Incomplete command.\r\n\r\n";
        case match_kind::ambiguous: return "% Ambiguous command: \"" + trimmed(line) + "\"\r\n";
        case match_kind::empty:
        case match_kind::complete: break;
    }
    return {};
}

std::string command_help(const std::vector<command_table>& tables, const std::string& line,
                         long ports, std::size_t prompt_length) {
    const std::vector<token> words = split_words(line);
    const bool partial = at_word_end(line);
    // The partly typed word is left out of the walk, so that it is held against every word that
    // could stand there. partial means that there is a word, so the subtraction cannot wrap.
    const std::size_t count = partial ? words.size() - 1 : words.size();
    const walk walked = walk_words(tables, words, count, line, ports);
    if (walked.failure != match_kind::empty) {
        command_match failed;
        failed.kind = walked.failure;
        failed.column = walked.column;
        return match_error(failed, line, prompt_length);
    }

    std::string help;
    if (partial) {
        const std::string& part = words.back().text;
        for (const command_word* word : next_words(walked)) {
            long number = 0;
            std::size_t bad = 0;
            // An unfinished port type fits too, since its number can still follow. A number has to
            // be in range as typed so far.
            const bool fits = word->kind == word_kind::keyword
                                  ? starts(part, word->text)
                                  : take_argument(*word, part, ports, number, bad) != taken::no;
            if (fits) help += (help.empty() ? "" : "  ") + help_name(*word);
        }
        if (help.empty()) return "% Unrecognized command\r\n";
        return help + "\r\n\r\n";
    }

    // After a port's type, its number.
    const auto typed_port = [](const candidate& c) { return c.unfinished; };
    // This comes before the listing because next is already past the port word in these rows:
    // next_words would offer what follows the number.
    if (std::any_of(walked.alive.begin(), walked.alive.end(), typed_port)) {
        char range[48];
        std::snprintf(range, sizeof range, "  <1-%ld>  GigabitEthernet interface number\r\n\r\n",
                      ports);
        return range;
    }
    const std::vector<const command_word*> next = next_words(walked);
    std::size_t width = 4;  // "<cr>"
    for (const command_word* word : next) width = std::max(width, help_name(*word).size());
    for (const command_word* word : next) {
        const std::string name = help_name(*word);
        // Pads each name to the widest plus two: with a width of 8, a name of 4 gets 6 spaces and
        // one of 8 gets 2, so the help texts line up.
        help += "  " + name + std::string(width - name.size() + 2, ' ') + word->help + "\r\n";
    }
    // "<cr>" is offered when the line could run as it stands, even if other rows take more words.
    if (std::any_of(walked.alive.begin(), walked.alive.end(), complete)) help += "  <cr>\r\n";
    if (help.empty()) return "% Unrecognized command\r\n";
    return help + "\r\n";
}

// Returns only the characters to add after the line, in the table's spelling, or nothing when no
// single completion fits.
std::string complete_command(const std::vector<command_table>& tables, const std::string& line,
                             long ports) {
    if (!at_word_end(line)) return {};
    const std::vector<token> words = split_words(line);
    const walk walked = walk_words(tables, words, words.size() - 1, line, ports);
    if (walked.failure != match_kind::empty) return {};
    const std::string& part = words.back().text;
    const std::vector<const command_word*> fitting = keywords_from(walked, part);
    if (fitting.empty()) {
        // A port's type is completed too; its number follows without a space.
        const std::vector<const command_word*> next = next_words(walked);
        const bool port_next = std::any_of(next.begin(), next.end(), [](const command_word* w) {
            return w->kind == word_kind::port;
        });
        // first_not_digit gives 0 both for all digits and for a leading non-digit, so the two
        // tests together mean that part begins with a non-digit. The sizeof counts characters only
        // while port_type is an array, and a type typed in full has nothing to add.
        if (port_next && first_not_digit(part) == 0 && !all_digits(part) &&
            starts(part, port_type) && part.size() < sizeof port_type - 1)
            return std::string(port_type + part.size());
        return {};
    }
    if (fitting.size() != 1) return {};
    // "sh" with "show" as the only fit gives "ow " with the space that ends the word; a keyword
    // already typed in full gets just the space.
    return std::string(fitting[0]->text + part.size()) + " ";
}
