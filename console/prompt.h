// Recognising the console's prompts: the whole of what the tool reacts to on the console, and the
// error lines that say a line was refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dialogue/dialogue.h"

// Looks for the rows of the prompt table, in table order, in the zero-terminated text of the
// window's first fill bytes. On a match the window is emptied (fill becomes 0).
prompt_kind recognize_prompt(const char* receive_window, std::int32_t& fill);

// The last line of the zero-terminated text that says the console refused a line: one that
// starts with "%", optional spaces, then "Invalid input", "Invalid command", "Invalid number",
// "Incomplete command", "Ambiguous command", "Unknown command", "Unrecognized command" or
// "Error" (first letter in either case), or one that starts with "Command rejected". Log
// messages ("%LINK-3-UPDOWN: ...") and notices ("% Access VLAN does not exist. ...") are not.
// Returns its first byte and sets length (up to the line's end), or returns nullptr.
const char* find_error_line(const char* text, std::size_t& length);

// Console text made safe for a terminal: printable ASCII only (escape sequences and every other
// control byte dropped), cut to fit out, which is always zero-terminated.
void make_printable(const char* text, std::size_t length, char* out, std::size_t size);
// The same, for console text in a message: each credential the run sends is first replaced by
// "***", so that a console that quotes its input never puts one on a terminal.
void make_shown(const char* text, std::size_t length, char* out, std::size_t size);

// The text of a prompt kind's row ("Switch#"), or "" for none.
const char* prompt_text(prompt_kind kind);

// A console log message ("%LINK-3-UPDOWN: ..."), which a console prints whenever it likes.
bool is_log_line(const char* line, std::size_t length);
