// Recognising the console's prompts: the whole of what the tool reacts to on the console, and the
// error lines that say a line was refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dialogue/dialogue.h"

// Looks for the rows of the prompt table, in table order, in the zero-terminated text of the
// window's first fill bytes. On a match the window is emptied (fill becomes 0).
prompt_kind recognize_prompt(const char* receive_window, std::int32_t& fill);

// Finds a prompt of the table in the zero-terminated text without emptying anything: the first
// row, in table order, that occurs (table_order), or the one that starts first. Sets where it
// starts and its length.
enum class prompt_search { table_order, earliest };
prompt_kind locate_prompt(const char* text, prompt_search search, std::size_t& at,
                          std::size_t& length);

// What one line of console text says about the line kestrin sent, once escape sequences and
// control bytes are taken out and leading spaces skipped: a refusal ("%" and a word of the
// console's error list, "Command rejected", "Command authorization failed", with or without
// "%"), any other "% " line that is not a known notice (taken as a refusal once), or nothing
// (log messages, "% Access VLAN does not exist. Creating vlan N", echoes, banners).
enum class console_says { nothing, refusal, unknown_refusal };
console_says judge_line(const char* line, std::size_t length);

// Console text made safe for a terminal: printable ASCII only (escape sequences and every other
// control byte dropped), cut to fit out, which is always zero-terminated.
void make_printable(const char* text, std::size_t length, char* out, std::size_t size);
// The same, for console text in a message: each credential the run sends is first replaced by
// "***", so that a console that quotes its input never puts one on a terminal.
void make_shown(const char* text, std::size_t length, char* out, std::size_t size);

// A console log message ("%LINK-3-UPDOWN: ..."), which a console prints whenever it likes.
bool is_log_line(const char* line, std::size_t length);
