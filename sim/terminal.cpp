#include "sim/terminal.h"

namespace {

constexpr char more_prompt[] = " --More-- ";
// Ten backspaces, ten spaces, ten backspaces: the count must equal the length of more_prompt, or
// part of the prompt stays on the screen.
constexpr char more_erase[] = "\b\b\b\b\b\b\b\b\b\b          \b\b\b\b\b\b\b\b\b\b";

std::size_t cursor_of(const terminal& term) {
    return term.line.size() - term.after_cursor;
}

void replace_line(terminal& term, const std::string& with, bool echo, std::string& screen) {
    // From the line's end, where the cursor goes first.
    if (echo)
        screen += term.line.substr(cursor_of(term)) + erase_on_screen(term.line.size()) + with;
    term.line = with;
    term.after_cursor = 0;
}

// Takes count characters before the cursor out of the line; what follows the cursor moves back
// over them, and the screen's cursor with it.
void erase_before_cursor(terminal& term, std::size_t count, bool echo, std::string& screen) {
    const std::size_t cursor = cursor_of(term);
    const std::string rest = term.line.substr(cursor);
    if (echo && rest.empty()) screen += erase_on_screen(count);
    if (echo && !rest.empty()) {
        screen += std::string(count, '\b') + rest + std::string(count, ' ') +
                  std::string(count + rest.size(), '\b');
    }
    term.line.erase(cursor - count, count);
}

// Ctrl-D: the character under the cursor goes, and the rest of the line moves back over it.
void delete_under_cursor(terminal& term, bool echo, std::string& screen) {
    const std::size_t cursor = cursor_of(term);
    term.line.erase(cursor, 1);
    --term.after_cursor;
    const std::string rest = term.line.substr(cursor);
    if (echo) screen += rest + " " + std::string(rest.size() + 1, '\b');
}

// Ctrl-A and Ctrl-E: the cursor to the line's start, or to its end.
void move_cursor(terminal& term, bool to_start, bool echo, std::string& screen) {
    const std::size_t cursor = cursor_of(term);
    if (echo) screen += to_start ? std::string(cursor, '\b') : term.line.substr(cursor);
    term.after_cursor = to_start ? term.line.size() : 0;
}

// A character typed at the cursor; what follows it is drawn again after it.
void insert_at_cursor(terminal& term, char byte, bool echo, std::string& screen) {
    const std::size_t cursor = cursor_of(term);
    term.line.insert(cursor, 1, byte);
    if (echo) {
        screen.push_back(byte);
        screen += term.line.substr(cursor + 1) + std::string(term.after_cursor, '\b');
    }
}

// recalled counts back from the newest entry: with three entries, 1 shows index 2 and 3 shows
// index 0. Edits made to a recalled line are lost on the next step.
void recall(terminal& term, bool older, bool echo, std::string& screen) {
    if (older) {
        if (term.recalled >= term.history.size()) return;
        // Only the step away from the typed line saves it; later steps would overwrite it with a
        // history entry.
        if (term.recalled == 0) term.typed = term.line;
        ++term.recalled;
    } else {
        if (term.recalled == 0) return;
        --term.recalled;
    }
    const std::string& shown =
        term.recalled == 0 ? term.typed : term.history[term.history.size() - term.recalled];
    replace_line(term, shown, echo, screen);
}

void erase_last_word(terminal& term, bool echo, std::string& screen) {
    const std::size_t cursor = cursor_of(term);
    std::size_t keep = cursor;
    while (keep > 0 && term.line[keep - 1] == ' ') --keep;
    while (keep > 0 && term.line[keep - 1] != ' ') --keep;
    erase_before_cursor(term, cursor - keep, echo, screen);
}

key_event end_of_line(terminal& term, key_mode mode) {
    if (mode.commands && !term.line.empty()) {
        if (term.history.empty() || term.history.back() != term.line)
            term.history.push_back(term.line);
        if (term.history.size() > history_depth) term.history.pop_front();
    }
    term.recalled = 0;
    term.after_cursor = 0;
    return key_event::line;
}

// An arrow key: Up and Down walk the history, the others are read and dropped.
key_event escape_key(terminal& term, char byte, key_mode mode, std::string& screen) {
    // The byte after ESC decides: '[' or 'O' opens a sequence, and anything else is swallowed and
    // ends it.
    if (term.escape == 1) {
        term.escape = byte == '[' || byte == 'O' ? 2 : 0;
        return key_event::none;
    }
    // Digits and semicolons lie below this range and leave escape at 2, so a sequence such as ESC
    // [ 3 ~ is swallowed up to its final byte.
    if (byte >= 0x40 && byte <= 0x7e) {
        term.escape = 0;
        if (byte == 'A' || byte == 'B') recall(term, byte == 'A', mode.echo, screen);
    }
    return key_event::none;
}

// Shows up to count lines of held output, then " --More-- " if any is left.
void show_held(terminal& term, int count, std::string& screen) {
    // A line longer than the terminal's width takes as many screen lines as it wraps onto.
    std::size_t at = 0;
    for (int shown = 0; shown < count && at < term.held.size();) {
        const std::size_t end = term.held.find('\n', at);
        const std::size_t next = end == std::string::npos ? term.held.size() : end + 1;
        std::size_t length = next - at;
        while (length > 0 &&
               (term.held[at + length - 1] == '\n' || term.held[at + length - 1] == '\r'))
            --length;
        const std::size_t width = term.width > 0 ? static_cast<std::size_t>(term.width) : 0;
        // Rounds up: 200 characters at width 80 give (200 + 79) / 80 = 3 rows.
        const int rows =
            width == 0 || length <= width ? 1 : static_cast<int>((length + width - 1) / width);
        // The first line is shown even if it alone overfills the page; otherwise a very long line
        // would never leave the buffer.
        if (shown > 0 && shown + rows > count) break;
        shown += rows;
        at = next;
    }
    screen += term.held.substr(0, at);
    term.held.erase(0, at);
    if (!term.held.empty()) screen += more_prompt;
}

// A page keeps its last line for " --More-- ".
int page_lines(const terminal& term) {
    return term.length > 1 ? term.length - 1 : 1;
}

key_event page_key(terminal& term, char byte, std::string& screen) {
    screen += more_erase;
    if (byte == ' ')
        show_held(term, page_lines(term), screen);
    else if (byte == '\r' || byte == '\n')
        show_held(term, 1, screen);
    else
        term.held.clear();  // q, or any other key: the rest is dropped
    // output_done comes once, with the key that empties the buffer, and tells the caller that the
    // prompt is due.
    return term.held.empty() ? key_event::output_done : key_event::none;
}

}  // namespace

std::string erase_on_screen(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "\b \b";
    return text;
}

key_event terminal_key(terminal& term, char byte, key_mode mode, std::string& screen) {
    const bool after_cr = term.after_cr;
    term.after_cr = byte == '\r';
    if (after_cr && (byte == '\n' || byte == '\0')) return key_event::none;
    if (!term.held.empty()) return page_key(term, byte, screen);
    if (term.escape != 0) return escape_key(term, byte, mode, screen);

    switch (byte) {
        case '\r':
        case '\n': return end_of_line(term, mode);
        case '\b':
        case 0x7f:
            if (cursor_of(term) > 0) erase_before_cursor(term, 1, mode.echo, screen);
            return key_event::none;
        case 0x15:  // Ctrl-U: from the cursor back to the line's start
            erase_before_cursor(term, cursor_of(term), mode.echo, screen);
            return key_event::none;
        case 0x17: erase_last_word(term, mode.echo, screen); return key_event::none;     // Ctrl-W
        case 0x01: move_cursor(term, true, mode.echo, screen); return key_event::none;   // Ctrl-A
        case 0x05: move_cursor(term, false, mode.echo, screen); return key_event::none;  // Ctrl-E
        case 0x10: recall(term, true, mode.echo, screen); return key_event::none;        // Ctrl-P
        case 0x0e: recall(term, false, mode.echo, screen); return key_event::none;       // Ctrl-N
        case 0x0c:                                                                       // Ctrl-L
        case 0x12: return key_event::redraw;                                             // Ctrl-R
        case 0x03:
            clear_line(term);
            term.recalled = 0;
            return key_event::interrupt;       // Ctrl-C
        case 0x1a: return key_event::suspend;  // Ctrl-Z
        case 0x04:                             // Ctrl-D
            // At an empty line (kestrin's EOT) the prompt again; else the character under the
            // cursor goes.
            if (term.line.empty()) return key_event::where;
            if (term.after_cursor > 0) delete_under_cursor(term, mode.echo, screen);
            return key_event::none;
        case 0x1b: term.escape = 1; return key_event::none;
        default: break;
    }
    if (mode.commands && byte == '?') return key_event::help;
    if (mode.commands && byte == '\t') return key_event::complete;
    // Other control keys (the other cursor moves among them) do not land in the line.
    if (static_cast<unsigned char>(byte) < 0x20 || term.line.size() >= max_line_length)
        return key_event::none;
    insert_at_cursor(term, byte, mode.echo, screen);
    return key_event::none;
}

std::string line_on_screen(const terminal& term) {
    return term.line + std::string(term.after_cursor, '\b');
}

void clear_line(terminal& term) {
    term.line.clear();
    term.after_cursor = 0;
}

bool terminal_output(terminal& term, const std::string& text, std::string& screen) {
    // While a page waits, new output joins the end of the held text even if paging is off, which
    // keeps the order.
    if (term.length <= 0 || !term.held.empty()) {
        if (term.held.empty())
            screen += text;
        else
            term.held += text;
        return !term.held.empty();
    }
    term.held = text;
    show_held(term, page_lines(term), screen);
    return !term.held.empty();
}

bool terminal_paging(const terminal& term) {
    return !term.held.empty();
}
