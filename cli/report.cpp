#include "cli/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Unbuffered and with nothing added: each message brings its own newline. No clean-up runs;
// the process exit closes the console and releases its lock.
void report_and_exit(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vdprintf(2, format, arguments);
    va_end(arguments);
    std::exit(1);
}
