// The console's terminal: keystrokes become lines and screen updates, and long output waits at
// " --More-- " for a key. It knows nothing of commands: help and completion are the caller's.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

constexpr std::size_t max_line_length =
    512;  // further keys are dropped, as a console's buffer does
constexpr std::size_t history_depth = 20;
constexpr int default_terminal_length = 24;
constexpr int default_terminal_width = 80;

enum class key_event {
    none,
    line,        // Enter: the line is in terminal::line
    help,        // '?': list what fits here, then redraw
    complete,    // Tab: complete the word being typed
    interrupt,   // Ctrl-C: the line is abandoned
    suspend,     // Ctrl-Z: leave any configuration mode
    redraw,      // Ctrl-R or Ctrl-L: show the prompt and the line again
    where,       // Ctrl-D at an empty line: show the prompt again
    output_done  // the last page of held output was shown, or the rest was dropped
};

struct terminal {
    std::string line;              // being typed
    std::size_t after_cursor = 0;  // characters of line after the cursor (0: at its end)
    bool after_cr = false;         // an LF or NUL right after a CR belongs to the same Enter
    int escape = 0;                // 1: after ESC; 2: inside a CSI or SS3 sequence
    std::deque<std::string> history;
    std::size_t recalled = 0;              // how far back Up has gone; 0: the line being typed
    std::string typed;                     // the line being typed, kept while history is shown
    std::string held;                      // output waiting behind " --More-- "
    int length = default_terminal_length;  // lines a page; 0: no paging
    int width = default_terminal_width;
};

// What a key means in the current mode: echo off for passwords; '?' and Tab are keys of the
// command modes only (a password may hold them).
struct key_mode {
    bool echo = true;
    bool commands = true;
};

// Takes one byte from the line. What the screen must show goes to screen.
key_event terminal_key(terminal& term, char byte, key_mode mode, std::string& screen);

// Adds output to the screen through the pager: what shows now goes to screen, and the rest is
// held until a key asks for it. Returns true when output is held.
bool terminal_output(terminal& term, const std::string& text, std::string& screen);
bool terminal_paging(const terminal& term);

// The screen text that takes the typed line back off the screen.
std::string erase_on_screen(std::size_t count);

// The typed line as a redraw shows it, the cursor then put back where it was.
std::string line_on_screen(const terminal& term);
void clear_line(terminal& term);
