#include "cli/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

void (*exit_step)(void*) = nullptr;
void* exit_context = nullptr;
volatile sig_atomic_t reported = 0;

}  // namespace

// Unbuffered and with nothing added: each message brings its own newline. No clean-up runs but
// the console's step and what it registered to run at exit; the process exit closes the console
// and releases its lock. A failure within the step is its own: no second message.
void report_and_exit(const char* format, ...) {
    if (reported == 0) {
        reported = 1;
        va_list arguments;
        va_start(arguments, format);
        vdprintf(2, format, arguments);
        va_end(arguments);
        void (*const step)(void*) = exit_step;
        exit_step = nullptr;
        if (step != nullptr) step(exit_context);
    }
    std::exit(1);
}

void run_before_exit(void (*step)(void*), void* context) {
    exit_step = step;
    exit_context = context;
    reported = 0;
}

bool failure_reported() {
    return reported != 0;
}

void keep_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is this one. Without it there is nowhere to say anything.
        if (open("/dev/null", O_RDWR) != fd) _exit(1);
    }
}
