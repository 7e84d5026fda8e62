// The simulator's files in the forms that other programs read, each written and read here: the
// benchmark and the tests read them through these.
//
// The transcript, one line a chunk, "SECONDS DIRECTION \"BYTES\"", DIRECTION "<" for what the
// console received, ">" what it sent, "=" its echo, "!" what the noise made of the chunk before;
// the bytes in C notation.
#pragma once

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// masked: a password being typed, every byte but a line end written as '*'.
void write_transcript_line(FILE* file, double at, char direction, const char* bytes,
                           std::size_t count, bool masked);

// A line as written: "SECONDS DIRECTION \"BYTES\"", the bytes in C
// notation (quoted) and decoded (bytes); a masked password is asterisks in both.
struct transcript_line {
    double at = 0;
    char direction = 0;
    std::string quoted;
    std::string bytes;
};

// The lines of a transcript's text; any line not of that form is left out.
std::vector<transcript_line> read_transcript(const std::string& text);

// The usage file: one line of "key=value" pairs, separated by spaces.
std::string key_values(const std::vector<std::pair<std::string, std::string>>& pairs);
// Every pair of such a line; a word without "=" is left out.
std::map<std::string, std::string> read_key_values(const std::string& text);

// The JSON of the final state, written by one small writer; values are JSON text already.
// A string with the escapes JSON needs, in quotes.
std::string json_string(const std::string& text);
// {"key": value, ...} on one line.
std::string json_inline_object(const std::vector<std::pair<std::string, std::string>>& members);
// An object with a member a line at indent, its closing brace at closing_indent.
std::string json_object(const std::vector<std::pair<std::string, std::string>>& members,
                        const std::string& indent, const std::string& closing_indent);
// object (from json_object, with a member at least) with one more member, at indent.
std::string json_with_member(std::string object, const std::string& key, const std::string& value,
                             const std::string& indent);
// [a, b] on one line.
std::string json_list(const std::vector<std::string>& items);
// A list with an item a line at indent, its closing bracket at closing_indent.
std::string json_lines(const std::vector<std::string>& items, const std::string& indent,
                       const std::string& closing_indent);

// A JSON value as the reader finds it; the tests read the final state through it.
struct json_value {
    enum class kind { none, boolean, number, string, array, object };
    kind type = kind::none;  // none: null, or no such value
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<json_value> items;  // an array's
    std::vector<std::string> keys;  // an object's, in order, each with the value of its place
    std::vector<json_value> values;

    // The member named key, or a value of kind none when the object has none (or this is no
    // object).
    const json_value& member(const std::string& key) const;
    // The item at index, or a value of kind none past the end (or when this is no array).
    const json_value& item(std::size_t index) const;
};

// The one JSON value that text holds (white space around it aside); false when it holds none.
bool read_json(const std::string& text, json_value& value);
